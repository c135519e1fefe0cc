// The software present in a real window under a private Xvfb server: a
// staged frame reaches the window letterboxed and scaled, and a screenshot
// of that present decodes (with Python's zlib) to exactly the staged frame.

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "core/core_debug_hooks.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/screenshot.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/vblank_present.h"
#include "png_decode.h"

namespace fs = std::filesystem;

namespace {

class SoftwarePresentWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        xvfb_ = std::make_unique<test_common::Xvfb>("1024x768x24");
        if (!xvfb_->ok()) {
            skip_ = "Xvfb could not be started";
            return;
        }
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            skip_ = std::string("SDL video under Xvfb failed: ") + SDL_GetError();
            return;
        }
        window_ = SDL_CreateWindow("tessary present test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   640, 480, 0);
        if (!window_) skip_ = std::string("no window: ") + SDL_GetError();
    }
    static void TearDownTestSuite() {
        present_attach_window(nullptr);
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        xvfb_.reset();
    }
    void SetUp() override {
        if (!skip_.empty()) TESSARY_MISSING(skip_);
        const std::int32_t now[5] = {g_headless, g_video_aa, g_video_scale, g_gl_active, g_vk_active};
        std::copy(now, now + 5, keep_);
        g_headless = 0;
        g_video_aa = 0;  // nearest scaling: every staged pixel becomes a 2x2 block
        g_video_scale = 1;
        g_gl_active = 0;
        g_vk_active = 0;
        // Each test presents through a renderer of its own, made at its
        // scale as a session makes one: a renderer kept from a test that
        // presented at 4x would keep that test's logical size.
        present_attach_window(nullptr);
        present_attach_window(window_);
        gr_set_backend(0);
        gpu_init();
        gpu_write_gp1(0x08000001);                       // 320 wide, NTSC
        gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000);                       // display on
        present_session_reset();
    }
    void TearDown() override {
        if (!skip_.empty()) return;
        g_headless = keep_[0];
        g_video_aa = keep_[1];
        g_video_scale = keep_[2];
        g_gl_active = keep_[3];
        g_vk_active = keep_[4];
    }
    static inline std::unique_ptr<test_common::Xvfb> xvfb_;
    static inline SDL_Window* window_ = nullptr;
    static inline std::string skip_;
    std::int32_t keep_[5] = {};
};

// Presents one frame with a screenshot asked for and decodes the picture.
void present_and_decode(const char* stem, std::string* rgb, int* w, int* h) {
    const fs::path shot = fs::temp_directory_path() / (std::string(stem) + std::to_string(getpid()) + ".png");
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    sdl_vblank_present();
    ASSERT_EQ(present_shot_ok(), 1);
    std::string err;
    const bool decoded = presenttest::png_decode_python(shot.string(), rgb, w, h, &err);
    fs::remove(shot);
    ASSERT_TRUE(decoded) << err;
}

// The 0xRRGGBB pixel at (x, y) of a decoded picture w pixels wide.
std::uint32_t rgb_at(const std::string& rgb, int w, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
    return (std::uint32_t(std::uint8_t(rgb[i])) << 16) | (std::uint32_t(std::uint8_t(rgb[i + 1])) << 8) |
           std::uint8_t(rgb[i + 2]);
}

void stage_pattern(const GpuDisplayInfo& info) {
    std::uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < info.height; ++y) {
        for (int x = 0; x < info.width; ++x) {
            const std::uint16_t r = std::uint16_t(x & 31), g = std::uint16_t(y & 31),
                                b = std::uint16_t((x ^ y) & 31);
            vram[std::size_t(info.display_y + y) * 1024 + std::size_t(info.display_x + x)] =
                std::uint16_t(r | (g << 5) | (b << 10));
        }
    }
}

std::vector<std::int32_t> g_composed;

