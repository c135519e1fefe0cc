// Wide surfaces: the configuration, the four surfaces keyed by the VRAM x
// of the framebuffer they widen, target selection and the view window, the
// clears, feedback sprites drawn from another framebuffer's surface, the
// backdrop stretch, the written bounds and the read-outs of a surface.

#include "gpu/gl/gl_wide.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/gl_wide_slots.h"

namespace gl_detail {

// Holds the framebuffer name itself rather than a slot number, so slot_of_fbo has to map it back
// before a slot's bounds can be used. The base beside it is updated even when no surface could be
// had, and is kept when the target is disabled.
GLuint g_wide_cur = 0;
int g_wide_cur_base = 0;
int s_view_enabled = 0, s_view_shift = 0, s_view_pad_left = 0, s_view_pad_right = 0;
int s_ws_ablate = 0;
// A stretch percentage of 0 means the factor is derived from the surface width over the centre
// width. The phase threshold is in native pixels and matters when the phase mode is 0.
int g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_mode = 1, g_ws_bd_phase_thresh = 24;
int s_bd_gate = 0;
int s_wide_refused_logged = 0;
GlWideCounters s_wide_counters = {};
int s_bdg_frame_applied = 0, s_bdg_prims = 0;
int g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;

// Run once per frame: the running counts are zeroed here, so a second call without drawing in
// between would publish zeros. Target, width and offset are sampled at the same moment so that
// they belong with the counts.
void wide_backdrop_publish(void) {
    g_bdg_applied = s_bdg_frame_applied;
    g_bdg_prims = s_bdg_prims;
    s_bdg_frame_applied = s_bdg_prims = 0;
    g_bdg_cur = g_wide_cur ? 1 : 0;
    g_bdg_base = g_wide_cur_base;
    g_bdg_w = g_wide_w;
    g_bdg_off = g_wide_off;
}
uint64_t s_wst_rebuilds = 0, s_wst_px = 0, s_wst_deferred = 0;

namespace {

// The program name is valid for the context generation stored beside it. Once s_ctx_generation
// moves on, the name and the uniform locations below are stale.
GLuint s_fb_prog = 0;
uint32_t s_fb_prog_gen = 0;
GLint s_fb_uRect = -1, s_fb_uSize = -1, s_fb_uSrc = -1, s_fb_uDstScale = -1, s_fb_uSrcDelta = -1,
      s_fb_uMod = -1, s_fb_uRaw = -1, s_fb_uAccurate = -1;

double now_ms() {
    return double(SDL_GetPerformanceCounter()) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

// Unused slots hold framebuffer 0, so the test on fbo keeps a zero argument from matching one of
// them.
int slot_of_fbo(GLuint fbo) {
    for (int i = 0; i < kGlWideSlots; ++i)
        if (fbo && s_wide_slots[i].fbo == fbo) return i;
    return -1;
}

// Makes colour texture, depth-stencil buffer and framebuffer at the given scale. A native width of
// 426 at scale 2 gives 852 x 1024 pixels. On failure the slot's three names are 0 again, which is
// what marks it as free.
bool alloc_surface(int scale, GlWideSlot *slot) {
    ++s_wide_counters.fbo_creates;
    const int w = g_wide_w * scale, h = 512 * scale;
    // Errors left by earlier calls are discarded first, otherwise the glGetError below would blame
    // this allocation for them.
    drain_errors();
    slot->tex = make_texture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    slot->rb = make_depth_stencil_rb(w, h);
    bool ok = glGetError() == GL_NO_ERROR && make_fbo(&slot->fbo, slot->tex, slot->rb);
    if (ok) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, slot->fbo);
        // glClear obeys the scissor and the write masks, so these are opened first. Otherwise part
        // of the new surface could keep undefined contents.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearStencil(0);
        glStencilMask(0xFF);
        // Depth at the far plane, as the depth-tested draws expect of a
        // surface no depth clear has reached yet.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = glGetError() == GL_NO_ERROR;
    }
    // Also reached after a partial success. Deleting texture or renderbuffer name 0 is ignored by
    // GL, so no check is needed for those two.
    if (!ok) {
        if (slot->fbo) p_glDeleteFramebuffers(1, &slot->fbo);
        glDeleteTextures(1, &slot->tex);
        p_glDeleteRenderbuffers(1, &slot->rb);
        slot->fbo = slot->tex = slot->rb = 0;
    }
    return ok;
}

// The rows of the drawing area in native pixels, narrowed to a running
// render pass: [top, top + height).
void band_rows(int *top, int *height) {
    // The limits are copied because pass_clip_rows narrows them in place, and the shared drawing
    // area must stay as it was set.
    int y1 = s_area_y1, y2 = s_area_y2;
    pass_clip_rows(&y1, &y2);
    area_rows(y1, y2, top, height);
}

// Takes native columns and multiplies by the output scale: x 10 and width 300 at scale 2 give 20
// and 600. A negative width, possible when the pads exceed the surface, becomes 0 because
// glScissor rejects negative sizes.
void band_scissor_x(int x, int width) {
    int top = 0, height = 0;
    band_rows(&top, &height);
    const int o = out_scale();
    glScissor(x * o, top * o, std::max(width, 0) * o, height * o);
}

void clear_colour(uint16_t colour) {
    // With accurate blending a channel becomes its value times 8 out of 255, so 31 gives 248/255.
    // Otherwise 31 gives full 1.0. Bit 15 goes to both alpha and stencil, so the two agree right
    // after a clear.
    const float k = s_accurate_blend ? 8.0f / 255.0f : 1.0f / 31.0f;
    glClearColor(float(colour & 31) * k, float((colour >> 5) & 31) * k, float((colour >> 10) & 31) * k,
                 (colour & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((colour & 0x8000) ? 1 : 0);
}

// Builds on first use and again after a context change. A failed build leaves the name at 0, so
// the next call tries again. The uniform locations must be fetched anew with each build.
bool feedback_program() {
    if (s_fb_prog && s_fb_prog_gen == s_ctx_generation) return true;
    s_fb_prog = build_program_ex(kGlslWideFeedbackVert, kGlslWideFeedbackFrag, 0);
    s_fb_prog_gen = s_ctx_generation;
    if (!s_fb_prog) return false;
    s_fb_uRect = p_glGetUniformLocation(s_fb_prog, "u_rect");
    s_fb_uSize = p_glGetUniformLocation(s_fb_prog, "u_size");
    s_fb_uSrc = p_glGetUniformLocation(s_fb_prog, "u_src");
    s_fb_uDstScale = p_glGetUniformLocation(s_fb_prog, "u_dst_scale");
    s_fb_uSrcDelta = p_glGetUniformLocation(s_fb_prog, "u_src_delta");
    s_fb_uMod = p_glGetUniformLocation(s_fb_prog, "u_mod");
    s_fb_uRaw = p_glGetUniformLocation(s_fb_prog, "u_raw");
    s_fb_uAccurate = p_glGetUniformLocation(s_fb_prog, "u_accurate");
    return true;
}

// Reads rows [r0, r0 + rows) of a surface W pixels wide as BGRA into `out`
// (`pitch` bytes apart), alpha forced opaque. False when the temporary
// buffer cannot be had.
bool read_rows(GLuint fbo, int w, int r0, int rows, uint32_t *out, int pitch) {
    // Rows are read tightly packed and then copied, since the caller's pitch may be wider than w
    // pixels.
    uint32_t *tmp = static_cast<uint32_t *>(std::malloc(size_t(w) * size_t(rows) * 4u));
    if (!tmp) return false;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, r0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int i = 0; i < rows; ++i) {
        // The pitch counts bytes, so the row address is worked out on a byte pointer before going
        // back to pixels.
        uint32_t *dst =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + size_t(i) * size_t(pitch));
        const uint32_t *src = tmp + size_t(i) * size_t(w);
        for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    std::free(tmp);
    return true;
}

}  // namespace

bool wide_alloc_surface(int scale, GlWideSlot *slot) { return alloc_surface(scale, slot); }

// With base 320, offset 53 and no view shift, VRAM column 330 lands on wide column 330 - 320 + 53
// = 63.
int wide_column(int x, int base) { return x - base + g_wide_off + s_view_shift; }

// The constant part of wide_column for the current base: adding it to a VRAM x gives the wide
// column.
int wide_cur_xoff(void) { return g_wide_off + s_view_shift - g_wide_cur_base; }

void wide_bd_scale(int gate, float *scale, float *centre) {
    *scale = 1.0f;
    *centre = 0.0f;
    // Width of the centre, the part between the two margins. A surface of 426 with offset 53 has a
    // centre of 320, for a default stretch of 426 / 320 = 1.33125.
    const int c = g_wide_w - 2 * g_wide_off;
    if (!gate || !g_ws_bd_stretch_on || g_wide_w <= 0 || c <= 0) return;
    float s = g_ws_bd_stretch_pct > 0 ? float(g_ws_bd_stretch_pct) / 100.0f : float(g_wide_w) / float(c);
    // The sign carries the mode: a negative scale tells the edge stretch from the plain one.
    // Without an edge percentage the plain factor is used, negated.
    if (gate == 2) s = -(g_ws_tex_edge_pct > 0 ? float(g_ws_tex_edge_pct) / 100.0f : s);
    *scale = s;
    *centre = float(g_wide_cur_base) + float(c) / 2.0f;
    if (s != 1.0f) {
        ++s_wide_counters.bdg_applied;
        ++s_bdg_frame_applied;
    }
}

// Reads s_bd_gate, so the gate must be set before this call, and the program must be bound for
// glUniform to reach it. A location of -1 is skipped.
void wide_set_bd_scale(GLint xscale_loc, GLint xcenter_loc) {
    float s = 1.0f, c = 0.0f;
    wide_bd_scale(s_bd_gate, &s, &c);
    if (xscale_loc >= 0) p_glUniform1f(xscale_loc, s);
    if (xcenter_loc >= 0) p_glUniform1f(xcenter_loc, c);
}

// An existing surface is found by its base first. Otherwise the first free slot is filled. Nothing
// is evicted, so a further base gets -1 until wide_free_all runs.
int wide_fbo_for(int base) {
    if (g_wide_w <= 0) return -1;
    for (int i = 0; i < kGlWideSlots; ++i)
        if (s_wide_slots[i].fbo && s_wide_slots[i].base == base) return i;
    const int o = out_scale();
    // The limit is tested at the larger of the allocated and the output scale. With a limit of
    // 4096 and a factor of 9, the 512 * 9 = 4608 rows are refused. The width product is taken in
    // 64 bits so that it can't overflow, and a limit of 0 skips the test.
    const int f = std::max(s_hr_alloc, o);
    if (s_gl_max_dim > 0 && (int64_t(s_gl_max_dim) < int64_t(g_wide_w) * f || s_gl_max_dim < 512 * f)) {
        // This function can run for each target change, so the message is latched.
        // glb_wide_configure releases the latch when the width changes.
        if (!s_wide_refused_logged) {
            s_wide_refused_logged = 1;
            psx_message_out("GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3",
                            g_wide_w * f, 512 * f, f, s_gl_max_dim);
        }
        return -1;
    }
    for (int i = 0; i < kGlWideSlots; ++i) {
        GlWideSlot &slot = s_wide_slots[i];
        if (slot.fbo) continue;
        if (!alloc_surface(o, &slot)) return -1;
        slot.base = base;
        slot.scale = o;
        // A new surface was cleared with alpha and stencil both 0, so its written bounds start out
        // empty.
        slot.wst_x0 = slot.wst_y0 = slot.wst_x1 = slot.wst_y1 = 0;
        s_dyn_wide_y0[i] = s_dyn_wide_y1[i] = 0;
        return i;
    }
    return -1;
}

// Without a context the names can't be deleted and are just forgotten.
void wide_free_all(void) {
    if (s_ctx) hiw_drain();
    for (GlWideSlot &slot : s_wide_slots) {
        if (s_ctx) {
            if (slot.fbo) p_glDeleteFramebuffers(1, &slot.fbo);
            if (slot.tex) glDeleteTextures(1, &slot.tex);
            if (slot.rb) p_glDeleteRenderbuffers(1, &slot.rb);
        }
        slot = GlWideSlot{0, 0, -1, 0, 0, 0, 0, 0, 0};
    }
    // The current target would otherwise go on naming a deleted framebuffer.
    g_wide_cur = 0;
}

// Bounds are half-open, in native pixels, and clipped to the surface. The index may be -1, so the
// result of slot_of_fbo can be passed straight in.
void wst_add(int i, int x0, int y0, int x1, int y1) {
    if (i < 0 || i >= kGlWideSlots) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g_wide_w);
    y1 = std::min(y1, 512);
    if (x0 >= x1 || y0 >= y1) return;
    GlWideSlot &s = s_wide_slots[i];
    // An empty box is replaced, not merged: taking the minimum with its zeros would pull the
    // bounds to the corner 0, 0.
    if (s.wst_x0 >= s.wst_x1 || s.wst_y0 >= s.wst_y1) {
        s.wst_x0 = x0, s.wst_y0 = y0, s.wst_x1 = x1, s.wst_y1 = y1;
        return;
    }
    // The result is one enclosing box. Columns 10 to 50 joined with 100 to 120 become 10 to 120,
    // gap included.
    s.wst_x0 = std::min(s.wst_x0, x0);
    s.wst_y0 = std::min(s.wst_y0, y0);
    s.wst_x1 = std::max(s.wst_x1, x1);
    s.wst_y1 = std::max(s.wst_y1, y1);
}

