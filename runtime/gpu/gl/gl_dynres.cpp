// The internal-scale change inside the OpenGL renderer: the three integer
// scaling programs and the native-size texture, and `dyn_apply`, which
// copies VRAM to native resolution, keeps the display and draw areas and
// the wide surfaces at high resolution, reallocates the full-VRAM surface
// at the new scale, seeds it and switches every scale-dependent state.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_ops.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/gl/render_thread.h"

namespace gl_detail {

// Changes the internal resolution while the renderer is running. The work is a fixed sequence:
// drain pending drawing into the old surface, copy VRAM to a 1x texture, save the visible areas in
// the scratch texture, swap the surface, seed it from the 1x copy and draw the saved areas back
// over it. Wide surfaces follow, and only then do the scale variables, shader shifts and stencil
// state switch. A refusal comes before the swap, so the old surface and scale stay in use.
int s_dyn_on = 0;
// The highest scale dyn_apply will go to; larger requests are clamped to it. At 0 each request is
// refused.
int s_alloc_scale = 0;
// The scale of a step put off because a render pass was active, stored after clamping.
int s_dyn_pending = 0;
// In the order disabled flag, x, y, width, height. It is read on the render thread, and only while
// the valid flag beside it is set.
int s_dyn_rth_disp[5] = {};
int s_dyn_rth_disp_valid = 0;
// Presented rows of each wide slot, with the end exclusive. An empty range, as at start, stands
// for all 512 rows.
int s_dyn_wide_y0[4] = {}, s_dyn_wide_y1[4] = {};

namespace {

GLuint s_dyn_tl_prog = 0, s_dyn_seed_prog = 0, s_dyn_rs_prog = 0;
GLint s_dyn_tl_uHr = -1, s_dyn_tl_uS = -1;
GLint s_dyn_seed_uSrc = -1, s_dyn_seed_uS = -1;
GLint s_dyn_rs_uSrc = -1, s_dyn_rs_uOld = -1, s_dyn_rs_uNew = -1, s_dyn_rs_uOff = -1, s_dyn_rs_uSrcOff = -1;
GLuint s_dyn_tl_tex = 0, s_dyn_tl_fbo = 0;
// -1 means the environment has not been asked yet; afterwards it is 0 or 1.
int s_dyn_timing = -1;

GlDynresStats s_dyn_stats{};
std::atomic<uint8_t> s_dyn_stats_lock{0};

// 1024 * 512 pixels at 8 bytes each. Cost grows with the square of the scale, so a 4x surface
// takes 16 times this, or 64 MiB.
constexpr uint64_t kSurfaceBytesPerScale2 = 4194304ull;  // colour + depth/stencil of 1024 x 512

// A spin lock for sections of a few assignments. The acquire here pairs with the release in
// stats_unlock, so a holder sees the previous holder's writes. It is not recursive: taking it
// twice on one thread would spin forever.
void stats_lock() {
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}
void stats_unlock() { s_dyn_stats_lock.store(0, std::memory_order_release); }

// Takes the lock itself, so it must not be called between stats_lock and stats_unlock.
void count(uint64_t GlDynresStats::*field) {
    stats_lock();
    ++(s_dyn_stats.*field);
    stats_unlock();
}

// b must not be earlier than a, because the difference is unsigned and would wrap to a huge value.
double ms_between(uint64_t a, uint64_t b) {
    return double(b - a) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

GLint loc(GLuint prog, const char *name) { return p_glGetUniformLocation(prog, name); }

// The viewport bounds what the pass writes, since scissoring is off. Blending, stencil and colour
// mask are reset because ordinary drawing may have left any of them set, which would alter or drop
// copied pixels.
void pass_begin(GLuint program, GLuint framebuffer, int x, int y, int w, int h, GLuint texture) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(x, y, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(program);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    p_glBindVertexArray(s_empty_vao);
}

// Only the bindings are undone. Scissor, blend, stencil test and colour mask stay as pass_begin
// set them, so later drawing has to set its own.
void pass_end() {
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws the native rectangle (x, y, w, h) into `target` at scale `now`
// from `source`, where it is stored at scale `old` from (sx, sy) texels.
void rescale_rect(GLuint source, int sx, int sy, int old, GLuint target, int x, int y, int w, int h,
                  int now) {
    // The target rectangle is in native units and multiplied here, while the source offset is
    // already in texels of the old scale. A rectangle at x = 320 going to scale 2 is drawn from
    // pixel 640.
    pass_begin(s_dyn_rs_prog, target, x * now, y * now, w * now, h * now, source);
    p_glUniform1i(s_dyn_rs_uSrc, 0);
    p_glUniform1i(s_dyn_rs_uOld, old);
    p_glUniform1i(s_dyn_rs_uNew, now);
    p_glUniform2i(s_dyn_rs_uOff, x * now, y * now);
    p_glUniform2i(s_dyn_rs_uSrcOff, sx, sy);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
}

void blit(GLuint from, GLuint to, int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    // Scissoring also clips framebuffer blits, so it is switched off first. Colour alone is
    // copied; depth and stencil are not.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

using Area = GlDynArea;

// The display as this thread may see it: from the queued record on the
// render thread (disabled without one), else from the GPU core.
void display_now(int disp[5]) {
    if (rt_on_render_thread()) {
        if (s_dyn_rth_disp_valid) {
            std::memcpy(disp, s_dyn_rth_disp, sizeof s_dyn_rth_disp);
            disp[0] = disp[0] != 0;
        } else {
            // Just the flag is written here, and the other four entries keep what the caller put
            // in them.
            disp[0] = 1;
        }
        return;
    }
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    disp[0] = info.disabled != 0;
    disp[1] = info.display_x, disp[2] = info.display_y, disp[3] = info.width, disp[4] = info.height;
}

// Keeps the areas whose side-by-side strip at scale `old` fits the GL
// size limit.
int fit_areas(Area *a, int n, int old, int *total_w, int *max_h) {
    // Areas are taken greedily from the front and packed down in place. At scale 4 with a limit of
    // 4096, an area 640 wide uses 2560; a second one 512 wide would reach 4608 and is skipped,
    // though a narrower one after it could still fit. A limit of 0 means none.
    int kept = 0, tw = 0, mh = 0;
    for (int i = 0; i < n; ++i) {
        const int w = tw + a[i].w * old, h = std::max(mh, a[i].h * old);
        if (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim)) continue;
        a[kept++] = a[i];
        tw = w;
        mh = h;
    }
    *total_w = tw;
    *max_h = mh;
    return kept;
}

// Wide surfaces at the new scale with their presented rows carried over:
// into a new surface, or in place in bands when the old one is large
// enough; a slot that can be neither is dropped (the drawing path makes it
// anew).
void rescale_wide(int old, int now) {
    const bool margins_only = wide_mirror_applies() && g_wide_w - 2 * g_wide_off > 0 && g_wide_off > 0;
    // With margins only, two bands are carried. A surface 400 wide with margins of 40 gives 0 to
    // 40 and 360 to 400; otherwise a single band covers the full width.
    int bands_x[2] = {0, g_wide_w - g_wide_off}, bands_w[2] = {g_wide_w, g_wide_off};
    if (margins_only) bands_w[0] = g_wide_off;
    const int nbands = margins_only ? 2 : 1;
    for (int i = 0; i < kGlWideSlots; ++i) {
        GlWideSlot &slot = s_wide_slots[i];
        if (!slot.fbo) continue;
        int y0 = s_dyn_wide_y0[i], y1 = s_dyn_wide_y1[i];
        if (y0 >= y1) y0 = 0, y1 = 512;
        // A copy of the slot receives the new names, so the old ones remain available as the
        // source until the picture has been carried over.
        GlWideSlot fresh = slot;
        if (wide_alloc_surface(now, &fresh)) {
            for (int k = 0; k < nbands; ++k)
                rescale_rect(slot.tex, bands_x[k] * old, y0 * old, old, fresh.fbo, bands_x[k], y0, bands_w[k],
                             y1 - y0, now);
            // The current drawing target is redirected before its framebuffer is deleted,
            // otherwise g_wide_cur would go on naming a deleted object.
            if (g_wide_cur == slot.fbo) g_wide_cur = fresh.fbo;
            p_glDeleteFramebuffers(1, &slot.fbo);
            glDeleteTextures(1, &slot.tex);
            if (slot.rb) p_glDeleteRenderbuffers(1, &slot.rb);
            slot.fbo = fresh.fbo;
            slot.tex = fresh.tex;
            slot.rb = fresh.rb;
            slot.scale = now;
            count(&GlDynresStats::wide_reallocs);
        } else if (now > slot.scale) {
            if (g_wide_cur == slot.fbo) g_wide_cur = 0;
            p_glDeleteFramebuffers(1, &slot.fbo);
            glDeleteTextures(1, &slot.tex);
            if (slot.rb) p_glDeleteRenderbuffers(1, &slot.rb);
            slot = GlWideSlot{0, 0, -1, 0, 0, 0, 0, 0, 0};
            continue;
        } else if (stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, g_wide_w * old, 64 * old,
                                  "copy/stencil scratch", &s_scratch_refused_logged)) {
            // Bands of 64 rows, ordered so that none is overwritten before
            // it is read: upwards when shrinking, downwards when growing.
            const int n = (y1 - y0 + 63) / 64;
            for (int k = 1; k <= n; ++k) {
                // Going from 4 to 2, rows 64 to 127 are read at 256 to 511 and written at 128 to
                // 255, behind the reading position, so the first band goes first. Growing writes
                // ahead of it, so the last band goes first.
                const int band = now < old ? k - 1 : n - k;
                const int by = y0 + 64 * band, bh = std::min(64, y1 - by);
                // The band goes through the scratch texture because a draw may not sample the
                // texture it is rendering into.
                blit(slot.fbo, s_scratch_fbo, 0, by * old, g_wide_w * old, (by + bh) * old, 0, 0,
                     g_wide_w * old, bh * old);
                for (int b = 0; b < nbands; ++b)
                    rescale_rect(s_scratch_tex, bands_x[b] * old, 0, old, slot.fbo, bands_x[b], by,
                                 bands_w[b], bh, now);
            }
        }
        wst_add(i, 0, 0, g_wide_w, 512);
    }
}

}  // namespace

// Lists what is worth keeping in full detail: the display first, then the draw area unless it lies
// inside the display. Returns how many of the two were written, possibly 0.
int dyn_carried_areas(const int disp[5], int ax1, int ay1, int ax2, int ay2, GlDynArea out[2]) {
    // The draw area's corners are inclusive, so 0 to 319 is 320 wide. A reversed pair gives a
    // width of 0 or less and is ignored.
    const Area draw{ax1, ay1, ax2 - ax1 + 1, ay2 - ay1 + 1};
    const bool draw_ok = draw.w > 0 && draw.h > 0;
    Area raw[2];
    int n = 0;
    const int dx = disp[1], dy = disp[2], dw = disp[3], dh = disp[4];
    // With the display off or empty, the draw area is the only candidate.
    if (disp[0] || dw == 0 || dh == 0) {
        if (draw_ok) raw[n++] = draw;
    } else {
        raw[n++] = Area{dx, dy, dw, dh};
        const bool inside =
            draw.x >= dx && draw.y >= dy && draw.x + draw.w <= dx + dw && draw.y + draw.h <= dy + dh;
        if (draw_ok && !inside) raw[n++] = draw;
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        Area a = raw[i];
        // Clipped to the 1024 x 512 of VRAM, not wrapped. The size has to shrink before the origin
        // is reset: x = -16 with width 320 becomes x = 0 with width 304.
        if (a.x < 0) a.w += a.x, a.x = 0;
        if (a.y < 0) a.h += a.y, a.y = 0;
        a.w = std::min(a.w, 1024 - a.x);
        a.h = std::min(a.h, 512 - a.y);
        // An area wholly outside VRAM ends with a size of 0 or less and is dropped here.
        if (a.w > 0 && a.h > 0) out[kept++] = a;
    }
    return kept;
}

// Builds whatever does not exist yet and returns 1 once everything does. After a failure the
// finished parts are kept, so another call continues from there.
int dyn_resources(void) {
    if (!s_dyn_tl_prog) {
        s_dyn_tl_prog = build_program_ex(kGlslFullscreenVert, kGlslDynToLowFrag, 0);
        if (!s_dyn_tl_prog) return 0;
        s_dyn_tl_uHr = loc(s_dyn_tl_prog, "u_hr");
        s_dyn_tl_uS = loc(s_dyn_tl_prog, "u_s");
    }
    if (!s_dyn_seed_prog) {
        s_dyn_seed_prog = build_program_ex(kGlslFullscreenVert, kGlslDynSeedFrag, 0);
        if (!s_dyn_seed_prog) return 0;
        s_dyn_seed_uSrc = loc(s_dyn_seed_prog, "u_src");
        s_dyn_seed_uS = loc(s_dyn_seed_prog, "u_s");
    }
    if (!s_dyn_rs_prog) {
        s_dyn_rs_prog = build_program_ex(kGlslFullscreenVert, kGlslDynRescaleFrag, 0);
        if (!s_dyn_rs_prog) return 0;
        s_dyn_rs_uSrc = loc(s_dyn_rs_prog, "u_src");
        s_dyn_rs_uOld = loc(s_dyn_rs_prog, "u_old");
        s_dyn_rs_uNew = loc(s_dyn_rs_prog, "u_new");
        s_dyn_rs_uOff = loc(s_dyn_rs_prog, "u_off");
        s_dyn_rs_uSrcOff = loc(s_dyn_rs_prog, "u_src_off");
    }
    if (!s_dyn_tl_fbo) {
        s_dyn_tl_tex = make_texture(1024, 512, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        if (!s_dyn_tl_tex || !make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {
            // The framebuffer name is the mark that the pair exists, so a texture without one is
            // deleted rather than leaked by the next attempt.
            if (s_dyn_tl_tex) glDeleteTextures(1, &s_dyn_tl_tex);
            s_dyn_tl_tex = s_dyn_tl_fbo = 0;
            return 0;
        }
        // The contents of a new texture are undefined until written, hence the clear.
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

// With delete_names 0 the names are dropped without any GL call, which suits a context that no
// longer exists. Either way dyn_resources builds everything again.
void dyn_resources_forget(int delete_names) {
    if (delete_names && p_glDeleteProgram) {
        for (GLuint p : {s_dyn_tl_prog, s_dyn_seed_prog, s_dyn_rs_prog})
            if (p) p_glDeleteProgram(p);
    }
    if (delete_names) {
        if (s_dyn_tl_fbo) p_glDeleteFramebuffers(1, &s_dyn_tl_fbo);
        if (s_dyn_tl_tex) glDeleteTextures(1, &s_dyn_tl_tex);
    }
    s_dyn_tl_prog = s_dyn_seed_prog = s_dyn_rs_prog = 0;
    s_dyn_tl_tex = s_dyn_tl_fbo = 0;
    // Until this is set again, dyn_apply refuses each request.
    s_alloc_scale = 0;
    s_dyn_pending = 0;
    s_dyn_timing = -1;
}

// Copies under the lock, so a reader does not get one step's scale with another step's times.
void dyn_stats_copy(GlDynresStats *out) {
    stats_lock();
    *out = s_dyn_stats;
    stats_unlock();
}

// Returns 1 when the clamped scale is in force, including when it already was, and 0 when the step
// was refused or put off.
int dyn_apply(int scale) {
    if (!s_alloc_scale || !s_raster_ok || !s_ctx || s_hiw) {
        count(&GlDynresStats::refused);
        return 0;
    }
    // With an allocation scale of 4, a request for 0 becomes 1 and a request for 9 becomes 4.
    const int t = std::clamp(scale, 1, s_alloc_scale);
    if (t == s_hr_scale) return 1;
    const int old = s_hr_scale;
    if (s_pass_active) {
        count(&GlDynresStats::deferred);
        // A pass in progress holds pictures at the old scale, so the target is only noted here and
        // nothing else changes.
        s_dyn_pending = t;
        return 0;
    }
    // Old and new surfaces live side by side until the switch: both must
    // fit the memory budget, else the old scale stays with nothing lost.
    const bool reuse_old = s_hr_alloc >= t;
    // A budget of 0 means no limit. Going from an allocated 2x to 4x needs (4 + 16) * 4 MiB = 80
    // MiB for a moment, so a 64 MiB budget refuses it although the 4x surface alone would just
    // fit.
    if (!reuse_old && s_vram_budget > 0 &&
        (uint64_t(s_hr_alloc) * s_hr_alloc + uint64_t(t) * t) * kSurfaceBytesPerScale2 > s_vram_budget) {
        count(&GlDynresStats::refused);
        psx_message_out(
            "dynamic resolution %dx -> %dx refused (old and new surfaces exceed the %llu MiB budget)", old, t,
            (unsigned long long)(s_vram_budget >> 20));
        return 0;
    }
    if (s_dyn_timing < 0) {
        const char *v = std::getenv("PSX_DYNRES_TIMING");
        s_dyn_timing = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    const auto finish = [] {
        // GL runs asynchronously, so without this wait the stage times cover little more than
        // issuing the commands. The wait is kept to timing runs because it stalls the pipeline.
        if (s_dyn_timing) glFinish();
    };
    const uint64_t t0 = SDL_GetPerformanceCounter();

    // Anything still queued was meant for the old surface. It has to be drawn before the copies
    // below, or it would be missing from them.
    flush_flat_counted(11250);
    flush_tex_counted(11251);
    if (up_pending()) flush_cpu_upload();
    hiw_drain();
    if (s_pack_dirty.valid && !s_fg_drawing) pack_flush();
    finish();
    const uint64_t t1 = SDL_GetPerformanceCounter();

    // VRAM at native resolution.
    pass_begin(s_dyn_tl_prog, s_dyn_tl_fbo, 0, 0, 1024, 512, s_hr_tex);
    p_glUniform1i(s_dyn_tl_uHr, 0);
    p_glUniform1i(s_dyn_tl_uS, old);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();

    // What the player sees, kept at the old detail in the scratch texture.
    Area areas[2];
    int total_w = 0, max_h = 0;
    // Starts as a disabled display, so the entries display_now may leave unset are still defined.
    int disp[5] = {1, 0, 0, 0, 0};
    display_now(disp);
    // The same array is filled and then packed down: the inner call finishes writing it before
    // fit_areas starts.
    int n = fit_areas(areas, dyn_carried_areas(disp, s_area_x1, s_area_y1, s_area_x2, s_area_y2, areas), old,
                      &total_w, &max_h);
    if (n > 0 && !stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, total_w, max_h,
                                 "copy/stencil scratch", &s_scratch_refused_logged))
        n = 0;
    // The areas are laid side by side from x = 0. At scale 4 a first area 320 wide puts the second
    // at 1280. The loop that draws them back repeats this same offset walk, so the two must stay
    // in step.
    for (int i = 0, off = 0; i < n; off += areas[i].w * old, ++i) {
        const Area &a = areas[i];
        blit(s_hr_fbo, s_scratch_fbo, a.x * old, a.y * old, (a.x + a.w) * old, (a.y + a.h) * old, off, 0,
             off + a.w * old, a.h * old);
    }
    finish();
    const uint64_t t2 = SDL_GetPerformanceCounter();

    GLuint tex = 0, rb = 0, fbo = 0;
    if (!reuse_old && hr_alloc_surface(t, &tex, &rb, &fbo)) {
        // The old surface can go now, because its picture already exists as the 1x copy and the
        // saved areas.
        p_glDeleteFramebuffers(1, &s_hr_fbo);
        glDeleteTextures(1, &s_hr_tex);
        if (s_hr_rb) p_glDeleteRenderbuffers(1, &s_hr_rb);
        s_hr_tex = tex, s_hr_rb = rb, s_hr_fbo = fbo;
        s_hr_alloc = t;
        count(&GlDynresStats::hr_reallocs);
    } else if (!reuse_old) {
        count(&GlDynresStats::refused);
        std::printf("tessary: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n",
                    old, t);
        std::fflush(stdout);
        return 0;
    } else if ((s_vram_budget == 0 ||
                (uint64_t(s_hr_alloc) * s_hr_alloc + uint64_t(t) * t) * kSurfaceBytesPerScale2 <=
                    s_vram_budget) &&
               hr_alloc_surface(t, &tex, &rb, &fbo)) {
        // A smaller surface returns memory; the larger one is only kept
        // when the smaller cannot be made.
        p_glDeleteFramebuffers(1, &s_hr_fbo);
        glDeleteTextures(1, &s_hr_tex);
        if (s_hr_rb) p_glDeleteRenderbuffers(1, &s_hr_rb);
        s_hr_tex = tex, s_hr_rb = rb, s_hr_fbo = fbo;
        // If the smaller surface could not be made, s_hr_alloc stays above t, and a later rise up
        // to that size can reuse the storage.
        s_hr_alloc = t;
        count(&GlDynresStats::hr_reallocs);
    }

    // Covers all of VRAM at the new scale, so whatever was not saved reappears at native detail.
    pass_begin(s_dyn_seed_prog, s_hr_fbo, 0, 0, t * 1024, t * 512, s_dyn_tl_tex);
    p_glUniform1i(s_dyn_seed_uSrc, 0);
    p_glUniform1i(s_dyn_seed_uS, t);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    pass_end();
    finish();
    const uint64_t t3 = SDL_GetPerformanceCounter();

    // Has to follow the seed, which would otherwise paint the native-detail copy over these areas.
    for (int i = 0, off = 0; i < n; off += areas[i].w * old, ++i)
        rescale_rect(s_scratch_tex, off, 0, old, s_hr_fbo, areas[i].x, areas[i].y, areas[i].w, areas[i].h, t);
    finish();
    const uint64_t t4 = SDL_GetPerformanceCounter();

    // Comes after the areas are back, because the in-place route for wide surfaces overwrites the
    // same scratch texture.
    if (g_wide_w > 0) rescale_wide(old, t);
    // The cap is 2048 x 1024 at scale 2, 2048 x 1536 at 3 and 2048 x 2048 from 4 up. Resizing
    // discards the contents, which is fine here as the last use of the saved areas is over.
    const int sw = t < 3 ? t * 1024 : 2048, sh = t < 3 ? t * 512 : std::min(t * 512, 2048);
    if (s_scratch_w > sw || s_scratch_h > sh) {
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        s_scratch_w = sw;
        s_scratch_h = sh;
    }
    finish();
    const uint64_t t5 = SDL_GetPerformanceCounter();

    s_out_scale = s_hr_scale = t;
    // Half an output pixel less 1/64: 0.484375 at scale 1, 0.234375 at 2 and 0.109375 at 4.
    s_shift_hr = s_shift_hi = 0.5f / float(t) - 0.015625f;
    for (auto [prog, where] : {std::pair{s_geo_prog, s_geo_uShift}, std::pair{s_tex_prog, s_tex_uShift},
                               std::pair{s_blit_prog, s_blit_u.shift}}) {
        // Skips a program that has not been built or that has no shift uniform.
        if (!prog || where < 0) continue;
        p_glUseProgram(prog);
        p_glUniform1f(where, s_shift_hr);
    }
    p_glUseProgram(0);

    // The stencil was derived from the old surface, so the whole of VRAM is marked stale. It is
    // rebuilt at once when the mask check needs it; otherwise the stale mark stands.
    s_stencil_valid = 0;
    s_stencil_stale = GlDirtyRect{0, 0, 1023, 511, 1};
    if (s_mask_check && s_raster_ok) gl_vram_rebuild_mask_stencils();
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    // Render-pass generations hold pictures captured at the old scale: a
    // later pass must not continue one.
    for (RenderPassGeneration &g : s_pgen) g.valid = g.active = 0;

    // The total is measured before the lock is taken, so waiting for a reader does not count
    // towards it.
    const double total = ms_between(t0, SDL_GetPerformanceCounter());
    stats_lock();
    ++s_dyn_stats.steps;
    s_dyn_stats.last_from = old;
    s_dyn_stats.last_to = t;
    s_dyn_stats.last_ms = total;
    s_dyn_stats.last_drain_ms = ms_between(t0, t1);
    // This covers the 1x copy, the saving of the areas, the allocation and the seed together. The
    // printed line splits the same span at t2.
    s_dyn_stats.last_seed_ms = ms_between(t1, t3);
    s_dyn_stats.last_rects_ms = ms_between(t3, t4);
    s_dyn_stats.last_wide_ms = ms_between(t4, t5);
    s_dyn_stats.last_areas = n;
    stats_unlock();
    if (s_dyn_timing) {
        std::printf(
            "tessary: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, "
            "rects back %.2f, wide %.2f)\n",
            old, t, total, ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3), ms_between(t3, t4),
            ms_between(t4, t5));
        std::fflush(stdout);
    }
    return 1;
}

}  // namespace gl_detail
