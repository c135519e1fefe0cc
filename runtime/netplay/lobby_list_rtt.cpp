// The room list's latency round: one UDP probe pings every listed room's
// candidate endpoints (the LAN beacon's, LAN addresses on this machine's
// networks, other LAN addresses, then the public one) with stamps, and the
// first answer of each room gives its latency. Also the LAN beacon
// listener the round and the pump share.
#include <cstdio>
#include <cstring>

#include "net/znet_ipv4.h"
#include "net/znet_lan_beacon.h"
#include "net/znet_os.h"
#include "net/znet_rtt_probe.h"
#include "netplay/lobby_state.h"

namespace {

// Room for 32 listings with the five candidates each that add_candidate allows (32 * 5 = 160).
constexpr int kMaxPending = 160;

// The listener outlives a round: end_round closes the probe but leaves this open, until
// lobby_lan_listener_close.
ZNetLanBeacon* g_lan_beacon_listen = nullptr;
ZNetRttProbe* g_list_rtt_probe = nullptr;
int g_list_rtt_active = 0;
std::int64_t g_list_rtt_deadline_ms = 0;
int g_list_rtt_on_next_list = 0;
// The three arrays below run in parallel: entry k is one ping sent, with its stamp, the index of
// its room in g_lc.listings and whether its answer is still awaited. Entries from
// g_list_rtt_pend_count on are unused.
int g_list_rtt_pend_count = 0;
int g_list_rtt_pend_active[kMaxPending];
int g_list_rtt_lobby_idx[kMaxPending];
std::uint64_t g_list_rtt_sent_ts[kMaxPending];

// Also the way back to the idle state before a new round and when a round sent no ping, so it has
// to work with no probe open.
void end_round() {
    znet_rtt_probe_close(&g_list_rtt_probe);
    g_list_rtt_active = 0;
    g_list_rtt_pend_count = 0;
    std::memset(g_list_rtt_pend_active, 0, sizeof g_list_rtt_pend_active);
    std::memset(g_list_rtt_lobby_idx, 0, sizeof g_list_rtt_lobby_idx);
    std::memset(g_list_rtt_sent_ts, 0, sizeof g_list_rtt_sent_ts);
}

// A private IPv4 "a.b.c.d:port" endpoint: its first three numbers packed.
bool private_endpoint(const char* endpoint, std::uint32_t* net24) {
    char host[64];
    int port = 0, o[4];
    // net24 is written on success alone. A host whose first numbers are 192, 168 and 1 gives
    // 0xC0A801, so two endpoints with equal values share their first 24 bits.
    if (!endpoint_host_port(endpoint, host, sizeof host, &port) || port < 1 || port > 65535) return false;
    if (!parse_ipv4_dotted(host, o) || !ipv4_is_private(host)) return false;
    *net24 = (static_cast<std::uint32_t>(o[0]) << 16) | (static_cast<std::uint32_t>(o[1]) << 8) |
             static_cast<std::uint32_t>(o[2]);
    return true;
}

void add_candidate(char (*list)[64], int* n, const char* endpoint) {
    // Callers add in order of preference, since the first five different endpoints stay and later
    // ones are ignored. A repeated endpoint would cost a second ping for the same answer.
    if (*n >= 5 || !endpoint[0]) return;
    for (int i = 0; i < *n; ++i)
        if (std::strcmp(list[i], endpoint) == 0) return;
    std::snprintf(list[(*n)++], 64, "%s", endpoint);
}

}  // namespace

int lobby_lan_listener_open() {
    // Nonzero when the listener is open, whether it was before or is opened now, so repeated calls
    // do no harm.
    return g_lan_beacon_listen || znet_lan_beacon_listen_open(&g_lan_beacon_listen, 0) == 0;
}

int lobby_lan_listener_pump() { return znet_lan_beacon_listen_pump(g_lan_beacon_listen); }

void lobby_lan_listener_close() { znet_lan_beacon_close(&g_lan_beacon_listen); }

void lobby_list_rtt_stop() { end_round(); }

int lobby_list_rtt_active() { return g_list_rtt_active; }

void lobby_list_rtt_on_next_list() { g_list_rtt_on_next_list = 1; }

// Reading clears the request, so one request affects one list and not those after it.
int lobby_list_rtt_take_on_next_list() {
    const int was = g_list_rtt_on_next_list;
    g_list_rtt_on_next_list = 0;
    return was;
}

