// The online lobby client's process-wide state record and the functions
// its own files share: the connection and its outgoing queue, server
// messages, match capabilities, seats and endpoints. Owned by the client's
// thread; tests read and drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "net/znet_ice.h"
#include "netplay/lobby_records.h"

constexpr int kLobbyMaxListings = 32;
constexpr int kLobbyMaxOnline = 64;
constexpr int kLobbyMaxMembers = 12;
constexpr int kLobbyChatRing = 64;
constexpr int kLobbyOutSlots = 8;
constexpr size_t kLobbyOutSlotBytes = 17807;  // messages of up to 17806 characters
// Received bytes not yet taken apart; a message's text is gathered
// beside them, so a message may be far longer than this.
constexpr size_t kLobbyFrameBytes = 17823;
// The longest server message read whole (its fragments joined): the room
// list of a server with a thousand rooms and their hosts fits with room to
// spare. A longer one is skipped, and the connection stays.
constexpr size_t kLobbyMessageCap = size_t(1) << 20;
// A frame or a fragmented message begun must be whole within this time.
constexpr std::int64_t kLobbyFrameTimeoutMs = 10000;
constexpr size_t kLobbyHandshakeBytes = 4096;
constexpr int kLobbySignalRing = 32;
constexpr int kLobbyDefaultPort = 8765;
constexpr const char* kLobbyDefaultVersion = "1.0.2";

using LobbyJson = nlohmann::json;

struct LobbySignal {
    int type;
    int flag;
    char text[2048];
};

struct LobbyClientState {
    std::int64_t sock;
    int connected;
    int upgraded;
    char player_id[40];
    char display_name[64];
    char url_host[128];
    int url_port;
    char server_ip[64];
    char url_path[128];
    char handshake_buf[kLobbyHandshakeBytes];
    std::uint64_t handshake_len;
    unsigned char frame_buf[kLobbyFrameBytes];
    std::uint64_t frame_len;
    LobbyRoomListing listings[kLobbyMaxListings];
    int listing_count;
    LobbyOnlinePlayer online[kLobbyMaxOnline];
    int online_count;
    int in_lobby;
    int is_host;
    char host_player_id[40];
    char local_bind[64];
    char game_name[64];
    char game_version[64];
    char disc_fp[65];
    LobbyJoinInfo join;
    char last_error[192];
    LobbyMember members[kLobbyMaxMembers];
    int member_count;
    int local_ready;
    int all_ready;
    int launch_pending;
    PsxLobbyMatchCaps match_caps;
    LobbyModOffer mod_offer;
    PsxLobbyModPkg need_mods[kLobbyMaxModPkgs];
    int need_mods_count;
    int need_mods_can_transfer;
    LobbyBiosOffer bios_offer;
    LobbyMemcardOffer memcard_offer;
    int swap_ask_pending;
    char swap_asker_player_id[40];
    char swap_asker_name[64];
    int swap_from_slot;
    int swap_outgoing;
    LobbyChatLine chat[kLobbyChatRing];
    int chat_head, chat_count, chat_seq;
    LobbyChatLine server_chat[kLobbyChatRing];
    int server_chat_head, server_chat_count, server_chat_seq;
    char out_queue[kLobbyOutSlots][kLobbyOutSlotBytes];
    int out_count;
    LobbySignal signals[kLobbySignalRing];
    int signal_head, signal_tail, signal_count;
    int signal_accept;
    int match_launched;
    LobbyTurnCredentials turn;
    int turn_request_pending;
    int seat_rtt_ms[kLobbyMaxMembers];
    std::int64_t next_rtt_ping_ms;
};

extern LobbyClientState g_lc;

// The ICE agents prepared for a match launched over ICE, held until the
// game session takes them.
struct IceLaunchHandoff {
    int ready;
    int is_host;
    int guest_count;
    struct Entry {
        int seat;
        char name[40];
        ZNetIceAgent* agent;
    } entries[7];
    ZNetIceAgent* guest_agent;
    std::int64_t prepared_ms;
    char error[200];
};

extern IceLaunchHandoff g_il;

// Preferences that survive every reset.
extern int g_relay_host_pref;
extern int g_relay_via_ice_pref;
extern int g_lobby_max_slots;
extern int g_allow_spectators_pref;
extern int g_handoff_active;
extern int g_host_adv_state;
extern std::int64_t g_host_adv_deadline_ms;

// Connection (lobby_client.cpp).
struct LobbyUrl {
    char host[128];
    int port;
    char path[128];
};
// 1 with the parts of a "ws://" (or scheme-less) URL, 0 for "wss://".
int parse_ws_url(const char* url, LobbyUrl* out);
void lobby_client_reset_keep_identity();
void lobby_finish_connect_worker();
int queue_send(const char* text);
// Queues text and sends the queue when upgraded: 0 queued, -1 dropped for a
// full queue or an over-long text (the queue is still sent).
int queue_and_flush(const char* text);
void flush_out_queue();
void queue_hello();
void queue_list_request();
void drain_ws_pending();
// Appends one text frame to the bytes waiting to be written and writes what
// the socket takes: 0, or -1 when it cannot be sent (the client
// disconnected on a hard error).
int lobby_send_frame(const char* text);
std::int64_t lobby_now_ms();
// Bytes one pump call reads from the server at most.
constexpr std::uint64_t kLobbyPumpReadBudget = 64 * 1024;
// How long a server that took the connection has to answer the upgrade,
// and then to send its welcome.
constexpr std::int64_t kLobbyHandshakeTimeoutMs = 5000;
// TURN credential requests after refusals: the earliest time of the next
// automatic request and the refusals so far (both reset per connection).
extern std::int64_t g_turn_retry_at_ms;
extern int g_turn_refusals;

