// The LAN lobby: a room hosted on the local network without a lobby server.
// One machine hosts, up to seven others join, take seats, chat, agree on
// BIOS and memory cards and start a match. The room is stored in the state
// file "netplay_lan_lobby.txt" beside the executable (the host, and guests
// on the same machine, read and rewrite it whole); a guest of a room on
// another machine mirrors the host's updates into g_lnch_remote_lan_state.
// Rooms travel as UDP text datagrams tagged VESK1 to VESK6. Everything runs
// on the launcher's thread; the sockets are non-blocking and nothing here
// takes a lock or blocks.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "netplay/lobby_host_values.h"
#include "netplay/lobby_records.h"

constexpr int kLanMaxSeats = 8;
constexpr int kLanChatRing = 64;
constexpr int kLanDefaultPort = 7777;

// One room. A room exists only while endpoint is non-empty; a seat is
// occupied exactly when its name is non-empty.
struct AeLanLobbyState {
    std::string room_name;   // shown as "LAN Lobby" where empty
    std::string game_name;   // shown as "PSX" where empty
    std::string endpoint;    // host address, colon, port
    std::string host_name;   // kept equal to the host seat's name
    std::string guest_name;  // the first other occupied seat's name
    // In the state file: the password check value (empty: open room). In
    // the remote room: the password as typed, sent with every JOIN.
    std::string password;
    bool started = false;
    int host_seat = 0;
    int max_seats = 2;
    std::uint32_t session_id = 1;
    std::string slot_names[kLanMaxSeats];
    std::string slot_ids[kLanMaxSeats];
    std::string match_caps_text;
};

struct LanSlotBios {
    int present;
    int prefer_openbios;
    int can_openbios;
    int can_scph1001;
    std::uint32_t retail_crc;  // non-zero only with can_scph1001
};

struct LanSlotMemcard {
    int present;
    int has_card;
    int share;
};

struct LanChatEntry {
    char from_id[48];
    char from_name[64];
    char text[256];
    int system;  // an announcement made by the lobby itself
};

struct LanSeatSwap {
    bool pending;  // someone asks this player to swap seats
    char requester_id[48];
    char requester_name[64];
    int requester_slot;
    int outgoing;  // own request: 0 none, 1 waiting, 2 accepted, -1 refused
};

// Process-wide LAN records (launcher thread only).
extern bool g_lnch_hosting_lan;
extern bool g_lnch_joined_lan;
extern bool g_lnch_remote_lan;
extern AeLanLobbyState g_lnch_remote_lan_state;
extern std::string g_lnch_lan_endpoint;
extern std::int64_t g_lnch_lan_udp;  // kZNetInvalidSocket when closed
extern int g_lnch_lan_my_slot;
// Recomputes this machine's BIOS offer (null path: the remembered BIOS)
// before the LAN room copies or sends it; the program sets it at start.
extern void (*g_lnch_refresh_bios_offer)(const char* bios_path);
extern sockaddr_in g_lnch_lan_peers[kLanMaxSeats];
extern bool g_lnch_lan_peer_ok[kLanMaxSeats];
// Host: the player id that took each seat by a JOIN over the network. Its
// address is forgotten when the LAN socket closes for a match and learnt
// again from the player's next JOIN.
extern std::string g_lnch_lan_peer_player[kLanMaxSeats];
// Host: the start message of the room's current start (empty while the room
// waits), sent again to a seated guest that joins again before the host has
// left for the match.
extern std::string g_lnch_lan_start_text;
extern LanSlotBios g_lnch_lan_slot_bios[kLanMaxSeats];
extern LanSlotMemcard g_lnch_lan_slot_memcard[kLanMaxSeats];
extern std::string g_lnch_lan_player_id;
extern LanChatEntry g_lnch_lan_chat[kLanChatRing];
extern int g_lnch_lan_chat_count, g_lnch_lan_chat_head;
extern int g_lnch_lan_chat_seq, g_lnch_lan_chat_seq_base;
extern LanSeatSwap g_lnch_lan_swap;
extern std::uint32_t g_lnch_lan_session_id;
extern std::uint32_t g_lnch_lan_start_plan_session;
extern int g_lnch_lan_guest_memcard_allow;
extern int g_lnch_lan_guest_memcard_active;
// The pump's timers: the host's last periodic beacon (0: none yet) and the
// remote guest's last JOIN.
extern std::uint32_t g_lnch_lan_beacon_announce_ms;
extern std::uint32_t g_lnch_lan_join_pulse_ms;

// The millisecond tick the lobby's timers run on (the monotonic clock cut
// to 32 bits); a replacement clock for tests, null restoring the real one.
std::uint32_t ae_np_lan_now_ms();
void ae_np_lan_set_clock(std::uint32_t (*now_ms)());

