// The disc-side facts of the disc choice: region labels, roster slots by file stem, the serial and
// netplay fingerprint a roster disc carries, the verdict on an image, and the text image guard
// armed from a local EXE or from the boot file SYSTEM.CNF names (never past guest RAM).

#include "disc/disc_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "disc_test_util.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using disc_test::ScratchDir;

// Letter case does not matter and no hyphen is needed, as LSP12345 shows. A prefix that is too
// short or unknown gives an empty label, not a default region.
TEST(DiscChoice, RegionLabelFromTheSerialPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"slus-12345", "(USA)"},
        {"SCUS-94163", "(USA)"},
        {"LSP12345", "(USA)"},
        {"SLES-1", "(Europe)"},
        {"sces-00001", "(Europe)"},
        {"SLPM-86000", "(Japan)"},
        {"SCPS-10001", "(Japan)"},
        {"SL", ""},
        {"SLKA-1", ""},
        {"", ""},
    };
    for (const auto& [serial, label] : cases) EXPECT_EQ(region_label_from_serial(serial), label) << serial;
}

// Covers two functions that count differently: roster_index_for_disc returns a zero-based index or
// -1, while resolve_selected_disc takes a slot that starts at 1. Both compare stems without regard
// to folder, extension or letter case.
TEST(DiscChoice, RosterSlotsGoByFileStem) {
    const std::vector<fs::path> roster = {"A/Game1.cue", "B/Game2.bin"};
    EXPECT_EQ(roster_index_for_disc(roster, "/other/GAME2.iso"), 1);
    EXPECT_EQ(roster_index_for_disc(roster, "game1.chd"), 0);
    EXPECT_EQ(roster_index_for_disc(roster, "/other/Game3.cue"), -1);
    EXPECT_EQ(roster_index_for_disc(roster, ""), -1);
    EXPECT_EQ(roster_index_for_disc({}, "Game1.cue"), -1);

    const std::vector<fs::path> two = {"/g/GAME1.cue", "/g/GAME2.cue"};
    struct Case {
        const char* name;
        std::vector<fs::path> roster;
        // Starts at 1, so slot 2 picks roster[1]. Slot 0 and slot 3 of a two-disc roster match no
        // entry and leave the disc as it was.
        int slot;
        fs::path disc;
        fs::path want;
    } cases[] = {
        {"second disc", two, 2, "/g/GAME1.cue", "/g/GAME2.cue"},
        {"same stem in another folder is kept", two, 2, "/other/game2.bin", "/other/game2.bin"},
        {"slot outside the roster", two, 3, "/g/GAME1.cue", "/g/GAME1.cue"},
        {"slot 0", two, 0, "/g/GAME1.cue", "/g/GAME1.cue"},
        {"single-disc game", {"/g/GAME1.cue"}, 1, "/x/other.cue", "/x/other.cue"},
        {"no disc yet", two, 1, "", "/g/GAME1.cue"},
    };
    // The roster entry replaces the disc only when the stems differ or no disc is set. A one-entry
    // roster does not override a disc already chosen, even one with another stem.
    for (const Case& c : cases) EXPECT_EQ(resolve_selected_disc(c.roster, c.slot, c.disc), c.want) << c.name;
}

// Works on global tables, so it clears them before and after. The checks are all EXPECT, which
// lets the cleanup at the end run even after a failure.
TEST(DiscChoice, RosterDiscsCarryTheirSerialAndFingerprint) {
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = {};
    g_netplay_disc_expect.track_count = 2;
    g_netplay_disc_expect.toc_fingerprint = "game";
    // Without roster serials the game's own id is expected.
    EXPECT_EQ(expected_serial_for_disc("/x/Game (Disc 1).CUE", "SLUS-00001"), "SLUS-00001");
    // Keys are upper-case stems without folder or extension; the lookups below fold Game (Disc
    // 1).CUE to this form.
    g_disc_serials["GAME (DISC 1)"] = "SLUS-00002";
    g_disc_netplay_fps["GAME (DISC 1)"] = "disc1";
    EXPECT_EQ(expected_serial_for_disc("/x/Game (Disc 1).CUE", "SLUS-00001"), "SLUS-00002");
    // Once any roster serial is registered, a disc without one gets an empty string instead of the
    // game's id.
    EXPECT_EQ(expected_serial_for_disc("/x/Game (Disc 2).cue", "SLUS-00001"), "");
    EXPECT_EQ(netplay_expect_for_disc("/y/game (disc 1).bin").toc_fingerprint, "disc1");
    // A disc's own entry replaces only the fingerprint; the track count still comes from the
    // game-wide expectation.
    EXPECT_EQ(netplay_expect_for_disc("/y/game (disc 1).bin").track_count, 2);
    // Unlike the serial, a missing fingerprint falls back to the game's value.
    EXPECT_EQ(netplay_expect_for_disc("/y/other.bin").toc_fingerprint, "game");
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = {};
}

