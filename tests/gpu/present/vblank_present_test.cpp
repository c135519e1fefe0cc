// The vblank routine in a harness without a window: bench window values and
// the bench exit, how often fast-forward, turbo loads, a disabled display
// and headless runs present, the letterbox and adaptive-aspect examples,
// and the 60 FPS smoothing blend.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/vblank_present.h"
#include "psx_cycles.h"

using presenttest::FakeClock;

namespace {

TEST(BenchWindow, ValuesAndRejections) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t start, end;
    } cases[] = {{"100:200", true, 100, 200}, {"1:2", true, 1, 2},   {"5:5", false, 0, 0},
                 {"0:10", false, 0, 0},       {"5", false, 0, 0},    {"", false, 0, 0},
                 {"10:5", false, 0, 0},       {"1:2x", false, 0, 0}, {" 1:2", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint64_t a = 0, b = 0;
        EXPECT_EQ(runtime_perf_parse_bench_window(c.text, &a, &b), c.ok);
        if (c.ok) {
            EXPECT_EQ(a, c.start);
            EXPECT_EQ(b, c.end);
        }
    }
    struct Ms {
        const char* text;
        bool ok;
        unsigned ms;
    } ms_cases[] = {{"100", true, 250}, {"700000", true, 600000}, {"1000", true, 1000},
                    {"12x", false, 0},  {"", false, 0},           {"-5", true, 250}};
    for (const Ms& c : ms_cases) {
        SCOPED_TRACE(c.text);
        unsigned ms = 0;
        EXPECT_EQ(runtime_perf_parse_interval(c.text, &ms), c.ok);
        if (c.ok) {
            EXPECT_EQ(ms, c.ms);
        }
    }
}

struct EnvGuard {
    ~EnvGuard() {
        unsetenv("PSX_RUNTIME_PERF_DIAG");
        unsetenv("PSX_RUNTIME_PERF_DIAG_MS");
        unsetenv("PSX_BENCH_WINDOW");
        unsetenv("PSX_BENCH_EXIT");
        runtime_perf_configure_from_env();
    }
};

TEST(BenchWindow, InvalidValuesPrintTheIgnoringLinesAndKeepTheDefaults) {
    EnvGuard env;
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "12x", 1);
    setenv("PSX_BENCH_WINDOW", "5:5", 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    runtime_perf_configure_from_env();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='12x'\n"), std::string::npos);
    EXPECT_NE(err.find("tessary: ignoring invalid PSX_BENCH_WINDOW='5:5' (expected start:end, "
                       "start >= 1, end > start)\n"),
              std::string::npos);
    EXPECT_EQ(out, "tessary: runtime perf diagnostics enabled: interval=5000 ms\n");

    setenv("PSX_RUNTIME_PERF_DIAG_MS", "700000", 1);
    setenv("PSX_BENCH_WINDOW", "", 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    runtime_perf_configure_from_env();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: runtime perf diagnostics enabled: interval=600000 ms\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PSX_BENCH_WINDOW=''"), std::string::npos);
}

// A headless run of 200 vblanks with the bench window 100:200 reports the
// window and exits with status 0 at frame 200.
void run_headless_bench() {
    dup2(2, 1);  // the report lines go to stdout; the death test reads stderr
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", "100:200", 1);
    setenv("PSX_BENCH_EXIT", "1", 1);
    g_headless = 1;
    s_frame_count = 0;
    runtime_perf_configure_from_env();
    for (int i = 0; i < 300; ++i) sdl_vblank_present();
    std::fprintf(stderr, "no exit\n");
    std::exit(3);
}

TEST(BenchWindowDeathTest, HeadlessRunReportsTheWindowAndExitsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_headless_bench(), testing::ExitedWithCode(0),
                "runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n"
                "(.|\n)*\\[BENCH\\] window=100:200 frames=100 wall_ms=[0-9.]+ guest_work_ms=[0-9.]+ "
                "pacer_ms=[0-9.]+ (.|\n)*\n\\[BENCH\\] self_exit=normal frame=200\n");
}

// Present counting harness: a GPU with a 320x240 display, no window, a fake
// clock and host hooks that the cases steer.
struct Steer {
    int ff = 0;
    double mult = 1.0;
    int loading = 0;
};
Steer s_steer;
const PresentHostHooks kHooks = {
    nullptr, [] { return s_steer.ff; }, [] { return s_steer.mult; }, [] { return s_steer.loading; }, nullptr,
};

