// Sessions on loopback under a fake clock: creation limits, the handshake,
// START again for a guest that missed it, BYE, liveness and the silence
// cut-off, lockstep admission of identical rows, desync detection, agreed
// delay changes, a hub of three with an observer, statistics, and the
// commands a session refuses from anyone but its bound peer.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ice_test_util.h"
#include "net/znet_session.h"
#include "net/znet_session_detail.h"
#include "net_test_util.h"

namespace {

using net_test::config;
using net_test::FakeClock;
using net_test::free_port;
using net_test::loopback;
using net_test::Peer;
using net_test::Relay;

constexpr uint32_t kSessionSid = 0x1234;

std::vector<uint8_t> default_payload(int seat, uint32_t sample_tick) {
    return {static_cast<uint8_t>(seat), static_cast<uint8_t>(sample_tick),
            static_cast<uint8_t>(sample_tick >> 8), 0x5A};
}

// Peers of one match sharing a fake clock, pumped in turn.
struct Match {
    FakeClock clock;
    std::vector<std::unique_ptr<Peer>> peers;
    std::unique_ptr<Relay> relay;

    Peer& add(const ZNetSessionConfig& c) {
        peers.push_back(std::make_unique<Peer>());
        net_test::make(*peers.back(), c, &clock);
        return *peers.back();
    }
    void step() {
        for (auto& p : peers) znet_session_pump(p->s);
        if (relay) relay->pump();
        clock.now += 1;
    }
    template <typename Pred>
    bool run_until(Pred pred, int max_steps = 20000) {
        for (int i = 0; i < max_steps; ++i) {
            if (pred()) return true;
            step();
        }
        return pred();
    }
    bool all_running() const {
        for (auto& p : peers)
            if (!znet_session_is_running(p->s)) return false;
        return true;
    }
    // Every peer admits and advances until it reaches the target tick.
    bool run_ticks(uint32_t target, int max_steps = 200000) {
        return run_until(
            [&] {
                bool done = true;
                for (auto& p : peers) {
                    if (znet_session_is_running(p->s) && znet_session_sim_tick(p->s) < target &&
                        znet_session_try_admit(p->s, znet_session_sim_tick(p->s)))
                        znet_session_advance(p->s);
                    done = done && znet_session_sim_tick(p->s) >= target;
                }
                return done;
            },
            max_steps);
    }
};

// A two-seat match over a relay: host (seat 0) <-> relay <-> guest (seat 1),
// the guest learning its peer.
struct RelayedPair : Match {
    Peer* host = nullptr;
    Peer* guest = nullptr;
    std::vector<uint16_t> to_guest;  // types the relay passed host -> guest
    std::vector<uint16_t> to_host;
    std::function<bool(bool, std::vector<uint8_t>&)> filter;

    bool start(int host_delay = 2, int guest_delay = 2) {
        const int ph = free_port(), pg = free_port(ph), ra = free_port(pg), rb = free_port(ra);
        relay = std::make_unique<Relay>(ra, rb, ph, pg);
        relay->set_filter([this](bool to_b, std::vector<uint8_t>& d) {
            if (filter && !filter(to_b, d)) return false;
            (to_b ? to_guest : to_host).push_back(net_test::type_of(d));
            return true;
        });
        host = &add(config(2, 0, host_delay, kSessionSid));
        guest = &add(config(2, 1, guest_delay, kSessionSid));
        return relay->ok() && host->s && guest->s &&
               znet_session_start_lan(host->s, loopback(ph).c_str(), loopback(ra).c_str()) == 0 &&
               znet_session_start_lan(guest->s, loopback(pg).c_str(), "") == 0;
    }
    int count(const std::vector<uint16_t>& v, uint16_t type) const {
        return static_cast<int>(std::count(v.begin(), v.end(), type));
    }
};

TEST(ZNetSession, CreateLimits) {
    struct Case {
        int seats, local, relay;
        bool made, observer;
    } cases[] = {
        {1, 0, 0, false, false}, {9, 0, 0, false, false}, {4, 5, 0, false, false}, {4, 4, 0, true, true},
        {4, 3, 0, true, false},  {2, 0, 0, true, false},  {8, 7, 0, true, false},  {4, 4, 2, false, true},
        {4, 4, 4, true, true},   {4, 4, 7, true, true},
    };
    for (const Case& c : cases) {
        Peer p;
        auto cfg = config(c.seats, c.local);
        cfg.relay_slot = static_cast<uint8_t>(c.relay);
        net_test::make(p, cfg, nullptr);
        EXPECT_EQ(p.s != nullptr, c.made) << c.seats << "/" << c.local << "/" << c.relay;
        if (p.s) {
            EXPECT_EQ(znet_session_is_observer(p.s), c.observer);
            EXPECT_EQ(znet_session_local_slot(p.s), c.local);
            EXPECT_FALSE(znet_session_is_running(p.s));
        }
    }
    auto cfg = config(2, 0);
    ZNetSessionCallbacks cb{};
    cb.publish_inputs = net_test::publish_cb;
    EXPECT_EQ(znet_session_create(&cfg, &cb), nullptr);  // no sampler
    EXPECT_EQ(znet_session_create(nullptr, &cb), nullptr);
    EXPECT_EQ(znet_session_local_slot(nullptr), -1);
    EXPECT_EQ(znet_session_sim_tick(nullptr), 0u);
    znet_session_destroy(nullptr);
    znet_session_pump(nullptr);
}

TEST(ZNetSession, HandshakeAdoptsTheHostDelay) {
    RelayedPair m;
    ASSERT_TRUE(m.start(/*host_delay=*/6, /*guest_delay=*/3));
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    EXPECT_GE(m.count(m.to_guest, kZNetHello), 1);
    EXPECT_GE(m.count(m.to_host, kZNetReady), 1);
    EXPECT_EQ(m.count(m.to_guest, kZNetStart), 1);
    // HELLO reached the guest before START did.
    EXPECT_LT(std::find(m.to_guest.begin(), m.to_guest.end(), kZNetHello) - m.to_guest.begin(),
              std::find(m.to_guest.begin(), m.to_guest.end(), kZNetStart) - m.to_guest.begin());
    EXPECT_EQ(znet_session_sim_tick(m.guest->s), 0u);
    EXPECT_EQ(znet_session_committed_delay(m.guest->s), 6);
    for (uint32_t t = 0; t < 6; ++t) {
        ZNetWireFrame f;
        ASSERT_EQ(znet_session_peek_input(m.guest->s, 1, t, &f), 1) << t;
        EXPECT_EQ(f.len, 0);
    }
}

TEST(ZNetSession, GuestThatMissedStartGetsItAfterReady) {
    RelayedPair m;
    int starts_dropped = 0;
    m.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
        if (to_guest && net_test::type_of(d) == kZNetStart && starts_dropped == 0) {
            ++starts_dropped;
            return false;
        }
        return true;
    };
    ASSERT_TRUE(m.start());
    ASSERT_TRUE(m.run_until([&] { return znet_session_is_running(m.host->s); }));
    for (int i = 0; i < 50; ++i) m.step();  // less than the READY interval
    EXPECT_EQ(starts_dropped, 1);
    EXPECT_FALSE(znet_session_is_running(m.guest->s));
    ASSERT_TRUE(m.run_until([&] { return znet_session_is_running(m.guest->s); }, 200));
    EXPECT_EQ(m.count(m.to_guest, kZNetStart), 1);  // the answer to the next READY
    ASSERT_TRUE(m.run_ticks(20));
}

