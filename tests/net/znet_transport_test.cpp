// The transport on loopback: a direct transport learns its peer only from a
// valid datagram and never re-targets; the UDP hub learns, binds and relays
// guests and drops what claims a bound seat from elsewhere; the ICE hub
// relays between agents; and the link simulator's limits and counters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/znet_proto.h"
#include "net/znet_transport.h"
#include "net_test_util.h"

namespace {

using net_test::free_port;
using net_test::loopback;

constexpr uint32_t kTransportSid = 77;

// A plain UDP socket on 127.0.0.1 standing for a peer or a stranger.
struct Endpoint {
    int port = 0;
    int64_t sock = kZNetInvalidSocket;
    sockaddr_in addr{};

    explicit Endpoint(int after = 0) {
        port = free_port(after);
        sock = znet_os_socket_create_dgram();
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &addr);
        if (znet_os_bind(sock, &addr) != 0) znet_os_socket_destroy(&sock);
    }
    ~Endpoint() { znet_os_socket_destroy(&sock); }

    void send_to(int to_port, const std::vector<uint8_t>& d) const {
        sockaddr_in to;
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(to_port), &to);
        znet_os_sendto(sock, d.data(), static_cast<int>(d.size()), &to);
    }
    // Every datagram that arrives within the wait.
    std::vector<std::vector<uint8_t>> drain(int wait_ms = 30) const {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buf[2048];
        while (znet_os_poll_recv(sock, wait_ms) == 1) {
            const int n = znet_os_recvfrom(sock, buf, sizeof buf, nullptr, nullptr);
            if (n <= 0) break;
            got.emplace_back(buf, buf + n);
            wait_ms = 10;
        }
        return got;
    }
};

std::vector<uint8_t> hello(int seat, uint32_t sid = kTransportSid) {
    uint8_t b[32];
    const int n = znet_proto_encode_hello(b, sizeof b, kZNetMagic, sid, static_cast<uint8_t>(seat), 3, 2);
    return {b, b + n};
}

std::vector<uint8_t> confirm(int seat, uint32_t tick) {
    uint8_t b[32];
    const int n = znet_proto_encode_input_confirm(b, sizeof b, kZNetMagic, kTransportSid,
                                                  static_cast<uint8_t>(seat), 0, tick, 1);
    return {b, b + n};
}

std::vector<uint8_t> delay_sync() {
    uint8_t b[32];
    const int n = znet_proto_encode_delay_sync(b, sizeof b, kZNetMagic, kTransportSid, 5, 100);
    return {b, b + n};
}

std::vector<uint8_t> start() {
    uint8_t b[32];
    const int n = znet_proto_encode_start(b, sizeof b, kZNetMagic, kTransportSid, 0);
    return {b, b + n};
}

// Receives one datagram, waiting for it a little.
int recv_one(ZNetTransport* t, std::vector<uint8_t>* out = nullptr, sockaddr_in* src = nullptr) {
    uint8_t buf[kZNetMaxDatagram];
    for (int i = 0; i < 20; ++i) {
        int present = 0;
        const int n = znet_transport_recv_from(t, buf, sizeof buf, src, &present);
        if (n != 0) {
            if (n > 0 && out) out->assign(buf, buf + n);
            return n;
        }
        znet_os_poll_recv(t->socket, 5);
    }
    return 0;
}

bool valid(const std::vector<uint8_t>& d) {
    ZNetMsg m;
    return znet_proto_decode(d.data(), static_cast<int>(d.size()), kZNetMagic, &m) == 0 &&
           m.session_id == kTransportSid;
}

class ZNetTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v :
             {"ZNET_SIM_LATENCY_MS", "ZNET_SIM_LOSS_PCT", "ZNET_SIM_JITTER_MS", "ZNET_SIM_SEED"})
            unsetenv(v);
        znet_transport_init(&t_);
    }
    void TearDown() override { znet_transport_shutdown(&t_); }
    ZNetTransport t_;
};