// Without remeasure_all, rooms that already have a latency are passed over and keep it. A round
// replaces the one before: its probe is closed and its unanswered pings are forgotten.
void lobby_list_rtt_start(int remeasure_all) {
    end_round();
    if (g_lc.listing_count <= 0) return;
    // Pumped before the lookups below, so that beacons which have already arrived can supply an
    // endpoint. Without a listener the round goes on with the listed endpoints.
    if (lobby_lan_listener_open()) lobby_lan_listener_pump();
    if (znet_rtt_probe_open(&g_list_rtt_probe, nullptr) != 0) return;
    std::uint32_t own[8];
    int own_count = 0;
    ZNetIpv4Entry addresses[16];
    const int found = znet_ipv4_enumerate(addresses, 16);
    for (int i = 0; i < found && own_count < 8; ++i) {
        char with_port[32];
        // private_endpoint wants a port between 1 and 65535, so a dummy port 1 is added; 15
        // characters are the longest dotted IPv4 address.
        std::snprintf(with_port, sizeof with_port, "%.15s:1", addresses[i].address);
        if (private_endpoint(with_port, &own[own_count])) ++own_count;
    }
    for (int li = 0; li < g_lc.listing_count && li < kLobbyMaxListings; ++li) {
        LobbyRoomListing& l = g_lc.listings[li];
        if (remeasure_all) l.rtt_ms = -1;
        else if (l.rtt_ms >= 0) continue;
        char list[5][64];
        int n = 0;
        char beacon[64] = "";
        if (g_lan_beacon_listen && znet_lan_beacon_lookup(g_lan_beacon_listen, l.lobby_id, beacon, sizeof beacon) &&
            !endpoint_port_is_zero(beacon))
            add_candidate(list, &n, beacon);
        // The first pass takes the LAN addresses that share their first three numbers with one of
        // this machine's, the second takes the others. When no own network is known, nothing
        // matches in the first pass and all private addresses come in the second.
        for (int pass = 0; pass < 2; ++pass) {
            for (int e = 0; e < l.lan_endpoint_count && e < 4; ++e) {
                std::uint32_t net = 0;
                if (!private_endpoint(l.lan_endpoints[e], &net)) continue;
                bool same = false;
                for (int k = 0; k < own_count; ++k) same = same || own[k] == net;
                if ((pass == 0) == same || (pass == 1 && own_count == 0)) add_candidate(list, &n, l.lan_endpoints[e]);
            }
        }
        if (l.host_endpoint[0] && !endpoint_port_is_zero(l.host_endpoint)) add_candidate(list, &n, l.host_endpoint);
        for (int c = 0; c < n && g_list_rtt_pend_count < kMaxPending; ++c) {
            std::uint64_t stamp = 0;
            // One probe serves all rooms, so the peer is set anew before each ping. A candidate
            // that fails here or at the ping takes no pending entry, and the round does not wait
            // for it.
            if (znet_rtt_probe_set_peer(g_list_rtt_probe, list[c]) != 0) continue;
            if (znet_rtt_probe_ping_ts(g_list_rtt_probe, &stamp) < 0) continue;
            const int k = g_list_rtt_pend_count++;
            g_list_rtt_pend_active[k] = 1;
            g_list_rtt_lobby_idx[k] = li;
            g_list_rtt_sent_ts[k] = stamp;
        }
    }
    if (g_list_rtt_pend_count > 0) {
        g_list_rtt_active = 1;
        // Rooms that have not answered within 1.5 s of the last ping keep the latency they had at
        // the start, which is -1 for those pinged here.
        g_list_rtt_deadline_ms = lobby_now_ms() + 1500;
    } else {
        end_round();
    }
}

void lobby_list_rtt_pump() {
    if (!g_list_rtt_active || !g_list_rtt_probe) return;
    int ms = -1;
    std::uint64_t stamp = 0;
    // The budget bounds the work of one call; answers left over are read by the next one.
    for (ZNetPumpBudget budget;
         budget.more() && znet_rtt_probe_pump_ex(g_list_rtt_probe, &ms, &stamp) == 1;) {
        int hit = -1;
        for (int k = 0; k < g_list_rtt_pend_count && hit < 0; ++k)
            if (g_list_rtt_pend_active[k] && g_list_rtt_sent_ts[k] == stamp) hit = k;
        // An unknown stamp, or one of a room that has already been answered for, is skipped.
        if (hit < 0) continue;
        const int li = g_list_rtt_lobby_idx[hit];
        if (li >= 0 && li < g_lc.listing_count && g_lc.listings[li].rtt_ms < 0) g_lc.listings[li].rtt_ms = ms;
        // The first answer settles the room: its other candidates are no longer awaited, so a
        // slower path cannot count and the round can end early.
        for (int k = 0; k < g_list_rtt_pend_count; ++k)
            if (g_list_rtt_lobby_idx[k] == li) g_list_rtt_pend_active[k] = 0;
    }
    bool any = false;
    for (int k = 0; k < g_list_rtt_pend_count; ++k) any = any || g_list_rtt_pend_active[k];
    // Tested after the answers were read, so those already waiting at the deadline can still
    // count.
    if (!any || lobby_now_ms() >= g_list_rtt_deadline_ms) end_round();
}
