// The host's per-frame event pump (window close, gamepads, hotkeys) and the
// in-game menu service that acts on the requests the menu posted.
#pragma once

#include <cstdint>

// Drains SDL's event queue: a close request ends the program (exit 0 after
// the runtime shutdown); key presses run the hotkey actions. 1 when the
// queue is empty, 0 when the caller must stop its frame.
int drain_host_events();

// Ends the program from inside a frame: the exit's origin for the last-run
// report, the runtime shutdown, exit code 0.
[[noreturn]] void host_exit_from_frame(const char* origin);

// The in-game menu that may be attached: whether it is open, and opening or
// closing it.
struct HostMenuProvider {
    const char* name;
    void* user;
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
};
// Attaches (null: detaches) the menu provider; the service does nothing
// while none is attached.
void host_menu_attach(const HostMenuProvider* provider);

// Requests the menu posts, from any thread; each is served once at the
// next service, a later post of the same kind replacing an earlier one.
enum HostMenuExit : int {
    kMenuExitNone = 0,
    kMenuExitQuit = 1,
    kMenuExitLauncher = 2,
    kMenuExitRelaunch = 3
};
// The exit and reload posts return the request they replaced.
int host_menu_post_exit(int request);
void host_menu_post_pause(int wanted);
void host_menu_post_disc(int disc);
int host_menu_post_reload_binds();
// 1 while the service holds an "overlay" entry on the pause stack.
int host_menu_pause_held();

// Serves the menu's posted requests once (per frame and per pause-loop
// iteration).
void host_pause_service();

// The refusal probe start-up installs on the pause stack: non-zero while
// netplay runs, so no pause is pushed during a session.
int host_pause_refuse_netplay(const char* name);

// Re-inserts the current disc: 0 when the tray cycle started, non-zero when
// disc changes are refused in this game mode (netplay).
int host_disc_reinsert();

// The per-frame host step the vblank present routine runs when not
// headless: the event pump, the menu service, lost gamepads recovered, the
// gamepad shortcut pollers, rewind's frame count and slide, and the loops
// that hold the game still. 0 when the frame must stop.
int host_frame_step();
