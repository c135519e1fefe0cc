// Latency to the other machines of a LAN room, measured while the room
// waits so that the match starts with real values (the host's automatic
// input delay reads them from the seat rows): the host pings each seated
// guest, a guest pings its host, one ping every half second in turn from a
// round-trip probe of their own. Both ends answer the probe's pings on the
// room's socket.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "net/znet_os.h"
#include "net/znet_rtt_probe.h"
#include "netplay/lan_lobby.h"

int g_lnch_lan_seat_rtt_ms[kLanMaxSeats] = {-1, -1, -1, -1, -1, -1, -1, -1};

namespace {

constexpr char kLanRttPing[] = "ZNETDJ1\nPING\n";
constexpr std::uint32_t kLanRttEveryMs = 500;

ZNetRttProbe* s_lan_rtt_probe = nullptr;
std::uint64_t s_lan_rtt_stamp[kLanMaxSeats] = {};
std::uint32_t s_lan_rtt_next_ms = 0;
int s_lan_rtt_turn = 0;

// The seats this machine measures, with the address each is pinged at.
int lan_rtt_targets(int* seats, sockaddr_in* to) {
    int n = 0;
    if (g_lnch_hosting_lan) {
        for (int i = 0; i < kLanMaxSeats; ++i) {
            if (!g_lnch_lan_peer_ok[i] || i == g_lnch_lan_my_slot) continue;
            seats[n] = i;
            to[n++] = g_lnch_lan_peers[i];
        }
    } else if (g_lnch_joined_lan && g_lnch_remote_lan && g_lnch_lan_my_slot >= 0) {
        // A guest measures its host once the host has seated it.
        char host[64];
        if (!ae_np_lan_endpoint_host(g_lnch_lan_endpoint.c_str(), host)) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (inet_pton(AF_INET, host, &a.sin_addr) != 1) return 0;
        a.sin_port = htons(static_cast<std::uint16_t>(ae_np_lan_endpoint_port(g_lnch_lan_endpoint.c_str())));
        seats[0] = g_lnch_remote_lan_state.host_seat;
        to[0] = a;
        n = seats[0] >= 0 && seats[0] < kLanMaxSeats ? 1 : 0;
    }
    return n;
}

}  // namespace

bool ae_np_lan_rtt_answer(const char* text, const sockaddr_in& from) {
    if (std::strncmp(text, kLanRttPing, sizeof kLanRttPing - 1) != 0) return false;
    // Only machines of this room are answered: the host's address for a
    // guest, a seated guest's address for the host (any port: the pings
    // come from the probe's own socket).
    bool known = false;
    int seats[kLanMaxSeats];
    sockaddr_in to[kLanMaxSeats];
    const int n = lan_rtt_targets(seats, to);
    for (int i = 0; i < n; ++i) known = known || to[i].sin_addr.s_addr == from.sin_addr.s_addr;
    if (!known) return true;
    const char* stamp = text + sizeof kLanRttPing - 1;
    char digits[24];
    size_t len = 0;
    while (len < sizeof digits - 1 && stamp[len] >= '0' && stamp[len] <= '9') {
        digits[len] = stamp[len];
        ++len;
    }
    digits[len] = '\0';
    if (len == 0) return true;
    char pong[64];
    std::snprintf(pong, sizeof pong, "ZNETDJ1\nPONG\n%s\n", digits);
    ae_np_lan_udp_sendto(&from, pong);
    return true;
}

void ae_np_lan_rtt_pump(bool started) {
    int seats[kLanMaxSeats];
    sockaddr_in to[kLanMaxSeats];
    const int n = started ? 0 : lan_rtt_targets(seats, to);
    if (n == 0) {
        znet_rtt_probe_close(&s_lan_rtt_probe);
        return;
    }
    if (!s_lan_rtt_probe && znet_rtt_probe_open(&s_lan_rtt_probe, nullptr) != 0) return;
    int ms = -1;
    std::uint64_t echoed = 0;
    for (ZNetPumpBudget budget;
         budget.more() && znet_rtt_probe_pump_ex(s_lan_rtt_probe, &ms, &echoed) == 1;) {
        for (int i = 0; i < kLanMaxSeats; ++i) {
            if (echoed == 0 || s_lan_rtt_stamp[i] != echoed) continue;
            if (ms >= 0 && ms <= 60000) g_lnch_lan_seat_rtt_ms[i] = ms;
            s_lan_rtt_stamp[i] = 0;
        }
    }
    const std::uint32_t now = ae_np_lan_now_ms();
    if (s_lan_rtt_next_ms != 0 && now - s_lan_rtt_next_ms >= 0x80000000u) return;
    s_lan_rtt_next_ms = now + kLanRttEveryMs;
    if (s_lan_rtt_next_ms == 0) s_lan_rtt_next_ms = 1;
    const int k = s_lan_rtt_turn++ % n;
    char peer[64];
    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &to[k].sin_addr, host, sizeof host);
    std::snprintf(peer, sizeof peer, "%s:%u", host, ntohs(to[k].sin_port));
    std::uint64_t stamp = 0;
    if (znet_rtt_probe_set_peer(s_lan_rtt_probe, peer) == 0 &&
        znet_rtt_probe_ping_ts(s_lan_rtt_probe, &stamp) >= 0)
        s_lan_rtt_stamp[seats[k]] = stamp;
}

void ae_np_lan_rtt_reset() {
    znet_rtt_probe_close(&s_lan_rtt_probe);
    for (int i = 0; i < kLanMaxSeats; ++i) {
        g_lnch_lan_seat_rtt_ms[i] = -1;
        s_lan_rtt_stamp[i] = 0;
    }
    s_lan_rtt_next_ms = 0;
    s_lan_rtt_turn = 0;
}

void ae_np_lan_rtt_swap(int a, int b) {
    if (a < 0 || b < 0 || a >= kLanMaxSeats || b >= kLanMaxSeats) return;
    std::swap(g_lnch_lan_seat_rtt_ms[a], g_lnch_lan_seat_rtt_ms[b]);
    std::swap(s_lan_rtt_stamp[a], s_lan_rtt_stamp[b]);
}
