// The ICE agent: its text helpers, two agents meeting on loopback, forced
// relay through a coturn server on loopback, a wrong TURN password, remote
// candidate bookkeeping and the restart into forced relay.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/precondition.h"
#include "common/temp_dir.h"
#include "net/ice_test_util.h"
#include "net/turn_server.h"
#include "net/znet_ice.h"
#include "net/znet_ice_text.h"

namespace {

using namespace std::chrono_literals;
using namespace net_test;

// Candidate lines are recognised with or without "a=" and after leading blanks, and only those of
// type relay stay. The output ends each line with a bare newline, so CRLF is shortened and the
// unterminated last line gains one.
TEST(ZNetIceText, RelayOnlyDescriptionKeepsRelayCandidatesAndOtherLines) {
    const char* sdp =
        "m=- 1 ICE/SDP\r\n"
        "a=ice-ufrag:x\r\n"
        "a=candidate:1 1 UDP 10 192.168.1.5 4000 typ host\r\n"
        "  candidate:2 1 UDP 5 203.0.113.9 5000 typ relay raddr 0.0.0.0 rport 0\n"
        "\ta=candidate:3 1 UDP 7 203.0.113.9 4001 typ srflx\n"
        "a=end";
    char out[4096];
    ASSERT_EQ(znet_ice_sdp_strip_non_relay(sdp, out, sizeof out), 0);
    EXPECT_STREQ(
        out,
        "m=- 1 ICE/SDP\na=ice-ufrag:x\n  candidate:2 1 UDP 5 203.0.113.9 5000 typ relay raddr 0.0.0.0 "
        "rport 0\na=end\n");
    // A copy that does not fit fails instead of being cut.
    char small[20];
    // The first kept line takes 14 of the 20 bytes with its newline, and the second needs 14 more,
    // so the copy fails partway through the text.
    EXPECT_EQ(znet_ice_sdp_strip_non_relay(sdp, small, sizeof small), -1);
    const std::string big(5000, 'x');
    EXPECT_EQ(znet_ice_sdp_strip_non_relay(big.c_str(), out, sizeof out), -1);
}

// The pair's kind comes from whichever side is not a plain host candidate: host with srflx gives
// srflx, relay with host gives relay. An unreadable remote line does not hide the local side's
// kind.
TEST(ZNetIceText, PairKindAndAddressClasses) {
    struct Pair {
        const char *local, *remote, *kind;
    } pairs[] = {
        {"a=candidate:1 1 UDP 1 10.0.0.1 1 typ host", "a=candidate:1 1 UDP 1 1.2.3.4 1 typ srflx", "srflx"},
        {"a=candidate:1 1 UDP 1 1.2.3.4 1 typ relay", "a=candidate:1 1 UDP 1 10.0.0.1 1 typ host", "relay"},
        {"a=candidate:1 1 UDP 1 10.0.0.1 1 typ prflx", "garbage", "prflx"},
        {"", "", "unknown"},
    };
    for (const Pair& p : pairs) EXPECT_STREQ(znet_ice_pair_kind(p.local, p.remote), p.kind) << p.local;

    // Three answers are possible: 0 for private, loopback and link-local IPv4, 1 for other IPv4,
    // and -1 when no IPv4 address can be read, as with a name, IPv6, an octet of 256 or a line cut
    // short. The 172 entries test the private block's edge: 172.31 is the last inside and 172.32
    // the first outside.
    struct Addr {
        const char* line;
        int is_public;
    } addrs[] = {
        {"a=candidate:1 1 UDP 1 192.168.1.5 9 typ host", 0},
        {"candidate:1 1 UDP 1 10.0.0.7 9 typ host", 0},
        {"1 1 UDP 1 127.0.0.1 9 typ host", 0},
        {"1 1 UDP 1 169.254.3.3 9 typ host", 0},
        {"1 1 UDP 1 172.16.0.1 9 typ host", 0},
        {"1 1 UDP 1 172.31.255.1 9 typ host", 0},
        {"1 1 UDP 1 172.32.0.1 9 typ host", 1},
        {"1 1 UDP 1 203.0.113.9 9 typ host", 1},
        {"1 1 UDP 1 peer.example 9 typ host", -1},
        {"1 1 UDP 1 fe80::1 9 typ host", -1},
        {"1 1 UDP 1 256.1.1.1 9 typ host", -1},
        {"1 1 UDP", -1},
    };
    for (const Addr& a : addrs) EXPECT_EQ(znet_ice_candidate_is_public(a.line), a.is_public) << a.line;

    EXPECT_STREQ(znet_ice_state_name(4), "completed");
    // A number outside the known states still gives a printable name, so the failure messages in
    // these tests can pass any state to it.
    EXPECT_STREQ(znet_ice_state_name(9), "unknown");
}

TEST(ZNetIce, TwoAgentsOnLoopbackConnectAndCarryDatagrams) {
    // The agents keep a pointer to their outbox for the callback, so the outboxes are declared
    // first and outlive both agents.
    Outbox oa, ob;
    const ZNetIceConfig ca = loopback_config(true), cb = loopback_config(false);
    ZNetIceAgent* a = znet_ice_agent_create(&ca, Outbox::emit, &oa);
    ZNetIceAgent* b = znet_ice_agent_create(&cb, Outbox::emit, &ob);
    ASSERT_TRUE(a && b);
    // The answering side waits for the offer; the offering side describes
    // itself at once.
    EXPECT_EQ(znet_ice_agent_start_gathering(b), 0);
    // Gathering reports success on the answering side although nothing was emitted; its
    // description comes only once the offer is delivered.
    EXPECT_TRUE(ob.signals.empty());
    EXPECT_EQ(znet_ice_agent_start_gathering(a), 0);
    ASSERT_EQ(oa.signals.size(), 1u);
    EXPECT_EQ(oa.signals[0].type, 1u);
    EXPECT_EQ(oa.signals[0].seat, 255);
    EXPECT_NE(std::strstr(oa.signals[0].text, "a=ice-ufrag:"), nullptr);
    // A send returns the number of bytes taken, or -1 when the agent has no connection to send
    // over.
    EXPECT_EQ(znet_ice_agent_send(a, "x", 1), -1);  // not connected yet

    deliver(oa, b);  // the offer: b answers with one description
    ASSERT_GE(ob.signals.size(), 1u);
    EXPECT_EQ(ob.signals[0].type, 1u);
    ASSERT_TRUE(run_pair(a, oa, b, ob, [&] { return connected(a) && connected(b); }))
        << znet_ice_state_name(znet_ice_agent_state(a)) << " / "
        << znet_ice_state_name(znet_ice_agent_state(b));
    char kind[16], local[64], remote[64];
    znet_ice_agent_selected_info(a, kind, sizeof kind, local, sizeof local, remote, sizeof remote);
    EXPECT_STREQ(kind, "host");
    EXPECT_EQ(std::string(local).rfind("127.0.0.1:", 0), 0u) << local;
    EXPECT_EQ(std::string(remote).rfind("127.0.0.1:", 0), 0u) << remote;
    // Loopback counts as private here, as it does in the address table above.
    EXPECT_EQ(znet_ice_agent_remote_only_private(a), 1);

    // One datagram each way, with its arrival time.
    ASSERT_EQ(znet_ice_agent_send(a, "ping", 4), 4);
    char buf[64];
    int n = 0;
    uint64_t at = 0;
    const uint64_t before = znet_os_monotonic_ms();
    // Delivery is asynchronous, so the read is repeated until it returns 0; an empty queue returns
    // -1.
    ASSERT_TRUE(wait_for([&] { return znet_ice_agent_recv_at(b, buf, sizeof buf, &n, &at) == 0; }));
    EXPECT_EQ(std::string(buf, size_t(n)), "ping");
    // The reference time is taken after the send, so the datagram may have arrived a little
    // earlier. With before = 1000, an arrival at 960 passes and one at 940 fails.
    EXPECT_GE(at + 50, before);
    EXPECT_EQ(znet_ice_agent_recv(b, buf, sizeof buf, &n), -1);  // nothing more queued

    // 257 datagrams before any read: the oldest is dropped and counted.
    for (int i = 0; i < 257; ++i) {
        uint8_t d[100];
        std::memset(d, i & 0xFF, sizeof d);
        // The first two bytes carry the datagram's number, low byte first, so number 256 is sent
        // as 0, 1 and can be told from number 0.
        d[0] = uint8_t(i);
        d[1] = uint8_t(i >> 8);
        ASSERT_EQ(znet_ice_agent_send(a, d, sizeof d), 100);
        if (i % 32 == 31) std::this_thread::sleep_for(2ms);  // keep the socket buffers from overflowing
    }
    ASSERT_TRUE(wait_for([&] { return znet_ice_agent_recv_drops(b) >= 1; }));
    // The wait above ends at the first drop. This pause lets late datagrams arrive, so the exact
    // count that follows would also catch a second drop.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(znet_ice_agent_recv_drops(b), 1u);
    // A 63-byte read takes the second datagram's first 63 bytes.
    ASSERT_EQ(znet_ice_agent_recv(b, buf, 63, &n), 0);
    EXPECT_EQ(n, 63);
    // Number 0 was the one dropped, so the queue now starts at number 1.
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 0);
    // Counts from the 63-byte read above. The total of 256 shows that the 37 bytes cut from that
    // datagram were discarded and did not come back as a read of their own.
    int read = 1;
    while (znet_ice_agent_recv(b, buf, sizeof buf, &n) == 0) ++read;
    EXPECT_EQ(read, 256);
    // The loop ends on a read that finds nothing, so buf still holds the last datagram that was
    // delivered.
    EXPECT_EQ(buf[0], 0);  // the last one was number 256
    EXPECT_EQ(buf[1], 1);