// A software present and the paused redraw of the held frame are each
// composed in the cadence telemetry the same way: software path, the
// renderer's scale and the output size.
TEST_F(SoftwarePresentWindow, PresentsAndThePausedRedrawAreComposedInTheTelemetry) {
    const PresentDiagHooks keep = g_present_diag_hooks;
    g_present_diag_hooks.video_telemetry_compose = [](std::int32_t path, std::int32_t v1, std::int32_t v2,
                                                      std::int32_t v3, std::int32_t v4, std::int32_t v5,
                                                      std::int32_t v6, std::int32_t v7) {
        g_composed = {path, v1, v2, v3, v4, v5, v6, v7};
    };
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused redraw" : "present");
        if (paused) sdl_vblank_present();  // a frame to hold
        g_composed.clear();
        if (paused)
            rewind_pause_present();
        else
            sdl_vblank_present();
        ASSERT_EQ(g_composed.size(), 8u);
        EXPECT_EQ(g_composed[0], 1);
        EXPECT_EQ(g_composed[1], gr_scale());
        EXPECT_EQ(g_composed[2], 0);
        EXPECT_GT(g_composed[4], 0);
        EXPECT_GT(g_composed[5], 0);
    }
    g_present_diag_hooks = keep;
}

std::vector<std::array<int, 3>> g_timeline;

// Each software present is noted in the GPU timeline as a present of the
// software path, carrying the display start it shows (y in the high half).
TEST_F(SoftwarePresentWindow, EachPresentIsNotedInTheGpuTimelineWithTheDisplayStart) {
    const CoreDebugHooks keep = g_core_debug_hooks;
    g_core_debug_hooks.gpu_timeline_note = [](int kind, int a, int b) { g_timeline.push_back({kind, a, b}); };
    gpu_write_gp1(0x05000000u | 8u | (20u << 10));  // display start x 8, y 20
    g_timeline.clear();
    sdl_vblank_present();
    sdl_vblank_present();  // an unchanged frame is noted too
    g_core_debug_hooks = keep;
    std::vector<std::array<int, 3>> presents;
    for (const auto& n : g_timeline)
        if (n[0] == 6) presents.push_back(n);
    ASSERT_EQ(presents.size(), 2u);
    for (const auto& n : presents) {
        EXPECT_EQ(n[1], 3);
        EXPECT_EQ(n[2], (20 << 16) | 8);
    }
}

TEST_F(SoftwarePresentWindow, ScreenshotDecodesToTheStagedFrame) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);
    stage_pattern(info);

    const fs::path dir = fs::temp_directory_path() / ("tessary_present_window_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path shot = dir / "shot.png";
    fs::remove(shot);
    const std::uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    sdl_vblank_present();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1);
    ASSERT_NE(present_renderer(), nullptr);

    // The staged frame: the present path's own staging buffer, 320 x 240.
    const std::uint32_t* staged = sdl_pixel_buf();
    ASSERT_NE(staged, nullptr);
    for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(staged[x], gpu_display_pixel_argb(&info, x, 0)) << x;
    }

    std::string rgb, err;
    int w = 0, h = 0;
    ASSERT_TRUE(presenttest::png_decode_python(shot.string(), &rgb, &w, &h, &err)) << err;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t want = staged[std::size_t(y / 2) * 320 + std::size_t(x / 2)];
            const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            ASSERT_EQ(std::uint8_t(rgb[i]), std::uint8_t(want >> 16)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(rgb[i + 1]), std::uint8_t(want >> 8)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(rgb[i + 2]), std::uint8_t(want)) << x << "," << y;
        }
    }
    fs::remove_all(dir);
}

// A netplay seat sees only its part of the frame (the session is a fake):
// its half of a split screen stretched over the window, or the local view
// the session published, shown 4:3.
std::uint32_t s_seat_port = 0;
int s_seat_view = 0;
const PresentNetplayView kFakeSeatView = {
    [] { return 1; },
    [](std::uint32_t, std::uint32_t, std::uint32_t* x, std::uint32_t* y, std::uint32_t* w, std::uint32_t* h) {
        if (!s_seat_view) return 0;
        *x = 40, *y = 20, *w = 100, *h = 80;
        return 1;
    },
    [] { return int(s_seat_port); },
};

