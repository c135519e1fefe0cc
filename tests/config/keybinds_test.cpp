// keybinds.ini: creation, loading rules, names, rebinding, the pad word,
// sticks, suppression and imposed session sets.
#include "config/keybinds.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;
using config_test::read_file;
using config_test::ScratchDir;
using config_test::write_file;

namespace {

// Each test sets up bindings through a keybinds.ini or the psx_keybinds setters, marks keys as
// held in a bool array and checks the pad word, stick bytes or stored codes that result. The
// bindings, the suppressed controls and the imposed session sets outlive a single test, so the
// fixture resets all three before each one. In the pad word a cleared bit means pressed, so -1
// means nothing is held. Players count from 1 to 5 and controls from 0 to 23, and code 0 means
// unbound.
enum Control { kUp = 0, kCross = 4, kCircle = 5, kSquare = 6, kLsLeft = 18, kLsRight = 19 };

// These codes double as indices into the 512-entry key array. Several are defaults as well: X is
// cross, S circle, Z square and A triangle, which decides what else a held key presses.
constexpr int kX = 27, kS = 22, kZ = 29, kA = 4, kUpArrow = 82, kLeftArrow = 80, kRightArrow = 79;

// The bindings are process-wide; every test starts from the defaults.
class Keybinds : public testing::Test {
protected:
    // Three kinds of state are cleared by three separate calls. The inner loop runs to 517 because
    // suppression also covers the mouse codes 513 to 517, which lie past the key array.
    void SetUp() override {
        for (int p = 1; p <= 5; ++p) {
            psx_keybinds_reset_player(p);
            for (int code = 1; code <= 517; ++code) psx_keybinds_release_control(p, code);
        }
        psx_keybinds_clear_session_players();
    }

    // Loads `text` as the keybinds.ini of a fresh folder; returns stdout.
    std::string load(const std::string& text) {
        // The name passed to init need not exist: the ini is looked up in the folder that would
        // hold it. The file must be written first, or init would create one with the defaults.
        write_file(dir / "keybinds.ini", text);
        testing::internal::CaptureStdout();
        psx_keybinds_init((dir / "tessary").c_str());
        return testing::internal::GetCapturedStdout();
    }

    bool keys[512] = {};
    ScratchDir dir;
};

// Compares the primary code of all 24 controls and ignores alternates, so tests check those
// separately. The player must be 1 to 5, since it indexes the array as player - 1. The arrows
// serve both the d-pad and the left stick, and the right stick starts unbound.
bool is_default(int player) {
    const PsxKeybinds& b = psx_keybinds_get()[player - 1];
    return b.up == 82 && b.down == 81 && b.left == 80 && b.right == 79 && b.cross == 27 && b.circle == 22 &&
           b.square == 29 && b.triangle == 4 && b.l1 == 20 && b.r1 == 26 && b.l2 == 8 && b.r2 == 21 &&
           b.l3 == 23 && b.r3 == 28 && b.start == 40 && b.select == 229 && b.ls_up == 82 && b.ls_down == 81 &&
           b.ls_left == 80 && b.ls_right == 79 && b.rs_up == 0 && b.rs_down == 0 && b.rs_left == 0 &&
           b.rs_right == 0;
}

}  // namespace

TEST_F(Keybinds, MissingFileIsCreatedWithHeaderAndFiveDefaultSections) {
    testing::internal::CaptureStdout();
    psx_keybinds_init((dir / "tessary").c_str());
    const fs::path ini = dir / "keybinds.ini";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + ini.string() + "\n");
    EXPECT_EQ(read_file(ini), read_file(config_test::fixture("keybinds/defaults.ini")));
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(is_default(p)) << p;
}

TEST_F(Keybinds, EmptyFileKeepsTheDefaultsAndIsNotRewritten) {
    // An empty file still counts as present, so the message is Loaded, not Wrote, and the last
    // check shows that no defaults were written into it.
    EXPECT_EQ(load(""), "[Keybinds] Loaded " + (dir / "keybinds.ini").string() + "\n");
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(is_default(p)) << p;
    EXPECT_EQ(read_file(dir / "keybinds.ini"), "");
}

TEST_F(Keybinds, PathComesFromTheExecutableFolderOrAGivenFolder) {
    testing::internal::CaptureStdout();
    psx_keybinds_init((dir.path().string() + "/").c_str());
    psx_keybinds_init((dir / "sub").c_str());  // not a folder: its parent is used
    // The folder has to exist before the third call. Otherwise cfg would be taken for a file name,
    // as sub was, and its parent used.
    fs::create_directories(dir / "cfg");
    psx_keybinds_init((dir / "cfg").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Keybinds] Wrote " + dir.path().string() + "/keybinds.ini\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[Keybinds] Loaded " + (dir / "keybinds.ini").string() + "\n"), std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(dir / "cfg" / "keybinds.ini"));
}

