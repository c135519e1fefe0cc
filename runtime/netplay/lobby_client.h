// The online lobby client: one process-wide connection to a lobby server
// (JSON text frames over a client WebSocket on a "ws://" URL), the rooms,
// members, chat and signals the server reports, the local identity and
// offers, and the replay of a launch record in a started game process.
// Every function runs on the thread that owns the client (the launcher's,
// then the emulation thread); only the connect worker runs beside it.
// Requests answer 0 when queued and -1 when refused; diagnostics are single
// lines on standard error starting "psx_lobby: ".
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/znet_ice.h"
#include "netplay/lobby_records.h"

// Connection.
int psx_lobby_connect(const char* url);  // 0 started/already, -1 refused URL, -3 no thread
void psx_lobby_disconnect();
int psx_lobby_connected();
int psx_lobby_connecting();
// 1 once the server has answered the WebSocket upgrade on the connection.
int psx_lobby_upgraded();
// One step of everything the client keeps alive: the automatch probe, the
// host relay and host ICE hub, the connection (upgrade, server messages,
// what waits to be sent), the host's endpoint advertisement, the LAN beacon
// and the latency probes. Never blocks.
void psx_lobby_pump();
const char* psx_lobby_default_url();

// Identity and preferences (they survive disconnects).
void psx_lobby_set_display_name(const char* name);
const char* psx_lobby_display_name();
const char* psx_lobby_player_id();
void psx_lobby_set_game_identity(const char* game_name, const char* version);
const char* psx_lobby_game_version();
void psx_lobby_set_disc_fp(const char* text);
const char* psx_lobby_disc_fp();
void psx_lobby_set_max_slots(int n);
int psx_lobby_set_allow_spectators(int on);
int psx_lobby_allow_spectators_pref();
void psx_lobby_set_last_error(const char* text);
const char* psx_lobby_last_error();

// Offers carried by later requests.
void psx_lobby_set_bios_offer(const LobbyBiosOffer* offer);
LobbyBiosOffer psx_lobby_bios_offer();
void psx_lobby_set_memcard_offer(const LobbyMemcardOffer* offer);
LobbyMemcardOffer psx_lobby_memcard_offer();
void psx_lobby_set_mod_offer(const LobbyModOffer* offer);
LobbyModOffer psx_lobby_mod_offer();

// Room queries.
int psx_lobby_in_lobby();
int psx_lobby_is_host();
const char* psx_lobby_host_player_id();
LobbyJoinInfo psx_lobby_join_info();
PsxLobbyMatchCaps psx_lobby_match_caps();
int psx_lobby_member_count();
int psx_lobby_member_get(int i, LobbyMember* out);
int psx_lobby_member_is_host(const LobbyMember* member);
int psx_lobby_member_latency_ms(int slot);
int psx_lobby_local_ready();
int psx_lobby_all_ready();
int psx_lobby_launch_pending();
int psx_lobby_allow_spectators();
int psx_lobby_max_spectators();
int psx_lobby_spectator_count();
int psx_lobby_local_is_spectator();
int psx_lobby_spectator_slot_base();
int psx_lobby_spectator_slot(int i);
int psx_lobby_local_wire_slot();
int psx_lobby_seat_valid(int slot);
int psx_lobby_list_count();
int psx_lobby_list_get(int i, LobbyRoomListing* out);
int psx_lobby_online_count();
int psx_lobby_online_get(int i, LobbyOnlinePlayer* out);
int psx_lobby_chat_count();
int psx_lobby_chat_get(int i, LobbyChatLine* out);
int psx_lobby_server_chat_count();
int psx_lobby_server_chat_get(int i, LobbyChatLine* out);
void psx_lobby_chat_clear();
int psx_lobby_seat_swap_incoming(char* name_buf, size_t cap, int* slot_out);
int psx_lobby_seat_swap_outgoing();
void psx_lobby_seat_swap_clear();
int psx_lobby_need_mods_count();
int psx_lobby_need_mods_get(int i, PsxLobbyModPkg* out);
int psx_lobby_need_mods_can_transfer();
int psx_lobby_mod_xfer_start();
int psx_lobby_mod_xfer_progress();
void psx_lobby_mod_xfer_cancel();
int psx_lobby_mod_xfer_failed(char* buf, size_t cap);
int psx_lobby_signal_count();
// Sends an ICE signal to the room's other player: 0 when sent.
int psx_lobby_send_signal(int type, int flag, const char* text);

// The connected ICE agents a launch over ICE hands over: the host's one per
// guest (their count, at most capacity; -1 when this is no host's launch)
// or the guest's one towards the host (null when there is none). The
// caller owns what it takes.
struct PsxLobbyIceHubEntry {
    std::int32_t lobby_seat;
    char name[40];
    ZNetIceAgent* agent;
};
int psx_lobby_ice_take_hub(PsxLobbyIceHubEntry* out, int capacity);
ZNetIceAgent* psx_lobby_ice_take_guest_agent();
const char* psx_lobby_ice_launch_error();
void psx_lobby_ice_destroy_agent(ZNetIceAgent* agent);
// Takes the oldest queued signal: 1, or 0 when none waits.
int psx_lobby_poll_signal(int* type_out, int* flag_out, char* text, size_t cap);

// Match capabilities as text outside the online lobby.
int psx_lobby_encode_match_caps(char* buf, size_t cap, const PsxLobbyMatchCaps* caps);
int psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out);
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps);
PsxLobbyMatchCaps psx_lobby_default_match_caps();

// Launch records: a game process taking over the launcher's lobby session.
int psx_lobby_replay_room(const char* record, char* err, size_t cap);
int psx_lobby_ingest_record(const char* record, char* err, size_t cap);
int psx_lobby_handoff_active();
int psx_lobby_json_str(const char* json, const char* key, char* out, size_t cap);
int psx_lobby_settle_session_bios(char* out, size_t out_cap, std::uint32_t* crc_out, char* err,
                                  size_t err_cap);
