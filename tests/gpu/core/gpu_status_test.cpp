// GPU state, GPUSTAT, GP1 display control and the GPUREAD info latch.
// Blanking the display in native-wide mode with reveal clearing wipes the
// side margins of every framebuffer shown.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

uint32_t gp1(uint32_t cmd, uint32_t arg) { return (cmd << 24) | arg; }

TEST(GpuStatus, PowerOnStatusWordFollowsVideoMode) {
    gr_install_backend(&recording_ops(), GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    gpu_init();
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    gpu_set_power_on_video_mode(1);
    gpu_init();
    EXPECT_EQ(gpu_read_gpustat(), 0x14900000u);
    // A GP1 reset returns to NTSC timing even on a PAL console.
    gpu_write_gp1(gp1(0x00, 0));
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    gpu_set_power_on_video_mode(0);
}

TEST(GpuStatus, StatusBitsMirrorTheirSources) {
    reset_with_recorder();
    // E1: page x 5, page y 1, blend 2, depth 1, dither, draw to display, texture disable.
    gp0({0xE1000000u | 5 | (1 << 4) | (2 << 5) | (1 << 7) | (1 << 9) | (1 << 10) | (1 << 11)});
    gp0({0xE6000003u});
    gpu_write_gp1(gp1(0x03, 0));  // display on
    gpu_write_gp1(gp1(0x04, 2));  // DMA direction 2
    gpu_write_gp1(gp1(0x08, 3 | (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 7)));
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & 0xF, 5u);
    EXPECT_EQ((s >> 4) & 1, 1u);
    EXPECT_EQ((s >> 5) & 3, 2u);
    EXPECT_EQ((s >> 7) & 3, 1u);
    EXPECT_EQ((s >> 9) & 7, 7u);         // dither, draw to display, set mask
    EXPECT_EQ((s >> 12) & 1, 1u);        // check mask
    EXPECT_EQ((s >> 14) & 3, 3u);        // reverse, texture disable
    EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu);  // hres2, hres1 3, vres, PAL, 24-bit, interlace
    EXPECT_EQ((s >> 23) & 1, 0u);        // display enabled
    EXPECT_EQ((s >> 25) & 1, 1u);        // DMA request for a non-zero direction
    EXPECT_EQ((s >> 26) & 1, 1u);
    EXPECT_EQ((s >> 27) & 1, 0u);  // no VRAM read
    EXPECT_EQ((s >> 28) & 1, 1u);
    EXPECT_EQ((s >> 29) & 3, 2u);
    gpu_write_gp1(gp1(0x04, 0));
    EXPECT_EQ((gpu_read_gpustat() >> 25) & 1, 0u);
}

TEST(GpuStatus, DisplayModeClearsInterlaceFieldAndIgnoresTopBits) {
    reset_with_recorder();
    gpu_write_gp1(gp1(0x08, 1 << 5));
    g_gpu.interlace_field = 1;
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1, 1u);
    gpu_write_gp1(gp1(0x48, 1));  // 48h acts as 08h: interlace off, hres1 1
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ((s >> 13) & 1, 0u);
    EXPECT_EQ((s >> 22) & 1, 0u);
    EXPECT_EQ((s >> 17) & 3, 1u);
}

TEST(GpuStatus, ResetKeepsVramAndDisplayHistory) {
    reset_with_recorder();
    ws_frame_base_count = 0;
    vram[1234] = 0x7FFF;
    gpu_write_gp1(gp1(0x05, 320));
    gpu_write_gp1(gp1(0x03, 0));
    gpu_write_gp1(gp1(0x06, 0x123 | (0x456 << 12)));
    gpu_write_gp1(gp1(0x07, 20 | (200 << 10)));
    gp0({0xE1000000u | 0x3FF, 0xE5000000u | 7});
    calls().clear();
    gpu_write_gp1(gp1(0x00, 0));
    EXPECT_EQ(vram[1234], 0x7FFF);
    ASSERT_EQ(ws_frame_base_count, 1);
    EXPECT_EQ(ws_frame_bases[0], 320u);
    EXPECT_EQ(g_gpu.display_disabled, 1u);
    EXPECT_EQ(g_gpu.h_display_x1, 512u);
    EXPECT_EQ(g_gpu.h_display_x2, 3072u);
    EXPECT_EQ(g_gpu.v_display_y1, 16u);
    EXPECT_EQ(g_gpu.v_display_y2, 256u);
    EXPECT_EQ(g_gpu.draw_offset_x, 0);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    // The backend is initialised again and told dithering is off.
    ASSERT_GE(calls().size(), 2u);
    EXPECT_EQ(calls()[0].op, "init");
    EXPECT_EQ(named("set_dither").size(), 1u);
    // Only power-on clears VRAM.
    gpu_init();
    EXPECT_EQ(vram[1234], 0);
}

