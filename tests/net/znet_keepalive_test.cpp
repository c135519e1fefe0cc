// The session's keep-alive thread: while the thread that owns a running
// session services nothing (a copy that boots, loads or waits), its peers
// still hear it, by a HELLO and its last input datagram; with the owner
// stopping and going on in turns the match stays in lockstep. This file also
// runs under ThreadSanitizer (scripts/tsan).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "net/znet_session.h"
#include "net_test_util.h"

namespace {

using net_test::config;
using net_test::FakeClock;
using net_test::free_port;
using net_test::loopback;
using net_test::Peer;
using net_test::Relay;

// A host and a guest on loopback under one fake clock, the guest's traffic
// to the host passing a relay that notes its message types.
struct Pair {
    FakeClock clock;
    Peer host, guest;
    std::unique_ptr<Relay> relay;
    std::vector<uint16_t> to_host;

    bool start() {
        const int ph = free_port(), pg = free_port(ph), ra = free_port(pg), rb = free_port(ra);
        relay = std::make_unique<Relay>(ra, rb, ph, pg);
        relay->set_filter([this](bool to_b, std::vector<uint8_t>& d) {
            if (!to_b) to_host.push_back(net_test::type_of(d));
            return true;
        });
        net_test::make(host, config(2, 0, 2, 0x4B41), &clock);
        net_test::make(guest, config(2, 1, 2, 0x4B41), &clock);
        return relay->ok() && host.s && guest.s &&
               znet_session_start_lan(host.s, loopback(ph).c_str(), loopback(ra).c_str()) == 0 &&
               znet_session_start_lan(guest.s, loopback(pg).c_str(), loopback(rb).c_str()) == 0;
    }
    // One round: the host (and the guest, when it runs) pumped, admitting
    // up to `last`.
    void round(bool guest_runs, uint32_t last) {
        for (Peer* p : {&host, &guest}) {
            if (p == &guest && !guest_runs) continue;
            znet_session_pump(p->s);
            const uint32_t t = znet_session_sim_tick(p->s);
            if (znet_session_is_running(p->s) && t < last && znet_session_try_admit(p->s, t))
                znet_session_advance(p->s);
        }
        relay->pump();
        clock.now += 1;
    }
    bool run_to(uint32_t last) {
        for (int i = 0; i < 200000; ++i) {
            if (znet_session_sim_tick(host.s) >= last && znet_session_sim_tick(guest.s) >= last) return true;
            round(true, last);
        }
        return false;
    }
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(ZNetKeepAlive, ASilentOwnerIsStillHeard) {
    Pair m;
    ASSERT_TRUE(m.start());
    ASSERT_EQ(znet_session_keepalive_start(m.guest.s), 0);
    ASSERT_TRUE(m.run_to(10));
    // The guest's owner stops; the host goes on listening until the
    // guest's thread has spoken four times.
    const size_t mark = m.to_host.size();
    const uint64_t silent_from = m.clock.now;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (znet_session_keepalives_sent(m.guest.s) < 4 && std::chrono::steady_clock::now() < deadline) {
        m.round(false, 10);
        sleep_ms(1);
    }
    m.relay->pump();
    znet_session_pump(m.host.s);
    ASSERT_GE(znet_session_keepalives_sent(m.guest.s), 4u);
    const std::vector<uint16_t> heard(m.to_host.begin() + long(mark), m.to_host.end());
    EXPECT_GE(std::count(heard.begin(), heard.end(), uint16_t(kZNetHello)), 2) << heard.size();
    EXPECT_GE(std::count(heard.begin(), heard.end(), uint16_t(kZNetInput)), 2) << heard.size();
    const int64_t age = znet_session_peer_rx_age_ms(m.host.s, 1);
    ASSERT_GE(age, 0);
    EXPECT_LT(uint64_t(age), m.clock.now - silent_from)
        << "the host heard nothing while the guest was silent";
    // The guest goes on where it stopped.
    EXPECT_TRUE(m.run_to(30));
}

// The owner runs and stops in turns while its thread reads what it
// publishes: the rows both sides admit stay the same, replayed input
// datagrams and all.
TEST(ZNetKeepAlive, OwnerAndThreadInTurnsKeepLockstep) {
    Pair m;
    ASSERT_TRUE(m.start());
    ASSERT_EQ(znet_session_keepalive_start(m.guest.s), 0);
    ASSERT_EQ(znet_session_keepalive_start(m.host.s), 0);
    for (uint32_t last = 10; last <= 60; last += 10) {
        ASSERT_TRUE(m.run_to(last));
        for (int i = 0; i < 300; ++i) {
            m.round(false, last);
            sleep_ms(1);
        }
    }
    ASSERT_TRUE(m.run_to(70));
    ASSERT_GE(m.host.published_rows.size(), 70u);
    ASSERT_GE(m.guest.published_rows.size(), 70u);
    for (size_t t = 0; t < 70; ++t) {
        ASSERT_EQ(m.host.published_rows[t].size(), m.guest.published_rows[t].size());
        for (size_t seat = 0; seat < m.host.published_rows[t].size(); ++seat) {
            const ZNetWireFrame& a = m.host.published_rows[t][seat];
            const ZNetWireFrame& b = m.guest.published_rows[t][seat];
            EXPECT_EQ(a.len, b.len) << t;
            EXPECT_EQ(0, std::memcmp(a.payload, b.payload, a.len)) << t;
        }
    }
    znet_session_keepalive_stop(m.guest.s);
    const uint32_t sent = znet_session_keepalives_sent(m.guest.s);
    sleep_ms(600);
    EXPECT_EQ(znet_session_keepalives_sent(m.guest.s), sent) << "the stopped thread still sent";
}

}  // namespace
