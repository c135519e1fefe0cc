// The named gamepad store with the PlayStation controller description: input.ini created from
// the seed, read with healing of swapped d-pad directions, rewritten with
// foreign sections kept, and the profile operations; each step checked
// against the whole file. Also the store slots per controller description.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bind_controls.h"
#include "binds_test_util.h"
#include "launcher/n64_pad_binds.h"
#include "launcher/pad_binds.h"
#include "launcher/psx_pad_binds.h"
#include "launcher/snes_pad_binds.h"

namespace {

using namespace binds_test;

// The last eight digits, 01000000, come back in the fallback name that the store builds for a
// gamepad without one.
constexpr const char* kGuid = "03000000de280000ff11000001000000";
using bind_controls::kCross;
using bind_controls::kSquare;
using bind_controls::kUp;

// gtest constructs a new fixture for each test, so each one begins in its own directory with no
// input.ini.
class PadBinds : public ::testing::Test {
protected:
    std::string path() const { return (dir.path() / "input.ini").string(); }
    // path() returns a temporary, so its text is parked in path_ to keep the returned pointer
    // alive after the call. The next p() assigns path_ again, so a pointer from an earlier call
    // should not be held on to.
    const char* p() {
        path_ = path();
        return path_.c_str();
    }
    // An empty key asks for the global [mapping] section; a gamepad's key asks for its own
    // profile.
    std::string label(const char* key, int control) {
        char buf[32];
        lmk_psx_pad_binds_label(p(), key, control, buf, sizeof buf);
        return buf;
    }
    test_common::TempDir dir{"pad-binds"};
    std::string path_;
};

TEST_F(PadBinds, AMissingFileIsCreatedFromTheSeedWithoutGamepads) {
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(read_file(path()), std::string(kPsxSeedText) + "[mapping]\n" + pad_lines() + "\n");
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 0);
    EXPECT_EQ(label("", kCross), "a");
    // A gamepad the file does not know still has a dead zone, the default of 10.
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), kGuid), 10);
}

TEST_F(PadBinds, SwappedDirectionsAreHealedAndTheFileRewritten) {
    // The ls_up line keeps missing stick keys from being the cause of the rewrite, as they are in
    // the next test. What is wrong here is up, which holds the opposite direction and is turned
    // back to dpup.
    write_file(path(), "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n");
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(label("", kUp), "dpup");
    // Nothing but the store's own section was kept: the seed comes first.
    EXPECT_EQ(read_file(path()), std::string(kPsxSeedText) + "[mapping]\n" + pad_lines() + "\n");
}

TEST_F(PadBinds, AFileWithoutStickKeysGainsThemAndOneWithThemIsLeftAlone) {
    write_file(path(), "[mapping]\ncross = b\n");
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(read_file(path()),
              std::string(kPsxSeedText) + "[mapping]\n" + pad_lines({{"cross", "cross     = b"}}) + "\n");
    // The uneven spacing and the indented rs_up line would be lost in a rewrite, so comparing the
    // whole text proves that nothing was written. One stick key, even an unbound one, is enough to
    // count as the current layout.
    const std::string current = "[mapping]\ncross = b\n  rs_up = none\n";
    write_file(path(), current);
    lmk_psx_pad_binds_init(p());
    EXPECT_EQ(read_file(path()), current);
    EXPECT_EQ(label("", 20), "righty-");  // unbound shows the default
}

