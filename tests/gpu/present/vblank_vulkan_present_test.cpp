// The vblank routine's Vulkan branches on lavapipe: a 15-bit display is
// shown from the renderer's VRAM image, a 24-bit display as a CPU frame
// made from the CPU copy of VRAM, and a disabled display as one black
// frame.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/fntrace.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/vblank_present.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_test_window.h"

// Last: Xlib defines macros such as None and Status.
#include "gpu/vulkan/vk_grab.h"

using presenttest::FakeClock;

namespace {

constexpr uint32_t kBlack = 0x000000u, kWhite = 0xFFFFFFu, kRed = 0xFF0000u;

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
        // The renderer's VRAM image starts red; the CPU copy then turns
        // white behind its back, so the window tells which one was shown.
        std::fill(std::begin(::vram), std::end(::vram), uint16_t(0x001F));
        gr_install_backend(vk_backend_get(), GR_VULKAN);
        vkb_init(::vram);
        SDL_SetWindowSize(window_, 640, 480);
        SDL_ShowWindow(window_);
        SDL_PumpEvents();
        std::string out;
        ASSERT_EQ(bring_up(&out), 1) << out;
        std::fill(std::begin(::vram), std::end(::vram), uint16_t(0xFFFF));
        keep_headless_ = g_headless;
        g_headless = 0;
        g_vk_active = 1;
        fntrace_restore_game_started(1);
        present_session_reset();
    }
    void TearDown() override {
        fntrace_restore_game_started(0);
        g_vk_active = 0;
        g_headless = keep_headless_;
        gr_set_backend(0);
        FakeClock::remove();
        VkWindow::TearDown();
        std::fill(std::begin(::vram), std::end(::vram), uint16_t(0));
    }
    // One vblank; the frame it presented.
    vk_test::Grab vblank(uint32_t want) {
        const uint64_t frames = s_perf_head;
        sdl_vblank_present_body();
        EXPECT_EQ(s_perf_head, frames + 1);
        return vk_test::grab_when(window_, 320, 240, want);
    }
    std::int32_t keep_headless_ = 0;
};

TEST_F(VblankVulkan, EachDisplayKindTakesItsBranch) {
    const VblankPresentStats before = vblank_present_stats();
    EXPECT_EQ(vblank(kRed).at(320, 240), kRed);

    gpu_write_gp1(0x08000011);  // 24-bit colour: every byte 0xFF is white
    EXPECT_EQ(vblank(kWhite).at(320, 240), kWhite);

    gpu_write_gp1(0x03000001);  // display off: one black frame
    EXPECT_EQ(vblank(kBlack).at(320, 240), kBlack);
    const VblankPresentStats after = vblank_present_stats();
    EXPECT_EQ(after.presents, before.presents + 3);
    EXPECT_EQ(after.black_frames, before.black_frames + 1);
}

}  // namespace
