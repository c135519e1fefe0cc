// A room's seats and spectators, the addresses the game session binds and
// talks to, whether input goes through the server relay, the session BIOS
// from everybody's offers, the identity a launch record hands over, and
// signalling and relay traffic sent through the lobby.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_text_copy.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_client_helpers.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_bios.h"

namespace {

using lobby_client_helpers::has_nonzero_port;

using znet_text::copy_text;

}  // namespace

// Falls back to 64 while the room has given no positive base, the same default parse_slots_array
// stores.
int lobby_spectator_base() {
    const int b = g_lc.join.spectator_slot_base;
    return b > 0 ? b : 64;
}

// Returns 1 only for four decimal groups of one to three digits, each at most 255, with nothing
// after them. octets may be null to check the form alone; on failure the groups read so far may
// already be written.
int parse_ipv4_dotted(const char* text, int octets[4]) {
    if (!text) return 0;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return 0;
        int v = 0, digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Stopping at the fourth digit also keeps v from overflowing on a long run of digits.
            if (++digits > 3) return 0;
        }
        if (v > 255) return 0;
        if (octets) octets[i] = v;
        if (i < 3 && *p++ != '.') return 0;
    }
    return *p == '\0';
}

// Compares text only and resolves nothing. It expects a bare host: "localhost" matches, while
// "localhost:7000" does not.
int host_is_loopback_name(const char* text) {
    if (!text || !*text) return 0;
    return std::strncmp(text, "127.", 4) == 0 || std::strcmp(text, "::1") == 0 ||
           std::strcmp(text, "localhost") == 0;
}

// Splits at the last colon, so a host may hold colons itself: "[::1]:7000" gives "[::1]", brackets
// kept, and 7000. The outputs are written only after the port has passed, either may be null, and
// a host too long for its buffer is cut short.
int endpoint_host_port(const char* endpoint, char* host, size_t host_cap, int* port) {
    if (!endpoint) return 0;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || colon == endpoint || !colon[1]) return 0;
    char* end = nullptr;
    const long v = std::strtol(colon + 1, &end, 10);
    if (*end || v < 1 || v > 65535) return 0;
    if (host && host_cap) {
        size_t n = static_cast<size_t>(colon - endpoint);
        if (n > host_cap - 1) n = host_cap - 1;
        std::memcpy(host, endpoint, n);
        host[n] = '\0';
    }
    if (port) *port = static_cast<int>(v);
    return 1;
}

// Looser than endpoint_host_port: a null endpoint, a missing colon, nothing after the colon and a
// port that is no number all count as zero.
int endpoint_port_is_zero(const char* endpoint) {
    const char* colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || !colon[1]) return 1;
    return std::atoi(colon + 1) == 0;
}

