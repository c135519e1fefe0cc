// The display controls of mods and the debug server: which aspects, vblank
// rates, interpolation rates, blends and sources are taken, the line each
// choice or refusal prints, what a refusal leaves alone, and the netplay
// own-view choices.

#include <gtest/gtest.h>

#include <string>

#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"

namespace {

struct DisplayControls : testing::Test {
    void SetUp() override {
        num = g_video_aspect_num, den = g_video_aspect_den, adaptive = g_ws_adaptive_view;
        max_num = g_ws_adaptive_max_num, max_den = g_ws_adaptive_max_den;
        vsync = g_video_vsync, renderer = g_video_renderer, native = g_mod_native_vblank_rate;
        period = g_frame_period_ms, guest = g_guest_frame_period_ms;
        interp = g_frame_interpolation, fps = g_frame_interpolation_fps;
        blend = g_frame_interpolation_blend, source = g_frame_interpolation_source;
        viewport = g_netplay_local_viewport, view_aspect = g_netplay_local_viewport_aspect;
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_ws_adaptive_view = 0;
    }
    void TearDown() override {
        g_video_aspect_num = num, g_video_aspect_den = den, g_ws_adaptive_view = adaptive;
        g_ws_adaptive_max_num = max_num, g_ws_adaptive_max_den = max_den;
        g_video_vsync = vsync, g_video_renderer = renderer, g_mod_native_vblank_rate = native;
        g_frame_period_ms = period, g_guest_frame_period_ms = guest;
        g_frame_interpolation = interp, g_frame_interpolation_fps = fps;
        g_frame_interpolation_blend = blend, g_frame_interpolation_source = source;
        g_netplay_local_viewport = viewport, g_netplay_local_viewport_aspect = view_aspect;
    }
    int num, den, adaptive, max_num, max_den, vsync, renderer, native, interp, fps, blend, source, viewport,
        view_aspect;
    double period, guest;
};

// Runs `call` and returns what it printed on standard output and error.
template <typename F>
std::pair<std::string, std::string> printed(F call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
}

TEST_F(DisplayControls, FixedAspectsNoNarrowerThanFourThirds) {
    struct Case {
        unsigned num, den;
        int ok;
    } cases[] = {{4, 3, 1}, {16, 9, 1}, {21, 9, 1},  {32, 9, 1}, {99, 99, 0},
                 {5, 4, 0}, {0, 9, 0},  {100, 9, 0}, {16, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_ws_adaptive_view = 1;
        int got = -1;
        const auto [out, err] = printed([&] { got = psx_mod_set_fixed_display_aspect(c.num, c.den); });
        EXPECT_EQ(got, c.ok);
        const std::string pair = std::to_string(c.num) + ":" + std::to_string(c.den);
        if (c.ok) {
            EXPECT_EQ(out, "tessary: mod selected fixed display aspect " + pair + "\n");
            EXPECT_EQ(g_video_aspect_num, int(c.num));
            EXPECT_EQ(g_video_aspect_den, int(c.den));
            EXPECT_EQ(g_ws_adaptive_view, 0);
        } else {
            EXPECT_EQ(err, "tessary: mod rejected invalid display aspect " + pair + "\n");
            EXPECT_EQ(g_video_aspect_num, 4);  // left as it was
            EXPECT_EQ(g_ws_adaptive_view, 1);
        }
    }
}

TEST_F(DisplayControls, AdaptiveAspectLimitOrNoLimit) {
    g_video_aspect_num = 16, g_video_aspect_den = 9;
    auto [out, err] = printed([] { EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1); });
    EXPECT_EQ(out,
              "tessary: mod selected adaptive display aspect (initial 16:9, fit to window, no upper aspect "
              "limit)\n");
    EXPECT_EQ(g_ws_adaptive_view, 1);
    EXPECT_EQ(g_ws_adaptive_max_num, 0);
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_adaptive_display_aspect(21, 9), 1); });
    EXPECT_EQ(out, "tessary: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n");
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 9), 0); });
    EXPECT_EQ(err, "tessary: mod rejected invalid adaptive display aspect 0:9\n");
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
    EXPECT_EQ(g_video_aspect_num, 16);  // the current aspect stays the initial one
}

TEST_F(DisplayControls, NativeVblankRates) {
    struct Case {
        unsigned rate;
        int ok, vsync;
        double period;
        const char* line;
    } cases[] = {
        {60, 1, 1, 1000.0 / 60,
         "tessary: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n"},
        {120, 1, 0, 1000.0 / 120,
         "tessary: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n"},
        {0, 1, 0, 0.0, "tessary: mod selected uncapped native guest VBlank pacing\n"},
        {59, 0, 1, 20.0, "tessary: mod rejected invalid native VBlank rate 59 FPS\n"},
        {1001, 0, 1, 20.0, "tessary: mod rejected invalid native VBlank rate 1001 FPS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        g_video_vsync = 1, g_mod_native_vblank_rate = 0, g_frame_period_ms = g_guest_frame_period_ms = 20.0;
        int got = -1;
        const auto [out, err] = printed([&] { got = psx_mod_set_native_vblank_rate(c.rate); });
        EXPECT_EQ(got, c.ok);
        EXPECT_EQ(c.ok ? out : err, c.line);
        EXPECT_EQ(g_video_vsync, c.vsync);
        EXPECT_EQ(g_mod_native_vblank_rate, c.ok);
        EXPECT_DOUBLE_EQ(g_frame_period_ms, c.period);
        EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, c.period);
    }
}

