// The game window: its size from the display and the aspect, supersample text, the scale limit
// of the active renderer, and a window opened on a virtual screen.

#include "common/precondition.h"
#include "host/host_video.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/env_guard.h"
#include "common/lavapipe.h"
#include "devices/audio_ring.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/vulkan/vk_renderer.h"
#include "host/host_config_load.h"
#include "host/host_globals.h"
#include "host/host_netplay_link.h"
#include "host/host_osd.h"
#include "host/host_sdl.h"
#include "host_test_util.h"
#include "mods/mod_netplay.h"

namespace {

TEST(HostWindow, SizeFollowsTheDisplayAndTheAspect) {
    struct Case {
        const char* name;
        bool bounds;
        int uw, uh, configured, num, den;
        int w, h;
    };
    const std::vector<Case> cases = {
        {"1080p 4:3 uses k = 3", true, 1920, 1080, 0, 4, 3, 960, 720},
        {"1080p 16:9", true, 1920, 1080, 0, 16, 9, 1280, 720},
        {"720p 4:3 uses k = 2", true, 1280, 720, 0, 4, 3, 640, 480},
        {"short display keeps k = 2", true, 1024, 600, 0, 4, 3, 640, 480},
        {"height limit with integer division", true, 1920, 700, 1600, 4, 3, 933, 699},
        {"configured width below 640 is raised", true, 1920, 1080, 500, 4, 3, 640, 480},
        {"configured width is limited by the display width", true, 1000, 1080, 1600, 4, 3, 1000, 750},
        {"configured width is limited by the display height", true, 1920, 600, 1600, 4, 3, 800, 600},
        {"no bounds: 480 lines", false, 0, 0, 0, 4, 3, 640, 480},
        {"no bounds 16:9", false, 0, 0, 0, 16, 9, 853, 479},
        {"no bounds, configured", false, 0, 0, 1024, 4, 3, 1024, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostWindowSize s = host_game_window_size(c.bounds, c.uw, c.uh, c.configured, c.num, c.den);
        EXPECT_EQ(s.w, c.w);
        EXPECT_EQ(s.h, c.h);
    }
}

TEST(HostWindow, SupersampleText) {
    struct Case {
        const char* text;
        bool ok;
        int milli;
    };
    for (const Case c :
         {Case{"2.5x", true, 2500}, Case{"4.0001", true, 4000}, Case{"1", true, 1000},
          Case{"3.25X", true, 3250}, Case{"0.5", false, 0}, Case{"5", false, 0}, Case{"2.5xx", false, 0},
          Case{"", false, 0}, Case{".5", false, 0}, Case{"4.001", false, 0}}) {
        SCOPED_TRACE(c.text);
        int milli = -1;
        EXPECT_EQ(host_parse_supersample(c.text, &milli), c.ok);
        if (c.ok) {
            EXPECT_EQ(milli, c.milli);
        }
    }
}

TEST(HostWindow, ScaleIsLimitedByTheActiveRenderer) {
    g_headless = 1;
    g_headless_opengl = 0;
    g_title_scale = 6;
    g_title_ss_milli = 1000;
    setenv("PSX_SUPERSAMPLE", "2.5x", 1);
    setenv("PSX_AA_MODE", "smooth", 1);
    testing::internal::CaptureStdout();
    host_select_renderer(1);
    host_apply_video_options(HostConfig{});
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_SUPERSAMPLE");
    unsetenv("PSX_AA_MODE");
    EXPECT_EQ(out,
              "tessary: renderer backend requested: software (headless)\n"
              "tessary: PSX_AA_MODE=smooth not understood (off, fxaa, fxaa_hq)\n"
              "tessary: supersample 2.5x on the internal-resolution target\n"
              "tessary: supersampling 6x clamped to 4x (software maximum)\n"
              "tessary: supersampling 4x (antialiasing on, texture filter nearest)\n"
              "tessary: screen-colour model raw\n");
    EXPECT_EQ(g_video_ss_milli, 2500);
    EXPECT_EQ(g_video_requested_scale, 4);
    EXPECT_EQ(g_video_scale, 4);

    // The internal resolution from the environment.
    g_title_scale = 1;
    setenv("PSX_INTERNAL_RESOLUTION", "sharp", 1);
    testing::internal::CaptureStdout();
    host_apply_video_options(HostConfig{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: PSX_INTERNAL_RESOLUTION=sharp not understood (native, 720p, 1080p, 1440p, "
              "4k, 5k, 8k, display, or lines)\n"
              "tessary: screen-colour model raw\n");
    setenv("PSX_INTERNAL_RESOLUTION", "NATIVE", 1);
    testing::internal::CaptureStdout();
    host_apply_video_options(HostConfig{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: internal resolution Native (reference 240 lines): 1x requested\n"
              "tessary: screen-colour model raw\n");
    unsetenv("PSX_INTERNAL_RESOLUTION");
    g_video_internal_res_env = 0;

    EXPECT_EQ(host_internal_resolution_label(1080), "1080p");
    EXPECT_EQ(host_internal_resolution_label(-1), "Match display");
    EXPECT_EQ(host_internal_resolution_label(900), "900 lines");
    EXPECT_EQ(host_internal_resolution_label(-150), "custom");

    // Back to the defaults for the other tests.
    g_title_scale = 1;
    g_headless = 0;
    testing::internal::CaptureStdout();
    host_apply_video_options(HostConfig{});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_video_scale, 1);
}

// Opens the game window on a 1920x1080 virtual screen and checks its size
// for both aspects; with the OpenGL renderer the window gets the OpenGL
// context at the requested scale and the front door reports OpenGL.
// Threads of this process named by Mesa's software rasteriser.
int llvmpipe_threads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(task.path() / "comm");
        std::string name;
        std::getline(f, name);
        if (name.rfind("llvmpipe-", 0) == 0) ++n;
    }
    return n;
}

// The drawing threads Mesa started beyond `before`, once `want` of them
// have named themselves or 30 s have passed: each thread takes its name
// when it first runs, which on a busy machine may come well after the
// context that started it is ready. More than `want` answers at once.
int llvmpipe_threads_started(int before, int want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = llvmpipe_threads() - before;
    while (n < want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = llvmpipe_threads() - before;
    }
    return n;
}

// A match simulates at the console's own scale on every copy: a software
// copy keeps the chosen scale for offline play and says so. A title whose
// netplay needs the OpenGL renderer's retained texture banks refuses a
// match on any other renderer, naming the one to pick; offline it plays
// on any.
TEST(HostWindow, AMatchSimulatesAtScaleOneOnARendererItsTitleAllows) {
    PsxNetplayConfig& net = host_netplay_config();
    const PsxNetplayConfig kept = net;
    net.enabled = 1;
    g_headless = 1;
    g_headless_opengl = 0;
    g_title_scale = 3;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_select_renderer(0));
    host_apply_video_options(HostConfig{});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: netplay sim supersampling clamped to 1x (settings 3x kept for offline)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gr_scale(), 1);
    EXPECT_EQ(g_video_scale, 1);
    EXPECT_EQ(g_video_requested_scale, 3);
    EXPECT_EQ(g_video_scale_applies, 0);

