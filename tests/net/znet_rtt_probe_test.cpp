// Round-trip probes: the UDP probe on loopback (answers, peer learning, the
// RTT from echoed stamps, the one-shot measurement) and the ICE probe over a
// fake agent (pinging, waiting-time removal, the smallest sample, the relay
// fallback and the path text).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "nat_test_util.h"
#include "net/znet_os.h"
#include "net/znet_rtt_probe.h"
#include "net_test_util.h"

namespace {

// A plain UDP socket on loopback that sends texts to a port and reads what
// comes back.
struct RawPeer {
    // Holds the invalid value until the constructor body opens the socket; the destructor closes
    // whatever this field holds.
    int64_t sock = kZNetInvalidSocket;
    int port = 0;
    RawPeer() {
        port = net_test::free_port();
        sock = znet_os_socket_create_dgram();
        sockaddr_in a{};
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
        znet_os_bind(sock, &a);
        // receive() polls with its own time limit before it reads, so a read need not block.
        znet_os_set_nonblocking(sock);
    }
    ~RawPeer() { znet_os_socket_destroy(&sock); }
    void send(int to, const std::string& text) {
        sockaddr_in d{};
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(to), &d);
        znet_os_sendto(sock, text.data(), static_cast<int>(text.size()), &d);
    }
    // The next datagram within ms, or "" when none came.
    std::string receive(int ms = 300) {
        // Any poll result but 1 gives "", and so does an empty datagram, because n is then 0. The
        // tests compare with "" to show that no answer came.
        if (znet_os_poll_recv(sock, ms) != 1) return "";
        // The longest answer expected here is 254 bytes: 13 for the two header lines, 240 echoed
        // characters and the last newline.
        char buf[512];
        const int n = znet_os_recvfrom(sock, buf, sizeof buf, nullptr, nullptr);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
};

struct Probe {
    ZNetRttProbe* p = nullptr;
    int port = 0;
    Probe() {
        port = net_test::free_port();
        // A constructor cannot use ASSERT_EQ, which returns from the function it is in, so a
        // failed open is reported and the test runs on.
        EXPECT_EQ(znet_rtt_probe_open(&p, net_test::loopback(port).c_str()), 0);
    }
    ~Probe() { znet_rtt_probe_close(&p); }
};

// Lets loopback deliver what was just sent.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(ZNetRttProbe, AnswersPingsAndLearnsOnlyAnsweredSenders) {
    // The two lengths sit on either side of the limit: 240 characters are echoed back whole, 241
    // get no answer at all rather than a shortened one.
    const std::string long_echo(241, '7');
    const std::string ok_echo(240, '7');
    struct Case {
        const char* what;
        std::string ping;
        std::string pong;  // "" when unanswered
    } cases[] = {
        {"no third line", "ZNETDJ1\nPING", "ZNETDJ1\nPONG\n0\n"},
        {"CR LF lines", "ZNETDJ1\r\nPING\r\n123\r\n", "ZNETDJ1\nPONG\n123\n"},
        {"240-character echo", "ZNETDJ1\nPING\n" + ok_echo + "\n", "ZNETDJ1\nPONG\n" + ok_echo + "\n"},
        {"241-character echo", "ZNETDJ1\nPING\n" + long_echo + "\n", ""},
        {"other tag", "ZNETDJ2\nPING\n5\n", ""},
        {"other verb", "ZNETDJ1\nPONK\n5\n", ""},
    };
    for (const auto& c : cases) {
        // Each case gets a new probe and peer, since a sender learned in one case would make the
        // later checks for an unknown peer fail.
        Probe probe;
        RawPeer peer;
        EXPECT_EQ(znet_rtt_probe_ping(probe.p), -1) << c.what;
        peer.send(probe.port, c.ping);
        settle();
        // Answering a ping is not a measurement, so the pump returns 0 for answered and unanswered
        // texts alike.
        EXPECT_EQ(znet_rtt_probe_pump(probe.p, nullptr), 0) << c.what;
        // An expected answer ends the wait as soon as it arrives, while an expected silence uses
        // up its whole limit, hence the shorter 50 ms.
        EXPECT_EQ(peer.receive(c.pong.empty() ? 50 : 300), c.pong) << c.what;
        // The answered sender becomes the peer; a stranger's unanswered text
        // teaches nothing.
        EXPECT_EQ(znet_rtt_probe_peer_known(probe.p), c.pong.empty() ? 0 : 1) << c.what;
        if (!c.pong.empty()) {
            EXPECT_EQ(znet_rtt_probe_ping(probe.p), 0);
            // rfind with position 0 tests for a prefix; the stamp after it comes from the running
            // clock and is not compared.
            EXPECT_EQ(peer.receive().rfind("ZNETDJ1\nPING\n", 0), 0u) << c.what;
        }
    }
}