TEST_F(Keybinds, SectionRulesUnbindingAndDefaultsForEmptyPlayers) {
    const std::string out = load(
        "cross = Q\n"  // before any section: ignored
        "[player2]\ncross = None\n"
        "[player 3]\n" +
        [] {
            // Takes the names from the control table, so that none of the 24 is left bound.
            std::string all;
            for (int i = 0; i < 24; ++i) all += std::string(psx_keybinds_button_name(i)) + " = None\n";
            return all;
        }() +
        "[Player1]\ncross = Q\n[player6]\ncross = Q\n[keys]\ncross = Q\n"
        "; comment\n   # comment\n[player4]\nnot a binding\nbogus = Q\n");
    EXPECT_EQ(out, "[Keybinds] Loaded " + (dir / "keybinds.ini").string() + "\n");
    // The capital P matters: cross = Q under [Player1] does not reach player 1, nor do the lines
    // under [player6] and [keys].
    EXPECT_TRUE(is_default(1));
    // One unbound control stays unbound as long as others are bound. The defaults come back only
    // for a player with nothing bound at all.
    EXPECT_EQ(psx_keybinds_get_button(2, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, kCircle), kS);
    EXPECT_TRUE(is_default(3));  // every control unbound: defaults come back
    EXPECT_TRUE(is_default(4));
    EXPECT_TRUE(is_default(5));
}

TEST_F(Keybinds, AlternateBindingsAfterACommaAndAKeyOnTwoControls) {
    // Control names and key names are matched without regard to case. Loading, unlike the setters,
    // does not take a code away from other controls, so player 2 may have Z on several.
    load("[player1]\nCross = x, Mouse1\nsquare = Z\n[player2]\ncross = x , LMB\ncross = Z\ncircle = Z\n");
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kX);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 513);
    EXPECT_EQ(psx_keybinds_get_button(2, kCross), kZ);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), 0);  // the later line without a comma clears it

    // A key bound to two controls through the file presses both.
    keys[kZ] = true;
    // Player 2's square still has its default Z, so three bits fall: 0x4000 for cross, 0x2000 for
    // circle and 0x8000 for square, together 0xE000.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 2), ~(0x4000 | 0x2000 | 0x8000));

    testing::internal::CaptureStdout();
    // Save takes no path; it writes to the file the last init settled on and returns nonzero on
    // success. The text comes out in standard spelling, so x is written as X.
    ASSERT_NE(psx_keybinds_save(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(read_file(dir / "keybinds.ini")
                  .find("[player1]\nup        = Up\ndown      = Down\nleft      = Left\n"
                        "right     = Right\ncross     = X, Mouse1\n"),
              std::string::npos);
}

TEST_F(Keybinds, NamesAndCodes) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"LMB", 513},      {"Mouse Left", 513},  {"mouse left", 513}, {"mouse1", 513}, {"MOUSE1", 513},
        {"Mouse5", 517},   {"mouse6", 0},        {"mouse 1", 0},      {"mmb", 514},    {"RMB", 515},
        {"mouse x1", 516}, {"Mouse X2", 517},    {"esc", 41},         {"Escape", 41},  {"enter", 40},
        {"return", 40},    {"Right Shift", 229}, {"rshift", 229},     {"lctrl", 224},  {"ralt", 230},
        {"x", 27},         {"F1", 58},           {"None", 0},         {"", 0},         {"Bogus", 0}};
    // None, an empty name and an unknown name all give 0, so a caller cannot tell a misspelt key
    // from an unbound one by the code alone.
    for (const auto& c : cases) EXPECT_EQ(psx_keybinds_name_to_code(c.name), c.code) << c.name;
    EXPECT_STREQ(psx_keybinds_code_name(0), "None");
    EXPECT_STREQ(psx_keybinds_code_name(513), "Mouse1");
    EXPECT_STREQ(psx_keybinds_code_name(517), "Mouse5");
    EXPECT_STREQ(psx_keybinds_code_name(229), "Right Shift");
    // 512 falls between the last key index, 511, and the first mouse code, 513, so it has no name.
    EXPECT_STREQ(psx_keybinds_code_name(512), "None");
}

TEST_F(Keybinds, ControlTableAndRangeChecks) {
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(4), "cross");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_STREQ(psx_keybinds_button_label(23), "R-Stick Right");
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
    // Player 0 reads as unbound here, although the alternate getter and setter take 0 to mean
    // player 1.
    EXPECT_EQ(psx_keybinds_get_button(0, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    psx_keybinds_set_button(6, kCross, kA);
    psx_keybinds_set_button(1, 24, kA);
    EXPECT_TRUE(is_default(1));
}

TEST_F(Keybinds, RebindingRemovesTheCodeFromOtherControls) {
    // This route skips the duplicate check, so X is now both cross's primary and square's
    // alternate, which the next rebinding has to clean up.
    psx_keybinds_set_button_alt(0, kSquare, kX);  // player 0 writes player 1's alternate as is
    EXPECT_EQ(psx_keybinds_get_button_alt(0, kSquare), kX);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kSquare), kX);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kX);

    // Setting a primary removes the code from primaries and alternates alike: cross loses its
    // primary X and square its alternate X.
    psx_keybinds_set_button(1, kCircle, kX);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kSquare), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), kX);

    psx_keybinds_set_button_alt(1, kCross, kZ);  // Z was square's primary
    EXPECT_EQ(psx_keybinds_get_button(1, kSquare), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kZ);
    psx_keybinds_set_button(1, kCross, kZ);  // its own alternate goes too
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kZ);

    psx_keybinds_reset_player(1);
    EXPECT_TRUE(is_default(1));
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
}

