// LAN room discovery: the scan, the beacons it collects, the list of
// discovered rooms with its pruning, and the two rooms added without a
// beacon (the host's own, and the state file's).

#include "netplay/lan_discovery.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_os.h"
#include "netplay/lan_lobby.h"
#include "netplay/lan_text.h"
#include "netplay/lobby_prefs.h"

// The first g_lnch_lan_discovered_n entries are in use, with one entry for each endpoint text.
LanDiscoveredRoom g_lnch_lan_discovered[kLanDiscoveredMax];
int g_lnch_lan_discovered_n = 0;
// A valid socket means a scan is running; start and pump both decide by it.
std::int64_t g_lan_browse_sock = kZNetInvalidSocket;
std::uint32_t g_lan_browse_t0 = 0;
std::uint32_t g_lan_browse_deadline = 0;
// Set when the state file's room should be offered once the scan ends, after beacons have had
// their chance.
int g_lan_browse_file_pending = 0;
int g_lnch_lan_latency_ms = -1;

namespace {

// A scan probes each port from here to kBrowseLastPort, 32 in all.
constexpr int kBrowseFirstPort = 7777;
constexpr int kBrowseLastPort = 7808;
constexpr int kBrowseRecvMax = 1023;

// The state file's room itself, even while this process is a remote guest.
bool read_file_room(AeLanLobbyState* room) {
    // The flag is cleared just for the read and put back whether or not it succeeded.
    const bool remote = g_lnch_remote_lan;
    g_lnch_remote_lan = false;
    const bool ok = ae_np_read_lan_state(room);
    g_lnch_remote_lan = remote;
    return ok;
}

// An entry for a room read from the state file, with the host's current
// preferences.
LanDiscoveredRoom entry_of(const AeLanLobbyState& room, int latency_ms, std::uint32_t now) {
    LanDiscoveredRoom e{};
    std::snprintf(e.endpoint, sizeof e.endpoint, "%s", room.endpoint.c_str());
    std::snprintf(e.name, sizeof e.name, "%s", room.room_name.empty() ? "LAN Lobby" : room.room_name.c_str());
    std::snprintf(e.game, sizeof e.game, "%s", room.game_name.empty() ? "PSX" : room.game_name.c_str());
    // Players are the named seats; the second bound keeps the loop within kLanMaxSeats when the
    // file gives a larger number.
    for (int i = 0; i < room.max_seats && i < kLanMaxSeats; ++i)
        if (!room.slot_names[i].empty()) ++e.players;
    e.max_players = room.max_seats < 2 ? 2 : room.max_seats;
    e.has_password = room.password.empty() ? 0 : 1;
    e.latency_ms = latency_ms;
    e.input_delay = lnch_clamp_input_delay(g_lnch_lobby_input_delay);
    e.input_prediction = lnch_clamp_input_prediction(g_lnch_lobby_input_prediction);
    e.rollback = g_lnch_rollback ? 1 : 0;
    // A session id of 0 is replaced by 1, as take_beacon does, so listed rooms from both sources
    // follow one rule.
    e.session_id = room.session_id ? room.session_id : 1u;
    e.last_seen_ms = now;
    return e;
}

// One beacon into the list; false when its layout is not a beacon's.
bool take_beacon(char* body, const sockaddr_in& from, std::uint32_t read_at) {
    char* p = body;
    char* f[10] = {};
    // Name, game, endpoint, players, seats and password flag must all be there, and so must the
    // session id after them. The three settings that follow may be missing and then get defaults.
    for (int i = 0; i < 6; ++i) {
        f[i] = lan_cut_line(&p);
        if (!f[i]) return false;
    }
    f[6] = lan_cut_last_field(&p);
    if (!f[6]) return false;
    for (int i = 7; i < 10; ++i) f[i] = lan_cut_last_field(&p);

    LanDiscoveredRoom e{};
    char address[INET_ADDRSTRLEN];
    // The host address comes from the datagram's source, and only the port from the beacon's text,
    // so the entry names an address the reply really came from. The text is used whole only if the
    // conversion fails.
    if (inet_ntop(AF_INET, &from.sin_addr, address, sizeof address))
        std::snprintf(e.endpoint, sizeof e.endpoint, "%s:%d", address, ae_np_lan_endpoint_port(f[2]));
    else
        std::snprintf(e.endpoint, sizeof e.endpoint, "%s", f[2]);
    std::snprintf(e.name, sizeof e.name, "%s", f[0]);
    std::snprintf(e.game, sizeof e.game, "%s", f[1]);
    e.players = static_cast<int>(lan_number(f[3]));
    e.max_players = lan_clamp(lan_number(f[4]), 2, kLanMaxSeats);
    e.has_password = lan_number(f[5]) != 0;
    const std::uint32_t session = static_cast<std::uint32_t>(std::strtoul(f[6], nullptr, 10));
    e.session_id = session ? session : 1u;
    e.input_delay = f[7] ? lan_clamp(lan_number(f[7]), 2, 20) : 6;
    e.input_prediction = f[8] ? lan_clamp(lan_number(f[8]), 2, 16) : 10;
    e.rollback = f[9] ? lan_number(f[9]) != 0 : 1;
    // Measured from the start of the scan, so it includes the host's answering time and any wait
    // before the pump read the datagram. It needs g_lan_browse_t0, which the pump resets when the
    // scan closes.
    e.latency_ms = static_cast<int>(read_at - g_lan_browse_t0);
    e.last_seen_ms = ae_np_lan_now_ms();
    ae_np_lan_discovered_upsert(e);
    return true;
}

}  // namespace

