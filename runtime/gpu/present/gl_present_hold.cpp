// The hold copy and the interpolation capture: the last presented picture
// copied on the GPU (from the window or from a renderer framebuffer) so it
// can be shown again while the guest stands still, the source frames that
// interpolation blends between, captured only on guest flips when the
// flip-tracked source is chosen, and the held picture presented again.

#include "gpu/present/gl_present_hold.h"

#include <SDL.h>

#include <algorithm>

#include "base/messages.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/present/gl_pass_generations.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/present_diag_hooks.h"

using namespace gl_detail;

namespace gl_present_detail {

// Copies presented pictures and source frames into textures on the GPU, for showing again or for
// blending. On the hold path, a capture fills one texture and records its kind, and
// gl_renderer_present_hold_last later fits that picture into the window and swaps. On the
// interpolation path, interp_capture writes successive source frames into s_interp_tex and tracks
// which is current and which is previous. The captures and the repeated present call
// hold_note_context first, so GL names from an earlier context are dropped before use. The state
// is plain globals without locks, so the two extern "C" entry points synchronise with the render
// thread before touching it.
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0;
GlHoldImage s_hold_image{};
int s_hold_kind = 0, s_hold_force_4_3 = 0, s_hold_linear = 0;

GLuint s_interp_fbo = 0;
int s_interp_w = 0, s_interp_h = 0, s_interp_src_w = 0, s_interp_src_h = 0;
// The first two index s_interp_tex. s_interp_valid counts usable frames: 0 none, 1 only the
// current one, 2 both current and previous.
int s_interp_cur = 0, s_interp_prev = 0, s_interp_valid = 0;
int s_interp_linear = 0, s_interp_force_4_3 = 0, s_interp_source_path = -1;
int s_interp_origin_x = -1, s_interp_origin_y = -1;
uint64_t s_interp_captures = 0, s_interp_duplicates = 0;
double s_interp_phase_lo = 0.0, s_interp_phase_hi = 1.0;
FrameFlipTracker s_interp_flip{0, 1, 0};
int s_interp_source = 0;
FrameInterpolationSchedule s_interp_schedule{};

namespace {

// An unset or negative scale counts as 1, so multiplying a size by it cannot give zero.
int out_scale() { return s_out_scale > 0 ? s_out_scale : 1; }

// Allocates storage without filling it, so the contents are undefined until a copy lands. The
// explicit minifying filter matters: GL's default expects mipmaps, and a texture with one level
// would be incomplete.
void spec_rgba8(GLuint tex, int w, int h) {
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Reading framebuffer 0: the back buffer, or the present slot's colour
// attachment while the present thread runs.
void bind_window_for_read() {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
}

// Blits texel rectangle (sx, sy, sw, sh) of `fbo` over (0, 0, dw, dh) of
// `dst`, colour only; equal sizes are copied nearest.
void blit_into(GLuint fbo, int sx, int sy, int sw, int sh, GLuint dst, int dw, int dh, int linear) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    // A blit is clipped by the scissor box of the draw framebuffer, so a leftover scissor would
    // cut the copy. The test stays off afterwards.
    glDisable(GL_SCISSOR_TEST);
    const GLenum filter = (sw == dw && sh == dh) || !linear ? GL_NEAREST : GL_LINEAR;
    p_glBlitFramebuffer(sx, sy, sx + sw, sy + sh, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, filter);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Names are created once and reused, but storage is replaced on every call, so earlier frames are
// lost and the caller must mark them invalid.
void interp_specify(int cw, int ch) {
    for (GLuint& t : s_interp_tex) {
        if (!t) glGenTextures(1, &t);
        spec_rgba8(t, cw, ch);
    }
}

}  // namespace

// Worked example with s_hiw on, a 1920 x 1080 window and 4:3: the fitted size is 1440 x 1080, or
// 1555200 pixels. A 2560 x 1920 source has more pixels and is reduced to that size, while a 1280 x
// 960 source has fewer and keeps its own. Unusable window or aspect values also leave the size
// unchanged.
void capture_size(int w, int h, int force_4_3, int* cw, int* ch) {
    *cw = w;
    *ch = h;
    int W = 0, H = 0;
    if (!s_hiw) return;
    present_window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    const long long num = force_4_3 ? 4 : s_aspect_num, den = force_4_3 ? 3 : s_aspect_den;
    if (num <= 0 || den <= 0) return;
    long long fw = W, fh = H;
    if (H < W * den / num)
        fw = H * num / den;
    else
        fh = W * den / num;
    if (fw <= 0 || fh <= 0) return;
    if (fw * fh < (long long)w * h) {
        *cw = int(fw);
        *ch = int(fh);
    }
}

void hold_ensure_tex(int w, int h) {
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (!s_hold_tex) glGenTextures(1, &s_hold_tex);
    if (!s_hold_fbo) p_glGenFramebuffers(1, &s_hold_fbo);
    // Unchanged sizes keep the storage and attachment. This relies on hold_note_context zeroing
    // the sizes together with the names; otherwise a newly generated texture could be taken for
    // one that already has storage.
    if (w == s_hold_tw && h == s_hold_th) return;
    spec_rgba8(s_hold_tex, w, h);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_tw = w;
    s_hold_th = h;
}

// Must run before the swap, since the back buffer's contents are undefined after it. The copy
// cannot scale, so the texture takes the exact window size.
void hold_capture_drawable() {
    int W = 0, H = 0;
    present_window_size(&W, &H);
    if (!s_ctx || W <= 0 || H <= 0) return;
    hold_note_context();
    hold_ensure_tex(W, H);
    bind_window_for_read();
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_hold_kind = 1;
    s_hold_image = {int32_t(s_hold_tex), W, H};
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

// The rectangle is in native units and is multiplied by the output scale here. Aspect and filter
// are stored with the copy because they are applied only when it is shown.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear) {
    if (!s_ctx || !fbo || w <= 0 || h <= 0) return;
    hold_note_context();
    const int S = out_scale();
    int cw = 0, ch = 0;
    capture_size(S * w, S * h, force_4_3, &cw, &ch);
    hold_ensure_tex(cw, ch);
    blit_into(fbo, S * x, S * y, S * w, S * h, s_hold_fbo, cw, ch, linear);
    s_hold_kind = 2;
    s_hold_image = {int32_t(s_hold_tex), cw, ch};
    s_hold_force_4_3 = force_4_3 ? 1 : 0;
    s_hold_linear = linear ? 1 : 0;
}

// Only the record is dropped. The texture and its size stay, so the next capture of the same size
// needs no new storage.
void hold_clear() {
    s_hold_kind = 0;
    s_hold_image = {};
}

void hold_note_context() {
    static uint32_t seen = 0;
    if (seen == s_ctx_generation) return;
    seen = s_ctx_generation;
    hold_clear();
    // The names are zeroed, not deleted: in the new context the same numbers could belong to
    // unrelated objects.
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = 0;
    s_interp_fbo = 0;
    interp_reset();
}

// Zeroed sizes make the next accepted capture count as changed, which allocates the textures again
// and restarts the history. The capture and duplicate counters keep running.
void interp_reset() {
    s_interp_valid = 0;
    s_interp_cur = s_interp_prev = 0;
    s_interp_w = s_interp_h = s_interp_src_w = s_interp_src_h = 0;
    s_interp_source_path = -1;
    s_interp_origin_x = s_interp_origin_y = -1;
    s_interp_phase_lo = 0.0;
    s_interp_phase_hi = 1.0;
    frame_flip_tracker_reset(&s_interp_flip);
    frame_interpolation_schedule_reset(&s_interp_schedule);
    pass_gen_reset();
}

int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path,
                   int origin_x, int origin_y, int forced) {
    if (!s_ctx || !fbo || w <= 0 || h <= 0) return 0;
    hold_note_context();
    const int S = out_scale();
    const int sw = S * w, sh = S * h;
    int cw = 0, ch = 0;
    capture_size(sw, sh, force_4_3, &cw, &ch);
    // The source size is compared as well as the capture size, because two different sources can
    // be reduced to the same window fit.
    const bool changed = cw != s_interp_w || ch != s_interp_h || sw != s_interp_src_w ||
                         sh != s_interp_src_h || source_path != s_interp_source_path ||
                         (force_4_3 ? 1 : 0) != s_interp_force_4_3;
    if (s_interp_source == 1) {
        const int is_new = frame_flip_is_new_frame(changed, s_interp_valid == 0, forced, origin_x, origin_y,
                                                   s_interp_origin_x, s_interp_origin_y);
        // The origins are stored after the comparison, and for repeats too, so each call is judged
        // against the one directly before it.
        s_interp_origin_x = origin_x;
        s_interp_origin_y = origin_y;
        // Repeats also reach the tracker, so the phase range advances even when no texture is
        // written.
        frame_flip_tracker_vblank(&s_interp_flip, is_new, &s_interp_phase_lo, &s_interp_phase_hi);
        if (!is_new) {
            ++s_interp_duplicates;
            return 1;
        }
        pass_gen_note_new_frame(origin_x, origin_y, source_path, cw, ch);
    } else {
        s_interp_phase_lo = 0.0;
        s_interp_phase_hi = 1.0;
    }
    if (changed) {
        s_interp_w = cw;
        s_interp_h = ch;
        s_interp_src_w = sw;
        s_interp_src_h = sh;
        s_interp_source_path = source_path;
        s_interp_force_4_3 = force_4_3 ? 1 : 0;
        // New storage holds no picture, so blending must wait until two captures have been made at
        // the new size.
        s_interp_valid = 0;
        s_interp_cur = s_interp_prev = 0;
        interp_specify(cw, ch);
    }

    // Captures alternate between textures 0 and 1.
    const int slot = s_interp_valid == 0   ? 0
                     : s_interp_valid == 1 ? (s_interp_cur == 0 ? 1 : 0)
                                           : s_interp_prev;
    // Equal sizes are copied straight into the texture; only a size change needs a framebuffer
    // around the target and a filtered blit.
    if (sw == cw && sh == ch) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_interp_tex[slot]);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, S * x, S * y, sw, sh);
        glBindTexture(GL_TEXTURE_2D, 0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    } else {
        if (!s_interp_fbo) p_glGenFramebuffers(1, &s_interp_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp_fbo);
        // One framebuffer serves every slot, so the target is attached again for each capture.
        p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_interp_tex[slot],
                                 0);
        blit_into(fbo, S * x, S * y, sw, sh, s_interp_fbo, cw, ch, linear);
    }

    // The old current index must move to previous before it is overwritten. From empty, the first
    // capture uses slot 0, the second uses slot 1 with previous 0, and the third reuses slot 0
    // with previous 1.
    if (s_interp_valid > 0) {
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
    } else {
        s_interp_valid = 1;
    }
    s_interp_cur = slot;
    ++s_interp_captures;
    s_interp_linear = linear ? 1 : 0;
    s_interp_force_4_3 = force_4_3 ? 1 : 0;
    s_interp_source_path = source_path;
    return 2;
}

}  // namespace gl_present_detail