TEST_F(SoftwarePresentWindow, NetplaySeatSeesItsHalfOrItsLocalView) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Every column its own colour (red and green), blue the row.
    std::uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x)
            vram[std::size_t(info.display_y + y) * 1024 + std::size_t(info.display_x + x)] =
                std::uint16_t((x & 31) | (((x >> 5) & 31) << 5) | ((y & 31) << 10));
    const int keep = g_netplay_local_viewport;
    g_netplay_local_viewport = 1;
    present_set_netplay_view(&kFakeSeatView);
    split_recent_left_age = split_recent_right_age = 0;  // both halves drawn lately
    const fs::path shot =
        fs::temp_directory_path() / ("tessary_present_seat_" + std::to_string(getpid()) + ".png");
    // Presents once and checks that window pixel centres show the source
    // (sx0, sy0) + (sw x sh) spread over the dw x dh destination at the top left.
    auto check = [&](int sx0, int sy0, int sw, int sh, int dw, int dh) {
        ASSERT_EQ(present_shot_request(shot.c_str()), 1);
        sdl_vblank_present();
        ASSERT_EQ(present_shot_ok(), 1);
        const std::uint32_t* staged = sdl_pixel_buf();
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                ASSERT_EQ(staged[std::size_t(y) * std::size_t(sw) + std::size_t(x)],
                          gpu_display_pixel_argb(&info, sx0 + x, sy0 + y))
                    << x << "," << y;
        std::string rgb, err;
        int w = 0, h = 0;
        ASSERT_TRUE(presenttest::png_decode_python(shot.string(), &rgb, &w, &h, &err)) << err;
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        for (int y = 0; y < sh; y += 3)
            for (int x = 0; x < sw; x += 3) {
                const int wx = (2 * x + 1) * dw / (2 * sw), wy = (2 * y + 1) * dh / (2 * sh);
                const std::uint32_t want = gpu_display_pixel_argb(&info, sx0 + x, sy0 + y);
                const std::size_t i = (std::size_t(wy) * std::size_t(w) + std::size_t(wx)) * 3;
                ASSERT_EQ(std::uint8_t(rgb[i]), std::uint8_t(want >> 16)) << x << "," << y;
                ASSERT_EQ(std::uint8_t(rgb[i + 1]), std::uint8_t(want >> 8)) << x << "," << y;
                ASSERT_EQ(std::uint8_t(rgb[i + 2]), std::uint8_t(want)) << x << "," << y;
            }
    };
    for (std::uint32_t port : {1u, 0u}) {
        SCOPED_TRACE(port);
        s_seat_port = port;
        check(port == 1 ? 160 : 0, 0, 160, 240, 640, 480);
    }
    s_seat_view = 1;
    check(40, 20, 100, 80, 640, 480);
    s_seat_view = 0;
    present_set_netplay_view(nullptr);
    g_netplay_local_viewport = keep;
    fs::remove(shot);
}

TEST_F(SoftwarePresentWindow, ShortFramesAreLetterboxedWithBlackBars) {
    // 224 lines: drawn 448 high, 16 lines of black above and below.
    gpu_write_gp1(0x07000000 | 24u | (248u << 10));
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.height, 224);
    std::uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < info.height; ++y) {
        for (int x = 0; x < info.width; ++x) {
            vram[std::size_t(info.display_y + y) * 1024 + std::size_t(info.display_x + x)] = 0x7FFF;
        }
    }
    std::string rgb;
    int w = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(present_and_decode("tessary_present_letterbox_", &rgb, &w, &h));
    ASSERT_EQ(h, 480);
    auto px = [&](int x, int y) { return rgb_at(rgb, w, x, y); };
    const std::uint32_t white = sdl_pixel_buf()[0] & 0xFFFFFFu;
    EXPECT_NE(white, 0u);
    EXPECT_EQ(px(320, 15), 0u);
    EXPECT_EQ(px(320, 16), white);
    EXPECT_EQ(px(320, 463), white);
    EXPECT_EQ(px(320, 464), 0u);
}

