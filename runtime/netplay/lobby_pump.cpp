// The online lobby client's per-call pump: the automatch probe's answer,
// the host relay and host ICE hub steps, the unclaimed ICE hand-off, the
// connection, the host's endpoint advertisement, the LAN beacon and the
// UDP and ICE latency probes to the room's other player with their path
// reports. Also the signal queue's controls and the relay status calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_host_ice.h"
#include "net/znet_host_relay.h"
#include "net/znet_ipv4.h"
#include "net/znet_lan_beacon.h"
#include "net/znet_rtt_probe.h"
#include "net/znet_stun.h"
#include "net/znet_text_copy.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_client_helpers.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"

namespace {

// Does one round of the online lobby's background work per psx_lobby_pump call: relay steps first,
// then the connection, and only when that succeeds the endpoint advertisement, LAN beacon and
// latency probes. The steps share the lobby state g_lc, and a pending launch closes the beacon and
// both probes. The probes are opened when first needed, reopened when their conditions return, and
// store what they measure under the other player's seat. A null handle below means closed, which
// is how each step knows whether to open one.
ZNetHostRelay* g_host_relay = nullptr;
ZNetLanBeacon* g_lan_beacon_pub = nullptr;
ZNetRttProbe* g_rtt_probe = nullptr;
ZNetIceRtt* g_ice_rtt = nullptr;
char g_ice_rtt_peer_id[40];
int g_ice_rtt_force_relay = 0;
std::int64_t g_ice_rtt_last_log_ms = 0;
char g_ice_path_reported[16];
std::int64_t g_ice_path_report_ms = 0;
// The last ICE latency a guest signalled, or -1 for none. Closing the ICE probe does not clear it;
// lobby_rtt_report_reset does.
int s_last_report = -1;

using znet_text::copy_text;

using lobby_client_helpers::connected;

bool caps_relay_over_ice() {
    return g_lc.match_caps.valid && g_lc.match_caps.relay_host && g_lc.match_caps.relay_via_ice;
}

// The room's other player: the first member with a player id other than
// ours (the first with any id when ours is not known yet).
const LobbyMember* room_peer() {
    for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers; ++i) {
        const LobbyMember& m = g_lc.members[i];
        if (!m.player_id[0]) continue;
        if (!g_lc.player_id[0] || std::strcmp(m.player_id, g_lc.player_id) != 0) return &m;
    }
    return nullptr;
}

using lobby_client_helpers::member_by_id;

bool port_of_bind(const char* bind, int* port) {
    const char* colon = std::strrchr(bind, ':');
    if (!colon) return false;
    char* end = nullptr;
    const long p = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end || p < 1 || p > 65535) return false;
    *port = static_cast<int>(p);
    return true;
}

using lobby_client_helpers::has_nonzero_port;

// Matches by text, with or without a port; the "127." prefix covers the whole loopback block, not
// just 127.0.0.1.
bool loopback_endpoint(const char* e) {
    return std::strncmp(e, "127.", 4) == 0 || std::strncmp(e, "::1:", 4) == 0 ||
           std::strncmp(e, "localhost:", 10) == 0 || std::strcmp(e, "::1") == 0 ||
           std::strcmp(e, "localhost") == 0;
}

void send_latency_signal(int ms) {
    char text[32];
    // The figure travels as decimal text, so 45 ms is sent as "45".
    std::snprintf(text, sizeof text, "%d", ms);
    psx_lobby_send_signal(102, 0, text);
}

