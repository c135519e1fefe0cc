// Split screens and the netplay local viewport: detection from the game's
// draw areas with its tolerance and ageing, the local layout and its
// queries, the divider bar, and the viewport width the projection
// renderer's width sites deliver.

#include <gtest/gtest.h>

#include "core/core_debug_hooks.h"
#include "core/interp_ws_engine.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

constexpr uint32_t kViewportGate = 0x800F1000u;

int no_netplay() { return 0; }
int zero() { return 0; }
uint32_t zero_pc() { return 0; }
void no_irq(uint32_t, uint32_t) {}
const GpuVblankServices kQuiet = {no_netplay, zero, zero, zero_pc, zero_pc, zero_pc, no_irq};

// A new draw area, noted once: the top-left corner is parked past the
// bottom-right while the bottom-right changes, so the first note sees no
// area and the second the whole new one.
void draw_area(int left, int top, int right, int bottom) {
    gp0({0xE3000000u | 1023u | (1023u << 10)});
    gp0({0xE4000000u | uint32_t(right) | (uint32_t(bottom) << 10)});
    gp0({0xE3000000u | uint32_t(left) | (uint32_t(top) << 10)});
}

// One frame in which the given halves of the display (width pixels from
// the display's x) were drawn.
void frame(bool left, bool right, int width = 320) {
    const int x = int(g_gpu.display_area_x);
    if (left) draw_area(x, 0, x + width / 2 - 1, 239);
    if (right) draw_area(x + width / 2, 0, x + width - 1, 239);
    gpu_vblank_tick();
    s_frame_count += 1;
}

class SplitView : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 7000;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        gpu_vblank_set_services(&kQuiet);
        gpu_write_gp1(0x08000001u);                       // 320 wide, NTSC
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000u);                       // display on
        psx_write_word(kViewportGate, 0);
    }
    void TearDown() override {
        gpu_vblank_set_services(nullptr);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
        gpu_ws_set_local_viewport_width_sites(nullptr, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_write_gp0(0xE5000000u);
    }
    // Both halves drawn this frame: the split is active from now on.
    static void split_on() {
        frame(true, true);
        ASSERT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    }
    // Native-wide at 16:9, widened every frame, with this seat's port.
    static void native_wide_seat(int port) {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_netplay_local_viewport(1, port);
    }
};

TEST_F(SplitView, BothHalvesTurnItOnAndOneHalfKeepsItEightFrames) {
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    frame(true, false);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);  // one half is not a split
    split_on();
    for (int i = 1; i <= 8; ++i) {
        frame(true, false);
        EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1) << "frame " << i << " without the right half";
    }
    frame(true, false);
    int active = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&active, &left, &right);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 9);
    gpu_vertical_split_debug(nullptr, nullptr, nullptr);  // null pointers are allowed
}

TEST_F(SplitView, HalfEdgesWithinTheToleranceOfTheWidth) {
    // Tolerance W >> 5 = 10 at 320 (centre 160), 8 at 256 (centre 128).
    struct Case {
        uint32_t hres;
        int left, right;
        bool as_left, as_right;
    } cases[] = {
        {1, 0, 162, true, false},    {1, 10, 169, true, false},  {1, 0, 170, false, false},
        {1, 11, 159, false, false},  {1, 157, 319, false, true}, {1, 170, 309, false, true},
        {1, 171, 319, false, false}, {1, 0, 319, false, false},  // the whole display is neither
        {0, 0, 135, true, false},    {0, 0, 136, false, false},  {0, 120, 255, false, true},
        {0, 119, 255, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "hres " << c.hres << " area " << c.left << ".." << c.right);
        gpu_write_gp1(0x08000000u | c.hres);
        gpu_split_trace_reset();
        draw_area(c.left, 0, c.right, 239);
        EXPECT_EQ(split_trace_this.left, c.as_left ? 1 : 0);
        EXPECT_EQ(split_trace_this.right, c.as_right ? 1 : 0);
        EXPECT_EQ(split_trace_this.display_w, c.hres ? 320 : 256);
        EXPECT_EQ(split_trace_this.display_h, 240);
    }
}