TEST(ZNetSession, ByeIsSentThreeTimesAndMarksTheSeatGone) {
    RelayedPair m;
    ASSERT_TRUE(m.start());
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    EXPECT_FALSE(znet_session_peer_disconnected(m.host->s, 5000));
    ASSERT_EQ(znet_session_send_bye(m.guest->s), 0);
    m.step();
    m.step();
    EXPECT_EQ(m.count(m.to_host, kZNetBye), 3);
    EXPECT_EQ(znet_session_peer_gone_mask(m.host->s), 1u << 1);
    EXPECT_TRUE(znet_session_peer_gone(m.host->s, 1));
    EXPECT_TRUE(znet_session_peer_disconnected(m.host->s, 0));
    EXPECT_TRUE(znet_session_peer_slot_disconnected(m.host->s, 1, 0));
    EXPECT_EQ(znet_session_disconnected_peers(m.host->s, 0), 1u << 1);
    EXPECT_EQ(znet_session_peer_gone_mask(m.guest->s), 0u);  // its own BYE is not news to it
    Peer idle;
    net_test::make(idle, config(2, 0), nullptr);
    EXPECT_EQ(znet_session_send_bye(idle.s), -1);  // no transport
}

// A side that leaves after ticks whose confirmations were lost: pumping as
// it leaves resends them until the peer has played those ticks and asks for
// the next one.
// Drops the confirmations a datagram carries: an INPUT_CONFIRM is dropped
// whole, an input datagram is sent on without the ones riding it.
bool lose_confirmations(std::vector<uint8_t>& d) {
    if (net_test::type_of(d) == kZNetInputConfirm) return false;
    ZNetMsg m;
    if (net_test::type_of(d) != kZNetInput ||
        znet_proto_decode(d.data(), int(d.size()), kZNetMagic, &m) != 0 || !m.input_confirms)
        return true;
    uint8_t buf[kZNetMaxDatagram];
    const int n = znet_proto_encode_input(buf, sizeof buf, kZNetMagic, m.session_id, m.seat, m.epoch,
                                          m.ack_tick, m.frames, m.frame_count);
    d.assign(buf, buf + n);
    return n > 0;
}

TEST(ZNetSession, LeavingSideWaitsUntilThePeerHasCaughtUp) {
    RelayedPair m;
    bool drop_confirms = false;
    ASSERT_TRUE(m.start());
    m.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
        return to_guest || !drop_confirms || lose_confirmations(d);
    };
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    ASSERT_TRUE(m.run_ticks(50));
    // Both play on while the guest's confirmations are lost: the guest gets
    // ahead and stops there.
    drop_confirms = true;
    auto play_host = [&](uint32_t last) {
        const uint32_t t = znet_session_sim_tick(m.host->s);
        if (t <= last && znet_session_try_admit(m.host->s, t)) znet_session_advance(m.host->s);
    };
    ASSERT_TRUE(m.run_until([&] {
        play_host(60);
        const uint32_t t = znet_session_sim_tick(m.guest->s);
        if (t < 53 && znet_session_try_admit(m.guest->s, t)) znet_session_advance(m.guest->s);
        return t == 53;
    }));
    for (int i = 0; i < 100; ++i) {
        play_host(60);
        znet_session_pump_leaving(m.guest->s);
        m.step();
    }
    const uint32_t stuck = znet_session_sim_tick(m.host->s);
    EXPECT_LT(stuck, 53u);
    EXPECT_FALSE(znet_session_peers_caught_up(m.guest->s));
    // The link comes back: the resent confirmations let the host play the
    // guest's ticks, and its next request shows it.
    drop_confirms = false;
    ASSERT_TRUE(m.run_until(
        [&] {
            play_host(53);
            znet_session_pump_leaving(m.guest->s);
            return znet_session_peers_caught_up(m.guest->s);
        },
        500));
    EXPECT_GE(znet_session_sim_tick(m.host->s), 53u);
    Peer idle;
    net_test::make(idle, config(2, 0), nullptr);
    EXPECT_TRUE(znet_session_peers_caught_up(idle.s));  // nothing to wait for before running
}

