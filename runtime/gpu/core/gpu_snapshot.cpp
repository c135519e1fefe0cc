// GPU state record: writer and reader over one field list, the re-applied
// renderer state after a load, and the render-pass checkpoint with its hash.

#include "gpu/core/gpu_snapshot.h"

#include <cstdio>
#include <cstring>

#include "devices/section_fields.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_diag.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_pass_presentation.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_state.h"

namespace {

enum : uint8_t { kGpu, kPresentWord };

// The 288-byte record, in order. No version and no magic: its size is its
// only check.
constexpr auto kRecordFields = section_fields::list({
    SECTION_FIELD(kGpu, GpuState, texpage_x, 4),
    SECTION_FIELD(kGpu, GpuState, texpage_y, 4),
    SECTION_FIELD(kGpu, GpuState, semi_transparency, 4),
    SECTION_FIELD(kGpu, GpuState, texpage_colors, 4),
    SECTION_FIELD(kGpu, GpuState, dither_enabled, 4),
    SECTION_FIELD(kGpu, GpuState, draw_to_display, 4),
    SECTION_FIELD(kGpu, GpuState, texture_disable, 4),
    SECTION_FIELD(kGpu, GpuState, texture_window_value, 4),
    SECTION_FIELD(kGpu, GpuState, set_mask_bit, 4),
    SECTION_FIELD(kGpu, GpuState, check_mask_bit, 4),
    SECTION_FIELD(kGpu, GpuState, interlace_field, 4),
    SECTION_FIELD(kGpu, GpuState, reverse_flag, 4),
    SECTION_FIELD(kGpu, GpuState, draw_area_left, 4),
    SECTION_FIELD(kGpu, GpuState, draw_area_top, 4),
    SECTION_FIELD(kGpu, GpuState, draw_area_right, 4),
    SECTION_FIELD(kGpu, GpuState, draw_area_bottom, 4),
    SECTION_FIELD(kGpu, GpuState, draw_offset_x, 4),
    SECTION_FIELD(kGpu, GpuState, draw_offset_y, 4),
    SECTION_FIELD(kGpu, GpuState, hres1, 4),
    SECTION_FIELD(kGpu, GpuState, hres2, 4),
    SECTION_FIELD(kGpu, GpuState, vres, 4),
    SECTION_FIELD(kGpu, GpuState, video_mode, 4),
    SECTION_FIELD(kGpu, GpuState, display_depth, 4),
    SECTION_FIELD(kGpu, GpuState, vertical_interlace, 4),
    SECTION_FIELD(kGpu, GpuState, display_disabled, 4),
    SECTION_FIELD(kGpu, GpuState, irq1_flag, 4),
    SECTION_FIELD(kGpu, GpuState, dma_direction, 4),
    SECTION_FIELD(kGpu, GpuState, lcf, 4),
    SECTION_FIELD(kGpu, GpuState, display_area_x, 4),
    SECTION_FIELD(kGpu, GpuState, display_area_y, 4),
    SECTION_FIELD(kGpu, GpuState, h_display_x1, 4),
    SECTION_FIELD(kGpu, GpuState, h_display_x2, 4),
    SECTION_FIELD(kGpu, GpuState, v_display_y1, 4),
    SECTION_FIELD(kGpu, GpuState, v_display_y2, 4),
    SECTION_FIELD(kGpu, GpuState, gpuread_latch, 4),
    SECTION_FIELD(kGpu, GpuState, gp0_state, 4),
    SECTION_FIELD(kGpu, GpuState, gp0_cmd_buf, 4),
    SECTION_FIELD(kGpu, GpuState, gp0_words_collected, 4),
    SECTION_FIELD(kGpu, GpuState, gp0_words_needed, 4),
    SECTION_FIELD(kGpu, GpuState, gp0_next_source_addr, 4),
    SECTION_FIELD(kGpu, GpuState, gp0_cmd_source_addr, 4),
    SECTION_FIELD(kGpu, GpuState, polyline_color, 2),
    SECTION_FIELD(kGpu, GpuState, polyline_prev_x, 4),
    SECTION_FIELD(kGpu, GpuState, polyline_prev_y, 4),
    SECTION_FIELD(kGpu, GpuState, polyline_prev_c, 2),
    SECTION_FIELD(kGpu, GpuState, polyline_semi_trans, 4),
    SECTION_FIELD(kGpu, GpuState, polyline_has_prev, 4),
    SECTION_FIELD(kGpu, GpuState, vram_write_x, 2),
    SECTION_FIELD(kGpu, GpuState, vram_write_y, 2),
    SECTION_FIELD(kGpu, GpuState, vram_write_w, 2),
    SECTION_FIELD(kGpu, GpuState, vram_write_h, 2),
    SECTION_FIELD(kGpu, GpuState, vram_write_col, 2),
    SECTION_FIELD(kGpu, GpuState, vram_write_row, 2),
    SECTION_FIELD(kGpu, GpuState, vram_write_remaining, 4),
    SECTION_FIELD(kGpu, GpuState, vram_read_active, 4),
    SECTION_FIELD(kGpu, GpuState, vram_read_x, 2),
    SECTION_FIELD(kGpu, GpuState, vram_read_y, 2),
    SECTION_FIELD(kGpu, GpuState, vram_read_w, 2),
    SECTION_FIELD(kGpu, GpuState, vram_read_h, 2),
    SECTION_FIELD(kGpu, GpuState, vram_read_col, 2),
    SECTION_FIELD(kGpu, GpuState, vram_read_row, 2),
    SECTION_FIELD(kGpu, GpuState, s_d24_upload_x1, 4),
    section_fields::value<uint32_t>("24-bit present word", kPresentWord, 0, 4),
    SECTION_FIELD(kGpu, GpuState, s_d24_prev_disp_h, 4),
});
constexpr section_fields::Group kRecord[] = {kRecordFields};
constexpr uint32_t kRecordBytes = section_fields::bytes(kRecord);
static_assert(kRecordBytes == 288);

// The hold count (bits 0-7), the skip flag (bit 8), and bit 9 marking a
// record that stores the skip flag.
uint32_t present_word_of(const GpuState &g) {
    return (uint32_t(g.s_d24_present_hold) & 0xFF) | (g.s_d24_present_skip ? 0x100u : 0u) | 0x200u;
}

// Writes the record into buffer when it holds capacity >= 288 bytes; with
// no buffer only the size is given.
int write_record(uint8_t *buffer, uint32_t capacity, uint32_t *written) {
    if (written) *written = kRecordBytes;
    if (!buffer) return 1;
    if (capacity < kRecordBytes) return 0;
    uint32_t word = present_word_of(g_gpu);
    section_fields::write(kRecord, {&g_gpu, &word}, buffer);
    return 1;
}

// Render-pass checkpoint.
uint8_t s_pass_regs[512];
uint32_t s_pass_regs_len = 0;
uint32_t s_pass_poll_count = 0;
int32_t s_pass_doff_min = 0, s_pass_doff_max = 0;
uint32_t s_pass_doff_cnt = 0;
GpuSplitTrace s_pass_split_this = {0, 0, 0, 0};
// The widescreen scene scalars of the checkpoint.
GpuWsSceneCopy s_pass_presentation;

}  // namespace