TEST_F(ZNetTransportTest, PeerlessTransportLearnsOnlyFromAValidDatagram) {
    const int port = free_port();
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), ""), 0);
    Endpoint stranger(port), peer(stranger.port);
    ASSERT_TRUE(znet_os_socket_valid(stranger.sock));
    const std::vector<uint8_t> ping = hello(1);
    EXPECT_EQ(znet_transport_send(&t_, ping.data(), static_cast<int>(ping.size())), -1);

    // A bad-checksum datagram from a stranger arrives but teaches nothing.
    auto bad = hello(1);
    bad.back() ^= 0xFF;
    stranger.send_to(port, bad);
    std::vector<uint8_t> got;
    ASSERT_GT(recv_one(&t_, &got), 0);
    EXPECT_FALSE(valid(got));
    // The session accepts the pending peer only after a datagram decoded;
    // it never calls this for the bad one, and a call for the next good one
    // must not pick up the stranger.
    EXPECT_EQ(znet_transport_send(&t_, ping.data(), static_cast<int>(ping.size())), -1);

    peer.send_to(port, hello(1));
    ASSERT_GT(recv_one(&t_, &got), 0);
    ASSERT_TRUE(valid(got));
    znet_transport_accept_pending_peer(&t_);
    EXPECT_EQ(znet_transport_send(&t_, ping.data(), static_cast<int>(ping.size())),
              static_cast<int>(ping.size()));
    EXPECT_EQ(peer.drain().size(), 1u);
    EXPECT_TRUE(stranger.drain(20).empty());

    // From now on only the peer is heard, and the peer never changes.
    stranger.send_to(port, hello(1));
    EXPECT_EQ(recv_one(&t_), 0);
    znet_transport_accept_pending_peer(&t_);
    znet_transport_send(&t_, ping.data(), static_cast<int>(ping.size()));
    EXPECT_EQ(peer.drain().size(), 1u);
    EXPECT_TRUE(stranger.drain(20).empty());
}

TEST_F(ZNetTransportTest, ConfiguredPeerNeverRetargets) {
    const int port = free_port();
    Endpoint peer(port), stranger(peer.port);
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), loopback(peer.port).c_str()), 0);
    stranger.send_to(port, hello(1));
    EXPECT_EQ(recv_one(&t_), 0);
    znet_transport_accept_pending_peer(&t_);
    peer.send_to(port, hello(1));
    EXPECT_GT(recv_one(&t_), 0);
    const auto d = hello(0);
    EXPECT_EQ(znet_transport_send(&t_, d.data(), static_cast<int>(d.size())), static_cast<int>(d.size()));
    EXPECT_EQ(peer.drain().size(), 1u);
    EXPECT_TRUE(stranger.drain(20).empty());
}

TEST_F(ZNetTransportTest, StartFailures) {
    EXPECT_EQ(znet_transport_start_lan(&t_, "127.0.0.1:notaport", nullptr), -1);
    EXPECT_EQ(t_.kind, kZNetTransportNone);
    const int port = free_port();
    EXPECT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), "127.0.0.1:0"), -1);  // peer port 0
    EXPECT_EQ(t_.kind, kZNetTransportNone);
    EXPECT_FALSE(znet_os_socket_valid(t_.socket));
    EXPECT_EQ(znet_transport_start_lan(&t_, nullptr, nullptr), -1);
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(znet_transport_send(&t_, b, 4), -1);
    EXPECT_EQ(znet_transport_recv(&t_, b, sizeof b), -1);
    // A transport restarts cleanly.
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), nullptr), 0);
    ASSERT_EQ(znet_transport_start_lan_hub(&t_, loopback(port).c_str()), 0);
    EXPECT_EQ(t_.hub_mode, 1);
}

