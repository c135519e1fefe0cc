// Netplay operations the launcher's dialogs share with the netplay pages:
// the player-name request, connecting and asking for the room list, the
// network settings file, and the room record the list hands out.
#pragma once

#include <cstdint>

#include "launcher_backend.h"
#include "launcher_model.h"

// One row of the lobby list as the host fills it (the launcher zeroes it
// first). LAN rooms have the id "lan:" + the room's address.
struct DoderoLauncherCNetplayLobby {
    char id[40];
    char name[64];
    char game[64];
    char host[32];
    std::int32_t players;
    std::int32_t max_players;
    std::int32_t locked;
    std::int32_t latency_ms;  // -1 unknown
    std::int32_t kind;        // 1 PSX-Link
    char country[4];
    std::int32_t allow_spectators;
    std::int32_t max_spectators;
    std::int32_t spectators;
    std::int32_t latency_estimated;
};

// The player-name dialog ("Player Name"), drawn every frame among the
// launcher's dialogs; it opens while name_modal_open is set.
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme& theme);

// The network settings file, relative to the working folder.
inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// Opens the player-name dialog with the signed-in account's handle, else
// the stored netplay name, in its edit buffer.
void np_open_name_modal(LauncherModel* model);
// The name other players see: the signed-in handle, else the netplay name.
const char* np_effective_name(LauncherModel* model);
// Pushes the player's name and asks the server for its rooms, connecting
// first when no connection stands or is under way.
void np_connect_and_list(LauncherModel* model);
// Writes the lobby address, the preferred address and the port; the file
// is published whole, and a failed write leaves the old one and says so in
// the lobby status line. 0 when written.
int np_save_network_settings(LauncherModel* model);
// Reads the file over the model's defaults; false when it cannot be read.
bool np_load_network_settings(LauncherModel* model);
// The netplay page's first visit of the run: reads the file and hands a
// stored lobby address to the host.
void np_network_settings_first_use(LauncherModel* model);