extern "C" uint32_t gpu_snapshot_bytes(void) { return kRecordBytes; }

extern "C" int gpu_snapshot_write(uint8_t *buffer) {
    const uint32_t n = gpu_snapshot_bytes();
    return write_record(buffer, n, nullptr);
}

extern "C" uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
extern "C" int gpu_cosim_snapshot_write(uint8_t *buffer) { return gpu_snapshot_write(buffer); }

// The same fields as text, in record order, up to the 24-bit display
// fields (which comparison tools leave out).
extern "C" void gpu_cosim_dump(char *buffer, size_t size) {
    if (!buffer || size < 1) return;
    uint8_t record[kRecordBytes];
    write_record(record, kRecordBytes, nullptr);
    size_t used = 0;
    // Takes the result of formatting one entry into what is left; false
    // when the dump has to stop (entry cut, or formatting failed).
    auto advance = [&](int n) {
        if (n < 0) {
            buffer[0] = 0;
            return false;
        }
        if (size_t(n) >= size - used) return false;
        used += size_t(n);
        return true;
    };
    for (const section_fields::Field &f : kRecordFields) {
        if (std::strcmp(f.name, "s_d24_upload_x1") == 0) break;
        for (uint32_t e = 0; e < f.count; ++e) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < f.wire; ++b) v |= uint32_t(record[f.offset + e * f.wire + b]) << (8 * b);
            if (f.is_signed && f.wire < 4 && ((v >> (8 * f.wire - 1)) & 1)) v |= ~0u << (8 * f.wire);
            const int n = f.count > 1
                              ? std::snprintf(buffer + used, size - used, " gp0_cmd_buf%d %08x", int(e), v)
                              : std::snprintf(buffer + used, size - used, " %s %llx", f.name,
                                              static_cast<unsigned long long>(v));
            if (!advance(n)) return;
        }
    }
    if (size - used >= 2) std::memcpy(buffer + used, "\n", 2);
}