// The pump's automatch round lives with automatch; the relay rounds here.
void step_host_relay() {
    // The relay is created on first use; if that fails, the next pump tries again.
    if (!g_host_relay && !(g_host_relay = znet_host_relay_create())) return;
    ZNetHostRelayUpdate u{};
    // This relay serves only rooms whose host relays without ICE, and it is off for spectators and
    // once a launch is pending.
    u.enabled = connected() && g_lc.in_lobby && g_lc.match_caps.valid && g_lc.match_caps.relay_host &&
                !g_lc.match_caps.relay_via_ice && !g_lc.launch_pending && !g_lc.join.local_is_spectator;
    u.is_host = g_lc.is_host ? 1u : 0u;
    int port = 0;
    if (!port_of_bind(g_lc.local_bind, &port)) {
        port = 0;
        // A host cannot relay without a known game port, so the relay is switched off; a guest
        // carries on with port 0.
        if (g_lc.is_host) u.enabled = 0;
    }
    u.game_port = static_cast<std::uint16_t>(port);
    u.probe_target = g_lc.join.host_endpoint;
    u.send_text = [](const char* json, void*) { return host_relay_send(json); };
    // The update is sent even when enabled is 0, so that the relay learns it has been switched
    // off.
    znet_host_relay_update(g_host_relay, &u);
}

void step_host_ice() {
    if (g_il.ready && lobby_now_ms() - g_il.prepared_ms > 60000) {
        // The game session did not claim the connections in time.
        psx_lobby_ice_discard();
    }
    lobby_hub_pump();
}

// A host in a room publishes its own beacon and returns; anyone else closes it and listens for the
// beacons of others.
void publish_beacon_if_host() {
    if (g_lc.is_host && g_lc.in_lobby) {
        if (g_lc.launch_pending) {
            znet_lan_beacon_close(&g_lan_beacon_pub);
            return;
        }
        // Opening can fail or be declined, so it is tried again on each pump while there is no
        // beacon.
        if (!g_lan_beacon_pub) lobby_lan_beacon_publish_update();
        if (g_lan_beacon_pub) znet_lan_beacon_publish_tick(g_lan_beacon_pub);
        return;
    }
    znet_lan_beacon_close(&g_lan_beacon_pub);
    if (!lobby_lan_listener_open()) return;
    // Measuring starts only when the listener picked something up and no list round is running.
    // One listing with a negative rtt_ms, meaning not measured, is enough to start it.
    if (lobby_lan_listener_pump() > 0 && g_lc.listing_count > 0 && !lobby_list_rtt_active()) {
        for (int i = 0; i < g_lc.listing_count; ++i)
            if (g_lc.listings[i].rtt_ms < 0) {
                lobby_list_rtt_start(0);
                break;
            }
    }
}