// A side that leaves after sampling inputs the peer has not received yet
// (they were lost): it keeps sending them until the peer acknowledges its
// newest one, so the peer can play the ticks after the leaver's last.
TEST(ZNetSession, LeavingSideWaitsUntilThePeerHoldsItsLastInputs) {
    RelayedPair m;
    bool hold_late = false;
    ASSERT_TRUE(m.start());
    // While held, the guest's input datagrams that carry a tick above 53 are
    // lost.
    m.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
        if (to_guest || !hold_late || net_test::type_of(d) != kZNetInput) return true;
        ZNetMsg msg{};
        if (znet_proto_decode(d.data(), int(d.size()), kZNetMagic, &msg) != 0) return true;
        for (int i = 0; i < msg.frame_count; ++i)
            if (msg.frames[i].tick > 53) return false;
        return true;
    };
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    hold_late = true;
    auto play = [&](Peer& p, uint32_t last) {
        const uint32_t t = znet_session_sim_tick(p.s);
        if (t <= last && znet_session_try_admit(p.s, t)) znet_session_advance(p.s);
    };
    // Both reach tick 53; the guest has sampled past it, the host holds its
    // inputs only up to 53.
    ASSERT_TRUE(m.run_until([&] {
        play(*m.host, 52);
        play(*m.guest, 52);
        return znet_session_sim_tick(m.host->s) == 53 && znet_session_sim_tick(m.guest->s) == 53;
    }));
    for (int i = 0; i < 50; ++i) {
        znet_session_try_admit(m.host->s, 53);
        znet_session_try_admit(m.guest->s, 53);
        znet_session_pump_leaving(m.guest->s);
        m.step();
    }
    EXPECT_FALSE(znet_session_peers_caught_up(m.guest->s));
    // The link comes back: the host receives the rest and can play on.
    hold_late = false;
    ASSERT_TRUE(m.run_until(
        [&] {
            znet_session_pump_leaving(m.guest->s);
            return znet_session_peers_caught_up(m.guest->s);
        },
        500));
    ASSERT_TRUE(m.run_until([&] {
        play(*m.host, 54);
        return znet_session_sim_tick(m.host->s) == 55;
    }));
}

TEST(ZNetSession, SilentPeerIsNotLostBeforeTheCutoff) {
    struct Case {
        uint32_t timeout;
        uint64_t quiet_until;  // ms after creation still counted as alive
    } cases[] = {{1000, 90000}, {2000, 120000}};
    for (const Case& c : cases) {
        Match m;
        Peer& p = m.add(config(2, 0, 2, kSessionSid));
        const int port = free_port();
        const int nobody = free_port(port);
        ASSERT_EQ(znet_session_start_lan(p.s, loopback(port).c_str(), loopback(nobody).c_str()), 0);
        const uint64_t created = m.clock.now;
        m.step();
        m.clock.now = created + c.quiet_until;
        EXPECT_FALSE(znet_session_peer_disconnected(p.s, c.timeout)) << c.timeout;
        EXPECT_FALSE(znet_session_peer_slot_disconnected(p.s, 1, c.timeout)) << c.timeout;
        EXPECT_EQ(znet_session_peer_rx_age_ms(p.s, 1), -1);
        m.clock.now = created + c.quiet_until + 1;
        EXPECT_TRUE(znet_session_peer_disconnected(p.s, c.timeout)) << c.timeout;
        EXPECT_TRUE(znet_session_peer_slot_disconnected(p.s, 1, c.timeout)) << c.timeout;
        EXPECT_EQ(znet_session_disconnected_peers(p.s, c.timeout), 1u << 1);
        EXPECT_FALSE(znet_session_peer_disconnected(p.s, 0));
        EXPECT_FALSE(znet_session_peer_slot_disconnected(p.s, 0, c.timeout));  // its own seat
    }
}

TEST(ZNetSession, LivenessAgesAndTouch) {
    RelayedPair m;
    ASSERT_TRUE(m.start());
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    m.step();
    m.clock.now += 1500;
    const int64_t age = znet_session_peer_rx_age_ms(m.host->s, 1);
    EXPECT_GE(age, 1500);
    EXPECT_LT(age, 1600);
    EXPECT_EQ(znet_session_peer_rx_age_ms(m.host->s, 0), -1);  // its own seat
    EXPECT_TRUE(znet_session_peer_slot_disconnected(m.host->s, 1, 1000));
    EXPECT_TRUE(znet_session_peer_disconnected(m.host->s, 1000));
    EXPECT_FALSE(znet_session_peer_disconnected(m.host->s, 2000));
    znet_session_touch_peer_liveness(m.host->s);
    EXPECT_EQ(znet_session_peer_rx_age_ms(m.host->s, 1), 0);
    EXPECT_FALSE(znet_session_peer_slot_disconnected(m.host->s, 1, 1000));
    EXPECT_FALSE(znet_session_peer_disconnected(m.host->s, 1000));

    // Time this side did not listen (its process stalled between two pumps)
    // is no silence of the peer; listening without hearing it is.
    znet_session_pump(m.host->s);
    m.clock.now += 1500;
    znet_session_pump(m.host->s);
    EXPECT_LT(znet_session_peer_rx_age_ms(m.host->s, 1), 250);
    EXPECT_FALSE(znet_session_peer_slot_disconnected(m.host->s, 1, 1000));
    for (int i = 0; i < 12; ++i) {
        m.clock.now += 100;
        znet_session_pump(m.host->s);
    }
    EXPECT_GE(znet_session_peer_rx_age_ms(m.host->s, 1), 1000);
    EXPECT_TRUE(znet_session_peer_slot_disconnected(m.host->s, 1, 1000));
}

