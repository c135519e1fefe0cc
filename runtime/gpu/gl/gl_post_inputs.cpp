// The post-effect mask and depth inputs: where the presented picture came
// from (its surface's depth-stencil buffer), the work surfaces built from
// that buffer, their resampling into the chain's mask and depth textures,
// and the switches that make draws mark the mask and the GTE publish its
// projection.

#include <cmath>

#include "devices/gte_projection.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_post_internal.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide_slots.h"

using namespace gl_detail;

namespace gl_detail {
// pfx_mask_wanted_update sets this from the loaded presets. Together with s_bcls_on it decides
// whether the presented surface is noted at all.
int s_pfx_depth_on = 0;
}

namespace gl_post_detail {

namespace {

// The rectangle is in texels of a tw x th texture, with x1 and y1 exclusive. The GL names are
// borrowed from the renderer, so nothing here deletes them.
struct SourceNote {
    int x0, y0, x1, y1;
    int tw, th;
    GLuint rb, fbo;
    int valid;
    // The centre note's horizontal span in the picture, as fractions.
    float span_x0, span_x1;
};
// Slot 0: the surface the picture is presented from; slot 1: the native
// centre of a widescreen picture, which the hi-res VRAM surface holds.
SourceNote s_mask_src{}, s_mask_ctr{};

// key is the source renderbuffer the surface was built for. A different key or size makes
// surf_mask or surf_depth set it up again.
struct WorkSurface {
    GLuint key, tex, fbo;
    int w, h;
};
// Each slot has its own surface, so a widescreen picture with two sources does not rebuild them in
// turn on every frame.
WorkSurface s_smask[2]{}, s_sdepth[2]{};

// ok says the texture has been filled at its present size, perhaps in an earlier frame.
struct Target {
    GLuint tex, fbo;
    int w, h, ok;
};
Target s_mask{}, s_depth{};
GLuint s_fill_prog = 0, s_mask_map_prog = 0, s_depth_map_prog = 0;
// A failed build is remembered so that it is not repeated on every frame; pfx_inputs_forget clears
// it for a new context.
int s_progs_failed = 0;

// The depth-stencil renderbuffer of one of the renderer's surfaces.
GLuint rb_of_fbo(GLuint fbo) {
    // Framebuffer 0 and any framebuffer outside the renderer's surfaces give 0, and
    // postfx_note_source then notes nothing.
    if (!fbo) return 0;
    if (fbo == s_hr_fbo) return s_hr_rb;
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].fbo == fbo) return s_hiw_t[i].rb;
    for (const GlWideSlot &w : s_wide_slots)
        if (w.fbo == fbo) return w.rb;
    return 0;
}

// The three programs are built together on first need. If one fails, both mask and depth count as
// unavailable.
int programs() {
    if (s_progs_failed) return 0;
    if (!s_fill_prog) s_fill_prog = build_program_ex(kGlslFullscreenVert, kGlslPfxFillFrag, 0);
    if (!s_mask_map_prog) s_mask_map_prog = build_program_ex(kGlslFullscreenVert, kGlslPfxMaskMapFrag, 0);
    if (!s_depth_map_prog) s_depth_map_prog = build_program_ex(kGlslFullscreenVert, kGlslPfxDepthMapFrag, 0);
    if (!s_fill_prog || !s_mask_map_prog || !s_depth_map_prog) s_progs_failed = 1;
    return !s_progs_failed;
}

