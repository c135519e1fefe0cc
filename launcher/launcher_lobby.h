// The lobby room's state and decisions, kept apart from its drawing: the
// per-frame room snapshot, what still blocks the host's PLAY, the match start
// with its automatic input delay and prediction, leaving the room, the mod
// files the local player still has to choose and the room settings' values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_netplay_records.h"
#include "launcher_netplay_table.h"

inline constexpr int kLobbyMaxSeats = 8;
inline constexpr int kLobbyMaxSpectators = 4;

// The room as one frame sees it (cleared on every call).
struct LobbySnapshot {
    DoderoLauncherCNetplayMember seats[kLobbyMaxSeats];  // by seat slot id
    bool seat_present[kLobbyMaxSeats];
    DoderoLauncherCNetplayMember spectators[kLobbyMaxSpectators];  // by slot - spectator_base
    bool spectator_present[kLobbyMaxSpectators];
    int seat_count;          // 2..8
    int spectator_capacity;  // 0..4
    int spectator_base;      // slot id of the first spectator place
    int seated_count;        // present seats below seat_count
    int waiting_count;       // seated guests that are not ready
    char waiting_names[160];
    int files_count;  // other guests that still have to choose mod files
    char files_text[256];
    int local_missing_count;  // mod files the local player still has to choose
    char local_missing_text[160];
    bool cannot_launch;
    bool is_host;
    bool linked_consoles;
};

// Fills `out` from the host service; a missing slot reads as "nothing".
void np_lobby_snapshot(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np, LobbySnapshot* out);

// The first reason the host's PLAY cannot start the match, or null when it can.
const char* lobby_play_blocker(const LobbySnapshot& snap);

// The automatic input delay for the highest other player's latency (ms):
// rollback uses the latency bands, delay-sync covers the round trip at 33 ms
// a frame plus a 3-frame pad.
int lobby_auto_input_delay(bool rollback, int latency_ms);
// The automatic prediction for an input delay: delay + 4, within 2+4..16.
int lobby_auto_input_prediction(int input_delay);

// Ranges of the match settings the host may choose.
inline constexpr int kLobbyInputDelayMin = 2;
inline constexpr int kLobbyInputDelayMax = 20;
inline constexpr int kLobbyInputPredictionMin = 2;
inline constexpr int kLobbyInputPredictionMax = 16;

// Status lines of the start.
inline constexpr const char* kLobbyStarting = "Starting match\xE2\x80\xA6";
inline constexpr const char* kLobbyStartFailed =
    "Could not start lobby (need at least two players, or server rejected start).";

// The host pressed PLAY: settles delay and prediction (unless manual), marks
// the host ready and asks the service to start. The outcome is written to
// lobby_status; a start the service already reports as launchable sets
// lobby_launch_ready for the netplay page's launch.
void lobby_start_match(LauncherModel* model);

// "Leave Lobby": resets the room's flags, leaves and returns to the netplay view.
void lobby_leave(LauncherModel* model);

// One mod file the local player still has to choose for the room's mods.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string mod_name;
    DoderoLauncherCModResource resource;
};
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* model,
                                                        const DoderoLauncherCNetplayCallbacks* np);
// Readable labels of ";"-separated package/feature tokens, joined with ", ".
std::string lobby_files_labels(const LauncherModel* model, const char* list);
// The key of a set of missing files (package/feature/resource; per entry).
std::string lobby_missing_files_key(const std::vector<LobbyMissingFile>& files);
// Whether the "Mod files needed" dialog opens for a new key: it follows the
// set of missing files, reopening only when the set grows. `seen` is the key
// remembered from the last frame and is updated; `open` is the dialog's flag.
void lobby_missing_files_update(std::string* seen, bool* open, const std::string& key);

// Room information and match settings (the "Lobby Settings" dialog).
// The LAN room address split at its last ":"; without one the port is "7777".
void lobby_split_room_address(const char* address, char* host, std::size_t host_size, char* port,
                              std::size_t port_size);
// Asks the host service for the public address once per run; "Unavailable"
// when it has none.
void lobby_query_public_ip(LauncherModel* model);
// The lobby server an online room runs on.
std::string lobby_server_text(const LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np);
// Reads the match settings from the host service into the model, clamped:
// every frame for guests, once per opening for the host.
void lobby_settings_refresh(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np, bool is_host);
// The host typed a value: clamped, stored and sent.
void lobby_set_input_delay(LauncherModel* model, int frames);
void lobby_set_input_prediction(LauncherModel* model, int frames);
// Help texts of the two settings, written from the rules the start applies.
std::string lobby_input_delay_help();
std::string lobby_input_prediction_help();