// A picture that fills the window leaves nothing to clear; the bars of the
// next, shorter picture must be black again, not what the filling one left
// in the window.
TEST_F(SoftwarePresentWindow, BarsAreBlackAfterAPictureThatFilledTheWindow) {
    auto present_white = [](std::uint32_t lines_word, std::string* rgb, int* w, int* h) {
        gpu_write_gp1(0x07000000 | lines_word);  // the display's first and last line
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        std::uint16_t* vram = gpu_get_vram();
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
                vram[std::size_t(info.display_y + y) * 1024 + std::size_t(info.display_x + x)] = 0x7FFF;
        present_and_decode("tessary_present_bars_", rgb, w, h);
    };
    std::string rgb;
    int w = 0, h = 0;
    // 240 lines fill the 640 x 480 window to its corner.
    ASSERT_NO_FATAL_FAILURE(present_white(16u | (256u << 10), &rgb, &w, &h));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(std::uint8_t(rgb[0]), 0xF8);
    // 224 lines: 16 lines of black above and below.
    ASSERT_NO_FATAL_FAILURE(present_white(24u | (248u << 10), &rgb, &w, &h));
    ASSERT_EQ(w, 640);
    auto px = [&](int x, int y) { return rgb_at(rgb, w, x, y); };
    EXPECT_EQ(px(320, 15), 0u);
    EXPECT_EQ(px(320, 16), 0xF8F8F8u);
    EXPECT_EQ(px(320, 464), 0u);
}

// Linear filtering reads the texture row under the image: after a taller
// white frame has filled it, the next short black frame must still end in
// black, not in a blend of the white left below it.
TEST_F(SoftwarePresentWindow, TheRowUnderAShortFrameIsBlackAgainAfterATallerOne) {
    g_video_aa = 1;
    std::uint16_t* vram = gpu_get_vram();
    auto fill = [&](std::uint16_t colour) {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
                vram[std::size_t((info.display_y + y) & 511) * 1024 + std::size_t(info.display_x + x)] =
                    colour;
        return info.height;
    };
    ASSERT_EQ(fill(0x0000), 240);
    sdl_vblank_present();
    gpu_write_gp1(0x08000001u | 0x24u);  // 480 interlaced lines
    ASSERT_EQ(fill(0x7FFF), 480);
    sdl_vblank_present();
    gpu_write_gp1(0x08000001u);
    ASSERT_EQ(fill(0x0000), 240);
    std::string rgb;
    int w = 0, h = 0;
    ASSERT_NO_FATAL_FAILURE(present_and_decode("tessary_present_pad_", &rgb, &w, &h));
    ASSERT_EQ(h, 480);
    for (int y = 470; y < 480; ++y)
        for (int x = 0; x < w; x += 37) {
            const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            ASSERT_EQ(rgb[i] | rgb[i + 1] | rgb[i + 2], 0) << x << "," << y;
        }
    g_video_aa = 0;
}

TEST_F(SoftwarePresentWindow, ScaledFramesStayWithinTheStagingBuffer) {
    // A requested scale of 8 with a software backend that renders at most 4x:
    // the frame is staged at the backend's 4x, never at 8x.
    gr_set_scale(4);
    g_video_scale = 8;
    ASSERT_EQ(gr_scale(), 4);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    gpu_write_gp0(0x020000FF);  // fill: red
    gpu_write_gp0(std::uint32_t(info.display_y) << 16 | std::uint32_t(info.display_x));
    gpu_write_gp0(std::uint32_t(info.height) << 16 | std::uint32_t(info.width));
    sdl_vblank_present();
    gr_set_scale(1);

    int tw = 0, th = 0;
    sdl_present_texture_size(&tw, &th);
    EXPECT_GE(tw, 1280);
    EXPECT_GE(th, 960);
    ASSERT_GE(sdl_pixel_buf_capacity(), std::size_t(1280) * 960);
    const std::uint32_t* staged = sdl_pixel_buf();
    EXPECT_EQ(staged[0] & 0xFFFFFFu, 0xFF0000u);
    for (std::size_t i = 0; i < std::size_t(1280) * 960; ++i) {
        ASSERT_EQ(staged[i], staged[0]) << i;
    }
}

