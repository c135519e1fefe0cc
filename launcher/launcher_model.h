// The launcher model as the binding editor sees it: the console family, the
// players' sources, gamepads and dead zones, the labels the controller page
// draws, and the record of one attached gamepad that the launcher's input
// poll fills every frame. The launcher model proper (its views, settings
// and the record it hands the host) grows from this record.
#pragma once

#include <cstdint>

inline constexpr int kLauncherMaxPlayers = 8;
inline constexpr int kLauncherControls = 24;
inline constexpr int kLauncherHotkeys = 18;
inline constexpr int kLauncherMaxAttachedPads = 8;

struct LauncherSystemProfile {
    char system_id[16];  // "psx", "snes", "n64", "nes", "genesis", "gb", "gbc", "gba"
};

struct LauncherPlayer {
    std::int32_t source_kind;  // 0 none, 1 keyboard, 2 gamepad
    char pad_key[40];          // SDL GUID text of the player's gamepad; "" none
    char pad_label[64];        // name shown for it
    std::int32_t pad_device;   // SDL joystick id while attached, else 0
    std::int32_t deadzone;     // stick dead zone, percent
    char key_label[kLauncherControls][32];
    char alt_key_label[kLauncherControls][32];
    char pad_source_label[kLauncherControls][32];
};

struct LauncherModel {
    LauncherSystemProfile system;
    std::int32_t player_count;  // players the game offers (1..8)
    bool multitap;              // PlayStation: more than two players shown
    LauncherPlayer players[kLauncherMaxPlayers];
    char hotkey_label[kLauncherHotkeys][32];
};

// One attached gamepad.
struct PadAttached {
    std::uint32_t device_id;  // SDL joystick id
    char name[64];            // SDL's name, or "Gamepad"
    char guid[48];            // SDL GUID text, 32 lower-case hexadecimal digits
};

// Sets a player's source (player clamped to 0..7). Kind below 0: none, with
// device, label and key cleared; kind 2 and above: a gamepad with its
// device id, label (null: "Gamepad") and key (null: ""); kinds 0 and 1
// clear device, label and key.
void launcher_model_set_source(LauncherModel* model, int player, int kind, std::uint32_t device_id,
                               const char* name, const char* guid);
// Players shown, 1..8: the player count clamped, 2 for a PlayStation
// without the multitap; 1 for a null model.
int launcher_model_visible_player_count(const LauncherModel* model);