TEST_F(ZNetTransportTest, HubLearnsBindsAndRelays) {
    const int port = free_port();
    ASSERT_EQ(znet_transport_start_lan_hub(&t_, loopback(port).c_str()), 0);
    znet_transport_set_filter(&t_, kZNetMagic, kTransportSid);
    Endpoint g1(port), g2(g1.port), spoofer(g2.port);

    // Guest 1's HELLO: learned; the session binds the seat to its address.
    g1.send_to(port, hello(1));
    sockaddr_in src{};
    std::vector<uint8_t> got;
    ASSERT_GT(recv_one(&t_, &got, &src), 0);
    EXPECT_TRUE(znet_os_sockaddr_equal(&src, &g1.addr));
    znet_transport_bind_seat(&t_, 1, &src);

    // Guest 2 is learned and its datagram relayed to guest 1.
    g2.send_to(port, hello(2));
    ASSERT_GT(recv_one(&t_), 0);
    EXPECT_EQ(g1.drain().size(), 1u);

    // A stranger claiming bound seat 1: dropped, counted, not relayed.
    spoofer.send_to(port, confirm(1, 5));
    EXPECT_EQ(recv_one(&t_), 0);
    EXPECT_EQ(t_.seat_mismatch_drops, 1u);
    EXPECT_TRUE(g2.drain(20).empty());

    // Seat 0 is the hub itself; START only ever comes from the hub; a delay
    // change only from a bound seat. A datagram of another session or with a
    // bad trailer is neither learned from nor relayed.
    spoofer.send_to(port, confirm(0, 5));
    spoofer.send_to(port, start());
    spoofer.send_to(port, delay_sync());
    spoofer.send_to(port, hello(3, kTransportSid + 1));
    auto bad = confirm(3, 1);
    bad[20] ^= 1;
    spoofer.send_to(port, bad);
    EXPECT_EQ(recv_one(&t_), 0);
    EXPECT_EQ(t_.seat_mismatch_drops, 4u);
    EXPECT_EQ(t_.seat_known[3], 0);
    EXPECT_TRUE(g1.drain(20).empty());
    EXPECT_TRUE(g2.drain(20).empty());

    // Guest 1's delay change is taken and relayed.
    g1.send_to(port, delay_sync());
    ASSERT_GT(recv_one(&t_, &got), 0);
    EXPECT_EQ(net_test::type_of(got), kZNetDelaySync);
    EXPECT_EQ(g2.drain().size(), 1u);

    // An unbound guest that moves to a new port is followed.
    Endpoint g2b(spoofer.port);
    g2b.send_to(port, confirm(2, 9));
    ASSERT_GT(recv_one(&t_), 0);
    EXPECT_TRUE(znet_os_sockaddr_equal(&t_.seat_addr[2], &g2b.addr));
    EXPECT_EQ(g1.drain().size(), 1u);

    // The hub's own sends reach every known seat.
    const auto d = hello(0);
    EXPECT_EQ(znet_transport_send(&t_, d.data(), static_cast<int>(d.size())), static_cast<int>(d.size()));
    EXPECT_EQ(g1.drain().size(), 1u);
    EXPECT_EQ(g2b.drain().size(), 1u);
    EXPECT_TRUE(g2.drain(20).empty());
}

// Fake ICE agents: a queue of datagrams to receive and a list of those sent.
struct FakeDatagramAgent {
    std::deque<std::vector<uint8_t>> inbox;
    std::vector<std::vector<uint8_t>> sent;
};

ZNetIceAgent* as_agent(FakeDatagramAgent* a) { return reinterpret_cast<ZNetIceAgent*>(a); }

int fake_send(ZNetIceAgent* agent, const void* data, int len) {
    auto* a = reinterpret_cast<FakeDatagramAgent*>(agent);
    const auto* p = static_cast<const uint8_t*>(data);
    a->sent.emplace_back(p, p + len);
    return len;
}

int fake_recv(ZNetIceAgent* agent, void* buf, int cap, int* len) {
    auto* a = reinterpret_cast<FakeDatagramAgent*>(agent);
    if (a->inbox.empty()) return -1;
    const auto d = a->inbox.front();
    a->inbox.pop_front();
    *len = std::min<int>(cap, static_cast<int>(d.size()));
    memcpy(buf, d.data(), static_cast<size_t>(*len));
    return 0;
}

TEST_F(ZNetTransportTest, IceHubRelaysBetweenAgents) {
    FakeDatagramAgent a1, a2, a3;
    ZNetIceAgent* agents[8] = {};
    EXPECT_EQ(znet_transport_start_ice_hub(&t_, fake_send, fake_recv, agents), -1);  // no agent at all
    agents[1] = as_agent(&a1);
    agents[2] = as_agent(&a2);
    agents[3] = as_agent(&a3);
    ASSERT_EQ(znet_transport_start_ice_hub(&t_, fake_send, fake_recv, agents), 0);

    a2.inbox.push_back(std::vector<uint8_t>(13, 1));  // too short: discarded
    a2.inbox.push_back(hello(2));
    uint8_t buf[kZNetMaxDatagram];
    ASSERT_EQ(znet_transport_recv(&t_, buf, sizeof buf), 18);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 18), hello(2));
    EXPECT_EQ(t_.seat_known[2], 1);
    ASSERT_EQ(a1.sent.size(), 1u);
    ASSERT_EQ(a3.sent.size(), 1u);
    EXPECT_TRUE(a2.sent.empty());
    EXPECT_EQ(a1.sent[0], hello(2));
    EXPECT_EQ(znet_transport_recv(&t_, buf, sizeof buf), 0);

    // Rounds start after the seat that was served last.
    a1.inbox.push_back(hello(1));
    a3.inbox.push_back(hello(3));
    ASSERT_GT(znet_transport_recv(&t_, buf, sizeof buf), 0);
    EXPECT_EQ(buf[10], 3);
    ASSERT_GT(znet_transport_recv(&t_, buf, sizeof buf), 0);
    EXPECT_EQ(buf[10], 1);

    const auto d = hello(0);
    EXPECT_EQ(znet_transport_send(&t_, d.data(), static_cast<int>(d.size())), 18);
    EXPECT_EQ(a1.sent.back(), d);
    EXPECT_EQ(a2.sent.back(), d);
    EXPECT_EQ(a3.sent.back(), d);
}

