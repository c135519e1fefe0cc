// The GPU's read-only diagnostics: the text dump of the register and port
// state, the counter, register and VRAM getters, and the empty GP0 ring.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_diag.h"
#include "gpu/core/gpu_gp0_ring.h"
#include "gpu_words.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::pos;

// The buffer is filled with '#' so that a dump which writes nothing, or leaves out its terminator,
// shows up as stray characters in the comparison.
std::string dump(size_t size) {
    std::string buf(size, '#');
    gpu_cosim_dump(buf.data(), size);
    return std::string(buf.c_str());
}

// The dump of a freshly reset GPU: every register in save-state order.
std::string reset_dump_text() {
    // Values are hexadecimal without padding or prefix, so h_display_x1 200 means 0x200. The
    // command buffer slots and the two source addresses, which read ffffffff when no address is
    // known, show eight digits.
    std::string s =
        " texpage_x 0 texpage_y 0 semi_transparency 0 texpage_colors 0 dither_enabled 0"
        " draw_to_display 0 texture_disable 0 texture_window_value 0 set_mask_bit 0 check_mask_bit 0"
        " interlace_field 0 reverse_flag 0 draw_area_left 0 draw_area_top 0 draw_area_right 0"
        " draw_area_bottom 0 draw_offset_x 0 draw_offset_y 0 hres1 0 hres2 0 vres 0 video_mode 0"
        " display_depth 0 vertical_interlace 0 display_disabled 1 irq1_flag 0 dma_direction 0 lcf 0"
        " display_area_x 0 display_area_y 0 h_display_x1 200 h_display_x2 c00 v_display_y1 10"
        " v_display_y2 100 gpuread_latch 0 gp0_state 0";
    // All 16 slots are listed, although the longest fixed packet fills 12 of them.
    for (int i = 0; i < 16; ++i) s += " gp0_cmd_buf" + std::to_string(i) + " 00000000";
    s += " gp0_words_collected 0 gp0_words_needed 0 gp0_next_source_addr ffffffff"
         " gp0_cmd_source_addr ffffffff polyline_color 0 polyline_prev_x 0 polyline_prev_y 0"
         " polyline_prev_c 0 polyline_semi_trans 0 polyline_has_prev 0 vram_write_x 0 vram_write_y 0"
         " vram_write_w 0 vram_write_h 0 vram_write_col 0 vram_write_row 0 vram_write_remaining 0"
         " vram_read_active 0 vram_read_x 0 vram_read_y 0 vram_read_w 0 vram_read_h 0 vram_read_col 0"
         " vram_read_row 0\n";
    return s;
}

// The text is compared exactly, so a field added, renamed or moved in the dump needs the same
// change in reset_dump_text.
TEST(GpuCosimDump, ResetStateInRecordOrder) {
    reset_with_recorder();
    const std::string want = reset_dump_text();
    EXPECT_EQ(dump(4096), want);
    // Exactly room for the text and its terminator; one byte less loses the
    // closing line break, which needs two bytes.
    EXPECT_EQ(dump(want.size() + 1), want);
    EXPECT_EQ(dump(want.size()), want.substr(0, want.size() - 1));
}