// The host's public endpoint, advertised once per room.
void advertise_host_endpoint() {
    // State 1 means an advertisement is due, 2 that it has been dealt with, and 0 that there is
    // none to make.
    if (g_host_adv_state != 1) return;
    if (!g_lc.is_host || !g_lc.in_lobby || g_lc.launch_pending) {
        g_host_adv_state = 0;
        g_host_adv_deadline_ms = 0;
        return;
    }
    // With the server relaying input, no endpoint is advertised, so the step is marked done
    // without sending.
    if (using_server_input_relay()) {
        g_host_adv_state = 2;
        return;
    }
    const LobbyTurnCredentials turn = psx_lobby_turn_credentials();
    // The credentials may name a STUN server, so discovery waits for them until the deadline and
    // then goes ahead without them.
    if (!turn.valid && lobby_now_ms() < g_host_adv_deadline_ms) return;
    if (!g_lc.local_bind[0]) {
        g_host_adv_state = 2;
        return;
    }
    char* endpoint = g_lc.join.host_endpoint;
    // A loopback endpoint already set is kept and advertised as it is, with no discovery.
    if (!(endpoint[0] && loopback_endpoint(endpoint))) {
        lobby_rtt_close();  // it may hold the game port
        int port = 7777;
        char host[64];
        int parsed = 0;
        if (endpoint_host_port(g_lc.local_bind, host, sizeof host, &parsed) && parsed >= 1 && parsed <= 65535)
            port = parsed;
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "0.0.0.0:%d", port);
        int rc = -1;
        bool found = false;
        // Attempts 0 and 1 use the credentials' STUN server if there is one, 2 and 3 the default.
        // Even attempts bind to the local address, odd ones to all interfaces on the same port.
        for (int attempt = 0; attempt < 4 && !found; ++attempt) {
            ZNetStunConfig settings;
            znet_external_ipv4_config_init(&settings);
            if (attempt < 2 && turn.valid && turn.stun_host[0]) {
                settings.server_host = turn.stun_host;
                settings.server_port = static_cast<std::uint16_t>(turn.stun_port);
            }
            const char* bind = (attempt % 2 == 0 && g_lc.local_bind[0]) ? g_lc.local_bind : fallback;
            char out[64] = "";
            rc = znet_external_udp_endpoint_discover(&settings, bind, out, sizeof out);
            // A successful answer is not enough: a private address is no use to players outside
            // the network, so the next attempt follows.
            if (rc == 0 && endpoint_is_public_ipv4(out)) {
                copy_text(endpoint, sizeof g_lc.join.host_endpoint, out);
                found = true;
            } else if (rc == 0) {
                std::fprintf(
                    stderr, "psx_lobby: STUN mapped private %s (bind=%s stun=%s) — retrying\n", out, bind,
                    settings.server_host && settings.server_host[0] ? settings.server_host : "(default)");
            }
        }
        if (!found) {
            // A last answer that was private leaves rc at 0, which would log as success, so it is
            // turned into -1.
            if (rc == 0) rc = -1;
            std::fprintf(stderr, "psx_lobby: STUN advertise failed (%d) — keeping %s%s\n", rc,
                         endpoint[0] ? endpoint : "(none)",
                         endpoint_is_public_ipv4(endpoint) ? "" : " (use LAN beacon for local list RTT)");
        }
        // Reopens the probe closed above; this has to wait until discovery has finished with the
        // port.
        lobby_rtt_ensure();
    }
    lobby_lan_beacon_publish_update();
    // Marked done even when discovery failed, otherwise up to four attempts would run again on
    // every pump.
    g_host_adv_state = 2;
    if (endpoint[0]) {
        char escaped[136];
        json_escape(endpoint, escaped, sizeof escaped);
        char text[200];
        std::snprintf(text, sizeof text, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", escaped);
        queue_send(text);
        // Before the connection is upgraded the message stays queued.
        if (g_lc.upgraded) flush_out_queue();
        std::fprintf(stderr, "psx_lobby: advertised host_endpoint=%s (LAN via local beacon)\n", endpoint);
    }
}

// The UDP latency probe to the room peer.
void step_udp_probe() {
    if (!g_lc.in_lobby || g_lc.launch_pending || g_lc.match_launched || using_server_input_relay()) {
        lobby_rtt_close();
        return;
    }
    lobby_rtt_ensure();
    if (!g_rtt_probe) return;
    int ms = -1;
    if (znet_rtt_probe_pump(g_rtt_probe, &ms) == 1) {
        const LobbyMember* peer = room_peer();
        if (peer && ms >= 0) lobby_rtt_store_for_peer(peer->player_id, ms);
        // Only a guest signals its figure; the host just stores what it measures.
        if (!g_lc.is_host && ms >= 0) send_latency_signal(ms);
    }
    const std::int64_t now = lobby_now_ms();
    // Pings go out at least 2.5 seconds apart, and only once the probe knows where the peer is.
    if (now >= g_lc.next_rtt_ping_ms && znet_rtt_probe_peer_known(g_rtt_probe)) {
        znet_rtt_probe_ping(g_rtt_probe);
        g_lc.next_rtt_ping_ms = now + 2500;
    }
}

void reset_ice_probe_memory() {
    g_ice_rtt_peer_id[0] = '\0';
    g_ice_rtt_force_relay = 0;
    g_ice_rtt_last_log_ms = 0;
    g_ice_path_reported[0] = '\0';
    g_ice_path_report_ms = 0;
}

// Sorts ICE candidate types into the reported classes: host, srflx and prflx are direct
// connections. Any other text, such as that of a path not yet chosen, gives null and is not
// reported.
const char* path_class(const char* path) {
    if (!std::strcmp(path, "host") || !std::strcmp(path, "srflx") || !std::strcmp(path, "prflx"))
        return "direct";
    if (!std::strcmp(path, "relay")) return "relay";
    if (!std::strcmp(path, "failed")) return "fail";
    return nullptr;
}