TEST(ZNetSession, LockstepRowsAreIdentical) {
    RelayedPair m;
    std::vector<std::vector<ZNetWireFrame>> first_input;
    uint64_t tick3_sent_at = 0;
    ASSERT_TRUE(m.start(3, 3));
    m.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
        ZNetMsg msg;
        if (to_guest && net_test::type_of(d) == kZNetInput && first_input.empty() &&
            znet_proto_decode(d.data(), static_cast<int>(d.size()), kZNetMagic, &msg) == 0 &&
            msg.frames[msg.frame_count - 1].tick == 3) {
            first_input.emplace_back(msg.frames, msg.frames + msg.frame_count);
            tick3_sent_at = m.clock.now;
        }
        return true;
    };
    ASSERT_TRUE(m.run_until([&] { return znet_session_is_running(m.host->s); }));
    const uint64_t start_at = m.clock.now;
    ASSERT_TRUE(m.run_ticks(300));
    // The first bundle with the tick 3 sampled at tick 0 carries the neutral
    // ticks 0..2 with it, and it left without waiting for the resend
    // interval of the bundle sent at START.
    ASSERT_EQ(first_input.size(), 1u);
    EXPECT_LT(tick3_sent_at - start_at, 8u);
    ASSERT_EQ(first_input[0].size(), 4u);
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(first_input[0][t].tick, t);
    EXPECT_EQ(first_input[0][3].len, 4);

    auto& hr = m.host->published_rows;
    auto& gr = m.guest->published_rows;
    ASSERT_EQ(m.host->published_ticks.size(), 300u);
    ASSERT_EQ(m.guest->published_ticks.size(), 300u);
    for (uint32_t t = 0; t < 300; ++t) {
        ASSERT_EQ(m.host->published_ticks[t], t);
        for (int seat = 0; seat < 2; ++seat) {
            const ZNetWireFrame& a = hr[t][seat];
            const ZNetWireFrame& b = gr[t][seat];
            ASSERT_EQ(a.len, b.len) << t;
            ASSERT_EQ(0, memcmp(a.payload, b.payload, a.len)) << t;
            const std::vector<uint8_t> want = t < 3 ? std::vector<uint8_t>{} : default_payload(seat, t - 3);
            ASSERT_EQ(std::vector<uint8_t>(a.payload, a.payload + a.len), want) << t << " seat " << seat;
        }
    }
    ZNetSessionStats st;
    znet_session_get_stats(m.host->s, &st);
    EXPECT_EQ(st.admitted_ticks, 300u);
    EXPECT_EQ(st.admit_status, kZNetAdmitOk);
    EXPECT_GT(st.bundles_sent, 0u);
    EXPECT_GT(st.datagrams_accepted, 0u);
    EXPECT_EQ(st.desync, 0u);
}

// A replay that runs past the guest's input tip fixes the guest's input of
// those ticks from what it holds now; later sampling leaves them as they
// are, and the host plays the same input for them.
TEST(ZNetSession, LocalInputFixedAheadOfTheTipStaysAndReachesThePeer) {
    RelayedPair m;
    ASSERT_TRUE(m.start(3, 3));
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    ASSERT_TRUE(m.run_ticks(20));
    ZNetSession* g = m.guest->s;
    const uint32_t sim = znet_session_sim_tick(g);
    const uint32_t tip = sim + 3, ahead = tip + 5;
    ZNetWireFrame f{};
    EXPECT_EQ(znet_session_peek_input(g, 1, ahead, &f), 0);
    EXPECT_EQ(znet_session_fix_local_input(g, ahead + kZNetLocalFixAhead + 5), 0);  // too far ahead
    ASSERT_EQ(znet_session_fix_local_input(g, ahead), 1);
    // Every tick from the tip to the one fixed holds the input sampled now.
    for (uint32_t t = tip + 1; t <= ahead; ++t) {
        ASSERT_EQ(znet_session_peek_input(g, 1, t, &f), 1) << t;
        EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.len), default_payload(1, sim)) << t;
    }
    EXPECT_EQ(znet_session_fix_local_input(g, ahead), 1);  // already held
    EXPECT_EQ(znet_session_fix_local_input(nullptr, ahead), 0);
    ASSERT_TRUE(m.run_ticks(ahead + 10));
    for (auto* p : {m.host, m.guest}) {
        for (uint32_t t = tip + 1; t <= ahead; ++t) {
            const ZNetWireFrame& row = p->published_rows[t][1];
            EXPECT_EQ(std::vector<uint8_t>(row.payload, row.payload + row.len), default_payload(1, sim))
                << t << " seat " << p->seat;
        }
        // Past the fixed ticks sampling goes on as before.
        const ZNetWireFrame& next = p->published_rows[ahead + 1][1];
        EXPECT_EQ(std::vector<uint8_t>(next.payload, next.payload + next.len),
                  default_payload(1, ahead + 1 - 3));
    }
}

// Lockstep over a clean link: each side sends its input bundle a tick with
// its confirmations riding it (alone they go only where the peer may wait
// for one now: here, running unpaced, now and then), and the frame commit
// of each tick rides the confirmations to the peer's commit queue; nothing
// is sent twice.
TEST(ZNetSession, LockstepTrafficIsTwoDatagramsATick) {
    RelayedPair m;
    ASSERT_TRUE(m.start(2, 2));
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    ASSERT_TRUE(m.run_ticks(20));
    const size_t to_guest0 = m.to_guest.size(), to_host0 = m.to_host.size();
    std::vector<uint32_t> committed[2];
    ASSERT_TRUE(m.run_until(
        [&] {
            bool done = true;
            for (Peer* p : {m.host, m.guest}) {
                const uint32_t t = znet_session_sim_tick(p->s);
                if (t < 220 && znet_session_try_admit(p->s, t)) {
                    znet_session_queue_frame_commit(p->s, t, 0xC0DE0000u + t);
                    znet_session_advance(p->s);
                }
                done = done && znet_session_sim_tick(p->s) >= 220;
                uint32_t tick, digest;
                while (znet_session_take_rb_frame_commit(p->s, &tick, &digest)) {
                    EXPECT_EQ(digest, 0xC0DE0000u + tick);
                    committed[p->seat].push_back(tick);
                }
            }
            return done;
        },
        200000));
    // 200 ticks; the window's two ends may each hold one datagram of a tick
    // outside it.
    const size_t sent_to_guest = m.to_guest.size() - to_guest0, sent_to_host = m.to_host.size() - to_host0;
    EXPECT_LE(sent_to_guest, 2u * 200u + 2u);
    EXPECT_LE(sent_to_host, 2u * 200u + 2u);
    const std::vector<uint16_t> to_guest(m.to_guest.begin() + long(to_guest0), m.to_guest.end()),
        to_host(m.to_host.begin() + long(to_host0), m.to_host.end());
    EXPECT_LE(m.count(to_guest, kZNetInputConfirm), 100) << "confirmations that did not ride an input";
    EXPECT_LE(m.count(to_host, kZNetInputConfirm), 100) << "confirmations that did not ride an input";

    EXPECT_EQ(m.count(m.to_guest, kZNetRbFrameCommit) + m.count(m.to_host, kZNetRbFrameCommit), 0);
    // Every commit but the last few reached the other side.
    for (int seat = 0; seat < 2; ++seat) {
        const std::set<uint32_t> got(committed[seat].begin(), committed[seat].end());
        for (uint32_t t = 20; t < 216; ++t) EXPECT_TRUE(got.count(t)) << "seat " << seat << " tick " << t;
    }
}