// The program must already be bound, as the uniforms go to whichever one is in use. Pair it with
// wide_target_end, which puts the VRAM values back.
void wide_target_begin(int xoff, GLint xoff_loc, GLint xhalf_loc) {
    const int o = out_scale();
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    // The offset location doubles as the mark of which program is bound, textured or geometry, and
    // so picks the matching shift uniform.
    if (s_hiw) p_glUniform1f(xoff_loc == s_tex_uXoff ? s_tex_uShift : s_geo_uShift, s_shift_hi);
    glViewport(0, 0, o * g_wide_w, 512 * o);
    glEnable(GL_SCISSOR_TEST);
    band_scissor_x(s_view_pad_left, g_wide_w - s_view_pad_left - s_view_pad_right);
    if (xoff_loc >= 0) p_glUniform1f(xoff_loc, float(xoff));
    if (xhalf_loc >= 0) p_glUniform1f(xhalf_loc, float(g_wide_w) / 2.0f);
    // The whole scissored band counts as written, not the batch's own extent. That may rebuild
    // more stencil than needed but can't miss a pixel the batch touched.
    int top = 0, height = 0;
    band_rows(&top, &height);
    wst_add(slot_of_fbo(g_wide_cur), s_view_pad_left, top, g_wide_w - s_view_pad_right, top + height);
}

