// Getters over the GPU's command counters, display and drawing-area
// registers and VRAM for the debug tools (the text dump of the register
// state sits with the save-state record it walks, in gpu_snapshot.cpp).

#include "gpu/core/gpu_diag.h"

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"

extern "C" {

// Copies values out of g_gpu, the gp0_ counters and VRAM without changing them, so the getters can
// be called in any order between commands. Single pixels are asked of the renderer, while the raw
// pointer leads straight to the vram array.
uint64_t gpu_get_gp0_count(void) { return g_gpu.gp0_write_count; }

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy) {
    *nop = gp0_nop_count;
    *fill = gp0_fill_count;
    *draw = gp0_draw_count;
    *env = gp0_env_count;
    *copy = gp0_copy_count;
}

// The counter is unsigned, so counts above 0x7FFFFFFF come out negative.
int32_t gpu_get_opcode_count(uint32_t op) { return int32_t(gp0_opcode_count[op & 0xFF]); }

void gpu_get_draw_counts(uint64_t *draws, uint64_t *textured) {
    if (draws) *draws = gp0_draw_count;
    if (!textured) return;
    uint64_t t = 0;
    // Line opcodes 0x40-0x5F are left out because bit 2 does not select a texture there.
    for (uint32_t op = 0x20; op < 0x80; ++op)
        if ((op & 0x04) && (op < 0x40 || op >= 0x60)) t += uint32_t(gp0_opcode_count[op]);
    *textured = t;
}

void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *hres1,
                        uint32_t *hres2) {
    const GpuState &g = g_gpu;
    if (x1) *x1 = g.h_display_x1;
    if (x2) *x2 = g.h_display_x2;
    if (y1) *y1 = g.v_display_y1;
    if (y2) *y2 = g.v_display_y2;
    if (hres1) *hres1 = g.hres1;
    if (hres2) *hres2 = g.hres2;
}

void gpu_get_draw_area(int32_t out[6]) {
    const GpuState &g = g_gpu;
    out[0] = int32_t(g.draw_area_left);
    out[1] = int32_t(g.draw_area_top);
    out[2] = int32_t(g.draw_area_right);
    out[3] = int32_t(g.draw_area_bottom);
    out[4] = g.draw_offset_x;
    out[5] = g.draw_offset_y;
}

uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    // Negative coordinates converted to unsigned are huge and fail this test as well.
    if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT) return 0;
    return gr_vram_read(int(x), int(y));
}

uint16_t *gpu_get_vram_ptr(void) { return vram; }

// The size is in bytes: 1024 x 512 pixels of two bytes make 1048576.
uint32_t gpu_get_vram_bytes(void) { return uint32_t(sizeof vram); }

}  // extern "C"