// The ICE latency probe, its path reports and the credentials it
// needs. False when the pump should go on to the list round at once.
void step_ice_probe() {
    if (!g_lc.in_lobby || g_lc.launch_pending || g_lc.match_launched || g_lc.member_count < 2 ||
        caps_relay_over_ice()) {
        lobby_ice_rtt_close();
        return;
    }
    const LobbyTurnCredentials turn = psx_lobby_turn_credentials();
    if (!turn.valid) {
        // One credentials request is outstanding at a time, and none is sent before the retry
        // time.
        if (!g_lc.turn_request_pending && connected() && lobby_now_ms() >= g_turn_retry_at_ms) {
            queue_send("{\"op\":\"get_turn_credentials\"}");
            g_lc.turn_request_pending = 1;
        }
        return;
    }
    const int force = g_lc.match_caps.valid ? g_lc.match_caps.force_turn : 0;
    const LobbyMember* peer = room_peer();
    if (!peer) {
        lobby_ice_rtt_close();
        return;
    }
    // Closing the probe may have turned signal acceptance off, and a new one needs the peer's
    // signals to connect.
    g_lc.signal_accept = 1;
    // A session is tied to one peer and one relay mode. When either changes it is closed and the
    // queued signals are dropped, since they belong to the old session.
    if (g_ice_rtt &&
        (std::strcmp(g_ice_rtt_peer_id, peer->player_id) != 0 || g_ice_rtt_force_relay != force)) {
        znet_ice_rtt_close(&g_ice_rtt);
        reset_ice_probe_memory();
        g_lc.signal_head = g_lc.signal_tail = g_lc.signal_count = 0;
        g_lc.signal_accept = 1;
    }
    if (!g_ice_rtt) {
        ZNetIceConfig c{};
        c.stun_host = kZNetStunBuiltinHost;
        c.stun_port = kZNetStunDefaultPort;
        if (turn.stun_host[0]) {
            c.stun_host = turn.stun_host;
            c.stun_port = static_cast<std::uint16_t>(turn.stun_port > 0 ? turn.stun_port : 3478);
        }
        // TURN is configured only when host, user name and password are all present.
        const bool full_turn = turn.turn_host[0] && turn.username[0] && turn.password[0];
        if (full_turn) {
            c.turn_host = turn.turn_host;
            c.turn_port = static_cast<std::uint16_t>(turn.turn_port > 0 ? turn.turn_port : 3478);
            c.turn_user = turn.username;
            c.turn_password = turn.password;
        }
        // ICE needs one controlling side, so the host takes that role and a guest the other.
        c.controlling = g_lc.is_host ? 1 : 0;
        c.force_relay = force ? 1 : 0;
        ZNetIpv4Entry addresses[8];
        if (znet_ipv4_enumerate(addresses, 8) > 0) c.bind_address = addresses[0].address;
        c.local_port = 0;
        // A forced relay cannot connect without TURN, so nothing is opened and the next pump
        // checks again.
        if (force && !full_turn) return;
        if (znet_ice_rtt_open(&g_ice_rtt, &c, lobby_ice_rtt_emit, nullptr) != 0) return;
        copy_text(g_ice_rtt_peer_id, sizeof g_ice_rtt_peer_id, peer->player_id);
        g_ice_rtt_force_relay = force;
        std::fprintf(stderr, "psx_lobby: ICE RTT probe start (controlling=%d force_relay=%d)\n",
                     c.controlling, c.force_relay);
    }
    while (g_lc.signal_count > 0) {
        const LobbySignal& s = g_lc.signals[g_lc.signal_head];
        ZNetSignal sig{};
        // The two sides number signal types differently: 1 becomes 2 and 3 becomes 4, while others
        // pass unchanged.
        sig.type = static_cast<std::uint32_t>(s.type == 1 ? 2 : s.type == 3 ? 4 : s.type);
        sig.flag = static_cast<std::uint8_t>(s.flag);
        sig.seat = 255;
        copy_text(sig.text, 2048, s.text);
        // s refers to the ring slot, so its text is copied out before the slot is given up. The
        // head wraps to 0 at the end of the ring.
        g_lc.signal_head = (g_lc.signal_head + 1) % kLobbySignalRing;
        --g_lc.signal_count;
        znet_ice_rtt_push_signal(g_ice_rtt, &sig);
    }
    znet_ice_rtt_pump(g_ice_rtt);
    const int ms = znet_ice_rtt_ms(g_ice_rtt);
    if (ms >= 0) {
        lobby_rtt_store_for_peer(g_ice_rtt_peer_id, ms);
        // A guest signals only a changed figure, so a steady latency causes no traffic.
        if (!g_lc.is_host && ms != s_last_report) {
            send_latency_signal(ms);
            s_last_report = ms;
        }
    }
    char path[16];
    znet_ice_rtt_selected_path(g_ice_rtt, path, sizeof path);
    const std::int64_t now = lobby_now_ms();
    if (g_ice_rtt_last_log_ms == 0 || now - g_ice_rtt_last_log_ms >= 3000) {
        std::fprintf(stderr, "psx_lobby: ICE RTT state=%s path=%s rtt=%d\n",
                     znet_ice_state_name(znet_ice_rtt_state(g_ice_rtt)), path, ms);
        // Zero means never logged, so a clock reading of 0 is stored as 1.
        g_ice_rtt_last_log_ms = now ? now : 1;
    }
    const char* cls = path_class(path);
    // Reported only with exactly two members, where the path can belong to just one pair. It is
    // sent on a change of class and repeated after 10 seconds.
    if (g_lc.member_count == 2 && cls &&
        (std::strcmp(cls, g_ice_path_reported) != 0 || now - g_ice_path_report_ms >= 10000)) {
        char text[96];
        std::snprintf(text, sizeof text, "{\"op\":\"path_report\",\"path\":\"%s\"}", cls);
        queue_send(text);
        if (g_lc.upgraded) flush_out_queue();
        copy_text(g_ice_path_reported, sizeof g_ice_path_reported, cls);
        g_ice_path_report_ms = now ? now : 1;
        std::fprintf(stderr, "psx_lobby: path_report %s (telemetry)\n", cls);
    }
}

}  // namespace

