// The players' rows and the binding capture on a PlayStation model: input
// sources with the automatic pad mode, pad modes, dead zones, the skip
// confirmation, stored captures by kind, the map-all sequence and the
// shortcut pad codes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "launcher/launcher_players.h"

namespace {

// Calls the launcher's model functions directly, with no window, and compares the fields they
// leave behind. Each test builds its own model here, with eight players and the optional pad
// features offered, then changes it through setters or by writing settings first. Players are
// counted from 0. A capture is a small state machine inside the model: a begin call selects the
// target, a captured key or pad button is stored there, and a separate call advances or cancels,
// so the order of calls decides where a result lands.
std::unique_ptr<LauncherModel> psx_model() {
    auto m = std::make_unique<LauncherModel>();
    m->profile = &kSystemProfilePsx;
    std::strcpy(m->system.system_id, "psx");
    m->player_count = 8;
    m->pad_modes_offered = true;
    m->multitap_analog_offered = true;
    return m;
}

TEST(LauncherPlayers, SourceKeepsDeviceFieldsAndPadModeConsistent) {
    auto m = psx_model();
    launcher_model_set_source(m.get(), 0, 2, 3, nullptr, nullptr);
    EXPECT_EQ(m->settings.player_source[0], 2);
    // The device is stored one higher than it was passed, 3 as 4, which leaves 0 free for "no
    // gamepad", as the keyboard case below shows.
    EXPECT_EQ(m->settings.source_device[0], 4);
    EXPECT_STREQ(m->players[0].pad_label, "Gamepad");
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Gamepad");

    launcher_model_set_source(m.get(), 9, 7, 1, "Pad Pro", "0300abcd");
    EXPECT_EQ(m->settings.player_source[7], 2);  // player 9 acts on the last player; source 7 is a gamepad
    EXPECT_STREQ(m->settings.pad_guid[7], "0300abcd");
    EXPECT_STREQ(m->players[7].pad_key, "0300abcd");  // the binding editor sees the same gamepad
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "Pad Pro");

    // Moving to the keyboard drops the device and identifier even though the call passes both, and
    // the pad mode goes from 1 to 2 with it.
    launcher_model_set_source(m.get(), 0, 1, 5, "Other", "ffff");
    EXPECT_EQ(m->settings.source_device[0], 0);
    EXPECT_STREQ(m->settings.pad_guid[0], "");
    EXPECT_EQ(m->settings.pad_mode[0], 2);

    // Written straight into the settings, because the setter would choose the pad mode itself.
    // From the gamepad, 2, the cycle wraps round to 0.
    m->settings.pad_mode[1] = 1;
    m->settings.player_source[1] = 2;
    EXPECT_EQ(launcher_model_cycle_player_src(m.get(), 1), 0);
    EXPECT_EQ(m->settings.pad_mode[1], 1);  // "none" leaves the pad mode

    // Offering the mouse is not enough: the label changes only for the player set as mouse source,
    // so the second keyboard player stays plain "Keyboard".
    m->mouse_source_offered = true;
    launcher_model_set_mouse_source(m.get(), 1);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");
    m->settings.player_source[1] = 1;
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Keyboard");
}

TEST(LauncherPlayers, PadModeFollowsTheSourceRules) {
    auto m = psx_model();
    launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);  // a keyboard player keeps D-Pad
    launcher_model_set_source(m.get(), 1, 2, 0, nullptr, "guid");
    // The mode is brought into range as well: 5 ends as 2, and -1 below ends as 1.
    launcher_model_set_pad_mode(m.get(), 5, 5);  // player 5 addresses player 2
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    launcher_model_set_pad_mode(m.get(), 1, -1);
    EXPECT_EQ(m->settings.pad_mode[1], 1);
}

TEST(LauncherPlayers, DeadZoneCycleStepsPlayersOneAndTwoByFive) {
    // Each pair is a start value and the expected result. Results fall on multiples of five, so 12
    // gives 15 and not 17. A value of 50 or more returns to 0, and -4 gives 5, the step after 0.
    const int cases[][2] = {{12, 15}, {47, 50}, {50, 0}, {80, 0}, {-4, 5}};
    for (const auto& c : cases) {
        auto m = psx_model();
        // Only the first player's value is set; the result must reach both players.
        m->settings.deadzone[0] = c[0];
        launcher_model_cycle_deadzone_pct(m.get());
        EXPECT_EQ(m->settings.deadzone[0], c[1]) << c[0];
        EXPECT_EQ(m->settings.deadzone[1], c[1]) << c[0];
    }
}

TEST(LauncherPlayers, SensitivitiesAreClampedAndSkipNeedsConfirmationOnlyToTurnOn) {
    auto m = psx_model();
    launcher_model_set_mouse_sensitivity(m.get(), 0.005f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.01f);
    launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
    m->gyro_offered = true;
    launcher_model_set_gyro_sensitivity(m.get(), 10.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);

    // Turning the option on takes two steps: the request only opens the question, and the
    // confirmation stores the setting. Once it is on, a further request turns it off at once
    // without asking.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_TRUE(m->skip_confirm_open);
    EXPECT_EQ(m->settings.skip_launcher, 0);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_FALSE(m->skip_confirm_open);
}

