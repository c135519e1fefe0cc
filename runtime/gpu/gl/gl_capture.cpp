// High-resolution reads of the displayed VRAM area from the OpenGL
// surfaces at the output scale, as BGRA bytes with alpha 255: the read-back
// for screenshots (a packed buffer of given capacity) and the capture into
// a caller's rows of given stride, which falls back to the software
// conversion whenever OpenGL cannot supply the rectangle.

#include <SDL.h>

#include <climits>
#include <cstdint>

#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_capture.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"

using namespace gl_detail;

namespace {

// The framebuffer holding columns [x, x + w) and the column it starts at:
// the first window tile that contains them in window mode, else the
// full-VRAM surface; 0 when none does.
GLuint source_for(int x, int w, int *x0) {
    *x0 = 0;
    if (!s_hiw) return s_hr_fbo;
    for (int i = 0; i < s_hiw_n && i < kGlHiresTiles; ++i) {
        if (s_hiw_t[i].fbo && s_hiw_t[i].x0 <= x && int64_t(x) + w <= s_hiw_t[i].x1) {
            *x0 = s_hiw_t[i].x0;
            return s_hiw_t[i].fbo;
        }
    }
    return 0;
}

// Whether the rectangle lies inside VRAM, its ends summed without
// wrapping (a position near the int limit must not pass as small).
bool inside_vram(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && int64_t(x) + w <= 1024 && int64_t(y) + h <= 512;
}

// Reads (w x h native pixels at scale S) from `fbo` at column x, row y into
// rows of `row_pixels`, then sets every alpha byte.
void read_bgra(GLuint fbo, int x, int y, int w, int h, int s, uint32_t *out, int row_pixels) {
    GLint read_fb = 0, pack_buf = 0, row_len = 0, align = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buf));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
    for (int r = 0; r < h * s; ++r) {
        uint32_t *row = out + int64_t(r) * row_pixels;
        for (int c = 0; c < w * s; ++c) row[c] |= 0xFF000000u;
    }
}

}  // namespace

extern "C" {

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *out, int capacity, int *out_w,
                                   int *out_h) {
    rth_enter_exclusive("read_display_hires", 0);
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    if (!s_raster_ok || !s_ctx || !out || w <= 0 || h <= 0 || !inside_vram(x, y, w, h)) return 0;
    if (int64_t(w) * s * int64_t(h) * s > capacity) return 0;
    flush_flat_counted(6474);
    flush_tex_counted(6475);
    flush_cpu_upload();
    hiw_drain();
    int x0 = 0;
    const GLuint fbo = source_for(x, w, &x0);
    if (!fbo) return 0;
    read_bgra(fbo, x - x0, y, w, h, s, out, w * s);
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return w * s * h * s;
}

int gl_renderer_capture_display_hires(uint32_t *out, int stride, int x, int y, int w, int h) {
    rth_enter_exclusive("capture_display_hires", 0);
    const int64_t s = s_out_scale > 0 ? s_out_scale : 1;
    if (!out || w <= 0 || h <= 0 || stride < s * w * 4) return 0;
    if (s_raster_ok) depth24_policy_check();
    const bool gl_ok = s_raster_ok && stride % 4 == 0 && !s_depth24_skip_up && s_ctx && inside_vram(x, y, w, h) &&
                       (h * s) * (w * s) <= INT_MAX;
    if (gl_ok) {
        flush_batches(kFlushReadback);
        flush_cpu_upload();
        int x0 = 0;
        GLuint fbo = 0;
        if (s_hiw) {
            hiw_drain();
            if (s_hiw) fbo = source_for(x, w, &x0);
        } else {
            fbo = s_hr_fbo;
        }
        if (fbo) {
            read_bgra(fbo, x - x0, y, w, h, int(s), out, stride / 4);
            return int(h * s * w * s);
        }
    }
    ensure_cpu();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

}  // extern "C"