class PresentCadenceHarness : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::install();
        gr_set_backend(0);
        gpu_init();
        gpu_write_gp1(0x08000001);                       // 320 wide, NTSC
        gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000);                       // display on
        keep_headless_ = g_headless;
        keep_turbo_ = g_turbo_loads_enabled;
        g_headless = 0;
        s_steer = Steer{};
        present_set_host_hooks(&kHooks);
        present_session_reset();
    }
    void TearDown() override {
        present_set_host_hooks(nullptr);
        g_headless = keep_headless_;
        g_turbo_loads_enabled = keep_turbo_;
        s_steer.loading = 0;
        FakeClock::remove();
    }
    // Runs n vblanks; returns how many committed a present to the ring.
    int run(int n) {
        const std::uint64_t before = present_ring_total();
        for (int i = 0; i < n; ++i) sdl_vblank_present();
        return int(present_ring_total() - before);
    }
    std::int32_t keep_headless_ = 0;
    int keep_turbo_ = 0;
};

TEST_F(PresentCadenceHarness, EveryVblankPresentsAndIsPacedAtTheFramePeriod) {
    const std::uint64_t t0 = FakeClock::now;
    EXPECT_EQ(run(10), 10);
    // Anchored on the first vblank, then one period per vblank.
    const double elapsed_ms = double(FakeClock::now - t0) / 1000.0;
    EXPECT_NEAR(elapsed_ms, 9 * g_frame_period_ms, 0.5);
}

TEST_F(PresentCadenceHarness, FastForwardPresentsOneVblankInCeilOfTheMultiplier) {
    s_steer.ff = 1;
    s_steer.mult = 3.5;
    const std::uint64_t t0 = FakeClock::now;
    EXPECT_EQ(run(16), 4);
    // Every vblank is paced at period / 3.5.
    EXPECT_NEAR(double(FakeClock::now - t0) / 1000.0, 15 * g_frame_period_ms / 3.5, 0.5);

    s_steer.mult = -1;  // maximum speed: 1 in 4, never paced
    const int sleeps = FakeClock::sleeps;
    EXPECT_EQ(run(16), 4);
    EXPECT_EQ(FakeClock::sleeps, sleeps);
}

TEST_F(PresentCadenceHarness, TurboLoadPresentsOneVblankInThirtyAndReleasesAfterSix) {
    g_turbo_loads_enabled = 1;
    s_steer.loading = 1;
    EXPECT_EQ(run(3), 3);   // loading, turbo not yet on
    EXPECT_EQ(run(30), 1);  // the fourth loading vblank switches turbo on
    s_steer.loading = 0;
    EXPECT_EQ(run(6), 0);  // six vblanks of turbo after loading stops
    EXPECT_EQ(run(5), 5);  // turbo off again
}

// The drive's quick catch-up after a state load lasts 180 vblanks, counted
// by the vblank routine (headless ones too), and then ends.
TEST_F(PresentCadenceHarness, TheDrivesCatchUpAfterAStateLoadLasts180Vblanks) {
    cdrom_accelerate_after_savestate();
    ASSERT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    run(100);
    g_headless = 1;
    run(79);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 1);
    run(1);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    run(5);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    g_headless = 0;
}

TEST_F(PresentCadenceHarness, DisabledDisplayShowsOneBlackFramePerSpell) {
    const VblankPresentStats a = vblank_present_stats();
    gpu_write_gp1(0x03000001);
    EXPECT_EQ(run(5), 5);  // every vblank records a blank entry
    PresentRingEntry e{};
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.mode, PRESENT_MODE_BLANK);
    const VblankPresentStats b = vblank_present_stats();
    EXPECT_EQ(b.black_frames - a.black_frames, 1u);
    gpu_write_gp1(0x03000000);
    run(1);
    gpu_write_gp1(0x03000001);
    run(3);
    EXPECT_EQ(vblank_present_stats().black_frames - a.black_frames, 2u);
}

TEST_F(PresentCadenceHarness, HeadlessVblanksCountFramesButPresentNothing) {
    g_headless = 1;
    const std::uint64_t frames = s_frame_count;
    const VblankPresentStats a = vblank_present_stats();
    EXPECT_EQ(run(7), 0);
    EXPECT_EQ(s_frame_count, frames + 7);
    EXPECT_EQ(vblank_present_stats().skipped - a.skipped, 7u);
}