using namespace gl_present_detail;

extern "C" {

void gl_renderer_set_interpolation_source(int mode) {
    gl_renderer_render_thread_sync("set_interpolation_source");
    const int source = mode == 1 ? 1 : 0;
    // Compared before the assignment, so only a real change of source discards the history.
    if (source != s_interp_source) interp_reset();
    s_interp_source = source;
    if (s_interp_enabled && source == 1) {
        psx_message_out("GL temporal blending follows guest frame flips (flip-aware source)");
    }
}

// Returns 1 after a swap and 0 when there is nothing usable to show; all those checks come before
// the window is cleared. It bypasses finish_present, so the remembered route and the
// forced-present count stay as they were.
int gl_renderer_present_hold_last(void) {
    gl_renderer_render_thread_sync("present_hold_last");
    if (!present_context_ready() || !s_win) return 0;
    hold_note_context();
    if (s_hold_kind == 0 || s_hold_image.tex == 0 || s_hold_image.w <= 0 || s_hold_image.h <= 0) return 0;
    int W = 0, H = 0;
    present_window_size(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    gl_renderer_make_current();
    present_begin_window(W, H, true);
    const long long iw = s_hold_image.w, ih = s_hold_image.h;
    const GLuint tex = GLuint(s_hold_image.tex);
    int x = 0, y = 0, w = W, h = H;
    if (s_hold_kind == 1) {
        // A window copy keeps its own aspect, drawn as it was shown.
        if (iw * H < ih * W) {
            // A 640 x 480 copy in a 1280 x 720 window becomes 960 wide at x = 160. The minimum of
            // 1 keeps an extreme shape from vanishing.
            w = int(std::max(1LL, iw * H / ih));
            x = (W - w) / 2;
        } else if (iw * H > ih * W) {
            h = int(std::max(1LL, ih * W / iw));
            y = (H - h) / 2;
        }
        // Gamma is off here because the window copy already contains it; the native frame below is
        // drawn with it on.
        present_target_quad(tex, float(iw), float(ih), 0, 0, int(iw), int(ih), 0, x, y, w, h, 0, 0, 1);
    } else {
        // A native frame: 4:3 or the display aspect, VRAM row 0 on top.
        const long long num = s_hold_force_4_3 ? 4 : s_aspect_num, den = s_hold_force_4_3 ? 3 : s_aspect_den;
        // For 4:3 in a 1920 x 1080 window the full-width height would be 1440, which is too tall,
        // so the picture becomes 1440 x 1080 at x = 240.
        const long long fh = (long long)W * den / num;
        if (fh > H) {
            h = H;
            w = int((long long)H * num / den);
            x = (W - w) / 2;
        } else {
            h = int(fh);
            y = (H - h) / 2;
        }
        present_target_quad(tex, float(iw), float(ih), 0, 0, int(iw), int(ih), s_hold_linear, x, y, w, h, 1,
                            1, 1);
        local_pair_present_shared(&x, &y, &w, &h);
        // Must follow the draw, because it overwrites the texture just sampled, possibly at
        // another size. The held picture becomes kind 1, so further repeats show the composed
        // window without applying gamma or the pair step again.
        hold_capture_drawable();
    }
    timeline_note(6, 4, 0);
    g_present_diag_hooks.latency_ring_mark(2);
    // The overlays are added here, after the capture, so they do not become part of the held
    // picture.
    gl_swap_with_osd();
    g_present_diag_hooks.latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

}  // extern "C"
