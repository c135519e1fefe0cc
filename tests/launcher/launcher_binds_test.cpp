// The launcher's binding editor on the PlayStation path: players matched to
// SDL2 virtual gamepads every frame, named gamepad profiles, the launch
// preparation that leaves each gamepad player's profile in input.ini, and
// the keyboard and gamepad labels the controller page draws.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bind_controls.h"
#include "binds_test_util.h"
#include "config/keybinds.h"
#include "host/host_input_config.h"
#include "host/virtual_pad.h"
#include "launcher/launcher_binds.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"

namespace {

using namespace binds_test;
using input_test::VirtualPad;

using bind_controls::kCross;

// The attached gamepads as the launcher's poll reports them.
std::vector<PadAttached> poll() {
    // Lets SDL take in pads attached or removed since the last poll, before they are counted.
    SDL_JoystickUpdate();
    std::vector<PadAttached> pads;
    for (int i = 0; i < SDL_NumJoysticks() && pads.size() < 8; ++i) {
        PadAttached a{};
        // The instance id stays with a pad while it is connected, whereas the index i can shift
        // when another pad goes away.
        a.device_id = static_cast<std::uint32_t>(SDL_JoystickGetDeviceInstanceID(i));
        const char* name = SDL_JoystickNameForIndex(i);
        std::snprintf(a.name, sizeof a.name, "%s", name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), a.guid, sizeof a.guid);
        pads.push_back(a);
    }
    return pads;
}

// Sets up the PlayStation editor with two gamepad players over files in a temporary folder. SDL is
// the first member and so the last to be destroyed, and the folder comes before the paths built
// from it. Pads created inside a test are gone before either.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok());
        std::strcpy(model.system.system_id, "psx");
        model.player_count = 8;
        // The other six players keep the zeroed source kind from the model, so they take no pad
        // unless a test gives them one.
        for (int p = 0; p < 2; ++p) {
            model.players[p].source_kind = 2;
            model.players[p].deadzone = 10;
        }
        // Only two paths are passed; input.ini is created next to keybinds.ini, which is why tests
        // find its seed text before they change anything.
        launcher_binds_load(&model, config.c_str(), binds.c_str());
    }
    // Stands for one frame of the launcher: a fresh poll, then the matching of players to pads.
    void sync() {
        const std::vector<PadAttached> pads = poll();
        launcher_binds_sync_psx_pad_sources(&model, pads.data(), static_cast<int>(pads.size()));
    }
    // Counts from 0, while most launcher calls here take the player's number from 1: player(0) is
    // changed by calls that pass 1.
    LauncherPlayer& player(int p) { return model.players[p]; }
    std::string input_text() const { return read_file(dir.path() / "input.ini"); }

    input_test::SdlGamepads sdl;
    test_common::TempDir dir{"launcher-binds"};
    std::string config = (dir.path() / "config.ini").string();
    std::string binds = (dir.path() / "keybinds.ini").string();
    LauncherModel model{};
};

// The default [mapping] section as the editor writes it; expected texts put it after the seed text
// and the gamepad names, and before any per-pad profile.
const std::string kMapping = "[mapping]\n" + pad_lines() + "\n";

TEST_F(Editor, TwoPadsGoToTwoPlayersWithoutTouchingTheFiles) {
    const std::string before = input_text();
    EXPECT_EQ(before, std::string(kPsxSeedText) + kMapping);
    // The differing second argument gives the pads different GUIDs. Players are matched by GUID,
    // so two equal ones could not be told apart by key.
    VirtualPad one("Pad One", 0x0001), two("Pad Two", 0x0002);
    ASSERT_NE(one.guid(), two.guid());
    sync();
    EXPECT_EQ(player(0).pad_key, one.guid());
    EXPECT_EQ(player(0).pad_device, one.id());
    EXPECT_STREQ(player(0).pad_label, "Pad One");
    EXPECT_EQ(player(1).pad_key, two.guid());
    EXPECT_EQ(player(1).pad_device, two.id());
    // A second frame with the same pads must not write the file, since this runs every frame.
    sync();
    EXPECT_EQ(input_text(), before);
}

TEST_F(Editor, OnePadServesBothPlayers) {
    VirtualPad one("Pad One");
    sync();
    EXPECT_EQ(player(0).pad_key, one.guid());
    EXPECT_EQ(player(1).pad_key, one.guid());
    EXPECT_EQ(player(1).pad_device, one.id());
}