// Confirmations that are lost are repaired by the next ones, which carry
// every confirmation the peer has not shown to hold: lockstep goes on at
// the link's pace without waiting for a resend time-out.
TEST(ZNetSession, LostConfirmationsRideTheNextOnes) {
    RelayedPair m;
    ASSERT_TRUE(m.start(2, 2));
    // Those whose newest tick is odd are lost, alone or riding an input.
    int dropped = 0;
    m.filter = [&](bool, std::vector<uint8_t>& d) {
        ZNetMsg msg;
        if (znet_proto_decode(d.data(), int(d.size()), kZNetMagic, &msg) != 0) return true;
        const bool confirms = msg.type == kZNetInputConfirm || (msg.type == kZNetInput && msg.input_confirms);
        if (!confirms || (msg.tick & 1) == 0) return true;
        ++dropped;
        return lose_confirmations(d);
    };
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    const uint64_t t0 = m.clock.now;
    ASSERT_TRUE(m.run_ticks(200));
    EXPECT_GT(dropped, 50);
    // One step of the fake clock is a millisecond: 200 ticks in far less
    // than the resend time-out (at least 50 ms) for each.
    EXPECT_LT(m.clock.now - t0, 200u * 20u);
    ASSERT_EQ(m.host->published_ticks.size(), 200u);
    ASSERT_EQ(m.guest->published_ticks.size(), 200u);
}

TEST(ZNetSession, OnePayloadByteGivesADesyncOnBothSides) {
    constexpr uint32_t kT = 50;
    RelayedPair m;
    ASSERT_TRUE(m.start(3, 3));
    // Every copy of the guest's input for tick T reaches the host with its
    // first payload byte changed.
    m.filter = [](bool to_guest, std::vector<uint8_t>& d) {
        if (to_guest || net_test::type_of(d) != kZNetInput) return true;
        size_t pos = 18;
        for (int i = 0; i < d[11]; ++i) {
            const uint32_t tick =
                d[pos] | (d[pos + 1] << 8) | (d[pos + 2] << 16) | (static_cast<uint32_t>(d[pos + 3]) << 24);
            const uint16_t len = static_cast<uint16_t>(d[pos + 4] | (d[pos + 5] << 8));
            if (tick == kT && len > 0) d[pos + 6] ^= 0x01;
            pos += 6 + len;
        }
        net_test::reseal(d);
        return true;
    };
    m.run_ticks(kT + 10, 20000);
    for (Peer* p : {m.host, m.guest}) {
        uint32_t tick = 0, local = 0, remote = 0;
        ASSERT_EQ(znet_session_input_desync(p->s, &tick, &local, &remote), 1) << p->seat;
        EXPECT_EQ(tick, kT) << p->seat;
        EXPECT_NE(local, remote);
        EXPECT_EQ(znet_session_sim_tick(p->s), kT);
        EXPECT_EQ(znet_session_try_admit(p->s, kT), 0);
        ZNetSessionStats st;
        znet_session_get_stats(p->s, &st);
        EXPECT_EQ(st.admit_status, kZNetAdmitDesync);
        EXPECT_STREQ(znet_admit_stall_name(st.admit_status), "desync");
        EXPECT_EQ(st.desync_tick, kT);
        EXPECT_EQ(st.admitted_ticks, kT);
    }
    uint32_t ht, hl, hr, gt, gl, gr;
    znet_session_input_desync(m.host->s, &ht, &hl, &hr);
    znet_session_input_desync(m.guest->s, &gt, &gl, &gr);
    EXPECT_EQ(hl, gr);
    EXPECT_EQ(hr, gl);
}

TEST(ZNetSession, DelayChangeAppliesOnBothSides) {
    RelayedPair m;
    std::vector<std::pair<int, uint32_t>> delay_syncs;  // (delay, apply tick) host -> guest
    m.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
        ZNetMsg msg;
        if (to_guest && net_test::type_of(d) == kZNetDelaySync &&
            znet_proto_decode(d.data(), static_cast<int>(d.size()), kZNetMagic, &msg) == 0)
            delay_syncs.emplace_back(msg.new_delay, msg.apply_tick);
        return true;
    };
    ASSERT_TRUE(m.start(4, 4));
    ASSERT_TRUE(m.run_ticks(1000));
    ASSERT_EQ(znet_session_sim_tick(m.host->s), 1000u);
    EXPECT_EQ(znet_session_request_delay_change(m.host->s, 4), 0);  // no change
    ASSERT_EQ(znet_session_request_delay_change(m.host->s, 6), 1);
    ASSERT_EQ(znet_session_request_delay_change(m.host->s, 6), 1);  // re-announced as it was
    m.step();
    ASSERT_GE(delay_syncs.size(), 2u);
    EXPECT_EQ(delay_syncs[0], std::make_pair(6, 1016u));
    EXPECT_EQ(delay_syncs[1], std::make_pair(6, 1016u));

    // Each peer's committed delay at the admission of each tick.
    std::vector<int> host_delay, guest_delay;
    auto record = [&](uint32_t upto) {
        return m.run_until([&] {
            bool done = true;
            for (Peer* p : {m.host, m.guest}) {
                const uint32_t t = znet_session_sim_tick(p->s);
                if (t < upto && znet_session_try_admit(p->s, t)) {
                    (p == m.host ? host_delay : guest_delay).push_back(znet_session_committed_delay(p->s));
                    znet_session_advance(p->s);
                }
                done = done && znet_session_sim_tick(p->s) >= upto;
            }
            return done;
        });
    };
    ASSERT_TRUE(record(1100));  // past the new tip without a stall
    ASSERT_EQ(host_delay.size(), 100u);
    ASSERT_EQ(guest_delay.size(), 100u);
    for (size_t i = 0; i < 100; ++i) {
        const int want = 1000 + i < 1016 ? 4 : 6;
        EXPECT_EQ(host_delay[i], want) << 1000 + i;
        EXPECT_EQ(guest_delay[i], want) << 1000 + i;
    }

    // Requests outside 2..20 are clamped.
    delay_syncs.clear();
    ASSERT_EQ(znet_session_request_delay_change(m.host->s, 25), 1);
    ASSERT_EQ(znet_session_request_delay_change(m.host->s, 1), 1);
    m.step();
    ASSERT_GE(delay_syncs.size(), 2u);
    EXPECT_EQ(delay_syncs[0], std::make_pair(20, 1100u + 2 * 6 + 8));
    EXPECT_EQ(delay_syncs[1].first, 2);
    EXPECT_EQ(znet_session_request_delay_change(nullptr, 5), 0);
}

