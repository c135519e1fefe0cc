// Running the post-effect stages over the presented picture: loading each
// stage's preset, compiling its passes with the generated declarations,
// pass targets, down-scaled sources and histories, the standard and preset
// uniforms, "screen" blending onto the window, and the live uniform table.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "devices/gte_projection.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_post_internal.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"

using namespace gl_detail;

namespace gl_detail {
// These are running totals, and postfx_reset_for_tests leaves them alone, so a test has to compare
// differences. Builds count attempts, failed ones included; reuses count skipped passes; bloom
// passes count stage runs that reached their end.
uint64_t s_pfx_builds = 0, s_pfx_reused = 0, s_bloom_passes = 0;
}

namespace gl_post_detail {

// The index is the stage number, which is also the order in which postfx_present runs the stages.
// Each stage works on what the earlier ones left in the window.
PfxStage s_pfx[kStages];
// s_bloom is both switch and strength: 0 turns the stage off, and a positive value goes to the
// composite as u_strength.
float s_bloom = 0.0f, s_bloom_thr = 0.55f;

namespace {

// Entries are indexed by stage number, so they must stay in the order of the stage constants. The
// empty one belongs to the user stage, which is loaded by path.
constexpr const char *kStageNames[kStages] = {"bloom", "", "fxaa", "fxaa_hq"};
constexpr int kLiveMax = 16;
constexpr size_t kPassLogCap = 240;

using LiveUniform = PfxLiveUniform;
// This guards s_live and s_live_n together. Holders only search or copy the small table, so a
// caller setting a uniform does not wait for GL work.
SDL_SpinLock s_pfx_live_lock = 0;
LiveUniform s_live[kLiveMax];
int s_live_n = 0;

// One copy of the window picture is shared by all stages. It is refilled in each stage run that
// reads it, so a later stage sees the earlier stages' result.
GLuint s_post_copy_tex = 0;
int s_copy_w = 0, s_copy_h = 0;
// The context generation that the GL names held here belong to; pfx_check_context compares it with
// the current one.
uint32_t s_gl_generation = 0;

// Indexed by a uniform's component count, 1 to 4; entry 0 only keeps the index direct.
constexpr const char *kTypes[5] = {"", "float", "vec2", "vec3", "vec4"};

// Without a context there is nothing to call GL on, so the names are only forgotten. They are
// zeroed either way, which makes a second call harmless.
void delete_tex_fbo(GLuint &tex, GLuint &fbo) {
    if (s_ctx) {
        if (fbo) p_glDeleteFramebuffers(1, &fbo);
        if (tex) glDeleteTextures(1, &tex);
    }
    tex = fbo = 0;
}

// The source as the window framebuffer: the back buffer, or the present
// slot's colour attachment while the present thread runs.
void bind_window_read() {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The read buffer belongs to the framebuffer bound for reading, so the bind must come first.
    // GL_BACK is valid only for a default framebuffer, and GL_COLOR_ATTACHMENT0 only for a
    // framebuffer object.
    glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
}

// (Re)sizes a texture and its framebuffer; history textures start black.
void ensure_target(GLuint &tex, GLuint &fbo, int &cur_w, int &cur_h, int w, int h, int format, int nearest,
                   bool clear) {
    // Only the size is compared, not the format or filter. A different preset gets its own format
    // because pfx_stage_release zeroes the record first. Returning here also skips the clear,
    // which is what lets a history survive from frame to frame.
    if (tex && fbo && cur_w == w && cur_h == h) return;
    pfx_tex_alloc(&tex, w, h, format, nearest);
    if (!fbo) p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (clear) {
        // The clear colour is global GL state, so the caller's value is put back afterwards.
        // glClear is bounded by the scissor box and not by the viewport; it covers the whole
        // texture because postfx_present has switched the scissor test off.
        GLfloat keep[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, keep);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(keep[0], keep[1], keep[2], keep[3]);
    }
    cur_w = w;
    cur_h = h;
}

// The fragment source of a pass: the common header, the samplers, the
// preset uniforms the body does not declare itself, then the body.
std::string pass_source(const PfxPass &p) {
    // The #version line has to come first in the source, and the declarations have to precede the
    // body that uses them.
    std::string s =
        "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 "
        "u_org;\n"
        "uniform float u_time; uniform vec4 u_proj;\n";
    for (int i = 0; i < p.input_count; ++i)
        s += std::string("uniform sampler2D ") + p.inputs[i].sampler + ";\n";
    for (int i = 0; i < p.uniform_count; ++i) {
        const PfxUniform &u = p.uniforms[i];
        const std::string decl = std::string(kTypes[u.count]) + " " + u.name + ";";
        // The test is a plain text search. A body containing "uniform float u_thr;" contains
        // "float u_thr;", so nothing is added; a uniform the body does not declare in this form
        // gets its declaration here.
        if (!std::strstr(p.shader, decl.c_str())) s += "uniform " + decl + "\n";
    }
    s += p.shader;
    return s;
}

// run_stage calls this when a pass has no program yet, so it runs on first use and again after a
// context change. On failure it returns 0 with g.prog still 0.
int compile_pass(PfxStage &st, int i) {
    ++s_pfx_builds;
    const PfxPass &p = st.chain.passes[i];
    PfxPassGl &g = st.gl[i];
    const std::string src = pass_source(p);
    // A short log: it may quote the preset's shader text.
    g.prog = build_program_logged(kGlslPresentVert, src.c_str(), 0, kPassLogCap);
    if (!g.prog) return 0;
    // GL answers -1 for a uniform that is absent or was optimised away. That is no error here:
    // run_stage tests each location before setting it.
    auto loc = [&](const char *name) { return p_glGetUniformLocation(g.prog, name); };
    g.u_rcp = loc("u_rcp");
    g.u_size = loc("u_size");
    g.u_org = loc("u_org");
    g.u_uv_rect = loc("u_uv_rect");
    g.u_time = loc("u_time");
    g.u_proj = loc("u_proj");
    for (int j = 0; j < p.input_count; ++j) g.samplers[j] = loc(p.inputs[j].sampler);
    for (int j = 0; j < p.uniform_count; ++j) g.uniforms[j] = loc(p.uniforms[j].name);
    return 1;
}

// Setting failed makes pfx_stage_load refuse the stage from the next frame on. The message
// therefore appears once, and the broken shader is not compiled again every frame. Only the user
// stage has a status text to update.
void stage_failed_compile(PfxStage &st, int stage, int i) {
    psx_message_out("post effect '%s' pass '%s' did not compile; effect off", st.chain.name,
                    st.chain.passes[i].name);
    if (stage == kStageUser)
        std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile",
                      st.chain.passes[i].name);
    st.failed = 1;
}

// The GTE projection for shaders that rebuild view rays.
void proj_uniform(GLint where, int w, int h) {
    // The centre is in 16.16 fixed point: 10485760 / 65536 = 160 and 7864320 / 65536 = 120, the
    // middle of a 320x240 picture. With a distance of 256 this gives 240 / 256 = 0.9375, the same
    // number used below when the distance is not positive.
    int32_t pr[3] = {256, 10485760, 7864320};
    gte_postfx_projection_read(pr);
    const float hh = float(pr[0]), ofx = float(pr[1]) / 65536.0f, ofy = float(pr[2]) / 65536.0f;
    const float a = float(w) / float(h);
    // The horizontal centre is measured from 160 in units of a picture 240 high, so the aspect
    // ratio sets the width. At 4:3 the divisor is 320, and a centre of 176 gives 0.5 + 16 / 320 =
    // 0.55. The vertical one is flipped because GL counts upwards: 96 gives 1 - 0.4 = 0.6.
    p_glUniform4f(where, hh > 0 ? 240.0f / hh : 0.9375f, 0.5f + (ofx - 160.0f) / (240.0f * a),
                  ofy > 0 ? 1.0f - ofy / 240.0f : 0.5f, a);
}

// Blending and the depth, scissor and stencil tests must already be off, as postfx_present leaves
// them. Passes before the last draw into their own textures, and the last draws into the window
// rectangle. The mask and depth textures must have been prepared for w x h beforehand.
void run_stage(int stage, int real_frame, int x, int y, int w, int h, const LiveUniform *live, int live_n) {
    PfxStage &st = s_pfx[stage];
    const int n = st.chain.pass_count;
    // Zero means not started, so u_time counts from the stage's first run and begins again after a
    // reset.
    if (!st.start) st.start = SDL_GetPerformanceCounter();
    const float t =
        float(double(SDL_GetPerformanceCounter() - st.start) / double(SDL_GetPerformanceFrequency()));
    // One copy per stage run is enough, because only the last pass writes to the window and its
    // inputs are gathered before it draws.
    bool copied = false;
    for (int i = 0; i < n; ++i) {
        const PfxPass &p = st.chain.passes[i];
        PfxPassGl &g = st.gl[i];
        const bool last = i == n - 1;
        // The last pass ignores its scale and fills the rectangle. Others truncate: 1283 * 0.25 =
        // 320.75 becomes 320. The floor of 1 keeps a tiny scale from asking for an empty texture.
        const int tw = last ? w : std::max(1, int(float(w) * p.scale));
        const int th = last ? h : std::max(1, int(float(h) * p.scale));
        if (!last) {
            // On a generated frame a pass marked for reuse keeps the texture it drew earlier, and
            // later passes read that texture as usual. If the target does not exist yet or the
            // picture size has changed, the pass is drawn after all.
            if (!real_frame && p.generated == 1 && g.out_tex && g.out_w == tw && g.out_h == th) {
                ++s_pfx_reused;
                continue;
            }
            ensure_target(g.out_tex, g.out_fbo, g.out_w, g.out_h, tw, th, p.format, p.filter, false);
        }
        if (!g.prog && !compile_pass(st, i)) {
            stage_failed_compile(st, stage, i);
            return;
        }
        // Inputs that need copying first.
        for (int j = 0; j < p.input_count; ++j) {
            const int src = p.inputs[j].source;
            if (src == kPfxSrcSource && !copied) {
                if (s_copy_w != w || s_copy_h != h || !s_post_copy_tex) {
                    pfx_tex_alloc(&s_post_copy_tex, w, h, 0, 0);
                    s_copy_w = w;
                    s_copy_h = h;
                }
                bind_window_read();
                glBindTexture(GL_TEXTURE_2D, s_post_copy_tex);
                // This reads from the framebuffer bound by bind_window_read and moves the
                // rectangle's corner from (x, y) to (0, 0), so the shader's 0 to 1 coordinates
                // span exactly the picture.
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
                copied = true;
            } else if (src == kPfxSrcSourceDown) {
                // The window is shrunk to the pass's own size in one blit, so no full-size copy is
                // needed. ensure_target may bind its own framebuffer, which is why the window is
                // bound for reading only after it.
                ensure_target(g.down_tex, g.down_fbo, g.down_w, g.down_h, tw, th, 0, 0, false);
                bind_window_read();
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
                p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        // This has to come before the draw target is bound below, because creating the history
        // texture binds and clears its framebuffer.
        if (g.reads_history)
            ensure_target(g.hist_tex, g.hist_fbo, g.hist_w, g.hist_h, tw, th, p.format, p.filter, true);
        if (last) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(x, y, w, h);
        } else {
            p_glBindFramebuffer(GL_FRAMEBUFFER, g.out_fbo);
            glViewport(0, 0, tw, th);
        }
        p_glUseProgram(g.prog);
        for (int j = 0; j < p.input_count; ++j) {
            const int src = p.inputs[j].source;
            // Named sources are matched first; any other value from 0 up is the index of a pass in
            // this stage, whose output texture is read.
            GLuint tex = 0;
            if (src == kPfxSrcSource)
                tex = s_post_copy_tex;
            else if (src == kPfxSrcMask)
                tex = pfx_mask_texture();
            else if (src == kPfxSrcSourceDown)
                tex = g.down_tex;
            else if (src == kPfxSrcDepth)
                tex = pfx_depth_texture();
            else if (src == kPfxSrcHistory)
                tex = g.hist_tex;
            else if (src >= 0)
                tex = st.gl[src].out_tex;
            p_glActiveTexture(GL_TEXTURE0 + j);
            glBindTexture(GL_TEXTURE_2D, tex);
            if (g.samplers[j] >= 0) p_glUniform1i(g.samplers[j], j);
        }
        p_glActiveTexture(GL_TEXTURE0);
        // Both sizes describe the pass's output, not its inputs. The bloom blurs can use u_rcp as
        // an input texel only because their input has the same scale.
        if (g.u_rcp >= 0) p_glUniform2f(g.u_rcp, 1.0f / float(tw), 1.0f / float(th));
        if (g.u_size >= 0) p_glUniform2f(g.u_size, float(tw), float(th));
        // gl_FragCoord counts from the window's corner, so a shader that fetches by pixel
        // subtracts u_org. With x = 80, the window column 100 reads column 20 of the mask.
        if (g.u_org >= 0) p_glUniform2i(g.u_org, last ? x : 0, last ? y : 0);
        if (g.u_time >= 0) p_glUniform1f(g.u_time, t);
        if (g.u_proj >= 0) proj_uniform(g.u_proj, w, h);
        for (int j = 0; j < p.uniform_count; ++j) {
            if (g.uniforms[j] < 0) continue;
            const PfxUniform &u = p.uniforms[j];
            const float *v = u.values;
            // A value set at run time replaces the preset's wherever the name matches, in
            // whichever stage is running. It also wins over the bloom strength and threshold that
            // postfx_present writes into the chain.
            for (int k = 0; k < live_n; ++k)
                if (std::strcmp(live[k].name, u.name) == 0) v = live[k].v;
            switch (u.count) {
                case 1:
                    p_glUniform1f(g.uniforms[j], v[0]);
                    break;
                case 2:
                    p_glUniform2f(g.uniforms[j], v[0], v[1]);
                    break;
                case 3:
                    p_glUniform3f(g.uniforms[j], v[0], v[1], v[2]);
                    break;
                default:
                    p_glUniform4f(g.uniforms[j], v[0], v[1], v[2], v[3]);
                    break;
            }
        }
        if (g.u_uv_rect >= 0) p_glUniform4f(g.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        if (p.blend == 1) {
            glEnable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // The colour becomes src + dst * (1 - src): 0.5 over 0.5 gives 0.75, and inputs within
            // 0 to 1 cannot exceed 1. The separate alpha factors, 0 and 1, leave the window's
            // alpha as it was.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        p_glBindVertexArray(s_empty_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The next pass has to overwrite its target rather than blend into it.
        if (p.blend == 1) glDisable(GL_BLEND);
        // The finished output, blending included, becomes the history for the next frame.
        // Generated frames read it without replacing it, so it keeps holding the last real frame.
        if (real_frame && g.reads_history) {
            if (last)
                bind_window_read();
            else
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g.out_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hist_fbo);
            const int sx = last ? x : 0, sy = last ? y : 0;
            p_glBlitFramebuffer(sx, sy, sx + tw, sy + th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Counting down leaves unit 0 active at the end, besides unbinding the textures.
    for (int u = 3; u >= 0; --u) {
        p_glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    if (stage == kStageBloom) ++s_bloom_passes;
    if (stage == kStageFxaa || stage == kStageFxaaHq) ++s_post_aa_passes;
}

}  // namespace

// The parsed chain and the loaded flag are left alone, but reads_history is zeroed with the rest
// and only pfx_stage_load sets it. The caller therefore has to clear loaded, as the reset does,
// before the stage runs again.
void pfx_stage_release(PfxStage &st) {
    for (PfxPassGl &g : st.gl) {
        if (s_ctx && g.prog && p_glDeleteProgram) p_glDeleteProgram(g.prog);
        delete_tex_fbo(g.out_tex, g.out_fbo);
        delete_tex_fbo(g.down_tex, g.down_fbo);
        delete_tex_fbo(g.hist_tex, g.hist_fbo);
        g = PfxPassGl{};
    }
}

// Names from an earlier context are dropped without being deleted, since in the new context the
// same numbers may belong to other objects. This has to run before anything here uses or deletes a
// GL name.
void pfx_check_context() {
    if (s_gl_generation == s_ctx_generation) return;
    s_gl_generation = s_ctx_generation;
    for (PfxStage &st : s_pfx)
        for (PfxPassGl &g : st.gl) {
            // This flag comes from the preset, not from the context. The stage stays loaded, so
            // pfx_stage_load would not work it out again.
            const int history = g.reads_history;
            g = PfxPassGl{};
            g.reads_history = history;
        }
    s_post_copy_tex = 0;
    s_copy_w = s_copy_h = 0;
    pfx_inputs_forget();
}

// Loading parses the preset and makes no GL objects; programs are compiled in run_stage. Both
// outcomes stick: a loaded stage returns 1 at once, and a failed one returns 0 without another try
// or message.
int pfx_stage_load(int stage) {
    PfxStage &st = s_pfx[stage];
    if (st.failed) return 0;
    if (st.loaded) return 1;
    char error[256] = "";
    int ok = 0;
    if (stage == kStageUser) {
        // A relative name is one of the user's presets.
        std::string path = s_pfx_user_path;
        char dir[1024];
        // An absolute path is used as given. If no presets directory is available, the relative
        // name is kept and opened from the working directory.
        if (path[0] != '/' && pfx_user_presets_dir(dir, sizeof dir)) path = std::string(dir) + "/" + path;
        ok = pfx_chain_load_file(path.c_str(), &st.chain, error, sizeof error);
        // The chain is named after the path the user set, not the joined one, so later messages
        // repeat the user's own spelling.
        if (ok) std::snprintf(st.chain.name, sizeof st.chain.name, "%s", s_pfx_user_path);
    } else {
        ok = pfx_chain_parse(pfx_builtin_preset(kStageNames[stage]), kStageNames[stage], pfx_builtin_only,
                             nullptr, &st.chain, error, sizeof error);
    }
    if (!ok) {
        psx_message_out("post effect '%s' not loaded: %s", stage == kStageUser ? s_pfx_user_path : "built-in",
                        error);
        if (stage == kStageUser)
            std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %s", error);
        st.failed = 1;
        return 0;
    }
    st.loaded = 1;
    for (int i = 0; i < st.chain.pass_count; ++i) {
        const PfxPass &p = st.chain.passes[i];
        // The input list is scanned once here, so run_stage can decide on a history target from a
        // single flag.
        st.gl[i].reads_history = 0;
        for (int j = 0; j < p.input_count; ++j)
            if (p.inputs[j].source == kPfxSrcHistory) st.gl[i].reads_history = 1;
    }
    if (stage == kStageUser) {
        psx_message_out("post shader '%s' (%d passes%s)", s_pfx_user_path, st.chain.pass_count,
                        st.chain.uses_mask ? ", mask" : "");
        std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: %d passes", st.chain.pass_count);
    }
    return 1;
}

// The caller gets a snapshot and the number of entries in it, and can then use the values without
// holding the lock.
int pfx_live_copy(PfxLiveUniform *out, int max) {
    SDL_AtomicLock(&s_pfx_live_lock);
    const int n = std::min(s_live_n, max);
    std::memcpy(out, s_live, sizeof(LiveUniform) * size_t(n));
    SDL_AtomicUnlock(&s_pfx_live_lock);
    return n;
}

}  // namespace gl_post_detail

using namespace gl_post_detail;

extern "C" {

// This looks only at the settings, so it stays true for an effect that failed to load or compile.
int postfx_wanted(void) { return s_bloom > 0.0f || s_pfx_user_path[0] || s_post_aa == 1 || s_post_aa == 2; }

// The source notes are dropped on every way out, so each one serves a single present. real_frame
// is 0 for a generated frame, which skips the anti-aliasing stages and allows passes to be reused.
void postfx_present(int use_mask, int real_frame, int x, int y, int w, int h) {
    if (!s_ctx || !s_win) {
        pfx_invalidate_sources();
        return;
    }
    pfx_check_context();
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(s_win, &ww, &wh);
    // The width shrinks by the part left of the window before x is zeroed: x = -10 and w = 100
    // become x = 0 and w = 90.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min(w, ww - x);
    h = std::min(h, wh - y);
    // A rectangle under 8 pixels either way is left without effects; this also catches a negative
    // size after clipping.
    if (w <= 7 || h <= 7) {
        pfx_invalidate_sources();
        return;
    }
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);

    LiveUniform live[kLiveMax];
    const int live_n = pfx_live_copy(live, kLiveMax);
    // -1 means not tried yet, so several stages that need the same input share one preparation and
    // one answer.
    int mask_state = -1, depth_state = -1;  // prepared once per call
    for (int stage = 0; stage < kStages; ++stage) {
        bool on = false;
        switch (stage) {
            case kStageBloom:
                on = s_bloom > 0.0f;
                break;
            case kStageUser:
                on = s_pfx_user_path[0] != 0;
                break;
            case kStageFxaa:
                on = s_post_aa == 1 && real_frame;
                break;
            default:
                on = s_post_aa == 2 && real_frame;
                break;
        }
        if (!on || !pfx_stage_load(stage)) continue;
        PfxStage &st = s_pfx[stage];
        if (st.chain.uses_mask) {
            if (mask_state < 0) mask_state = pfx_prepare_mask(use_mask, w, h);
            // A missing mask skips the stage for this frame only. It is not marked as failed and
            // gets another chance at the next present.
            if (!mask_state) continue;
        }
        if (st.chain.uses_depth) {
            if (depth_state < 0) depth_state = pfx_prepare_depth(use_mask, w, h);
            if (!depth_state) continue;
        }
        if (stage == kStageBloom) {
            // Writing both values on every frame lets a changed setting take effect without
            // parsing the preset again.
            pfx_chain_set_uniform(&st.chain, "u_strength", 1, &s_bloom);
            pfx_chain_set_uniform(&st.chain, "u_thr", 1, &s_bloom_thr);
        }
        run_stage(stage, real_frame, x, y, w, h, live, live_n);
    }

    pfx_invalidate_sources();
    // All four switches were turned off above, so only those that had been on need action.
    if (blend) glEnable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (stencil) glEnable(GL_STENCIL_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

void postfx_reset_for_tests(void) {
    // Names from a lost context have to be forgotten first, or the release below would delete
    // objects of the current one.
    pfx_check_context();
    for (PfxStage &st : s_pfx) {
        pfx_stage_release(st);
        pfx_chain_free(&st.chain);
        st.loaded = st.failed = 0;
        st.start = 0;
    }
    s_pfx_user_path[0] = s_pfx_user_status[0] = 0;
    s_pfx_user_env = 0;
    s_bloom = 0.0f;
    s_bloom_thr = 0.55f;
    SDL_AtomicLock(&s_pfx_live_lock);
    s_live_n = 0;
    SDL_AtomicUnlock(&s_pfx_live_lock);
    // This comes last because it derives the mask and projection switches from the settings and
    // stages just cleared.
    pfx_mask_wanted_update();
}

// A name must fit in 32 bytes with its terminator, and a longer one is refused rather than cut,
// since a cut name could match another uniform. One NaN or infinity rejects the whole call. All
// four numbers are stored, because the uniform's real size is known only to the preset.
void psx_host_set_post_uniform(const char *name, float x, float y, float z, float w) {
    if (!name || !name[0] || std::strlen(name) >= 32) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return;
    SDL_AtomicLock(&s_pfx_live_lock);
    int i = 0;
    while (i < s_live_n && std::strcmp(s_live[i].name, name) != 0) ++i;
    // The search stops at s_live_n when the name is new. With 16 names stored, a new one is
    // dropped silently, while known names can still be updated.
    if (i < s_live_n || s_live_n < kLiveMax) {
        if (i == s_live_n) std::snprintf(s_live[s_live_n++].name, 32, "%s", name);
        s_live[i].v[0] = x;
        s_live[i].v[1] = y;
        s_live[i].v[2] = z;
        s_live[i].v[3] = w;
    }
    SDL_AtomicUnlock(&s_pfx_live_lock);
}

}  // extern "C"
