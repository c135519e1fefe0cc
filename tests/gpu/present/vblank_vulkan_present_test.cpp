// The vblank routine's Vulkan branches on lavapipe: a 15-bit display shows
// its 15-bit colours, a 24-bit display the 24-bit pixels of the same words
// (a CPU frame), a disabled display one black frame, and a native-wide
// frame the displayed base's wide target.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/fntrace.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/vblank_present.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_test_window.h"
#include "gpu/vulkan/vk_wide.h"

// Last: Xlib defines macros such as None and Status.
#include "gpu/vulkan/vk_grab.h"

using presenttest::FakeClock;

namespace {

constexpr uint32_t kBlackRgb = 0x000000u, kRedRgb = 0xFF0000u, kGreenRgb = 0x00FF00u;
// The two 24-bit pixels of the words 0x001F.
constexpr uint32_t kMagenta = 0x1F001Fu, kDimGreen = 0x001F00u;

class VblankVulkan : public vk_test::VkWindow {
protected:
    void SetUp() override {
        VkWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FakeClock::install();
        gpu_init();
        gpu_write_gp1(0x08000001);                       // 320 wide, 15-bit
        gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000);                       // display on
        // Every VRAM word is 0x001F: red at 15 bits per pixel; at 24 the
        // bytes 1F 00 1F 00 1F 00 make alternate pixels (1F, 00, 1F) and
        // (00, 1F, 00).
        std::fill(std::begin(::vram), std::end(::vram), uint16_t(0x001F));
        gr_install_backend(vk_backend_get(), GR_VULKAN);
        vkb_init(::vram);
        SDL_SetWindowSize(window_, 640, 480);
        SDL_ShowWindow(window_);
        SDL_PumpEvents();
        std::string out;
        ASSERT_EQ(bring_up(&out), 1) << out;
        keep_headless_ = g_headless;
        g_headless = 0;
        g_vk_active = 1;
        fntrace_restore_game_started(1);
        present_session_reset();
    }
    void TearDown() override {
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_ws_engaged = 0;
        g_ws_native_wide = 0;
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        vkb_wide_configure(0, 0);
        fntrace_restore_game_started(0);
        g_vk_active = 0;
        g_headless = keep_headless_;
        gr_set_backend(0);
        FakeClock::remove();
        VkWindow::TearDown();
        std::fill(std::begin(::vram), std::end(::vram), uint16_t(0));
    }
    // One vblank; the frame it presented.
    vk_test::Grab vblank(uint32_t want, int x = 320) {
        const uint64_t frames = s_perf_head;
        sdl_vblank_present_body();
        EXPECT_EQ(s_perf_head, frames + 1);
        return vk_test::grab_when(window_, x, 240, want);
    }
    static PresentRingEntry last() {
        PresentRingEntry e{};
        EXPECT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
        return e;
    }
    std::int32_t keep_headless_ = 0;
};

TEST_F(VblankVulkan, EachDisplayKindTakesItsBranch) {
    const VblankPresentStats before = vblank_present_stats();
    EXPECT_TRUE(vk_test::shows(vblank(kRedRgb).at(320, 240), kRedRgb));

    // 24-bit colour comes as a CPU frame, unfiltered: only the 24-bit
    // pixels of the same words, never the 15-bit red.
    gpu_write_gp1(0x08000011);
    const vk_test::Grab g = vblank(kMagenta, 0);
    int magenta = 0, green = 0;
    for (int x = 0; x < g.w; ++x) {
        const uint32_t px = g.at(x, 240);
        magenta += px == kMagenta;
        green += px == kDimGreen;
        ASSERT_TRUE(px == kMagenta || px == kDimGreen || px == kBlackRgb)
            << std::hex << px << " at " << std::dec << x;
    }
    EXPECT_GT(magenta, 0);
    EXPECT_GT(green, 0);

    gpu_write_gp1(0x03000001);  // display off: one black frame
    EXPECT_TRUE(vk_test::shows(vblank(kBlackRgb).at(320, 240), kBlackRgb));
    const VblankPresentStats after = vblank_present_stats();
    EXPECT_EQ(after.presents, before.presents + 3);
    EXPECT_EQ(after.black_frames, before.black_frames + 1);
}