// A hub of three (host and two guests) with an observer relayed by the
// hub: everyone publishes the same rows; the observer samples nothing.
TEST(ZNetSession, HubOfThreeWithObserver) {
    Match m;
    const int ph = free_port(), p1 = free_port(ph), p2 = free_port(p1), po = free_port(p2);
    Peer& host = m.add(config(3, 0, 3, kSessionSid));
    Peer& g1 = m.add(config(3, 1, 3, kSessionSid));
    Peer& g2 = m.add(config(3, 2, 3, kSessionSid));
    auto oc = config(3, 3, 3, kSessionSid);
    oc.relay_slot = 3;
    Peer& obs = m.add(oc);
    ASSERT_EQ(znet_session_start_lan_hub(host.s, loopback(ph).c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(g1.s, loopback(p1).c_str(), loopback(ph).c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(g2.s, loopback(p2).c_str(), loopback(ph).c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(obs.s, loopback(po).c_str(), loopback(ph).c_str()), 0);
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    ASSERT_TRUE(m.run_ticks(200));
    EXPECT_EQ(obs.samples, 0u);
    for (Peer* p : {&g1, &g2, &obs}) {
        ASSERT_EQ(p->published_rows.size(), 200u);
        for (uint32_t t = 0; t < 200; ++t)
            for (int seat = 0; seat < 3; ++seat)
                ASSERT_EQ(0, memcmp(&p->published_rows[t][seat], &host.published_rows[t][seat],
                                    sizeof(ZNetWireFrame)))
                    << t;
    }
    ZNetSessionStats st;
    znet_session_get_stats(g1.s, &st);
    EXPECT_STREQ(st.path_kind, "lan");
    EXPECT_EQ(st.ice_state, 0u);
    EXPECT_EQ(st.rx_age_ms[1], -1);  // its own seat
    for (int seat = 3; seat < 8; ++seat) EXPECT_EQ(st.rx_age_ms[seat], -1) << seat;
    EXPECT_GE(st.rx_age_ms[0], 0);
    EXPECT_GE(st.rx_age_ms[2], 0);  // heard through the hub

    // A stranger's BYE claiming seat 1 does not end guest 1 at the hub.
    uint8_t bye[32];
    const int n = znet_proto_encode_bye(bye, sizeof bye, kZNetMagic, kSessionSid, 1);
    int64_t s = znet_os_socket_create_dgram();
    sockaddr_in to;
    znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(ph), &to);
    znet_os_sendto(s, bye, n, &to);
    znet_os_socket_destroy(&s);
    for (int i = 0; i < 5; ++i) m.step();
    EXPECT_EQ(znet_session_peer_gone_mask(host.s), 0u);
    EXPECT_GE(host.s->transport.seat_mismatch_drops, 1u);
    // Guest 1's own BYE does.
    znet_session_send_bye(g1.s);
    for (int i = 0; i < 5; ++i) m.step();
    EXPECT_EQ(znet_session_peer_gone_mask(host.s), 1u << 1);
    EXPECT_EQ(znet_session_peer_gone_mask(g2.s), 1u << 1);  // relayed
}

TEST(ZNetSession, StatsOfAStalledSession) {
    RelayedPair m;
    ASSERT_TRUE(m.start());
    ZNetSessionStats st;
    znet_session_get_stats(m.host->s, &st);
    EXPECT_STREQ(st.path_kind, "lan");
    EXPECT_EQ(st.ice_state, 0u);
    EXPECT_EQ(znet_session_ice_state(m.host->s), 0u);
    EXPECT_EQ(st.seat_count, 2);
    EXPECT_EQ(st.running, 0u);
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    // The host waits at tick 0 while the guest stays silent for 1.5 s.
    for (int i = 0; i < 3; ++i) m.step();
    m.relay.reset();
    EXPECT_EQ(znet_session_try_admit(m.host->s, 0), 0);
    m.clock.now += 1500;
    EXPECT_EQ(znet_session_try_admit(m.host->s, 0), 0);
    znet_session_get_stats(m.host->s, &st);
    EXPECT_TRUE(st.admit_status == kZNetAdmitWaitRemote || st.admit_status == kZNetAdmitWaitConfirm)
        << st.admit_status;
    EXPECT_EQ(st.current_stall_ms, 1500u);
    EXPECT_GE(st.longest_stall_ms, 1500u);
    EXPECT_EQ(st.stall_episodes, 1u);
    EXPECT_EQ(st.consecutive_stalls, 2u);
    EXPECT_EQ(st.admitted_ticks, 0u);
    EXPECT_EQ(st.running, 1u);
    EXPECT_EQ(st.input_delay, 2);
    // The stall keeps growing while it lasts, read from the statistics alone.
    m.clock.now += 500;
    znet_session_get_stats(m.host->s, &st);
    EXPECT_EQ(st.current_stall_ms, 2000u);
    // A tick other than the sim tick is a mismatch.
    EXPECT_EQ(znet_session_try_admit(m.host->s, 5), 0);
    znet_session_get_stats(m.host->s, &st);
    EXPECT_EQ(st.admit_status, kZNetAdmitSimMismatch);
    EXPECT_STREQ(znet_admit_stall_name(99), "unknown");
    EXPECT_STREQ(znet_version_string(), "0.1.0");
    ZNetSessionStats null_stats;
    znet_session_get_stats(nullptr, &null_stats);
    EXPECT_EQ(null_stats.sim_tick, 0u);
    EXPECT_STREQ(null_stats.path_kind, "");
}

// Raw datagrams from a plain socket to a session.
struct Injector {
    int64_t sock = znet_os_socket_create_dgram();
    sockaddr_in to{};
    explicit Injector(int port) { znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &to); }
    ~Injector() { znet_os_socket_destroy(&sock); }
    void send(const uint8_t* d, int n) { znet_os_sendto(sock, d, n, &to); }
};

TEST(ZNetSession, HelloChecks) {
    Match m;
    const int port = free_port();
    Peer& guest = m.add(config(2, 1, 3, kSessionSid));
    ASSERT_EQ(znet_session_start_lan(guest.s, loopback(port).c_str(), ""), 0);
    Injector host(port);
    uint8_t b[32];
    // Another seat count, and delays outside 2..20: not taken.
    int n = znet_proto_encode_hello(b, sizeof b, kZNetMagic, kSessionSid, 0, 3, 6);
    host.send(b, n);
    for (int delay : {1, 21}) {
        n = znet_proto_encode_hello(b, sizeof b, kZNetMagic, kSessionSid, 0, 2, static_cast<uint8_t>(delay));
        // These do move the state on; only the delay is refused.
        host.send(b, n);
    }
    m.step();
    EXPECT_EQ(znet_session_committed_delay(guest.s), 3);
    EXPECT_EQ(guest.s->state, 2);

    // Another wire version is reported once and recorded.
    Match m2;
    const int port2 = free_port(port);
    Peer& g2 = m2.add(config(2, 1, 3, kSessionSid));
    ASSERT_EQ(znet_session_start_lan(g2.s, loopback(port2).c_str(), ""), 0);
    Injector h2(port2);
    // A build of the version before, whose inputs carried no confirmations.
    n = znet_proto_encode_hello(b, sizeof b, kZNetMagic, kSessionSid, 0, 2, 3);
    b[13] = 2;
    std::vector<uint8_t> v2(b, b + n);
    net_test::reseal(v2);
    testing::internal::CaptureStderr();
    h2.send(v2.data(), n);
    h2.send(v2.data(), n);
    m2.step();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_session_peer_wire_version_mismatch(g2.s), 2);
    EXPECT_EQ(g2.s->state, 1);
    const std::string line = "zell-net: peer slot 0 speaks wire version 2, this build 3";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << err;  // once
    v2[13] = 0;
    net_test::reseal(v2);
    h2.send(v2.data(), n);
    m2.step();
    EXPECT_EQ(znet_session_peer_wire_version_mismatch(g2.s), -1);
}