    znet_ice_agent_destroy(a);
    znet_ice_agent_destroy(b);
}

TEST(ZNetIce, PushedCandidatesAreCountedAndForcedRelayDropsOthers) {
    Outbox o;
    ZNetIceConfig c = loopback_config(false);
    ZNetIceAgent* plain = znet_ice_agent_create(&c, Outbox::emit, &o);
    ASSERT_NE(plain, nullptr);
    // Wraps a line in a signal of type 4, which carries one remote candidate; snprintf keeps the
    // text terminated within its array.
    auto push = [](ZNetIceAgent* a, const char* line) {
        ZNetSignal s{};
        s.type = 4;
        std::snprintf(s.text, sizeof s.text, "%s", line);
        znet_ice_agent_push_signal(a, &s);
    };
    EXPECT_EQ(znet_ice_agent_remote_only_private(plain), 0);  // nothing arrived yet
    push(plain, "a=candidate:1 1 UDP 2130706431 192.168.1.5 4000 typ host");
    push(plain, "a=candidate:2 1 UDP 2130706431 10.0.0.7 4000 typ host");
    EXPECT_EQ(znet_ice_agent_remote_only_private(plain), 1);
    push(plain, "a=candidate:3 1 UDP 2130706431 peer.example 4000 typ host");
    // A candidate given by name is neither private nor public, so it leaves the earlier answer as
    // it was.
    EXPECT_EQ(znet_ice_agent_remote_only_private(plain), 1);
    push(plain, "a=candidate:4 1 UDP 2130706431 172.32.0.1 4000 typ host");
    // One public address among the private ones is enough to turn the answer to 0.
    EXPECT_EQ(znet_ice_agent_remote_only_private(plain), 0);
    znet_ice_agent_destroy(plain);

    // Forced relay without a TURN server: the agent exists, takes only
    // relay candidates and emits no description text that is not relay.
    c.force_relay = 1;
    ZNetIceAgent* relay = znet_ice_agent_create(&c, Outbox::emit, &o);
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(znet_ice_agent_has_turn(relay), 0);
    EXPECT_EQ(znet_ice_agent_is_force_relay(relay), 1);
    push(relay, "a=candidate:1 1 UDP 2130706431 192.168.1.5 4000 typ host");
    // Still 0, as with no candidates at all: the host candidate was dropped, since a private one
    // that had been kept would have given 1.
    EXPECT_EQ(znet_ice_agent_remote_only_private(relay), 0);
    push(relay, "a=candidate:2 1 UDP 5 10.0.0.9 5000 typ relay raddr 10.0.0.9 rport 9");
    // The relay candidate is taken, and its private address shows that the filter goes by type and
    // not by address.
    EXPECT_EQ(znet_ice_agent_remote_only_private(relay), 1);
    // Frozen agents ignore further candidates.
    znet_ice_agent_freeze(relay);
    push(relay, "a=candidate:3 1 UDP 5 203.0.113.9 5000 typ relay raddr 10.0.0.9 rport 9");
    // This candidate is a relay with a public address, so an agent that was not frozen would have
    // accepted it and gone to 0.
    EXPECT_EQ(znet_ice_agent_remote_only_private(relay), 1);
    znet_ice_agent_destroy(relay);
    // A role signal makes a waiting agent controlling and gather at once.
    c.force_relay = 0;
    ZNetIceAgent* waiting = znet_ice_agent_create(&c, Outbox::emit, &o);
    // All three agents emit into the same outbox, so it is emptied to make the counts below belong
    // to the waiting agent alone.
    o.signals.clear();
    EXPECT_EQ(znet_ice_agent_start_gathering(waiting), 0);
    EXPECT_TRUE(o.signals.empty());
    ZNetSignal role{};
    role.type = 6;
    role.flag = 7;
    znet_ice_agent_push_signal(waiting, &role);
    // The description is there as soon as push_signal returns, without any waiting or a second
    // call to start gathering.
    ASSERT_EQ(o.signals.size(), 1u);
    EXPECT_EQ(o.signals[0].type, 1u);
    znet_ice_agent_destroy(waiting);
}