// The triangle covers whatever viewport, framebuffer and vertex array the caller has bound.
void fill(float v) {
    p_glUseProgram(s_fill_prog);
    p_glUniform1f(p_glGetUniformLocation(s_fill_prog, "u_v"), v);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The mask work surface: 1 where the source's stencil has the primitive
// bit (2), 0 elsewhere in the picture's rectangle.
void surf_mask(int slot, const SourceNote &n) {
    WorkSurface &s = s_smask[slot];
    if (s.key != n.rb || s.w != n.tw || s.h != n.th) {
        pfx_tex_alloc(&s.tex, n.tw, n.th, -1, 1);
        if (!s.fbo) p_glGenFramebuffers(1, &s.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
        // The renderer's own depth-stencil buffer is attached, so its stencil can be tested
        // directly without a copy. The drawing here must therefore leave that buffer unchanged.
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, n.rb);
        s.key = n.rb;
        s.w = n.tw;
        s.h = n.th;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(n.x0, n.y0, n.x1 - n.x0, n.y1 - n.y0);
    p_glBindVertexArray(s_empty_vao);
    // Zero is written with the stencil test still off, so marks from the previous frame disappear.
    // The second fill then sets only the pixels that pass the test.
    fill(0.0f);
    // The drawing path sets its stencil state per batch; this one is put
    // back all the same.
    GLint func = 0, ref = 0, mask = 0, fail = 0, zfail = 0, zpass = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_REF, &ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &mask);
    glGetIntegerv(GL_STENCIL_FAIL, &fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &zfail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &zpass);
    glEnable(GL_STENCIL_TEST);
    // Reference and mask are both 2, so only that bit counts: a stencil value of 3 passes and 1
    // does not.
    glStencilFunc(GL_EQUAL, 2, 2);
    // Keeping the value in all three cases is what preserves the renderer's stencil.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    fill(1.0f);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GLenum(func), ref, GLuint(mask));
    glStencilOp(GLenum(fail), GLenum(zfail), GLenum(zpass));
}

// The depth work surface: a copy of the source's depth buffer.
void surf_depth(int slot, const SourceNote &n) {
    WorkSurface &s = s_sdepth[slot];
    if (s.key != n.rb || s.w != n.tw || s.h != n.th) {
        if (!s.tex) glGenTextures(1, &s.tex);
        glBindTexture(GL_TEXTURE_2D, s.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A depth blit needs the same depth-stencil format on both sides, so this has to follow
        // the format of the renderer's surfaces.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, n.tw, n.th, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!s.fbo) p_glGenFramebuffers(1, &s.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, s.tex, 0);
        // The framebuffer has no colour attachment, so its colour buffers are switched off to keep
        // it complete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        s.key = n.rb;
        s.w = n.tw;
        s.h = n.th;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, n.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.fbo);
    // The whole surface is copied at equal size, and map_into picks out the picture's rectangle
    // later. GL accepts only GL_NEAREST for depth.
    p_glBlitFramebuffer(0, 0, n.tw, n.th, 0, 0, n.tw, n.th, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Resamples a work surface over target columns [x0, x1) with a map program.
void map_into(Target &t, GLuint prog, const WorkSurface &s, const SourceNote &n, int x0, int x1, int h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(x0, 0, x1 - x0, h);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.tex);
    p_glUniform1i(p_glGetUniformLocation(prog, "u_s"), 0);
    p_glUniform4i(p_glGetUniformLocation(prog, "u_src"), n.x0, n.y0, n.x1, n.y1);
    p_glUniform4f(p_glGetUniformLocation(prog, "u_dst"), float(x0), float(x1 - x0), float(h), 0.0f);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ensure_target(Target &t, int w, int h, int format) {
    if (t.tex && t.w == w && t.h == h) return;
    pfx_tex_alloc(&t.tex, w, h, format, 1);
    if (!t.fbo) p_glGenFramebuffers(1, &t.fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    t.w = w;
    t.h = h;
    t.ok = 0;  // stale after a size change
}

// Returns 1 when the target holds a usable picture. Without use_mask or a valid note nothing is
// redrawn, and the last result at this size still counts, so it can be used again. Before the
// first fill, or after a size change, that case gives 0.
int prepare(Target &t, int format, bool depth, int use_mask, int w, int h) {
    if (!programs()) return 0;
    ensure_target(t, w, h, format);
    if (use_mask && s_mask_src.valid) {
        // The centre comes second because it replaces the middle columns that the wide surface has
        // just filled.
        const SourceNote *notes[2] = {&s_mask_src, s_mask_ctr.valid ? &s_mask_ctr : nullptr};
        for (int slot = 0; slot < 2; ++slot) {
            if (!notes[slot]) continue;
            const SourceNote &n = *notes[slot];
            // The fractions are scaled to the target: a 432-wide picture with 56 on each side
            // spans 56/432 to 376/432, so at w = 1296 the centre covers columns 168 up to 1128.
            const int x0 = slot ? int(std::lround(n.span_x0 * float(w))) : 0;
            const int x1 = slot ? int(std::lround(n.span_x1 * float(w))) : w;
            if (x0 >= x1) continue;
            if (depth) {
                surf_depth(slot, n);
                map_into(t, s_depth_map_prog, s_sdepth[slot], n, x0, x1, h);
            } else {
                surf_mask(slot, n);
                map_into(t, s_mask_map_prog, s_smask[slot], n, x0, x1, h);
            }
        }
        p_glUseProgram(0);
        p_glBindVertexArray(0);
        t.ok = 1;
    }
    return t.ok;
}

void forget(WorkSurface &s) { s = WorkSurface{}; }

// Notes a rectangle of units of a src_w x src_h source in texels of tex.
void note_rect(SourceNote *out, GLuint fbo, GLuint rb, GLuint tex, int src_w, int src_h, int x, int y, int w,
               int h) {
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    SourceNote &n = *out;
    n.x0 = int(std::lround(double(x) * tw / src_w));
    n.y0 = int(std::lround(double(y) * th / src_h));
    n.x1 = int(std::lround(double(x + w) * tw / src_w));
    n.y1 = int(std::lround(double(y + h) * th / src_h));
    n.tw = tw;
    n.th = th;
    n.rb = rb;
    n.fbo = fbo;
    // A rectangle that rounds to nothing is not valid, and prepare then ignores it.
    n.valid = n.x1 > n.x0 && n.y1 > n.y0;
}

}  // namespace

// Format 1 gives half-float RGBA, -1 one 8-bit channel, -2 one 32-bit float channel, and anything
// else 8-bit RGBA. An existing name is kept, so framebuffers that use it stay attached, but its
// contents are undefined afterwards.
void pfx_tex_alloc(GLuint *tex, int w, int h, int format, int nearest) {
    if (!*tex) glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    switch (format) {
        case 1:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
            break;
        case -1:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
            break;
        case -2:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
            break;
        default:
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            break;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

int pfx_prepare_mask(int use_mask, int w, int h) { return prepare(s_mask, -1, false, use_mask, w, h); }
int pfx_prepare_depth(int use_mask, int w, int h) { return prepare(s_depth, -2, true, use_mask, w, h); }
GLuint pfx_mask_texture() { return s_mask.tex; }
GLuint pfx_depth_texture() { return s_depth.tex; }
// Only the notes are dropped. The filled targets keep their ok flag, so a later present without a
// source can still use them.
void pfx_invalidate_sources() { s_mask_src.valid = s_mask_ctr.valid = 0; }

// The source note stays: it names objects of the context just noted.
void pfx_inputs_forget() {
    // The records are cleared without deleting anything, because their names belong to a context
    // that is gone.
    for (int slot = 0; slot < 2; ++slot) {
        forget(s_smask[slot]);
        forget(s_sdepth[slot]);
    }
    s_mask = s_depth = Target{};
    s_fill_prog = s_mask_map_prog = s_depth_map_prog = 0;
    s_progs_failed = 0;
}

}  // namespace gl_post_detail

using namespace gl_post_detail;

namespace gl_detail {

// This has to run again whenever a setting or a stage's loaded state changes. A preset's needs are
// known only once it is loaded, so the user and anti-aliasing stages count from then on, while
// bloom asks for the mask as soon as its strength is positive.
void pfx_mask_wanted_update() {
    const bool user = s_pfx_user_path[0] != 0;
    gte_postfx_projection_enable((s_bloom > 0.0f || user || s_post_aa == 1 || s_post_aa == 2) ? 1 : 0);
    const PfxStage &u = s_pfx[kStageUser];
    const PfxStage &aa = s_pfx[s_post_aa == 2 ? kStageFxaaHq : kStageFxaa];
    const bool aa_on = s_post_aa == 1 || s_post_aa == 2;
    const bool user_on = user && u.loaded && !u.failed;
    const bool aa_built = aa_on && aa.loaded && !aa.failed;
    const int mask =
        (s_bloom > 0.0f || (user_on && u.chain.uses_mask) || (aa_built && aa.chain.uses_mask)) ? 1 : 0;
    const PfxStage &bl = s_pfx[kStageBloom];
    const bool bloom_built = s_bloom > 0.0f && bl.loaded && !bl.failed;
    s_pfx_depth_on =
        ((bloom_built && bl.chain.uses_depth) || (user_on && u.chain.uses_depth) || (aa_built && aa.chain.uses_depth))
            ? 1
            : 0;
    // s_pgxp_render_wanted depends on s_bcls_on, so it is worked out again only when the mask
    // switch flips.
    if (mask != s_bcls_on) {
        s_bcls_on = mask;
        s_bloom_src = mask;
        s_pgxp_render_wanted =
            (s_pgxp_depth || s_pgxp_cpersp || gl_renderer_pgxp_seam() > 0 || s_bcls_on) ? 1 : 0;
    }
}

}  // namespace gl_detail

extern "C" {

// Gives the framebuffer that belongs to one of the renderer's textures, or 0 for an unknown one.
// It searches the same three groups as rb_of_fbo, so a new kind of surface has to be added to
// both.
unsigned postfx_fbo_of(unsigned tex) {
    if (!tex) return 0;
    if (tex == s_hr_tex) return s_hr_fbo;
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].tex == tex) return s_hiw_t[i].fbo;
    for (const GlWideSlot &w : s_wide_slots)
        if (w.tex == tex) return w.fbo;
    return 0;
}

// This clears the centre note as well, so it must be called before postfx_note_wide_centre for the
// same picture. The old notes go first, so a refused call leaves none behind.
void postfx_note_source(unsigned fbo, unsigned tex, int src_w, int src_h, int x, int y, int w, int h) {
    s_mask_src.valid = s_mask_ctr.valid = 0;
    if (!(s_bcls_on || s_pfx_depth_on) || !fbo || !tex || src_w <= 0 || src_h <= 0) return;
    const GLuint rb = rb_of_fbo(fbo);
    if (!rb) return;
    note_rect(&s_mask_src, fbo, rb, tex, src_w, src_h, x, y, w, h);
}

void postfx_note_wide_centre(int base_x, int y, int h) {
    s_mask_ctr.valid = 0;
    // The native width is what remains after the margin on each side: 432 - 2 * 56 = 320.
    const int c = g_wide_w - 2 * g_wide_off;
    if (s_hiw || !wide_mirror_applies() || c <= 0 || !(s_bcls_on || s_pfx_depth_on) || !s_hr_tex ||
        !s_hr_fbo || !s_hr_rb)
        return;
    // base_x, y and the size are in VRAM units, 1024 by 512 in all, and note_rect scales them to
    // the hi-res texture.
    note_rect(&s_mask_ctr, s_hr_fbo, s_hr_rb, s_hr_tex, 1024, 512, base_x, y, c, h);
    // Fractions are stored because the window size is not known until prepare runs.
    s_mask_ctr.span_x0 = float(g_wide_off) / float(g_wide_w);
    s_mask_ctr.span_x1 = float(g_wide_w - g_wide_off) / float(g_wide_w);
}

}  // extern "C"