void wide_target_end(GLint xoff_loc, GLint xhalf_loc) {
    if (s_hiw) p_glUniform1f(xoff_loc == s_tex_uXoff ? s_tex_uShift : s_geo_uShift, s_shift_hr);
    if (xoff_loc >= 0) p_glUniform1f(xoff_loc, 0.0f);
    // 512 is half the 1024-pixel VRAM width, the counterpart of half the wide surface set at the
    // start.
    if (xhalf_loc >= 0) p_glUniform1f(xhalf_loc, 512.0f);
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

// For base 320 and a centre width of 320, columns 330 to 640 qualify, while 330 to 641 reach into
// the right margin and do not.
bool mirror_x_center_only(int x0, int x1) {
    const int c = g_wide_w - 2 * g_wide_off;
    return wide_mirror_applies() && c > 0 && x0 >= g_wide_cur_base && x1 <= g_wide_cur_base + c;
}

int bd_prim_gate(const float xs[3], int textured) {
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    // On the render thread the widescreen engine (the emulation thread's)
    // is not asked: the record carried the facts, and a record without them
    // is untagged and outside any backdrop.
    const bool rth = rt_on_render_thread() != 0;
    // Untextured primitives are settled first, when flat backdrops are on. They then stretch
    // whatever their position or tag.
    if (!textured && (rth ? s_rths_flat_bd != 0 : gpu_ws_nw_flat_backdrop_enabled())) return 1;
    // With the phase mode on, the backdrop answer is taken as it is. The position test below
    // serves mode 0.
    if (g_ws_bd_phase_mode) return rth ? (s_rthx_prim ? s_rthx_backdrop : 0) : psx_ws_prim_in_backdrop();
    if (rth ? (s_rthx_prim && s_rthx_tagged) : psx_ws_prim_is_tagged()) return 0;
    const float c = float(g_wide_w - 2 * g_wide_off);
    // With base 0, a centre of 320 and a threshold of 24, the three x values must lie within -24
    // to 344. One vertex at 350 is enough to return 0.
    const float lo = float(g_wide_cur_base - g_ws_bd_phase_thresh);
    const float hi = float(g_wide_cur_base) + c + float(g_ws_bd_phase_thresh);
    for (int k = 0; k < 3; ++k)
        if (xs[k] < lo || xs[k] > hi) return 0;
    return 1;
}

GLuint wide_replica_target(const float *verts, int count, int stride, bool textured, int gate) {
    if (!g_wide_cur || s_ws_ablate == 1) return 0;
    // A stretched or shifted batch looks different in the wide surface than in VRAM, so the centre
    // copy can't stand in for it. Untextured batches are judged by the global stretch switch, not
    // by their gate.
    const bool fast = s_wide_fast && (textured ? gate == 0 : !g_ws_bd_stretch_on) && s_view_shift == 0;
    if (!fast || count <= 0) return g_wide_cur;
    float lo = verts[0], hi = verts[0];
    for (int k = 1; k < count; ++k) {
        lo = std::min(lo, verts[size_t(k) * size_t(stride)]);
        hi = std::max(hi, verts[size_t(k) * size_t(stride)]);
    }
    // Rounding goes outwards so that a partly covered column counts: 10.5 to 319.2 is tested as 10
    // to 320.
    return mirror_x_center_only(int(std::floor(lo)), int(std::ceil(hi))) ? 0 : g_wide_cur;
}

void wst_rebuild(int i, int defer_centre) {
    if (i < 0 || i >= kGlWideSlots || !s_wide_slots[i].fbo) return;
    GlWideSlot &sl = s_wide_slots[i];
    if (sl.wst_x0 >= sl.wst_x1 || sl.wst_y0 >= sl.wst_y1) return;
    const int o = out_scale();
    const int w = g_wide_w * o, h = 512 * o;
    // The bounds are native, so position and size are scaled to surface pixels here. The rows are
    // the same for each part; the columns are what varies.
    const auto rebuild = [&](int x0, int x1) {
        gl_vram_stencil_from_mask_rect(sl.fbo, w, h, x0 * o, sl.wst_y0 * o, (x1 - x0) * o,
                                       (sl.wst_y1 - sl.wst_y0) * o);
        ++s_wst_rebuilds;
        s_wst_px += uint64_t(x1 - x0) * uint64_t(sl.wst_y1 - sl.wst_y0);
    };
    const int left = g_wide_off, right = g_wide_w - g_wide_off;
    // Without margins there is nothing to split, so the whole box is rebuilt and then emptied.
    if (g_wide_off <= 0 || left >= right || !defer_centre) {
        rebuild(sl.wst_x0, sl.wst_x1);
        sl.wst_x0 = sl.wst_y0 = sl.wst_x1 = sl.wst_y1 = 0;
        return;
    }
    // With width 426 and offset 53, a box over columns 0 to 426 has 0 to 53 and 373 to 426 rebuilt
    // now, while 53 to 373 stays pending.
    if (sl.wst_x0 < left) rebuild(sl.wst_x0, std::min(sl.wst_x1, left));
    if (sl.wst_x1 > right) rebuild(std::max(sl.wst_x0, right), sl.wst_x1);
    // Tests whether the box overlaps the centre. If so it is cut down to that overlap, so that a
    // later call still covers it. A box lying wholly in a margin is finished and emptied.
    if (sl.wst_x0 < right && sl.wst_x1 > left) {
        ++s_wst_deferred;
        sl.wst_x0 = std::max(sl.wst_x0, left);
        sl.wst_x1 = std::min(sl.wst_x1, right);
    } else {
        sl.wst_x0 = sl.wst_y0 = sl.wst_x1 = sl.wst_y1 = 0;
    }
}

void wide_stencil_ready(void) {
    if (!g_wide_cur || !s_mask_check || out_scale() <= 1) return;
    // Read once, on the first call that gets this far; later changes to the environment have no
    // effect.
    static const int full = [] {
        const char *e = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        return (e && e[0] == '1') ? 1 : 0;
    }();
    if (full) return;
    const int i = slot_of_fbo(g_wide_cur);
    if (i < 0) return;
    const GlWideSlot &sl = s_wide_slots[i];
    if (sl.wst_x0 >= sl.wst_x1 || sl.wst_y0 >= sl.wst_y1 || wide_mirror_applies()) return;
    hiw_drain();
    wst_rebuild(i, 0);
}

// Drops the name without a GL delete, so it can be called when the context is already gone. The
// next feedback draw builds the program again.
void wide_forget_program(void) {
    s_fb_prog = 0;
    s_fb_prog_gen = 0;
}

}  // namespace gl_detail