TEST(ZNetRttProbe, RoundTripBetweenTwoProbes) {
    nat_test::ManualClock clock;
    Probe a, b;
    // Only a is told where its peer is. b has to learn a's address from the ping, which the check
    // after its pump confirms.
    ASSERT_EQ(znet_rtt_probe_set_peer(a.p, net_test::loopback(b.port).c_str()), 0);
    uint64_t stamp = 0;
    EXPECT_EQ(znet_rtt_probe_ping_ts(a.p, &stamp), static_cast<int64_t>(clock.now));
    EXPECT_EQ(stamp, clock.now);
    settle();
    EXPECT_EQ(znet_rtt_probe_pump(b.p, nullptr), 0);
    EXPECT_EQ(znet_rtt_probe_peer_known(b.p), 1);
    // The second wait is for b's pong, which was sent only during b's pump.
    settle();
    clock.now += 70000;  // a stamp 70 s old reads as the 60 s ceiling
    int rtt = -1;
    uint64_t echoed = 0;
    // The limit applies to the round trip alone: 70000 ms is reported as 60000, while the echoed
    // stamp comes back unchanged.
    EXPECT_EQ(znet_rtt_probe_pump_ex(a.p, &rtt, &echoed), 1);
    EXPECT_EQ(rtt, 60000);
    EXPECT_EQ(echoed, stamp);
}

TEST(ZNetRttProbe, PongsGiveOneRttPerPumpAndSkipFutureStamps) {
    nat_test::ManualClock clock;
    Probe probe;
    RawPeer peer;
    auto pong = [&](uint64_t stamp) {
        peer.send(probe.port, "ZNETDJ1\nPONG\n" + std::to_string(stamp) + "\n");
    };
    // A stamp 5 ms ahead of the clock would give a negative round trip. The pump passes over it
    // and goes on to the next datagram in the same call.
    pong(clock.now + 5);
    pong(clock.now - 30);
    pong(clock.now - 20);
    peer.send(probe.port, "ZNETDJ1\nPONG\nx1\n");
    settle();
    int rtt = -1;
    // With an RTT out, the pump stops at its first usable pong: the first call skips the future
    // stamp and returns 30, the second returns 20, and the third finds only the unreadable "x1"
    // and returns 0.
    EXPECT_EQ(znet_rtt_probe_pump(probe.p, &rtt), 1);
    EXPECT_EQ(rtt, 30);
    EXPECT_EQ(znet_rtt_probe_pump(probe.p, &rtt), 1);
    EXPECT_EQ(rtt, 20);
    EXPECT_EQ(znet_rtt_probe_pump(probe.p, &rtt), 0);

    // Without an RTT out every pong is read and the last stamp kept.
    pong(111);
    pong(222);
    settle();
    uint64_t echoed = 0;
    // Both pongs are read in this one call, yet it returns 0 because no round trip was asked for;
    // the stamp of the later one, 222, remains.
    EXPECT_EQ(znet_rtt_probe_pump_ex(probe.p, nullptr, &echoed), 0);
    EXPECT_EQ(echoed, 222u);
}