// Environment settings for one test.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto& [k, v] : vars) {
            setenv(k, v, 1);
            names_.push_back(k);
        }
    }
    ~ScopedEnv() {
        for (const char* k : names_) unsetenv(k);
    }

private:
    std::vector<const char*> names_;
};

TEST_F(ZNetTransportTest, SimulatorSettings) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        bool made;
        uint32_t latency, jitter, loss;
        const char* message;  // part of what is printed, or null for nothing
    } cases[] = {
        {{}, false, 0, 0, 0, nullptr},
        {{{"ZNET_SIM_LATENCY_MS", "0"}, {"ZNET_SIM_LOSS_PCT", "0"}}, false, 0, 0, 0, nullptr},
        {{{"ZNET_SIM_LOSS_PCT", "100"}}, true, 0, 0, 90, "ZNET_SIM_LOSS_PCT=100 clamped to 90"},
        {{{"ZNET_SIM_LATENCY_MS", "2500"}},
         false,
         0,
         0,
         0,
         "ZNET_SIM_LATENCY_MS=2500 exceeds the 2000 ms ceiling"},
        {{{"ZNET_SIM_LATENCY_MS", "50"}, {"ZNET_SIM_JITTER_MS", "80"}},
         true,
         50,
         50,
         0,
         "ZNET_SIM_JITTER_MS=80 clamped to the 50 ms latency"},
        {{{"ZNET_SIM_LATENCY_MS", "40"}, {"ZNET_SIM_JITTER_MS", "20"}, {"ZNET_SIM_LOSS_PCT", "10"}},
         true,
         40,
         20,
         10,
         "LINK SIMULATOR ENGAGED *** +40ms recv delay, +/-20ms jitter, 10% loss"},
        {{{"ZNET_SIM_LATENCY_MS", "4x"}}, false, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, const char*>> env(c.env.begin(), c.env.end());
        for (auto& [k, v] : env) setenv(k, v, 1);
        testing::internal::CaptureStderr();
        ZNetNetsim* sim = znet_netsim_create();
        const std::string err = testing::internal::GetCapturedStderr();
        for (auto& [k, v] : env) unsetenv(k);
        EXPECT_EQ(sim != nullptr, c.made) << err;
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        else
            EXPECT_TRUE(err.empty()) << err;
        if (sim) {
            EXPECT_EQ(sim->latency_ms, c.latency);
            EXPECT_EQ(sim->jitter_ms, c.jitter);
            EXPECT_EQ(sim->loss_pct, c.loss);
            testing::internal::CaptureStderr();
            znet_netsim_destroy(sim);
            EXPECT_NE(testing::internal::GetCapturedStderr().find("link simulator released"),
                      std::string::npos);
        }
    }
}