// The endpoint is the key: a known room is overwritten in place and keeps its position, and a room
// without an endpoint is ignored. In a full list the new room replaces the one with the smallest
// last_seen_ms.
void ae_np_lan_discovered_upsert(const LanDiscoveredRoom& room) {
    if (!room.endpoint[0]) return;
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i) {
        if (std::strcmp(g_lnch_lan_discovered[i].endpoint, room.endpoint) == 0) {
            g_lnch_lan_discovered[i] = room;
            return;
        }
    }
    if (g_lnch_lan_discovered_n < kLanDiscoveredMax) {
        g_lnch_lan_discovered[g_lnch_lan_discovered_n++] = room;
        return;
    }
    int oldest = 0;
    for (int i = 1; i < kLanDiscoveredMax; ++i)
        if (g_lnch_lan_discovered[i].last_seen_ms < g_lnch_lan_discovered[oldest].last_seen_ms) oldest = i;
    g_lnch_lan_discovered[oldest] = room;
}

void ae_np_lan_discovered_prune(std::uint32_t now) {
    int kept = 0;
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i) {
        // Unsigned subtraction gives the right age across a wrap of the clock: now 5 and last seen
        // 0xFFFFFFFB give 10 ms.
        if (now - g_lnch_lan_discovered[i].last_seen_ms <= kLanDiscoveredKeepMs)
            g_lnch_lan_discovered[kept++] = g_lnch_lan_discovered[i];
    }
    g_lnch_lan_discovered_n = kept;
}

// Sends the probes and returns without waiting; ae_np_lan_browse_pump collects the answers. A call
// during a running scan changes nothing, not even its deadline.
void ae_np_lan_browse_start(int window_ms) {
    if (znet_os_socket_valid(g_lan_browse_sock)) return;
    znet_os_startup();
    std::int64_t s = znet_os_socket_create_dgram();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!znet_os_socket_valid(s) || znet_os_set_nonblocking(s) != 0 || znet_os_setsockopt_broadcast(s, 1) != 0 ||
        znet_os_bind(s, &any) != 0) {
        // The global socket is still invalid here, which is how ae_np_lan_rescan sees that no scan
        // began.
        znet_os_socket_destroy(&s);
        return;
    }
    static const char kBrowse[] = "VESK1 BROWSE\n";
    sockaddr_in all{};
    all.sin_family = AF_INET;
    all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    for (int port = kBrowseFirstPort; port <= kBrowseLastPort; ++port) {
        all.sin_port = htons(static_cast<uint16_t>(port));
        // The result is not looked at: a port that could not be probed merely brings no answer.
        znet_os_sendto(s, kBrowse, static_cast<int>(sizeof kBrowse - 1), &all);
    }
    g_lan_browse_sock = s;
    // The clock starts after the last probe, so sending them does not count as latency.
    g_lan_browse_t0 = ae_np_lan_now_ms();
    g_lan_browse_deadline = g_lan_browse_t0 + static_cast<std::uint32_t>(window_ms);
}