TEST(ZNetRttProbe, PeerTextsAndOpening) {
    Probe probe;
    struct Case {
        const char* text;
        int rc;
        int known;
    } cases[] = {{"127.0.0.1:9", 0, 1}, {"", 0, 0},   {nullptr, 0, 0},           {"127.0.0.1:0", -1, 0},
                 {":9", -1, 0},         {"x", -1, 0}, {"name.invalid:9", -1, 0}, {"127.0.0.1:65536", -1, 0}};
    for (const auto& c : cases) {
        // Every case starts from a known peer, so a known value of 0 proves that the call removed
        // it. Empty and null texts do so with success, refused texts with -1.
        ASSERT_EQ(znet_rtt_probe_set_peer(probe.p, "127.0.0.1:9"), 0);
        EXPECT_EQ(znet_rtt_probe_set_peer(probe.p, c.text), c.rc) << (c.text ? c.text : "null");
        EXPECT_EQ(znet_rtt_probe_peer_known(probe.p), c.known) << (c.text ? c.text : "null");
    }
    ZNetRttProbe* p = nullptr;
    EXPECT_EQ(znet_rtt_probe_open(&p, "127.0.0.1:0"), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(znet_rtt_probe_open(nullptr, nullptr), -1);
    EXPECT_EQ(znet_rtt_probe_pump(nullptr, nullptr), -1);
}

TEST(ZNetRttProbe, OneShotMeasurement) {
    Probe answerer;
    std::atomic<bool> stop{false};
    // znet_rtt_probe_once blocks the calling thread, so the answering probe has to be pumped from
    // a second one.
    std::thread t([&] {
        while (!stop) {
            znet_rtt_probe_pump(answerer.p, nullptr);
            znet_os_sleep_micros(1000);
        }
    });
    int rtt = -1;
    // Use only EXPECT checks until the join: an ASSERT would return early and destroy a joinable
    // std::thread, which ends the process.
    EXPECT_EQ(znet_rtt_probe_once(net_test::loopback(answerer.port).c_str(), 2000, &rtt), 1);
    EXPECT_GE(rtt, 0);
    EXPECT_LT(rtt, 2000);
    stop = true;
    t.join();

    // Nobody answers: a time-out of 0 still waits at least 1 ms.
    RawPeer silent;
    const uint64_t t0 = znet_os_monotonic_ms();
    EXPECT_EQ(znet_rtt_probe_once(net_test::loopback(silent.port).c_str(), 0, &rtt), 0);
    EXPECT_GE(znet_os_monotonic_ms() - t0, 1u);
    // The silent peer's socket was bound all along, so the ping waited in its queue and can still
    // be read after the measurement has given up.
    EXPECT_EQ(silent.receive().rfind("ZNETDJ1\nPING\n", 0), 0u);
}

// ---- ICE probe over a fake agent ----

struct FakeAgent {
    uint32_t state = kZNetIceGathering;
    int has_turn = 0;
    int force_relay = 0;
    int restart_rc = 0;
    int restarts = 0;
    int create_fails = 0;
    int gather_rc = 0;
    int destroyed = 0;
    std::string kind = "host";
    std::deque<std::pair<std::string, uint64_t>> inbox;
    std::vector<std::string> sent;
    ZNetIceConfig config{};
};

// The create operation receives no pointer to the fake, and a lambda without captures cannot carry
// one, so it finds the fake here. With a single global, only one IceProbe may exist at a time.
FakeAgent* g_fake = nullptr;
// The agent pointer is only a disguised FakeAgent pointer and must be cast back before use.
// Dropping const is valid because the fake itself is not a const object.
FakeAgent* fake(const ZNetIceAgent* a) { return reinterpret_cast<FakeAgent*>(const_cast<ZNetIceAgent*>(a)); }

// Entries are matched to the members by position. Some share a signature, such as the has_turn and
// force_relay ones, so swapping those two would still compile.
const ZNetIceRttAgentOps kFakeOps = {
    [](const ZNetIceConfig* c, ZNetIceEmitFn, void*) -> ZNetIceAgent* {
        if (g_fake->create_fails) return nullptr;
        // This copies the structure only; any text its pointers refer to still belongs to the
        // caller.
        g_fake->config = *c;
        return reinterpret_cast<ZNetIceAgent*>(g_fake);
    },
    [](ZNetIceAgent* a) { ++fake(a)->destroyed; },
    [](ZNetIceAgent* a) { return fake(a)->gather_rc; },
    [](ZNetIceAgent*) {},
    [](ZNetIceAgent*, const ZNetSignal*) {},
    [](const ZNetIceAgent* a) { return fake(a)->state; },
    [](ZNetIceAgent* a, const void* d, int n) {
        fake(a)->sent.emplace_back(static_cast<const char*>(d), static_cast<size_t>(n));
        return n;
    },
    [](ZNetIceAgent* a, void* buf, int cap, int* len, uint64_t* at) {
        auto& q = fake(a)->inbox;
        if (q.empty()) return -1;
        const auto& m = q.front();
        // A message longer than the caller's buffer is cut to cap bytes, and no terminator is
        // added.
        const int n = static_cast<int>(m.first.size()) < cap ? static_cast<int>(m.first.size()) : cap;
        std::memcpy(buf, m.first.data(), static_cast<size_t>(n));
        *len = n;
        // The receive time comes from the test's inbox entry, not from the clock, which lets a
        // test choose a delay without moving time.
        if (at) *at = m.second;
        // m refers to the front of the queue, so the entry may be removed only after its last use.
        q.pop_front();
        return 0;
    },
    [](ZNetIceAgent* a, char* kind, size_t kind_size, char*, size_t, char*, size_t) {
        if (kind && kind_size) std::snprintf(kind, kind_size, "%s", fake(a)->kind.c_str());
    },
    [](const ZNetIceAgent* a) { return fake(a)->has_turn; },
    [](const ZNetIceAgent* a) { return fake(a)->force_relay; },
    [](ZNetIceAgent* a) {
        ++fake(a)->restarts;
        if (fake(a)->restart_rc == 0) fake(a)->force_relay = 1;
        return fake(a)->restart_rc;
    },
};

// Ties one fake agent to one probe under a manual clock. With open set to false it installs the
// operations but leaves opening to the test.
struct IceProbe {
    nat_test::ManualClock clock;
    FakeAgent agent;
    ZNetIceRtt* p = nullptr;
    explicit IceProbe(bool controlling, bool open = true) {
        // This has to precede the open call, which runs the create operation and so reads g_fake.
        g_fake = &agent;
        znet_ice_rtt_set_agent_ops(&kFakeOps);
        if (open) {
            ZNetIceConfig c{};
            c.controlling = controlling ? 1 : 0;
            EXPECT_EQ(znet_ice_rtt_open(&p, &c, nullptr, nullptr), 0);
        }
    }
    ~IceProbe() {
        // Closing comes first, while the fake operations and the agent are still in place for the
        // probe to release its agent through.
        znet_ice_rtt_close(&p);
        znet_ice_rtt_set_agent_ops(nullptr);
        g_fake = nullptr;
    }
    std::string path() {
        char b[16];
        znet_ice_rtt_selected_path(p, b, sizeof b);
        return b;
    }
    // rtt is the raw time until arrival and waited is what the peer reports as its own delay. For
    // example, pong(s, 10, 50) arrives at s + 50 and should count as 40.
    void pong(uint64_t stamp, uint64_t waited, uint64_t rtt) {
        agent.inbox.emplace_back("ZNETIR2Q" + std::to_string(stamp) + " " + std::to_string(waited),
                                 stamp + rtt);
    }
};

TEST(ZNetIceRtt, PingerKeepsTheSmallestSampleWithoutThePeersWait) {
    IceProbe t(true);
    EXPECT_EQ(t.path(), "pending");
    t.agent.state = kZNetIceConnected;
    t.agent.kind = "srflx";
    znet_ice_rtt_pump(t.p);
    EXPECT_EQ(t.path(), "srflx");
    ASSERT_EQ(t.agent.sent.size(), 1u);
    EXPECT_EQ(t.agent.sent[0], "ZNETIR2P" + std::to_string(t.clock.now) + " 0");

    // The clock stands still through these steps although the pongs arrive at up to s + 50, so
    // samples must come from the receive time and not from the time of the pump.
    const uint64_t s = t.clock.now;
    struct Step {
        uint64_t raw, waited;
        int rtt;
    } steps[] = {{50, 10, 40}, {30, 0, 30}, {45, 10, 30}};  // samples 40, 30, 35
    int n = 0;
    for (const auto& st : steps) {
        t.pong(s, st.waited, st.raw);
        znet_ice_rtt_pump(t.p);
        EXPECT_EQ(znet_ice_rtt_ms(t.p), st.rtt);
        // Every accepted pong raises the count, including the third, whose 35 leaves the minimum
        // at 30.
        EXPECT_EQ(znet_ice_rtt_samples(t.p), ++n);
    }
    // Ignored: received before its stamp, 60 s or older, a foreign tag, and
    // a peer's wait not below the raw time counts as a sample of 0.
    t.agent.inbox.emplace_back("ZNETIR2Q" + std::to_string(s) + " 0", s - 1);
    t.pong(s, 0, 60000);
    t.agent.inbox.emplace_back("ZNETIR3Q" + std::to_string(s) + " 0", s + 1);
    znet_ice_rtt_pump(t.p);
    EXPECT_EQ(znet_ice_rtt_samples(t.p), 3);
    // Raw 20 less a wait of 25 would be -5; it is held at 0, which then becomes the smallest
    // sample.
    t.pong(s, 25, 20);
    znet_ice_rtt_pump(t.p);
    EXPECT_EQ(znet_ice_rtt_ms(t.p), 0);

    // Pings every 250 ms.
    t.agent.sent.clear();
    // The last ping left at s, so 249 ms later none is due and one more millisecond brings the
    // next.
    t.clock.now += 249;
    znet_ice_rtt_pump(t.p);
    EXPECT_TRUE(t.agent.sent.empty());
    t.clock.now += 1;
    znet_ice_rtt_pump(t.p);
    EXPECT_EQ(t.agent.sent.size(), 1u);
}

TEST(ZNetIceRtt, AnswererEchoesWithItsWaitAndNeverMeasures) {
    IceProbe t(false);
    t.agent.state = kZNetIceCompleted;
    // Received 7 ms before the pump, so the answer reports a wait of 7. The second ping has no
    // wait field and is still answered.
    t.agent.inbox.emplace_back("ZNETIR2P1234 0", t.clock.now - 7);
    t.agent.inbox.emplace_back("ZNETIR2P99", t.clock.now + 3);  // delivered "after now": waited 0
    // The four pumps span 750 ms, three ping intervals, so a side that pinged would have sent more
    // than the two answers.
    for (int i = 0; i < 4; ++i) {
        znet_ice_rtt_pump(t.p);
        t.clock.now += 250;
    }
    ASSERT_EQ(t.agent.sent.size(), 2u);
    EXPECT_EQ(t.agent.sent[0], "ZNETIR2Q1234 7");
    EXPECT_EQ(t.agent.sent[1], "ZNETIR2Q99 0");
    EXPECT_EQ(znet_ice_rtt_ms(t.p), -1);
}

TEST(ZNetIceRtt, RelayFallbackOnceAfter3500Ms) {
    for (int restart_rc : {0, -1}) {
        IceProbe t(true);
        t.agent.has_turn = 1;
        t.agent.state = kZNetIceConnecting;
        // The time counts from the opening in the constructor, with no pump needed to start it:
        // nothing happens at 3499 ms, and the restart comes at 3500.
        t.clock.now += 3499;
        znet_ice_rtt_pump(t.p);
        EXPECT_EQ(t.agent.restarts, 0);
        t.clock.now += 1;
        znet_ice_rtt_pump(t.p);
        EXPECT_EQ(t.agent.restarts, 1);
        t.clock.now += 10000;
        t.agent.force_relay = 0;  // even if the agent is not in relay mode, no second try
        znet_ice_rtt_pump(t.p);
        EXPECT_EQ(t.agent.restarts, 1) << restart_rc;
        EXPECT_EQ(t.path(), "pending");
    }
    // A TURN-capable agent that failed shows it before any fallback.
    IceProbe f(true);
    f.agent.has_turn = 1;
    f.agent.state = kZNetIceFailed;
    znet_ice_rtt_pump(f.p);
    EXPECT_EQ(f.path(), "failed");
    EXPECT_EQ(f.agent.restarts, 0);
}

TEST(ZNetIceRtt, OpenFailuresAndNullProbe) {
    {
        IceProbe t(true, false);
        ZNetIceConfig c{};
        t.agent.create_fails = 1;
        EXPECT_EQ(znet_ice_rtt_open(&t.p, &c, nullptr, nullptr), -1);
        t.agent.create_fails = 0;
        t.agent.gather_rc = -1;
        EXPECT_EQ(znet_ice_rtt_open(&t.p, &c, nullptr, nullptr), -1);
        // Only the second open got as far as having an agent, so the count of 1 shows that a
        // failed gathering start destroys the agent it created.
        EXPECT_EQ(t.agent.destroyed, 1);
        EXPECT_EQ(t.p, nullptr);
        EXPECT_EQ(znet_ice_rtt_open(&t.p, nullptr, nullptr, nullptr), -1);
    }
    // The buffer starts with other text, so "none" can only have been written by the call.
    char b[16] = "x";
    znet_ice_rtt_selected_path(nullptr, b, sizeof b);
    EXPECT_STREQ(b, "none");
    EXPECT_EQ(znet_ice_rtt_ms(nullptr), -1);
    EXPECT_EQ(znet_ice_rtt_state(nullptr), 0u);
}

}  // namespace
