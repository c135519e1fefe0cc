// Golden layout of the GPU's 288-byte state record: the record built from
// its layout table alone is read into the GPU state field by field and
// written back byte for byte.

#include <gtest/gtest.h>

#include <vector>

#include "common/section_golden.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_snapshot.h"
#include "recording_backend.h"

using section_golden::bytes;
using section_golden::field;
using section_golden::Field;

namespace {

// The entries follow one another without gap or overlap up to byte 288, so resizing one field
// would shift those after it. The record is packed: polyline_color takes two bytes at 224 and the
// four-byte polyline_prev_x follows at 226, off a four-byte boundary. gp0_cmd_buf fills bytes 144
// to 207, 64 in all.
TEST(GpuRecordLayout, FieldsSitWhereTheLayoutPutsThem) {
    // A reference, not a copy: the checks after the read must see the values that
    // gpu_snapshot_read puts into g_gpu.
    GpuState &g = g_gpu;
    // The table serves twice, first to build the record and then to check the state it was read
    // into. The 24-bit present word is given as raw bytes because it holds two state members at
    // once: 0x335 yields a hold of 0x35 and a skip flag of 1, which are checked by name further
    // down.
    const std::vector<Field> f = {
        field("texpage_x", 0, 4, g.texpage_x),
        field("texpage_y", 4, 4, g.texpage_y),
        field("semi_transparency", 8, 4, g.semi_transparency),
        field("texpage_colors", 12, 4, g.texpage_colors),
        field("dither_enabled", 16, 4, g.dither_enabled),
        field("draw_to_display", 20, 4, g.draw_to_display),
        field("texture_disable", 24, 4, g.texture_disable),
        field("texture_window_value", 28, 4, g.texture_window_value),
        field("set_mask_bit", 32, 4, g.set_mask_bit),
        field("check_mask_bit", 36, 4, g.check_mask_bit),
        field("interlace_field", 40, 4, g.interlace_field),
        field("reverse_flag", 44, 4, g.reverse_flag),
        field("draw_area_left", 48, 4, g.draw_area_left, 16),
        field("draw_area_top", 52, 4, g.draw_area_top, 8),
        field("draw_area_right", 56, 4, g.draw_area_right, 300),
        field("draw_area_bottom", 60, 4, g.draw_area_bottom, 200),
        field("draw_offset_x", 64, 4, g.draw_offset_x),
        field("draw_offset_y", 68, 4, g.draw_offset_y),
        field("hres1", 72, 4, g.hres1),
        field("hres2", 76, 4, g.hres2),
        field("vres", 80, 4, g.vres),
        field("video_mode", 84, 4, g.video_mode),
        field("display_depth", 88, 4, g.display_depth),
        field("vertical_interlace", 92, 4, g.vertical_interlace),
        field("display_disabled", 96, 4, g.display_disabled),
        field("irq1_flag", 100, 4, g.irq1_flag),
        field("dma_direction", 104, 4, g.dma_direction),
        field("lcf", 108, 4, g.lcf),
        field("display_area_x", 112, 4, g.display_area_x),
        field("display_area_y", 116, 4, g.display_area_y),
        field("h_display_x1", 120, 4, g.h_display_x1),
        field("h_display_x2", 124, 4, g.h_display_x2),
        field("v_display_y1", 128, 4, g.v_display_y1),
        field("v_display_y2", 132, 4, g.v_display_y2),
        field("gpuread_latch", 136, 4, g.gpuread_latch),
        field("gp0_state", 140, 4, g.gp0_state),
        field("gp0_cmd_buf", 144, 4, g.gp0_cmd_buf),
        field("gp0_words_collected", 208, 4, g.gp0_words_collected),
        field("gp0_words_needed", 212, 4, g.gp0_words_needed),
        field("gp0_next_source_addr", 216, 4, g.gp0_next_source_addr),
        field("gp0_cmd_source_addr", 220, 4, g.gp0_cmd_source_addr),
        field("polyline_color", 224, 2, g.polyline_color),
        field("polyline_prev_x", 226, 4, g.polyline_prev_x),
        field("polyline_prev_y", 230, 4, g.polyline_prev_y),
        field("polyline_prev_c", 234, 2, g.polyline_prev_c),
        field("polyline_semi_trans", 236, 4, g.polyline_semi_trans),
        field("polyline_has_prev", 240, 4, g.polyline_has_prev),
        field("vram_write_x", 244, 2, g.vram_write_x),
        field("vram_write_y", 246, 2, g.vram_write_y),
        field("vram_write_w", 248, 2, g.vram_write_w),
        field("vram_write_h", 250, 2, g.vram_write_h),
        field("vram_write_col", 252, 2, g.vram_write_col),
        field("vram_write_row", 254, 2, g.vram_write_row),
        field("vram_write_remaining", 256, 4, g.vram_write_remaining),
        field("vram_read_active", 260, 4, g.vram_read_active),
        field("vram_read_x", 264, 2, g.vram_read_x),
        field("vram_read_y", 266, 2, g.vram_read_y),
        field("vram_read_w", 268, 2, g.vram_read_w),
        field("vram_read_h", 270, 2, g.vram_read_h),
        field("vram_read_col", 272, 2, g.vram_read_col),
        field("vram_read_row", 274, 2, g.vram_read_row),
        field("s_d24_upload_x1", 276, 4, g.s_d24_upload_x1),
        bytes("24-bit present word", 280, 4, 0x200 | 0x100 | 0x35),  // stored skip flag set, hold 0x35
        field("s_d24_prev_disp_h", 284, 4, g.s_d24_prev_disp_h),
    };
    const std::vector<uint8_t> record = section_golden::build(f, 288);
    // The reset comes before the read, so that state left by an earlier test cannot pass for
    // values taken from the record.
    gputest::reset_with_recorder();
    // A refused read ends the test here, since the comparisons after it would say nothing about
    // the layout.
    ASSERT_EQ(gpu_snapshot_read(record.data(), 288), 1);
    section_golden::expect_state(f);
    EXPECT_EQ(g.s_d24_present_hold, 0x35);
    EXPECT_EQ(g.s_d24_present_skip, 1);
    // Sized by the snapshot code's own count, not by 288. The final comparison covers length as
    // well as content, so a different count fails there.
    std::vector<uint8_t> back(gpu_snapshot_bytes());
    ASSERT_EQ(gpu_snapshot_write(back.data()), 1);
    // Catches what the field checks cannot: a field that is read properly but written at another
    // offset, or a present word put back with different flag bits.
    EXPECT_EQ(back, record);
}

}  // namespace
