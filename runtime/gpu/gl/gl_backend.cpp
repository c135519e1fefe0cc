// The direct OpenGL backend table `GL_BACKEND`, its state-setting
// operations and the textured batching policy. Every setter keeps the CPU
// rasteriser in step. Primitives (gl_draw.cpp), fills and copies
// (gl_vram_ops.cpp) are drawn by GL; transfers and scan-out are served by
// the CPU copy kept coherent with GL; wide surfaces are GL targets
// (gl_wide.cpp).

#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_texture_banks.h"

#include <algorithm>

#include "gpu/core/gpu_hooks.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_projected.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/gl_wide.h"

using namespace gl_detail;

extern "C" {

// Holds the drawing state that GL primitives are built from and passes most of it on to the CPU
// rasteriser. Setters whose change would alter primitives already batched flush those first, while
// the old values are still in place. The backend table exposes these operations along with the
// drawing, VRAM and wide ones, and gl_attach_machine_hooks makes the renderer reachable through
// g_gpu_renderer_hooks. The batching policy turns a primitive's blending and mask state into a key
// that tells which primitives may share a batch.
void glb_init(uint16_t *vram) {
    // The CPU rasteriser starts over with its drawing state at reset; the
    // backend's copies of that state follow it, after drawing what was
    // batched under the old state.
    if (s_raster_ok) flush_batches(kFlushSettings);
    s_vram = vram;
    sw_renderer_init(vram);
    s_semi_en = s_semi_mode = 0;
    s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    s_area_x1 = s_area_y1 = 0;
    // The limits are inclusive, so this opens the whole 1024 x 512 VRAM.
    s_area_x2 = 1023;
    s_area_y2 = 511;
}

void glb_set_scale(int scale) {
    // Only the request is stored, 0 becoming 1 and 64 becoming 32; glb_scale reports s_out_scale,
    // which this call leaves alone. The CPU rasteriser is held at scale 1 whatever is asked for.
    s_req_scale = std::clamp(scale, 1, 32);
    sw_renderer_set_scale(1);
}

int glb_scale(void) { return s_out_scale; }

int glb_requested_scale(void) { return s_req_scale; }

// The CPU rasteriser is told only on or off, so modes 1 to 3 all reach it as 1.
void glb_set_texture_filter(int mode) {
    s_tex_filter = (mode >= 0 && mode <= 3) ? mode : 0;
    sw_set_texture_filter(mode != 0 ? 1 : 0);
}

int glb_texture_filter(void) { return s_tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
    s_semi_en = enabled;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode & 3);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    s_mod_r = r & 0xFF;
    s_mod_g = g & 0xFF;
    s_mod_b = b & 0xFF;
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

void glb_set_texture_window(uint32_t word) {
    // Four five-bit fields, lowest first: 0x20443 unpacks to mask 3, 2 and offset 1, 4.
    s_tw_mask_x = int(word & 31);
    s_tw_mask_y = int((word >> 5) & 31);
    s_tw_off_x = int((word >> 10) & 31);
    s_tw_off_y = int((word >> 15) & 31);
    sw_set_texture_window(word);
}

void glb_set_dither(int enabled) { s_dither_bit = enabled != 0 ? 1 : 0; }

void glb_set_mask_bits(int set_mask, int check_mask) {
    const int check = check_mask != 0 ? 1 : 0;
    // Both sides are reduced to 0 or 1, so a change from 1 to 2 does not count. A change of the
    // set-mask bit alone flushes nothing.
    if (check != s_mask_check) {
        flush_batches(kFlushMaskCheck);
        if (check && s_raster_ok) {
            // Pending CPU writes go up first, so that the stencils are rebuilt from current VRAM
            // contents.
            flush_cpu_upload();
            if (!s_stencil_valid) gl_vram_rebuild_mask_stencils();
        }
    }
    // Stored only after the flush, so the batched primitives are drawn under the old check
    // setting.
    s_mask_set = set_mask != 0 ? 1 : 0;
    s_mask_check = check;
    sw_set_mask_bits(s_mask_set, s_mask_check);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    pgxp_depth_note_draw_area(x1, y1, x2, y2);
    // Must come before the new limits are stored, or primitives batched for the old area would be
    // clipped to the new one.
    flush_batches(kFlushDrawArea);
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2) { sw_get_draw_area(x1, y1, x2, y2); }

// The offset is kept on the GL side only; the CPU rasteriser is not told.
void glb_set_draw_offset(int x, int y) {
    flush_batches(kFlushDrawOffset);
    s_off_x = x;
    s_off_y = y;
}

void glb_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    s_pc_valid = enabled != 0 ? 1 : 0;
    // When disabled, the old coordinates stay in place, so s_pc_valid has to be tested before they
    // are used.
    if (s_pc_valid) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            // The input is 16.16 fixed point: 98304 becomes 1.5.
            s_pc_x[i] = float(xs[i]) / 65536.0f;
            s_pc_y[i] = float(ys[i]) / 65536.0f;
        }
    }
    sw_set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    // One value at or below zero rejects the whole triangle's perspective, yet all three are
    // stored, so the flag decides whether they count. The CPU rasteriser gets the caller's own
    // enabled value, not this result.
    s_pq_valid = (enabled && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) ? 1 : 0;
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    sw_set_perspective_triangle(enabled, q0, q1, q2);
}