// START goes from the host to guests only: a host never takes one, and a
// DELAY_SYNC with a delay no request could make is refused.
TEST(ZNetSession, RefusedCommands) {
    Match m;
    const int port = free_port();
    Peer& host = m.add(config(2, 0, 3, kSessionSid));
    ASSERT_EQ(znet_session_start_lan(host.s, loopback(port).c_str(), ""), 0);
    Injector stranger(port);
    uint8_t b[32];
    int n = znet_proto_encode_start(b, sizeof b, kZNetMagic, kSessionSid, 500);
    stranger.send(b, n);
    m.step();
    EXPECT_FALSE(znet_session_is_running(host.s));
    EXPECT_EQ(host.s->ignored_commands, 1u);

    RelayedPair p;
    ASSERT_TRUE(p.start(4, 4));
    ASSERT_TRUE(p.run_ticks(10));
    for (uint8_t bad : {0, 1, 21, 200}) {
        ZNetMsg msg{};
        msg.type = kZNetDelaySync;
        msg.new_delay = bad;
        msg.apply_tick = 5;
        znet_detail::on_delay_sync(p.guest->s, msg);
        EXPECT_EQ(znet_session_committed_delay(p.guest->s), 4) << int(bad);
    }
    ASSERT_TRUE(p.run_ticks(30));
}

