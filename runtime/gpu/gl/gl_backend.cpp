// The direct OpenGL backend table `GL_BACKEND` and its state-setting
// operations. Every setter keeps the CPU rasteriser in step; the drawing,
// transfer, scan-out and wide-surface slots are the CPU rasteriser's own
// until the GL drawing path takes them over, so VRAM stays exact on the
// CPU side either way.

#include "gpu/gl/gl_backend.h"

#include <algorithm>

#include "gpu/core/gpu_hooks.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/core/sw_wide.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"

using namespace gl_detail;

namespace gl_detail {

// The primitive batches of the drawing path: nothing is batched until
// that path exists, so there is nothing to draw here.
void flush_batches(void) {}

}  // namespace gl_detail

extern "C" {

void glb_init(uint16_t *vram) {
    s_vram = vram;
    sw_renderer_init(vram);
}

void glb_set_scale(int scale) {
    s_req_scale = std::clamp(scale, 1, 32);
    sw_renderer_set_scale(1);
}

int glb_scale(void) { return s_out_scale; }

int glb_requested_scale(void) { return s_req_scale; }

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
    s_tw_mask_x = int(word & 31);
    s_tw_mask_y = int((word >> 5) & 31);
    s_tw_off_x = int((word >> 10) & 31);
    s_tw_off_y = int((word >> 15) & 31);
    sw_set_texture_window(word);
}

void glb_set_dither(int enabled) { s_dither_bit = enabled != 0 ? 1 : 0; }

void glb_set_mask_bits(int set_mask, int check_mask) {
    const int check = check_mask != 0 ? 1 : 0;
    if (check != s_mask_check) {
        flush_batches();
        if (check && s_raster_ok) {
            flush_cpu_upload();
            if (!s_stencil_valid) gl_vram_stencil_from_mask(s_hr_fbo, 1024 * s_hr_scale, 512 * s_hr_scale);
        }
    }
    s_mask_set = set_mask != 0 ? 1 : 0;
    s_mask_check = check;
    sw_set_mask_bits(s_mask_set, s_mask_check);
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    flush_batches();
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    flush_batches();
    s_off_x = x;
    s_off_y = y;
}

void glb_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    s_pc_valid = enabled != 0 ? 1 : 0;
    if (s_pc_valid) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            s_pc_x[i] = float(xs[i]) / 65536.0f;
            s_pc_y[i] = float(ys[i]) / 65536.0f;
        }
    }
    sw_set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    s_pq_valid = (enabled && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) ? 1 : 0;
    s_pq[0] = q0;
    s_pq[1] = q1;
    s_pq[2] = q2;
    sw_set_perspective_triangle(enabled, q0, q1, q2);
}

void glb_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    s_pz_valid = (enabled && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f) ? 1 : 0;
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
}

const char *gl_batch_policy_name(void) { return "HLE"; }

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
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // HD texture notes: not taken by the direct table
    nullptr,  // upload window: not taken by the direct table
    sw_wide_feedback_rect,
};

}  // extern "C"

namespace {

const GpuBackendOps *gl_backend_get(void) { return &GL_BACKEND; }

}  // namespace

extern "C" void gl_attach_machine_hooks(void) { g_gpu_renderer_hooks.gl_backend_get = gl_backend_get; }
