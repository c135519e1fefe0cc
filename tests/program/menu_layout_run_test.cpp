// The host menus and notices as the window shows them on each renderer (a
// 1280 x 960 window of the demo game; Vulkan on lavapipe): the save-state
// menu (F7) fills the window, its 640 x 480 picture twice enlarged, the
// volume bar stands at the right edge twice enlarged, and the disc menu
// (F10, software and Vulkan) fills the window alike. The window is read
// back from the virtual X server, which shows what every renderer
// presented.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/lavapipe.h"
#include "common/xvfb.h"
#include "gpu/present/png_decode.h"
#include "program/demo_window_run.h"
#include "program/x_screen_grab.h"

namespace menu_layout {

namespace fs = std::filesystem;

constexpr int kW = 1280, kH = 960;

using Picture = x_grab::Picture;

// What the screen shows where the window lies.
Picture grab(const std::string& display, const demo_window::Geometry& g) {
    return x_grab::screen_rect(display, g.x, g.y, g.w, g.h);
}

Picture decode(const fs::path& png) {
    Picture p;
    std::string rgb, error;
    if (!presenttest::png_decode_python(png.string(), &rgb, &p.w, &p.h, &error)) return {};
    p.px.resize(size_t(p.w) * size_t(p.h));
    for (size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = uint32_t((unsigned char)rgb[3 * i]) << 16 | uint32_t((unsigned char)rgb[3 * i + 1]) << 8 |
                  uint32_t((unsigned char)rgb[3 * i + 2]);
    return p;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || -d > tolerance) return false;
    }
    return true;
}

// Share of the window's pixels that are not `source` stretched over it:
// each must lie, channel by channel, between the source pixels around the
// place it stretches from (as nearest or linear filtering puts it there).
double differing_share(const Picture& got, const Picture& source) {
    if (got.w <= 0 || source.w <= 0) return 1.0;
    long bad = 0;
    for (int y = 0; y < got.h; ++y) {
        const double sy = (y + 0.5) * source.h / got.h - 0.5;
        const int y0 = std::clamp(int(std::floor(sy)), 0, source.h - 1), y1 = std::min(y0 + 1, source.h - 1);
        for (int x = 0; x < got.w; ++x) {
            const double sx = (x + 0.5) * source.w / got.w - 0.5;
            const int x0 = std::clamp(int(std::floor(sx)), 0, source.w - 1),
                      x1 = std::min(x0 + 1, source.w - 1);
            const uint32_t around[4] = {source.at(x0, y0), source.at(x1, y0), source.at(x0, y1),
                                        source.at(x1, y1)};
            for (int shift = 0; shift < 24; shift += 8) {
                int lo = 255, hi = 0;
                for (uint32_t v : around) {
                    lo = std::min(lo, int((v >> shift) & 0xFF));
                    hi = std::max(hi, int((v >> shift) & 0xFF));
                }
                const int c = int((got.at(x, y) >> shift) & 0xFF);
                if (c < lo - 8 || c > hi + 8) {
                    ++bad;
                    break;
                }
            }
        }
    }
    return double(bad) / (double(got.w) * got.h);
}

// A picture enlarged twice without filtering, taken back to its size.
Picture halved(const Picture& p) {
    Picture h;
    h.w = p.w / 2;
    h.h = p.h / 2;
    for (int y = 0; y < h.h; ++y)
        for (int x = 0; x < h.w; ++x) h.px.push_back(p.at(2 * x, 2 * y));
    return h;
}

// The window once the pixel at x, y shows `want` (a frame presented after
// the change), or as it is after ten seconds.
Picture grab_showing(demo_window::DemoRun& run, const std::string& display, int x, int y, uint32_t want) {
    Picture p;
    demo_window::within(
        [&] {
            p = grab(display, run.geometry());
            return p.w == kW && p.h == kH && near(p.at(x, y), want, 8);
        },
        10);
    return p;
}

struct Shown {
    Picture save_menu, save_menu_image, volume, disc_menu;
};

