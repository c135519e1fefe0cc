// GP0 command decoding: word counts, fills, copies, settings, poly-lines,
// counters and the halts on undefined opcodes.

#include <gtest/gtest.h>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu_words.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::pos;

// A count includes the command word: a shaded, textured quad (0x3C) takes colour, position and
// texture word for each of four vertices, 12 in all. -1 marks the poly-lines, whose length is
// known when their end word arrives, and 0 marks 0xF0 to 0xFE, which have no packet at all.
TEST(GpuDecode, WordCountsOfEveryPacketKind) {
    struct Range {
        int lo, hi, words;
    } ranges[] = {
        {0x00, 0x01, 1},  {0x02, 0x02, 3}, {0x03, 0x1F, 1},  {0x20, 0x23, 4}, {0x24, 0x27, 7},
        {0x28, 0x2B, 5},  {0x2C, 0x2F, 9}, {0x30, 0x33, 6},  {0x34, 0x37, 9}, {0x38, 0x3B, 8},
        {0x3C, 0x3F, 12}, {0x40, 0x47, 3}, {0x48, 0x4F, -1}, {0x50, 0x57, 4}, {0x58, 0x5F, -1},
        {0x60, 0x63, 3},  {0x64, 0x67, 4}, {0x68, 0x6B, 2},  {0x6C, 0x6F, 3}, {0x70, 0x73, 2},
        {0x74, 0x77, 3},  {0x78, 0x7B, 2}, {0x7C, 0x7F, 3},  {0x80, 0x9F, 4}, {0xA0, 0xBF, 3},
        {0xC0, 0xDF, 3},  {0xE0, 0xEF, 1}, {0xF0, 0xFE, 0},  {0xFF, 0xFF, 1},
    };
    int covered = 0;
    for (const Range &r : ranges)
        for (int op = r.lo; op <= r.hi; ++op, ++covered)
            EXPECT_EQ(gpu_gp0_command_word_count(uint32_t(op)), r.words) << std::hex << "opcode 0x" << op;
    // Guards the table itself: a row dropped or shortened by an edit would leave opcodes untested
    // without any word count failing.
    EXPECT_EQ(covered, 256);
}

// A shaded triangle (0x30) needs six words. After five the port must still be collecting with
// nothing drawn; the sixth both executes the packet and returns the port to idle.
TEST(GpuDecode, PortCollectsWordsBeforeExecuting) {
    reset_with_recorder();
    gp0({0x30FF0000u, pos(0, 0), 0x0000FF00u, pos(10, 0), 0x000000FFu});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_COLLECTING));
    EXPECT_TRUE(draws().empty());
    gp0({pos(0, 10)});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    EXPECT_EQ(draws().size(), 1u);
}

// The width is rounded up to a multiple of 16 and x is rounded down to one: 0x3F1 (1009) becomes
// 1024, and x 0x3FF becomes 0x3F0. A width of 0 stays 0 here, unlike in copies and transfers.
TEST(GpuDecode, FillRoundsWidthAndIgnoresDrawState) {
    struct Case {
        uint32_t x_field, w_field;
        int x, w;
    } cases[] = {
        {0, 0x3F0, 0, 1008}, {0, 0x3F1, 0, 1024}, {0, 0x3FF, 0, 1024},
        {0, 1, 0, 16},       {0, 0, 0, 0},        {0x3FF, 16, 0x3F0, 16},
    };
    reset_with_recorder();
    // Sets a drawing offset of 100 and both mask bits first. If a fill obeyed the offset, the
    // expected x values below would be shifted by 100.
    gp0({0xE5000000u | 100, 0xE6000003u});
    for (const Case &c : cases) {
        calls().clear();
        gp0({0x02F8F8F8u, pos(int(c.x_field), 0x3FF), c.w_field | (0x3FFu << 16)});
        // Colour 0xF8F8F8 is white; y and height keep nine bits.
        EXPECT_EQ(named("fill_rect"), (std::vector<Call>{{"fill_rect", {c.x, 0x1FF, c.w, 0x1FF, 0x7FFF}}}))
            << "width field " << c.w_field << " x field " << c.x_field;
    }
}

// A zero size field stands for the full dimension, 1024 wide or 512 high, each axis on its own: in
// the upload below, width 0 becomes 1024 while height 7 stays 7.
TEST(GpuDecode, CopyAndTransferSizeZeroMeanFullSize) {
    reset_with_recorder();
    gp0({0x80000000u, pos(1, 2), pos(3, 4), 0});
    gp0({0x80000000u, pos(0x3FF, 0x1FF), pos(0, 0), pos(5, 6)});
    EXPECT_EQ(named("copy_rect"), (std::vector<Call>{{"copy_rect", {1, 2, 3, 4, 1024, 512}},
                                                     {"copy_rect", {1023, 511, 0, 0, 5, 6}}}));
    gp0({0xA0000000u, pos(0, 0), pos(0, 7)});
    EXPECT_EQ(g_gpu.vram_write_w, 1024);
    EXPECT_EQ(g_gpu.vram_write_h, 7);
    // The upload just announced still waits for 1024 * 7 / 2 = 3584 words of pixels. GP1 0x01
    // drops it, so that later GP0 words are not swallowed as pixel data.
    gpu_write_gp1(0x01000000u);
}

