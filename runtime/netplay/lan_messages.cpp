// The LAN lobby's socket and the messages that carry a room: endpoint
// parsing, the beacon, the JOIN with its offer tail, the room updates of
// versions 3 to 5 (with the capabilities ahead of them), the memory-card
// offer, lobby announcements and the parsers of version 3 and 2 updates.

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_os.h"
#include "netplay/lan_lobby.h"
#include "netplay/lan_text.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_prefs.h"
#include "netplay/netplay_bios.h"

namespace {

// A room's receive buffer: several frames of a neighbour's flood of small
// datagrams, as the system counts them, between two pump calls.
constexpr int kLanRoomRecvBufferBytes = 4 << 20;

// Appends to a fixed buffer the way the sender builds its texts: a piece
// that does not fit is cut at the buffer's end, and the length grows only
// by what was written.
void append(char* buf, size_t cap, int* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// With a starting length from 0 to cap - 1, the length never passes cap - 1 and the text stays
// terminated, so callers can chain pieces without checking each one.
void append(char* buf, size_t cap, int* len, const char* fmt, ...) {
    if (*len < 0 || static_cast<size_t>(*len) >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *len, cap - static_cast<size_t>(*len), fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, not what it wrote. With cap 448 and 440 bytes used,
    // a 20-byte piece returns 20 but room is 448 - 1 - 440 = 7, so the length becomes 447; a later
    // piece finds room 0 and adds nothing.
    const int room = static_cast<int>(cap) - 1 - *len;
    *len += n < room ? n : room;
}

// Counts names, not ids, since the name decides whether a seat is taken. The second bound keeps a
// max_seats above 8 inside the array.
int occupied(const AeLanLobbyState& s) {
    int n = 0;
    for (int i = 0; i < s.max_seats && i < kLanMaxSeats; ++i)
        if (!s.slot_names[i].empty()) ++n;
    return n;
}

// The fallback keeps the name line of a JOIN non-empty; a seat with an empty name would count as
// free.
const char* display_name() {
    const char* name = psx_lobby_display_name();
    return name && *name ? name : "Player";
}

// Accepts a dotted IPv4 address and resolves no host names, so it cannot stall the launcher's
// thread. out is written after the last check that can fail.
bool host_sockaddr(sockaddr_in* out) {
    char host[64];
    if (!ae_np_lan_endpoint_host(g_lnch_lan_endpoint.c_str(), host)) return false;
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) != 1) return false;
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_addr = a;
    out->sin_port = htons(static_cast<uint16_t>(ae_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str())));
    return true;
}

void send_to_peers(const char* text) {
    for (int i = 0; i < kLanMaxSeats; ++i)
        if (g_lnch_lan_peer_ok[i]) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], text);
}

// The four header lines shared by updates of versions 2 and 3 (seat count,
// host seat, started, session) into state, whose seats are emptied; false,
// with state untouched, when a line lacks its "\n".
bool parse_update_head(char** p, AeLanLobbyState* state) {
    // All four lines are cut before state is touched, which is what leaves it unchanged on a short
    // header. The text itself is cut up on the way.
    char* head[4];
    for (char*& h : head) {
        h = lan_cut_line(p);
        if (!h) return false;
    }
    // The seat count is settled first because the host seat is checked against it.
    state->max_seats = lan_clamp(lan_number(head[0]), 2, kLanMaxSeats);
    state->host_seat = lan_seat_in_range(head[1], state->max_seats);
    state->started = std::strtol(head[2], nullptr, 10) != 0;
    const std::uint32_t session = static_cast<std::uint32_t>(std::strtoul(head[3], nullptr, 10));
    state->session_id = session ? session : 1u;
    // All eight seats are emptied, not just max_seats of them, so a room that shrank keeps no
    // names in the seats beyond its new size.
    for (int i = 0; i < kLanMaxSeats; ++i) {
        state->slot_names[i].clear();
        state->slot_ids[i].clear();
    }
    return true;
}

}  // namespace

namespace {
// Read when a room's socket opens, so each room follows the environment it
// started under.
bool g_lan_messages_trace = false;
}  // namespace

bool ae_np_lan_trace_on() { return g_lan_messages_trace; }