// Gives each test its own coturn server and directory, as gtest builds a new fixture object for
// every test. The tests destroy their agents in their own bodies, before the server goes.
class ZNetIceTurn : public ::testing::Test {
protected:
    void SetUp() override {
        turn_ = std::make_unique<net_test::TurnServer>(dir_.path().string());
        if (!turn_->running()) TESSARY_MISSING("coturn could not be started");
    }
    ZNetIceConfig relay_config(bool controlling, const char* password) {
        ZNetIceConfig c = loopback_config(controlling);
        c.turn_host = "127.0.0.1";
        c.turn_port = turn_->port();
        c.turn_user = "u";
        c.turn_password = password;
        // Two agents on loopback would otherwise pair their host candidates and never need the
        // server.
        c.force_relay = 1;
        return c;
    }
    // Declared before the server, so it is destroyed after it and the directory outlasts the
    // process that uses it.
    test_common::TempDir dir_{"znet-ice-turn"};
    std::unique_ptr<net_test::TurnServer> turn_;
};

TEST_F(ZNetIceTurn, ForcedRelayPairGoesThroughTheServer) {
    Outbox oa, ob;
    const ZNetIceConfig ca = relay_config(true, "p"), cb = relay_config(false, "p");
    ZNetIceAgent* a = znet_ice_agent_create(&ca, Outbox::emit, &oa);
    ZNetIceAgent* b = znet_ice_agent_create(&cb, Outbox::emit, &ob);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(znet_ice_agent_has_turn(a), 1);
    znet_ice_agent_start_gathering(a);
    znet_ice_agent_start_gathering(b);
    std::vector<std::string> signalled;
    // Copies the texts out of an outbox from inside the wait's condition, because delivery takes
    // signals out of it. The same text may be copied more than once, which does no harm to a check
    // that looks at every copy.
    auto note = [&](const Outbox& o) {
        for (const ZNetSignal& s : o.signals) signalled.push_back(s.text);
    };
    ASSERT_TRUE(run_pair(a, oa, b, ob,
                         [&] {
                             note(oa);
                             note(ob);
                             return connected(a) && connected(b);
                         }))
        << znet_ice_state_name(znet_ice_agent_state(a)) << " / "
        << znet_ice_state_name(znet_ice_agent_state(b));
    char kind[16];
    // A caller that wants only the kind passes null with size zero for both addresses.
    znet_ice_agent_selected_info(a, kind, sizeof kind, nullptr, 0, nullptr, 0);
    EXPECT_STREQ(kind, "relay");
    // Nothing but relay candidates was signalled.
    for (const std::string& t : signalled)
        for (size_t p = t.find("candidate:"); p != std::string::npos; p = t.find("candidate:", p + 1))
            EXPECT_NE(t.substr(p, t.find('\n', p) - p).find(" typ relay"), std::string::npos) << t;
    // Sent from the answering side, the opposite direction to the first datagram of the loopback
    // test.
    ASSERT_EQ(znet_ice_agent_send(b, "relayed", 7), 7);
    char buf[16];
    int n = 0;
    ASSERT_TRUE(wait_for([&] { return znet_ice_agent_recv(a, buf, sizeof buf, &n) == 0; }));
    EXPECT_EQ(std::string(buf, size_t(n)), "relayed");
    znet_ice_agent_destroy(a);
    znet_ice_agent_destroy(b);
}