using namespace gl_detail;

extern "C" {

int gl_renderer_set_ws_ablate(int mode) {
    // The render thread is synchronised before the value changes, because the drawing path reads
    // it.
    gl_renderer_render_thread_sync("set_ws_ablate");
    s_ws_ablate = mode >= 0 && mode <= 3 ? mode : 0;
    return s_ws_ablate;
}
int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }

int gl_renderer_set_wide_fast(int on) {
    gl_renderer_render_thread_sync("set_wide_fast");
    s_wide_fast = on ? 1 : 0;
    return s_wide_fast;
}
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

void glb_wide_configure(int width, int margin) {
    if (!s_raster_ok) return;
    const double t0 = now_ms();
    ++s_wide_counters.cfgs;
    // Queued batches are drawn while the old width and margin still hold, since both feed the
    // offsets and the scissor at draw time.
    flush_batches(kFlushWide);
    hiw_drain();
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
    } else {
        // The surfaces' size depends on the width, so a new one discards them. A change of margin
        // alone keeps them, with their contents.
        if (width != g_wide_w) {
            wide_free_all();
            s_wide_refused_logged = 0;
        }
        g_wide_w = width;
        g_wide_off = margin;
    }
    s_wide_counters.ms += now_ms() - t0;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    const int e = enabled ? 1 : 0;
    // Values are zeroed before the comparison when the view is off, so disabling it twice with
    // different arguments causes no needless flush.
    const int sh = e ? shift : 0, pl = e ? pad_left : 0, pr = e ? pad_right : 0;
    if (e == s_view_enabled && sh == s_view_shift && pl == s_view_pad_left && pr == s_view_pad_right) return;
    // wide_target_begin reads the pads when a batch is drawn, so pending batches must go out under
    // the old window.
    if (s_raster_ok) flush_batches(kFlushWide);
    s_view_enabled = e;
    s_view_shift = sh;
    s_view_pad_left = pl;
    s_view_pad_right = pr;
}