void psx_lobby_pump() {
    // These three run even when the connection step fails and ends the round, so relay and ICE
    // work goes on without the lobby connection.
    lobby_automatch_pump_probe();
    step_host_relay();
    step_host_ice();
    if (!lobby_pump_connection()) return;
    advertise_host_endpoint();
    publish_beacon_if_host();
    step_udp_probe();
    step_ice_probe();
    lobby_list_rtt_pump();
}

void lobby_rtt_close() { znet_rtt_probe_close(&g_rtt_probe); }

void lobby_rtt_report_reset() { s_last_report = -1; }

int lobby_ice_rtt_close() {
    znet_ice_rtt_close(&g_ice_rtt);
    reset_ice_probe_memory();
    const int launched = g_lc.launch_pending || g_lc.match_launched;
    // Acceptance stays on once a launch is pending or has happened, so signals arriving for the
    // match are not turned away.
    if (!launched) g_lc.signal_accept = 0;
    return launched;
}

void lobby_relay_leave() {
    if (g_host_relay) znet_host_relay_leave(g_host_relay);
}

void lobby_lan_beacon_publish_update() {
    // This guard leaves an open beacon alone; publish_beacon_if_host closes it when the room ends
    // or a launch begins.
    if (!g_lc.is_host || !g_lc.in_lobby || !g_lc.join.lobby_id[0] || g_lc.launch_pending) return;
    char host[64];
    int port = 0;
    int octets[4];
    if (endpoint_host_port(g_lc.local_bind, host, sizeof host, &port) && port >= 1 && port <= 65535 &&
        parse_ipv4_dotted(host, octets) && ipv4_is_private(host)) {
        if (g_lan_beacon_pub || znet_lan_beacon_publish_open(&g_lan_beacon_pub, 0) == 0) {
            char endpoint[80];
            std::snprintf(endpoint, sizeof endpoint, "%s:%d", host, port);
            if (znet_lan_beacon_publish_set(g_lan_beacon_pub, g_lc.join.lobby_id, endpoint, g_lc.game_name) ==
                0) {
                std::fprintf(stderr, "psx_lobby: LAN beacon publish %s → %s\n", g_lc.join.lobby_id, endpoint);
                return;
            }
        }
    }
    // Reached when the address is unsuitable or publishing failed, so no beacon with outdated
    // details stays open.
    znet_lan_beacon_close(&g_lan_beacon_pub);
}

