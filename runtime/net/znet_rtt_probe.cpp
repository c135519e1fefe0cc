// The UDP round-trip probe: "ZNETDJ1" PING texts stamped with the sender's
// milliseconds, PONG texts echoing the stamp, and the one-shot measurement.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/znet_nat_clock.h"
#include "net/znet_os.h"
#include "net/znet_rtt_probe.h"
#include "net/znet_text_copy.h"

// Measures round trips without remembering pings: the sender's clock reading travels out in the
// ping, comes back in the pong and is subtracted from the same clock on arrival. Open binds a
// nonblocking socket, the peer comes from set_peer or from the first ping answered, and pump both
// answers pings and reads pongs. Since replies are sent from pump alone, both ends have to keep
// calling it. The one-shot function runs the whole sequence on a socket of its own and closes it
// on the way out.
struct ZNetRttProbe {
    int64_t sock = kZNetInvalidSocket;
    sockaddr_in peer{};
    uint32_t peer_known = 0;
};

namespace {

constexpr const char kProbeTag[] = "ZNETDJ1";
constexpr int kMaxRtt = 60000;

using znet_text::next_line;

// Accepts digits alone up to the terminator, so an empty text, a sign or a trailing space fails,
// and *out is written on success only.
bool read_u64(const char* s, uint64_t* out) {
    if (!*s) return false;
    uint64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        const uint64_t d = static_cast<uint64_t>(*s - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With v =
        // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX, while a 6 lowers
        // the bound by one and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

}  // namespace

int znet_rtt_probe_open(ZNetRttProbe** out, const char* bind_text) {
    if (!out) return -1;
    *out = nullptr;
    sockaddr_in local{};
    if (bind_text) {
        char host[128];
        uint16_t port = 0;
        if (znet_os_parse_hostport(bind_text, host, sizeof host, &port) != 0 || port == 0) return -1;
        if (znet_os_resolve_sockaddr(host, port, &local) != 0) return -1;
    } else {
        znet_os_resolve_sockaddr(nullptr, 0, &local);
    }
    int64_t sock = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(sock)) return -1;
    // Address reuse has to be set before the bind to have an effect on it. Nonblocking mode is
    // what lets pump drain the queue and return; a blocking socket would hang in the receive call
    // once the queue is empty.
    if (znet_os_setsockopt_reuseaddr(sock, 1) != 0 || znet_os_set_nonblocking(sock) != 0 ||
        znet_os_bind(sock, &local) != 0) {
        znet_os_socket_destroy(&sock);
        return -1;
    }
    auto* p = new (std::nothrow) ZNetRttProbe;
    // Nothing owns the socket yet at this point, so it has to be closed by hand.
    if (!p) {
        znet_os_socket_destroy(&sock);
        return -1;
    }
    p->sock = sock;
    *out = p;
    return 0;
}

void znet_rtt_probe_close(ZNetRttProbe** probe) {
    if (!probe || !*probe) return;
    znet_os_socket_destroy(&(*probe)->sock);
    delete *probe;
    *probe = nullptr;
}

int znet_rtt_probe_set_peer(ZNetRttProbe* probe, const char* peer_text) {
    if (!probe) return -1;
    // Cleared before parsing, so a failed call does not leave pings going to the previous peer.
    // The next answered ping may then fill the gap.
    probe->peer_known = 0;
    probe->peer = sockaddr_in{};
    if (!peer_text || !peer_text[0]) return 0;
    char host[128];
    uint16_t port = 0;
    if (peer_text[0] == ':' || znet_os_parse_hostport(peer_text, host, sizeof host, &port) != 0 || port == 0)
        return -1;
    sockaddr_in a{};
    if (znet_os_resolve_sockaddr(host, port, &a) != 0) return -1;
    probe->peer = a;
    probe->peer_known = 1;
    return 0;
}

int znet_rtt_probe_peer_known(const ZNetRttProbe* probe) { return probe && probe->peer_known ? 1 : 0; }

int64_t znet_rtt_probe_ping_ts(ZNetRttProbe* probe, uint64_t* stamp_out) {
    if (!probe || !probe->peer_known || !znet_os_socket_valid(probe->sock)) return -1;
    // Pump has to read this same clock, because the round trip is the difference of the two
    // readings.
    const uint64_t now = znet_nat_now_ms();
    char text[300];
    const int n =
        std::snprintf(text, sizeof text, "%s\nPING\n%llu\n", kProbeTag, static_cast<unsigned long long>(now));
    if (n < 1 || n > 256) return -1;
    if (znet_os_sendto(probe->sock, text, n, &probe->peer) != n) return -1;
    if (stamp_out) *stamp_out = now;
    return static_cast<int64_t>(now);
}

int znet_rtt_probe_ping(ZNetRttProbe* probe) { return znet_rtt_probe_ping_ts(probe, nullptr) < 0 ? -1 : 0; }

int znet_rtt_probe_pump_ex(ZNetRttProbe* probe, int* rtt_out, uint64_t* echoed_out) {
    if (!probe || !znet_os_socket_valid(probe->sock)) return -1;
    for (ZNetPumpBudget budget; budget.more();) {
        char buf[256];
        sockaddr_in from{};
        int would_block = 0;
        const int n = znet_os_recvfrom(probe->sock, buf, sizeof buf, &from, &would_block);
        if (n < 0) return would_block ? 0 : -1;
        // An empty UDP datagram is legal and does not mean that the connection closed, so reading
        // goes on.
        if (n == 0) continue;
        const char* p = buf;
        const char* end = buf + n;
        char l1[16], l2[16], l3[256];
        if (!next_line(p, end, l1, sizeof l1) || !next_line(p, end, l2, sizeof l2)) continue;
        if (std::strcmp(l1, kProbeTag) != 0) continue;
        const bool has3 = next_line(p, end, l3, sizeof l3);
        if (std::strcmp(l2, "PING") == 0) {
            const char* echo = has3 ? l3 : "0";
            // An echo of 240 characters makes a pong of 8 + 5 + 240 + 1 = 254 bytes, which still
            // fits the 256-byte receive buffer of another probe.
            if (std::strlen(echo) < 241) {
                char pong[300];
                const int m = std::snprintf(pong, sizeof pong, "%s\nPONG\n%s\n", kProbeTag, echo);
                if (m >= 1 && m <= 256) znet_os_sendto(probe->sock, pong, m, &from);
                // Only a ping we answered teaches a peerless probe its peer:
                // an oversized or foreign text from a stranger does not.
                if (!probe->peer_known) {
                    probe->peer = from;
                    probe->peer_known = 1;
                }
            }
        } else if (std::strcmp(l2, "PONG") == 0) {
            uint64_t stamp = 0;
            if (!has3 || !read_u64(l3, &stamp)) continue;
            // Written before the clock check, so the stamp is reported even when no round trip can
            // be given. Without rtt_out the loop goes on, and the last pong read wins.
            if (echoed_out) *echoed_out = stamp;
            if (rtt_out) {
                const uint64_t now = znet_nat_now_ms();
                // A stamp ahead of the clock would wrap the unsigned difference and show up as the
                // 60000 ms maximum, so the pong is dropped instead.
                if (now < stamp) continue;
                const uint64_t d = now - stamp;
                *rtt_out = d > static_cast<uint64_t>(kMaxRtt) ? kMaxRtt : static_cast<int>(d);
                return 1;
            }
        }
    }
    return 0;  // the rest waits for the next call
}

int znet_rtt_probe_pump(ZNetRttProbe* probe, int* rtt_out) {
    return znet_rtt_probe_pump_ex(probe, rtt_out, nullptr);
}

int znet_rtt_probe_once(const char* peer_text, int timeout_ms, int* rtt_out) {
    ZNetRttProbe* probe = nullptr;
    if (znet_rtt_probe_open(&probe, nullptr) != 0) return 0;
    int result = 0;
    if (znet_rtt_probe_set_peer(probe, peer_text) == 0 && probe->peer_known &&
        znet_rtt_probe_ping(probe) == 0) {
        const uint64_t limit = static_cast<uint64_t>(timeout_ms < 1 ? 1 : timeout_ms);
        const uint64_t start = znet_os_monotonic_ms();
        while (znet_os_monotonic_ms() - start < limit) {
            int rtt = -1;
            if (znet_rtt_probe_pump(probe, &rtt) == 1) {
                if (rtt_out) *rtt_out = rtt;
                result = 1;
                break;
            }
            const uint64_t spent = znet_os_monotonic_ms() - start;
            // The clock is read again after the loop test and may have passed the limit, hence the
            // guard against wrapping. The wait is cut into slices of at most 5 ms; with 3 ms left
            // it polls for 3.
            const uint64_t left = spent < limit ? limit - spent : 0;
            znet_os_poll_recv(probe->sock, static_cast<int>(left < 5 ? left : 5));
        }
    }
    znet_rtt_probe_close(&probe);
    return result;
}
