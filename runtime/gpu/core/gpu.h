#pragma once
// The GPU core as the guest sees it: the GP0 command port, the GP1 control
// port, GPUSTAT, GPUREAD and the emulated video memory. Drawing goes through
// the renderer front door (gpu/core/gpu_render.h). Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512

// The authoritative video memory: 1024 x 512 pixels, row-major, bits 0-4
// red, 5-9 green, 10-14 blue, bit 15 mask.
extern uint16_t vram[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// GP0 port states.
enum {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_POLYLINE_MONO = 3,
    GP0_POLYLINE_SHADED = 4,
};

typedef struct GpuState {
    // Texture page, modes and mask (GP0 E1h, E2h, E6h and textured polygons).
    uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    uint32_t dither_enabled, draw_to_display, texture_disable;
    uint32_t texture_window_value;
    uint32_t set_mask_bit, check_mask_bit;
    uint32_t interlace_field, reverse_flag;
    // Drawing area (inclusive VRAM coordinates) and drawing offset.
    uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    // Display control (GP1).
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
    uint32_t display_disabled, irq1_flag, dma_direction, lcf;
    uint32_t display_area_x, display_area_y;
    uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    uint32_t gpuread_latch;
    uint32_t s_power_on_video_mode;
    uint32_t gpustat_poll_count;

    // GP0 port.
    uint32_t gp0_state;
    uint32_t gp0_cmd_buf[16];
    int32_t gp0_words_collected;
    uint32_t gp0_words_needed;
    uint32_t gp0_next_source_addr;
    uint32_t gp0_cmd_source_addr;
    uint64_t gp0_write_count;

    // Poly-line in progress.
    uint16_t polyline_color;
    uint16_t polyline_prev_c;
    int32_t polyline_prev_x, polyline_prev_y;
    uint32_t polyline_semi_trans;
    int32_t polyline_has_prev;

    // CPU-to-VRAM transfer.
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
    uint16_t vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;

    // VRAM-to-CPU transfer.
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h;
    uint16_t vram_read_col, vram_read_row;
    uint32_t vram_read_active;

    // 24-bit display tracking.
    uint32_t s_d24_upload_x1;
    int32_t s_d24_present_hold;
    int32_t s_d24_present_skip;
    uint32_t s_d24_prev_disp_h;
} GpuState;

extern GpuState g_gpu;

// Staging buffer that receives a finished CPU-to-VRAM rectangle.
extern uint16_t vram_write_pixels[GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT];

// Display-start history: distinct display-start X values, oldest first.
extern uint32_t ws_frame_bases[4];
extern int32_t ws_frame_base_count;

// Fake vblanks raised by the GPUSTAT poll hack.
extern uint32_t g_pollhack_vblank_count;

// Command counters.
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_copy_count, gp0_env_count, gp0_draw_count;

// Vertical drawing-offset statistics of the current frame.
extern int32_t g_doff_min_this, g_doff_max_this;
extern uint32_t g_doff_cnt_this;

// Power-on and reset.
void gpu_set_power_on_video_mode(int pal);
void gpu_init(void);
void gpu_reset_state(int clear_vram);

// Ports.
uint32_t gpu_read_gpustat(void);
// GPUSTAT as a read would return it, without counting the read (idle
// skipping looks at what a polling loop would see).
uint32_t gpu_peek_gpustat(void);
// Counts n GPUSTAT reads as n reads would; 0 (nothing counted) when reads
// have further effects (the vblank poll hack).
int gpu_count_gpustat_reads(uint64_t n);
void gpu_write_gp1(uint32_t word);
void gpu_write_gp0(uint32_t word);
void gpu_set_gp0_source(uint32_t addr);
// n GP0 words in a row, word k from guest address addresses[k]: the same
// as gpu_set_gp0_source(addresses[k]) then gpu_write_gp0(words[k]) for
// each in turn, with every command that lies whole in the run taken at
// once.
void gpu_write_gp0_packet(const uint32_t *words, const uint32_t *addresses, uint32_t n);
// The same for n words from consecutive guest addresses, word k from
// first + 4k.
void gpu_write_gp0_words_from(const uint32_t *words, uint32_t first, uint32_t n);
uint32_t gpu_read_gpuread(void);
void gp0_commit_cpu_to_vram(void);

int gpu_display_is_depth24(void);
uint16_t *gpu_get_vram(void);

// Words of the GP0 command with this opcode, command word included;
// -1 for poly-lines, 0 for undefined opcodes.
int gpu_gp0_command_word_count(uint32_t op);

// Decoder and executors (run by the port once per complete command).
void gp0_execute_command(void);
void gp0_dispatch_command(uint8_t opcode);

#ifdef __cplusplus
}
#endif