TEST_F(Editor, AnUnpluggedPadKeepsItsKeyAndComesBack) {
    // Held by pointer so that the pad can be unplugged and plugged in again in the middle of the
    // test.
    auto pad = std::make_unique<VirtualPad>("Pad One");
    const std::string guid = pad->guid();
    model.players[1].source_kind = 1;
    sync();
    launcher_binds_prepare_psx_launch(&model, nullptr, 0);  // remembers the name
    pad.reset();
    // With the pad gone, the key and label stay and the device id falls to 0, which marks the
    // player's pad as not connected.
    sync();
    EXPECT_EQ(player(0).pad_key, guid);
    EXPECT_EQ(player(0).pad_device, 0);
    EXPECT_STREQ(player(0).pad_label, "Pad One");
    pad = std::make_unique<VirtualPad>("Pad One");
    sync();
    // The GUID brings the player back, but the device id has to be read anew because SDL hands out
    // a new instance id on each connection.
    EXPECT_EQ(player(0).pad_device, pad->id());
}

TEST_F(Editor, ANewDeviceNameIsRememberedButNeverOverAUserName) {
    VirtualPad one("Pad One");
    sync();
    // A label that differs from the device's name is what makes the sync act: it puts "Pad One"
    // back and, unlike the earlier frame, stores the name in input.ini.
    std::snprintf(player(0).pad_label, sizeof player(0).pad_label, "Old");
    sync();
    EXPECT_STREQ(player(0).pad_label, "Pad One");
    EXPECT_NE(input_text().find("[gamepads]\n" + one.guid() + " = Pad One\n"), std::string::npos)
        << input_text();
    // "Couch" differs from the device name just as "Old" did, but a rename marks the name as the
    // user's, so the next sync leaves it.
    launcher_binds_rename_psx_gamepad(&model, 1, "Couch");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(one.guid().c_str()), 1);
    sync();
    EXPECT_STREQ(player(0).pad_label, "Couch");
    // Player 2 shares the pad and so shows the user's name too.
    EXPECT_STREQ(player(1).pad_label, "Couch");
}

TEST_F(Editor, WithoutPadsPlayersTakeRememberedPadsNoOneElseUses) {
    // Both pads are remembered but not attached. Player 1 takes the first, and player 2 passes
    // over it because it is in use and takes the second.
    lmk_psx_pad_binds_remember((dir.path() / "input.ini").string().c_str(), "aaaa1111", "First", -1);
    lmk_psx_pad_binds_remember((dir.path() / "input.ini").string().c_str(), "bbbb2222cccc3333", "Gamepad",
                               -1);
    sync();
    EXPECT_STREQ(player(0).pad_key, "aaaa1111");
    EXPECT_STREQ(player(0).pad_label, "First");
    EXPECT_STREQ(player(1).pad_key, "bbbb2222cccc3333");
    // "Gamepad" is too general to tell pads apart, so the label is built from the last eight
    // characters of the key. The literal is split because the c's after \xA6 would otherwise be
    // read as more hex digits.
    EXPECT_STREQ(player(1).pad_label,
                 "Controller \xE2\x80\xA6"
                 "cccc3333");
    EXPECT_EQ(player(1).pad_device, 0);
    EXPECT_EQ(launcher_binds_psx_known_count(), 2);
}

TEST_F(Editor, DeletingAPadTwoPlayersUseSwitchesBothToTheKeyboard) {
    VirtualPad one("Pad One");
    sync();
    // Needed because the sync alone leaves input.ini as it was; the save makes the pad a
    // remembered one that can be deleted.
    launcher_binds_save_psx_gamepad(&model, 1);
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
    // Asked for through player 2, yet player 1 changes as well, because both hold the same key.
    launcher_binds_delete_psx_gamepad(&model, 2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(player(p).source_kind, 1);
        EXPECT_STREQ(player(p).pad_key, "");
    }
    // The default mapping follows the kept seed text directly, so neither the pad's name nor its
    // profile section is left behind.
    EXPECT_EQ(input_text(), std::string(kPsxSeedKept) + kMapping);
}

