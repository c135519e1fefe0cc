// The Vulkan renderer's backend table VK_BACKEND and its render-state
// setters. The CPU copy of VRAM is kept by the software rasteriser; the
// drawing, VRAM and widescreen slots are the Vulkan renderer's own paths.

#include "gpu/vulkan/vk_backend.h"

#include "gpu/core/gpu_hooks.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/vulkan/vk_draw_entry.h"
#include "gpu/vulkan/vk_renderer.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_wide.h"

extern "C" {

// The software rasteriser starts its render state over here, so the
// Vulkan side's copy of that state starts over with it.
void vkb_init(uint16_t *vram) {
    vk_flush_batches();
    s_vram = vram;
    sw_renderer_init(vram);
    s_semi_en = s_semi_mode = 0;
    s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    // The texture filter is the player's choice and outlives a GPU reset.
    s_pc_valid = s_pq_valid = 0;
    s_da_x1 = s_da_y1 = 0;
    s_da_x2 = 1023;
    s_da_y2 = 511;
}

void vkb_set_scale(int scale) {
    if (scale >= 1 && scale <= 4) s_scale = scale;
}

int vkb_scale(void) { return s_scale; }

void vkb_set_texture_filter(int on) {
    s_texfilter = on != 0 ? 1 : 0;
    sw_set_texture_filter(s_texfilter);
}

int vkb_texture_filter(void) { return s_texfilter; }

void vkb_set_semi_transparency(int enabled, int mode) {
    s_semi_en = enabled != 0 ? 1 : 0;
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(s_semi_en, s_semi_mode);
}

void vkb_set_mask_bits(int set, int check) {
    s_mask_set = set != 0 ? 1 : 0;
    s_mask_check = check != 0 ? 1 : 0;
    sw_set_mask_bits(s_mask_set, s_mask_check);
}

void vkb_set_texture_window(uint32_t word) {
    s_tw_mask_x = int(word & 31);
    s_tw_mask_y = int((word >> 5) & 31);
    s_tw_off_x = int((word >> 10) & 31);
    s_tw_off_y = int((word >> 15) & 31);
    sw_set_texture_window(word);
}

void vkb_set_color_modulation(int r, int g, int b, int raw) {
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw != 0 ? 1 : 0;
    sw_set_color_modulation(r, g, b, raw);
}

void vkb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    s_pc_valid = valid != 0 ? 1 : 0;
    if (s_pc_valid) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            s_pc_x[i] = float(xs[i]) / 65536.0f;
            s_pc_y[i] = float(ys[i]) / 65536.0f;
        }
    }
    sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void vkb_set_perspective_triangle(int valid, float w0, float w1, float w2) {
    s_pq_valid = (valid != 0 && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f) ? 1 : 0;
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    sw_set_perspective_triangle(valid, w0, w1, w2);
}

void vkb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (x1 != s_da_x1 || y1 != s_da_y1 || x2 != s_da_x2 || y2 != s_da_y2) vk_flush_batches();
    s_da_x1 = x1;
    s_da_y1 = y1;
    s_da_x2 = x2;
    s_da_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void vkb_get_draw_area(int *x1, int *y1, int *x2, int *y2) {
    if (x1) *x1 = s_da_x1;
    if (y1) *y1 = s_da_y1;
    if (x2) *x2 = s_da_x2;
    if (y2) *y2 = s_da_y2;
}

// The GPU core adds the drawing offset before it calls.
void vkb_set_draw_offset(int, int) {}

extern const GpuBackendOps VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    nullptr,  // no dithering
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_view,
    vkb_wide_select,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,  // no full widescreen dump
    nullptr,  // no depth from PGXP
    nullptr,  // the front door informs the HD texture session itself
    nullptr,  // no upload window
    nullptr,  // no widescreen feedback
};

const GpuBackendOps *vk_backend_get(void) { return &VK_BACKEND; }

void vk_attach_machine_hooks(void) { g_gpu_renderer_hooks.vk_backend_get = vk_backend_get; }

}  // extern "C"
