// The launcher's hotkey page and the game's hotkey map read one table: every
// hotkey the launcher offers for this game, bound on its page, lands in
// config.ini under a name the game binds to the action of that name; a
// hotkey the game has no action for is not offered.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/keymap_ini.h"
#include "host/host_keymap.h"
#include "host/host_test_util.h"
#include "launcher/launcher_hotkeys.h"
#include "launcher/launcher_imgui_settings.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_records.h"
#include "program/launcher_game_info.h"

namespace {

TEST(HotkeyTable, EveryHotkeyTheLauncherOffersBindsTheGamesActionOfThatName) {
    host_test::ScratchDir dir;
    const std::string config = (dir / "config.ini").string();

    // The launcher as the program opens it for this game.
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend", "", 2, true, false, 1, nullptr, 0, false);
    auto model = std::make_unique<LauncherModel>();
    model->profile = system_profile_by_name(info.system_name);
    ASSERT_NE(model->profile, nullptr);
    model->solar_sensor_offered = info.solar_sensor_offered != 0;
    model->open_launcher_hotkey_offered = info.open_launcher_hotkey_offered != 0;
    const unsigned offered = settings_hotkey_mask(model.get());

    // Each offered hotkey gets its own chord: Ctrl+Alt with a letter.
    constexpr std::uint32_t kCtrlAlt = 0x0040 | 0x0100;
    auto key_of = [](int index) { return std::int32_t('a' + index); };
    int bound = 0;
    for (int i = 0; i < kKeymapLauncherHotkeys; ++i) {
        const KeymapHotkey& h = kKeymapHotkeys[i];
        if (!(offered & (1u << i))) continue;
        EXPECT_GE(h.game_action, 0) << h.name << " is offered but the game has no action for it";
        launcher_hotkeys_set(model.get(), config.c_str(), i, key_of(i), kCtrlAlt);
        ++bound;
    }
    // The page of this game: the eight hotkeys of the profile and the
    // runtime menu's key.
    EXPECT_EQ(bound, 9);

    host_keymap_load(config.c_str());
    for (int i = 0; i < kKeymapLauncherHotkeys; ++i) {
        const KeymapHotkey& h = kKeymapHotkeys[i];
        if (!(offered & (1u << i)) || h.game_action < 0) continue;
        const auto action = std::uint32_t(h.game_action);
        EXPECT_STREQ(host_keymap_action_name(action), h.name);
        EXPECT_EQ(host_keymap_match_event(action, key_of(i), 0, kCtrlAlt), 1) << h.name;
        // The chord replaced the action's default.
        char label[32];
        EXPECT_EQ(std::string(host_keymap_label(action, label, sizeof label)),
                  "Ctrl+Alt+" + std::string(1, char('A' + i)))
            << h.name;
    }
    // Keys only the game reads keep their actions and defaults.
    for (int i = kKeymapLauncherHotkeys; i < kKeymapHotkeyCount; ++i)
        EXPECT_STREQ(host_keymap_action_name(std::uint32_t(kKeymapHotkeys[i].game_action)),
                     kKeymapHotkeys[i].name);
    host_keymap_load(nullptr);
}

}  // namespace