TEST_F(Editor, PrepareLaunchLeavesEveryGamepadPlayersProfile) {
    VirtualPad one("Pad One", 0x0001), two("Pad Two", 0x0002);
    model.players[0].deadzone = 25;
    // Past the top of the range: the profile written for pad two holds 100.
    model.players[1].deadzone = 150;
    model.players[3].source_kind = 2;  // not shown, still prepared; shares pad one
    model.players[3].deadzone = 30;
    const std::vector<PadAttached> pads = poll();
    // No sync comes first, so this call has to match the pads itself. Players 1 and 2 take one
    // each, and player 4 finds none free and shares pad one.
    launcher_binds_prepare_psx_launch(&model, pads.data(), static_cast<int>(pads.size()));
    EXPECT_EQ(player(0).pad_key, one.guid());
    EXPECT_EQ(player(1).pad_key, two.guid());
    EXPECT_EQ(player(3).pad_key, one.guid());
    // Pad one's profile was saved twice; the last player's dead zone stands.
    EXPECT_EQ(input_text(), std::string(kPsxSeedKept) + "[gamepads]\n" + one.guid() + " = Pad One\n" +
                                two.guid() + " = Pad Two\n\n" + kMapping +
                                profile_section(one.guid(), 30, 0) + profile_section(two.guid(), 100, 0));
}

TEST_F(Editor, LabelsFollowKeyboardAndGamepadEdits) {
    VirtualPad one("Pad One");
    sync();
    EXPECT_STREQ(player(0).key_label[kCross], "X");
    EXPECT_STREQ(player(0).alt_key_label[kCross], "(unbound)");
    // Slot 1 is the alternate key. Mouse buttons are coded from 512 up, so 514 shows as Mouse2.
    launcher_binds_set_button_slot(&model, 1, kCross, 1, 512 + 2);
    EXPECT_STREQ(player(0).alt_key_label[kCross], "Mouse2");
    // The primary takes the alternate's key: the alternate is cleared.
    launcher_binds_set_button(&model, 1, kCross, 512 + 2);
    EXPECT_STREQ(player(0).key_label[kCross], "Mouse2");
    EXPECT_STREQ(player(0).alt_key_label[kCross], "(unbound)");
    // The alternate's clearing leaves no trace in the file: player 1's cross line is the one that
    // differs from the defaults.
    EXPECT_EQ(read_file(binds), keybinds_text({{{1, "cross"}, "cross     = Mouse2"}}));
    // Players beyond the file's five have no keys.
    launcher_binds_set_button(&model, 7, kCross, 4);
    EXPECT_STREQ(model.players[6].key_label[kCross], "(unbound)");

    launcher_binds_set_pad_button(&model, 1, kCross, 2, 3, 1);  // right stick down
    EXPECT_STREQ(player(0).pad_source_label[kCross], "righty+");
    launcher_binds_reset_player(&model, 1);  // a gamepad player: only the pad
    EXPECT_STREQ(player(0).pad_source_label[kCross], "a");
    EXPECT_STREQ(player(0).key_label[kCross], "Mouse2");
    // From here the player counts as a keyboard player. The key is cleared along with the source
    // kind so that no pad is left for the reset to act on.
    player(0).source_kind = 1;
    player(0).pad_key[0] = '\0';
    launcher_binds_reset_player(&model, 1);  // a keyboard player: only the keys
    EXPECT_STREQ(player(0).key_label[kCross], "X");
    EXPECT_EQ(read_file(binds), keybinds_text());
}

// Loading names gamepad players from input.ini (or the fallback name), and
// picking a remembered gamepad takes its name and dead zone.
// The launcher's own saves of keybinds.ini and input.ini that fail are
// told, naming the file and the reason, once each.
TEST(EditorSave, AFailedSaveOfEitherFileIsTold) {
    test_common::TempDir dir{"launcher-binds-save"};
    const std::filesystem::path keys = dir.path() / "keybinds.ini", pads = dir.path() / "input.ini";
    // Folders at both file paths make the saves fail whatever rights the test runs with.
    std::filesystem::create_directories(keys);
    std::filesystem::create_directories(pads);
    testing::internal::CaptureStderr();
    // Both saves fail twice, so a message printed on each failure would appear twice in the
    // captured text.
    for (int i = 0; i < 2; ++i) {
        lmk_psx_binds_save(keys.c_str());
        lmk_psx_pad_binds_remember(pads.c_str(), "aaaa1111", "First", -1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: key bindings " + keys.string() +
                       " could not be written (it is a folder, not a file), so the key bindings are not saved\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tessary: gamepad maps " + pads.string() +
                       " could not be written (it is a folder, not a file), so the gamepad maps are not saved\n"),
              std::string::npos)
        << err;
    // The first and last places a name occurs are the same only if it occurs once.
    EXPECT_EQ(err.find("keybinds.ini"), err.rfind("keybinds.ini")) << err;
    EXPECT_EQ(err.find("input.ini"), err.rfind("input.ini")) << err;
    // A failed save must leave what stands at the path, not remove it to make room.
    EXPECT_TRUE(std::filesystem::is_directory(keys));
    EXPECT_TRUE(std::filesystem::is_directory(pads));
}