// Validated like the perspective values, but with no counterpart call to the CPU rasteriser.
void glb_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    s_pz_valid = (enabled && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f) ? 1 : 0;
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
}

uint64_t gl_batch_policy_lle(int semi, int mask_check, int bank_batchable) {
    // Opaque stays -1. Blended primitives share code 4 unless the mask check is on or the mode is
    // 2, which keep their own mode: mode 1 gives 4 without the check and 1 with it.
    const int32_t code = semi < 0 ? -1 : ((mask_check || semi == 2) ? semi : 4);
    const uint32_t alone = (semi >= 0 && !bank_batchable) ? 1u : 0u;
    // The cast to 32 bits keeps the sign of -1 out of the high half, where it would read as drawn
    // alone. Mode 1 without mask check on an unbatchable bank gives 0x100000004.
    return (uint64_t(alone) << 32) | uint32_t(code);
}

uint64_t gl_batch_policy_hle(int semi, int mask_check, int bank_batchable) {
    if (mask_check || semi == 2) return gl_batch_policy_lle(semi, mask_check, bank_batchable);
    // Here opaque primitives and modes 0, 1 and 3 all get key 4 and can share one batch.
    // bank_batchable is ignored, so none of them is drawn alone, unlike under the LLE policy.
    return uint32_t(4);
}

// The one place that picks the policy; gl_batch_policy_name has to be changed along with it.
uint64_t gl_batch_classify(int semi, int mask_check, int bank_batchable) {
    return gl_batch_policy_hle(semi, mask_check, bank_batchable);
}

const char *gl_batch_policy_name(void) { return "HLE"; }

// Filled by position, so the order must match the fields of GpuBackendOps. An operation that is
// not provided needs its nullptr, or every later entry would move up into the wrong field.
extern const GpuBackendOps GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // HD texture notes: not taken by the direct table
    nullptr,  // upload window: not taken by the direct table
    glb_wide_feedback_rect,
};

}  // extern "C"

namespace {

// The proxy table while the render thread runs, else the direct one.
const GpuBackendOps *gl_backend_get(void) { return gl_backend_get_current(); }

}  // namespace

extern "C" void gl_attach_machine_hooks(void) {
    g_gpu_renderer_hooks.gl_backend_get = gl_backend_get;
    g_gpu_renderer_hooks.gl_renderer_pgxp_render_wanted = gl_renderer_pgxp_render_wanted;
    g_gpu_renderer_hooks.gl_renderer_projective_supported = gl_renderer_projective_supported;
    g_gpu_renderer_hooks.gl_renderer_draw_projected_triangle = gl_renderer_draw_projected_triangle;
    g_gpu_renderer_hooks.gl_renderer_note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
    // Reads the two settings at each call, so a change is seen at once. wide_stretch in the
    // software rasteriser gets its switch and percentage through this hook, which therefore has to
    // be set before it runs.
    g_gpu_renderer_hooks.gl_renderer_bd_stretch = [](int *on, int *pct) {
        *on = gl_detail::g_ws_bd_stretch_on, *pct = gl_detail::g_ws_bd_stretch_pct;
    };
    g_gpu_renderer_hooks.gl_renderer_texture_banks_supported = gl_renderer_texture_banks_supported;
    g_gpu_renderer_hooks.gl_renderer_select_texture_bank = gl_renderer_select_texture_bank;
    g_gpu_renderer_hooks.gl_renderer_select_texture_bank_live_clut =
        gl_renderer_select_texture_bank_live_clut;
    gl_detail::gl_texture_banks_attach();
}
