// The vblank routine's wide frames on the software path: a native-wide
// frame at 16:9 asks the backend for the wide surface of the displayed
// buffer (426 columns for a 320 display) and records a wide present; when
// the backend has no wide surface the frame falls back to the canonical
// one and the ring entry says so.

#include <gtest/gtest.h>

#include "core/fntrace.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/vblank_present.h"

using presenttest::FakeClock;

namespace {

struct WideCall {
    int calls = 0, pitch = 0, base = 0, y = 0, h = 0;
    int result = 0;
};
WideCall s_wide;

int fake_render_wide(uint32_t *out, int pitch, int base, int y, int h) {
    ++s_wide.calls;
    s_wide.pitch = pitch, s_wide.base = base, s_wide.y = y, s_wide.h = h;
    if (s_wide.result > 0 && out) out[0] = 0xFF00FF00u;
    return s_wide.result;
}

class WidePresent : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::install();
        gr_set_backend(0);
        gpu_init();
        gpu_write_gp1(0x08000001);                       // 320 wide
        gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000);
        ops_ = *gr_current_ops();
        ops_.render_wide_display = fake_render_wide;
        gr_install_backend(&ops_, GR_SOFTWARE);
        keep_headless_ = g_headless;
        g_headless = 0;
        g_video_aspect_num = 16;
        g_video_aspect_den = 9;
        g_ws_native_wide = 1;
        gpu_ws_set_full_2d(1);
        fntrace_restore_game_started(1);
        present_session_reset();
        s_wide = WideCall{};
    }
    void TearDown() override {
        fntrace_restore_game_started(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_ws_engaged = 0;
        g_ws_native_wide = 0;
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_headless = keep_headless_;
        gr_set_backend(0);
        FakeClock::remove();
    }
    static PresentRingEntry last() {
        PresentRingEntry e{};
        EXPECT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
        return e;
    }
    GpuBackendOps ops_{};
    std::int32_t keep_headless_ = 0;
};

TEST_F(WidePresent, NativeWideFrameShowsTheWideSurface) {
    s_wide.result = 426 * 240;
    sdl_vblank_present();  // engages the widescreen projection
    ASSERT_EQ(ws_native_wide_active(), 1);
    sdl_vblank_present();
    const PresentRingEntry e = last();
    EXPECT_EQ(e.mode, PRESENT_MODE_WIDE);
    EXPECT_EQ(e.present_width, 426);
    EXPECT_EQ(e.wide_fallback, 0);
    EXPECT_GE(s_wide.calls, 1);
    EXPECT_EQ(s_wide.pitch, 426 * 4);
    EXPECT_EQ(s_wide.base, 0);
    EXPECT_EQ(s_wide.y, 0);
    EXPECT_EQ(s_wide.h, 240);
}

TEST_F(WidePresent, WithoutAWideSurfaceTheFrameFallsBackToCanonical) {
    s_wide.result = 0;
    sdl_vblank_present();
    sdl_vblank_present();
    const PresentRingEntry e = last();
    EXPECT_GE(s_wide.calls, 1);
    EXPECT_EQ(e.mode, PRESENT_MODE_CANONICAL);
    EXPECT_EQ(e.wide_fallback, 1);
    EXPECT_EQ(e.present_width, 320);
}

TEST_F(WidePresent, NativeFourThirdsAndBackendsWithoutWideFramesStayNarrow) {
    // A 4:3 window: widescreen engaged in mode 0 gives canonical frames, and
    // no wide surface is asked for.
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    s_wide.result = 426 * 240;
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_EQ(last().mode, PRESENT_MODE_CANONICAL);
    EXPECT_EQ(last().present_width, 320);
    EXPECT_EQ(s_wide.calls, 0);

    // 16:9, but the backend renders no wide frames.
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    ops_.render_wide_display = nullptr;
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_EQ(last().mode, PRESENT_MODE_CANONICAL);
    EXPECT_EQ(last().wide_fallback, 0);
    EXPECT_EQ(last().present_width, 320);
}

}  // namespace