TEST(EditorLoad, PlayersTakeStoredNamesAndProfiles) {
    test_common::TempDir dir("launcher-binds-load");
    const std::string binds = (dir.path() / "keybinds.ini").string();
    write_file(dir.path() / "input.ini",
               "[gamepads]\n0123456789abcdef = Stored\n[mapping.0123456789abcdef]\ndeadzone = 35\n");
    LauncherModel model{};
    std::strcpy(model.system.system_id, "psx");
    // Three cases for the name: a stored pad with a general label, a short key with no label, and
    // a pad the player already named.
    const char* keys[3] = {"0123456789abcdef", "zz", "fedcba9876543210"};
    const char* labels[3] = {"Gamepad", "", "Mine"};
    for (int p = 0; p < 3; ++p) {
        model.players[p].source_kind = 2;
        std::strcpy(model.players[p].pad_key, keys[p]);
        std::strcpy(model.players[p].pad_label, labels[p]);
    }
    launcher_binds_load(&model, nullptr, binds.c_str());
    EXPECT_STREQ(model.players[0].pad_label, "Stored");
    // A key this short is used whole, with no ellipsis in front.
    EXPECT_STREQ(model.players[1].pad_label, "Controller zz");
    EXPECT_STREQ(model.players[2].pad_label, "Mine");
    // Loading fills in names but leaves the dead zone alone; the stored 35 arrives when the
    // profile is applied.
    EXPECT_EQ(model.players[0].deadzone, 0);
    std::strcpy(model.players[0].pad_label, "Other");
    // This call takes the player's index from 0, unlike the ones that set buttons, so 0 is the
    // first player. The stored name replaces "Other".
    launcher_binds_apply_psx_pad_profile(&model, 0);
    EXPECT_STREQ(model.players[0].pad_label, "Stored");
    EXPECT_EQ(model.players[0].deadzone, 35);
    launcher_binds_apply_psx_pad_profile(&model, 2);  // no profile: the default dead zone
    EXPECT_EQ(model.players[2].deadzone, 10);
    EXPECT_STREQ(model.players[2].pad_label, "Mine");
}

// The game's own readers take what the editor left: the gamepad's section
// of input.ini and both slots of keybinds.ini.
TEST_F(Editor, TheGamesReadersTakeWhatTheEditorWrote) {
    VirtualPad one("Pad One");
    sync();
    launcher_binds_set_pad_button(&model, 1, kCross, 1, 3, 0);  // y
    launcher_binds_set_button_slot(&model, 2, kCross, 1, 512 + 3);
    launcher_binds_set_button(&model, 2, 4, 26);  // triangle: W
    const std::vector<PadAttached> pads = poll();
    // Writes the section named by the pad's GUID, which is the key the game's reader is asked for
    // below.
    launcher_binds_prepare_psx_launch(&model, pads.data(), static_cast<int>(pads.size()));

    load_input_config_in(dir.path());
    const auto it = controller_maps_by_guid.find(one.guid());
    ASSERT_NE(it, controller_maps_by_guid.end());
    for (const PsxButtonMap& e : it->second) {
        if (std::string(e.name) == "cross") {
            // One source and no more: the edit replaced the default button instead of adding to
            // it.
            EXPECT_EQ(e.sources, (std::vector<GamepadSource>{{kSourceButton, 3}}));
        } else if (std::string(e.name) == "ls_left") {
            EXPECT_EQ(e.sources, (std::vector<GamepadSource>{{kSourceAxisNeg, 0}}));
        }
    }
    // The game's control order: cross is its fifth control, triangle its eighth.
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 27);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 4), 515);
    EXPECT_EQ(psx_keybinds_get_button(2, 7), 26);
}

TEST_F(Editor, BadArgumentsChangeNothing) {
    const std::string keys = read_file(binds), pads = input_text();
    // Player numbers start at 1, so 0 names nobody, and 24 on the next line is not a control the
    // editor accepts.
    launcher_binds_set_button(&model, 0, kCross, 4);
    launcher_binds_set_button(&model, 1, 24, 4);
    launcher_binds_set_pad_button(&model, 1, kCross, 1, 0, 0);  // no pad key yet
    launcher_binds_sync_psx_pad_sources(nullptr, nullptr, 0);
    EXPECT_EQ(read_file(binds), keys);
    EXPECT_EQ(input_text(), pads);
}

}  // namespace