TEST(DiscChoice, VerdictOnAnImage) {
    ScratchDir dir;
    disc_test::build_fixture(dir.path(), false, false);  // boots SCES_000.01
    const fs::path cue = dir / "game.cue";
    // With an empty expected serial there is nothing to match, so serial_ok is true.
    DiscImageVerdict v = validate_disc_image(cue, "");
    EXPECT_TRUE(v.opened && v.iso_header && v.serial_ok) << v.message;
    // The hyphenated id has to match the boot name SCES_000.01, where the underscore and dot are
    // punctuation only.
    v = validate_disc_image(cue, "SCES-00001");
    EXPECT_TRUE(v.serial_ok) << v.message;
    // A wrong serial clears serial_ok alone; opened and iso_header stay true. The id is given in
    // lower case and the message shows it in upper case.
    v = validate_disc_image(cue, "slus-99999");
    EXPECT_TRUE(v.opened && v.iso_header);
    EXPECT_FALSE(v.serial_ok);
    EXPECT_EQ(
        v.message,
        "The disc header is readable, but it does not contain the expected game ID SLUS-99999 in the early "
        "disc metadata.");
    v = validate_disc_image(dir / "missing.cue", "");
    EXPECT_FALSE(v.opened);
    EXPECT_FALSE(v.message.empty());
}

// Each case builds a disc whose boot file is a PS-X EXE of `exe_bytes`
// bytes (its code after the 2048-byte header is a pattern).
struct TextImageGuard : testing::Test {
    // The reference is a global that outlives the fixture; without this reset, a test expecting no
    // reference could see the one left by an earlier test.
    void TearDown() override { text_ref_image = nullptr; }

    // exe_bytes includes the 2048-byte header, so the code is exe_bytes - 2048 long.
    std::vector<uint8_t> exe(std::size_t exe_bytes) {
        std::vector<uint8_t> bytes = disc_test::tiny_exe();
        bytes.resize(exe_bytes);
        // i * 13 repeats every 256 bytes, so on its own all 2048-byte blocks would be equal.
        // Adding i >> 11 sets neighbouring blocks apart: the byte at 2048 is 1 and the one at 4096
        // is 2, so a block read from the wrong place fails the comparison.
        for (std::size_t i = 2048; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + (i >> 11));
        return bytes;
    }
    fs::path make(const std::string& system_cnf, const std::string& name, const std::vector<uint8_t>& code) {
        mkdisc::DiscSpec spec;
        spec.files.push_back({"SYSTEM.CNF", disc_test::text_bytes(system_cnf), false});
        spec.files.push_back({name, code, false});
        mkdisc::WrittenDisc written;
        std::string error;
        // EXPECT because this function returns a value, where ASSERT does not compile. A failed
        // write is reported and the path is still returned.
        EXPECT_TRUE(mkdisc::write_disc(spec, (dir / "guard").string(), written, error)) << error;
        return dir / "guard.cue";
    }
    // The guard reports its range and source on stdout, so the captured text is how the tests see
    // which file was used.
    std::string arm(const std::string& local_exe, const fs::path& disc) {
        testing::internal::CaptureStdout();
        arm_text_image_guard(local_exe, 0x80010000u, disc.string());
        return testing::internal::GetCapturedStdout();
    }
    // The registered reference is `code` without its header, at 0x10000.
    void expect_reference(const std::vector<uint8_t>& code, std::size_t bytes) {
        // Leaves only this helper when it fails; the calling test goes on.
        ASSERT_NE(text_ref_image, nullptr);
        // 0x10000 is the load address 0x80010000 without its top bit, as the reference is kept by
        // physical address.
        EXPECT_EQ(text_ref_lo, 0x10000u);
        EXPECT_EQ(text_ref_hi, 0x10000u + bytes);
        EXPECT_EQ(std::memcmp(text_ref_image, code.data() + 2048, bytes), 0);
    }
    ScratchDir dir;
};