// An open socket is returned as it is, without a look at bind or port: moving to another port
// takes ae_np_lan_udp_close first.
bool ae_np_lan_udp_ensure(bool bind, int port) {
    znet_os_startup();
    if (znet_os_socket_valid(g_lnch_lan_udp)) return true;
    g_lan_messages_trace = std::getenv("PSX_NET_LOBBY_TRACE") != nullptr;
    std::int64_t s = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(s)) return false;
    // A blocking socket would halt the launcher in the pump's receive loop, so failing here means
    // having no socket at all.
    if (znet_os_set_nonblocking(s) != 0) {
        znet_os_socket_destroy(&s);
        return false;
    }
    // A guest does not bind; the system picks its port at the first send, and the host learns that
    // port from the JOIN.
    if (bind) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(static_cast<uint16_t>(port));
        if (znet_os_bind(s, &any) != 0) {
            znet_os_socket_destroy(&s);
            return false;
        }
        // A room's socket holds what arrives between two pump calls even
        // while a neighbour floods it, so a guest's request is not dropped
        // for want of room (where the system allows that much).
        znet_os_recvbuf_at_least(s, kLanRoomRecvBufferBytes);
    }
    // Published after every step has succeeded. Until then the global stays invalid, and the next
    // pump call tries again.
    g_lnch_lan_udp = s;
    return true;
}

void ae_np_lan_udp_close() {
    if (ae_np_lan_trace_on())
        std::fprintf(stderr, "LAN trace: close socket (host=%d guest=%d)\n", g_lnch_hosting_lan ? 1 : 0,
                     g_lnch_joined_lan ? 1 : 0);
    if (znet_os_socket_valid(g_lnch_lan_udp)) znet_os_socket_destroy(&g_lnch_lan_udp);
    g_lnch_lan_udp = kZNetInvalidSocket;
    // The addresses are forgotten but g_lnch_lan_peer_player is kept. With the flag down,
    // seat_joiner accepts the player's next JOIN from a new address, such as the new port of a
    // reopened socket.
    for (bool& ok : g_lnch_lan_peer_ok) ok = false;
}

int ae_np_lan_udp_sendto(const sockaddr_in* address, const char* text) {
    if (!address) return -1;
    if (ae_np_lan_trace_on() && text) {
        const char* nl = std::strchr(text, '\n');
        const int first = nl ? static_cast<int>(nl - text) : static_cast<int>(std::strlen(text));
        std::fprintf(stderr, "LAN trace: send %.*s to %08x:%u\n", first, text, ntohl(address->sin_addr.s_addr),
                     ntohs(address->sin_port));
    }
    if (!znet_os_socket_valid(g_lnch_lan_udp) || !text) return -1;
    // The terminating zero is not sent; the receiving pump adds its own.
    return znet_os_sendto(g_lnch_lan_udp, text, static_cast<int>(std::strlen(text)), address);
}

bool ae_np_lan_endpoint_host(const char* endpoint, char buffer[64]) {
    if (!endpoint) return false;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || colon == endpoint) return false;
    const size_t n = static_cast<size_t>(colon - endpoint);
    if (n >= 64) return false;
    std::memcpy(buffer, endpoint, n);
    buffer[n] = '\0';
    return true;
}

// A missing, non-numeric or out-of-range port gives 7777, so "host:0" and "host:70000" both do.
int ae_np_lan_endpoint_port(const char* endpoint) {
    if (!endpoint) return kLanDefaultPort;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon) return kLanDefaultPort;
    const long port = std::strtol(colon + 1, nullptr, 10);
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : kLanDefaultPort;
}

// Works for a guest of a room on another machine and returns false for anyone else. True means the
// text was handed to the socket, not that it was sent or arrived.
bool ae_np_lan_send_to_host(const char* text) {
    if (!g_lnch_joined_lan || !g_lnch_remote_lan || !znet_os_socket_valid(g_lnch_lan_udp) || !text) return false;
    sockaddr_in host;
    if (!host_sockaddr(&host)) return false;
    ae_np_lan_udp_sendto(&host, text);
    return true;
}

// The password appears as a 0 or 1 flag, never as its stored value. snprintf reports the wanted
// length, so a longer text is cut and its length given as 767.
int ae_np_lan_format_beacon(char buffer[768], const AeLanLobbyState& s) {
    const int n = std::snprintf(buffer, 768, "VESK1 BEACON\n%s\n%s\n%s\n%d\n%d\n%d\n%u\n%d\n%d\n%d\n",
                                s.room_name.empty() ? "LAN Lobby" : s.room_name.c_str(),
                                s.game_name.empty() ? "PSX" : s.game_name.c_str(), s.endpoint.c_str(), occupied(s),
                                s.max_seats < 2 ? 2 : s.max_seats, s.password.empty() ? 0 : 1,
                                s.session_id ? s.session_id : 1u, lnch_clamp_input_delay(g_lnch_lobby_input_delay),
                                lnch_clamp_input_prediction(g_lnch_lobby_input_prediction), g_lnch_rollback ? 1 : 0);
    if (n < 0) return 0;
    return n < 768 ? n : 767;
}