// Server messages (lobby_messages.cpp): one text, parsed whole, or one
// parsed message (a launch record's stored message).
void handle_server_json(const char* text);
void handle_server_message(const LobbyJson& message);
void lobby_reset_match_caps();

// Match capabilities and packages (lobby_caps.cpp).
size_t append_match_caps_json(char* buf, size_t size, const PsxLobbyMatchCaps* caps);
constexpr size_t kModPkgArrayCap = 8847;
int append_mod_pkg_array(char* buf, const PsxLobbyModPkg* pkgs, int count);
std::int64_t parse_match_caps_object(const LobbyJson& object, PsxLobbyMatchCaps* caps);
// The message's "match_caps" object, when it has one, becomes the room's.
void ingest_match_caps_from_json(const LobbyJson& message);
int parse_one_mod_pkg(const LobbyJson& object, PsxLobbyModPkg* pkg);
// The package array under key of owner: the number of packages (0 without
// the key), -1 when it is not an array of at most 12 valid packages.
int parse_mod_pkg_array(const LobbyJson& owner, const char* key, PsxLobbyModPkg* pkgs);

// Seats, endpoints and signalling (lobby_seats.cpp).
int parse_slots_array(const LobbyJson& message);
int parse_seat_array(const LobbyJson& message, const char* key, int spectator, int first_index);
void fill_peer_bind_from_join();
int using_server_input_relay();
int member_slot_for_player(const char* player_id);
// The host ICE hub of the room (lobby_ice_hub.cpp): one step per pump, its
// signals, and the hand-over of its completed connections at launch.
void lobby_hub_pump();
// Destroys the hub with every connection it holds (the next pump makes a
// new one).
void lobby_hub_destroy();
int lobby_hub_push_signal(const char* from, int code, int flag, const char* text);
// 0, or -1 with the reason in g_il.error.
int lobby_hub_take_for_launch();
int handoff_identity(const LobbyJson& record, char* error, size_t error_cap);
int send_signal_to(const char* to_player_id, int type, int flag, const char* text);
int host_relay_send(const char* text);
void ice_launch_discard();
int parse_ipv4_dotted(const char* text, int octets[4]);
int host_is_loopback_name(const char* text);
int endpoint_host_port(const char* endpoint, char* host, size_t host_cap, int* port);
int endpoint_port_is_zero(const char* endpoint);
int endpoint_is_public_ipv4(const char* endpoint);
int ipv4_is_private(const char* host);
int lobby_spectator_base();

// Added to the client's monotonic clock; tests move time forward with it.
extern std::int64_t g_lobby_clock_shift_ms;
// Nonzero: the client's clock stands still at this many milliseconds (the
// shift still added), so a test can place a deadline to the millisecond.
extern std::int64_t g_lobby_clock_stopped_ms;

// The connection's part of the pump (lobby_client.cpp): adopts a finished
// connect attempt, reads the upgrade answer or the server's frames and
// sends what waits. False when not connected afterwards.
bool lobby_pump_connection();

// Pump steps, latency probes and the LAN beacon (lobby_pump.cpp,
// lobby_list_rtt.cpp).
void lobby_rtt_close();
void lobby_rtt_ensure();
void lobby_rtt_store_for_peer(const char* player_id, int ms);
// Forgets the latency a guest last reported, for a new room.
void lobby_rtt_report_reset();
// Closes the ICE latency probe: 1 when a launch keeps signals accepted.
int lobby_ice_rtt_close();
void lobby_relay_leave();
void lobby_lan_beacon_publish_update();
void lobby_lan_beacon_publish_close();
int lobby_lan_listener_open();
int lobby_lan_listener_pump();
void lobby_lan_listener_close();
void lobby_list_rtt_stop();
void lobby_list_rtt_start(int remeasure_all);
void lobby_list_rtt_pump();
int lobby_list_rtt_active();
void lobby_list_rtt_on_next_list();
int lobby_list_rtt_take_on_next_list();

// Automatch (lobby_automatch.cpp).
void lobby_automatch_pump_probe();
int automatch_handle_op(const char* op, const LobbyJson& message);
void automatch_reset_all();
// "joined": marks an automatch room when an offer was found or accepted,
// then returns to idle; leaving a room returns to idle and clears the mark.
void automatch_on_joined();
void automatch_on_left();
// An "error" code during an automatch attempt: 1 when it ended automatch.
int automatch_on_error(const char* code, const LobbyJson& message);