// One seat table as its rows see it: the players table (base 0, "P") or the
// spectator table (the first spectator slot, "S").
struct LobbySeatView {
    const DoderoLauncherCNetplayMember* members;
    const bool* present;
    int rows;
    int base;
    bool is_spectator;
    const char* prefix;
};
// A member dragged from slot `from` was dropped on row `row` of `target`:
// moves the local player, asks for a swap or (for the host) moves another
// member; refusals are written to lobby_status.
void lobby_seat_drop(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np,
                     const LobbySeatView* views, int view_count, int from, const LobbySeatView& target,
                     int row, bool local_is_host);
// Whether a row can be dragged by the local player.
bool lobby_seat_draggable(const DoderoLauncherCNetplayCallbacks* np, const DoderoLauncherCNetplayMember& m,
                          bool occupied, bool local_is_host);
// The status word of an occupied row and its colour (0 ok, 1 dim, 2 warn).
const char* lobby_seat_status(const DoderoLauncherCNetplayMember& m, bool spectator_table, int* colour);
// The status word's tooltip; empty when there is none.
std::string lobby_seat_status_tooltip(const LauncherModel* model, const DoderoLauncherCNetplayMember& m,
                                      bool spectator_table);

// The second player's memory-card toggle of a PlayStation room.
struct LobbyMemcardToggle {
    bool has_card;
    bool on;
    bool clickable;
    bool guest_cards_allowed;
};
LobbyMemcardToggle lobby_memcard_toggle(const DoderoLauncherCNetplayCallbacks* np,
                                        const DoderoLauncherCNetplayMember& m, bool local_is_host);
// A click on a clickable toggle; `local_card` is whether this launcher has a slot-1 card.
void lobby_memcard_click(const DoderoLauncherCNetplayCallbacks* np, const DoderoLauncherCNetplayMember& m,
                         const LobbyMemcardToggle& toggle, bool local_card);
std::string lobby_memcard_tooltip(const DoderoLauncherCNetplayMember& m, const LobbyMemcardToggle& toggle,
                                  bool local_is_host);

// The room page's decisions.
// The local slot-1 memory-card test offered to the room: 0 when slot 1 is
// off; 1 when it is on without a file, or its file could not be inspected
// or holds saves.
int lobby_local_card(const LauncherModel* model);
// The BIOS agreement line over the occupied seats; null when it is not
// shown (no seats, or the host not among them). `warn` tells its colour.
const char* lobby_bios_line(const LobbySnapshot& snap, bool* warn);
// Seat swap requests: after "Keep my seat" every request is declined for
// kLobbySwapDeclineSeconds; the countdown shows the whole seconds left plus one.
inline constexpr double kLobbySwapDeclineSeconds = 30.0;
bool lobby_swap_declining(double now, double decline_until);
int lobby_swap_countdown(double now, double decline_until);
// Where the player asking for a swap sits, as the "Swap seats?" dialog says it.
std::string lobby_swap_where(int slot, const LobbySnapshot& snap);
// The page's two columns side by side from this width on.
inline constexpr float kLobbyWideWidth = 920.0f;

// The Lobby Mods dialog's decisions.
// The host switched a listed feature: tells the room the new set and, when
// it was switched on, asks for the files it needs; a refusal goes to mod_status.
void lobby_mod_feature_toggle(LauncherModel* model, const DoderoLauncherCModFeature& feature, bool on);
// "Download" for one missing mod, "Download All" for more.
const char* lobby_mods_download_label(int missing);
// Some missing room mod targets a different dump of the game.
bool lobby_mods_image_mismatch(const DoderoLauncherCNetplayCallbacks* np);
// The note after a room mod's version: a failed fetch (-2), its detail, or
// "not installed".
std::string lobby_mod_row_note(const DoderoLauncherCNetplayLobbyMod& mod, int fetch_progress);
// Starts the download of every missing mod / of one room mod; failures go
// to mod_status, success clears it.
void lobby_mods_download_all(LauncherModel* model);
void lobby_mod_fetch_one(LauncherModel* model, int index, const char* name);
// A transfer in progress (0..99) shows its bar; "Cancel" only when the host
// service can cancel it.
bool lobby_mods_transfer_running(int progress);
bool lobby_mods_cancel_shown(const DoderoLauncherCNetplayCallbacks* np, int progress);
// The question asked before anything is downloaded from the host: it names
// the host, and says when a package the player has would be replaced.
std::string lobby_mods_confirm_text(const char* host_name, int count, bool replaces);