// ---- Room state and state file ----

std::string ae_np_lan_file();
// The room, from the remote record in remote mode, else from the state
// file; true when it holds a room (non-empty endpoint).
bool ae_np_read_lan_state(AeLanLobbyState* state);
// Normalises a copy and stores it (remote record, or the state file
// published whole through a temporary file); true when stored.
bool ae_np_write_lan_state(const AeLanLobbyState& state);
// Serialises read-modify-write cycles of the state file between processes
// of this machine: an advisory lock on "<state file>.lock", waited for at
// most half a second. Remote mode needs no lock (always granted).
class LanStateLock {
public:
    LanStateLock();
    ~LanStateLock();
    LanStateLock(const LanStateLock&) = delete;
    LanStateLock& operator=(const LanStateLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};
void ae_np_lan_atexit_cleanup();
void ae_np_lan_sync_legacy_names(AeLanLobbyState* state);
int ae_np_lan_find_slot_by_id(const AeLanLobbyState& state, const char* id);
int ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState& state, const char* name);
const char* ae_np_lan_local_player_id();
std::string ae_np_lan_unique_display_name(const AeLanLobbyState& state, const char* name, int exclude_seat);
int ae_np_lan_seat_guest(AeLanLobbyState* state, const char* id, const char* name);
void ae_np_lan_clear_slot_bios(int seat);
void ae_np_lan_store_slot_bios(int seat, int prefer_openbios, int can_openbios, int can_scph1001,
                               std::uint32_t retail_crc);
void ae_np_lan_sync_local_slot_bios();
void ae_np_lan_sync_local_slot_memcard();
// Host: whether a guest that joined over the network sits in the room while
// its address is unknown (it has not joined again since the host's last
// match), so that a start cannot reach it yet.
bool ae_np_lan_start_awaits_guest(const AeLanLobbyState& state);
void ae_np_lan_chat_push(const char* from_id, const char* from_name, const char* text, int system);
// The password check value stored in a room: empty for an empty password,
// else "sha256$" + 32 hex digits of salt + "$" + 64 hex digits of
// SHA-256(salt bytes, password bytes); a fresh salt on every call.
std::string ae_np_lan_password_digest(const char* password);
// Whether an offered password matches a stored check value (an empty value
// accepts only an empty password; a bare 64-digit digest of the password
// is accepted as well).
bool ae_np_lan_password_matches(const std::string& stored, const char* offered);

// ---- Messages and socket ----

bool ae_np_lan_udp_ensure(bool bind, int port);
void ae_np_lan_udp_close();
int ae_np_lan_udp_sendto(const sockaddr_in* address, const char* text);
bool ae_np_lan_endpoint_host(const char* endpoint, char buffer[64]);
int ae_np_lan_endpoint_port(const char* endpoint);
bool ae_np_lan_send_to_host(const char* text);
int ae_np_lan_format_beacon(char buffer[768], const AeLanLobbyState& state);
void ae_np_append_lan_bios_join(char buffer[448], int* length);
// The whole JOIN of version 3 for this machine into a 448-byte buffer; its
// length.
int ae_np_lan_build_join(char buffer[448], const char* password);
void ae_np_lan_send_update_to_peers(const AeLanLobbyState& state);
void ae_np_lan_send_memcard_offer_to_host();
void ae_np_lan_chat_announce(const char* name, const char* message);
int ae_np_lan_parse_vesk3_update(char* body, AeLanLobbyState* state);
int ae_np_lan_parse_vesk2_update(char* body, AeLanLobbyState* state);
// Whether PSX_NET_LOBBY_TRACE was set when the room's socket last opened.
bool ae_np_lan_trace_on();

// ---- Message handling ----

void ae_np_lan_udp_pump();
bool ae_np_lan_swap_seats(int seat_a, int seat_b);
void ae_np_lan_host_seat_answer(const char* responder_id, const char* requester_id, bool accept);

// Back to no room: flags, endpoint, seat, remote room, socket, seat offers,
// chat and swap state as at start-up (the cached player id stays).
void ae_np_lan_reset_records();

// Latency to the room's other machines before the match (lan_rtt.cpp): per
// seat in ms, -1 while unknown.
extern int g_lnch_lan_seat_rtt_ms[kLanMaxSeats];
// Answers a round-trip probe's ping that reached the room's socket from a
// machine of the room; true when the datagram was such a ping.
bool ae_np_lan_rtt_answer(const char* text, const sockaddr_in& from);
// Pings the next seat and takes answers; closes the probe once the room
// has started or there is nobody to measure.
void ae_np_lan_rtt_pump(bool started);
void ae_np_lan_rtt_reset();
// Two seats exchanged their players: their latencies go with them.
void ae_np_lan_rtt_swap(int a, int b);