TEST_F(SoftwarePresentWindow, NetplayHoldRePresentsAtMostOncePerClampedFramePeriod) {
    presenttest::FakeClock::install();
    const double keep = g_frame_period_ms;
    sdl_vblank_present();  // a frame to hold
    struct Case {
        double period_ms;
        int interval_ms;
    } cases[] = {{50.0, 33}, {4.0, 8}, {20.0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period_ms);
        g_frame_period_ms = c.period_ms;
        presenttest::FakeClock::now += 100000;  // well past any earlier hold
        EXPECT_EQ(netplay_hold_last_present_tick(), 1);
        presenttest::FakeClock::now += std::uint64_t(c.interval_ms - 1) * 1000;
        EXPECT_EQ(netplay_hold_last_present_tick(), 0);
        presenttest::FakeClock::now += 1000;
        EXPECT_EQ(netplay_hold_last_present_tick(), 1);
    }
    g_frame_period_ms = keep;
    presenttest::FakeClock::remove();
}

// A frame that repeats the picture the window shows is not drawn and
// swapped again; a changed picture, any event of the window, overlays that
// ask for a present and a screenshot each present it, and the screenshot
// of a repeated frame is the frame itself.
int s_swaps = 0;
int s_overlay_wants = 0;
int s_overlay_draws = 0;

TEST_F(SoftwarePresentWindow, ARepeatedPictureIsPresentedOnlyWhenSomethingAsksForIt) {
    const PresentDiagHooks keep_hooks = g_present_diag_hooks;
    g_present_diag_hooks.video_telemetry_present = [](std::uint32_t) { ++s_swaps; };
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    stage_pattern(info);
    auto swaps_of = [](auto&& step) {
        const int before = s_swaps;
        step();
        sdl_vblank_present();
        return s_swaps - before;
    };
    auto nothing = [] {};
    EXPECT_EQ(swaps_of(nothing), 1);
    EXPECT_EQ(swaps_of(nothing), 0);
    EXPECT_EQ(swaps_of(nothing), 0);

    std::uint16_t* vram = gpu_get_vram();
    std::uint16_t& last = vram[std::size_t(info.display_y + 239) * 1024 + std::size_t(info.display_x + 319)];
    EXPECT_EQ(swaps_of([&] { last ^= 0x7FFF; }), 1);  // the last pixel of the picture
    EXPECT_EQ(swaps_of(nothing), 0);
    // A pixel inside the picture, changed and changed back: the kept image
    // took the change, so going back is a change too.
    std::uint16_t& inner = vram[std::size_t(info.display_y + 4) * 1024 + std::size_t(info.display_x + 205)];
    EXPECT_EQ(swaps_of([&] { inner ^= 0x7FFF; }), 1);
    EXPECT_EQ(swaps_of([&] { inner ^= 0x7FFF; }), 1);
    EXPECT_EQ(swaps_of(nothing), 0);

    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = SDL_GetWindowID(window_);
    EXPECT_EQ(swaps_of([&] { SDL_PushEvent(&e); }), 1);
    EXPECT_EQ(swaps_of(nothing), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    sw_present_set_overlays([](SDL_Renderer*) { ++s_overlay_draws; }, [] { return s_overlay_wants; });
    s_overlay_wants = 1;
    EXPECT_EQ(swaps_of(nothing), 1);
    EXPECT_EQ(s_overlay_draws, 1);
    s_overlay_wants = 0;
    EXPECT_EQ(swaps_of(nothing), 0);
    sw_present_set_overlays([](SDL_Renderer*) {}, nullptr);  // a drawer that cannot say
    EXPECT_EQ(swaps_of(nothing), 1);
    sw_present_set_overlays(nullptr, nullptr);
    EXPECT_EQ(swaps_of(nothing), 0);

    std::string rgb;
    int w = 0, h = 0;
    const int before = s_swaps;
    ASSERT_NO_FATAL_FAILURE(present_and_decode("tessary_present_repeat_", &rgb, &w, &h));
    EXPECT_EQ(s_swaps - before, 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5)
            ASSERT_EQ(rgb_at(rgb, w, x, y), gpu_display_pixel_argb(&info, x / 2, y / 2) & 0xFFFFFFu)
                << x << "," << y;
    g_present_diag_hooks = keep_hooks;
}

// A frame its writer may leave partly unwritten (the wide read-back) is
// staged over the last frame, and the image the next frame is compared
// with stays whole.
TEST_F(SoftwarePresentWindow, AFrameWrittenInPartIsStagedOverTheLastFrame) {
    const PresentDiagHooks keep_hooks = g_present_diag_hooks;
    g_present_diag_hooks.video_telemetry_present = [](std::uint32_t) { ++s_swaps; };
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    stage_pattern(info);
    sdl_vblank_present();
    const std::uint32_t* staged = sw_present_begin_staging(false);
    ASSERT_NE(staged, nullptr);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x)
            ASSERT_EQ(staged[std::size_t(y) * std::size_t(info.width) + std::size_t(x)],
                      gpu_display_pixel_argb(&info, x, y))
                << x << "," << y;
    const int before = s_swaps;
    sdl_vblank_present();
    EXPECT_EQ(s_swaps - before, 0);  // the same picture again
    g_present_diag_hooks = keep_hooks;
}

