// The session's keep-alive thread: while the thread that owns a running
// session services nothing (a copy that boots, loads or waits), its peers
// still hear it, by a HELLO and its last input datagram, but only up to the
// owner's limit; with the owner stopping and going on in turns the match
// stays in lockstep; a hub host's thread passes the guests' datagrams on
// between them while the host is silent. This file also runs under
// ThreadSanitizer (scripts/tsan).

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
    // However slowly the thread gets to speak here, the owner counts as
    // heard from.
    znet_session_keepalive_set_owner_limit(m.guest.s, 600000);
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

// An owner that is not heard from within its limit (a copy whose own
// thread hangs) is spoken for up to the limit and then no more, so its
// peers find it silent.
TEST(ZNetKeepAlive, AHungOwnerFallsSilentAtItsLimit) {
    Pair m;
    ASSERT_TRUE(m.start());
    ASSERT_EQ(znet_session_keepalive_start(m.guest.s), 0);
    znet_session_keepalive_set_owner_limit(m.guest.s, 1500);
    ASSERT_TRUE(m.run_to(10));
    const uint32_t before = znet_session_keepalives_sent(m.guest.s);
    const auto stop = std::chrono::steady_clock::now();
    auto host_listens_until = [&](std::chrono::milliseconds after_stop) {
        while (std::chrono::steady_clock::now() < stop + after_stop) {
            m.round(false, 10);
            sleep_ms(1);
        }
    };
    host_listens_until(std::chrono::milliseconds(2000));
    const uint32_t at_limit = znet_session_keepalives_sent(m.guest.s);
    host_listens_until(std::chrono::milliseconds(3500));
    EXPECT_GT(at_limit, before) << "the thread spoke for the owner within its limit";
    EXPECT_EQ(znet_session_keepalives_sent(m.guest.s), at_limit) << "the thread spoke for a hung owner";
    // The owner is heard from again: the thread may speak for it again.
    EXPECT_TRUE(m.run_to(20));
}

// A host and two guests over the UDP hub on the monotonic clock, the host
// with its keep-alive thread.
struct Hub {
    Peer host, g1, g2;

    bool start() {
        const int ph = free_port(), p1 = free_port(ph), p2 = free_port(p1);
        net_test::make(host, config(3, 0, 2, 0x4B42), nullptr);
        net_test::make(g1, config(3, 1, 2, 0x4B42), nullptr);
        net_test::make(g2, config(3, 2, 2, 0x4B42), nullptr);
        return host.s && g1.s && g2.s && znet_session_start_lan_hub(host.s, loopback(ph).c_str()) == 0 &&
               znet_session_start_lan(g1.s, loopback(p1).c_str(), loopback(ph).c_str()) == 0 &&
               znet_session_start_lan(g2.s, loopback(p2).c_str(), loopback(ph).c_str()) == 0;
    }
    // One round of the seats that run, each admitting up to `last`.
    void round(bool host_runs, uint32_t last) {
        for (Peer* p : {&host, &g1, &g2}) {
            if (p == &host && !host_runs) continue;
            znet_session_pump(p->s);
            const uint32_t t = znet_session_sim_tick(p->s);
            if (znet_session_is_running(p->s) && t < last && znet_session_try_admit(p->s, t))
                znet_session_advance(p->s);
        }
        sleep_ms(1);
    }
    bool run_to(uint32_t last) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (Peer* p : {&host, &g1, &g2}) all = all && znet_session_sim_tick(p->s) >= last;
            if (all) return true;
            round(true, last);
        }
        return false;
    }
    void host_silent_for(std::chrono::milliseconds ms, uint32_t last) {
        const auto until = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < until) round(false, last);
    }
};

