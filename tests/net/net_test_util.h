// Helpers of the networking tests: loopback ports, a fake clock, sessions
// with recording callbacks, a UDP relay that can drop or rewrite datagrams,
// and running a test inside a network namespace of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "net/znet_ipv4.h"
#include "net/znet_os.h"
#include "net/znet_proto.h"
#include "net/znet_session.h"

namespace net_test {

// Free UDP ports on this machine, searched from a base that differs between
// test processes so that suites running side by side rarely meet.
inline int free_port(int after = 0) {
    static int next = 20000 + static_cast<int>((getpid() * 131) % 30000);
    const int first = after ? after + 1 : next;
    const int p = znet_udp_find_free_port(first, 500);
    if (p > 0) next = p + 1;
    return p;
}

inline std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

struct FakeClock {
    uint64_t now = 1000000;  // well away from 0, which means "unset"
    static uint64_t read(void* user);
};

// One seat's session with callbacks that record what they see.
struct Peer {
    ZNetSession* s = nullptr;
    FakeClock* clock = nullptr;  // null: the monotonic clock
    int seat = 0;
    // The payload sampled for a tick (default: seat, tick bytes).
    std::function<std::vector<uint8_t>(uint32_t tick)> sample;
    std::vector<uint32_t> published_ticks;
    std::vector<std::vector<ZNetWireFrame>> published_rows;
    uint32_t samples = 0;

    ~Peer() { znet_session_destroy(s); }
};

inline uint64_t FakeClock::read(void* user) { return static_cast<Peer*>(user)->clock->now; }

inline void sample_cb(uint32_t tick, ZNetWireFrame* f, void* user) {
    auto* p = static_cast<Peer*>(user);
    ++p->samples;
    std::vector<uint8_t> bytes;
    if (p->sample)
        bytes = p->sample(tick);
    else
        bytes = {static_cast<uint8_t>(p->seat), static_cast<uint8_t>(tick), static_cast<uint8_t>(tick >> 8),
                 0x5A};
    f->len = static_cast<uint16_t>(bytes.size());
    for (size_t i = 0; i < bytes.size() && i < sizeof f->payload; ++i) f->payload[i] = bytes[i];
}

inline void publish_cb(uint32_t tick, const ZNetWireFrame* frames, int n, void* user) {
    auto* p = static_cast<Peer*>(user);
    p->published_ticks.push_back(tick);
    p->published_rows.emplace_back(frames, frames + n);
}

inline uint64_t monotonic_cb(void*) { return znet_os_monotonic_ms(); }

inline ZNetSessionConfig config(int seats, int local, int delay = 2, uint32_t sid = 0x1234) {
    ZNetSessionConfig c{};
    c.seat_count = static_cast<uint8_t>(seats);
    c.local_seat = static_cast<uint8_t>(local);
    c.input_delay = static_cast<uint8_t>(delay);
    c.input_slack = 3;
    c.session_id = sid;
    c.magic = kZNetMagic;
    return c;
}

// Creates the peer's session (with the fake clock when one is given).
inline void make(Peer& p, const ZNetSessionConfig& c, FakeClock* clock) {
    p.clock = clock;
    p.seat = c.local_seat;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = sample_cb;
    cb.publish_inputs = publish_cb;
    cb.clock = clock ? FakeClock::read : nullptr;
    cb.user = &p;
    p.s = znet_session_create(&c, &cb);
}

// A relay between two UDP endpoints: a and b talk to its two sockets as if
// to each other. A filter may drop (return false) or rewrite a datagram.
class Relay {
public:
    using Filter = std::function<bool(bool a_to_b, std::vector<uint8_t>& datagram)>;

    Relay(int port_for_a, int port_for_b, int port_a, int port_b) {
        sock_a_ = open(port_for_a);
        sock_b_ = open(port_for_b);
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port_a), &addr_a_);
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port_b), &addr_b_);
    }
    ~Relay() {
        znet_os_socket_destroy(&sock_a_);
        znet_os_socket_destroy(&sock_b_);
    }
    bool ok() const { return znet_os_socket_valid(sock_a_) && znet_os_socket_valid(sock_b_); }
    void set_filter(Filter f) { filter_ = std::move(f); }

    // Forwards everything waiting in both directions.
    void pump() {
        forward(sock_a_, sock_b_, addr_b_, true);
        forward(sock_b_, sock_a_, addr_a_, false);
    }

