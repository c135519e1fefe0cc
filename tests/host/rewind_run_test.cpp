// Rewind as a player turns it on: in settings.toml, with no environment
// variable, the demo game's window run keeps snapshots; F8 opens the
// browser, Left steps back through it and Return loads the chosen moment
// (the load reports its timing), all with real key presses on the game
// window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/env_guard.h"
#include "common/precondition.h"
#include "e2e_util.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

// One press of a key on the focused window: down and, a few frames later,
// up, so that the game's loops see it held.
void press(const char* key) {
    e2e::xdo(std::string("keydown ") + key);
    ::usleep(150000);
    e2e::xdo(std::string("keyup ") + key);
    ::usleep(150000);
}

TEST(RewindFromSettings, RewindsTheDemoGameInAWindow) {
    const fs::path game = e2e::kBinary / "demo" / "game.cue";
    const fs::path exe = e2e::kBinary / "guest" / "demogame.exe";
    if (!fs::exists(game) || !fs::exists(exe) || !fs::exists(e2e::kBootRom))
        GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    ScratchDir dir;
    host_test::install_program(dir.path());
    write_file(dir / "seeds.txt", "");
    write_file(dir / "game.toml", "[game]\nname = \"Rewind run\"\nexe = \"" + exe.string() +
                                      "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\nwindow_title = "
                                      "\"Rewind run\"\n");
    write_file(dir / "settings.toml", "[disc]\npath = \"" + game.string() + "\"\n[bios]\npath = \"" +
                                          e2e::kBootRom.string() +
                                          "\"\n[rewind]\nenabled = true\ndepth = 50\ninterval = 4\n");
    const int port = e2e::free_loopback_port();
    e2e::Child run;
    ASSERT_TRUE(run.start({(dir / "tessary").string(), "--no-launcher", "--renderer", "opengl",
                           "--debug-port", std::to_string(port)},
                          dir.path(),
                          {{"DISPLAY", x.display()},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"}}));
    ASSERT_TRUE(
        run.wait_for("tessary: rewind on (interval=4 fmv=4 depth=50 ~3.3s) \xE2\x80\x94 F8 / View / L3\n"))
        << run.output();
    ASSERT_TRUE(run.wait_for("LISTENING on 127.0.0.1:" + std::to_string(port))) << run.output();
    // The key presses go to this test's screen; DISPLAY is put back after.
    test_common::EnvGuard display{"DISPLAY"};
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ASSERT_TRUE(e2e::xdo("search --sync --name \"Rewind run\" windowfocus --sync")) << run.output();

    // Snapshots gather while the game plays (a minute at most: a busy
    // machine runs the game slowly).
    std::string status;
    for (int i = 0; i < 3000 && e2e::reply_int(status, "snaps") < 10; ++i) {
        status = e2e::request(port, "{\"cmd\":\"rewind_status\",\"id\":1}");
        ::usleep(20000);
    }
    ASSERT_GE(e2e::reply_int(status, "snaps"), 10) << status;
    EXPECT_NE(status.find("\"enabled\":true"), std::string::npos) << status;

    // F8 opens the browser over the paused game on the newest snapshot (the
    // game takes the key at its next frame, which a busy machine may hold
    // back a while).
    press("F8");
    for (int i = 0; i < 1500; ++i) {
        status = e2e::request(port, "{\"cmd\":\"rewind_status\",\"id\":2}");
        if (status.find("\"open\":true") != std::string::npos) break;
        ::usleep(20000);
    }
    ASSERT_NE(status.find("\"open\":true"), std::string::npos) << status << run.output();
    ASSERT_GT(e2e::reply_int(status, "snaps"), 3) << status;
    // Three steps back, and the moment is loaded: the machine is restored
    // from its snapshot and the history ends there.
    for (int i = 0; i < 3; ++i) press("Left");
    const std::size_t before = run.output().size();
    press("Return");
    ASSERT_TRUE(run.wait_for("savestate: load_timing ")) << run.output().substr(before);
    status = e2e::request(port, "{\"cmd\":\"rewind_status\",\"id\":3}");
    EXPECT_NE(status.find("\"open\":false"), std::string::npos) << status;

    e2e::request(port, "{\"cmd\":\"quit\",\"id\":4}");
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.exit_code(), 0) << run.output();
}

}  // namespace