// While the hub host's own thread is silent, its keep-alive thread passes
// the guests' datagrams on between them: they keep hearing each other, a
// guest's BYE reaches the other guest, and the host, going on, reads what
// the thread kept and plays the same rows as the guests.
TEST(ZNetKeepAlive, AHubsGuestsHearEachOtherWhileTheHostIsSilent) {
    Hub h;
    ASSERT_TRUE(h.start());
    ASSERT_EQ(znet_session_keepalive_start(h.host.s), 0);
    ASSERT_TRUE(h.run_to(20));
    h.host_silent_for(std::chrono::milliseconds(1500), 20);
    const int64_t g1_hears_g2 = znet_session_peer_rx_age_ms(h.g1.s, 2);
    const int64_t g2_hears_g1 = znet_session_peer_rx_age_ms(h.g2.s, 1);
    EXPECT_GE(g1_hears_g2, 0);
    EXPECT_LT(g1_hears_g2, 700) << "guest 1 stopped hearing guest 2 while the host was silent";
    EXPECT_GE(g2_hears_g1, 0);
    EXPECT_LT(g2_hears_g1, 700) << "guest 2 stopped hearing guest 1 while the host was silent";
    EXPECT_GT(znet_session_keepalive_relayed(h.host.s), 0u);

    ASSERT_TRUE(h.run_to(60));
    for (Peer* p : {&h.g1, &h.g2}) {
        ASSERT_GE(p->published_rows.size(), 60u);
        for (uint32_t t = 0; t < 60; ++t)
            for (int seat = 0; seat < 3; ++seat)
                ASSERT_EQ(0, std::memcmp(&p->published_rows[t][seat], &h.host.published_rows[t][seat],
                                         sizeof(ZNetWireFrame)))
                    << t;
    }

    // Guest 2 leaves while the host is silent: guest 1 marks its seat gone
    // without waiting for the host, and so does the host when it goes on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    h.host_silent_for(std::chrono::milliseconds(200), 60);
    znet_session_send_bye(h.g2.s);
    while (!(znet_session_peer_gone_mask(h.g1.s) & (1u << 2)) && std::chrono::steady_clock::now() < until) {
        znet_session_pump(h.g1.s);
        sleep_ms(1);
    }
    EXPECT_EQ(znet_session_peer_gone_mask(h.g1.s), 1u << 2);
    for (int i = 0; i < 5; ++i) znet_session_pump(h.host.s);
    EXPECT_EQ(znet_session_peer_gone_mask(h.host.s), 1u << 2);
}

// A hub host whose own thread stalls for good is spoken for up to its
// limit; its guests then find it silent (and end the match for it) while
// they still hear each other. The times are printed; the bound is loose.
TEST(ZNetKeepAlive, AStalledHubHostFallsSilentWhileItsGuestsHearEachOther) {
    Hub h;
    ASSERT_TRUE(h.start());
    ASSERT_EQ(znet_session_keepalive_start(h.host.s), 0);
    znet_session_keepalive_set_owner_limit(h.host.s, 1500);
    ASSERT_TRUE(h.run_to(20));
    const auto stall = std::chrono::steady_clock::now();
    bool g1_lost = false, g2_lost = false;
    int64_t g1_hears_g2 = -1, g2_hears_g1 = -1;
    while (!(g1_lost && g2_lost) && std::chrono::steady_clock::now() < stall + std::chrono::seconds(10)) {
        h.round(false, 20);
        g1_lost = znet_session_peer_slot_disconnected(h.g1.s, 0, 1500);
        g2_lost = znet_session_peer_slot_disconnected(h.g2.s, 0, 1500);
        g1_hears_g2 = znet_session_peer_rx_age_ms(h.g1.s, 2);
        g2_hears_g1 = znet_session_peer_rx_age_ms(h.g2.s, 1);
    }
    const auto found = std::chrono::steady_clock::now();
    std::printf(
        "[hub host stall] both guests found the host silent %lld ms into the stall; they had heard each "
        "other %lld and %lld ms before\n",
        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(found - stall).count(),
        (long long)g1_hears_g2, (long long)g2_hears_g1);
    EXPECT_TRUE(g1_lost && g2_lost) << "the guests still took the stalled host for there after 10 s";
    EXPECT_FALSE(znet_session_peer_slot_disconnected(h.g1.s, 2, 1500)) << "guest 1 lost guest 2";
    EXPECT_FALSE(znet_session_peer_slot_disconnected(h.g2.s, 1, 1500)) << "guest 2 lost guest 1";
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
