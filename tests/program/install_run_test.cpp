// The program as `cmake --install` lays it out plays wherever its folder is
// put: the installed folder is moved elsewhere, the build folder is hidden
// (an empty mount over it, in a mount namespace of the run's own), and
// `./tessary` with no arguments opens the launcher on the demo game, whose
// PLAY (a real X click) plays it from the installed discs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// `cmake --install` of the build into `prefix`.
void install_into(const fs::path& prefix) {
    PlatProcessOptions install;
    install.argv = {TESSARY_CMAKE_COMMAND, "--install", TESSARY_BINARY_DIR, "--prefix", prefix.string()};
    install.timeout_ms = 120000;
    PlatProcessResult installed;
    ASSERT_TRUE(plat_process_run(install, &installed)) << installed.output;
    ASSERT_EQ(installed.exit_code, 0) << installed.output;
}

// Waits for the demo game's launcher window on the display and clicks its
// PLAY (at the footer's right end) until the game starts; a click that
// lands before the launcher has drawn its first frames is made again.
// False when no window opened or the game never started.
bool play_from_launcher(const std::string& display, e2e::Child& run) {
    const std::string window =
        xdo_line(display, "search --sync --onlyvisible --name \"Skyrend: Ironveil \\(demo\\) - Launcher\"");
    if (window.empty()) return false;
    const std::string id = window.substr(0, window.find('\n'));
    std::istringstream geometry(xdo_line(display, "getwindowgeometry --shell " + id));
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
    EXPECT_GT(ww, 200);
    EXPECT_GT(wh, 200);
    const std::string play =
        "mousemove " + std::to_string(wx + ww - 130) + " " + std::to_string(wy + wh - 62) + " click 1";
    for (int attempt = 0; attempt < 6; ++attempt) {
        EXPECT_EQ(std::system(("DISPLAY=" + display + " /usr/bin/xdotool " + play + " >/dev/null 2>&1").c_str()), 0);
        if (run.wait_for("tessary runtime: executing from PC=", 10000)) return true;
    }
    return false;
}

TEST(InstallRun, AMovedInstallOpensTheLauncherOnTheDemoGameAndPlaysIt) {
    if (!e2e::have_demo()) GTEST_SKIP() << "demo discs or boot ROM not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    if (::access("/usr/bin/unshare", X_OK) != 0) TESSARY_MISSING("unshare is not installed");
    host_test::ScratchDir dir(true);  // outside the build folder
    install_into(dir / "installed");
    if (HasFatalFailure()) return;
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
    // The launcher opens on the demo game its folder holds; PLAY plays it.
    const bool started = play_from_launcher(x.display(), run);
    if (!started && run.wait_exit(1000) && run.exit_code() == 97) TESSARY_MISSING("mount namespaces");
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

// A system-wide install: the installed folder made read-only and run by an
// ordinary user, started with no option from its own folder as a desktop
// menu would. The launcher opens on the demo game and PLAY plays it, the
// level modules of the root-owned cache run natively, the player's settings
// and cards are kept in the player's own folder, the install is left as it
// was, and no line tells of anything wrong.
TEST(InstallRun, AReadOnlyInstallPlaysForAnOrdinaryUserFromTheLauncher) {
    if (!e2e::have_demo()) GTEST_SKIP() << "demo discs or boot ROM not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    if (::access("/usr/bin/setpriv", X_OK) != 0) TESSARY_MISSING("setpriv is not installed");
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the install as another user";
    host_test::ScratchDir dir(true);
    const fs::path installed = dir / "installed";
    install_into(installed);
    if (HasFatalFailure()) return;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ::chmod(dir.path().c_str(), 0755);
    const std::vector<std::string> before = host_test::entries_under(installed);
    for (const auto& e : fs::recursive_directory_iterator(installed))
        ::chmod(e.path().c_str(), e.is_directory() ? 0555 : (::access(e.path().c_str(), X_OK) == 0 ? 0555 : 0444));
    ::chmod(installed.c_str(), 0555);

    host_test::Xvfb x("1280x1024x24");
    ASSERT_TRUE(x.ok());
    e2e::Child run;
    // Start held in the game skips the intro and starts the first level,
    // whose code the cache holds as a native module.
    ASSERT_TRUE(run.start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                           (installed / "tessary").string()},
                          installed,
                          {{"HOME", home.string()},
                           {"XDG_DATA_HOME", ""},
                           {"DISPLAY", x.display()},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                           {"PSX_RUNTIME_PERF_DIAG", "1"},
                           {"PSX_HOLD_PADS", "FFF7"},
                           {"PSX_BENCH_WINDOW", "30:900"},
                           {"PSX_BENCH_EXIT", "1"}}));
    ASSERT_TRUE(play_from_launcher(x.display(), run)) << run.output();
    EXPECT_TRUE(run.wait_for("[BENCH] self_exit=normal frame=900", 300000)) << run.output();
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0) << run.output();
    const std::string out = run.output();

    const fs::path own = home / ".local" / "share" / "tessary";
    const std::string where = "tessary: the program's folder " + installed.string() +
                              " cannot be written, so your settings, memory cards and save states are kept in " +
                              own.string();
    const std::vector<std::string> lines = host_test::lines_with_prefix(out, "tessary");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), where), 1) << out;
    EXPECT_EQ(host_test::trouble_lines(out, where), std::vector<std::string>{}) << out;
    // The level ran natively from the installed cache.
    const std::size_t native = out.find("overlay_native=+");
    ASSERT_NE(native, std::string::npos) << out;
    EXPECT_GT(std::atoll(out.c_str() + native + 16), 0) << out;
    for (const char* name : {"settings.toml", "card1.mcd", "card2.mcd", "keybinds.ini"})
        EXPECT_TRUE(fs::is_regular_file(own / name)) << name;
    EXPECT_EQ(host_test::entries_under(installed), before);
    ::chmod(installed.c_str(), 0755);
}

}  // namespace