TEST_F(SplitView, AWidthChangeRestartsTheAgesAndDeepOrDisabledDisplaysAreNotTraced) {
    split_on();
    gpu_write_gp1(0x08000000u);  // 256 wide
    frame(true, false, 256);
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 255);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    frame(true, true, 256);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);

    // A 640-wide interlaced display doubles the height and is traced.
    gpu_write_gp1(0x08000027u);
    gpu_split_trace_reset();
    draw_area(0, 0, 319, 479);
    EXPECT_EQ(split_trace_this.left, 1);
    EXPECT_EQ(split_trace_this.display_h, 480);

    for (uint32_t mode : {0x08000011u /* 24-bit */}) {
        gpu_write_gp1(mode);
        gpu_split_trace_reset();
        draw_area(0, 0, 159, 239);
        EXPECT_EQ(split_trace_this.left, 0);
        EXPECT_EQ(split_trace_this.display_w, 0);
    }
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000001u);  // display off
    gpu_split_trace_reset();
    draw_area(0, 0, 159, 239);
    EXPECT_EQ(split_trace_this.left, 0);
}

TEST_F(SplitView, LocalLayoutOfEachSeatAtSixteenByNine) {
    gpu_write_gp1(0x05000000u | 64u);  // display at x 64
    native_wide_seat(1);
    split_on();
    int base = 0, half = 0, width = 0, pad = 0;
    ASSERT_EQ(ws_local_viewport_layout(&base, &half, &width, &pad), 1);
    EXPECT_EQ(base, 64 + 160);
    EXPECT_EQ(half, 160);
    EXPECT_EQ(width, 426);
    EXPECT_EQ(pad, 133);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 224);
    EXPECT_EQ(gpu_ws_display_width(), 160);
    EXPECT_EQ(ws_disp_x(), 224);

    // The left seat starts at the display; the right half is not its target.
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 64);
    int x = -1;
    draw_area(64 + 160, 0, 64 + 319, 239);
    EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);
    draw_area(64, 0, 64 + 159, 239);
    EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);
    EXPECT_EQ(x, 64);
    EXPECT_EQ(ws_display_viewport_draw_target(&x), 1);
    draw_area(600, 0, 700, 239);  // beside the display
    EXPECT_EQ(ws_display_viewport_draw_target(nullptr), 0);

    // A fill of the local half's frame at its base clears the wide margins
    // too, like a fill of a known frame buffer.
    gpu_ws_set_netplay_local_viewport(1, 1);
    draw_area(224, 0, 383, 239);
    calls().clear();
    gp0({0x02000000u, 224u, (240u << 16) | 160u});
    EXPECT_EQ(named("wide_clear").size(), 1u);
    gpu_ws_set_netplay_local_viewport(1, 0);
    calls().clear();
    gp0({0x02000000u, 224u, (240u << 16) | 160u});
    EXPECT_EQ(named("wide_clear").size(), 0u);

    // A gate value the game never holds, a 4:3 aspect or no session: none.
    const uint32_t gameplay[] = {7, 9};
    gpu_ws_set_local_viewport_state_gate(kViewportGate, gameplay, 2);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    psx_write_word(kViewportGate, 9);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 1);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_local_viewport_layout(&base, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
    EXPECT_EQ(gpu_ws_display_width(), 320);
    native_wide_seat(0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
}

TEST_F(SplitView, OnlyABlackOpaqueCentreBarIsTheDivider) {
    native_wide_seat(0);
    split_on();
    struct Case {
        int x0, y0, x1, y1;
        int16_t colour;
        int semi;
        int divider;
    } cases[] = {
        {159, 0, 161, 240, 0, 0, 1},      {159, 0, 161, 240, 0, 1, 0},  // semi-transparent
        {159, 0, 161, 240, 0x4210, 0, 0},                               // grey
        {158, 0, 161, 240, 0, 0, 0},      {159, 0, 162, 240, 0, 0, 0},  // too wide
        {159, 1, 161, 240, 0, 0, 0},      {159, 0, 161, 239, 0, 0, 0},  // short of the height
        {160, 0, 160, 240, 0, 0, 0},                                    // no width
        {160, -8, 161, 300, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1 << " colour "
                                        << c.colour << " semi " << c.semi);
        EXPECT_EQ(ws_local_viewport_divider(c.x0, c.y0, c.x1, c.y1, c.colour, c.semi), c.divider);
    }
    // The horizontal draw offset counts; without a layout there is no divider.
    gpu_write_gp0(0xE5000000u | 10u);
    EXPECT_EQ(ws_local_viewport_divider(149, 0, 151, 240, 0, 0), 1);
    EXPECT_EQ(ws_local_viewport_divider(159, 0, 161, 240, 0, 0), 0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    EXPECT_EQ(ws_local_viewport_divider(149, 0, 151, 240, 0, 0), 0);
}

// The executors draw a divider opaque into VRAM only: the wide target is
// dropped around it and selected again afterwards. A flat quad laid out as
// the bar, a vertical line on the centre and a flat rectangle each count;
// the same quad half-transparent is an ordinary quad.
TEST_F(SplitView, DividersAreDrawnWithoutTheWideTarget) {
    native_wide_seat(0);
    split_on();
    draw_area(0, 0, 319, 239);
    auto v = [](int x, int y) { return (uint32_t(y) & 0x7FF) << 16 | (uint32_t(x) & 0x7FF); };
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        const char *draw;
        std::vector<int64_t> args;
    } cases[] = {
        {"quad",
         {0x28000000u, v(159, 0), v(161, 0), v(159, 240), v(161, 240)},
         "draw_flat_rect",
         {159, 0, 2, 240, 0}},
        {"line", {0x40000000u, v(160, 239), v(160, 0)}, "draw_line", {160, 239, 160, 0, 0}},
        {"rectangle", {0x60000000u, v(159, 0), 240u << 16 | 2u}, "draw_flat_rect", {159, 0, 2, 240, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls().clear();
        for (uint32_t word : c.words) gpu_write_gp0(word);
        std::vector<std::string> ops;
        for (const Call &k : calls())
            if (k.op == "wide_disable_target" || k.op == "wide_set_target" || k.op == c.draw)
                ops.push_back(k.op);
        ASSERT_GE(ops.size(), 3u);
        EXPECT_EQ(ops[0], "wide_disable_target");
        EXPECT_EQ(ops[1], c.draw);
        EXPECT_EQ(ops.back(), "wide_set_target");
        EXPECT_EQ(named(c.draw).back().a, c.args);
        EXPECT_EQ(named("set_semi_transparency").back().a[0], 0);
    }
    calls().clear();
    for (uint32_t word : {0x2A000000u, v(159, 0), v(161, 0), v(159, 240), v(161, 240)}) gpu_write_gp0(word);
    EXPECT_TRUE(named("wide_disable_target").empty());
    EXPECT_FALSE(named("draw_flat_triangle").empty() && named("draw_flat_rect").empty());
}

TEST_F(SplitView, WidthSitesWidenTheHalfForTheProjectionRenderer) {
    const uint32_t sites[] = {0x80012340u, 0xA0012348u};
    gpu_ws_set_local_viewport_width_sites(sites, 2);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_on();
    // The interpreter reaches them through the installed engine.
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012340u), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80012348u), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80012344u), 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214u);
    EXPECT_EQ(psx_ws_local_viewport_width(161), 161u);
    EXPECT_EQ(psx_ws_local_viewport_width(0), 0u);
    // Native-wide or no session: the game's own width.
    gpu_ws_set_netplay_local_viewport(0, 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u);
    gpu_ws_set_netplay_local_viewport(1, 0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u);
    // Sites past 16 are dropped.
    uint32_t many[20];
    for (int i = 0; i < 20; ++i) many[i] = 0x80020000u + 4u * uint32_t(i);
    gpu_ws_set_local_viewport_width_sites(many, 20);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(many[15]), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(many[16]), 0);
}

TEST_F(SplitView, LocalViewOnlyKeepsTheMarginNativeOutsideItsScope) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    const int margin = ws_x_margin();
    ASSERT_GT(margin, 0);
    gpu_ws_set_local_view_only(5);
    EXPECT_EQ(gpu_ws_local_view_only(), 1);
    EXPECT_EQ(ws_x_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(ws_x_margin(), margin);
    gpu_ws_set_local_view_scope(0);
    gpu_ws_set_local_view_only(0);
    EXPECT_EQ(ws_x_margin(), margin);
}

}  // namespace
