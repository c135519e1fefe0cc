// The Vulkan widescreen targets on lavapipe: one per display base up to
// four, clearing whole rows or only the margins, drawing repeated into the
// current one, and reading rows back.

#include <gtest/gtest.h>

#include <vector>

#include "gpu/vulkan/vk_draw_entry.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_wide.h"
#include "vk_test_window.h"

namespace {

using vk_test::VkWindow;

// 480 wide with 80-pixel margins: a 320-pixel native display in the middle.
constexpr int kWide = 480, kMargin = 80;
constexpr uint32_t kOpaqueBlack = 0xFF000000u, kOpaqueRed = 0xFFFF0000u, kOpaqueGreen = 0xFF00FF00u,
                   kOpaqueBlue = 0xFF0000FFu;

class VkWide : public VkWindow {
protected:
    void SetUp() override {
        VkWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        vkb_set_scale(1);
        std::string out;
        ASSERT_EQ(bring_up(&out), 1) << out;
        vkb_wide_configure(kWide, kMargin);
    }
    void TearDown() override {
        vkb_wide_configure(0, 0);
        VkWindow::TearDown();
    }
    // Row y of the base's target.
    std::vector<uint32_t> row(int base, int y) {
        std::vector<uint32_t> px(kWide, 0);
        EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * 4, base, y, 1), kWide);
        return px;
    }
};

TEST_F(VkWide, EachBaseGetsItsOwnTargetUntilAllFourAreTaken) {
    const int bases[4] = {0, 320, 640, 960};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vkb_wide_set_target(bases[i]), i);
    EXPECT_EQ(vkb_wide_set_target(320), 1);
    EXPECT_EQ(s_wide_cur, 1);
    // A fifth base: no current target, drawing goes to VRAM only.
    EXPECT_EQ(vkb_wide_set_target(100), -1);
    EXPECT_EQ(s_wide_cur, -1);
    EXPECT_EQ(s_wide_cur_base, 100);
    EXPECT_EQ(vkb_wide_set_target(100), -1);
    // Widescreen off frees every target; on again, the fifth base gets one.
    vkb_wide_configure(0, 0);
    EXPECT_EQ(vkb_wide_set_target(100), -1);
    vkb_wide_configure(kWide, kMargin);
    EXPECT_EQ(vkb_wide_set_target(100), 0);
    vkb_wide_disable_target();
    EXPECT_EQ(s_wide_cur, -1);
}

TEST_F(VkWide, SelectingTheCurrentTargetAgainKeepsTheOpenBatches) {
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    s_vcount = 6;
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    EXPECT_EQ(s_vcount, 6u);
    EXPECT_EQ(vkb_wide_set_target(320), 1);
    EXPECT_EQ(s_vcount, 0u);
    s_vbase = s_vcount = 0;
}

TEST_F(VkWide, ClearsFillRowsAndMarginsWithTheColourAndLeaveTheRest) {
    // A new target reads back black.
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    EXPECT_EQ(row(0, 0), std::vector<uint32_t>(kWide, 0xFF000000u));
    vkb_wide_clear(0, 10, 4, 0x801F);  // red with the mask bit
    for (int y : {10, 13}) EXPECT_EQ(row(0, y), std::vector<uint32_t>(kWide, kOpaqueRed)) << y;
    EXPECT_EQ(row(0, 9), std::vector<uint32_t>(kWide, kOpaqueBlack));
    EXPECT_EQ(row(0, 14), std::vector<uint32_t>(kWide, kOpaqueBlack));

    // Both margins in one call; the native area between them stays.
    vkb_wide_clear(0, 20, 1, 0x03E0);  // green
    const uint32_t before = s_perf_cur.wclr;
    vkb_wide_clear_margins(0, 20, 1, 0x7C00, 3);  // blue
    EXPECT_EQ(s_perf_cur.wclr, before + 1);
    std::vector<uint32_t> want(kWide, kOpaqueGreen);
    for (int x = 0; x < kMargin; ++x) want[x] = want[kWide - 1 - x] = kOpaqueBlue;
    EXPECT_EQ(row(0, 20), want);

    // The left margin alone.
    vkb_wide_clear(0, 21, 1, 0x03E0);
    vkb_wide_clear_margins(0, 21, 1, 0x7C00, 1);
    for (int x = kWide - kMargin; x < kWide; ++x) want[x] = kOpaqueGreen;
    EXPECT_EQ(row(0, 21), want);

    // Without margins nothing is cleared.
    vkb_wide_configure(kWide, 0);
    vkb_wide_clear_margins(0, 21, 1, 0x001F, 3);
    EXPECT_EQ(row(0, 21), want);
}