// 4096 - 2048 leaves 0x800 bytes of code, hence the end 0x80010800. The reported name has lost the
// cdrom: prefix and the ;1 suffix.
TEST_F(TextImageGuard, ArmedFromTheRootFileSystemCnfBoots) {
    const std::vector<uint8_t> code = exe(4096);
    const fs::path disc = make("BOOT = cdrom:\\CODE_123.45;1\r\nTCB = 4\r\n", "CODE_123.45", code);
    EXPECT_EQ(arm("", disc), "tessary: text image guard armed (0x80010000..0x80010800, disc CODE_123.45)\n");
    expect_reference(code, 2048);
}

TEST_F(TextImageGuard, ABootFileInAFolderIsNotLookedFor) {
    const fs::path disc = make("BOOT = cdrom:\\GAME\\CODE_123.45;1\r\n", "GAME/CODE_123.45", exe(4096));
    EXPECT_EQ(
        arm("", disc),
        "tessary: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native "
        "text dispatch will be conservative\n");
    EXPECT_EQ(text_ref_image, nullptr);
}

TEST_F(TextImageGuard, ALocalExeComesFirstAndNamesTheDiscFile) {
    const std::vector<uint8_t> on_disc = exe(6144);
    // SYSTEM.CNF names OTHER.EXE, which is not on this disc, so only a lookup by the local file's
    // name can find MAIN.EXE.
    const fs::path disc = make("BOOT = cdrom:\\OTHER.EXE;1\r\n", "MAIN.EXE", on_disc);
    // Readable: its own code.
    const std::vector<uint8_t> local = exe(8192);
    // The local file is 2048 bytes longer than the one on disc, so the reported end tells which
    // was read: 0x1800 bytes of code here against 0x1000 there.
    disc_test::write_file(dir / "main.exe", local);
    EXPECT_EQ(arm((dir / "main.exe").string(), disc),
              "tessary: text image guard armed (0x80010000..0x80011800, local EXE)\n");
    expect_reference(local, 6144);
    // Not there: the disc's root file of that name, though SYSTEM.CNF
    // names another.
    EXPECT_EQ(arm((dir / "MAIN.EXE").string(), disc),
              "tessary: text image guard armed (0x80010000..0x80011000, disc MAIN.EXE)\n");
    // The second call replaces the reference set by the first, with no reset in between.
    expect_reference(on_disc, 4096);
}

TEST_F(TextImageGuard, NoMoreThanGuestRamIsRead) {
    const std::size_t ram = g_psx_ram_size;
    // The code is 8192 bytes longer than guest RAM, so the read has to be cut short.
    const std::vector<uint8_t> code = exe(2048 + ram + 8192);
    const fs::path disc = make("BOOT = cdrom:\\BIG.EXE;1\r\n", "BIG.EXE", code);
    char want[96];
    // The expected end is the load address plus the RAM size: with 2 MiB, 0x80210000.
    std::snprintf(want, sizeof want, "tessary: text image guard armed (0x80010000..0x%08X, disc BIG.EXE)\n",
                  unsigned(0x80010000u + ram));
    EXPECT_EQ(arm("", disc), want);
    // The layer keeps what lies in RAM.
    ASSERT_NE(text_ref_image, nullptr);
    // The code starts 0x10000 into RAM, so only ram - 0x10000 bytes fit before its end, and the
    // comparison stops there.
    EXPECT_EQ(std::memcmp(text_ref_image, code.data() + 2048, ram - 0x10000u), 0);
}

}  // namespace