TEST_F(PadBinds, SourcesAreCutToTheFirstAndUnboundIsWrittenNone) {
    // This text is also the format string for snprintf, so the %s after square must stay its only
    // percent sign. The mixed case of [MAPPING], Cross and A checks that names are matched without
    // regard to case.
    const std::string text =
        "# mine\n[Controller]\nenabled = true\n\n; note\n[MAPPING]\nCross = A, X\nsquare = %s\nls_up = "
        "lefty-\n"
        "[other]\nkeep = 1\n";
    // Each of these spellings, including an empty value, must leave square unbound and be written
    // back as none.
    for (const char* none : {"none", "Disabled", ""}) {
        SCOPED_TRACE(none);
        char buf[256];
        std::snprintf(buf, sizeof buf, text.c_str(), none);
        write_file(path(), buf);
        lmk_psx_pad_binds_init(p());
        // Of "A, X" only the first source is kept, and it is read back in lower case.
        EXPECT_EQ(label("", kCross), "a");
        EXPECT_EQ(label("", kSquare), "x");  // shown as the default
        // The 40 is the dead zone expected in the new section. Saving also moves [mapping] behind
        // the foreign sections and writes its keys in the store's own form.
        lmk_psx_pad_binds_save_profile(p(), kGuid, "Pad", 0, 40);
        // Foreign sections and comments stay in place, blank lines go; the
        // new profile starts from the defaults where the global mapping
        // binds nothing.
        EXPECT_EQ(read_file(path()),
                  "# mine\n[Controller]\nenabled = true\n; note\n[other]\nkeep = 1\n"
                  "[gamepads]\n" +
                      std::string(kGuid) + " = Pad\n\n[mapping]\n" +
                      pad_lines({{"square", "square    = none"}}) + "\n" + profile_section(kGuid, 40, 0));
    }
}

TEST_F(PadBinds, ProfilesReadDeadZonesNamesAndSourcesOfTheirSections) {
    // The first profile has its name inside its own section and the second in [gamepads], so both
    // places are covered. The unknown key bogus must not disturb the lines around it.
    write_file(path(),
               "[mapping]\nls_up = lefty-\ncross = x\n"
               "[mapping.AAAA0000BBBB1111]\ndeadzone = 250\nname = Old Name\ncircle = Y\nbogus = a\n"
               "[mapping.cccc2222dddd3333]\ndeadzone = -3\nname_custom = 7\n"
               "[gamepads]\ncccc2222dddd3333 = Named\n");
    lmk_psx_pad_binds_init(p());
    // Dead zones are held to 0 to 100, so 250 reads as 100 and -3 below as 0. The lookup in lower
    // case also finds the section written in capitals.
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), "aaaa0000bbbb1111"), 100);
    EXPECT_EQ(lmk_psx_pad_binds_deadzone(p(), "cccc2222dddd3333"), 0);
    // The flag is reduced to 0 or 1: the 7 in the file comes back as 1.
    EXPECT_EQ(lmk_psx_pad_binds_name_is_custom(p(), "cccc2222dddd3333"), 1);
    char name[64];
    lmk_psx_pad_binds_name(p(), "aaaa0000bbbb1111", name, sizeof name);
    EXPECT_STREQ(name, "Old Name");
    EXPECT_EQ(label("aaaa0000bbbb1111", 5), "y");
    // A profile starts from the global mapping.
    EXPECT_EQ(label("aaaa0000bbbb1111", kCross), "x");
    char key[40];
    // A profile section is enough to make a gamepad known; only one of the two has a [gamepads]
    // line.
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 2);
    ASSERT_EQ(lmk_psx_pad_binds_known_at(p(), 1, key, sizeof key, name, sizeof name), 1);
    EXPECT_STREQ(key, "cccc2222dddd3333");
    EXPECT_STREQ(name, "Named");
    // With two known gamepads the valid indexes are 0 and 1, so index 2 returns 0.
    EXPECT_EQ(lmk_psx_pad_binds_known_at(p(), 2, key, sizeof key, name, sizeof name), 0);
}