namespace {

// Reads the record back into the live state; false when the buffer is
// shorter than the record.
bool read_record(const uint8_t *buffer, uint32_t size) {
    if (size < kRecordBytes) return false;
    GpuState &g = g_gpu;
    uint32_t word = 0;
    section_fields::read(kRecord, {&g, &word}, buffer);
    if (word & 0x200u)
        g.s_d24_present_skip = (word >> 8) & 1;
    else
        g.s_d24_present_skip = (word & 0x1FFu) != 0 ? 1 : 0;
    g.s_d24_present_hold = int32_t(word & 0xFF);
    return true;
}

}  // namespace

extern "C" int gpu_snapshot_read(const uint8_t *buffer, uint32_t size) {
    if (!buffer || size != gpu_snapshot_bytes()) return 0;
    if (!read_record(buffer, size)) return 0;
    const GpuState &g = g_gpu;
    psx_video_timing_set_pal(int(g.video_mode & 1));
    gpu_ws_reset_scene_state();
    gr_set_draw_area(int(g.draw_area_left), int(g.draw_area_top), int(g.draw_area_right),
                     int(g.draw_area_bottom));
    gr_set_dither(int(g.dither_enabled));
    gr_vram_upload_set_open(g.gp0_state == GP0_CPU_TO_VRAM ? 1 : 0);
    ws_nw_sync_target();
    return 1;
}

extern "C" int gpu_pass_checkpoint_save(void) {
    const uint32_t n = gpu_snapshot_bytes();
    if (n > sizeof s_pass_regs) return 0;
    if (!write_record(s_pass_regs, n, nullptr)) return 0;
    s_pass_regs_len = n;
    s_pass_poll_count = g_gpu.gpustat_poll_count;
    s_pass_doff_min = g_doff_min_this;
    s_pass_doff_max = g_doff_max_this;
    s_pass_doff_cnt = g_doff_cnt_this;
    s_pass_split_this = split_trace_this;
    gpu_ws_scene_save(&s_pass_presentation);
    gpu_pass_presentation_save();
    return 1;
}

extern "C" int gpu_pass_checkpoint_restore(void) {
    if (s_pass_regs_len == 0) return 0;
    read_record(s_pass_regs, s_pass_regs_len);
    GpuState &g = g_gpu;
    g.gpustat_poll_count = s_pass_poll_count;
    g_doff_min_this = s_pass_doff_min;
    g_doff_max_this = s_pass_doff_max;
    g_doff_cnt_this = s_pass_doff_cnt;
    split_trace_this = s_pass_split_this;
    gpu_pass_presentation_restore_tables();
    gpu_ws_scene_restore(&s_pass_presentation);
    gpu_pass_presentation_restore_scalars();
    gr_set_texture_window(g.texture_window_value);
    gr_set_draw_area(int(g.draw_area_left), int(g.draw_area_top), int(g.draw_area_right),
                     int(g.draw_area_bottom));
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
    gr_set_mask_bits(int(g.set_mask_bit), int(g.check_mask_bit));
    gr_set_dither(int(g.dither_enabled));
    ws_nw_sync_target();
    // Again, so that nothing the renderer calls above changed survives.
    gpu_ws_scene_restore(&s_pass_presentation);
    gpu_pass_presentation_restore_scalars();
    s_pass_regs_len = 0;
    return 1;
}

extern "C" uint64_t gpu_pass_state_hash(void) {
    uint8_t buf[512];
    const uint32_t n = gpu_snapshot_bytes();
    if (n > sizeof buf || !write_record(buf, n, nullptr)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 0x100000001B3ull;
    return (h ^ g_gpu.gpustat_poll_count) * 0x100000001B3ull;
}