TEST_F(ZNetIceTurn, WrongTurnPasswordEndsFailed) {
    Outbox oa, ob;
    const ZNetIceConfig ca = relay_config(true, "wrong"), cb = relay_config(false, "wrong");
    ZNetIceAgent* a = znet_ice_agent_create(&ca, Outbox::emit, &oa);
    ZNetIceAgent* b = znet_ice_agent_create(&cb, Outbox::emit, &ob);
    ASSERT_TRUE(a && b);
    znet_ice_agent_start_gathering(a);
    znet_ice_agent_start_gathering(b);
    // With relay forced and the server refusing the password, neither agent has a candidate to
    // offer, so the connection cannot form. The wait gets a limit of 20 s because failure is
    // reached only after the agent's own timeouts.
    EXPECT_TRUE(run_pair(
        a, oa, b, ob, [&] { return znet_ice_agent_state(a) == kZNetIceFailed; }, 20s))
        << znet_ice_state_name(znet_ice_agent_state(a));
    EXPECT_EQ(znet_ice_agent_send(a, "x", 1), -1);
    znet_ice_agent_destroy(a);
    znet_ice_agent_destroy(b);
}

// A second remote description is the peer restarting: with TURN the agent
// adopts forced relay, after which its own fallback is spent.
TEST_F(ZNetIceTurn, PeerRestartAdoptsForcedRelay) {
    Outbox oa, ob;
    ZNetIceConfig ca = relay_config(true, "p"), cb = relay_config(false, "p");
    // The TURN settings stay in both configurations; only the forcing is switched off, so the
    // agents can still turn to relay later.
    ca.force_relay = cb.force_relay = 0;
    ZNetIceAgent* a = znet_ice_agent_create(&ca, Outbox::emit, &oa);
    ZNetIceAgent* b = znet_ice_agent_create(&cb, Outbox::emit, &ob);
    ASSERT_TRUE(a && b);
    znet_ice_agent_start_gathering(a);
    ASSERT_FALSE(oa.signals.empty());
    // Kept as a copy, since delivering empties the outbox and signals[0] will later be the new
    // offer.
    const ZNetSignal offer = oa.signals[0];
    deliver(oa, b);
    EXPECT_EQ(znet_ice_agent_is_force_relay(b), 0);
    // The answer to the first offer is thrown away and never reaches the controlling agent, so it
    // cannot be mistaken for an answer to the restart.
    ob.signals.clear();
    // The controlling side restarts into forced relay and offers again.
    EXPECT_EQ(znet_ice_agent_restart_force_relay(a), 0);
    EXPECT_EQ(znet_ice_agent_is_force_relay(a), 1);
    EXPECT_EQ(znet_ice_agent_restart_force_relay(a), -1);  // at most once
    ASSERT_FALSE(oa.signals.empty());
    EXPECT_EQ(oa.signals[0].type, 1u);
    // A restart must produce a new description; repeating the old text would not show the peer
    // that anything had changed.
    EXPECT_NE(std::strcmp(oa.signals[0].text, offer.text), 0);
    deliver(oa, b);
    EXPECT_EQ(znet_ice_agent_is_force_relay(b), 1);
    EXPECT_EQ(znet_ice_agent_relay_fallback_done(b), 1);
    // Following the peer used up this agent's single restart, although it never asked for one
    // itself.
    EXPECT_EQ(znet_ice_agent_restart_force_relay(b), -1);
    // The restarted pair still meets, now over the relay.
    ASSERT_TRUE(run_pair(a, oa, b, ob, [&] { return connected(a) && connected(b); }));
    char kind[16];
    znet_ice_agent_selected_info(b, kind, sizeof kind, nullptr, 0, nullptr, 0);
    // On loopback a host pair would also have worked, so relay here shows that the restart really
    // changed how the pair connects.
    EXPECT_STREQ(kind, "relay");
    znet_ice_agent_destroy(a);
    znet_ice_agent_destroy(b);
}

}  // namespace
