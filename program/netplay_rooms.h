// Rooms for the launcher's netplay table: connect and pump, the combined
// room list, create, join, leave, members and seats, readiness, chat.
// Results: 0 success; -1 refused; -2 wrong LAN password; -3 LAN host
// unreachable; -4 no usable UDP port or endpoint.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_records.h"
#include "launcher/launcher_records.h"

extern std::string g_lnch_netplay_game_name;  // the game name shown in lobbies
extern int g_lnch_host_max_slots;             // seats of a room read from nowhere else [2]
extern int g_lnch_list_scope;                 // 0 LAN and online, 1 LAN only, 2 online only
// A launch record prepared for a LAN match; cleared by leave.
extern DoderoLauncherCNetplayLaunch g_lnch_pending_direct_launch;

int ae_np_connect();
void ae_np_pump();
void ae_np_request_list();
int ae_np_list_scope_set(int scope);
int ae_np_list_count();
int ae_np_list_get(int index, DoderoLauncherCNetplayLobby* out);
// `endpoint` is in and out (at least 96 bytes).
int ae_np_create(const char* name, char* endpoint, std::uint64_t endpoint_size, const char* password,
                 const DoderoLauncherCSettings* settings, int lan);
// `target` is an online room id or "lan:" + address:port; `endpoint` is in
// and out (at least 64 bytes).
int ae_np_join(const char* target, const char* password, char* endpoint, std::uint64_t endpoint_size);
// The same join without waiting: 1 when a LAN join now waits for its host
// (its answer comes from ae_np_join_poll, and ae_np_pump advances it), else
// the join's result at once. A new join, a create or a leave drops a join
// that still waits.
int ae_np_join_start(const char* target, const char* password, char* endpoint, std::uint64_t endpoint_size);
// 1 while the started join waits, else its result (-1 when none was started).
int ae_np_join_poll();
int ae_np_leave();
int ae_np_in_lobby();
int ae_np_is_host();
int ae_np_member_count();
int ae_np_member_get(int index, DoderoLauncherCNetplayMember* out);
int ae_np_lobby_max_slots();
int ae_np_kick_member(int seat);
int ae_np_move_member(int from_seat, int to_seat);
int ae_np_set_ready(int ready);
const char* ae_np_last_error();
void ae_np_clear_last_error();
int ae_np_chat_send(const char* text);
int ae_np_chat_count();
int ae_np_chat_get(int index, DoderoLauncherCNetplayChatMessage* out);
int ae_np_server_chat_get(int index, DoderoLauncherCNetplayChatMessage* out);
int ae_np_seat_move_self(int seat);
int ae_np_seat_swap_request(int seat);
int ae_np_seat_swap_incoming(char* name, std::uint64_t cap, int* seat_out);
int ae_np_seat_swap_respond(int accept);
int ae_np_seat_swap_outgoing();
void ae_np_seat_swap_clear();
int ae_np_server_chat_send(const char* text);
// After a match that returns to the room: no launch, no settled BIOS, not
// ready, and the LAN room reopened (its socket back, not started).
void ae_np_prepare_lobby_rematch();
