// The backend's VRAM operations: fills and VRAM-to-VRAM copies drawn on the
// full-VRAM surface (and into the CPU copy by the software rasteriser where
// the CPU copy is authoritative), pixel writes and CPU-to-VRAM transfers
// into the CPU copy queued for upload, and reads, VRAM-to-CPU transfers and
// scan-out served from the CPU copy once it is current with GL drawing; the
// enlarged scan-out is read from the GL surfaces.

#include <algorithm>

#include "gpu/core/gpu.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_capture.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_ops.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/render_thread.h"

using namespace gl_detail;

namespace {

// A CPU-side change made faithfully to the console while HD texture mode
// is on.
template <typename F>
void faithful(F &&op) {
    if (!s_hd_native_authority) {
        op();
        return;
    }
    const int keep = sw_faithful_authority();
    sw_set_faithful_authority(1);
    op();
    sw_set_faithful_authority(keep);
}

// The CPU-authority modes in which the software rasteriser keeps the CPU
// copy current too, except inside render passes and generated frames.
bool cpu_authority_draws() {
    return (s_cpu_auth_dual || s_hd_native_authority) && !s_pass_active && !s_fg_drawing;
}

// The 24-bit display policy, first in every operation once GL is up.
inline void policy() { depth24_policy_check(); }

}  // namespace

extern "C" {

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    policy();
    if (s_pass_active && pass_refuse_write("fill", x, y, w, h)) return;
    if (s_depth_used) pgxp_depth_request_clear(kDepthClearFill);
    if (!s_raster_ok) {
        faithful([&] { sw_fill_rect(x, y, w, h, colour); });
        return;
    }
    if (s_depth24_skip_up || cpu_authority_draws()) faithful([&] { sw_fill_rect(x, y, w, h, colour); });
    if (w <= 0 || h <= 0) return;
    gpu_fill_rect(x, y, w, h, colour);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    policy();
    if (s_pass_active && pass_refuse_write("copy", dx, dy, w, h)) return;
    if (s_raster_ok && !s_depth24_skip_up && !cpu_authority_draws()) {
        gpu_copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    faithful([&] { sw_copy_rect(sx, sy, dx, dy, w, h); });
    if (s_raster_ok) gpu_copy_rect(sx, sy, dx, dy, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
    policy();
    if (s_pass_active && pass_refuse_write("poke", x & 1023, y & 511, 1, 1)) return;
    sw_vram_write(x, y, value);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
    policy();
    ensure_cpu();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    policy();
    if (s_pass_active && pass_refuse_write("upload", x, y, w, h)) return;
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (!pixels) return;
    const bool render_thread = rt_on_render_thread() != 0;
    if (s_depth24_skip_up && !render_thread && gpu_display_is_depth24() &&
        depth24_is_movie_frame(x, y, w, h)) {
        // A movie frame stays in the CPU copy, which the 24-bit display
        // shows; only a transfer of all of VRAM still goes to GL.
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        if (!render_thread && gpu_display_is_depth24()) depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(kCohUpload, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels) {
    policy();
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, pixels);
}

int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    policy();
    ensure_cpu();
    return sw_render_display(out, pitch_bytes, x, y, w, h);
}

int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h) {
    // Above 1x the enlarged picture comes from the GL surfaces at the
    // output scale; in window mode from the tile that presentation shows
    // for these columns, made here when there is none yet. At 1x, for rows
    // too short for the enlarged picture and for rectangles GL cannot
    // supply, the CPU copy's conversion answers.
    const int64_t s = s_out_scale;
    if (s_raster_ok && s > 1 && out && w > 0 && h > 0 && int64_t(pitch_bytes) >= s * w * 4) {
        if (s_hiw && x >= 0 && int64_t(x) + w <= 1024) hiw_ensure(x, x + w);
        return gl_renderer_capture_display_hires(out, pitch_bytes, x, y, w, h);
    }
    policy();
    ensure_cpu();
    return sw_render_display_hires(out, pitch_bytes, x, y, w, h);
}

}  // extern "C"
