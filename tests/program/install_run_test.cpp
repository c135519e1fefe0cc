// The program as `cmake --install` lays it out plays wherever its folder is
// put: the installed folder is moved elsewhere, the build folder is hidden
// (an empty mount over it, in a mount namespace of the run's own), and
// `./tessary` with no arguments opens the launcher on the demo game, whose
// PLAY (a real X click) plays it from the installed discs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "host/e2e_util.h"
#include "host/host_test_util.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// The first line xdotool prints for `args` on the display, within a limit.
std::string xdo_line(const std::string& display, const std::string& args) {
    std::string out;
    const std::string cmd = "DISPLAY=" + display + " timeout 60 /usr/bin/xdotool " + args + " 2>/dev/null";
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST(InstallRun, AMovedInstallOpensTheLauncherOnTheDemoGameAndPlaysIt) {
    if (!e2e::have_demo()) GTEST_SKIP() << "demo discs or boot ROM not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    if (::access("/usr/bin/unshare", X_OK) != 0) TESSARY_MISSING("unshare is not installed");
    host_test::ScratchDir dir(true);  // outside the build folder

    PlatProcessOptions install;
    install.argv = {TESSARY_CMAKE_COMMAND, "--install", TESSARY_BINARY_DIR, "--prefix",
                    (dir / "installed").string()};
    install.timeout_ms = 120000;
    PlatProcessResult installed;
    ASSERT_TRUE(plat_process_run(install, &installed)) << installed.output;
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
    // The descriptions beside the program name their files relative to it.
    for (const char* name : {"game.toml", "demo.toml"}) {
        std::istringstream text(host_test::read_file(dir / "installed" / name));
        ASSERT_FALSE(text.str().empty()) << name;
        for (std::string line; std::getline(text, line);)
            EXPECT_EQ(line.find("\"/"), std::string::npos) << name << ": " << line;
    }
    const fs::path moved = dir / "elsewhere" / "Tessary";
    fs::create_directories(moved.parent_path());
    fs::rename(dir / "installed", moved);

    host_test::Xvfb x("1280x1024x24");
    ASSERT_TRUE(x.ok());
    e2e::Child run;
    ASSERT_TRUE(run.start({"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c",
                           "mount -t tmpfs tmpfs \"$1\" || exit 97; cd \"$2\" && exec ./tessary", "sh",
                           TESSARY_BINARY_DIR, moved.string()},
                          moved,
                          {{"DISPLAY", x.display()},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"PSX_RUNTIME_PERF_DIAG", "1"},
                           {"PSX_BENCH_WINDOW", "30:120"},
                           {"PSX_BENCH_EXIT", "1"}}));
    // The launcher opens on the demo game its folder holds.
    const std::string window = xdo_line(
        x.display(), "search --sync --onlyvisible --name \"Skyrend: Ironveil \\(demo\\) - Launcher\"");
    if (window.empty() && run.wait_exit(1000) && run.exit_code() == 97) TESSARY_MISSING("mount namespaces");
    ASSERT_FALSE(window.empty()) << run.output();
    const std::string id = window.substr(0, window.find('\n'));
    std::istringstream geometry(xdo_line(x.display(), "getwindowgeometry --shell " + id));
    int wx = 0, wy = 0, ww = 0, wh = 0;
    for (std::string line; std::getline(geometry, line);) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const int v = std::atoi(line.c_str() + eq + 1);
        const std::string key = line.substr(0, eq);
        if (key == "X") wx = v;
        if (key == "Y") wy = v;
        if (key == "WIDTH") ww = v;
        if (key == "HEIGHT") wh = v;
    }
    ASSERT_GT(ww, 200);
    ASSERT_GT(wh, 200);
    // PLAY sits at the footer's right end; a click that lands before the
    // launcher has drawn its first frames is made again.
    const std::string play =
        "mousemove " + std::to_string(wx + ww - 130) + " " + std::to_string(wy + wh - 62) + " click 1";
    bool started = false;
    for (int attempt = 0; attempt < 6 && !started; ++attempt) {
        EXPECT_EQ(std::system(
                      ("DISPLAY=" + x.display() + " /usr/bin/xdotool " + play + " >/dev/null 2>&1").c_str()),
                  0);
        started = run.wait_for("tessary runtime: executing from PC=", 10000);
    }
    ASSERT_TRUE(started) << run.output();
    // A busy machine draws slowly on the software GL: the limit only
    // guards against a hang.
    EXPECT_TRUE(run.wait_for("[BENCH] self_exit=normal frame=120", 180000)) << run.output();
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0) << run.output();
    EXPECT_NE(run.output().find("tessary: loaded game config " + (moved / "game.toml").string() +
                                " (Skyrend: Ironveil (demo), SKYREND_DEMO)"),
              std::string::npos)
        << run.output();
    EXPECT_NE(
        run.output().find("tessary runtime: loading BIOS from " + (moved / "bios" / "openbios.bin").string()),
        std::string::npos)
        << run.output();
    // Nothing of the build folder is reached.
    EXPECT_EQ(run.output().find(TESSARY_BINARY_DIR), std::string::npos) << run.output();
}

}  // namespace
