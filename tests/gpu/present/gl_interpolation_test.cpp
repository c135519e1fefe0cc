// Frame interpolation of the OpenGL present: the rates it takes or refuses
// with their lines, the blend and suspension setters; then in a window on a
// virtual X server with Mesa's software OpenGL and a fake clock: two source
// frames at 30 a second shown at 60 presents a second, the in-between
// picture half-way between them, and the normal present while suspended.

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/host_ledger.h"
#include "gpu/present/present_globals.h"
#include "present_window.h"

namespace {

namespace d = gl_present_detail;

std::string set_interp(int enable, double host, double target, double source, int mode) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(enable, host, target, source, mode);
    return testing::internal::GetCapturedStdout();
}

TEST(GlInterpolationSettings, RatesTakenOrRefusedWithTheirLines) {
    struct Case {
        int enable;
        double host, target, source;
        int mode;
        const char* line;
        double want_target;
    } cases[] = {
        {1, 144, 0, 29.97, 0,
         "tessary: GL temporal frame blending enabled: 144.0 presents/s from 29.970 guest frames/s on the "
         "render "
         "thread (linear blend; no motion vectors)\n",
         144},
        // A target below the source is raised to it.
        {1, 30, 0, 59.94, 1,
         "tessary: GL temporal frame blending enabled: 59.9 presents/s from 59.940 guest frames/s on the "
         "render "
         "thread (change-adaptive blend; no motion vectors)\n",
         59.94},
        {1, 60, 120, 59.94, 2,
         "tessary: GL temporal frame blending enabled: 120.0 presents/s from 59.940 guest frames/s on the "
         "render "
         "thread (hold, in-between frames from render passes; no motion vectors)\n",
         120},
        {1, 60, 1200, 59.94, 0, "tessary: GL temporal frame blending disabled (host 60.0 Hz)\n", 0},
        {1, 60, 120, 0.5, 0, "tessary: GL temporal frame blending disabled (host 60.0 Hz)\n", 0},
        {1, 60, 120, 1001, 0, "tessary: GL temporal frame blending disabled (host 60.0 Hz)\n", 0},
        {0, 75, 120, 59.94, 0, "tessary: GL temporal frame blending disabled (host 75.0 Hz)\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(set_interp(c.enable, c.host, c.target, c.source, c.mode), c.line);
        int on = -1;
        double host = 0, target = -1;
        gl_renderer_interpolation_diag(&on, nullptr, nullptr, &host, &target, nullptr);
        EXPECT_EQ(on, c.want_target > 0 ? 1 : 0);
        EXPECT_DOUBLE_EQ(host, c.host);
        EXPECT_DOUBLE_EQ(target, c.want_target);
        EXPECT_EQ(d::s_interp_blend_mode, c.mode == 1 ? 1 : 0);
        EXPECT_EQ(d::s_interp_hold, c.mode == 2 ? 1 : 0);
    }
}

TEST(GlInterpolationSettings, ChangesResetTheHistoryAndSuspensionHandsBackTheCadence) {
    gl_renderer_set_interpolation_suspended(0);  // as a session starts
    set_interp(1, 60, 120, 59.94, 0);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(1), 0);
    EXPECT_EQ(d::s_interp_blend_mode, 1);

    // Pretend two captured frames and a running schedule.
    auto fake_history = [] {
        d::s_interp_valid = 2;
        d::s_interp_w = 320;
        d::s_interp_schedule.present_interval = 5;
    };
    fake_history();
    gl_renderer_set_interpolation_suspended(0);  // no change: kept
    EXPECT_EQ(d::s_interp_valid, 2);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(d::s_interp_valid, 0);
    EXPECT_EQ(d::s_interp_w, 0);
    EXPECT_EQ(d::s_interp_schedule.present_interval, 0.0);
    gl_renderer_set_interpolation_suspended(0);
    fake_history();
    set_interp(1, 60, 120, 59.94, 1);  // same rates: kept
    EXPECT_EQ(d::s_interp_valid, 2);
    set_interp(1, 60, 144, 59.94, 1);
    EXPECT_EQ(d::s_interp_valid, 0);

    // Without a context interpolation never owns the cadence.
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    // The flip-aware source line only while interpolation is on.
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: GL temporal blending follows guest frame flips (flip-aware source)\n");
    gl_renderer_set_interpolation_source(0);
    set_interp(0, 60, 0, 0, 0);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    gl_renderer_set_interpolation_source(0);
}