TEST(GpuStatus, BlankingWithRevealClearingWipesEveryShownFramebuffer) {
    reset_with_recorder();
    ws_frame_base_count = 0;
    gpu_write_gp1(gp1(0x05, 0));
    gpu_write_gp1(gp1(0x05, 320));
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_clear_reveal(1);
    gpu_write_gp1(gp1(0x03, 0));
    calls().clear();
    gpu_write_gp1(gp1(0x03, 1));
    EXPECT_EQ(named("wide_clear_margins"), (std::vector<Call>{{"wide_clear_margins", {0, 0, 512, 0, 3}},
                                                              {"wide_clear_margins", {320, 0, 512, 0, 3}}}));
    calls().clear();
    gpu_write_gp1(gp1(0x03, 1));  // already blank
    gpu_write_gp1(gp1(0x03, 0));  // enabling wipes nothing
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_write_gp1(gp1(0x03, 1));  // projection widescreen has no margins
    gpu_write_gp1(gp1(0x03, 0));
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_clear_reveal(0);
    gpu_write_gp1(gp1(0x03, 1));
    EXPECT_TRUE(named("wide_clear_margins").empty());
    gpu_ws_configure(4, 3, 0, 0, 0);
    ws_frame_base_count = 0;
}

TEST(GpuStatus, DisplayStartHistoryKeepsFourDistinctValues) {
    reset_with_recorder();
    ws_frame_base_count = 0;
    for (uint32_t x : {0u, 320u, 0u, 640u, 960u, 0u}) gpu_write_gp1(gp1(0x05, x | (5 << 10)));
    ASSERT_EQ(ws_frame_base_count, 4);
    EXPECT_EQ(ws_frame_bases[0], 0u);
    EXPECT_EQ(ws_frame_bases[1], 320u);
    EXPECT_EQ(ws_frame_bases[2], 640u);
    EXPECT_EQ(ws_frame_bases[3], 960u);
    gpu_write_gp1(gp1(0x05, 100));
    EXPECT_EQ(ws_frame_bases[0], 320u);
    EXPECT_EQ(ws_frame_bases[1], 640u);
    EXPECT_EQ(ws_frame_bases[2], 960u);
    EXPECT_EQ(ws_frame_bases[3], 100u);
    EXPECT_EQ(g_gpu.display_area_x, 100u);
    EXPECT_EQ(g_gpu.display_area_y, 0u);
}

TEST(GpuStatus, InfoSelectorsLatchGpuread) {
    reset_with_recorder();
    gp0({0xE2000000u | 0xABCDE, 0xE3000000u | 17 | (33u << 10), 0xE4000000u | 300 | (250u << 10),
         0xE5000000u | (0x7FFu) | (0x400u << 11)});  // offset x -1, y -1024
    struct Case {
        uint32_t sel, want;
    } cases[] = {
        {2, 0xABCDE},
        {3, (33u << 10) | 17},
        {4, (250u << 10) | 300},
        {5, ((uint32_t(-1024) << 11) & 0x3FF800) | 0x7FF},
        {7, 2},
        {8, 0},
    };
    for (const Case &c : cases) {
        gpu_write_gp1(gp1(0x10, c.sel));
        EXPECT_EQ(gpu_read_gpuread(), c.want) << "selector " << c.sel;
    }
    gpu_write_gp1(gp1(0x10, 7));
    for (uint32_t keep : {0u, 1u, 6u, 9u, 15u}) {
        gpu_write_gp1(gp1(0x1F, keep));  // 1Fh is an info command too
        EXPECT_EQ(gpu_read_gpuread(), 2u) << "selector " << keep;
    }
}

TEST(GpuStatus, VerticalRangeHoldsTwentyFourBitPresentOnHeightChange) {
    reset_with_recorder();
    gpu_write_gp1(gp1(0x08, 1 << 4));
    gpu_write_gp1(gp1(0x07, 16 | (256u << 10)));
    EXPECT_EQ(g_gpu.s_d24_present_hold, 0);
    g_gpu.s_d24_upload_x1 = 640;
    gpu_write_gp1(gp1(0x07, 16 | (240u << 10)));
    EXPECT_EQ(g_gpu.s_d24_present_hold, 3);
    EXPECT_EQ(g_gpu.s_d24_upload_x1, 0u);
    EXPECT_EQ(g_gpu.s_d24_prev_disp_h, 224u);
    EXPECT_EQ(g_gpu.v_display_y2, 240u);
}

using GpuStatusDeathTest = ::testing::Test;

TEST(GpuStatusDeathTest, UndefinedGp1CommandsHalt) {
    gr_install_backend(&recording_ops(), GR_SOFTWARE);
    EXPECT_EXIT(gpu_write_gp1(0x09000000u), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x09 \\(word 0x09000000\\)");
    EXPECT_EXIT(gpu_write_gp1(0xE0123456u), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x20 \\(word 0xE0123456\\)");
}

TEST(GpuStatusDeathTest, PollHackFakesVblankEveryThousandReads) {
    // The variable is read once per process, so each setting runs in a child.
    auto run = [](const char *value) {
        if (value)
            setenv("PSX_POLLHACK_VBLANK", value, 1);
        else
            unsetenv("PSX_POLLHACK_VBLANK");
        reset_with_recorder();
        uint32_t before = 0;
        for (int i = 1; i < 1000; ++i) before = gpu_read_gpustat();
        const uint32_t after = gpu_read_gpustat();  // the 1000th read
        const bool flipped = ((before ^ after) >> 31) & 1;
        std::exit(flipped ? 3 : 4);
    };
    EXPECT_EXIT(run("1"), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(run("0"), ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(run(nullptr), ::testing::ExitedWithCode(4), "");
}

}  // namespace