TEST(GpuDecode, SettingsCommands) {
    reset_with_recorder();
    gp0({0xE1000000u | 0x3FFF});  // bits 12-13 ignored
    EXPECT_EQ(g_gpu.texpage_x, 15u);
    EXPECT_EQ(g_gpu.texpage_y, 1u);
    EXPECT_EQ(g_gpu.semi_transparency, 3u);
    EXPECT_EQ(g_gpu.texpage_colors, 3u);
    // Bits 0 to 10 of the command appear unchanged in the status word (0x7FF), while bit 11,
    // texture disable, shows up as bit 15 (0x8000).
    EXPECT_EQ(gpu_read_gpustat() & 0xFFFF, 0x87FFu);
    gp0({0xE2FFFFFFu, 0xE3000000u | (0x3FFu << 10) | 5, 0xE4000000u | (100u << 10) | 200});
    EXPECT_EQ(g_gpu.draw_area_top, 1023u);  // ten bits, not nine
    struct Offset {
        uint32_t field;
        int value;
    } offsets[] = {{0x400, -1024}, {0x3FF, 1023}, {0x7FF, -1}, {0, 0}};
    // Each offset is an 11-bit signed field, x in bits 0 to 10 and y in bits 11 to 21, so 0x400 is
    // the lowest value, -1024, and 0x7FF is -1.
    for (const Offset &o : offsets) gp0({0xE5000000u | o.field | (o.field << 11)});
    gp0({0xE6000002u});
    std::vector<Call> want = {
        {"set_dither", {1}},
        {"set_texture_window", {0xFFFFF}},
        // Every new draw area re-selects the wide target: none outside
        // native-wide mode.
        {"set_draw_area", {5, 1023, 0, 0}},
        {"wide_set_view", {0, 0, 0, 0}},
        {"wide_disable_target", {}},
        {"set_draw_area", {5, 1023, 200, 100}},
        {"wide_set_view", {0, 0, 0, 0}},
        {"wide_disable_target", {}},
        {"set_draw_offset", {-1024, -1024}},
        {"set_draw_offset", {1023, 1023}},
        {"set_draw_offset", {-1, -1}},
        {"set_draw_offset", {0, 0}},
        {"set_mask_bits", {0, 1}},
    };
    // Compares the whole call log, so an extra, missing or reordered backend call fails too. The
    // 0xE1 command reaches the backend just as set_dither; its other fields stay in g_gpu.
    EXPECT_EQ(calls(), want);
}

TEST(GpuDecode, CountersByClass) {
    reset_with_recorder();
    // The counters are running totals shared with other tests, so the checks below use differences
    // from these starting values.
    const uint64_t nop = gp0_nop_count, env = gp0_env_count, fill = gp0_fill_count, copy = gp0_copy_count,
                   draw = gp0_draw_count;
    const uint32_t e7 = gp0_opcode_count[0xE7];
    // These seven one-word packets plus 0xE1 and 0xE6 below raise the nop and env counters by two
    // each, so five of the nine belong to no class. 0xE7 is still tallied in its per-opcode
    // counter.
    gp0({0x00000000u, 0x01000000u, 0x05000000u, 0xE0000000u, 0xE7000000u, 0xE8000000u, 0xFF000000u});
    // The fill has size zero and still counts as one fill. The copy is given size 1 by 1 because
    // zero would mean all of VRAM.
    gp0({0xE1000000u, 0xE6000000u, 0x02000000u, 0, 0, 0x80000000u, 0, 0, pos(1, 1)});
    gp0({0x68000000u, 0});
    EXPECT_EQ(gp0_nop_count - nop, 2u);
    EXPECT_EQ(gp0_env_count - env, 2u);
    EXPECT_EQ(gp0_fill_count - fill, 1u);
    EXPECT_EQ(gp0_copy_count - copy, 1u);
    EXPECT_EQ(gp0_draw_count - draw, 1u);
    EXPECT_EQ(gp0_opcode_count[0xE7] - e7, 1u);
}

TEST(GpuPolyline, MonoTerminatorOnlyAfterTwoVertices) {
    reset_with_recorder();
    // The first vertex lies close to (-683, -683), where the end pattern lands when read as a
    // vertex. The segment is then 83 pixels high; a distant start would make it oversized, and it
    // would be skipped instead of drawn.
    gp0({0x48FFFFFFu, pos(-683 & 0x7FF, -600 & 0x7FF), 0x55555555u});
    // 0x55555555 was taken as the second vertex: x 0x555 -> -683, y 0x555 -> -683.
    ASSERT_EQ(named("draw_line").size(), 1u);
    EXPECT_EQ(named("draw_line")[0], (Call{"draw_line", {-683, -600, -683, -683, 0x7FFF}}));
    gp0({0x50005000u});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));

    calls().clear();
    // 0x5FFF5FFF ends the line as 0x50005000 did: the top four bits of each half decide, and the
    // rest may hold anything.
    gp0({0x4A00001Fu, pos(1, 2), pos(3, 4), 0x5FFF5FFFu});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_line", {1, 2, 3, 4, 3}}}));
    // The line's semi-transparency is set once, from bit 25.
    EXPECT_EQ(named("set_semi_transparency"), (std::vector<Call>{{"set_semi_transparency", {1, 0}}}));
}