// The frame-rate readout also shows on screen: the game's rate and its
// ratio to the video standard's, and the display's own rate while frame
// interpolation presents through OpenGL.
std::string s_status;
TEST_F(PresentCadenceHarness, TheFpsReadoutPutsTheGameRateOnScreen) {
    PresentHostHooks hooks = kHooks;
    hooks.osd_set_status = [](const char *text) {
        s_status = text ? text : "";
        return 0;
    };
    present_set_host_hooks(&hooks);
    if (present_fps_readout_toggle() != 1) ASSERT_EQ(present_fps_readout_toggle(), 1);
    s_status.clear();
    testing::internal::CaptureStderr();
    run(130);  // a little over two seconds of NTSC vblanks
    EXPECT_EQ(s_status, "Game 60 FPS  1.00x");
    const std::int32_t keep_interp = g_frame_interpolation, keep_fps = g_frame_interpolation_fps;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = 120;
    // OpenGL presents (without a context nothing is drawn).
    const std::int32_t keep_gl = g_gl_active;
    g_gl_active = 1;
    s_status.clear();
    testing::internal::CaptureStdout();
    run(70);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_status, "Game 60 FPS  1.00x | Display 120 FPS");
    g_gl_active = keep_gl;
    g_frame_interpolation = keep_interp;
    g_frame_interpolation_fps = keep_fps;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[FPS] game: 59.9 fps (1.00x) | frames: "), std::string::npos) << err;
    present_fps_readout_toggle();  // off again (the host clears the line)
    present_set_host_hooks(&kHooks);
}

TEST(NetplayMoviePresentDivider, ValuesOutsideOneToEightMeanTwo) {
    const struct {
        const char *text;
        int div;
    } cases[] = {{nullptr, 2}, {"", 2}, {"0", 2}, {"9", 2},    {"x", 2},   {"3x", 2},
                 {"-3", 2},    {"1", 1}, {"3", 3}, {"8", 8}, {"03", 3}, {"99999999999", 2}};
    for (const auto &c : cases) EXPECT_EQ(net_fmv_present_div_parse(c.text), c.div) << (c.text ? c.text : "null");
}

// A seat in a match while a 24-bit movie plays shows every second vblank
// (the default divider); the vblanks in between are not skips by
// decision, so the match still admits and paces them.
PresentNetplayView s_match_view = {[] { return 1; },
                                   [](std::uint32_t, std::uint32_t, std::uint32_t *, std::uint32_t *,
                                      std::uint32_t *, std::uint32_t *) { return 0; },
                                   [] { return 0; }};
TEST_F(PresentCadenceHarness, AMatchShowsA24BitMovieOnEverySecondVblank) {
    if (std::getenv("PSX_NET_FMV_PRESENT_DIV")) GTEST_SKIP() << "divider set in the environment";
    present_set_netplay_view(&s_match_view);
    gpu_write_gp1(0x08000001 | 0x10);  // 320 wide, 24-bit
    mdec_last_color_decode_cycle = psx_get_cycle_count();
    const VblankPresentStats a = vblank_present_stats();
    EXPECT_EQ(run(6), 3);
    EXPECT_EQ(vblank_present_stats().skipped, a.skipped);
    // Without a recent movie decode every vblank shows again.
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    EXPECT_EQ(run(4), 4);
    // Offline a 24-bit movie shows on every vblank.
    present_set_netplay_view(nullptr);
    mdec_last_color_decode_cycle = psx_get_cycle_count();
    EXPECT_EQ(run(4), 4);
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
}