private:
    static int64_t open(int port) {
        int64_t s = znet_os_socket_create_dgram();
        sockaddr_in a{};
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
        if (znet_os_bind(s, &a) != 0 || znet_os_set_nonblocking(s) != 0) znet_os_socket_destroy(&s);
        return s;
    }
    void forward(int64_t from, int64_t out, const sockaddr_in& to, bool a_to_b) {
        uint8_t buf[2048];
        for (;;) {
            const int n = znet_os_recvfrom(from, buf, sizeof buf, nullptr, nullptr);
            if (n <= 0) return;
            std::vector<uint8_t> d(buf, buf + n);
            if (filter_ && !filter_(a_to_b, d)) continue;
            znet_os_sendto(out, d.data(), static_cast<int>(d.size()), &to);
        }
    }
    int64_t sock_a_ = kZNetInvalidSocket;
    int64_t sock_b_ = kZNetInvalidSocket;
    sockaddr_in addr_a_{};
    sockaddr_in addr_b_{};
    Filter filter_;
};

inline uint16_t type_of(const std::vector<uint8_t>& d) {
    return d.size() >= 6 ? static_cast<uint16_t>(d[4] | (d[5] << 8)) : 0;
}

// Recomputes the trailer after a datagram was changed.
inline void reseal(std::vector<uint8_t>& d) {
    const uint32_t h = znet_proto_checksum(d.data(), d.size() - 4);
    for (int i = 0; i < 4; ++i) d[d.size() - 4 + i] = static_cast<uint8_t>(h >> (8 * i));
}

// Running a test inside a new user and network namespace (`unshare -rn`):
// the test's own program is run again there, filtered to the test, after
// the shell commands of setup ran (`lo` is brought up first). Inside,
// ZNET_TEST_IN_NETNS is set. A namespace that cannot be made, or a setup
// that exits 77, is a missing precondition (a skip, a failure under CI); a
// test that skips inside is skipped outside too; nothing falls back to the
// real interfaces.
// The run inside is stopped after timeout_ms.
inline bool in_netns() { return getenv("ZNET_TEST_IN_NETNS") != nullptr; }

// Inside, each line goes out as it is written: a run that is killed (its
// time limit, a signal) still shows what it printed up to then, which a
// full pipe buffer would have lost.
inline void netns_line_buffered() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

enum class NetnsResult { kPassed, kSkipped, kMissing, kFailed };
NetnsResult rerun_in_netns(const std::string& setup, std::string* why, int timeout_ms = 120000);

// Shell text that adds an interface with an address and brings it up: a
// dummy interface, or one end of a veth pair where dummy is not available.
std::string netns_add_interface(const std::string& name, const std::string& cidr);

}  // namespace net_test

// Opens a test body that runs only inside its own network namespace; the
// _FOR form gives the run its own time limit in milliseconds.
#define ZNET_RUN_IN_NETNS_FOR(setup, limit_ms)                                \
    do {                                                                      \
        if (!net_test::in_netns()) {                                          \
            std::string why_;                                                 \
            const auto r_ = net_test::rerun_in_netns(setup, &why_, limit_ms); \
            if (r_ == net_test::NetnsResult::kMissing) TESSARY_MISSING(why_); \
            if (r_ == net_test::NetnsResult::kSkipped) GTEST_SKIP() << why_;  \
            if (r_ == net_test::NetnsResult::kFailed) FAIL() << why_;         \
            return;                                                           \
        }                                                                     \
        net_test::netns_line_buffered();                                      \
    } while (0)
#define ZNET_RUN_IN_NETNS(setup) ZNET_RUN_IN_NETNS_FOR(setup, 120000)

namespace net_test {}  // namespace net_test