int ipv4_is_private(const char* host) {
    int o[4];
    if (!parse_ipv4_dotted(host, o)) return 0;
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

// Needs a dotted IPv4 host and a port from 1 to 65535; a host name gives 0 because nothing is
// looked up.
int endpoint_is_public_ipv4(const char* endpoint) {
    char host[64];
    int port = 0, o[4];
    if (!endpoint_host_port(endpoint, host, sizeof host, &port) || !parse_ipv4_dotted(host, o)) return 0;
    // Drops 0.x, loopback, 10.x and everything from 224 up (multicast and reserved). Link-local
    // goes next, and the remaining private ranges are left to ipv4_is_private.
    if (o[0] == 0 || o[0] > 223 || o[0] == 127 || o[0] == 10) return 0;
    if (o[0] == 169 && o[1] == 254) return 0;
    return !ipv4_is_private(host);
}

// Writes members from first_index on and returns the next free index, so a second call can append
// to the first. Without the array first_index comes back unchanged. Entries that are not objects
// take up neither an index nor a default slot number.
int parse_seat_array(const LobbyJson& message, const char* key, int spectator, int first_index) {
    const LobbyJson* seats = json_get_array(message, key);
    if (!seats) return first_index;
    int index = first_index;
    int running = 0;
    for (const LobbyJson& obj : *seats) {
        if (index >= kLobbyMaxMembers) break;
        if (!obj.is_object()) continue;
        LobbyMember& m = g_lc.members[index];
        // The record is reused between messages, so it is emptied first; otherwise a BIOS or
        // memory card offer of the previous occupant would survive when the new entry has none.
        m = LobbyMember{};
        m.slot = json_get_int(obj, "slot", running);
        json_get_str(obj, "player_id", m.player_id, sizeof m.player_id);
        json_get_str(obj, "path", m.path, sizeof m.path);
        m.path_fresh = json_get_bool(obj, "path_fresh", 0);
        json_get_str(obj, "display_name", m.display_name, sizeof m.display_name);
        m.ready = json_get_bool(obj, "ready", 0);
        m.spectator = spectator;
        if (const LobbyJson* bios = json_get_object(obj, "bios_offer")) {
            m.has_bios_offer = 1;
            char crc[16] = "", prefer[24] = "";
            json_get_str(*bios, "retail_crc", crc, sizeof crc);
            m.retail_crc = netplay_bios_parse_crc(crc);
            // An offer that leaves these keys out counts as able to run openbios but not scph1001.
            m.can_openbios = json_get_bool(*bios, "can_openbios", 1);
            m.can_scph1001 = json_get_bool(*bios, "can_scph1001", 0);
            json_get_str(*bios, "prefer", prefer, sizeof prefer);
            m.prefer_openbios = std::strcmp(prefer, "openbios") == 0;
        }
        json_get_str(obj, "country", m.country, sizeof m.country);
        json_get_str(obj, "account", m.account, sizeof m.account);
        if (const LobbyJson* card = json_get_object(obj, "memcard_offer")) {
            m.has_memcard_offer = 1;
            m.has_card = json_get_bool(*card, "has_card", 0);
            m.share = json_get_bool(*card, "share", 0);
        }
        // The local player's own entry also sets the client's ready state, slot and role. The
        // check for an empty own id keeps an entry without a player_id from being taken for the
        // local player.
        if (g_lc.player_id[0] && std::strcmp(g_lc.player_id, m.player_id) == 0) {
            g_lc.local_ready = m.ready;
            g_lc.join.local_slot = m.slot;
            g_lc.join.local_is_spectator = spectator;
        }
        ++index;
        ++running;
    }
    return index;
}

// Rebuilds the member list from one message and returns its length. The ready and spectator marks
// are cleared first because parse_seat_array sets them only when it meets the local player's
// entry.
int parse_slots_array(const LobbyJson& message) {
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.join.local_is_spectator = 0;
    LobbyJoinInfo& j = g_lc.join;
    // A key the message leaves out keeps the room's current value, except host_spectates, which
    // falls back to 0.
    j.allow_spectators = json_get_bool(message, "allow_spectators", j.allow_spectators);
    j.max_spectators = json_get_int(message, "max_spectators", j.max_spectators);
    j.spectator_count = json_get_int(message, "spectator_count", j.spectator_count);
    j.spectator_relay_base = json_get_int(message, "spectator_relay_base", j.spectator_relay_base);
    j.host_spectates = json_get_bool(message, "host_spectates", 0);
    j.spectator_slot_base = json_get_int(message, "spectator_slot_base", j.spectator_slot_base);
    if (j.spectator_slot_base <= 0) j.spectator_slot_base = 64;
    // Players come first and spectators follow in the same array, sharing its 12 places: 4 players
    // and 2 spectators fill indices 0 to 3 and 4 to 5, and the count is 6.
    const int players = parse_seat_array(message, "slots", 0, 0);
    g_lc.member_count = parse_seat_array(message, "spectators", 1, players);
    return g_lc.member_count;
}

// The order decides: host relay and ICE rule the server relay out even when the match settings
// force it. Without force, the sign of a relay is that host and guest were given the same endpoint
// with a nonzero port.
int using_server_input_relay() {
    const LobbyJoinInfo& j = g_lc.join;
    if (j.transport_host_relay || j.transport_ice) return 0;
    if (g_lc.match_caps.valid && g_lc.match_caps.force_input_relay) return 1;
    if (!has_nonzero_port(j.host_endpoint) || !has_nonzero_port(j.guest_endpoint)) return 0;
    if (std::strcmp(j.host_endpoint, j.guest_endpoint) != 0) return 0;
    // A shared endpoint equal to this client's own bind address is not a relay; with no bind
    // address known it counts as one.
    return !g_lc.local_bind[0] || std::strcmp(j.host_endpoint, g_lc.local_bind) != 0;
}

// Picks the session's addresses by the first case that fits: ICE launch, server relay, host, then
// guest. Both are emptied first, so a case that sets no peer endpoint, such as ICE, leaves it
// empty rather than stale.
void fill_peer_bind_from_join() {
    LobbyJoinInfo& j = g_lc.join;
    const bool server_relay = !j.transport_host_relay && using_server_input_relay();
    // Until at least two players are counted, the room's size stands in for the player count.
    const int count = j.player_count >= 2 ? j.player_count : j.max_slots;
    j.peer_bind[0] = j.peer_endpoint[0] = '\0';
    if (j.ice_launch) {
        copy_text(j.peer_bind, sizeof j.peer_bind, "0.0.0.0:0");
    } else if (server_relay) {
        copy_text(j.peer_bind, sizeof j.peer_bind, "0.0.0.0:0");
        if (has_nonzero_port(j.host_endpoint))
            copy_text(j.peer_endpoint, sizeof j.peer_endpoint, j.host_endpoint);
        else if (has_nonzero_port(j.guest_endpoint))
            copy_text(j.peer_endpoint, sizeof j.peer_endpoint, j.guest_endpoint);
    } else if (g_lc.is_host) {
        copy_text(j.peer_bind, sizeof j.peer_bind, g_lc.local_bind);
        // Only a host with a single direct guest gets a fixed peer; with more players or a host
        // relay the endpoint stays empty.
        if (!(count > 2 || j.transport_host_relay) && has_nonzero_port(j.guest_endpoint))
            copy_text(j.peer_endpoint, sizeof j.peer_endpoint, j.guest_endpoint);
    } else {
        // In a room of more than two a guest binds any free port; with two it keeps its own bind
        // address.
        copy_text(j.peer_bind, sizeof j.peer_bind, count > 2 ? "0.0.0.0:0" : g_lc.local_bind);
        copy_text(j.peer_endpoint, sizeof j.peer_endpoint, j.host_endpoint);
    }
}

// Gives the member's lobby slot, which need not equal its index in the array, or -1 for a null or
// unknown id.
int member_slot_for_player(const char* player_id) {
    if (!player_id) return -1;
    for (int i = 0; i < g_lc.member_count; ++i)
        if (std::strcmp(g_lc.members[i].player_id, player_id) == 0) return g_lc.members[i].slot;
    return -1;
}

// Returns 0 with the token in out, 1 when the offers were refused (the reason goes to err), or -1
// when out is too small. Both tokens, "openbios" and "scph1001", have 8 characters, so out needs
// at least 9 bytes.
int psx_lobby_settle_session_bios(char* out, size_t out_cap, std::uint32_t* crc_out, char* err,
                                  size_t err_cap) {
    if (!out || out_cap <= 8) return -1;
    // The loop stops at kLobbyMaxMembers offers; the extra place is for the local offer added
    // after it.
    NetplayBiosOffer offers[kLobbyMaxMembers + 1];
    int count = 0;
    const bool local_valid = g_lc.bios_offer.valid != 0;
    for (int i = 0; i < g_lc.member_count && count < kLobbyMaxMembers; ++i) {
        const LobbyMember& m = g_lc.members[i];
        if (!m.player_id[0] && !m.display_name[0]) continue;
        // A valid local offer replaces the server's copy of it, so the local player is not counted
        // twice. Without one, the listed entry is used.
        if (local_valid && g_lc.player_id[0] && std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
        offers[count++] = {
            m.has_bios_offer, m.can_openbios,
            m.can_scph1001,   m.prefer_openbios,
            m.retail_crc,     g_lc.host_player_id[0] && std::strcmp(g_lc.host_player_id, m.player_id) == 0};
    }
    if (local_valid) {
        const LobbyBiosOffer& b = g_lc.bios_offer;
        offers[count++] = {1, b.can_openbios, b.can_scph1001, b.prefer_openbios, b.retail_crc, g_lc.is_host};
    }
    NetplayBiosVerdict verdict;
    netplay_bios_settle(&verdict, offers, count);
    if (verdict.kind == kBiosVerdictRefused) {
        if (err && err_cap) netplay_bios_describe_refusal(&verdict, offers, count, err, err_cap);
        return 1;
    }
    copy_text(out, out_cap < 16 ? out_cap : 16, netplay_bios_token(verdict.kind));
    if (crc_out) *crc_out = verdict.retail_crc;
    if (err && err_cap) err[0] = '\0';
    return 0;
}

// Takes over the player identity from a launch record. A record without a player id gives -1 and
// changes nothing in the client state; the URL is optional, and one that does not parse leaves the
// current host and port.
int handoff_identity(const LobbyJson& record, char* error, size_t error_cap) {
    char id[40] = "";
    json_get_str(record, "handoff_player_id", id, sizeof id);
    if (!id[0]) {
        if (error && error_cap) copy_text(error, error_cap, "the launch record names no player");
        return -1;
    }
    copy_text(g_lc.player_id, sizeof g_lc.player_id, id);
    char url[256] = "";
    if (json_get_str(record, "handoff_lobby_url", url, sizeof url)) {
        LobbyUrl parsed;
        if (parse_ws_url(url, &parsed)) {
            copy_text(g_lc.url_host, sizeof g_lc.url_host, parsed.host);
            g_lc.url_port = parsed.port;
        }
    }
    // Emptied first so that an earlier server's address does not outlast a record that names none.
    g_lc.server_ip[0] = '\0';
    json_get_str(record, "handoff_server_ip", g_lc.server_ip, sizeof g_lc.server_ip);
    return 0;
}

// Returns 0 when the signal was sent or queued, and -1 outside a connected room or when that
// failed. Null strings go out as empty ones. The static buffers are shared by all calls, so it
// must stay on the client's thread.
int send_signal_to(const char* to_player_id, int type, int flag, const char* text) {
    if (!g_lc.connected || g_lc.sock < 0 || !g_lc.in_lobby) return -1;
    static char escaped[4096];
    char to[88], lobby[88];
    json_escape(text ? text : "", escaped, sizeof escaped);
    json_escape(to_player_id ? to_player_id : "", to, sizeof to);
    json_escape(g_lc.join.lobby_id, lobby, sizeof lobby);
    // Holds the longest case: 4095 characters of text, 87 for each id, 73 of fixed JSON and 22 for
    // two integers make 4364.
    static char message[4400];
    std::snprintf(message, sizeof message,
                  "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,"
                  "\"text\":\"%s\"}",
                  lobby, to, type, flag, escaped);
    if (g_lc.upgraded) return lobby_send_frame(message) == 0 ? 0 : -1;
    return queue_send(message) ? 0 : -1;
}

// Null text only flushes what already waits, and text above 17806 characters is not queued. A
// result of 0 says that the client is connected and in a room, not that this text was queued.
int host_relay_send(const char* text) {
    if (!g_lc.connected || g_lc.sock < 0 || !g_lc.in_lobby) return -1;
    if (text && std::strlen(text) <= kLobbyOutSlotBytes - 1) queue_send(text);
    flush_out_queue();
    return 0;
}

// Destroys the agents still held and zeroes the record, so a second call finds no old pointers. An
// agent handed on must be out of the record before this runs. The error text is carried across the
// reset so it can still be read afterwards.
void ice_launch_discard() {
    for (int i = 0; i < g_il.guest_count && i < 7; ++i) znet_ice_agent_destroy(g_il.entries[i].agent);
    znet_ice_agent_destroy(g_il.guest_agent);
    char error[sizeof g_il.error];
    std::memcpy(error, g_il.error, sizeof error);
    std::memset(&g_il, 0, sizeof g_il);
    std::memcpy(g_il.error, error, sizeof error);
}
