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

// "Host Lobby": name, lobby type, seats, spectators, advertised address
// and port, password; Create Lobby opens the room.
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
// Rebuilds the local address list and chooses the advertised address: the
// preferred one when listed, else the first; "Unavailable" without any.
void np_refresh_host_ip(LauncherModel* model);

// "Report Message" over the chat line the player menu chose.
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme);
// "Automatch" (the queue choice) and "Match found" (the offer the host's
// automatch state shows).
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme& theme);
// The right-click menu of the item drawn just before it, in online mode:
// ignore or block the player's account, report the message (may be null),
// open the moderation list.
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id,
                    const char* name, const char* message_id);
// Queues for a match; a refusal's text goes to the lobby status line.
void np_automatch_queue(LauncherModel* model, const char* ruleset_id);

// One automatch queue and one match offer as the host fills them.
struct DoderoLauncherCNetplayRuleset {
    char id[48];
    char name[64];
    char description[128];
    char release[48];
    std::int32_t players;
};
struct DoderoLauncherCNetplayFound {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    std::int32_t latency_ms;  // negative: unknown
    std::int32_t seconds_left;
};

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
// The netplay page's first visit of the run: reads the file, hands a
// stored lobby address to the host, turns the relays on and chooses the
// advertised address.
void np_network_settings_first_use(LauncherModel* model);

// The netplay page (view 3): the room list, the players online and the
// server chat in online mode; the rooms found on the local network in LAN
// mode.
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
// Turns the host's last error code into the status line (or reopens the
// name or Host Lobby dialog with its text) and clears it.
void np_ingest_last_error(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np);
// Takes a launch the host reports as pending: refused without a verified
// game (pending cleared), held while the lobby's mods cannot be applied
// (tried again next frame), else stored and the launcher leaves to play.
void np_try_launch(LauncherModel* model);
// Sends the blocked accounts to the lobby server when they changed or the
// connection is new.
void np_push_blocks(LauncherModel* model);
// Joins the selected list row; a locked room asks for its password first.
void np_join_selected(LauncherModel* model);
// Where a join was asked; its answer is shown there.
enum NpJoinFrom : int { kNpJoinNone = 0, kNpJoinList = 1, kNpJoinPassword = 2, kNpJoinDirect = 3 };
// Joins `target` (an online room id or "lan:" + host:port) from a free
// guest UDP port. With the table's start and poll members the launcher
// keeps drawing while a LAN host is asked and np_join_poll takes the answer;
// otherwise the blocking join answers at once. `room_max_players` is the
// list row's seat count (0 when none).
void np_join_begin(LauncherModel* model, int from, const char* target, const char* password,
                   int room_max_players);
// Takes the answer of a waiting join; called once per frame.
void np_join_poll(LauncherModel* model);
// Whether a join waits for its answer.
bool np_join_waiting(const LauncherModel* model);
// Runs the host's network pump at most once per ImGui frame (the netplay
// and lobby pages both need it).
void np_pump_once(const DoderoLauncherCNetplayCallbacks* np);
// The "Your display" combo over the host's netplay view sizes, then
// spacing; nothing when fewer than two sizes are offered.
void np_display_combo(LauncherModel* m);
// Error intake and a pending launch for the lobby room page, which pumps
// itself.
void np_lobby_intake(LauncherModel* model);

// The netplay mode page (view 8): the LAN / Direct IP and online cards and
// the sign-in line under them.
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);
// One mode card of the given width, 150 high; true on the frame it is
// clicked while enabled. The cursor is left under it.
bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* body,
                  float width, bool online, bool enabled);