// Only the rows of a picture that changed are sent to the texture: after
// changes confined to a few pixels, anywhere in the picture, the window
// shows the whole new picture, with none of the old one left over.
TEST_F(SoftwarePresentWindow, PartlyChangedPicturesReachTheWindowWhole) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    stage_pattern(info);
    sdl_vblank_present();
    struct Change {
        const char* what;
        int x[2], y[2];
    };
    const Change changes[] = {
        {"one pixel mid-picture", {205, 205}, {120, 120}},
        {"two pixels far apart", {300, 10}, {3, 200}},
        {"the first pixel", {0, 0}, {0, 0}},
        {"the last pixel", {319, 319}, {239, 239}},
        {"the end of a row inside a compared block", {63, 63}, {3, 3}},
        {"a row's last pixel and the next row's first", {319, 0}, {99, 100}},
    };
    std::uint16_t* vram = gpu_get_vram();
    for (const Change& c : changes) {
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && c.x[1] == c.x[0] && c.y[1] == c.y[0]) break;
            vram[std::size_t(info.display_y + c.y[i]) * 1024 + std::size_t(info.display_x + c.x[i])] ^=
                0x7FFF;
        }
        std::string rgb;
        int w = 0, h = 0;
        ASSERT_NO_FATAL_FAILURE(present_and_decode("tessary_present_rows_", &rgb, &w, &h));
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(rgb_at(rgb, w, x, y), gpu_display_pixel_argb(&info, x / 2, y / 2) & 0xFFFFFFu)
                    << c.what << ": " << x << "," << y;
    }
}

TEST_F(SoftwarePresentWindow, TheStreamingTextureOnlyGrows) {
    sdl_vblank_present();  // creates the renderer and a 640 x 576 texture
    int w = 0, h = 0;
    sdl_present_texture_size(&w, &h);
    ASSERT_GE(w, 640);
    ASSERT_GE(h, 576);
    ASSERT_EQ(ensure_sdl_present_texture(w + 160, h + 24), 0);
    sdl_present_texture_size(&w, &h);
    const int grown_w = w, grown_h = h;
    ASSERT_EQ(ensure_sdl_present_texture(grown_w - 100, grown_h + 10), 0);
    sdl_present_texture_size(&w, &h);
    EXPECT_EQ(w, grown_w);
    EXPECT_EQ(h, grown_h + 10);
    ASSERT_EQ(ensure_sdl_present_texture(64, 64), 0);
    sdl_present_texture_size(&w, &h);
    EXPECT_EQ(w, grown_w);
    EXPECT_EQ(h, grown_h + 10);
}

}  // namespace
