// The demo game's intro movie (a 24-bit picture the game fills to its last
// column) as the window shows it: its right edge is the movie's, with no
// black strip, on the software and the OpenGL presenters (the Vulkan
// presenter stages the same picture but offers no read-back).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/xvfb.h"
#include "gpu/present/png_decode.h"
#include "program/demo_window_run.h"

namespace {

namespace fs = std::filesystem;

// The decoded picture: width, height and RGB bytes.
struct Picture {
    int w = 0, h = 0;
    std::string rgb;
    int grey(int x, int y) const {
        const std::size_t at = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
        return (int((unsigned char)rgb[at]) + int((unsigned char)rgb[at + 1]) +
                int((unsigned char)rgb[at + 2])) /
               3;
    }
};

Picture decode(const fs::path& png) {
    Picture p;
    std::string error;
    if (!presenttest::png_decode_python(png.string(), &p.rgb, &p.w, &p.h, &error)) return {};
    return p;
}

void movie_reaches_the_right_edge(const std::string& display, const char* renderer) {
    SCOPED_TRACE(renderer);
    demo_window::DemoRun run;
    ASSERT_TRUE(run.start(display, renderer)) << run.child().output();
    auto deep = [&] { return run.ask("gpu_state").find("\"depth24\":1") != std::string::npos; };
    ASSERT_TRUE(demo_window::within(deep, 60)) << "no movie";
    // Frames presented while the movie plays: a shot asked for and written
    // with the display 24-bit before and after.
    int movie_frames = 0;
    for (int n = 0; n < 40 && deep(); ++n) {
        const std::string name = "movie" + std::to_string(n) + ".png";
        if (run.ask("present_shot", "\"path\":\"" + name + "\"").find("\"ok\":true") == std::string::npos)
            continue;
        const fs::path shot = run.dir() / name;
        if (!demo_window::within([&] { return fs::exists(shot) && fs::file_size(shot) > 0; }, 10) || !deep())
            continue;
        ::usleep(100000);  // written whole
        const Picture p = decode(shot);
        ASSERT_GT(p.w, 16) << name;
        // A row through the middle of the picture: where the picture is lit,
        // its last columns are not black.
        const int y = p.h / 2;
        if (p.grey(p.w / 2, y) < 16 || p.grey(p.w - 24, y) < 16) continue;
        ++movie_frames;
        EXPECT_GT(p.grey(p.w - 1, y), 8) << name << ": black at the right edge";
        EXPECT_GT(p.grey(p.w - 8, y), 8) << name << ": black at the right edge";
    }
    EXPECT_GT(movie_frames, 0) << "no lit movie frame was presented while the shots were taken";
}

TEST(MovieEdgeRun, TheIntroMovieReachesTheWindowsRightEdge) {
    if (!demo_window::have_demo_game()) GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool");
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    for (const char* renderer : {"opengl", "software"}) movie_reaches_the_right_edge(x.display(), renderer);
}

}  // namespace
