// The disc of a run: a track file gives its cue sheet, the warnings and refusals of the check
// (required content, a foreign serial offline and in netplay), and in the program the order of
// sources: a rejected --disc ends the search, the remembered disc, the headless prompt, and a disc
// chosen in the dialog remembered in disc.cfg.

#include "host/host_disc_choice.h"
#include "common/precondition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/disc_choice.h"
#include "disc/disc_content_digest.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

struct DiscChoiceHost : testing::Test {
    void TearDown() override { host_disc_choice_configure(TessaryV4::GameConfig{}, false); }
    ScratchDir dir;
};

TEST_F(DiscChoiceHost, ATrackFileOfAMultiTrackDiscGivesItsCueSheet) {
    PlatProcessOptions o;
    o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(),
              "--out",
              (dir / "multi").string(),
              "--exe",
              "HELLO.EXE=" + (fs::path(TESSARY_GUEST_DIR) / "hello.exe").string(),
              "--cdda-seconds",
              "1"};
    PlatProcessResult made;
    ASSERT_TRUE(plat_process_run(o, &made)) << made.output;
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, (dir / "multi.bin").c_str(), "", nullptr), dir / "multi.cue");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DiscChoiceHost, AForeignSerialIsAcceptedWithAWarningExceptInNetplay) {
    const fs::path disc = host_test::make_quick_disc(dir.path());
    TessaryV4::GameConfig game;
    game.discs = {"/roster/QUICK.cue", "/roster/other.cue"};
    game.disc_serials = {"slus-12345", "SLUS-67890"};
    const std::string warning =
        "The disc header is readable, but it does not contain the expected game ID SLUS-12345 in the early "
        "disc metadata.";

    host_disc_choice_configure(game, false);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(validate_disc_for_launch(disc, "SCES-00000"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Disc Image Warning: " + warning +
            "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.\n");

    host_disc_choice_configure(game, true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(disc, "SCES-00000"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Disc Image Refused: " + warning +
            "\n\nNetplay needs the disc this game is made for on every seat, so this image is not used.\n");

    // A disc whose stem the roster does not list is checked without a
    // serial; the game's own id is not used once the roster names serials.
    fs::copy_file(dir / "quick.cue", dir / "unlisted.cue");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(validate_disc_for_launch(dir / "unlisted.cue", "SCES-00000"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DiscChoiceHost, ContentTheGameDoesNotAdmitIsRefusedWithoutABox) {
    const fs::path disc = host_test::make_quick_disc(dir.path());
    TessaryV4::GameConfig game;
    game.required_disc_sha256 = {std::string(64, '0')};
    host_disc_choice_configure(game, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_disc_for_launch(disc, ""));
    const std::string err = testing::internal::GetCapturedStderr();
    std::string gate;
    EXPECT_FALSE(TessaryV4::required_disc_content_matches(disc, game.required_disc_sha256, &gate, {}));
    EXPECT_EQ(err, "tessary: " + gate + "\n");
}

// The program in a folder with its BIOS, the quick disc and a game
// description without a serial (so no disc warns).
struct DiscChoiceProgram : testing::Test {
    void SetUp() override {
        host_test::install_program(dir.path());
        host_test::install_boot_rom(dir / "bios" / "openbios.bin");
        disc = host_test::make_quick_disc(dir.path());
        write_file(dir / "game.toml",
                   "[game]\nname = \"Skyrend\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
                   "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
                   "[recompiler]\nseeds = \"seeds.txt\"\n");
    }
    ScratchDir dir;
    fs::path disc;
};

TEST_F(DiscChoiceProgram, CommandLineThenRememberedDiscThenThePrompt) {
    write_file(dir / "disc.cfg", "quick.cue\n");
    // A rejected --disc ends the search, though disc.cfg names a good disc.
    auto r = host_test::run_program(dir.path(), {"--headless", "--disc", "missing.bin"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1);
    const std::size_t at = r.output.find("Disc Image Not Found: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n\nSelected path:\n" + (dir / "missing.bin").string() +
                                "\ntessary: no disc image selected; exiting.\n",
                            at),
              std::string::npos)
        << r.output;

    // Without --disc the remembered disc is the run's (the game's code is
    // then looked for on it).
    r = host_test::run_program(dir.path(), {"--headless"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(
        r.output.find("text image guard NOT armed (no translated game is made from the disc HELLO.EXE code)"),
        std::string::npos)
        << r.output;

    // With nothing remembered a headless run says which option to pass.
    fs::remove(dir / "disc.cfg");
    r = host_test::run_program(dir.path(), {"--headless"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find(
                  "tessary: headless \xE2\x80\x94 cannot prompt for 'Select Skyrend disc image (.cue / "
                  ".bin / .img / .iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>   "
                  "(or set it in game.toml).\ntessary: no disc image selected; exiting.\n"),
              std::string::npos)
        << r.output;
}

// In a window the dialog asks (a fake zenity answers) and the chosen disc
// is remembered beside the program.
TEST_F(DiscChoiceProgram, ADiscChosenInTheDialogIsRemembered) {
    host_test::Xvfb x("640x480x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "fake" / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$FAKE_ZENITY_ANSWER\"\n");
    fs::permissions(dir / "fake" / "zenity", fs::perms::owner_all);
    PlatProcessOptions o;
    o.argv = {(dir / "tessary").string(), "--renderer", "software", "--no-launcher"};
    o.working_dir = dir.path().string();
    o.extra_env = {{"PATH", (dir / "fake").string() + ":" + std::getenv("PATH")},
                   {"DISPLAY", x.display()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"FAKE_ZENITY_ANSWER", disc.string()}};
    o.timeout_ms = 120000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(dir / "disc.cfg"), "quick.cue\n");
}

}  // namespace
