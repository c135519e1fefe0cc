// The lobby room's drawing: the footer row, the room settings dialog and the
// picker for the player's copy of the game.
#pragma once

#include "launcher_imgui_internal.h"

// The footer row of the lobby view, top-left corner (x, y), `width` wide.
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float x, float y, float width);
// Opens the picker for the player's own copy of the game.
void lobby_pick_game_rom(LauncherModel* model);
// Leaving a room arms the room page's game-copy prompt again.
void lobby_room_reset_prompts();
// The "Lobby Settings" dialog while lobby_settings_open is set; its room
// information block.
void draw_lobby_settings_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_room_panel(LauncherModel* model, const LauncherTheme& theme,
                           const DoderoLauncherCNetplayCallbacks* np);

struct LobbySeatView;
// One row of a seat table inside the page's open six-column table.
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme,
                         const DoderoLauncherCNetplayCallbacks* np, const LobbySeatView& view, int i,
                         const LobbySeatView* views, int view_count, bool local_is_host, float line_height);
// The lobby room, view 7.
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
// "Mod files needed": drawn by the room page while the player can launch.
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme& theme,
                                const DoderoLauncherCNetplayCallbacks* np, bool local_is_host);
struct LobbySnapshot;
// "Lobby Mods": drawn by the room page while lobby_mods_open is set.
void draw_lobby_mods_modal(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snap);