TEST(LauncherCapture, ResultsAreStoredOnlyForTheCaptureKindAndTheValidButtons) {
    auto m = psx_model();
    // Captures write to the player being configured, here index 1.
    m->config_player = 1;
    launcher_model_begin_capture(m.get(), 5);
    launcher_model_set_captured_pad(m.get(), 7);  // keyboard capture: pad results ignored
    launcher_model_set_captured_key(m.get(), 44);
    // The indexes are device kind (0 keyboard, 1 pad), player and button, so both kinds can hold a
    // binding for the same button.
    EXPECT_EQ(m->settings.player_bindings[1][1][5], 0);
    EXPECT_EQ(m->settings.player_bindings[0][1][5], 44);
    EXPECT_TRUE(m->capture_active);  // storing never ends a capture

    launcher_model_begin_pad_capture(m.get(), 99);  // no such button: the running capture moves to the pad
    EXPECT_TRUE(m->capture_pad);
    launcher_model_set_captured_key(m.get(), 45);
    launcher_model_set_captured_pad(m.get(), 3);
    EXPECT_EQ(m->settings.player_bindings[0][1][5], 44);
    // The button is still 5 from the first begin call, since 99 was not taken over, and the
    // keyboard binding keeps its 44.
    EXPECT_EQ(m->settings.player_bindings[1][1][5], 3);

    // A pad kind with 12 buttons refuses button 20.
    static const int modes[] = {1, 2};
    static const int buttons[] = {12, 24};
    // A local copy, so the shared profile stays unchanged for the other tests. The two arrays run
    // in parallel: mode 1 has 12 buttons and mode 2 has 24.
    SystemProfile twelve = kSystemProfilePsx;
    twelve.pad_modes = modes;
    twelve.pad_mode_count = 2;
    twelve.pad_mode_buttons = buttons;
    m->profile = &twelve;
    m->settings.pad_mode[1] = 1;
    launcher_model_begin_capture(m.get(), 20);
    launcher_model_set_captured_key(m.get(), 50);
    // With 12 buttons the valid indexes are 0 to 11, so nothing is stored for 20 and the entry
    // stays 0.
    EXPECT_EQ(m->settings.player_bindings[0][1][20], 0);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 1), 12);

    // Two shortcuts make index 1 valid. The key goes to the shortcut list instead of the player's
    // bindings.
    m->shortcut_count = 2;
    launcher_model_begin_assist_capture(m.get(), 1, 0);
    launcher_model_set_captured_key(m.get(), 61);
    EXPECT_EQ(m->settings.shortcut_keys[1], 61);
    launcher_model_cancel_capture(m.get());
    EXPECT_FALSE(m->capture_active);
    EXPECT_FALSE(m->assist_capture);
}

std::vector<int> run_map_all(LauncherModel* m, std::vector<bool>* pad_steps) {
    std::vector<int> visited;
    launcher_model_begin_map_all(m);
    // The limit of 30 lies above the 24 expected steps, so a sequence that never ends still stops
    // here and then fails the comparison. The button is noted before advancing, because advancing
    // moves on to the next one.
    for (int i = 0; i < 30 && m->map_all_active; ++i) {
        EXPECT_TRUE(m->capture_active);
        visited.push_back(m->capture_button);
        pad_steps->push_back(m->capture_pad);
        launcher_model_map_all_advance(m);
    }
    return visited;
}

TEST(LauncherCapture, MapAllVisitsThePadInOrderAndEndsAfterTheLastButton) {
    // Each button from 0 to 23 occurs once, but not in numeric order.
    const std::vector<int> order = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                    20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};
    auto keyboard = psx_model();
    keyboard->settings.player_source[0] = 1;
    std::vector<bool> pads;
    EXPECT_EQ(run_map_all(keyboard.get(), &pads), order);
    EXPECT_EQ(pads, std::vector<bool>(24, false));
    EXPECT_FALSE(keyboard->capture_active);
    EXPECT_EQ(keyboard->map_all_step, 0);

    auto gamepad = psx_model();
    launcher_model_set_source(gamepad.get(), 0, 2, 0, "Pad", "0300abcd");
    // The helper appends, so the keyboard run's entries must go first.
    pads.clear();
    EXPECT_EQ(run_map_all(gamepad.get(), &pads), order);
    EXPECT_EQ(pads, std::vector<bool>(24, true));

    // The sequence has ended by now, so a true flag could come only from this new call, which must
    // not start on another system.
    std::strcpy(keyboard->system.system_id, "snes");
    launcher_model_begin_map_all(keyboard.get());
    EXPECT_FALSE(keyboard->map_all_active);
}

TEST(LauncherCapture, ShortcutPadCodesAndCaptureExclusion) {
    auto m = psx_model();
    m->direct_shortcut = 2;
    // An ordinary shortcut gets the button number plus one, 3 becoming 4, which keeps 0 for "no
    // binding"; button 40 gives that 0. The shortcut named by direct_shortcut gets a code from a
    // separate range.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 3), 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 1, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 40), 0);

    // One capture runs at a time: starting the camera capture ends the hotkey capture, and a
    // button capture ends the camera's. Index 19 starts none.
    launcher_model_begin_hk_capture(m.get(), 4);
    launcher_model_begin_camera_capture(m.get(), 3);
    EXPECT_FALSE(m->hotkey_capture_active);
    EXPECT_TRUE(m->camera_capture_active);
    launcher_model_begin_capture(m.get(), 0);
    EXPECT_FALSE(m->camera_capture_active);
    launcher_model_begin_hk_capture(m.get(), 19);
    EXPECT_FALSE(m->hotkey_capture_active);

    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "Toggle scanlines");
    // An unknown code yields null, so a caller must check before using the text.
    EXPECT_EQ(launcher_model_relay_error_text("nope", 0), nullptr);
    EXPECT_NE(std::strstr(launcher_model_relay_error_text("relay_unavailable", 0), "port forwarding"),
              nullptr);
}

}  // namespace
