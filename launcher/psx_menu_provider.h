// The PlayStation build's in-game menu provider: one settings menu (display
// mode, resume, pause in menu, return to launcher, quit, render thread and,
// for a game of several discs, the disc choice) attached to the host's
// `PsxMenuHost`, fed with SDL events (F10, Ctrl+L or the gamepad chord Back
// with the left-stick click toggle it), pausing the game while open and
// drawn with ImGui in its own context, which restores the caller's. One
// mutex serialises every entry point.
#pragma once

#include <mutex>

#include "host/psx_menu_host.h"
#include "launcher/dodero_runtime_ui.h"

extern "C" {
// The provider table ("loom-kit", version 1).
const PsxMenuProvider* loom_kit_psx_menu_provider();
// A menu event for a host that feeds them directly: 0 toggles the menu,
// 1..6 go to the menu as a press. 1 when taken.
int loom_kit_psx_menu_input(int event);
}

namespace lmk_psx {

// The provider's mutex (made on first use).
std::mutex& lock();
// The menu (caller holds the mutex); null while detached.
DoderoRuntimeUi* model();
// loom_kit_psx_menu_input without the mutex.
void input(int event);
// 1 when the menu consumed the SDL event.
int sdl_event(const void* event);
// Draws the open menu into the current GL framebuffer.
int draw(int width, int height);
// Releases the ImGui context and its GL objects (on the GL thread).
int release_gl();

}  // namespace lmk_psx