// Has to be called repeatedly while a scan runs: each call reads waiting answers, and the first
// one at or past the deadline closes the scan.
void ae_np_lan_browse_pump() {
    if (!znet_os_socket_valid(g_lan_browse_sock)) return;
    char buf[kBrowseRecvMax + 1];
    for (ZNetPumpBudget budget; budget.more();) {
        sockaddr_in from{};
        const int n = znet_os_recvfrom(g_lan_browse_sock, buf, kBrowseRecvMax, &from, nullptr);
        if (n < 0) break;
        // At most kBrowseRecvMax bytes are read, so this index stays inside the buffer and the
        // text functions find an end.
        buf[n] = '\0';
        static const char kBeacon[] = "VESK1 BEACON\n";
        if (std::strncmp(buf, kBeacon, sizeof kBeacon - 1) == 0)
            take_beacon(buf + sizeof kBeacon - 1, from, ae_np_lan_now_ms());
    }
    const std::uint32_t now = ae_np_lan_now_ms();
    // The signed difference holds across a clock wrap: deadline 100 and now 0xFFFFFFF0 give 116,
    // still open.
    if (static_cast<std::int32_t>(g_lan_browse_deadline - now) > 0) return;
    znet_os_socket_destroy(&g_lan_browse_sock);
    g_lan_browse_deadline = 0;
    g_lan_browse_t0 = 0;
    // Pruning waits until the answers are in, so rooms that replied have a fresh last_seen_ms and
    // stay.
    ae_np_lan_discovered_prune(now);
    if (g_lan_browse_file_pending) {
        g_lan_browse_file_pending = 0;
        // Checked again because the player may have begun hosting or joined a room while the scan
        // ran.
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan) ae_np_lan_file_promote_without_rtt();
    }
}

void ae_np_lan_rescan() {
    if (g_lnch_hosting_lan) {
        g_lnch_lan_latency_ms = 0;
        ae_np_lan_browse_start(200);
        AeLanLobbyState room;
        // The host's own room is listed straight from the state file with latency 0, without
        // waiting for a beacon.
        if (read_file_room(&room) && !room.started && !room.endpoint.empty())
            ae_np_lan_discovered_upsert(entry_of(room, 0, ae_np_lan_now_ms()));
        return;
    }
    if (g_lnch_joined_lan) return;
    // Set before the scan starts, since the pump call below may already close it. If a scan was
    // running, the request is attached to that one.
    g_lan_browse_file_pending = 1;
    ae_np_lan_browse_start(300);
    if (znet_os_socket_valid(g_lan_browse_sock)) {
        ae_np_lan_browse_pump();
    } else if (g_lan_browse_file_pending) {
        // No socket could be opened, so no pump will finish the scan and the file's room is
        // offered at once.
        g_lan_browse_file_pending = 0;
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan) ae_np_lan_file_promote_without_rtt();
    }
}

void ae_np_lan_file_promote_without_rtt() {
    AeLanLobbyState room;
    const bool ok = read_file_room(&room) && !room.started;
    g_lnch_lan_latency_ms = -1;
    if (!ok) return;
    // An entry already listed under this endpoint is kept, because it may carry a measured latency
    // that -1 would overwrite.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (room.endpoint == g_lnch_lan_discovered[i].endpoint) return;
    ae_np_lan_discovered_upsert(entry_of(room, -1, ae_np_lan_now_ms()));
}

// Answers from the state file alone, reading it on each call; the discovered list plays no part.
bool ae_np_lan_list_visible() {
    AeLanLobbyState room;
    return read_file_room(&room) && !room.started;
}