TEST_F(Keybinds, PadWordSticksAndDpad) {
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    // A null key array or a player out of range gives the idle word, the same as no key held.
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 6), -1);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 0);
    keys[kX] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1 & ~0x4000);
    keys[kUpArrow] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1 & ~0x4000 & ~0x0010);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    // Up is still held, so the 0 comes from the player number, not from the keys.
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 0), 0);

    // 128 is the centre, 0 is left or up and 255 is right or down. The first two bytes are the
    // left stick, the last two the right.
    unsigned char sticks[4] = {128, 128, 128, 128};
    keys[kLeftArrow] = true;
    keys[kRightArrow] = true;
    psx_keybinds_sticks(keys, 1, sticks);
    EXPECT_EQ(sticks[0], 255);  // the second direction of the pair wins
    EXPECT_EQ(sticks[1], 0);    // up arrow is also the left stick's up
    EXPECT_EQ(sticks[2], 128);
    EXPECT_EQ(sticks[3], 128);
    keys[kRightArrow] = false;
    psx_keybinds_sticks(keys, 1, sticks);
    EXPECT_EQ(sticks[0], 0);
    psx_keybinds_sticks(keys, 7, sticks);  // ignored
    EXPECT_EQ(sticks[0], 0);
}

TEST_F(Keybinds, SuppressionLastsUntilTheKeyIsSeenReleased) {
    psx_keybinds_suppress_control(1, kX);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kX), 1);
    keys[kX] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);  // held but suppressed
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);  // still down, still suppressed
    keys[kX] = false;
    // Reading the pad word while the key is up is what lifts the suppression. Asking
    // control_suppressed does not, so a release between two reads would go unnoticed.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kX), 0);  // seen released
    keys[kX] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1 & ~0x4000);

    // Code 0, player 6 and code 518, one past the last mouse code, are refused without effect.
    psx_keybinds_suppress_control(1, 0);
    psx_keybinds_suppress_control(6, kX);
    psx_keybinds_suppress_control(1, 518);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 0), 0);
    EXPECT_EQ(psx_keybinds_control_suppressed(6, kX), 0);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 518), 0);
}

TEST_F(Keybinds, HostKeysDropPlayerOneSuppressedKeys) {
    keys[kX] = keys[kA] = keys[kZ] = true;
    psx_keybinds_suppress_control(1, kX);
    // Player 2's suppression must not hide A from the host; only player 1's counts.
    psx_keybinds_suppress_control(2, kA);
    bool out[512];
    psx_keybinds_host_keys(keys, out);
    EXPECT_FALSE(out[kX]);
    EXPECT_TRUE(out[kA]);
    EXPECT_TRUE(out[kZ]);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kX), 1);  // only tested, not released
    psx_keybinds_host_keys(nullptr, out);
    for (bool b : out) EXPECT_FALSE(b);
    psx_keybinds_host_keys(keys, nullptr);  // nothing to do
}

TEST_F(Keybinds, SessionSetReplacesTheSlotBindings) {
    psx_keybinds_set_button_alt(1, kCross, kZ);
    // Zeroed, so every control but cross is unbound in the imposed set.
    PsxKeybinds imposed{};
    imposed.cross = kA;
    EXPECT_EQ(psx_keybinds_set_session_player(1, &imposed), 1);
    EXPECT_EQ(psx_keybinds_set_session_player(6, &imposed), 0);
    EXPECT_EQ(psx_keybinds_set_session_player(1, nullptr), 0);
    keys[kX] = keys[kZ] = true;
    // The refused null call just above left the imposed set in force; had it cleared the set, X
    // would press cross here.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);  // neither the own primary nor the alternate
    keys[kA] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1 & ~0x4000);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kX);  // the slot's own set is untouched
    psx_keybinds_clear_session_players();
    // A is triangle in player 1's own set, so leaving it held would clear triangle's bit too.
    keys[kA] = false;
    // Binding Z as cross's alternate took it off square, so X and Z press cross only.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1 & ~0x4000);
}

TEST_F(Keybinds, ExistingUnreadableFileIsNeitherReplacedNorReset) {
    // A non-default binding, so that a fall back to the defaults would show at the end.
    psx_keybinds_set_button(1, kCross, kA);
    fs::create_directories(dir / "keybinds.ini");  // present, but not readable as a file
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_keybinds_init((dir / "tessary").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // Empty output rules out both the Loaded and the Wrote message; the failure is reported on
    // stderr alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err.rfind("tessary: ", 0), 0u) << err;
    EXPECT_TRUE(fs::is_directory(dir / "keybinds.ini"));
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kA);

    // An explicit save cannot replace it either, and says so.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_keybinds_save(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tessary: could not write"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "keybinds.ini"));
}