// Writes six lines whose order handle_join_v3 relies on: BIOS kind, the two BIOS abilities, has
// card, shares card, CRC. Without a valid offer the first three are "openbios", 1 and 0.
void ae_np_append_lan_bios_join(char buffer[448], int* length) {
    constexpr size_t kCap = 448;
    if (g_lnch_refresh_bios_offer) g_lnch_refresh_bios_offer(nullptr);
    const LobbyBiosOffer offer = psx_lobby_bios_offer();
    if (offer.valid)
        append(buffer, kCap, length, "%s\n%d\n%d\n", offer.prefer_openbios ? "openbios" : "scph1001",
               offer.can_openbios ? 1 : 0, offer.can_scph1001 ? 1 : 0);
    else
        append(buffer, kCap, length, "%s\n%d\n%d\n", "openbios", 1, 0);
    if (*length < 1 || *length > 447) return;
    append(buffer, kCap, length, "%d\n%d\n", g_lnch_memcard_offer.has_card ? 1 : 0,
           g_lnch_memcard_offer.share ? 1 : 0);
    if (*length < 1 || *length > 447) return;
    // The CRC line is sent even when it is empty, so the tail keeps its six lines.
    char crc[16] = "";
    if (offer.valid && offer.can_scph1001) netplay_bios_format_crc(offer.retail_crc, crc, sizeof crc);
    append(buffer, kCap, length, "%s\n", crc);
}

// The password goes as typed, because the host compares it with its salted check value. A null
// password still takes up its line, so the fields after it keep their places.
int ae_np_lan_build_join(char buffer[448], const char* password) {
    int len = 0;
    buffer[0] = '\0';
    append(buffer, 448, &len, "VESK3 JOIN\n%s\n%s\n%s\n", ae_np_lan_local_player_id(), display_name(),
           password ? password : "");
    if (len > 0) ae_np_append_lan_bios_join(buffer, &len);
    return len;
}

// Sends the same room as versions 3, 4 and 5, so that a peer can use the newest one it reads. It
// works on a copy because syncing the legacy names changes the room.
void ae_np_lan_send_update_to_peers(const AeLanLobbyState& state) {
    AeLanLobbyState s = state;
    ae_np_lan_sync_legacy_names(&s);
    if (g_lnch_hosting_lan) ae_np_lan_sync_local_slot_bios();
    const unsigned session = s.session_id ? s.session_id : 1u;
    const int started = s.started ? 1 : 0;

    char v3[1536];
    int n3 = 0;
    v3[0] = '\0';
    append(v3, sizeof v3, &n3, "VESK3 UPDATE\n%d\n%d\n%d\n%u\n", s.max_seats, s.host_seat, started, session);
    // A seat begun at the limit of 1407 still has 1536 - 1 - 1407 = 128 bytes; append cuts
    // anything longer. The two loops below leave 160 and 176 bytes in the same way.
    for (int i = 0; i < s.max_seats && i < kLanMaxSeats && n3 >= 1 && n3 <= 1407; ++i)
        append(v3, sizeof v3, &n3, "%s\n%s\n", s.slot_ids[i].c_str(), s.slot_names[i].c_str());

    char v4[2048];
    int n4 = 0;
    v4[0] = '\0';
    append(v4, sizeof v4, &n4, "VESK4 UPDATE\n%d\n%d\n%d\n%u\n", s.max_seats, s.host_seat, started, session);
    for (int i = 0; i < s.max_seats && i < kLanMaxSeats && n4 >= 1 && n4 <= 1887; ++i) {
        const LanSlotBios& b = g_lnch_lan_slot_bios[i];
        append(v4, sizeof v4, &n4, "%s\n%s\n%d\n%d\n%d\n%d\n", s.slot_ids[i].c_str(), s.slot_names[i].c_str(),
               b.present ? 1 : 0, b.prefer_openbios ? 1 : 0, b.can_openbios ? 1 : 0, b.can_scph1001 ? 1 : 0);
    }

    char v5[2304];
    int n5 = 0;
    v5[0] = '\0';
    // Version 5 has a fifth header line, the guest-card permission, ahead of the seats.
    // handle_update_v45 counts on it being there.
    append(v5, sizeof v5, &n5, "VESK5 UPDATE\n%d\n%d\n%d\n%u\n%d\n", s.max_seats, s.host_seat, started, session,
           g_lnch_guest_memcard ? 1 : 0);
    for (int i = 0; i < s.max_seats && i < kLanMaxSeats && n5 >= 1 && n5 <= 2127; ++i) {
        const LanSlotBios& b = g_lnch_lan_slot_bios[i];
        const LanSlotMemcard& m = g_lnch_lan_slot_memcard[i];
        append(v5, sizeof v5, &n5, "%s\n%s\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n", s.slot_ids[i].c_str(),
               s.slot_names[i].c_str(), b.present ? 1 : 0, b.prefer_openbios ? 1 : 0, b.can_openbios ? 1 : 0,
               b.can_scph1001 ? 1 : 0, m.present ? 1 : 0, m.has_card ? 1 : 0, m.share ? 1 : 0);
    }
    if (n3 <= 0 && n4 <= 0 && n5 <= 0) return;

    std::string mods;
    if (!s.match_caps_text.empty()) mods = "VESK6 MODS\n" + std::to_string(session) + "\n" + s.match_caps_text;
    // The capabilities go first: a guest builds each update on a copy of its room, so they survive
    // the updates. Version 5 goes last, so with arrival in order the fullest update is the one
    // that stays.
    for (int i = 0; i < kLanMaxSeats; ++i) {
        if (!g_lnch_lan_peer_ok[i]) continue;
        if (!mods.empty()) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], mods.c_str());
        if (n3 > 0) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], v3);
        if (n4 > 0) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], v4);
        if (n5 > 0) ae_np_lan_udp_sendto(&g_lnch_lan_peers[i], v5);
    }
}