// The catch-up sink starts once the device has taken audio and the run is a
// frame period or more behind its deadline, sinks only what lies beyond the
// ring's target fill, and ends as soon as the run is back on time, a fast
// period starts, the pacer loses its deadline or the device's count goes
// back (a reopened device).
TEST(AudioCatchup, SinksBeyondTheTargetFillOnlyWhileAFrameBehind) {
    constexpr std::uint64_t kPeriod = 1000;
    // Ring at 44100 frames/s with a 50 ms target: 2205 frames queued reach it.
    auto in = [](std::uint64_t consumed, std::uint64_t now, std::uint64_t queued) {
        AudioCatchupInput i{};
        i.paced = 1;
        i.consumed = consumed;
        i.write_pos = 10000 + queued;
        i.read_pos = 10000.0;
        i.rate = 44100.0;
        i.target_ms = 50.0;
        i.now = now;
        i.deadline = 100000;
        i.period = kPeriod;
        return i;
    };
    AudioCatchup st{};
    EXPECT_EQ(audio_catchup_step(&st, in(500, 99999, 4000)), 0);  // on time
    EXPECT_EQ(audio_catchup_step(&st, in(600, 100000 + kPeriod - 1, 4000)), 0);  // less than a period late
    EXPECT_EQ(audio_catchup_step(&st, in(700, 100000 + kPeriod, 4000)), 1);      // a period late: starts
    EXPECT_EQ(audio_catchup_step(&st, in(700, 100000 + 5 * kPeriod, 2204)), 0);  // below the target fill
    EXPECT_EQ(audio_catchup_step(&st, in(700, 100000 + 5 * kPeriod, 2205)), 1);  // still active without advance
    EXPECT_EQ(audio_catchup_step(&st, in(800, 99999, 4000)), 0);                 // back ahead of the deadline
    EXPECT_EQ(st.active, 0);

    const struct {
        const char *what;
        void (*change)(AudioCatchupInput &);
    } ends[] = {
        {"fast period", [](AudioCatchupInput &i) { i.fast = 1; }},
        {"no deadline", [](AudioCatchupInput &i) { i.deadline = 0; }},
        {"no period", [](AudioCatchupInput &i) { i.period = 0; }},
        {"not paced", [](AudioCatchupInput &i) { i.paced = 0; }},
        {"count went back", [](AudioCatchupInput &i) { i.consumed = 10; }},
        {"leaving another sink", [](AudioCatchupInput &i) { i.sink_was_active = 1; }},
    };
    for (const auto &e : ends) {
        AudioCatchup s{};
        audio_catchup_step(&s, in(100, 100000 + 2 * kPeriod, 4000));
        ASSERT_EQ(audio_catchup_step(&s, in(200, 100000 + 2 * kPeriod, 4000)), 1) << e.what;
        AudioCatchupInput i = in(300, 100000 + 2 * kPeriod, 4000);
        e.change(i);
        if (std::string(e.what) == "leaving another sink") {
            // The catch-up's own sink last vblank keeps it going.
            EXPECT_EQ(audio_catchup_step(&s, i), 1) << e.what;
            s.active = 0;
            i.consumed = 300;
            EXPECT_EQ(audio_catchup_step(&s, i), 0) << e.what;
        } else {
            EXPECT_EQ(audio_catchup_step(&s, i), 0) << e.what;
            EXPECT_EQ(s.active, 0) << e.what;
        }
    }
}

TEST(SoftwarePresentGeometry, LetterboxAndLogicalWidth) {
    // A 224-line 4:3 frame at scale 1 is drawn 448 lines high, 16 from the top.
    PresentRect r = sw_present_dest_rect(224, 1, 1, 640);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 16);
    EXPECT_EQ(r.w, 640);
    EXPECT_EQ(r.h, 448);
    // 4:3 frame in a 16:9 logical area at scale 2: centred horizontally.
    r = sw_present_dest_rect(240, 1, 2, sw_logical_width(2, 16, 9));
    EXPECT_EQ(r.w, 1280);
    EXPECT_EQ(r.h, 960);
    EXPECT_EQ(r.x, (1706 - 1280) / 2);
    // Without the 4:3 flag the frame fills the logical width.
    r = sw_present_dest_rect(240, 0, 1, 853);
    EXPECT_EQ(r.w, 853);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(sw_present_dest_rect(0, 1, 1, 640).h, 1);
    EXPECT_EQ(sw_logical_width(1, 4, 3), 640);
    EXPECT_EQ(sw_logical_width(1, 0, 3), 640);
}