void lobby_lan_beacon_publish_close() { znet_lan_beacon_close(&g_lan_beacon_pub); }

void lobby_rtt_ensure() {
    if (!g_lc.in_lobby || g_lc.launch_pending || g_lc.match_launched || using_server_input_relay()) {
        lobby_rtt_close();
        return;
    }
    if (!g_rtt_probe) {
        // The probe is opened without a bind address when none is known, or for a guest in a room
        // of three or more slots.
        const bool unbound = !g_lc.local_bind[0] || (!g_lc.is_host && g_lc.join.max_slots >= 3);
        if (znet_rtt_probe_open(&g_rtt_probe, unbound ? nullptr : g_lc.local_bind) != 0) return;
    }
    // Set on every call, so a changed endpoint is picked up. A guest without a peer endpoint uses
    // the host's; a host has no such fallback.
    if (has_nonzero_port(g_lc.join.peer_endpoint))
        znet_rtt_probe_set_peer(g_rtt_probe, g_lc.join.peer_endpoint);
    else if (!g_lc.is_host && has_nonzero_port(g_lc.join.host_endpoint))
        znet_rtt_probe_set_peer(g_rtt_probe, g_lc.join.host_endpoint);
}

void lobby_rtt_store_for_peer(const char* player_id, int ms) {
    const LobbyMember* m = player_id ? member_by_id(player_id) : nullptr;
    if (!m || m->slot < 0) return;
    int index;
    const int base = lobby_spectator_base();
    // Slots 0..7 map to themselves and the four spectator slots to 8..11, so slot base + 2 is
    // stored at index 10. Other slots are ignored.
    if (m->slot <= 7)
        index = m->slot;
    else if (m->slot >= base && m->slot <= base + 3)
        index = 8 + m->slot - base;
    else
        return;
    // The highest figure is kept: 40 followed by 30 leaves 40.
    if (ms > g_lc.seat_rtt_ms[index]) g_lc.seat_rtt_ms[index] = ms;
}

void psx_lobby_clear_signals() { g_lc.signal_head = g_lc.signal_tail = g_lc.signal_count = 0; }

void psx_lobby_set_ice_signal_accept(int on) { g_lc.signal_accept = on != 0; }

void psx_lobby_clear_launch_pending() {
    // Cleared before the probe is closed, because lobby_ice_rtt_close reads this flag to decide
    // whether to stop accepting signals.
    g_lc.launch_pending = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
}

void psx_lobby_resume_waiting_room_rtt() {
    // Cleared first for the same reason; the pump reopens the probes on a later round if the room
    // still calls for them.
    g_lc.match_launched = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
}

int psx_lobby_host_relay_status(ZNetHostRelayStatus* out) {
    if (!out) return 0;
    znet_host_relay_status(g_host_relay, out);
    return out->role != 0;
}

void psx_lobby_host_relay_release_port() {
    if (g_host_relay) znet_host_relay_release_port(g_host_relay);
}

int psx_lobby_ice_available() { return znet_host_ice_available(); }
// Stores and returns the value reduced to 0 or 1, so passing 5 returns 1.
int psx_lobby_set_relay_host_pref(int on) { return g_relay_host_pref = on != 0; }
int psx_lobby_set_relay_via_ice_pref(int on) { return g_relay_via_ice_pref = on != 0; }
int psx_lobby_relay_host_pref() { return g_relay_host_pref; }
int psx_lobby_relay_via_ice_pref() { return g_relay_via_ice_pref; }
