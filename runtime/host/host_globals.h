// Process-wide host state that several host parts read: the arguments kept
// for a relaunch, the input choices (pad count, gamepad shortcuts), the
// audio output rate, the configuration path and whether message boxes may
// be shown. The display mode and the video choices belong to presentation
// (gpu/present/present_globals.h).
#pragma once

#include <cstdint>
#include <string>

extern int g_main_argc;
extern char** g_main_argv;

extern std::int32_t g_offline_pad_count;  // [2]
// The output device rate, g_audio_host_rate, is the devices' (devices/audio_ring.h).

// Gamepad shortcut codes (1000 plus a mask of gamepad buttons; 0 none)
// and the title's direct shortcut (kind 0 rewind, 1 save-state menu,
// 2 fast forward, 3 fast-forward toggle; -1 none) with its button.
extern std::int32_t g_hotkey_pad_rewind;               // [1272]
extern std::int32_t g_hotkey_pad_save_state_menu;      // [2040]
extern std::int32_t g_hotkey_pad_fast_forward;         // [1528]
extern std::int32_t g_hotkey_pad_fast_forward_toggle;  // [0]
extern std::int32_t g_title_direct_shortcut;           // [-1]
extern std::int32_t g_title_direct_button;             // [-1]
// Bit k: the shortcut of kind k fires from its single button without Back
// (a mod's permission; every session starts without one).
extern std::uint32_t g_direct_shortcut_allowed;  // [0]

// The configuration path in use (game.toml), empty when none.
extern std::string g_active_config_path;

// Message boxes are shown only when this is set and the front end is
// neither headless nor hidden. The program sets it unless
// TESSARY_NO_MESSAGE_BOXES is on (unattended runs); in-process tests keep
// it clear, so that nothing can block waiting for a user.
extern std::int32_t g_host_message_boxes_allowed;

// The match in progress was started from a lobby or LAN room by the
// launcher: when it ends, its players go back to that room and the program
// goes on. Set by the launcher hand-off and by the in-game menu's way back
// to the launcher, cleared when the session ends.
extern std::int32_t g_netplay_from_lobby;
// The in-game menu left the game for a match that waits in the launcher's
// room: the way back keeps that match's pending launch instead of resetting
// the room. Cleared once the launcher takes over again.
extern std::int32_t g_ovl_launch_to_start;
// Why the last match ended, in the player's words; handed to the room as
// its last error on the way back.
extern std::string g_netplay_exit_reason_text;