void glb_wide_set_target(int base) {
    if (!s_ctx || !s_raster_ok) {
        g_wide_cur = 0;
        return;
    }
    const double t0 = now_ms();
    ++s_wide_counters.sets;
    // Pending batches belong to the previous target and must reach it before the switch.
    flush_batches(kFlushWide);
    const int i = wide_fbo_for(base);
    g_wide_cur_base = base;
    // When no surface can be had the target is 0, and drawing goes on into VRAM alone.
    g_wide_cur = i >= 0 ? s_wide_slots[i].fbo : 0;
    s_wide_counters.ms += now_ms() - t0;
}

void glb_wide_disable_target(void) {
    if (s_raster_ok) flush_batches(kFlushWide);
    g_wide_cur = 0;
}

// Shared by the full and the margin clear. Colour, alpha and stencil are written together, so the
// mask stencil already matches and no written bounds are added.
static void wide_clear_impl(int base, int y, int h, uint16_t colour, int sides, bool margins) {
    if (!s_ctx || !s_raster_ok || s_ws_ablate == 1) return;
    if (margins && g_wide_off < 1) return;
    const double t0 = now_ms();
    ++s_wide_counters.clears;
    flush_batches(kFlushWide);
    hiw_drain();
    const int i = wide_fbo_for(base);
    if (i >= 0) {
        const int o = out_scale();
        // Rows are clipped to the surface: y 400 with h 240 at scale 2 gives 800 to 1024, not
        // 1280.
        const int r0 = std::max(y * o, 0), r1 = std::min((y + h) * o, 512 * o);
        if (r0 < r1) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_slots[i].fbo);
            glEnable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glStencilMask(0xFF);
            clear_colour(colour);
            const int w = g_wide_w * o, m = g_wide_off * o;
            if (!margins) {
                glScissor(0, r0, w, r1 - r0);
                glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            } else if (2 * m < w) {
                if (sides & 1) {
                    glScissor(0, r0, m, r1 - r0);
                    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                }
                if (sides & 2) {
                    glScissor(w - m, r0, m, r1 - r0);
                    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                }
            }
            glDisable(GL_SCISSOR_TEST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }
    s_wide_counters.ms += now_ms() - t0;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    wide_clear_impl(base, y, h, colour, 3, false);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    wide_clear_impl(base, y, h, colour, sides, true);
}