// The centre pixel of every picture, read right before each swap.
std::vector<std::array<int, 3>> g_centres;
void read_centre(int w, int h) {
    uint8_t px[4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    g_centres.push_back({px[0], px[1], px[2]});
}
GlPresentServices centre_services() {
    GlPresentServices sv{};
    sv.overlay_draw = read_centre;
    return sv;
}
const GlPresentServices kCentre = centre_services();

class GlInterpolationWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!test_common::shared_x_server()->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // The present reads its probe switch once per process; the other
        // window tests of this suite expect it on.
        setenv("PSX_GL_PRESENT_PROBE", "1", 1);
        gl_renderer_prepare_threads();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        keep_vsync_ = g_video_vsync;
        g_video_vsync = 0;
        gl_present_set_services(&kCentre);
        ASSERT_NO_FATAL_FAILURE(
            presenttest::open_present_window("gl interpolation test", 320, 240, 1, &window_));
        presenttest::FakeClock::install();
    }
    void TearDown() override {
        presenttest::FakeClock::remove();
        set_interp(0, 60, 0, 0, 0);
        gl_renderer_set_interpolation_suspended(0);
        gl_renderer_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        gl_present_set_services(nullptr);
        g_video_vsync = keep_vsync_;
        sw_renderer_init(vram);
        if (test_common::shared_x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void fill(uint16_t colour) {
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = colour;
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
    }
    SDL_Window* window_ = nullptr;
    int keep_vsync_ = 0;
};

bool near(const std::array<int, 3>& got, int r, int g, int b) {
    return std::abs(got[0] - r) <= 2 && std::abs(got[1] - g) <= 2 && std::abs(got[2] - b) <= 2;
}

TEST_F(GlInterpolationWindow, TwoPresentsPerSourceFrameBlendHalfWay) {
    set_interp(1, 60, 60, 30, 0);
    gl_renderer_set_interpolation_suspended(0);
    ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    g_centres.clear();
    const uint64_t swaps0 = d::s_interp_swaps, events0 = gl_renderer_pres_total();

    fill(0x001F);  // red
    const uint64_t t0 = presenttest::FakeClock::now;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    fill(0x7C00);  // blue
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);

    ASSERT_EQ(d::s_interp_swaps - swaps0, 4u);
    ASSERT_EQ(g_centres.size(), 4u);
    EXPECT_TRUE(near(g_centres[0], 248, 0, 0));
    EXPECT_TRUE(near(g_centres[1], 248, 0, 0));
    // Half-way through the second source interval: half red, half blue.
    EXPECT_TRUE(near(g_centres[2], 124, 0, 124)) << g_centres[2][0] << "," << g_centres[2][2];
    EXPECT_TRUE(near(g_centres[3], 0, 0, 248));
    // Each in-between picture is an event of its own kind; the presenter
    // waited out two source intervals of 1/30 s.
    GlPresentEvent e{};
    ASSERT_EQ(gl_renderer_pres_total() - events0, 4u);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 4);
    EXPECT_NEAR(double(presenttest::FakeClock::now - t0), 2 * 1e6 / 30, 200);
    // The current capture is what a held screen shows.
    EXPECT_EQ(d::s_hold_kind, 2);
    EXPECT_EQ(d::s_hold_image.tex, int32_t(gl_detail::s_interp_tex[d::s_interp_cur]));

    // While it owns the cadence the wall-clock pacer stands aside.
    const int keep_interp = g_frame_interpolation, keep_gl = g_gl_active;
    const double keep_period = g_frame_period_ms;
    g_frame_interpolation = 1, g_gl_active = 1, g_frame_period_ms = 1000.0 / 59.94;
    EXPECT_EQ(present_should_wall_pace(), 0);

    // Suspended (a movie, a native 4:3 frame): the plain present, one swap.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(present_should_wall_pace(), 1);
    g_frame_interpolation = keep_interp, g_gl_active = keep_gl, g_frame_period_ms = keep_period;
    fill(0x03E0);  // green
    g_centres.clear();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(g_centres.size(), 1u);
    EXPECT_TRUE(near(g_centres[0], 0, 248, 0));
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, 0);
    gl_renderer_set_interpolation_suspended(0);
}