TEST(GpuPolyline, ShadedTerminatorOnlyInColourPosition) {
    reset_with_recorder();
    gp0({0x580000F8u, pos(0, 0), 0x5000F800u});  // that word is the second colour, not an end
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_POLYLINE_SHADED));
    // After the first vertex the words come in pairs, colour then position. The position completes
    // the segment, and 0x55555555 arrives where a third colour would stand, so it ends the line.
    gp0({pos(5, 6), 0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_shaded_line", {0, 0, 0x1F, 5, 6, 0x1F << 5}}}));
}

TEST(GpuPolyline, OversizedSegmentsAreSkippedButMoveTheStart) {
    reset_with_recorder();
    gp0({0xE5000000u | 10 | (20u << 11)});
    // The first segment spans 512 - (-512) = 1024 pixels and is dropped, but its end still becomes
    // the next start. The second runs from (512, 0) to (512, 10), drawn at (522, 20) to (522, 30)
    // after the offset of (10, 20).
    gp0({0x48000000u, pos(-512 & 0x7FF, 0), pos(512, 0), pos(512, 10), 0x50005000u});
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_line", {522, 20, 522, 30, 0}}}));
}

using GpuDecodeDeathTest = ::testing::Test;

// EXPECT_EXIT runs each write in a child process, so the halt does not end the test program. The
// two messages differ as the word counts do: 0xF5 has count 0 and is unknown, while 0x1F has count
// 1 and is unimplemented.
TEST(GpuDecodeDeathTest, UndefinedOpcodesHalt) {
    gr_install_backend(&recording_ops(), GR_SOFTWARE);
    EXPECT_EXIT(gpu_write_gp0(0xF5001234u), ::testing::ExitedWithCode(1),
                "GPU GP0 unknown command 0xF5 \\(word 0xF5001234\\)");
    EXPECT_EXIT(gpu_write_gp0(0x1F000000u), ::testing::ExitedWithCode(1),
                "GPU GP0 unimplemented command 0x1F \\(word 0x1F000000\\)");
}

}  // namespace

namespace {

void flat_triangle_at(int x0) { gp0({0x20000000u, pos(x0 & 0x7FF, 0), pos(10, 0), pos(10, 10)}); }

TEST(GpuDecode, OverhangEvidenceAcrossFrames) {
    s_frame_count = 100;
    reset_with_recorder();
    flat_triangle_at(-24);  // on the limit: not overhanging
    EXPECT_EQ(ws_ovh_count, 0u);
    for (int i = 0; i < 4; ++i) flat_triangle_at(-25);
    EXPECT_EQ(ws_ovh_frame, 100u);
    EXPECT_EQ(ws_ovh_count, 4u);
    EXPECT_EQ(ws_last_ovh_stamp, 100u);
    // 100 - 1000 wraps to 0xFFFFFC7C, a stamp far in the past: four overhanging triangles within a
    // single frame do not count as sustained.
    EXPECT_EQ(ws_sust_ovh_stamp, uint32_t(100 - 1000));

    // The first overhang of a new frame moves the old count of 4 into ws_ovh_prev. With four more
    // in the very next frame the overhang counts as sustained, and the stamp becomes 101.
    s_frame_count = 101;
    for (int i = 0; i < 4; ++i) flat_triangle_at(-100);
    EXPECT_EQ(ws_ovh_prev, 4u);
    EXPECT_EQ(ws_sust_ovh_stamp, 101u);

    // Frame 102 is left out on purpose, to break the run of consecutive frames. The quad's last x
    // is 281, and 281 - 256 = 25 is the first distance past the limit of 24.
    s_frame_count = 103;
    // A Gouraud textured quad whose fourth vertex (word 10) passes the right
    // edge of the 256-pixel display by more than 24.
    gp0({0x3C000000u, pos(0, 0), 0, 0, pos(10, 0), 0, 0, pos(0, 10), 0, 0, pos(281, 10), 0});
    EXPECT_EQ(ws_ovh_frame, 103u);
    EXPECT_EQ(ws_ovh_count, 1u);
    EXPECT_EQ(ws_ovh_prev, 0u);  // the previous overhang frame was not 102
    // Rectangles and lines are not polygons.
    gp0({0x60000000u, pos(-500 & 0x7FF, 0), 0x00100010u});
    EXPECT_EQ(ws_ovh_count, 1u);
    // The frame counter is a global that the other tests also see, so it goes back to 0.
    s_frame_count = 0;
}

}  // namespace