// handle_update_v45 calls this whenever the host's record of this seat differs from the own offer,
// so a lost datagram is made up for at a later update.
void ae_np_lan_send_memcard_offer_to_host() {
    char text[160];
    std::snprintf(text, sizeof text, "VESK5 MEMCARD\n%s\n%d\n%d\n", ae_np_lan_local_player_id(),
                  g_lnch_memcard_offer.has_card ? 1 : 0, g_lnch_memcard_offer.share ? 1 : 0);
    ae_np_lan_send_to_host(text);
}

// The empty id and name lines mark the text as the lobby's own: a guest treats a chat line without
// a name as an announcement.
void ae_np_lan_chat_announce(const char* name, const char* message) {
    char line[224];
    std::snprintf(line, sizeof line, "%s %s", name ? name : "", message ? message : "");
    if (line[0]) ae_np_lan_chat_push("", "", line, 1);
    char text[448];
    std::snprintf(text, sizeof text, "VESK5 CHAT\n%s\n%s\n%s\n", "", "", line);
    send_to_peers(text);
}

// On -1 after the header some seats may already be filled, so the caller passes a copy and throws
// it away. The last name may lack its "\n"; the seats after it then stay empty.
int ae_np_lan_parse_vesk3_update(char* body, AeLanLobbyState* state) {
    char* p = body;
    if (!parse_update_head(&p, state)) return -1;
    bool rest_empty = false;
    for (int i = 0; i < state->max_seats; ++i) {
        if (rest_empty) break;
        char* id = lan_cut_line(&p);
        if (!id) return -1;
        state->slot_ids[i] = id;
        char* name = lan_cut_line(&p);
        if (name) {
            state->slot_names[i] = name;
        } else {
            state->slot_names[i] = p;
            rest_empty = true;
        }
    }
    ae_np_lan_sync_legacy_names(state);
    return 0;
}

// Carries names without ids, so the ids stay empty and the guest has to find itself by name. With
// four seats, "A\nB" fills seats 0 and 1 and leaves 2 and 3 empty.
int ae_np_lan_parse_vesk2_update(char* body, AeLanLobbyState* state) {
    char* p = body;
    if (!parse_update_head(&p, state)) return -1;
    for (int i = 0; i < state->max_seats; ++i) {
        char* name = lan_cut_line(&p);
        if (name) {
            state->slot_names[i] = name;
        } else {
            state->slot_names[i] = p;
            break;
        }
    }
    ae_np_lan_sync_legacy_names(state);
    return 0;
}