TEST_F(PadBinds, RememberRenameSetResetAndDelete) {
    lmk_psx_pad_binds_init(p());
    // A dead zone of -1 sets none, so the profile keeps the default of 10. The plain name
    // "Gamepad" is not stored as a name.
    lmk_psx_pad_binds_remember(p(), kGuid, "Gamepad", -1);
    const std::string mapping = "[mapping]\n" + pad_lines() + "\n";
    // No name yet: the profile is written without a [gamepads] line.
    EXPECT_EQ(read_file(path()), std::string(kPsxSeedKept) + mapping + profile_section(kGuid, 10, 0));
    char key[40], name[64];
    ASSERT_EQ(lmk_psx_pad_binds_known_at(p(), 0, key, sizeof key, name, sizeof name), 1);
    // The fallback is "Controller", an ellipsis in UTF-8 and the last eight digits of the key. The
    // literal is split because a hex escape takes in every hex digit that follows, so \xA6 would
    // swallow the 01000000.
    EXPECT_STREQ(name,
                 "Controller \xE2\x80\xA6"
                 "01000000");
    lmk_psx_pad_binds_remember(p(), kGuid, "Stick", 55);
    lmk_psx_pad_binds_rename(p(), kGuid, "Mine");
    // The name is refused after the rename, but the dead zone is still taken: 120 is cut to 100,
    // replacing the earlier 55.
    lmk_psx_pad_binds_remember(p(), kGuid, "Device Name", 120);  // the user's name stays
    // The last three arguments are the kind of source, its index and its direction. Kind 2 with
    // index 0 and -1 gives leftx-, kind 1 with index 11 gives dpup, and kind 0 gives none.
    lmk_psx_pad_binds_set(p(), kGuid, kCross, 2, 0, -1);         // left stick X, negative
    lmk_psx_pad_binds_set(p(), kGuid, kSquare, 1, 11, 0);        // d-pad up
    lmk_psx_pad_binds_set(p(), kGuid, kUp, 0, 0, 0);             // unbound
    lmk_psx_pad_binds_set(p(), kGuid, 24, 1, 0, 0);              // no such control
    const std::string gamepads = "[gamepads]\n" + std::string(kGuid) + " = Mine\n\n";
    EXPECT_EQ(read_file(path()), std::string(kPsxSeedKept) + gamepads + mapping +
                                     profile_section(kGuid, 100, 1,
                                                     {{"cross", "cross     = leftx-"},
                                                      {"square", "square    = dpup"},
                                                      {"up", "up        = none"}}));
    EXPECT_EQ(label(kGuid, kUp), "dpup");  // unbound in the profile: the global source
    // Reset touches the sources only; the name, its custom flag and the dead zone of 100 survive.
    lmk_psx_pad_binds_reset(p(), kGuid);
    EXPECT_EQ(read_file(path()),
              std::string(kPsxSeedKept) + gamepads + mapping + profile_section(kGuid, 100, 1));
    // Deleting takes away the profile section and the name line, and [gamepads] goes too once it
    // is empty.
    lmk_psx_pad_binds_delete(p(), kGuid);
    EXPECT_EQ(read_file(path()), std::string(kPsxSeedKept) + mapping);
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 0);
}

TEST_F(PadBinds, SixteenGamepadsAtMost) {
    lmk_psx_pad_binds_init(p());
    // The seventeenth gamepad, pad16, is turned away and does not push out an older one, so index
    // 15 still holds pad15.
    for (int i = 0; i < 17; ++i)
        lmk_psx_pad_binds_remember(p(), ("pad" + std::to_string(i)).c_str(), "P", -1);
    EXPECT_EQ(lmk_psx_pad_binds_known_count(p()), 16);
    EXPECT_EQ(read_file(path()).find("pad16"), std::string::npos);
    char key[40], name[64];
    ASSERT_EQ(lmk_psx_pad_binds_known_at(p(), 15, key, sizeof key, name, sizeof name), 1);
    EXPECT_STREQ(key, "pad15");
}