// Returns the number of pixels written, 0 on failure. It looks up the surface but doesn't create
// one. Pending draws and uploads go out before the centre is copied from VRAM, or the image would
// lack them.
int glb_render_wide_display(uint32_t *out, int pitch, int base, int y, int h) {
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return 0;
    const int i = wide_slot_for_key(base);
    if (i < 0) return 0;
    flush_batches(kFlushReadback);
    if (up_pending()) flush_cpu_upload();
    hiw_drain();
    wide_blit_center(s_wide_slots[i].fbo, base);
    glFinish();
    const int s = out_scale();
    const int r0 = std::max(0, y * s);
    const int rows = std::min(h * s, 512 * s - r0);
    if (rows <= 0) return 0;
    const int w = s * g_wide_w;
    if (pitch / 4 < w) return 0;  // rows sized for another width would be overrun
    if (!read_rows(s_wide_slots[i].fbo, w, r0, rows, out, pitch)) return 0;
    return rows * w;
}

int glb_wide_dump_full(uint32_t *out, int capacity, int *out_w, int *out_h, int base) {
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return 0;
    const int i = wide_slot_for_key(base);
    if (i < 0) return 0;
    flush_tex_counted(kFlushReadback);
    if (up_pending()) flush_cpu_upload();
    hiw_drain();
    wide_blit_center(s_wide_slots[i].fbo, base);
    glFinish();
    const int o = out_scale();
    const int w = o * g_wide_w;
    int h = 512 * o;
    // Capacity counts pixels, and whole rows are dropped to fit: 426000 for a width of 852 gives
    // 500 rows. A capacity of 0 or less sets no bound, so the buffer must then hold the full
    // surface.
    if (capacity > 0 && int64_t(capacity) < int64_t(w) * h) h = capacity / w;
    if (h <= 0) return 0;
    if (!read_rows(s_wide_slots[i].fbo, w, 0, h, out, w * 4)) return 0;
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return w * h;
}

