// Interpreting the lobby server's messages: welcome, TURN credentials, the
// room list, entering, updating, launching and leaving a room, seat swaps,
// the two chat rings, signals and errors. A message is parsed and checked
// whole first; values are then read by key at the top level of the message
// (or of the sub-object that holds them), never from anywhere deeper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "net/znet_host_ice.h"
#include "net/znet_text_copy.h"
#include "netplay/chat_filter.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"

namespace {

using znet_text::copy_text;

void discard_handoff() { psx_lobby_ice_discard(); }

void reset_rtt() {
    // -1 stands for not measured. on_signal replaces a value only by a greater one, so without
    // this reset a high latency from an earlier room would stay.
    for (int& r : g_lc.seat_rtt_ms) r = -1;
}

// head is the index of the oldest line and count the number held. seq grows with every line and is
// not reset with the ring, so a reader can tell new lines even while count stays at its maximum.
void chat_append(LobbyChatLine* ring, int* head, int* count, int* seq, const LobbyJson& message,
                 bool room_chat) {
    char text[256] = "";
    json_get_str(message, "text", text, sizeof text);
    // A missing or empty text adds no line and leaves the ring and seq as they were.
    if (!text[0]) return;
    int at;
    // In a full ring the oldest line's place is used again and head moves to the next oldest;
    // otherwise the line goes behind the newest.
    if (*count == kLobbyChatRing) {
        at = *head;
        *head = (*head + 1) % kLobbyChatRing;
    } else {
        at = (*head + *count) % kLobbyChatRing;
        ++*count;
    }
    LobbyChatLine& line = ring[at];
    // The place may still hold an old line, and not every field is written on both paths below.
    line = LobbyChatLine{};
    json_get_str(message, "from_player_id", line.from_player_id, sizeof line.from_player_id);
    json_get_str(message, "from", line.from_name, sizeof line.from_name);
    copy_text(line.text, sizeof line.text, text);
    // The server's own lines name no sender. A line it relays from a player
    // always does, so a "system" flag a player put into their message does
    // not make it the server's.
    if (room_chat && json_get_bool(message, "system", 0) && !line.from_player_id[0]) {
        line.system = 1;
    } else {
        json_get_str(message, "mid", line.mid, sizeof line.mid);
        json_get_str(message, "from_account", line.from_account, sizeof line.from_account);
        znet_chat_filter_apply(line.text, sizeof line.text);
        // Without the test for an own id, an empty id would equal the empty sender of a line that
        // names none.
        line.is_self = g_lc.player_id[0] && std::strcmp(g_lc.player_id, line.from_player_id) == 0;
    }
    line.seq = ++*seq;
}

// After a refusal the pump's next request waits 2 s, doubling up to a
// minute, instead of asking again at once.
void turn_refused() {
    if (g_turn_refusals < 5) ++g_turn_refusals;
    // Refusals one to four wait 2, 4, 8 and 16 s (2000 << 3 = 16000), and from the fifth on the
    // wait is 60 s. The counter stops at 5, so the shift stays small.
    const std::int64_t wait = g_turn_refusals >= 5 ? 60000 : std::int64_t{2000} << (g_turn_refusals - 1);
    g_turn_retry_at_ms = lobby_now_ms() + wait;
}

void on_turn_credentials(const LobbyJson& m) {
    // Any answer ends the pending request, and the old credentials go before the new ones are
    // read, so a refusal leaves none behind.
    g_lc.turn_request_pending = 0;
    g_lc.turn = LobbyTurnCredentials{};
    // A missing "ok", or one that is not a boolean, counts as a refusal.
    if (!json_get_bool(m, "ok", 0)) {
        turn_refused();
        char error[64] = "";
        json_get_str(m, "error", error, sizeof error);
        std::fprintf(
            stderr,
            "psx_lobby: turn_credentials failed (%s) — online ICE requires Coturn (or PSX_NET_TURN_* / "
            "PSX_NET_ALLOW_STUN_ONLY=1)\n",
            error[0] ? error : "unknown");
        return;
    }
    LobbyTurnCredentials& t = g_lc.turn;
    json_get_str(m, "stun_host", t.stun_host, sizeof t.stun_host);
    json_get_str(m, "turn_host", t.turn_host, sizeof t.turn_host);
    json_get_str(m, "username", t.username, sizeof t.username);
    json_get_str(m, "password", t.password, sizeof t.password);
    t.stun_port = json_get_int(m, "stun_port", 3478);
    t.turn_port = json_get_int(m, "turn_port", 3478);
    t.ttl_secs = json_get_int(m, "ttl_secs", 86400);
    // The TURN host and both parts of the login are required; the STUN host may be empty. An
    // incomplete answer counts as a refusal, so it too lengthens the wait before the next request.
    if (!t.turn_host[0] || !t.username[0] || !t.password[0]) {
        std::fprintf(stderr, "psx_lobby: turn_credentials ok but incomplete fields\n");
        turn_refused();
        g_lc.turn = LobbyTurnCredentials{};
        return;
    }
    // Set once all the required fields are present; every earlier return leaves an empty
    // structure. A success also sets the next refusal's wait back to 2 s.
    t.valid = 1;
    g_turn_refusals = 0;
    g_turn_retry_at_ms = 0;
    // Wall-clock seconds, the unit of ttl_secs, unlike the milliseconds of lobby_now_ms() used for
    // the retry time.
    t.fetched_at = static_cast<std::int64_t>(std::time(nullptr));
    // Neither the user name nor the password is printed.
    std::fprintf(stderr, "psx_lobby: turn_credentials ok stun=%s:%d turn=%s:%d ttl=%us\n",
                 t.stun_host[0] ? t.stun_host : "(none)", t.stun_port, t.turn_host, t.turn_port,
                 static_cast<unsigned>(t.ttl_secs));
}

// Makes one text of a room's LAN endpoints so that two lists can be compared with a single strcmp;
// the order of the endpoints counts. Four of 63 characters with three separators are 255, which
// with the terminator just fills the callers' 256 bytes.
void joined_lan_text(const LobbyRoomListing& l, char* out, size_t cap) {
    out[0] = '\0';
    for (int i = 0; i < l.lan_endpoint_count && i < 4; ++i) {
        const size_t len = std::strlen(out);
        std::snprintf(out + len, cap - len, "%s%s", i ? "|" : "", l.lan_endpoints[i]);
    }
}

// At most four non-empty endpoints of up to 63 characters; anything else
// ends the list.
void read_lan_endpoints(const LobbyJson& element, LobbyRoomListing* l) {
    const LobbyJson* list = json_get_array(element, "lan_endpoints");
    if (!list) return;
    for (const LobbyJson& e : *list) {
        // On a return the endpoints read so far stay in the listing. The caller must pass a
        // cleared listing, since the count goes on from its present value.
        if (l->lan_endpoint_count >= 4 || !e.is_string()) return;
        const std::string& text = e.get_ref<const std::string&>();
        if (text.size() > 63) return;
        if (text.empty()) continue;
        copy_text(l->lan_endpoints[l->lan_endpoint_count++], sizeof l->lan_endpoints[0], text.c_str());
    }
}

void on_lobby_list(const LobbyJson& m) {
    // A message without "players" therefore empties the player list.
    g_lc.online_count = 0;
    if (const LobbyJson* players = json_get_array(m, "players")) {
        for (const LobbyJson& element : *players) {
            if (g_lc.online_count >= kLobbyMaxOnline) break;
            if (!element.is_object()) continue;
            // The entry is filled in place and counted at the end of the loop body, so one that is
            // skipped by a later test is simply overwritten by the next.
            LobbyOnlinePlayer& o = g_lc.online[g_lc.online_count];
            o = LobbyOnlinePlayer{};
            json_get_str(element, "player_id", o.player_id, sizeof o.player_id);
            json_get_str(element, "display_name", o.display_name, sizeof o.display_name);
            json_get_str(element, "country", o.country, sizeof o.country);
            json_get_str(element, "lobby_id", o.lobby_id, sizeof o.lobby_id);
            json_get_str(element, "lobby_name", o.lobby_name, sizeof o.lobby_name);
            o.hosting = json_get_bool(element, "hosting", 0);
            json_get_str(element, "tag", o.tag, sizeof o.tag);
            json_get_str(element, "account", o.account, sizeof o.account);
            json_get_str(element, "game_name", o.game_name, sizeof o.game_name);
            if (!o.display_name[0]) continue;
            // A player is left out only when both game names are known and differ. For rooms
            // below, an empty game name counts as different once the client has its own.
            if (g_lc.game_name[0] && o.game_name[0] && std::strcmp(g_lc.game_name, o.game_name) != 0)
                continue;
            ++g_lc.online_count;
        }
    }

    // What is kept of the previous list, so that a room whose endpoints did not change keeps its
    // measured latency.
    struct Old {
        char lobby_id[40];
        char host_endpoint[64];
        char lan[256];
        int rtt_ms;
    };
    // Static, so the table does not sit on the stack. The first old_count entries are written anew
    // on each call; the rest may be from earlier ones.
    static Old old[kLobbyMaxListings];
    const int old_count = g_lc.listing_count;
    for (int i = 0; i < old_count; ++i) {
        copy_text(old[i].lobby_id, sizeof old[i].lobby_id, g_lc.listings[i].lobby_id);
        copy_text(old[i].host_endpoint, sizeof old[i].host_endpoint, g_lc.listings[i].host_endpoint);
        joined_lan_text(g_lc.listings[i], old[i].lan, sizeof old[i].lan);
        old[i].rtt_ms = g_lc.listings[i].rtt_ms;
    }

    // Taken before the return for a message without "lobbies", so such a list uses up the request
    // too.
    const int remeasure = lobby_list_rtt_take_on_next_list();
    g_lc.listing_count = 0;
    const LobbyJson* lobbies = json_get_array(m, "lobbies");
    if (!lobbies) return;
    const char* version = psx_lobby_game_version();
    // A client with no version, or with "dev", sees rooms of every version.
    const bool any_version = !version[0] || std::strcmp(version, "dev") == 0;
    // Whether every element was looked at (the list was not cut at 32).
    bool whole = true;
    for (const LobbyJson& element : *lobbies) {
        if (g_lc.listing_count >= kLobbyMaxListings) {
            whole = false;
            break;
        }
        if (!element.is_object()) continue;
        LobbyRoomListing& l = g_lc.listings[g_lc.listing_count];
        l = LobbyRoomListing{};
        // 0 would count as a measured latency, and the round would pass the room over.
        l.rtt_ms = -1;
        json_get_str(element, "lobby_id", l.lobby_id, sizeof l.lobby_id);
        json_get_str(element, "name", l.name, sizeof l.name);
        json_get_str(element, "game_name", l.game_name, sizeof l.game_name);
        json_get_str(element, "game_version", l.game_version, sizeof l.game_version);
        if (g_lc.game_name[0] && std::strcmp(g_lc.game_name, l.game_name) != 0) continue;
        const bool has_version = json_member(element, "game_version") != nullptr;
        // A room that sends no version is never left out for it, and is listed as "dev".
        if (!any_version && has_version && std::strcmp(l.game_version, version) != 0) continue;
        if (!has_version) copy_text(l.game_version, sizeof l.game_version, "dev");
        l.player_count = json_get_int(element, "player_count", 0);
        l.max_slots = json_get_int(element, "max_slots", 2);
        l.has_password = json_get_bool(element, "has_password", 0);
        json_get_str(element, "host_country", l.host_country, sizeof l.host_country);
        l.allow_spectators = json_get_bool(element, "allow_spectators", 0);
        l.max_spectators = json_get_int(element, "max_spectators", 0);
        l.spectator_count = json_get_int(element, "spectator_count", 0);
        json_get_str(element, "host_endpoint", l.host_endpoint, sizeof l.host_endpoint);
        read_lan_endpoints(element, &l);
        // The latency is carried over when the room's id, public endpoint and LAN endpoints are
        // all the same. If one address changed it stays -1 and the room is measured again. When
        // everything is to be measured anyway, the comparison is skipped.
        if (l.lobby_id[0] && !remeasure) {
            char lan[256];
            joined_lan_text(l, lan, sizeof lan);
            for (int i = 0; i < old_count; ++i) {
                if (std::strcmp(old[i].lobby_id, l.lobby_id) != 0) continue;
                if (std::strcmp(old[i].host_endpoint, l.host_endpoint) == 0 &&
                    std::strcmp(old[i].lan, lan) == 0)
                    l.rtt_ms = old[i].rtt_ms;
                break;
            }
        }
        ++g_lc.listing_count;
    }
    // Started even while another round runs, which it replaces, and for an empty list, where it
    // just ends that round.
    if (remeasure) {
        lobby_list_rtt_start(1);
        return;
    }
    if (g_lc.listing_count == 0) return;
    if (whole) {
        if (!lobby_list_rtt_active()) lobby_list_rtt_start(0);
        return;
    }
    // For a list that was cut, a round starts when at least one listed room has no latency and has
    // an address to ping; one such room is enough, as the round itself goes through them all.
    for (int i = 0; i < g_lc.listing_count; ++i) {
        const LobbyRoomListing& l = g_lc.listings[i];
        if (l.rtt_ms < 0 && (l.host_endpoint[0] || l.lan_endpoint_count > 0)) {
            lobby_list_rtt_start(0);
            return;
        }
    }
}

// What "created" and "joined" share after their own fields were read.
void enter_room_common(const LobbyJson& m) {
    g_lc.last_error[0] = '\0';
    // The creator is first taken as the host, and a host named in the message then overrides that.
    // After "joined" is_host is 0, so the id comes from the message alone.
    if (g_lc.player_id[0] && g_lc.is_host)
        copy_text(g_lc.host_player_id, sizeof g_lc.host_player_id, g_lc.player_id);
    char host[40] = "";
    json_get_str(m, "host_player_id", host, sizeof host);
    if (host[0]) copy_text(g_lc.host_player_id, sizeof g_lc.host_player_id, host);
    ingest_match_caps_from_json(m);
    fill_peer_bind_from_join();
    parse_slots_array(m);
}

// Runs before the message's fields are read, so nothing read from it is cleared again. The room's
// chat ring is emptied, but chat_seq counts on and the server chat is not touched.
void enter_room_reset(int is_host) {
    g_lc.chat_head = g_lc.chat_count = 0;
    lobby_rtt_report_reset();
    discard_handoff();
    reset_rtt();
    g_lc.join.ice_launch = 0;
    g_lc.in_lobby = 1;
    g_lc.is_host = is_host;
    g_lc.join.valid = 1;
    g_lc.all_ready = g_lc.launch_pending = 0;
    g_lc.next_rtt_ping_ms = 0;
}

// A text that is missing from the message empties the old one, and a missing number gets its
// default. def_players 0 means that player_count is not read at all, and the caller sets it.
void read_room_fields(const LobbyJson& m, int def_slot, int def_players, int def_max) {
    LobbyJoinInfo& j = g_lc.join;
    json_get_str(m, "lobby_id", j.lobby_id, sizeof j.lobby_id);
    j.session_id = json_get_int(m, "session_id", 1);
    j.local_slot = json_get_int(m, "local_slot", def_slot);
    json_get_str(m, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    json_get_str(m, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    if (def_players > 0) j.player_count = json_get_int(m, "player_count", def_players);
    j.max_slots = json_get_int(m, "max_slots", def_max);
}

void on_created(const LobbyJson& m) {
    enter_room_reset(1);
    read_room_fields(m, 0, 0, g_lobby_max_slots);
    g_lc.join.player_count = 1;
    // Emptied first, because enter_room_common writes an id only when it has one, and the host of
    // an earlier room would stay otherwise.
    g_lc.host_player_id[0] = '\0';
    enter_room_common(m);
    // When the message leaves the member list empty, the creator is entered alone in seat 0, not
    // ready, so the room has a member before the first update arrives.
    if (g_lc.member_count == 0) {
        LobbyMember& me = g_lc.members[0];
        me = LobbyMember{};
        me.slot = 0;
        copy_text(me.player_id, sizeof me.player_id, g_lc.player_id);
        copy_text(me.display_name, sizeof me.display_name, g_lc.display_name);
        g_lc.member_count = 1;
        g_lc.local_ready = 0;
    }
    // Arms the host's advertising for half a second from now; accepting a launch or leaving the
    // room sets both values back to 0.
    g_host_adv_state = 1;
    g_host_adv_deadline_ms = lobby_now_ms() + 500;
    lobby_lan_beacon_publish_update();
}

// A "joined" puts the player in the room it names with the members it
// lists; one without either would seat them nowhere, and is refused whole.
bool joined_names_a_room(const LobbyJson& m) {
    char id[40] = "";
    json_get_str(m, "lobby_id", id, sizeof id);
    // One object among the seats is enough. A missing "slots", an empty array or one that holds
    // only nulls counts as no members.
    const LobbyJson* seats = json_get_array(m, "slots");
    bool members = false;
    if (seats)
        for (const LobbyJson& seat : *seats) members = members || seat.is_object();
    if (id[0] && members) return true;
    std::fprintf(stderr, "psx_lobby: refused a \"joined\" message without %s\n",
                 !id[0] ? "a room id" : "members");
    return false;
}

void on_joined(const LobbyJson& m) {
    if (!joined_names_a_room(m)) {
        // The join this answers is over, and the player is told so; a room
        // the player is in already stays.
        copy_text(g_lc.last_error, sizeof g_lc.last_error, "bad_joined");
        if (!g_lc.in_lobby) g_lc.join.valid = 0;
        return;
    }
    // Comes after the refusal above, so a "joined" that is not accepted changes neither the
    // automatch state nor the room.
    automatch_on_joined();
    enter_room_reset(0);
    g_lc.host_player_id[0] = '\0';
    // Without fields of its own the message means seat 1 in a room of two players and two seats.
    read_room_fields(m, 1, 2, 2);
    enter_room_common(m);
}

// Works on the room as it stands, without enter_room_reset: chat, measured latencies and the ICE
// handoff live on through updates.
void on_lobby_update(const LobbyJson& m) {
    LobbyJoinInfo& j = g_lc.join;
    g_lc.in_lobby = 1;
    json_get_str(m, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    json_get_str(m, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    // The present value is the default for these three, so a field left out changes nothing. The
    // endpoints above differ: one left out becomes empty.
    j.player_count = json_get_int(m, "player_count", j.player_count);
    j.max_slots = json_get_int(m, "max_slots", j.max_slots);
    j.session_id = json_get_int(m, "session_id", j.session_id);
    g_lc.all_ready = json_get_bool(m, "all_ready", 0);
    // Read into a local text first, as json_get_str would empty the known host id when the key is
    // missing.
    char host[40] = "";
    json_get_str(m, "host_player_id", host, sizeof host);
    if (host[0]) copy_text(g_lc.host_player_id, sizeof g_lc.host_player_id, host);
    // Worked out anew with each update, so the role follows when the server names another host.
    if (g_lc.host_player_id[0] && g_lc.player_id[0])
        g_lc.is_host = std::strcmp(g_lc.host_player_id, g_lc.player_id) == 0;
    ingest_match_caps_from_json(m);
    fill_peer_bind_from_join();
    parse_slots_array(m);
}

// A loopback relay address becomes the address the client reached the
// server at, so that a server behind a name or on the LAN is reachable.
void rewrite_relay_endpoint(char* relay, size_t cap) {
    char host[64];
    int port = 0;
    if (!endpoint_host_port(relay, host, sizeof host, &port)) return;
    // A relay on a private address is left as it is.
    if (ipv4_is_private(host)) return;
    const char* candidate = nullptr;
    // A server reached at a private or loopback address replaces any relay host that gets this
    // far, not just a loopback one. The host from the URL replaces a loopback relay host alone,
    // and only when it is not itself loopback. The relay's port is kept in both cases.
    if (g_lc.server_ip[0] && (ipv4_is_private(g_lc.server_ip) || host_is_loopback_name(g_lc.server_ip)))
        candidate = g_lc.server_ip;
    else if (host_is_loopback_name(host) && g_lc.url_host[0] && !host_is_loopback_name(g_lc.url_host))
        candidate = g_lc.url_host;
    if (!candidate || !candidate[0] || std::strcmp(candidate, host) == 0) return;
    // The old text is kept for the log line, since the next call overwrites relay.
    char old[64];
    copy_text(old, sizeof old, relay);
    const int n = std::snprintf(relay, cap, "%s:%d", candidate, port);
    if (n >= 1 && n <= 63)
        std::fprintf(stderr, "psx_lobby: relay_endpoint %s → %s (WS peer/host)\n", old, relay);
}

// True means that the hub's connections were taken over and g_il is ready, and the caller may then
// accept. On false the launch is off, with last_error set, while the player stays in the room.
bool ice_launch_prepare() {
    discard_handoff();
    g_il.is_host = g_lc.is_host;
    g_il.prepared_ms = lobby_now_ms();
    if (lobby_hub_take_for_launch() == 0) {
        g_il.ready = 1;
        return true;
    }
    copy_text(g_lc.last_error, sizeof g_lc.last_error, "ice_not_connected");
    g_lc.launch_pending = 0;
    std::fprintf(stderr, "psx_lobby: launch refused - %s\n", g_il.error);
    return false;
}

// The common end of every accepted launch. The room's latency probes and LAN beacon stop here, and
// last_error is cleared.
void accept_launch() {
    g_lc.last_error[0] = '\0';
    g_lc.launch_pending = 1;
    // Stays set until on_leave, while launch_pending is also cleared by a launch that is refused.
    g_lc.match_launched = 1;
    lobby_ice_rtt_close();
    lobby_rtt_close();
    // The queue starts empty before it is opened: from here on on_signal stores the signals it
    // dropped until now.
    g_lc.signal_head = g_lc.signal_tail = g_lc.signal_count = 0;
    g_lc.signal_accept = 1;
    lobby_lan_beacon_publish_close();
    g_host_adv_state = 0;
    g_host_adv_deadline_ms = 0;
}

void on_launch(const LobbyJson& m) {
    LobbyJoinInfo& j = g_lc.join;
    json_get_str(m, "host_endpoint", j.host_endpoint, sizeof j.host_endpoint);
    json_get_str(m, "guest_endpoint", j.guest_endpoint, sizeof j.guest_endpoint);
    char relay[64] = "", transport[16] = "";
    json_get_str(m, "relay_endpoint", relay, sizeof relay);
    json_get_str(m, "transport", transport, sizeof transport);
    // Whole texts are compared, so "ice_p2p" sets neither flag and is dealt with further down.
    j.transport_host_relay = std::strcmp(transport, "host") == 0;
    j.transport_ice = std::strcmp(transport, "ice") == 0;
    psx_lobby_host_relay_release_port();
    discard_handoff();

    j.player_count = json_get_int(m, "player_count", j.player_count);
    j.max_slots = json_get_int(m, "max_slots", j.max_slots);
    j.session_id = json_get_int(m, "session_id", j.session_id);
    ingest_match_caps_from_json(m);
    char via[12] = "";
    json_get_str(m, "relay_via", via, sizeof via);
    g_lc.match_caps.relay_via_ice = std::strcmp(via, "ice") == 0;
    if (g_lc.match_caps.relay_via_ice) {
        g_lc.match_caps.valid = 1;
        // Needs both fields: "relay_via" of "ice" and "transport" of "host". With any other
        // transport the ordinary endpoint tests below decide.
        j.ice_launch = j.transport_host_relay;
    } else {
        j.ice_launch = 0;
    }

    // A usable relay takes the place of both endpoints before fill_peer_bind_from_join runs, so
    // whichever side this client is on, it works with the relay's address. A port of 0 counts as
    // no relay.
    if (!j.transport_ice && relay[0] && !endpoint_port_is_zero(relay)) {
        rewrite_relay_endpoint(relay, sizeof relay);
        copy_text(j.host_endpoint, sizeof j.host_endpoint, relay);
        copy_text(j.guest_endpoint, sizeof j.guest_endpoint, relay);
        g_lc.match_caps.valid = 1;
        g_lc.match_caps.force_input_relay = 1;
    } else if (g_lc.match_caps.valid) {
        g_lc.match_caps.force_input_relay = 0;
    }
    fill_peer_bind_from_join();
    parse_slots_array(m);

    // This path ends here and skips the endpoint tests, because its connections come from the hub
    // and not from the message.
    if (j.ice_launch) {
        if (ice_launch_prepare()) accept_launch();
        return;
    }
    const bool server_relay = !j.transport_host_relay && using_server_input_relay();
    // With fewer than two players reported the room's size stands in: a player_count of 1 and a
    // max_slots of 4 give 4, and a host without server relay then counts as a hub.
    const int count = j.player_count >= 2 ? j.player_count : j.max_slots;
    const bool hub_host = g_lc.is_host && count > 2 && !server_relay;
    const bool peer_missing = !j.peer_endpoint[0] || endpoint_port_is_zero(j.peer_endpoint);
    char transport2[24] = "";
    json_get_str(m, "transport", transport2, sizeof transport2);
    const char* p2p_line = "psx_lobby: launch transport=ice (peer-to-peer, signalled over the lobby)\n";
    // Each branch below sets this or returns. Plain ICE needs no endpoint. Server relay and a
    // guest need a peer endpoint with a port other than 0. A host needs its own endpoint, and also
    // the guest's when the match is for two; with more than two the guests come to it.
    bool accept;
    if (std::strcmp(transport2, "ice_p2p") == 0) {
        if (j.transport_ice) {
            std::fputs(p2p_line, stderr);
            accept = true;
        } else if (server_relay && !peer_missing) {
            accept = true;
        } else {
            std::fprintf(
                stderr,
                "psx_lobby: launch transport=ice_p2p refused — online lobbies require SFU (§108; upgrade "
                "lobby server)\n");
            copy_text(g_lc.last_error, sizeof g_lc.last_error, "sfu_required");
            g_lc.launch_pending = 0;
            return;
        }
    } else if (j.transport_ice) {
        std::fputs(p2p_line, stderr);
        accept = true;
    } else if (server_relay) {
        accept = !peer_missing;
    } else if (!j.host_endpoint[0]) {
        accept = false;
    } else if (!g_lc.is_host) {
        accept = !peer_missing;
    } else if (hub_host) {
        accept = true;
    } else {
        accept = j.guest_endpoint[0] != '\0';
    }
    if (!accept) {
        // A refused launch leaves in_lobby and the members alone, so the room goes on and a later
        // launch can succeed.
        copy_text(g_lc.last_error, sizeof g_lc.last_error, "missing_endpoints");
        g_lc.launch_pending = 0;
        return;
    }
    accept_launch();
}

// Sorts by type: 100 and 101 are ignored, the hub's own types go to the hub, 102 is a latency
// report, and the rest are queued for the match.
void on_signal(const LobbyJson& m) {
    const int type = json_get_int(m, "type", 0);
    const int flag = json_get_int(m, "flag", 0);
    static char text[2048];
    text[0] = '\0';
    json_get_str(m, "text", text, sizeof text);
    char from[40] = "";
    json_get_str(m, "from_player_id", from, sizeof from);
    if (type == 100 || type == 101) return;
    if (znet_host_ice_sig_is_ours(type)) {
        // The host ICE hub's own signalling.
        if (member_slot_for_player(from) < 0 || lobby_hub_push_signal(from, type, flag, text) != 0)
            std::fprintf(stderr, "psx_lobby: host-ice signal from \"%s\" refused (not a seated player)\n",
                         from);
        return;
    }
    if (type == 102) {
        const int slot = member_slot_for_player(from);
        // A report from someone without a seat has no place in seat_rtt_ms.
        if (slot < 0) return;
        int index = slot;
        // Seats 0 to 7 are their own index, and the four spectator seats follow as 8 to 11. With a
        // spectator base of 16, seat 18 gets 8 + 18 - 16 = 10, and seats 8 to 15 or above 19 are
        // ignored.
        if (slot > 7) {
            const int base = lobby_spectator_base();
            if (slot < base || slot > base + 3) return;
            index = 8 + slot - base;
        }
        char* end = nullptr;
        const long ms = std::strtol(text, &end, 10);
        // end equals text when there is no number at all. Text after the digits is accepted, so
        // "45 ms" reads as 45, and values outside 0 to 60000 are dropped.
        if (end == text || ms < 0 || ms > 60000) return;
        // The seat keeps the greatest report: after 55, a 40 changes nothing. The first report
        // always counts, as reset_rtt leaves -1.
        if (ms > g_lc.seat_rtt_ms[index]) g_lc.seat_rtt_ms[index] = static_cast<int>(ms);
        return;
    }
    // Closed until accept_launch opens it, so signals that come before a launch are not kept.
    if (!g_lc.signal_accept) return;
    // A full queue gives up its oldest signal for the new one. Tail stays count places after head,
    // modulo the ring size, and that must hold for any reader that takes from the head.
    if (g_lc.signal_count == kLobbySignalRing) {
        g_lc.signal_head = (g_lc.signal_head + 1) % kLobbySignalRing;
        --g_lc.signal_count;
    }
    LobbySignal& s = g_lc.signals[g_lc.signal_tail];
    s.type = type;
    s.flag = flag;
    copy_text(s.text, sizeof s.text, text);
    g_lc.signal_tail = (g_lc.signal_tail + 1) % kLobbySignalRing;
    ++g_lc.signal_count;
}

void on_error(const LobbyJson& m) {
    char code[64] = "";
    json_get_str(m, "code", code, sizeof code);
    // Stored before automatch looks at the error, so the code is kept even when automatch takes
    // the message over and the rest is skipped.
    copy_text(g_lc.last_error, sizeof g_lc.last_error, code);
    if (automatch_on_error(code, m)) return;
    // Cleared for every error that gets here, so the package list belongs to the latest
    // "need_mods" and not to an older refusal.
    g_lc.need_mods_count = 0;
    g_lc.need_mods_can_transfer = 0;
    if (std::strcmp(code, "need_mods") == 0) {
        const int n = parse_mod_pkg_array(m, "need_mods", g_lc.need_mods);
        if (n > 0) {
            g_lc.need_mods_count = n;
            g_lc.need_mods_can_transfer = json_get_bool(m, "can_transfer", 0);
        }
    }
    static const char* const kJoinCodes[] = {"bad_password",     "full",          "gone",
                                             "already_in_lobby", "lobby_limit",   "version_mismatch",
                                             "game_mismatch",    "disc_mismatch", "need_mods"};
    // In a room, an error that is not about joining, such as an unknown code, leaves the join data
    // alone. Outside a room any error ends the attempt to join.
    if (g_lc.in_lobby) {
        bool join_code = false;
        for (const char* c : kJoinCodes) join_code = join_code || std::strcmp(c, code) == 0;
        if (!join_code) return;
    }
    g_lc.join.valid = 0;
}

// Undoes what entering a room and accepting a launch have set, so the next room starts from
// nothing. It may run when no room was entered. The server chat stays, since it does not belong to
// a room.
void on_leave() {
    g_lc.chat_head = g_lc.chat_count = 0;
    discard_handoff();
    automatch_on_left();
    lobby_rtt_report_reset();
    g_lc.swap_ask_pending = 0;
    g_lc.swap_outgoing = 0;
    g_lc.match_launched = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
    g_lc.member_count = g_lc.local_ready = g_lc.all_ready = g_lc.launch_pending = 0;
    // Ids, endpoints, seat and transport flags all go at once, so a new field in LobbyJoinInfo is
    // reset here without further work.
    g_lc.join = LobbyJoinInfo{};
    g_lc.last_error[0] = '\0';
    g_host_adv_state = 0;
    g_host_adv_deadline_ms = 0;
    g_lc.in_lobby = g_lc.is_host = 0;
    g_lc.host_player_id[0] = '\0';
    g_lc.next_rtt_ping_ms = 0;
    lobby_reset_match_caps();
    reset_rtt();
}

}  // namespace

void lobby_reset_match_caps() { g_lc.match_caps = psx_lobby_default_match_caps(); }

void handle_server_json(const char* text) {
    if (!text) return;
    const char* why = nullptr;
    const LobbyJson message = lobby_json_parse(text, &why);
    if (message.is_discarded()) {
        // The log gets the size and the reason but not the text, which may hold credentials.
        std::fprintf(stderr, "psx_lobby: dropped a server message (%zu bytes): %s\n", std::strlen(text), why);
        return;
    }
    handle_server_message(message);
}

void handle_server_message(const LobbyJson& m) {
    char why[96];
    // Comes before any field is stored, so a message with one bad field changes nothing, not even
    // through its good ones.
    if (!lobby_message_check(m, why, sizeof why)) {
        std::fprintf(stderr, "psx_lobby: dropped a server message: %s\n", why);
        return;
    }
    char op[32] = "";
    // A message without an "op" is ignored silently. One longer than 31 characters is cut, and
    // then matches none of the names compared here.
    if (!json_get_str(m, "op", op, sizeof op) || !op[0]) return;
    if (std::strcmp(op, "welcome") == 0) {
        // The own id is stored first because host and chat lines are recognised by comparing with
        // it. The hello is queued ahead of the list request, and the flush at the end sends what
        // has been queued.
        json_get_str(m, "player_id", g_lc.player_id, sizeof g_lc.player_id);
        automatch_reset_all();
        queue_hello();
        std::fprintf(stderr, "psx_lobby: hello as \"%s\" for game \"%s\"\n", g_lc.display_name,
                     g_lc.game_name[0] ? g_lc.game_name : "(none)");
        queue_list_request();
        if (g_lc.connected) {
            queue_send("{\"op\":\"get_turn_credentials\"}");
            // Cleared again by the answer in on_turn_credentials, whether it grants or refuses.
            g_lc.turn_request_pending = 1;
        }
        flush_out_queue();
    } else if (std::strcmp(op, "turn_credentials") == 0) {
        on_turn_credentials(m);
    } else if (std::strcmp(op, "lobby_list") == 0) {
        on_lobby_list(m);
    } else if (std::strcmp(op, "created") == 0) {
        on_created(m);
    } else if (std::strcmp(op, "host_endpoint_ok") == 0) {
    } else if (std::strcmp(op, "joined") == 0) {
        on_joined(m);
    } else if (std::strcmp(op, "lobby_update") == 0) {
        on_lobby_update(m);
    } else if (std::strcmp(op, "launch") == 0) {
        on_launch(m);
    } else if (std::strcmp(op, "seat_swap_ask") == 0) {
        g_lc.swap_ask_pending = 1;
        json_get_str(m, "asker_player_id", g_lc.swap_asker_player_id, sizeof g_lc.swap_asker_player_id);
        json_get_str(m, "asker_name", g_lc.swap_asker_name, sizeof g_lc.swap_asker_name);
        // -1 means that the message named no seat.
        g_lc.swap_from_slot = json_get_int(m, "from_slot", -1);
    } else if (std::strcmp(op, "seat_swap_result") == 0) {
        // 2 stands for accepted and -1 for refused; a missing "accept" counts as refused, and
        // on_leave sets the value back to 0.
        g_lc.swap_outgoing = json_get_bool(m, "accept", 0) ? 2 : -1;
    } else if (std::strcmp(op, "server_chat") == 0) {
        chat_append(g_lc.server_chat, &g_lc.server_chat_head, &g_lc.server_chat_count, &g_lc.server_chat_seq,
                    m, false);
    } else if (std::strcmp(op, "chat") == 0) {
        // With true, a line flagged as the server's own can be marked as such; in the server chat
        // above the flag is not looked at.
        chat_append(g_lc.chat, &g_lc.chat_head, &g_lc.chat_count, &g_lc.chat_seq, m, true);
    } else if (std::strcmp(op, "signal") == 0) {
        on_signal(m);
    } else if (automatch_handle_op(op, m)) {
    } else if (std::strcmp(op, "error") == 0) {
        // automatch_handle_op is asked before this, so an op it claims does not reach the branches
        // from here on.
        on_error(m);
    } else if (std::strcmp(op, "lobby_closed") == 0 || std::strcmp(op, "left") == 0 ||
               std::strcmp(op, "kicked") == 0) {
        // Closed by the host, left by choice or kicked: the same clean-up serves all three, and no
        // reason is kept.
        on_leave();
    }
}