TEST(PadBindsHelpers, SiblingPathsAndTheOtherConsolesTables) {
    char dst[64];
    struct Case {
        const char* base;
        const char* file;
        const char* want;
    } cases[] = {
        {"/games/psx/keybinds.ini", "input.ini", "/games/psx/input.ini"},
        {"C:\\games\\n64/sub\\input.cfg", "input.ini", "C:\\games\\n64/sub\\input.ini"},
        {"keybinds.ini", "input.ini", "input.ini"},
        {nullptr, "input.ini", "input.ini"},
        {"/a/b", "", ""},
    };
    // The directory ends at the last separator of either kind, which the path mixing both checks.
    // A base that is null or has no separator gives the bare file name, and an empty file name
    // gives an empty result.
    for (const Case& c : cases) {
        lmk_pad_binds_sibling_path(c.base, c.file, dst, sizeof dst);
        EXPECT_STREQ(dst, c.want);
    }
    // With room for 8 bytes, the path is cut to seven characters and still terminated.
    lmk_n64_pad_binds_path("/x/input.cfg", dst, 8);
    EXPECT_STREQ(dst, "/x/inpu");
    EXPECT_STREQ(lmk_snes_pad_binds_legacy_token("DPadUp"), "dpup");
    EXPECT_STREQ(lmk_snes_pad_binds_legacy_token("rb"), "rightshoulder");
    EXPECT_EQ(lmk_snes_pad_binds_legacy_token("nope"), nullptr);
    // An overlong token of 24 characters must give null, just like an unknown one.
    EXPECT_EQ(lmk_snes_pad_binds_legacy_token("dpadupdpadupdpadupdpadup"), nullptr);
    // The two orders agree for 0 to 3; then 4 to 9 map to 6 to 11, and the last two map to 5 and
    // 4, in that reversed order.
    const int want[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lmk_snes_pad_binds_index_from_ui(i), want[i]);
    EXPECT_EQ(lmk_snes_pad_binds_index_from_ui(12), -1);
}

// The N64 controller description writes its keys padded to the longest (11) and heals its
// d-pad directions, which start at control 4.
TEST(PadBindsOtherSpecs, TheN64FileUsesItsOwnWidthAndCardinals) {
    test_common::TempDir dir("n64-pad");
    const std::string path = (dir.path() / "input.ini").string();
    write_file(path, "[mapping]\ndpad_up = dpdown\na = b\n");
    lmk_n64_pad_binds_init(path.c_str());
    char buf[32];
    lmk_n64_pad_binds_source(path.c_str(), "", 4, buf, sizeof buf);
    EXPECT_STREQ(buf, "dpup");
    const std::string text = read_file(path);
    EXPECT_NE(text.find("[mapping]\na           = b\nb           = b\nz           = lefttrigger+\n"),
              std::string::npos)
        << text;
    // The default dead zone belongs to the controller description: 15 here, against 10 for the
    // PlayStation one.
    EXPECT_EQ(lmk_n64_pad_binds_deadzone(path.c_str(), "x"), 15);
}

// Claims stores for five more controller descriptions (in a child process: the slots are
// claimed for the life of the process), then exits.
[[noreturn]] void claim_five_more_specs() {
    static const char* const keys[1] = {"a"};
    static const char* const defs[1] = {"a"};
    static const PadBindSpec extra[4] = {{keys, defs, 1, 0, 5, 0, nullptr, nullptr, 0},
                                         {keys, defs, 1, 0, 6, 0, nullptr, nullptr, 0},
                                         {keys, defs, 1, 0, 7, 0, nullptr, nullptr, 0},
                                         {keys, defs, 1, 0, 8, 0, nullptr, nullptr, 0}};
    // Merely asking for the count claims a slot for a description not seen before.
    for (const PadBindSpec& s : extra) lmk_pad_binds_known_count(&s, "/nonexistent/input.ini");
    lmk_snes_pad_binds_init("/nonexistent/input.ini");
    std::exit(0);
}

// Four controller descriptions can hold a store; a further one gets none and says so.
TEST(PadBindsOtherSpecs, AFifthSpecFindsNoFreeStore) {
    // The exit code of 0 shows that running out of slots is reported without ending the process.
    // The pattern takes any address, since stores claimed by earlier tests may make the slots run
    // out sooner.
    EXPECT_EXIT(claim_five_more_specs(), ::testing::ExitedWithCode(0),
                "\\[pad_binds\\] no free store for spec 0x[0-9a-f]+ .* raise LMK_PAD_MAX_STORES");
}

}  // namespace