TEST_F(DisplayControls, InterpolationRateBlendAndSource) {
    g_video_vsync = 1, g_video_renderer = 0, g_frame_interpolation = 0, g_frame_interpolation_fps = 77;
    auto [out, err] = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation(59), 0); });
    EXPECT_EQ(err, "tessary: mod rejected invalid interpolated frame rate 59 FPS\n");
    EXPECT_EQ(g_frame_interpolation, 0);
    EXPECT_EQ(g_video_vsync, 1);
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation(0), 1); });
    EXPECT_EQ(
        out,
        "tessary: mod selected display-refresh presentation-only temporal blending; guest timing remains "
        "stock (no motion vectors)\n");
    EXPECT_EQ(g_frame_interpolation, 1);
    EXPECT_EQ(g_frame_interpolation_fps, 0);  // the display's refresh
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_vsync, 0);
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation(144), 1); });
    EXPECT_EQ(
        out,
        "tessary: mod selected presentation-only temporal blending at 144 presents/s; guest timing remains "
        "stock (no motion vectors)\n");

    struct Blend {
        unsigned mode;
        const char* line;
    } blends[] = {
        {0, "tessary: frame-interpolation blend = linear crossfade\n"},
        {1, "tessary: frame-interpolation blend = motion-adaptive clarity\n"},
        {2, "tessary: frame-interpolation blend = hold (render passes supply in-between frames)\n"}};
    for (const Blend& b : blends) {
        std::tie(out, err) = printed([&] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(b.mode), 1); });
        EXPECT_EQ(out, b.line);
        EXPECT_EQ(g_frame_interpolation_blend, int(b.mode));
    }
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(3), 0); });
    EXPECT_EQ(err, "tessary: mod rejected invalid frame-interpolation blend 3\n");
    EXPECT_EQ(g_frame_interpolation_blend, 2);

    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation_source(1), 1); });
    EXPECT_EQ(out, "tessary: frame-interpolation source = guest frame flips\n");
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation_source(0), 1); });
    EXPECT_EQ(out, "tessary: frame-interpolation source = every guest VBlank\n");
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_mod_set_frame_interpolation_source(2), 0); });
    EXPECT_EQ(err, "tessary: mod rejected invalid frame-interpolation source 2\n");
    EXPECT_EQ(g_frame_interpolation_source, 0);
}

TEST_F(DisplayControls, NetplayOwnViewChoices) {
    g_netplay_local_viewport = 1;
    struct Case {
        int choice, from_num, from_den;
        int num, den, adaptive;
    } cases[] = {
        {1, 4, 3, 16, 9, 0},   {2, 4, 3, 21, 9, 0},  {3, 4, 3, 16, 9, 1}, {4, 21, 9, 21, 9, 0},
        {4, 42, 18, 21, 9, 0}, {4, 32, 9, 16, 9, 0}, {0, 4, 3, 4, 3, 0},  // no choice: the aspect is left
                                                                          // alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + " from " + std::to_string(c.from_num) + ":" +
                     std::to_string(c.from_den));
        g_netplay_local_viewport_aspect = c.choice;
        g_video_aspect_num = c.from_num, g_video_aspect_den = c.from_den, g_ws_adaptive_view = 0;
        printed([] { apply_netplay_local_viewport_aspect(1); });
        EXPECT_EQ(g_video_aspect_num, c.num);
        EXPECT_EQ(g_video_aspect_den, c.den);
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive);
    }
    // Off, or without the own view: nothing changes.
    g_netplay_local_viewport_aspect = 2;
    g_video_aspect_num = 4, g_video_aspect_den = 3;
    apply_netplay_local_viewport_aspect(0);
    EXPECT_EQ(g_video_aspect_num, 4);
    g_netplay_local_viewport = 0;
    apply_netplay_local_viewport_aspect(1);
    EXPECT_EQ(g_video_aspect_num, 4);
}

TEST_F(DisplayControls, DebugAspectAppliesOrRefuses) {
    auto [out, err] = printed([] { EXPECT_EQ(psx_debug_display_aspect(16, 9, 0), 1); });
    EXPECT_EQ(out, "tessary: mod selected fixed display aspect 16:9\n");
    EXPECT_EQ(g_video_aspect_num, 16);
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_debug_display_aspect(5, 4, 0), 0); });
    EXPECT_EQ(err, "tessary: mod rejected invalid display aspect 5:4\n");
    EXPECT_EQ(g_video_aspect_num, 16);
    std::tie(out, err) = printed([] { EXPECT_EQ(psx_debug_display_aspect(0, 0, 1), 1); });
    EXPECT_EQ(g_ws_adaptive_view, 1);
}

TEST(DisplayControlsHud, HudSizeZeroOrOne) {
    const int keep = ws_auto_ui_proportional;
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(1), 1);
    EXPECT_EQ(ws_auto_ui_proportional, 1);
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(2), 0);
    EXPECT_EQ(ws_auto_ui_proportional, 1);
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(0), 1);
    EXPECT_EQ(ws_auto_ui_proportional, 0);
    gpu_ws_set_auto_ui_proportional(keep);
}

}  // namespace
