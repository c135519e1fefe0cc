// The program's one-shot start-up answers, run as the real executable: the
// launcher's disc check on a made disc and the plug-in audit.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/host_test_util.h"

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

struct ProgramStart : testing::Test {
    void SetUp() override {
        host_test::install_program(dir.path());
        disc = host_test::make_quick_disc(dir.path(), "fix", "SLUS_123.45");
        ASSERT_FALSE(disc.empty());
        write_file(dir / "seeds.txt", "");
    }
    // A game description expecting `serial`, and `crc_line` when given.
    void write_game(const std::string& serial, const std::string& crc_line = "") {
        write_file(dir / "g.toml", "[game]\nname = \"Check\"\nexe = \"" +
                                       (fs::path(TESSARY_GUEST_DIR) / "hello.exe").string() + "\"\nid = \"" +
                                       serial + "\"\n" + crc_line + "[recompiler]\nseeds = \"seeds.txt\"\n");
    }
    host_test::RunResult disc_check() {
        return host_test::run_program(dir.path(),
                                      {"--launcher-disc-check", "--game", "g.toml", "--disc", disc.string()});
    }
    ScratchDir dir;
    fs::path disc;
};

std::string check_line(const std::string& out) {
    const auto lines = host_test::lines_with_prefix(out, "launcher-disc-check ");
    return lines.empty() ? std::string() : lines.front();
}

TEST_F(ProgramStart, DiscCheckAcceptsTheExpectedDisc) {
    write_game("SLUS-12345");
    const host_test::RunResult r = disc_check();
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(check_line(r.output),
              "launcher-disc-check expected=SLUS-12345 serial=SLUS-12345 verdict=1 iso=1 "
              "handoff=0 crc_required=0 config=" +
                  (dir / "g.toml").string())
        << r.output;
    // A one-shot answer: no game session starts.
    EXPECT_EQ(r.output.find("tessary runtime: loading BIOS"), std::string::npos) << r.output;
}

TEST_F(ProgramStart, DiscCheckRefusesAWrongSerialAndWarnsOnAWrongCrc) {
    write_game("SLUS-99999");
    host_test::RunResult r = disc_check();
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(check_line(r.output).find(" serial=SLUS-12345 verdict=3 iso=1 handoff=0 crc_required=0 "),
              std::string::npos)
        << r.output;

    write_game("SLUS-12345", "disc_crc = \"0x01234567\"\n");
    r = disc_check();
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(check_line(r.output).find(" verdict=2 iso=1 handoff=0 crc_required=1 "), std::string::npos)
        << r.output;
}

TEST_F(ProgramStart, PluginAuditWithoutManifestsFails) {
    const host_test::RunResult r = host_test::run_program(dir.path(), {"--audit-mod-plugins", "--headless"});
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 1);
    const auto audit = host_test::lines_with_prefix(r.output, "mod plugin audit: ");
    ASSERT_EQ(audit.size(), 2u) << r.output;
    EXPECT_EQ(audit[0].rfind("mod plugin audit: 0 manifest(s), 0 declared id(s), ", 0), 0u) << audit[0];
    EXPECT_EQ(audit[1], "mod plugin audit: FAIL");
}

TEST_F(ProgramStart, TheLauncherRunsWhenDueAndItsQuitEndsTheRun) {
    host_test::Xvfb x("1280x720x24");
    ASSERT_TRUE(x.ok());
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    // The launcher's own script closes its window at once.
    std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", x.display()},
                                                            {"SDL_VIDEODRIVER", "x11"},
                                                            {"SDL_AUDIODRIVER", "dummy"},
                                                            {"LNG_SCRIPT", "quit"}};
    const std::vector<std::string> args = {"--renderer", "software", "--disc", disc.string()};
    host_test::RunResult r = host_test::run_program(dir.path(), args, env);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: launcher closed; exiting.\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("tessary runtime: loading BIOS"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir / "settings.toml"));

    // PSX_NO_LAUNCHER, even empty, goes straight to the game.
    fs::remove(dir / "settings.toml");
    env.push_back({"PSX_NO_LAUNCHER", ""});
    r = host_test::run_program(dir.path(), args, env);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("launcher closed"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("tessary runtime: execution completed, PC="), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
}

// With no display to show the launcher on (an SSH session, a server), a
// bare run and --help end with a failure status, saying why and naming the
// two ways to play without the launcher; the game does not start either.
TEST_F(ProgramStart, WithNoDisplayTheLauncherSaysWhyAndTheRunEnds) {
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", ""},
                                                                  {"WAYLAND_DISPLAY", ""},
                                                                  {"SDL_VIDEODRIVER", ""},
                                                                  {"SDL_AUDIODRIVER", "dummy"},
                                                                  {"LNG_SCRIPT", ""}};
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(args.empty() ? "bare" : args[0]);
        const host_test::RunResult r = host_test::run_program(dir.path(), args, env);
        ASSERT_TRUE(r.ran) << r.output;
        EXPECT_EQ(r.exit_code, 1) << r.output;
        const auto told = host_test::lines_with_prefix(r.output, "tessary: the launcher could not open: no display");
        ASSERT_EQ(told.size(), 1u) << r.output;
        EXPECT_NE(told[0].find("--headless"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("--no-launcher"), std::string::npos) << told[0];
        EXPECT_EQ(r.output.find("launcher closed"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("tessary runtime: loading BIOS"), std::string::npos) << r.output;
    }
}

// The launcher's "skip on boot" note says SkipLauncher = 0 in config.ini
// brings it back: it does, over settings.toml, and the player's next choice
// is written back to the same line.
TEST_F(ProgramStart, SkipLauncherInConfigIniBringsTheLauncherBack) {
    host_test::Xvfb x("1280x720x24");
    ASSERT_TRUE(x.ok());
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    write_file(dir / "settings.toml", "[launcher]\nskip_launcher = true\n");
    const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", x.display()},
                                                                  {"SDL_VIDEODRIVER", "x11"},
                                                                  {"SDL_AUDIODRIVER", "dummy"},
                                                                  {"LNG_SCRIPT", "quit"}};
    const std::vector<std::string> args = {"--renderer", "software", "--disc", disc.string()};
    host_test::RunResult r = host_test::run_program(dir.path(), args, env);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.output.find("launcher closed"), std::string::npos) << r.output;

    write_file(dir / "config.ini", "[KeyMap]\nRewind = F8\n\n[General]\nSkipLauncher = 0\n");
    r = host_test::run_program(dir.path(), args, env);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: launcher closed; exiting.\n"), std::string::npos) << r.output;
    EXPECT_NE(host_test::read_file(dir / "settings.toml").find("skip_launcher = false"), std::string::npos);
    EXPECT_EQ(host_test::read_file(dir / "config.ini"),
              "[KeyMap]\nRewind = F8\n\n[General]\nSkipLauncher = 0\n");
}

}  // namespace

namespace {

// The launch query is answered as a file beside the query and the program
// ends without starting a game.
TEST_F(ProgramStart, NetplayQueryWritesItsAnswer) {
    write_game("SLUS-12345");
    write_file(dir / "Q", "{\"handoff_query\":\"nope\"}");
    // No screen is needed: the program's video is the dummy driver, whatever
    // screen an earlier test left this process naming.
    const host_test::RunResult r = host_test::run_program(
        dir.path(), {"--netplay-query", (dir / "Q").string(), "--game", "g.toml", "--disc", disc.string()},
        {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}});
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(host_test::read_file(dir / "Q.answer"),
              "{\"v\":1,\"engine\":\"tessary\",\"handoff\":1,\"error\":\"unknown query\"}\n")
        << r.output;
}

}  // namespace
