// Replays a small recorded GP0/GP1 command stream through the ports and
// checks the renderer calls it produces.

#include <gtest/gtest.h>

#include "gpu/core/gpu.h"
#include "recording_backend.h"
#include "replay_stream.h"

using namespace gputest;

namespace {

TEST(GpuReplay, RecordedFrameProducesExpectedRendererCalls) {
    const auto stream = replay::load(std::string(TESSARY_FIXTURE_DIR) + "/gpu/gp0_replay.txt");
    ASSERT_EQ(stream.size(), 49u);
    reset_with_recorder();
    replay::run(stream);

    const std::vector<Call> want = {
        {"fill_rect", {0, 0, 320, 240, 0x0842}},
        {"vram_transfer_in", {640, 0, 2, 2, 0x001F, 0x03E0}},
        {"draw_flat_triangle", {8, 4, 72, 4, 8, 68, 0x7C00}},
        {"draw_gouraud_triangle", {18, 20, 0x7C00, 56, 20, 0x03E0, 18, 52, 0x001F}},
        {"draw_gouraud_triangle", {18, 52, 0x001F, 56, 20, 0x03E0, 56, 52, 0x7FFF}},
        {"draw_textured_rect", {108, 104, 16, 16, 0, 0, 0, 480, 5}},
        {"draw_line", {108, 204, 208, 224, 0x7FFF}},
        {"draw_shaded_line", {8, 4, 0x001F, 24, 20, 0x03E0}},
        {"draw_shaded_line", {24, 20, 0x03E0, 8, 36, 0x7C00}},
        {"copy_rect", {640, 0, 768, 0, 2, 2}},
        {"draw_flat_rect", {18, 14, 1, 1, 0x7FFF}},
    };
    EXPECT_EQ(draws(), want);

    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    EXPECT_EQ(gpu_read_gpustat(), 0x14020205u);  // page and dither, hres 320, display on
    EXPECT_EQ(vram[640], 0x001F);
    EXPECT_EQ(vram[641], 0x7FFF);
    EXPECT_EQ(vram[1024 + 640], 0x7C00);
    EXPECT_EQ(vram[1024 + 641], 0x03E0);
    EXPECT_EQ(named("set_draw_offset"), (std::vector<Call>{{"set_draw_offset", {8, 4}}}));
    // The reset turns dithering off, then E1 turns it on.
    EXPECT_EQ(named("set_dither"), (std::vector<Call>{{"set_dither", {0}}, {"set_dither", {1}}}));
}

}  // namespace
