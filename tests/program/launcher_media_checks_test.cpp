// The launcher's media checks: disc verdicts against the expected serial,
// CRC and netplay, BIOS size and choice messages, memory-card summaries,
// input-source kinds, and the raw-dump conversion script run.

#include "program/launcher_media_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "disc/disc_choice.h"
#include "host/host_bios_choice.h"
#include "host/host_config_load.h"
#include "host/host_disc_choice.h"
#include "host/host_regional.h"
#include "host/host_test_util.h"
#include "launcher/launcher_artwork.h"
#include "native/bios_backend.h"
#include "native/bios_module.h"
#include "program/builtin_bios_copy.h"

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

namespace {

struct MediaChecks : testing::Test {
    void SetUp() override {
        g_lnch_argv0 = nullptr;
        g_lnch_exe_dir = dir.path();
        g_lnch_expected_serial.clear();
        g_lnch_expected_crc = 0;
        g_lnch_has_crc = false;
        g_lnch_netplay_available = false;
        g_lnch_can_regen = false;
    }
    void TearDown() override {
        g_lnch_exe_dir.clear();
        g_lnch_netplay_available = false;
    }
    ScratchDir dir;
};

// The demo discs as the build makes them, checked as the launcher checks
// them with their own descriptions: each is verified with a serial and a
// region, and only the demo game has cover pictures (in the artwork folder
// of its serial beside the program); no picture stands in for every disc.
TEST_F(MediaChecks, TheDemoDiscsHaveSerialsRegionsAndEachItsOwnCover) {
    const fs::path build(TESSARY_BINARY_DIR);
    const struct {
        const char* stem;
        bool cover;
    } discs[] = {{"game", true}, {"demo", false}};
    for (const auto& d : discs) {
        SCOPED_TRACE(d.stem);
        const fs::path toml = build / "demo" / (std::string(d.stem) + ".toml");
        const fs::path cue = build / "demo" / (std::string(d.stem) + ".cue");
        ASSERT_TRUE(fs::exists(toml) && fs::exists(cue)) << cue;
        HostConfig cfg;
        ASSERT_TRUE(host_load_game_description(toml.string(), cfg));
        g_lnch_expected_serial = cfg.expected_serial;
        DoderoLauncherCDiscVerify v{};
        ASSERT_EQ(ae_disc_verify(cue.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, 1);
        EXPECT_NE(v.serial[0], '\0');
        EXPECT_STREQ(v.region, "NTSC-U");
        EXPECT_EQ(!launcher_artwork::scan(build / "artwork", v.serial).empty(), d.cover) << v.serial;
    }
    EXPECT_FALSE(fs::exists(build / "assets" / "img" / "boxart.tga"));
}

TEST_F(MediaChecks, DiscVerdictsFollowSerialThenCrcThenNetplay) {
    // The boot file's name carries the serial SLUS-12345.
    const fs::path disc = host_test::make_quick_disc(dir.path(), "quick", "SLUS_123.45");
    ASSERT_FALSE(disc.empty());
    struct Case {
        const char* expected;
        bool has_crc;
        int verdict;
        const char* serial;
    } cases[] = {
        {"SLUS-12345", false, 1, "SLUS-12345"},
        {"", false, 1, "SLUS-12345"},
        {"SLUS-99999", false, 3, "SLUS-12345"},
        // A wrong checksum alone only warns; with a wrong serial it is refused.
        {"SLUS-12345", true, 2, "SLUS-12345"},
        {"SLUS-99999", true, 3, "SLUS-12345"},
    };
    for (const Case& c : cases) {
        g_lnch_expected_serial = c.expected;
        g_lnch_has_crc = c.has_crc;
        g_lnch_expected_crc = 0x01234567u;
        DoderoLauncherCDiscVerify v;
        std::memset(&v, 0x5a, sizeof v);
        ASSERT_EQ(ae_disc_verify(disc.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, c.verdict) << c.expected << " crc " << c.has_crc;
        EXPECT_STREQ(v.serial, c.serial);
        EXPECT_STREQ(v.region, "NTSC-U");
        EXPECT_EQ(v.recognised, 1);
        EXPECT_EQ(v.regional_handoff, 0);
        // One-player game: netplay is not judged and nothing is fingerprinted.
        EXPECT_EQ(v.netplay_ok, 1);
        EXPECT_STREQ(v.fingerprint, "");
        EXPECT_EQ(v.track_count, 0);
    }
    EXPECT_EQ(g_launcher_disc_path, disc);
}

// A two-disc game whose second disc has a serial of its own: once its
// description is loaded, the launcher verifies each disc against its own
// serial, so the second is not refused for carrying another than the
// game's.
TEST_F(MediaChecks, EachRosterDiscIsVerifiedAgainstItsOwnSerial) {
    const fs::path one = host_test::make_quick_disc(dir.path(), "one", "SLUS_123.45");
    const fs::path two = host_test::make_quick_disc(dir.path(), "two", "SLUS_123.46");
    ASSERT_FALSE(one.empty() || two.empty());
    const fs::path game = dir / "game.toml";
    write_file(game, "[game]\nname = \"Two Discs\"\nid = \"SLUS-12345\"\nplayers = 1\nexe = \"" +
                         (fs::path(TESSARY_GUEST_DIR) / "hello.exe").string() + "\"\ndiscs = [\"" +
                         one.string() + "\", \"" + two.string() +
                         "\"]\ndisc_serials = [\"SLUS-12345\", \"SLUS-12346\"]\n[recompiler]\nseeds = "
                         "\"seeds.txt\"\n");
    write_file(dir / "seeds.txt", "");
    HostConfig cfg;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_load_game_description(game.string(), cfg));
    testing::internal::GetCapturedStdout();
    g_lnch_expected_serial = cfg.expected_serial;
    const struct {
        const fs::path& disc;
        int verdict;
        const char* serial;
    } cases[] = {{one, 1, "SLUS-12345"}, {two, 1, "SLUS-12346"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc.string());
        DoderoLauncherCDiscVerify v{};
        ASSERT_EQ(ae_disc_verify(c.disc.c_str(), &v), 1);
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_STREQ(v.serial, c.serial);
    }
    // Later checks start without a roster.
    host_disc_choice_configure(TessaryV4::GameConfig{}, false);
}

TEST_F(MediaChecks, DiscCheckRefusesMissingInputsAndRejectsUnreadableImages) {
    DoderoLauncherCDiscVerify v;
    std::memset(&v, 0x5a, sizeof v);
    const DoderoLauncherCDiscVerify before = v;
    EXPECT_EQ(ae_disc_verify(nullptr, &v), 0);
    EXPECT_EQ(ae_disc_verify("", &v), 0);
    EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
    EXPECT_EQ(ae_disc_verify("x.cue", nullptr), 0);

    // Not an image at all: rejected, and the expected serial is shown.
    write_file(dir / "junk.bin", std::string(4096, 'j'));
    g_lnch_expected_serial = "SLUS-12345";
    ASSERT_EQ(ae_disc_verify((dir / "junk.bin").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_EQ(v.recognised, 0);
    EXPECT_STREQ(v.serial, "SLUS-12345");
}

// With a regional catalog, a disc of another release is handed over before
// it is identified, one of no release is refused, and this release's own is
// remembered and then judged as any disc.
TEST_F(MediaChecks, RegionalCatalogDecidesBeforeIdentification) {
    const fs::path own = host_test::make_quick_disc(dir.path(), "own", "SLUS_123.45");
    const fs::path other = host_test::make_quick_disc(dir.path(), "other", "SCES_000.01");
    const fs::path stray = host_test::make_quick_disc(dir.path(), "stray", "SLES_555.55");
    ASSERT_FALSE(own.empty() || other.empty() || stray.empty());
    auto digest = [](const fs::path& file) {
        PlatProcessOptions o;
        o.argv = {"sha256sum", file.string()};
        PlatProcessResult r;
        EXPECT_TRUE(plat_process_run(o, &r)) << r.output;
        return r.output.substr(0, 64);
    };
    auto profile = [&](const char* id, const char* stem, const char* backend) {
        const fs::path bin = dir / (std::string(stem) + ".bin");
        return "[[profile]]\nid = \"" + std::string(id) + "\"\nsha256 = \"" + digest(bin) +
               "\"\nsize = " + std::to_string(fs::file_size(bin)) + "\nbackend = \"" + backend + "\"\n";
    };
    write_file(dir / "us" / "game", "");
    write_file(dir / "eu" / "game", "");
    write_file(dir / "regional-launch.toml",
               profile("SLUS-12345", "own", "us/game") + profile("SCES-00001", "other", "eu/game"));
    TessaryV4::regional::reset();
    TessaryV4::regional::load_for(dir / "us" / "game");
    ASSERT_EQ(TessaryV4::regional::profiles.size(), 2u);

    DoderoLauncherCDiscVerify v;
    ASSERT_EQ(ae_disc_verify(other.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.regional_handoff, 1);
    EXPECT_STREQ(v.serial, "");  // not identified here
    EXPECT_EQ(TessaryV4::regional::pending, &TessaryV4::regional::profiles[1]);

    ASSERT_EQ(ae_disc_verify(stray.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_EQ(v.regional_handoff, 0);

    ASSERT_EQ(ae_disc_verify(own.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.regional_handoff, 0);
    EXPECT_STREQ(v.serial, "SLUS-12345");
    EXPECT_NE(host_test::read_file(dir / "europe-selection.toml").find(own.string()), std::string::npos);
    TessaryV4::regional::reset();
}

TEST_F(MediaChecks, NetplayGamesGetTheTrackTableFingerprint) {
    const fs::path disc = host_test::make_quick_disc(dir.path(), "quick", "SLUS_123.45");
    ASSERT_FALSE(disc.empty());
    g_lnch_netplay_available = true;
    DoderoLauncherCDiscVerify v{};
    ASSERT_EQ(ae_disc_verify(disc.c_str(), &v), 1);
    EXPECT_EQ(std::strlen(v.fingerprint), 64u);
    EXPECT_GE(v.track_count, 1);
    EXPECT_EQ(g_session_disc_fp, v.fingerprint);
    EXPECT_EQ(g_session_netplay_disc_ok, v.netplay_ok == 1);
    EXPECT_EQ(v.verdict, v.netplay_ok ? 1 : 2);

    // Back to a one-player game: the session fingerprint is dropped.
    g_lnch_netplay_available = false;
    ASSERT_EQ(ae_disc_verify(disc.c_str(), &v), 1);
    EXPECT_EQ(g_session_disc_fp, "");
    EXPECT_FALSE(g_session_netplay_disc_ok);
}

TEST_F(MediaChecks, BiosOfTheWrongSizeIsRefusedWithItsSize) {
    // A build that can rebuild always reaches the file itself.
    g_lnch_can_regen = true;
    for (const std::size_t size : {std::size_t{524287}, std::size_t{524289}, std::size_t{0}}) {
        const fs::path bios = dir / ("bios" + std::to_string(size) + ".bin");
        write_file(bios, std::string(size, '\0'));
        DoderoLauncherCBiosVerify v;
        std::memset(&v, 0x5a, sizeof v);
        ASSERT_EQ(ae_bios_verify(bios.c_str(), &v), 1);
        EXPECT_EQ(v.accepted, 0);
        EXPECT_EQ(v.unrecognised, 0);
        EXPECT_EQ(std::string(v.message),
                  "BIOS must be exactly 524288 bytes (got " + std::to_string(size) + "). Use .BIN.");
    }
    DoderoLauncherCBiosVerify v{};
    ASSERT_EQ(ae_bios_verify((dir / "absent.bin").c_str(), &v), 1);
    EXPECT_STREQ(v.message, "BIOS file not found.");
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
}

TEST_F(MediaChecks, NoBiosChosenNeedsOneWhenTheGameForbidsOpenBios) {
    const bool saved = s_openbios_allowed;
    s_openbios_allowed = false;
    DoderoLauncherCBiosVerify v;
    std::memset(&v, 0x5a, sizeof v);
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.accepted, 0);
    EXPECT_EQ(v.needs_prepare, 0);
    EXPECT_STREQ(v.message, "PlayStation BIOS required (.BIN).");
    s_openbios_allowed = saved;
}

// The launcher checks the built-in BIOS's image before PLAY: a program
// folder without bios/openbios.bin asks for it instead of quitting later.
TEST_F(MediaChecks, AMissingBuiltInBiosImageIsToldBeforePlay) {
    if (psx_bios_bundled() == nullptr) GTEST_SKIP() << "this build has no built-in BIOS";
    // Away from the build folder, whose own bios/ the program would find
    // in the folders above it or in the working folder.
    ScratchDir away(true);
    const fs::path cwd = fs::current_path();
    fs::current_path(away.path());
    const std::string argv0 = (away / "tessary").string();
    g_lnch_argv0 = argv0.c_str();
    DoderoLauncherCBiosVerify v;
    std::memset(&v, 0x5a, sizeof v);
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.accepted, 0);
    EXPECT_STREQ(
        v.message,
        "The built-in BIOS bios/openbios.bin is missing beside the program: reinstall, or pick a BIOS.");

    // With the image there (when this test program's built-in BIOS is the
    // boot ROM's; the host tests may link a stand-in) the check passes.
    host_test::install_boot_rom(away / "bios" / "openbios.bin");
    if (bios_backend_for_file(away / "bios" / "openbios.bin", nullptr, nullptr) == psx_bios_bundled()) {
        ASSERT_EQ(ae_bios_verify("", &v), 1);
        EXPECT_EQ(v.accepted, 1);
        EXPECT_STREQ(v.message, "Using bundled OpenBIOS.");
    }
    g_lnch_argv0 = nullptr;
    fs::current_path(cwd);
}

// A build that runs only its built-in BIOS refuses any other image, but a
// copy of the built-in BIOS's own image is that BIOS, as the game treats it
// when the settings name it; unless the game forbids the built-in BIOS.
TEST_F(MediaChecks, ABuiltInOnlyBuildTakesACopyOfItsOwnImageAndRefusesOthers) {
    if (psx_bios_bundled() == nullptr || psx_bios_has_selectable() || psx_bios_registry_count == 0 ||
        psx_bios_module_supported(dir.path().c_str()) != 0)
        GTEST_SKIP() << "this build lets the player choose a BIOS";
    const fs::path own = dir / "copy.bin";
    ASSERT_TRUE(builtin_bios_copy::write(own));
    ASSERT_EQ(bios_backend_for_file(own, nullptr, nullptr), psx_bios_bundled());
    const fs::path other = dir / "retail.bin";
    write_file(other, std::string(524288, '\x5a'));
    const bool saved = s_openbios_allowed;
    const struct {
        const fs::path* bios;
        bool openbios_allowed;
        int accepted;
        const char* message;
    } rows[] = {
        {&own, true, 1, "Using bundled OpenBIOS."},
        {&other, true, 0,
         "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to "
         "play."},
        {&own, false, 0,
         "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to "
         "play."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bios->string() + (row.openbios_allowed ? "" : " (no built-in BIOS for this game)"));
        s_openbios_allowed = row.openbios_allowed;
        DoderoLauncherCBiosVerify v;
        std::memset(&v, 0x5a, sizeof v);
        ASSERT_EQ(ae_bios_verify(row.bios->c_str(), &v), 1);
        EXPECT_EQ(v.accepted, row.accepted);
        EXPECT_EQ(v.needs_prepare, 0);
        EXPECT_STREQ(v.message, row.message);
    }
    s_openbios_allowed = saved;
}

TEST_F(MediaChecks, MemoryCardsAreFormattedOnlyAtFullSizeWithTheirHeader) {
    std::string card(131072, '\0');
    card[0] = 'M';
    card[1] = 'C';
    card[1 * 128] = 0x51;                     // frame 1: first block of a save
    card[3 * 128] = 0x52;                     // frame 3: a middle block
    card[4 * 128] = static_cast<char>(0xA0);  // frame 4: free
    write_file(dir / "full.mcd", card);
    write_file(dir / "short.mcd", card.substr(0, 131071));

    DoderoLauncherCMemcard m;
    std::memset(&m, 0x5a, sizeof m);
    ASSERT_EQ(ae_memcard_inspect((dir / "full.mcd").c_str(), &m), 1);
    EXPECT_EQ(m.valid, 1);
    EXPECT_EQ(m.used_blocks, 2);
    const std::uint8_t used[15] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(m.block_used, used, sizeof used), 0);

    for (const char* name : {"short.mcd", "absent.mcd"}) {
        std::memset(&m, 0x5a, sizeof m);
        ASSERT_EQ(ae_memcard_inspect((dir / name).c_str(), &m), 1) << name;
        EXPECT_EQ(m.valid, 0) << name;
        EXPECT_EQ(m.used_blocks, 0) << name;
    }
    EXPECT_EQ(ae_memcard_inspect("", &m), 0);
    EXPECT_EQ(ae_memcard_inspect((dir / "full.mcd").c_str(), nullptr), 0);
}

TEST(LauncherSourceKinds, DeviceWordsMapToNoneKeyboardOrDevice) {
    const struct {
        const char* text;
        int kind;
    } cases[] = {{" Keyboard ", 1}, {"\tKEYBOARD\n", 1},    {"NONE", 0},  {"", 0},         {"  ", 0},
                 {"gamepad", 2},    {"Xbox Controller", 2}, {"nonex", 2}, {"keyboards", 2}};
    for (const auto& c : cases) EXPECT_EQ(TessaryV4::launcher_source_from_device(c.text), c.kind) << c.text;
}

// A stand-in conversion script: records its arguments one per line, then
// writes the prepared image or fails as told by the source's name.
constexpr const char* kFakeScript = R"(import pathlib, sys
args = sys.argv[1:]
out = pathlib.Path(args[args.index('--out-dir') + 1])
pathlib.Path(out, 'args.txt').write_text('\n'.join(sys.argv) + '\n')
name = pathlib.Path(args[0]).name
if name.startswith('fail'):
    sys.exit(3)
if name.startswith('silent'):
    sys.exit(0)
pathlib.Path(out, 'Vesk Tourney (USA).bin').write_bytes(b'\0' * 2352)
pathlib.Path(out, 'Vesk Tourney (USA).cue').write_text('FILE "Vesk Tourney (USA).bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
)";

TEST_F(MediaChecks, ConversionRunsTheProgramsOwnScriptWithArgumentsIntact) {
    char result[512];
    char error[256];
    const fs::path source = dir / "my \"odd\" dump; $(x).img";
    write_file(source, std::string(2448, '\0'));
    // No script beside the program: nothing is looked for further up, even
    // where a parent folder holds one.
    write_file(dir.path().parent_path() / "tools" / "prepare_disc.py", "raise SystemExit(0)\n");
    EXPECT_EQ(ae_prepare_disc(source.c_str(), result, sizeof result, error, sizeof error), 0);
    EXPECT_STREQ(error, "tools/prepare_disc.py not found near the executable.");
    fs::remove_all(dir.path().parent_path() / "tools");

    write_file(dir / "tools" / "prepare_disc.py", kFakeScript);
    ASSERT_EQ(ae_prepare_disc(source.c_str(), result, sizeof result, error, sizeof error), 1) << error;
    EXPECT_EQ(fs::path(result), dir / "vesk" / "Vesk Tourney (USA).cue");
    EXPECT_STREQ(error, "");
    EXPECT_EQ(host_test::read_file(dir / "vesk" / "args.txt"), (dir / "tools" / "prepare_disc.py").string() +
                                                                   "\n" + source.string() + "\n--out-dir\n" +
                                                                   (dir / "vesk").string() + "\n");

    const fs::path failing = dir / "fail dump.img";
    write_file(failing, "x");
    EXPECT_EQ(ae_prepare_disc(failing.c_str(), result, sizeof result, error, sizeof error), 0);
    EXPECT_STREQ(error, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
    EXPECT_STREQ(result, "");

    fs::remove_all(dir / "vesk");
    const fs::path silent = dir / "silent.img";
    write_file(silent, "x");
    EXPECT_EQ(ae_prepare_disc(silent.c_str(), result, sizeof result, nullptr, 0), 0);
    EXPECT_EQ(ae_prepare_disc(silent.c_str(), result, sizeof result, error, sizeof error), 0);
    EXPECT_STREQ(error, "prepare_disc finished but no .cue/.bin was written.");

    EXPECT_EQ(ae_prepare_disc((dir / "none.img").c_str(), result, sizeof result, error, sizeof error), 0);
    EXPECT_STREQ(error, "Source dump not found.");
    EXPECT_EQ(ae_prepare_disc(nullptr, result, sizeof result, error, sizeof error), 0);
    EXPECT_EQ(ae_prepare_disc(source.c_str(), nullptr, 0, error, sizeof error), 0);
}

}  // namespace