    static PSXModNetplayProfile banks{};
    banks.simulation_plugin = "np.sim";
    banks.version = "banks-1";
    banks.rollback = 1;
    banks.requires_texture_banks = 1;
    ASSERT_EQ(psx_mod_register_netplay_profile(&banks), 1);
    const struct {
        int renderer;
        bool netplay, allowed;
    } rows[] = {{0, true, false}, {2, true, false}, {1, true, true}, {0, false, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.renderer) + (r.netplay ? " netplay" : " offline"));
        net.enabled = r.netplay ? 1 : 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_select_renderer(r.renderer), r.allowed);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  r.allowed
                      ? ""
                      : "tessary: this title's netplay profile requires OpenGL retained textures; select the "
                        "OpenGL renderer\n");
    }
    TessaryV4::mod_netplay_profile_reset_for_tests();
    net = kept;
    g_title_scale = 1;
    g_headless = 0;
    testing::internal::CaptureStdout();
    host_select_renderer(0);
    host_apply_video_options(HostConfig{});
    testing::internal::GetCapturedStdout();
}

TEST(HostWindow, SoftwarePresentRasterThreadsFollowTheOutputSize) {
    struct Case {
        int w, h, cores, threads;
    };
    const Case cases[] = {
        {640, 480, 8, 1},   {641, 480, 8, 2},   {1280, 960, 8, 4}, {1920, 1080, 8, 7},
        {1920, 1080, 2, 2}, {3840, 2160, 8, 8}, {0, 0, 8, 1},      {640, 480, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_sdl_raster_threads(c.w, c.h, c.cores), c.threads)
            << c.w << "x" << c.h << " " << c.cores;
}

TEST(HostWindow, GameWindowOnAVirtualScreen) {
    host_test::Xvfb x("1920x1080x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    // Later tests of this program meet the environment they started with,
    // not this test's screen, which is gone.
    test_common::EnvGuard env{"DISPLAY",
                              "WAYLAND_DISPLAY",
                              "SDL_VIDEODRIVER",
                              "SDL_AUDIODRIVER",
                              "LIBGL_ALWAYS_SOFTWARE",
                              "PSX_GL_MAX_DIM",
                              "MESA_GL_VERSION_OVERRIDE"};
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

    g_headless = 0;
    g_hidden_window = 0;
    g_fullscreen = 0;
    g_video_win_w = 0;
    g_host_message_boxes_allowed = 0;
    HostConfig cfg;
    cfg.window_title = "window test";
    gl_attach_machine_hooks();

    struct Case {
        int num, den, renderer, scale, w, h;
        const char* max_dim;  // PSX_GL_MAX_DIM
        int gl_scale;
    };
    for (const Case c : {Case{4, 3, 0, 1, 960, 720, nullptr, 0}, Case{16, 9, 0, 1, 1280, 720, nullptr, 0},
                         Case{4, 3, 1, 4, 960, 720, nullptr, 4}, Case{4, 3, 1, 4, 960, 720, "2048", 4}}) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den) + " renderer " +
                     std::to_string(c.renderer));
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        g_title_scale = c.scale;
        if (c.max_dim)
            setenv("PSX_GL_MAX_DIM", c.max_dim, 1);
        else
            unsetenv("PSX_GL_MAX_DIM");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        host_select_renderer(c.renderer);
        host_apply_video_options(HostConfig{});
        const int raster_before = llvmpipe_threads();
        const int rc = host_front_end_start(cfg);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0) << err;
        int w = 0, h = 0;
        ASSERT_TRUE(host_sdl_window_size(&w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        if (c.renderer == 1) {
            EXPECT_EQ(g_gl_active, 1);
            EXPECT_EQ(gr_backend(), GR_OPENGL);
            EXPECT_EQ(gr_scale(), c.gl_scale);
            EXPECT_EQ(g_video_scale, c.gl_scale);
            EXPECT_NE(out.find("tessary: OpenGL context created ("), std::string::npos) << out;
            // Under a 2048 limit 4x is had in the high-resolution window
            // mode, without a clamp.
            const std::string ready = "tessary: GL GPU pipeline ready (internal scale " +
                                      std::to_string(c.gl_scale) + (c.max_dim ? "x windowed" : "x") +
                                      ", mask-bit stencil, texture window, GPU copy/upload)\ntessary: GL "
                                      "textured batching = HLE\n";
            EXPECT_NE(out.find(ready), std::string::npos) << out;
            EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
        } else {
            EXPECT_EQ(g_gl_active, 0);
            EXPECT_EQ(g_logical_w, c.num * 480 / c.den);
            // Mesa's software driver rasterises the window (960x720 or
            // 1280x720: three times 640x480 or less) on three threads, or
            // fewer cores; the variable that asked for them is not left
            // behind for a later session.
            const int want = std::min(3, SDL_GetCPUCount());
            EXPECT_EQ(llvmpipe_threads_started(raster_before, want), want);
            EXPECT_EQ(std::getenv("LP_NUM_THREADS"), nullptr);
        }
        host_front_end_stop();
        EXPECT_EQ(g_gl_active, 0);
        EXPECT_EQ(gl_renderer_ready(), 0);
    }

    // A driver without OpenGL 3.3: the session goes on with the software
    // rasteriser at the requested scale (4x, its limit) and its present path.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_title_scale = 4;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    host_select_renderer(1);
    host_apply_video_options(HostConfig{});
    const int rc = host_front_end_start(cfg);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    ASSERT_EQ(rc, 0) << err;
    EXPECT_NE(out.find("tessary: GL context creation failed ("), std::string::npos) << out;
    EXPECT_EQ(g_gl_active, 0);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(gr_scale(), 4);
    EXPECT_EQ(g_logical_w, 4 * 640);
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
    host_front_end_stop();

    // The same fallback under a title whose matches draw from the OpenGL
    // renderer's retained texture banks: the match is refused, since the
    // software rasteriser has no banks.
    {
        PsxNetplayConfig& net = host_netplay_config();
        const PsxNetplayConfig kept = net;
        static PSXModNetplayProfile banks{};
        banks.simulation_plugin = "np.sim";
        banks.version = "banks-1";
        banks.rollback = 1;
        banks.requires_texture_banks = 1;
        ASSERT_EQ(psx_mod_register_netplay_profile(&banks), 1);
        net.enabled = 1;
        setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(host_select_renderer(1));
        host_apply_video_options(HostConfig{});
        const int refused = host_front_end_start(cfg);
        const std::string refusal = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        unsetenv("MESA_GL_VERSION_OVERRIDE");
        EXPECT_EQ(refused, 1);
        EXPECT_NE(refusal.find("tessary: this title's netplay profile requires OpenGL retained texture banks; "
                               "the backend is unavailable\n"),
                  std::string::npos)
            << refusal;
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
        host_front_end_stop();
        TessaryV4::mod_netplay_profile_reset_for_tests();
        net = kept;
    }

    g_title_scale = 1;
    unsetenv("PSX_GL_MAX_DIM");
    testing::internal::CaptureStdout();
    host_select_renderer(0);
    testing::internal::GetCapturedStdout();
}

