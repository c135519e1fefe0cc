#pragma once
// The nested loops that hold the game still while the window stays alive
// (host pause, runtime disc menu, save-state menu, rewind browser), the save-state menu's
// state, keys, navigation and requests, the gamepad shortcut pollers of
// the two menus, and the input guard every loop arms when it ends. Main
// (emulation) thread only.

#include <cstdint>

// The save-state menu's state.
extern int savestate_menu_open;
extern int savestate_menu_slot;  // 0..11, shown as 1..12
extern int savestate_menu_key_direction;
extern int savestate_menu_open_key;  // SDL keycode, 0 = none
extern int savestate_menu_ignore_toggle_release;

// The input guard window (SDL ticks, 0 = off): held input is kept from the
// game until the first time, and after it until the second while held.
extern std::uint32_t g_savestate_input_guard_min_until;
extern std::uint32_t g_savestate_input_guard_max_until;
void host_input_guard_arm(std::uint32_t now_ms);
// No guard: a session's players start without one left by the last load.
void host_input_guard_clear();

// Pushes the open state, the slot and the unavailability banner to the
// menu image.
void savestate_menu_sync_overlay();
// Saves (true) or loads the selected slot, closing the menu when the
// request was taken.
void savestate_menu_submit(bool save);
// Closes the menu with "Save states closed".
void savestate_menu_close();
// The SaveStateMenu hotkey of the event pump: toggles the menu unless the
// rewind browser is open; `keycode` is remembered as the opening key.
void savestate_menu_hotkey(std::int32_t keycode);

// One navigation poll's inputs: held directions (an arrow key's requested
// step already folded in), the gamepad shortcut (has_toggle 0 without a
// gamepad or code) and Cross, Square, Circle.
struct SavestateNavInput {
    int left, right;
    int has_toggle, toggle;
    int cross, square, circle;
};
// Reads the keyboard, player 1's pad word, stick and shortcut.
SavestateNavInput savestate_menu_read_nav();
// Player 1's pad word from the keyboard (SDL's 512-entry state) as the
// save-state menu reads it: the menu's own keys press no pad button.
std::uint32_t savestate_menu_keyboard_pad_word(const bool* keys);
void savestate_menu_nav_apply(const SavestateNavInput& in, std::uint32_t now_ms);
void savestate_menu_poll_nav(std::uint32_t now_ms);
// Held keys, pad and stick to psx_rewind_nav_held.
void rewind_poll_nav(std::uint32_t now_ms);

// Gamepad shortcut pollers run once per frame.
void savestate_menu_poll_toggle_buttons();
void rewind_poll_toggle_buttons();

void host_pause_loop();
// The runtime (disc) menu's loop, while it is open: its keys, player 1's
// gamepad edges and the Back + left stick chord that closes it.
void runtime_menu_host_loop();
// Once per frame: Back + left stick click on player 1's gamepad opens the
// runtime menu (a new press, the window focused, neither the save-state
// menu nor the rewind browser open).
void runtime_menu_chord_poll();
void savestate_menu_host_pause_loop();
void rewind_host_pause_loop();
// The loops whose condition holds, in order: runtime menu, save-state
// menu, rewind, host pause.
void host_run_loops();

// What the loops and the menu reach outside this file; tests replace
// members (null members keep the real service).
struct HostLoopServices {
    std::uint32_t (*now_ms)();
    void (*sleep_ms)(std::uint32_t ms);
    void (*audio_paused)(int paused);
    int (*netplay_active)();
    int (*netplay_is_host)();
    int (*netplay_request_save)(int slot);
    int (*netplay_request_load)(int slot);
    int (*request_save)(int slot);
    int (*request_load)(int slot);
    void (*present)();
};
void host_loops_set_services_for_tests(const HostLoopServices* services);
// Back to the closed menu, no guard and fresh navigation memory.
void host_loops_reset_for_tests();