// A 24-bit movie frame in a 320-wide mode fills the 4:3 picture pixel for
// pixel as the software scan-out gives it (the console's 24-bit pixels,
// its last columns blanked by the trailing margin): in a 640 x 480 window
// each of its 320 pixels takes two window columns, in a 1280 x 1024 window
// four (letterboxed to 960 lines). Every 24-bit pixel of the row has its
// own colour, so a stretched or shifted picture shows wrong ones.
TEST_F(VblankVulkan, TwentyFourBitFrameShowsEachPixelInPlace) {
    // 24-bit pixel p of every line: (p, 255 - p, 7 p) as bytes red, green,
    // blue, three bytes per pixel over the 16-bit words.
    for (int y = 0; y < 240; ++y) {
        uint8_t *row = reinterpret_cast<uint8_t *>(::vram + size_t(y) * 1024);
        for (int p = 0; p < 320; ++p) {
            row[3 * p] = uint8_t(p);
            row[3 * p + 1] = uint8_t(255 - p);
            row[3 * p + 2] = uint8_t(7 * p + y);
        }
    }
    vk_renderer_restage_vram_after_savestate();
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    ASSERT_EQ(info.width, 320);
    std::vector<uint32_t> scan(size_t(320) * size_t(info.frame_height));
    ASSERT_GT(gpu_depth24_stage_scanout(&info, scan.data(), 320, g_video_depth24_trailing_margin), 120);
    // The software scan-out holds the 24-bit pixels themselves.
    EXPECT_EQ(scan[size_t(info.picture_top + 120) * 320 + 5] & 0xFFFFFFu,
              (5u << 16) | (250u << 8) | (35u + 120u));
    struct Window {
        int w, h, scale, top;
    } windows[] = {{640, 480, 2, 0}, {1280, 1024, 4, 32}};
    for (const Window &win : windows) {
        SCOPED_TRACE(win.w);
        SDL_SetWindowSize(window_, win.w, win.h);
        SDL_PumpEvents();
        const int y = 120;  // the source line checked
        const uint32_t *src = scan.data() + size_t(info.picture_top + y) * 320;
        const uint32_t first = src[0] & 0xFFFFFFu;
        const int wy = win.top + win.scale * y + win.scale / 2;
        vk_test::Grab g;
        // The swapchain follows the new window size after a frame or two
        // (a frame found out of date is dropped).
        for (int i = 0; i < 4; ++i) {
            sdl_vblank_present_body();
            g = vk_test::grab_when(window_, win.scale / 2, wy, first);
            if (g.w == win.w && g.h == win.h && vk_test::shows(g.at(win.scale / 2, wy), first)) break;
        }
        ASSERT_EQ(g.w, win.w);
        ASSERT_EQ(g.h, win.h);
        int wrong = 0, first_wrong = -1;
        for (int x = 0; x < win.w; ++x) {
            const uint32_t want = src[x / win.scale] & 0xFFFFFFu;
            if (!vk_test::shows(g.at(x, wy), want) && wrong++ == 0) first_wrong = x;
        }
        EXPECT_EQ(wrong, 0) << "first at window column " << first_wrong;
    }
}

TEST_F(VblankVulkan, NativeWideFrameShowsTheTargetOfTheDisplayedBuffer) {
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_native_wide = 1;
    gpu_ws_set_full_2d(1);
    sdl_vblank_present_body();  // engages the widescreen projection
    ASSERT_EQ(ws_native_wide_active(), 1);
    // The engine configured the wide width and selected the displayed
    // base's target; cleared green (VRAM is red), that
    // target is what the window shows.
    ASSERT_GT(s_wide_w, 320);
    ASSERT_GE(wide_find(0), 0);
    vkb_wide_clear(0, 0, 512, 0x03E0);
    EXPECT_TRUE(vk_test::shows(vblank(kGreenRgb).at(320, 240), kGreenRgb));
    EXPECT_EQ(last().mode, PRESENT_MODE_WIDE);
}

}  // namespace