// The Vulkan renderer choice brings the Vulkan context up on the game
// window (lavapipe here) and the session draws and presents with it; with
// no usable Vulkan driver it goes on with the software rasteriser after one
// line.
TEST(HostWindow, VulkanRendererOrSoftwareAfterOneLine) {
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    test_common::EnvGuard env{"DISPLAY",         "WAYLAND_DISPLAY",  "SDL_VIDEODRIVER",   "SDL_AUDIODRIVER",
                              "VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VK_INSTANCE_LAYERS"};
    if (!test_common::use_lavapipe(false)) TESSARY_MISSING("lavapipe (mesa-vulkan-drivers) is not installed");
    setenv("DISPLAY", x.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_headless = 0;
    g_hidden_window = 1;
    g_fullscreen = 0;
    g_video_win_w = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_title_scale = 1;
    g_host_message_boxes_allowed = 0;
    HostConfig cfg;
    cfg.window_title = "vulkan window test";
    vk_attach_machine_hooks();

    for (const bool driver : {true, false}) {
        SCOPED_TRACE(driver ? "lavapipe" : "no driver");
        if (!driver) test_common::use_missing_vulkan_driver();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        host_select_renderer(2);
        host_apply_video_options(HostConfig{});
        const int rc = host_front_end_start(cfg);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0) << err;
        EXPECT_NE(out.find("tessary: renderer = vulkan (vulkan)\n"), std::string::npos) << out;
        size_t lines = 0;
        for (size_t at = out.find("tessary: vulkan: "); at != std::string::npos;
             at = out.find("tessary: vulkan: ", at + 1))
            ++lines;
        if (driver) {
            EXPECT_NE(
                out.find("tessary: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n"),
                std::string::npos)
                << out;
            EXPECT_EQ(g_vk_active, 1);
            EXPECT_EQ(gr_backend(), GR_VULKAN);
        } else {
            EXPECT_EQ(lines, 1u) << out;
            EXPECT_EQ(g_vk_active, 0);
            EXPECT_EQ(gr_backend(), GR_SOFTWARE);
            EXPECT_EQ(g_logical_w, 640);
        }
        host_front_end_stop();
        EXPECT_EQ(g_vk_active, 0);
    }
    g_hidden_window = 0;
    testing::internal::CaptureStdout();
    host_select_renderer(0);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

// An audio driver that cannot be opened: the game goes on without sound,
// saying so once on standard error and on the on-screen display.
TEST(HostAudio, NoDeviceLeavesTheGameSilentWithOneLine) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::string kept = old != nullptr ? old : "";
    setenv("SDL_AUDIODRIVER", "tessary-no-such-driver", 1);
    host_osd_reset();
    HostConfig cfg;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_audio_start(cfg));
    const std::string err = testing::internal::GetCapturedStderr();
    psx_audio_session_shutdown();
    if (old != nullptr)
        setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(err.rfind("tessary: no audio device can be opened (", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("; the game plays without sound\n"), std::string::npos) << err;
    EXPECT_STREQ(host_osd_message(), "No audio device: the game plays without sound");
    host_osd_reset();  // no window of this process shows it
}

}  // namespace
