// The online lobby client's requests to the lobby server, its relay and
// latency status for the launcher, the signal queue's controls and the
// cached TURN credentials. Requests answer 0 when queued (sent at once when
// the WebSocket is upgraded) and -1 when refused, with nothing sent.
#pragma once

#include <cstddef>

#include "net/znet_host_ice.h"
#include "net/znet_host_relay.h"
#include "net/znet_ice.h"
#include "netplay/lobby_records.h"

int psx_lobby_create(const char* name, const char* game_name, const char* game_version, const char* password,
                     const char* host_bind, const PsxLobbyMatchCaps* caps);
int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
int psx_lobby_leave();
int psx_lobby_kick(int slot);
int psx_lobby_move_member(int from_slot, int to_slot);
int psx_lobby_seat_move_self(int to_slot);
int psx_lobby_seat_swap_request(int target_slot);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_set_ready(int ready);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
int psx_lobby_request_start(const PsxLobbyMatchCaps* caps);
int psx_lobby_send_chat(const char* text);
int psx_lobby_send_server_chat(const char* text);
int psx_lobby_report_chat(const char* const* mids, int mid_count, const char* reason, const char* note);
// accounts: ids separated by ";" (empty and over-long ids are skipped).
int psx_lobby_set_blocks(const char* accounts);
int psx_lobby_request_list();
int psx_lobby_request_turn_credentials();
// The cached credentials, cleared first once their time to live is over.
LobbyTurnCredentials psx_lobby_turn_credentials();
// The ready and start texts without sending them: 0, or -1 (buffer null,
// empty or too small; the start text is then left empty).
int psx_lobby_ready_message(int ready, char* buf, size_t size);
int psx_lobby_start_message(const PsxLobbyMatchCaps* caps, char* buf, size_t size);
// The ICE latency probe's signal callback: sends the signal to the room.
void lobby_ice_rtt_emit(const ZNetSignal* signal, void* user);

// Signal queue, launch and latency probes.
void psx_lobby_clear_signals();
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_clear_launch_pending();
void psx_lobby_resume_waiting_room_rtt();
int psx_lobby_ice_discard();

// Host relay and host ICE status for the launcher.
int psx_lobby_host_relay_status(ZNetHostRelayStatus* out);
int psx_lobby_host_ice_status(ZNetHostIceStatus* out);
void psx_lobby_host_relay_release_port();
int psx_lobby_ice_available();
int psx_lobby_set_relay_host_pref(int on);
int psx_lobby_set_relay_via_ice_pref(int on);
int psx_lobby_relay_host_pref();
int psx_lobby_relay_via_ice_pref();