// Each source frame the interpolation presents notes the time it waited
// and presented for the render-pass planner, which plans from them: two
// source frames of 1/30 s on the fake clock, spent waiting.
TEST_F(GlInterpolationWindow, EachSourceFrameNotesItsTimeForTheRenderPassPlanner) {
    set_interp(1, 60, 60, 30, 0);
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_pass_plan_reset_session();
    fill(0x001F);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    fill(0x7C00);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // The planner works for interpolation of guest flips.
    d::s_interp_source = 1;
    uint32_t phases[4], candidates = 0;
    gl_renderer_pass_plan(1, 0, phases, 4, &candidates);
    d::s_interp_source = 0;
    GlPassPlanDiag diag{};
    gl_renderer_pass_plan_diag(&diag);
    EXPECT_EQ(diag.plans, 1u) << "the planner saw the noted intervals";
    EXPECT_NEAR(diag.idle_ms + diag.present_ms, 2000.0 / 30.0, 1.0);
    EXPECT_GT(diag.idle_ms, 0.0);
}

// Two source frames of 1/30 s whose blended presents each take 5 ms
// before their swap (on the fake clock). Dynamic resolution's host-cost
// ledger: the interpolation's wait total holds only the waits, not the
// presents between them, and each blend drawn counts once. The render-pass
// planner keeps two presents' time free: two of 5 ms, not two source
// frames' worth of presents.
void slow_overlay(int, int) { presenttest::FakeClock::now += 5000; }
GlPresentServices slow_services() {
    GlPresentServices sv{};
    sv.overlay_draw = slow_overlay;
    return sv;
}
const GlPresentServices kSlow = slow_services();

TEST_F(GlInterpolationWindow, BlendedPresentsAreCostedOneByOneApartFromTheWaits) {
    set_interp(1, 60, 60, 30, 0);
    gl_renderer_set_interpolation_suspended(0);
    gl_present_set_services(&kSlow);
    gl_renderer_set_dynamic_resolution(1);
    gl_renderer_pass_plan_reset_session();
    fill(0x001F);
    uint64_t before[6] = {}, after[6] = {};
    gl_renderer_host_ledger(before);
    const uint64_t swaps0 = d::s_interp_swaps, t0 = presenttest::FakeClock::now;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    fill(0x7C00);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_host_ledger(after);
    gl_renderer_set_dynamic_resolution(0);
    gl_present_set_services(&kCentre);
    ASSERT_EQ(d::s_interp_swaps - swaps0, 4u);
    EXPECT_EQ(after[kLedgerInterpPairs] - before[kLedgerInterpPairs], 4u);
    // The waits and the four presents' 20 ms are apart within the time
    // that passed.
    const uint64_t waited = after[kLedgerInterpWaitTicks] - before[kLedgerInterpWaitTicks];
    EXPECT_GT(waited, 0u);
    EXPECT_LE(waited + 4 * 5000, presenttest::FakeClock::now - t0);
    d::s_interp_source = 1;
    uint32_t phases[4], candidates = 0;
    gl_renderer_pass_plan(1, 0, phases, 4, &candidates);
    d::s_interp_source = 0;
    GlPassPlanDiag diag{};
    gl_renderer_pass_plan_diag(&diag);
    ASSERT_EQ(diag.plans, 1u);
    EXPECT_NEAR(diag.present_reserve_ms, 2 * 5.0, 0.5);
}

}  // namespace