void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                            int raw, int blend_mode) {
    if (!s_ctx || !s_raster_ok || !g_wide_cur || w <= 0 || h <= 0 || g_wide_w <= 0) return;
    flush_batches(kFlushWide);
    hiw_drain();
    const int src = wide_slot_for_key(src_base);
    // A surface is never sampled while it is drawn into.
    if (src < 0 || s_wide_slots[src].fbo == g_wide_cur) return;
    if (!feedback_program()) return;
    const int o = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, o * g_wide_w, 512 * o);
    glEnable(GL_SCISSOR_TEST);
    band_scissor_x(s_view_pad_left, g_wide_w - s_view_pad_left - s_view_pad_right);
    // The sprite ignores the mask stencil and, with the test off, leaves it unwritten. That is why
    // the rectangle is added to the written bounds at the end.
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_fb_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_wide_slots[src].tex);
    p_glUniform1i(s_fb_uSrc, 0);
    // The same mapping as wide_column for the current base; a is the sprite's left edge in the
    // wide surface.
    const int a = dx + g_wide_off + s_view_shift - g_wide_cur_base;
    p_glUniform4f(s_fb_uRect, float(a), float(dy), float(a + w), float(dy + h));
    p_glUniform2f(s_fb_uSize, float(g_wide_w), 512.0f);
    p_glUniform1f(s_fb_uDstScale, float(o));
    // Added to a destination column, the delta gives the source column in the other surface.
    // Drawing from base 320, sx 330, to base 0, dx 10, gives 330 + 0 - 320 - 10 = 0: both sit on
    // the same wide column.
    p_glUniform2f(s_fb_uSrcDelta, float(sx + g_wide_cur_base - src_base - dx), float(sy - dy));
    p_glUniform3f(s_fb_uMod, float(r), float(g), float(b));
    p_glUniform1i(s_fb_uRaw, raw ? 1 : 0);
    p_glUniform1i(s_fb_uAccurate, s_accurate_blend ? 1 : 0);
    // A negative mode draws opaque.
    if (blend_mode < 0)
        glDisable(GL_BLEND);
    else
        apply_psx_blend(blend_mode);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Blending, scissor and bindings are put back to neutral, so that the blend equation chosen
    // here doesn't leak into later draws.
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glUseProgram(0);
    p_glBindVertexArray(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    wst_add(slot_of_fbo(g_wide_cur), a, dy, a + w, dy + h);
}

}  // extern "C"
