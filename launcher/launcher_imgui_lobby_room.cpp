// The lobby room page's state kept between frames: whether the player has
// dismissed the prompt for their copy of the game in this room.

#include "launcher_imgui_lobby.h"

namespace {
bool s_lobby_rom_dismissed = false;
}  // namespace

void lobby_room_reset_prompts() { s_lobby_rom_dismissed = false; }
