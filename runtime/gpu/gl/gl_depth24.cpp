// The 24-bit display policy: entering reads GL drawing back and empties the
// upload queue onto GL; movie frames stay in the CPU copy and mark their
// band; leaving uploads the band from the CPU copy (the pictures a guest
// later reads back stay the ones it wrote) and forgets the presented
// pictures.

#include "gpu/gl/gl_depth24.h"

#include <algorithm>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/render_thread.h"

namespace gl_detail {

GlDirtyRect s_d24_skip_fb = {0, 0, 0, 0, 0};

namespace {

struct Band {
    int x0, y0, w, h;
};

Band scanout_band() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return Band{info.display_x & 1023, info.display_y & 511, std::max(8, (3 * info.width + 1) / 2),
                std::max(1, info.height)};
}

void mark_cells(int x0, int y0, int x1, int y1) {
    uint64_t cols = 0;
    for (int c = x0 / 16; c <= x1 / 16; ++c) cols |= uint64_t(1) << c;
    for (int r = y0 / 16; r <= y1 / 16; ++r) s_present_dirty[r] |= cols;
    ++s_probe_dirty_marks;
}

// GL gets the skipped band back: from the CPU copy, which holds every movie
// frame; only without a CPU copy is the band cleared on GL alone.
void restore_band() {
    const GlDirtyRect b = s_d24_skip_fb;
    s_d24_skip_fb.valid = 0;
    flush_batches(kFlushUpload);
    if (s_vram) {
        up_add(b.x0, b.y0, b.x1, b.y1);
    } else {
        const int s = s_hr_scale;
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glEnable(GL_SCISSOR_TEST);
        glScissor(b.x0 * s, b.y0 * s, (b.x1 - b.x0 + 1) * s, (b.y1 - b.y0 + 1) * s);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        dirty_grow(&s_pack_dirty, b.x0, b.y0, b.x1, b.y1);
    }
    mark_cells(b.x0, b.y0, b.x1, b.y1);
}

}  // namespace

void depth24_mark_scanout_band(void) {
    const Band b = scanout_band();
    dirty_grow(&s_d24_skip_fb, b.x0, b.y0, std::min(b.x0 + b.w - 1, 1023), std::min(b.y0 + b.h - 1, 511));
}

bool depth24_is_movie_frame(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    const Band b = scanout_band();
    const int tx = x & 1023, ty = y & 511;
    const bool overlap = tx < b.x0 + b.w && b.x0 < tx + w && ty < b.y0 + b.h && b.y0 < ty + h;
    if (!overlap) return false;
    const bool frame_shaped = b.h - 8 <= h && h <= b.h + 16 && w >= (3 * b.w) / 4;
    return frame_shaped || int64_t(w) * h >= int64_t(b.w) * b.h / 2;
}

void depth24_upload_policy(void) {
    // The mode is entered only beside the render thread: while the display
    // is 24-bit its work comes here under exclusive access, and a call that
    // still reaches the render thread leaves the mode.
    if (gpu_display_is_depth24() && !rt_on_render_thread()) {
        if (!s_depth24_skip_up) {
            // The CPU copy is made current, and what is queued goes to GL
            // now: dropped, it would be missing there after the movie.
            ensure_cpu();
            if (s_raster_ok && up_pending()) flush_cpu_upload();
            up_clear();
            s_d24_skip_fb.valid = 0;
        }
        s_depth24_skip_up = 1;
        return;
    }
    if (!s_depth24_skip_up) return;
    s_depth24_skip_up = 0;
    if (s_raster_ok && s_d24_skip_fb.valid) restore_band();
    if (s_raster_ok && up_pending()) flush_cpu_upload();
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
}

}  // namespace gl_detail

namespace {
void (*s_present_forget)(void) = nullptr;
}  // namespace

extern "C" void gl_renderer_invalidate_present(void) {
    gl_renderer_render_thread_sync("invalidate_present");
    for (uint64_t &row : gl_detail::s_present_dirty) row = ~uint64_t(0);
    // A published stereo pair belongs to the picture being replaced.
    gl_detail::s_stereo_valid = 0;
    if (s_present_forget) s_present_forget();
}

extern "C" void gl_renderer_set_present_forget(void (*forget)(void)) { s_present_forget = forget; }