TEST(AdaptiveAspect, WindowsWiderThanFourThirds) {
    struct Case {
        int w, h, max_num, max_den, num, den;
    } cases[] = {
        {641, 480, 0, 0, 4, 3},     {642, 480, 0, 0, 107, 80}, {1920, 1080, 0, 0, 16, 9},
        {2560, 1080, 16, 9, 16, 9}, {1280, 1024, 0, 0, 4, 3},  {1700, 1000, 16, 9, 17, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int num = 0, den = 0;
        present_adaptive_aspect(c.w, c.h, c.max_num, c.max_den, &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

// The adaptive aspect of a game that draws its own wide picture stops
// where the OpenGL renderer's surfaces end: a 512-pixel display at 13x
// under a 7000-texel limit in a 16:9 window gets 179:128 (the widest
// picture 538 columns hold), and the renderer and the presenter are told.
TEST(AdaptiveAspect, NativeWideStopsAtTheRenderersSurfaceLimit) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string keep_driver = driver ? driver : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* win = SDL_CreateWindow("adaptive", 0, 0, 1920, 1080, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    FakeClock::install();
    gr_set_backend(0);
    gpu_init();
    gpu_write_gp1(0x08000002);                       // 512 wide
    gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
    gpu_write_gp1(0x03000000);
    present_attach_window(win);
    const std::int32_t keep_headless = g_headless;
    g_headless = 1;
    g_ws_adaptive_view = 1;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    gl_detail::s_raster_ok = 1;
    gl_detail::s_gl_max_dim = 7000;
    gl_detail::s_out_scale = 13;
    struct Case {
        int native_wide, num, den;
    } cases[] = {{0, 16, 9}, {1, 179, 128}};
    for (const Case& c : cases) {
        g_ws_native_wide = c.native_wide;
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        sdl_vblank_present();
        EXPECT_EQ(g_video_aspect_num, c.num) << c.native_wide;
        EXPECT_EQ(g_video_aspect_den, c.den) << c.native_wide;
        EXPECT_EQ(gl_present_detail::s_aspect_num, c.num) << "the OpenGL presenter is told";
        EXPECT_EQ(gl_present_detail::s_aspect_den, c.den);
    }
    gl_detail::s_raster_ok = 0;
    gl_detail::s_gl_max_dim = 0;
    gl_detail::s_out_scale = 1;
    gl_renderer_set_display_aspect(4, 3);
    g_ws_native_wide = 0;
    g_ws_adaptive_view = 0;
    g_ws_engaged = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_headless = keep_headless;
    present_attach_window(nullptr);
    FakeClock::remove();
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (driver)
        setenv("SDL_VIDEODRIVER", keep_driver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

class Smooth60 : public ::testing::Test {
protected:
    void SetUp() override {
        smooth_60_reset();
        psx_smooth_60fps_set(1);
    }
    void TearDown() override {
        psx_smooth_60fps_set(0);
        smooth_60_reset();
    }
    static std::vector<std::uint32_t> frame(std::uint32_t colour) {
        return std::vector<std::uint32_t>(64 * 48, colour);
    }
    static std::uint32_t shown(std::uint32_t colour) {
        std::vector<std::uint32_t> f = frame(colour);
        smooth_60_present(f.data(), 64, 48, true);
        return f[0];
    }
};

TEST_F(Smooth60, DoubledPicturesBlendOnTheirFirstAppearance) {
    const std::uint32_t a = 0xFF204060, b = 0xFF402080;
    const std::uint32_t mix = 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F));
    testing::internal::CaptureStdout();
    EXPECT_EQ(shown(a), a);
    EXPECT_EQ(shown(a), a);
    EXPECT_EQ(shown(b), mix);
    EXPECT_EQ(shown(b), b);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: 60 FPS smoothing active (guest timing preserved)"), std::string::npos);
}

TEST_F(Smooth60, DistinctFramesAndSceneCutsAreNotBlended) {
    EXPECT_EQ(shown(0xFF101010), 0xFF101010u);
    EXPECT_EQ(shown(0xFF202020), 0xFF202020u);  // no repeat seen: unblended
    EXPECT_EQ(shown(0xFF202020), 0xFF202020u);
    EXPECT_EQ(shown(0xFFFFFFFF), 0xFFFFFFFFu);  // full change after a repeat: a cut
    // A size change resets the history without blending.
    shown(0xFF303030);
    std::vector<std::uint32_t> small(32 * 48, 0xFF606060);
    smooth_60_present(small.data(), 32, 48, true);
    EXPECT_EQ(small[0], 0xFF606060u);
    // Not eligible: shown as it is.
    std::vector<std::uint32_t> f = frame(0xFF000000);
    smooth_60_present(f.data(), 64, 48, false);
    EXPECT_EQ(f[0], 0xFF000000u);
}

}  // namespace

namespace {

TEST(Depth24Staging, FirstFramesAfterACutOverAreStagedBlack) {
    gr_set_backend(0);
    gpu_init();
    gpu_write_gp1(0x08000011);                       // 320 wide, 24-bit
    gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
    gpu_write_gp1(0x03000000);
    std::uint16_t* vram = gpu_get_vram();
    std::fill(vram, vram + 1024 * 512, std::uint16_t(0xFFFF));  // white in 24-bit
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.depth24, 1);
    ASSERT_GT(info.frame_height, 0);
    const int stride = info.width;
    std::vector<std::uint32_t> buf(std::size_t(stride) * std::size_t(info.frame_height));
    const std::size_t mid = std::size_t(info.frame_height / 2) * std::size_t(stride) + 8;

    s_d24_cutover_blank = 2;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::fill(buf.begin(), buf.end(), 0x12345678u);
        depth24_stage_scanout(&info, buf.data(), stride);
        EXPECT_EQ(buf[mid], 0xFF000000u);
        EXPECT_EQ(buf.back(), 0xFF000000u);
    }
    EXPECT_EQ(s_d24_cutover_blank, 0);
    depth24_stage_scanout(&info, buf.data(), stride);
    EXPECT_EQ(buf[mid], 0xFFFFFFFFu);
}

}  // namespace