TEST_F(VkWide, ReadingIsClippedToVramAndNeverMakesATarget) {
    std::vector<uint32_t> px(kWide * 4, 0);
    EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * 4, 320, 0, 1), 0);
    EXPECT_EQ(wide_find(320), -1);
    vkb_wide_clear(320, 0, 512, 0x001F);
    // Rows 510 and 511 only.
    EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * 4, 320, 510, 4), 2 * kWide);
    EXPECT_EQ(px[kWide], kOpaqueRed);
    EXPECT_EQ(px[2 * kWide], 0u);
    EXPECT_EQ(vkb_render_wide_display(px.data(), kWide * 4, 320, 512, 1), 0);
}

}  // namespace

// A batch drawn while a target is current is drawn again into it, moved by
// the view shift plus the margin, less the target's base.
TEST_F(VkWide, DrawingRepeatsIntoTheTargetAtShiftPlusMarginLessBase) {
    struct Case {
        int base, shift;
    };
    for (const Case c : {Case{0, 0}, Case{64, 5}}) {
        SCOPED_TRACE(c.base);
        vkb_wide_set_view(1, c.shift, 0, 0);
        ASSERT_GE(vkb_wide_set_target(c.base), 0);
        vkb_wide_clear(c.base, 30, 20, 0x0000);
        // Columns 100..139 on row 35 (the left edge is drawn).
        vkb_draw_flat_triangle(100, 30, 140, 30, 100, 70, 0x001F);
        const std::vector<uint32_t> px = row(c.base, 35);
        int first = -1;
        for (int x = 0; x < kWide && first < 0; ++x)
            if (px[size_t(x)] != kOpaqueBlack) first = x;
        EXPECT_EQ(first, 100 + c.shift + kMargin - c.base);
        vkb_wide_disable_target();
    }
    vkb_wide_set_view(0, 0, 0, 0);
}

// A flat rectangle across the whole native picture fills the target from
// edge to edge; a narrower one is repeated at its shifted position only.
TEST_F(VkWide, AFillAcrossTheNativeWidthBecomesAFullWidthBand) {
    struct Case {
        const char* what;
        int x, w;
        int first, last;  // coloured columns of the target's row
    };
    const int native = kWide - 2 * kMargin;
    // Drawn 15-bit red 31 reads back as 31 << 3.
    constexpr uint32_t kDrawnRed = 0xFFF80000u;
    for (const Case c : {Case{"whole native width", 0, native, 0, kWide - 1},
                         Case{"starting left of the picture", -8, native + 8, 0, kWide - 1},
                         Case{"narrower", 0, native - 1, kMargin, kMargin + native - 2}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(vkb_wide_set_target(0), 0);
        vkb_wide_clear(0, 40, 10, 0x0000);
        vkb_draw_flat_rect(c.x, 40, c.w, 10, 0x001F);
        const std::vector<uint32_t> px = row(0, 45);
        std::vector<uint32_t> want(kWide, kOpaqueBlack);
        for (int x = c.first; x <= c.last; ++x) want[size_t(x)] = kDrawnRed;
        EXPECT_EQ(px, want);
        vkb_wide_disable_target();
    }
}