// A full queue takes nothing more: the datagram is kept back (the
// transport leaves it in the socket), never delivered without its delay.
TEST_F(ZNetTransportTest, SimulatorFullQueueKeepsTheNextDatagramBack) {
    ScopedEnv env({{"ZNET_SIM_LATENCY_MS", "1000"}});
    testing::internal::CaptureStderr();
    ZNetNetsim* sim = znet_netsim_create();
    ASSERT_NE(sim, nullptr);
    const auto d = hello(1);
    // Sized for a second's delay: a transfer window per re-send time-out
    // over that second, two more, and room for the rest of the match.
    ASSERT_EQ(sim->capacity, 235u * (1000 / 40 + 2) + 512u);
    const uint64_t first_held = znet_os_monotonic_ms();
    for (uint32_t i = 0; i < sim->capacity; ++i)
        ASSERT_EQ(znet_netsim_hold(sim, d.data(), static_cast<int>(d.size()), nullptr), 1);
    EXPECT_FALSE(znet_netsim_room(sim));
    EXPECT_EQ(znet_netsim_hold(sim, d.data(), static_cast<int>(d.size()), nullptr), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sim->overflow, 2u);
    EXPECT_EQ(sim->held, uint64_t(sim->capacity));
    EXPECT_EQ(sim->peak_queue, sim->capacity);
    EXPECT_NE(err.find("LINK SIMULATOR OVERFLOW — hold queue full at 6857"), std::string::npos) << err;
    EXPECT_EQ(err.find("undelayed"), std::string::npos) << err;
    // Nothing is due before the first one held has waited its second (a
    // busy machine may have taken that long to fill the queue).
    uint8_t buf[64];
    const int due = znet_netsim_due(sim, buf, sizeof buf, nullptr);
    if (due > 0) EXPECT_GE(znet_os_monotonic_ms(), first_held + 1000);
    EXPECT_EQ(znet_netsim_hold(sim, d.data(), 0, nullptr), 0);
    EXPECT_EQ(znet_netsim_hold(sim, d.data(), 1201, nullptr), 0);
    testing::internal::CaptureStderr();
    znet_netsim_destroy(sim);
    testing::internal::GetCapturedStderr();
}

// More datagrams arrive within the delay than the queue holds: every one
// still reaches the receiver only after the configured delay, and none is
// lost. The full queue is made, not hoped for: bursts that the socket holds
// are sent and read in (held, none due yet) until a read finds the queue
// full; a run whose filling outlasted the delay (something fell due on the
// way, as on a busy machine) measured nothing and is made again.
TEST_F(ZNetTransportTest, SimulatorDelaysEveryDatagramBeyondAFullQueue) {
    ScopedEnv env({{"ZNET_SIM_LATENCY_MS", "300"}});
    const int port = free_port();
    Endpoint peer(port);
    ASSERT_TRUE(znet_os_socket_valid(peer.sock));
    testing::internal::CaptureStderr();
    uint8_t buf[kZNetMaxDatagram];
    auto send_stamped = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::vector<uint8_t> d(16, 0);
            const uint64_t now = znet_os_monotonic_ms();
            std::memcpy(d.data(), &now, sizeof now);
            peer.send_to(port, d);
        }
    };
    int sent = 0;
    bool full = false;
    for (int attempt = 0; attempt < 20 && !full; ++attempt) {
        ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), loopback(peer.port).c_str()), 0);
        ASSERT_EQ(znet_transport_recv(&t_, buf, sizeof buf), 0);  // the simulator starts on the first read
        ASSERT_NE(t_.netsim, nullptr);
        sent = 0;
        bool fell_due = false;
        while (!fell_due && t_.netsim->overflow == 0) {
            send_stamped(256);
            sent += 256;
            int n;
            while ((n = znet_transport_recv(&t_, buf, sizeof buf)) > 0) fell_due = true;
            ASSERT_EQ(n, 0);
        }
        full = !fell_due;
        if (!full) znet_transport_shutdown(&t_);
    }
    ASSERT_TRUE(full) << "every try at filling the queue outlasted its delay";
    // More arrive while it is full, and wait in the socket.
    send_stamped(200);
    sent += 200;
    int got = 0, early = 0;
    const uint64_t deadline = znet_os_monotonic_ms() + 20000;
    while (got < sent && znet_os_monotonic_ms() < deadline) {
        const int n = znet_transport_recv(&t_, buf, sizeof buf);
        if (n <= 0) {
            znet_os_sleep_micros(1000);
            continue;
        }
        uint64_t stamp;
        std::memcpy(&stamp, buf, sizeof stamp);
        if (znet_os_monotonic_ms() - stamp < 300) ++early;
        ++got;
    }
    znet_transport_shutdown(&t_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, sent) << err;
    EXPECT_EQ(early, 0);
}