// Two seats that named each other: a stranger that knows the session id
// and speaks as either seat (BYE, START, a delay change, inputs for the
// ticks ahead, confirmations that disagree, frame commits) changes
// nothing, and cannot take over either seat's address and port.
TEST(ZNetSession, ForgedDatagramsFromAStrangerChangeNothing) {
    Match m;
    const int ph = free_port(), pg = free_port(ph);
    Peer& host = m.add(config(2, 0, 2, kSessionSid));
    Peer& guest = m.add(config(2, 1, 2, kSessionSid));
    ASSERT_EQ(znet_session_start_lan(host.s, loopback(ph).c_str(), loopback(pg).c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(guest.s, loopback(pg).c_str(), loopback(ph).c_str()), 0);
    ASSERT_TRUE(m.run_until([&] { return m.all_running(); }));
    for (int port : {ph, pg}) {
        int64_t other = znet_os_socket_create_dgram();
        znet_os_setsockopt_reuseaddr(other, 1);
        sockaddr_in a;
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
        EXPECT_NE(znet_os_bind(other, &a), 0) << port;
        znet_os_socket_destroy(&other);
    }
    Injector to_host(ph), to_guest(pg);
    auto forge = [&](uint32_t tick) {
        uint8_t b[256];
        for (int seat = 0; seat < 2; ++seat) {
            Injector& to = seat == 0 ? to_guest : to_host;
            int n = znet_proto_encode_bye(b, sizeof b, kZNetMagic, kSessionSid, uint8_t(seat));
            to.send(b, n);
            n = znet_proto_encode_start(b, sizeof b, kZNetMagic, kSessionSid, 900);
            to.send(b, n);
            n = znet_proto_encode_delay_sync(b, sizeof b, kZNetMagic, kSessionSid, 9, tick + 4);
            to.send(b, n);
            ZNetWireFrame f[3]{};
            for (int i = 0; i < 3; ++i) {
                f[i].tick = tick + uint32_t(i);
                f[i].len = 4;
                f[i].payload[0] = 0xEE;
                f[i].valid = 1;
            }
            n = znet_proto_encode_input(b, sizeof b, kZNetMagic, kSessionSid, uint8_t(seat), 0, tick + 10, f,
                                        3);
            to.send(b, n);
            n = znet_proto_encode_input_confirm(b, sizeof b, kZNetMagic, kSessionSid, uint8_t(seat), 0, tick,
                                                0xBAD);
            to.send(b, n);
            n = znet_proto_encode_rb_frame_commit(b, sizeof b, kZNetMagic, kSessionSid, uint8_t(seat), tick,
                                                  0xBAD);
            to.send(b, n);
        }
    };
    for (uint32_t t = 0; t < 120; t += 3) {
        forge(znet_session_sim_tick(host.s));
        ASSERT_TRUE(m.run_ticks(t + 3)) << t;
    }
    for (Peer* p : {&host, &guest}) {
        EXPECT_EQ(znet_session_input_desync(p->s, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(znet_session_peer_gone_mask(p->s), 0u);
        EXPECT_FALSE(znet_session_peer_disconnected(p->s, 1000));
        EXPECT_EQ(znet_session_committed_delay(p->s), 2);
        EXPECT_EQ(znet_session_take_rb_frame_commit(p->s, nullptr, nullptr), 0);
    }
    ASSERT_EQ(host.published_rows.size(), guest.published_rows.size());
    for (size_t t = 0; t < host.published_rows.size(); ++t)
        for (int seat = 0; seat < 2; ++seat)
            ASSERT_EQ(0, std::memcmp(host.published_rows[t][seat].payload,
                                     guest.published_rows[t][seat].payload, kZNetMaxPayload))
                << t;
}

}  // namespace

namespace {

// Until this build has ICE agents, every ICE start fails with one line and
// leaves the session without a transport.
TEST(ZNetSession, IceStartsRefuseBadArguments) {
    Peer p;
    net_test::make(p, config(2, 0), nullptr);
    ZNetIceConfig ice{};
    EXPECT_EQ(znet_session_start_ice(p.s, nullptr), -1);
    EXPECT_EQ(znet_session_start_ice_hub(p.s, &ice, 0), -1);
    EXPECT_EQ(znet_session_start_ice_hub(p.s, &ice, 1u << 0), -1);  // seat 0 is the host
    EXPECT_EQ(znet_session_adopt_ice_agent(p.s, nullptr), -1);
    ZNetHubAgentEntry none{1, nullptr};
    EXPECT_EQ(znet_session_start_ice_hub_adopt(p.s, &none, 1), -1);
    EXPECT_EQ(znet_session_push_signal_from(p.s, 1, nullptr), -1);
    // An agent that has not completed is not adopted.
    ice.bind_address = "127.0.0.1";
    ZNetIceAgent* fresh = znet_ice_agent_create(&ice, nullptr, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(znet_session_adopt_ice_agent(p.s, fresh), -1);
    znet_ice_agent_destroy(fresh);
    EXPECT_EQ(znet_session_ice_state(p.s), 0u);
    EXPECT_EQ(p.s->transport.kind, kZNetTransportNone);
    EXPECT_EQ(znet_session_send_bye(p.s), -1);
}

// A session whose ICE pair completed on host candidates but never hears
// the peer restarts into forced relay 6000 ms after completion, when it has
// a TURN server.
TEST(ZNetSession, SilentHostPairFallsBackToRelayAfterSixSeconds) {
    FakeClock clock;
    Peer p;
    p.clock = &clock;
    static std::vector<ZNetSignal> out;
    out.clear();
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = net_test::sample_cb;
    cb.publish_inputs = net_test::publish_cb;
    cb.clock = FakeClock::read;
    cb.signal_out = [](const ZNetSignal* s, void*) { out.push_back(*s); };
    cb.user = &p;
    const ZNetSessionConfig zc = config(2, 0);
    p.s = znet_session_create(&zc, &cb);
    ASSERT_NE(p.s, nullptr);
    ZNetIceConfig ice{};
    ice.bind_address = "127.0.0.1";
    ice.controlling = 1;
    ice.turn_host = "127.0.0.1";  // never reached: the pair completes on host candidates
    ice.turn_port = static_cast<uint16_t>(free_port());
    ice.turn_user = "u";
    ice.turn_password = "p";
    ASSERT_EQ(znet_session_start_ice(p.s, &ice), 0);

    // The other end: a bare agent that answers ICE and nothing else.
    net_test::Outbox ob;
    ZNetIceConfig other{};
    other.bind_address = "127.0.0.1";
    ZNetIceAgent* b = znet_ice_agent_create(&other, net_test::Outbox::emit, &ob);
    ASSERT_NE(b, nullptr);
    znet_ice_agent_start_gathering(b);
    int offers = 0;
    auto exchange = [&] {
        znet_session_pump(p.s);
        znet_ice_agent_poll(b);
        for (ZNetSignal s : out) {
            offers += s.type == 1;
            s.type = s.type == 1 ? 2 : s.type == 3 ? 4 : s.type;
            znet_ice_agent_push_signal(b, &s);
        }
        out.clear();
        for (ZNetSignal s : ob.signals) {
            s.type = s.type == 1 ? 2 : s.type == 3 ? 4 : s.type;
            znet_session_push_signal(p.s, &s);
        }
        ob.signals.clear();
    };
    ASSERT_TRUE(net_test::wait_for(
        [&] {
            exchange();
            return p.s->ice_connected_ms != 0;
        },
        std::chrono::seconds(10)));
    const uint64_t completed = p.s->ice_connected_ms;
    clock.now = completed + 5999;
    exchange();
    EXPECT_EQ(znet_ice_agent_is_force_relay(p.s->agent), 0);
    EXPECT_EQ(offers, 1);
    testing::internal::CaptureStderr();
    clock.now = completed + 6000;
    exchange();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_ice_agent_is_force_relay(p.s->agent), 1);
    EXPECT_EQ(znet_ice_agent_relay_fallback_done(p.s->agent), 1);
    EXPECT_NE(err.find("znet_ice: auto TURN fallback"), std::string::npos) << err;
    EXPECT_EQ(offers, 2);  // the restart offers anew
    znet_ice_agent_destroy(b);
}

}  // namespace