Shown run_renderer(const std::string& display, const char* renderer) {
    SCOPED_TRACE(renderer);
    Shown s;
    demo_window::DemoRun run;
    demo_window::DemoRun::Options o;
    o.files = {{"settings.toml",
                "[bios]\npath = \"" + e2e::kBootRom.string() + "\"\n[video]\nwindow_width = 1280\n"}};
    const bool started = run.start(display, renderer, o);
    EXPECT_TRUE(started) << run.child().output();
    if (!started) return s;
    EXPECT_EQ(run.geometry().w, kW);
    EXPECT_EQ(run.geometry().h, kH);
    EXPECT_TRUE(run.run_frames(30));

    run.press({"F7"});
    EXPECT_TRUE(demo_window::within(
        [&] { return run.ask("overlay_status").find("\"save_menu_open\":true") != std::string::npos; }));
    // The menu's own picture, written in the program's folder.
    EXPECT_NE(
        run.ask("overlay_image", "\"panel\":\"save_states\",\"path\":\"save_menu.png\"").find("\"ok\":true"),
        std::string::npos);
    s.save_menu_image = decode(run.dir() / "save_menu.png");
    // The menu's top band reaches the window's top-left corner.
    if (s.save_menu_image.w > 0) s.save_menu = grab_showing(run, display, 2, 2, s.save_menu_image.at(0, 0));

    run.press({"Escape"});
    EXPECT_TRUE(demo_window::within(
        [&] { return run.ask("overlay_status").find("\"save_menu_open\":false") != std::string::npos; }));
    // The bar shows for two seconds after each press; a press the grabs
    // missed on a busy machine is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        run.press({"KP_Subtract"});
        s.volume = grab_showing(run, display, 1202, 242, 0xE0E0E0);
        if (s.volume.w == kW && near(s.volume.at(1202, 242), 0xE0E0E0, 8)) break;
    }
    if (std::string(renderer) != "opengl") {
        // Without the in-game menu, the disc menu.
        const Picture game = grab(display, run.geometry());
        run.press({"F10"});
        EXPECT_TRUE(demo_window::within(
            [&] { return run.ask("runtime_menu").find("\"open\":true") != std::string::npos; }));
        // The menu as presented: its panel covers most of the window the
        // game showed, and the picture holds still from one grab to the
        // next.
        Picture before;
        demo_window::within(
            [&] {
                before = std::move(s.disc_menu);
                s.disc_menu = grab(display, run.geometry());
                return s.disc_menu.w == kW && s.disc_menu.h == kH && game.w == kW && game.h == kH &&
                       s.disc_menu.px == before.px && differing_share(s.disc_menu, game) > 0.5;
            },
            10);
    }
    return s;
}

}  // namespace menu_layout

namespace {

TEST(MenuLayoutRun, MenusAndNoticesFillTheWindowOnEveryRenderer) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    if (!test_common::use_lavapipe(false)) TESSARY_MISSING("lavapipe (mesa-vulkan-drivers) is not installed");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    menu_layout::Shown software, vulkan;
    for (const char* renderer : {"software", "opengl", "vulkan"}) {
        SCOPED_TRACE(renderer);
        const menu_layout::Shown s = menu_layout::run_renderer(x.display(), renderer);
        ASSERT_EQ(s.save_menu.w, menu_layout::kW) << "no save-state menu shown";
        ASSERT_EQ(s.save_menu_image.w, 640);
        ASSERT_EQ(s.save_menu_image.h, 480);
        // The menu's picture over the whole window, enlarged as it is or
        // smoothed (the software renderer's linear scaling).
        EXPECT_LT(menu_layout::differing_share(s.save_menu, s.save_menu_image), 0.005);
        // The volume bar 64 x 480 at the right edge with a margin of 16,
        // centred: its frame at the corners, the picture beside it.
        ASSERT_EQ(s.volume.w, menu_layout::kW) << "no volume bar shown";
        for (const auto& [px, py] : {std::pair{1202, 242}, {1261, 242}, {1202, 717}, {1261, 717}})
            EXPECT_TRUE(menu_layout::near(s.volume.at(px, py), 0xE0E0E0, 8)) << px << "," << py;
        for (const auto& [px, py] : {std::pair{1210, 250}, {1250, 710}})
            EXPECT_FALSE(menu_layout::near(s.volume.at(px, py), 0xE0E0E0, 8))
                << "inside the frame at " << px << "," << py;
        if (std::string(renderer) == "software") software = s;
        if (std::string(renderer) == "vulkan") vulkan = s;
    }
    ASSERT_EQ(software.disc_menu.w, menu_layout::kW);
    ASSERT_EQ(vulkan.disc_menu.w, menu_layout::kW);
    // Vulkan enlarges the disc menu's picture as it is; the software
    // renderer shows the same picture over the window.
    EXPECT_LT(menu_layout::differing_share(software.disc_menu, menu_layout::halved(vulkan.disc_menu)), 0.005);
}

}  // namespace