// A receiver held up beyond the delay (a busy host) with a queue of
// datagrams now due and a socket full of newer ones: it hands out the due
// ones before it reads the socket again, so the two never pile up in the
// queue together and nothing overflows.
TEST_F(ZNetTransportTest, SimulatorHandsOutWhatIsDueBeforeReadingTheBacklog) {
    ScopedEnv env({{"ZNET_SIM_LATENCY_MS", "100"}});
    const int port = free_port();
    Endpoint peer(port);
    ASSERT_TRUE(znet_os_socket_valid(peer.sock));
    testing::internal::CaptureStderr();
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), loopback(peer.port).c_str()), 0);
    const int each = int(znet_netsim_capacity_for(100)) * 5 / 8;  // two of them overfill the queue
    const std::vector<uint8_t> d(16, 0x17);
    uint8_t buf[kZNetMaxDatagram];
    for (int i = 0; i < each; ++i) peer.send_to(port, d);
    ASSERT_EQ(znet_transport_recv(&t_, buf, sizeof buf), 0);  // all held, none due yet
    ASSERT_NE(t_.netsim, nullptr);
    EXPECT_EQ(t_.netsim->queue, uint32_t(each));
    for (int i = 0; i < each; ++i) peer.send_to(port, d);
    znet_os_sleep_micros(150000);
    int got = 0;
    const uint64_t deadline = znet_os_monotonic_ms() + 5000;
    while (got < 2 * each && znet_os_monotonic_ms() < deadline) {
        if (znet_transport_recv(&t_, buf, sizeof buf) > 0)
            ++got;
        else
            znet_os_sleep_micros(1000);
    }
    const uint64_t overflow = t_.netsim->overflow;
    znet_transport_shutdown(&t_);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, 2 * each);
    EXPECT_EQ(overflow, 0u);
}

// The system stamps arriving datagrams once some socket asked for it, but
// it may switch that on a little later, under load much later: until then a
// datagram counts as received when it is read. A socket of its own, asking
// too, sends itself datagrams until one comes back stamped with its arrival;
// it stays open while the test runs, so the stamps stay on.
struct ReceiveStampsLive {
    Endpoint self;
    bool live = false;
    ReceiveStampsLive() {
        if (!znet_os_socket_valid(self.sock) || znet_os_enable_receive_stamps(self.sock) != 0) return;
        const std::vector<uint8_t> probe(4, 0x5A);
        uint8_t buf[16];
        for (int i = 0; i < 500 && !live; ++i) {
            self.send_to(self.port, probe);
            znet_os_sleep_micros(10000);
            uint64_t received = 0;
            if (znet_os_recvfrom_stamped(self.sock, buf, sizeof buf, nullptr, nullptr, &received) <= 0)
                continue;
            live = znet_os_monotonic_ms() - received >= 5;
        }
    }
};

// A receiver held up for longer than the delay (a stopped or busy copy)
// finds more datagrams in its socket than the queue holds: each waited its
// delay there already and goes out as it is read, so the backlog never
// fills the queue, and none goes out before its delay from when it was sent.
TEST_F(ZNetTransportTest, SimulatorCountsTheDelayFromArrivalSoABacklogNeverFillsTheQueue) {
    ScopedEnv env({{"ZNET_SIM_LATENCY_MS", "50"}});
    const int port = free_port();
    Endpoint peer(port);
    ASSERT_TRUE(znet_os_socket_valid(peer.sock));
    testing::internal::CaptureStderr();
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), loopback(peer.port).c_str()), 0);
    uint8_t buf[kZNetMaxDatagram];
    ASSERT_EQ(znet_transport_recv(&t_, buf, sizeof buf), 0);  // the simulator starts on the first read
    ASSERT_NE(t_.netsim, nullptr);
    const ReceiveStampsLive stamps;
    ASSERT_TRUE(stamps.live) << "no arrival stamps on received datagrams within 5 s";
    const int total = int(t_.netsim->capacity) + 100;
    for (int i = 0; i < total; ++i) {
        std::vector<uint8_t> d(16, 0);
        const uint64_t now = znet_os_monotonic_ms();
        std::memcpy(d.data(), &now, sizeof now);
        peer.send_to(port, d);
    }
    znet_os_sleep_micros(120000);
    int got = 0, early = 0;
    const uint64_t deadline = znet_os_monotonic_ms() + 5000;
    while (got < total && znet_os_monotonic_ms() < deadline) {
        if (znet_transport_recv(&t_, buf, sizeof buf) <= 0) {
            znet_os_sleep_micros(1000);
            continue;
        }
        uint64_t stamp;
        std::memcpy(&stamp, buf, sizeof stamp);
        if (znet_os_monotonic_ms() - stamp < 50) ++early;
        ++got;
    }
    const uint64_t overflow = t_.netsim->overflow;
    const uint32_t peak = t_.netsim->peak_queue;
    znet_transport_shutdown(&t_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, total) << err;
    EXPECT_EQ(early, 0);
    EXPECT_EQ(overflow, 0u) << err;
    EXPECT_LT(peak, 16u) << "the backlog went into the queue";
}