TEST(GpuCosimDump, ValuesAreUnsigned32BitHex) {
    reset_with_recorder();
    // Drawing offset (-8, -1); a half-collected line keeps its command word.
    gp0({0xE5000000u | (0x7F8u) | (0x7FFu << 11), 0x40123456u, pos(5, 6)});
    // The offset fields 0x7F8 and 0x7FF are the 11-bit forms of -8 and -1, and the dump shows them
    // sign-extended to 32 bits. The line command got two of its three words, hence state 1, two
    // collected and three needed, with pos(5, 6) stored as 00060005.
    const std::string d = dump(4096);
    EXPECT_NE(d.find(" draw_offset_x fffffff8 draw_offset_y ffffffff "), std::string::npos) << d;
    EXPECT_NE(d.find(" gp0_state 1 gp0_cmd_buf0 40123456 gp0_cmd_buf1 00060005 gp0_cmd_buf2 00000000"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find(" gp0_words_collected 2 gp0_words_needed 3 "), std::string::npos) << d;
}

TEST(GpuCosimDump, SmallBuffersCutTheEntryThatDoesNotFit) {
    reset_with_recorder();
    struct Case {
        size_t size;
        const char *text;
    } const cases[] = {
        {16, " texpage_x 0 te"},  // the whole first entry, three characters of the next
        {13, " texpage_x 0"},     // the first entry exactly
        {5, " tex"},
        {1, ""},
    };
    // The size includes the terminator. The first entry is 12 characters long, so 13 bytes hold it
    // exactly and 16 bytes leave three for the start of the next entry, which is cut and not
    // dropped whole.
    for (const Case &c : cases) EXPECT_EQ(dump(c.size), c.text) << c.size;

    char untouched[4] = {'x', 'y', 'z', 0};
    // With size 0 not even a terminator may be written, and a null buffer must be accepted
    // whatever size comes with it.
    gpu_cosim_dump(untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
    gpu_cosim_dump(nullptr, 100);
}

TEST(GpuDiagGetters, CountersRegistersAndDrawArea) {
    reset_with_recorder();
    uint64_t before[5], after[5];
    gpu_get_gp0_stats(&before[0], &before[1], &before[2], &before[3], &before[4]);
    const uint64_t words = gpu_get_gp0_count();
    const int32_t lines = gpu_get_opcode_count(0x40);
    // nop 1, fill 2, draw 3 (a poly-line start counts), env 4, copy 5.
    gp0({0x00000000u});
    gp0({0x02000000u, 0, 0, 0x02000000u, 0, 0});
    // Zero-length lines still count as draws. The poly-line takes four words, the last being its
    // end word, and adds one to the draw count however many vertices it has.
    gp0({0x40000000u, 0, 0, 0x40000000u, 0, 0, 0x48000000u, 0, 0, 0x55555555u});
    gp0({0xE1000000u, 0xE2000000u, 0xE3000000u | 3u | (4u << 10), 0xE4000000u | 300u | (200u << 10)});
    for (int i = 0; i < 5; ++i) gp0({0x80000000u, 0, pos(8, 0), pos(1, 1)});
    gp0({0xE5000000u | 0x7F8u | (5u << 11)});  // not counted above: env becomes 5
    gpu_get_gp0_stats(&after[0], &after[1], &after[2], &after[3], &after[4]);
    const uint64_t want[5] = {1, 2, 3, 5, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(after[k] - before[k], want[k]) << k;
    // Words are counted one by one, including parameters and the poly-line's end word: five copies
    // of four words give 20, and the total is 42.
    EXPECT_EQ(gpu_get_gp0_count() - words, 1u + 6u + 10u + 4u + 20u + 1u);
    EXPECT_EQ(gpu_get_opcode_count(0x40) - lines, 2);
    // The getter uses the low eight bits of its argument, so 0x140 reads the entry of 0x40 and
    // 0xFFFFFF48 that of 0x48.
    EXPECT_EQ(gpu_get_opcode_count(0x140), gpu_get_opcode_count(0x40));
    EXPECT_EQ(gpu_get_opcode_count(0xFFFFFF48u), gpu_get_opcode_count(0x48));

    int32_t area[6];
    gpu_get_draw_area(area);
    // The order is left, top, right, bottom, then the drawing offset, which comes back signed: the
    // field 0x7F8 reads as -8.
    const int32_t want_area[6] = {3, 4, 300, 200, -8, 5};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(area[k], want_area[k]) << k;

    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 0x10u | (0x100u << 10));
    // Bits 0-1 and bit 6 of this command are separate horizontal resolution fields. Both are set
    // to 1 here and fill the last two outputs.
    gpu_write_gp1(0x08000000u | 0x01u | 0x40u);
    // Starting from 9, a value that is not expected anywhere below, exposes an output the getter
    // fails to write.
    uint32_t crtc[6] = {9, 9, 9, 9, 9, 9};
    gpu_get_crtc_debug(&crtc[0], &crtc[1], &crtc[2], &crtc[3], &crtc[4], &crtc[5]);
    const uint32_t want_crtc[6] = {0x260, 0xC60, 0x10, 0x100, 1, 1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(crtc[k], want_crtc[k]) << k;
    uint32_t only_x2 = 0;
    // Each output pointer may be null on its own; the getter must skip it and still fill the
    // others.
    gpu_get_crtc_debug(nullptr, &only_x2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(only_x2, 0xC60u);
}

// Kept outside the test because the lambda that counts is stored as a plain function pointer and
// so cannot capture a local.
int s_peeks = 0;

TEST(GpuDiagGetters, VramPeekAsksTheRendererOnlyInsideVram) {
    reset_with_recorder();
    // Static, so that the address given to gr_install_backend stays valid after the test body
    // returns.
    static GpuBackendOps ops = recording_ops();
    ops.vram_read = [](int x, int y) -> uint16_t {
        ++s_peeks;
        return vram[(y & 511) * 1024 + (x & 1023)];
    };
    gr_install_backend(&ops, GR_SOFTWARE);
    vram[511 * 1024 + 1023] = 0x7FFF;
    vram[0] = 0x1234;
    s_peeks = 0;
    // This renderer wraps coordinates, so asking it for (1024, 0) or (0, 512) would return
    // vram[0], which is 0x1234. The expected 0, with no call counted, shows that the range check
    // comes before the renderer.
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
    EXPECT_EQ(gpu_vram_peek(0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(s_peeks, 0);
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x7FFF);
    EXPECT_EQ(gpu_vram_peek(0, 0), 0x1234);
    EXPECT_EQ(s_peeks, 2);
    reset_with_recorder();

    EXPECT_EQ(gpu_get_vram_ptr(), vram);
    // 1024 * 512 pixels of two bytes each: the size is in bytes, while the pointer above addresses
    // 16-bit pixels.
    EXPECT_EQ(gpu_get_vram_bytes(), 1048576u);
}

TEST(GpuGp0Ring, ReportsAnEmptyRing) {
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0u);
    // Even with capacity 0 the ring reports 12 words per entry, the length of the longest fixed
    // packet, a shaded and textured quad.
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    uint32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(gpu_gp0_ring_dump_frame(0, out, 4), 0u);
    // Starting from 5 shows that the span is written as 0 to 0 for an empty ring and not left
    // untouched.
    uint32_t first = 5, last = 5;
    gpu_gp0_ring_frame_span(&first, &last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
}

}  // namespace