// A state transfer's whole window of full chunks, sent at once, waits in
// the socket of a receiver that has not read yet: none is lost to the
// receive buffer.
TEST_F(ZNetTransportTest, SocketHoldsAWholeTransferWindow) {
    const int port = free_port();
    Endpoint peer(port);
    ASSERT_TRUE(znet_os_socket_valid(peer.sock));
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), loopback(peer.port).c_str()), 0);
    EXPECT_GE(t_.recv_window_bytes, 262144u) << "the buffer holds only this many bytes of chunks";
    const int chunks = 262144 / kZNetMaxChunk + 1 + 32;  // the window and the other traffic
    const std::vector<uint8_t> chunk(kZNetMaxChunk + 30, 0x42);
    for (int i = 0; i < chunks; ++i) peer.send_to(port, chunk);
    int got = 0;
    while (recv_one(&t_, nullptr) > 0) ++got;
    EXPECT_EQ(got, chunks);
}

// Nobody else can bind the match's address and port to speak or listen
// as this seat.
TEST_F(ZNetTransportTest, TheMatchSocketCannotBeShared) {
    const int port = free_port();
    ASSERT_EQ(znet_transport_start_lan(&t_, loopback(port).c_str(), ""), 0);
    int64_t other = znet_os_socket_create_dgram();
    ASSERT_TRUE(znet_os_socket_valid(other));
    znet_os_setsockopt_reuseaddr(other, 1);
    sockaddr_in a;
    znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
    EXPECT_NE(znet_os_bind(other, &a), 0);
    znet_os_socket_destroy(&other);
}

TEST_F(ZNetTransportTest, SimulatorHoldsForTheLatency) {
    ScopedEnv env({{"ZNET_SIM_LATENCY_MS", "20"}});
    testing::internal::CaptureStderr();
    ZNetNetsim* sim = znet_netsim_create();
    ASSERT_NE(sim, nullptr);
    sockaddr_in src;
    znet_os_resolve_sockaddr("127.0.0.1", 4242, &src);
    const auto d = hello(1);
    const uint64_t t0 = znet_os_monotonic_ms();
    ASSERT_EQ(znet_netsim_hold(sim, d.data(), static_cast<int>(d.size()), &src), 1);
    uint8_t buf[64];
    sockaddr_in out{};
    int n = 0;
    while ((n = znet_netsim_due(sim, buf, sizeof buf, &out)) == 0) znet_os_sleep_micros(1000);
    EXPECT_GE(znet_os_monotonic_ms() - t0, 20u);
    EXPECT_EQ(n, 18);
    EXPECT_TRUE(znet_os_sockaddr_equal(&out, &src));
    // A buffer too small for a due datagram loses it with a message.
    ASSERT_EQ(znet_netsim_hold(sim, d.data(), static_cast<int>(d.size()), &src), 1);
    while (sim->slots[0].due_ms > znet_os_monotonic_ms()) znet_os_sleep_micros(1000);
    EXPECT_EQ(znet_netsim_due(sim, buf, 8, &out), 0);
    EXPECT_EQ(sim->queue, 0u);
    znet_netsim_destroy(sim);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dropping a 18-byte datagram into a 8-byte buffer"),
              std::string::npos);
}

// The same seed drops the same datagrams.
TEST_F(ZNetTransportTest, SimulatorLossFollowsTheSeed) {
    auto pattern = [](const char* seed) {
        ScopedEnv env({{"ZNET_SIM_LOSS_PCT", "50"}, {"ZNET_SIM_SEED", seed}});
        testing::internal::CaptureStderr();
        ZNetNetsim* sim = znet_netsim_create();
        std::string taken;
        const uint8_t d[20] = {};
        for (int i = 0; i < 64; ++i) {
            const uint64_t before = sim->dropped;
            znet_netsim_hold(sim, d, sizeof d, nullptr);
            taken += sim->dropped > before ? 'x' : '.';
        }
        znet_netsim_destroy(sim);
        testing::internal::GetCapturedStderr();
        return taken;
    };
    const std::string a = pattern("7");
    EXPECT_EQ(a, pattern("7"));
    EXPECT_NE(a, pattern("8"));
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
}

}  // namespace
