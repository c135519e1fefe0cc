// State transfers and probes between two sessions on loopback under a fake
// clock: the 8 MiB blob through a lossy relay, the size and direction
// limits, a blob whose whole checksum fails (restart, then giving up), the
// window rules over ICE, probes that end at once or wait for DONE, and the
// receivers' reports of storing a blob.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "net/znet_os.h"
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

constexpr uint32_t kStateSid = 0x5151;

// Host (seat 0) <-> relay <-> guest (seat 1); the relay's filter sees every
// datagram once the sessions run.
struct StatePair {
    FakeClock clock;
    Peer host, guest;
    std::unique_ptr<Relay> relay;
    std::function<bool(bool to_guest, std::vector<uint8_t>&)> filter;
    int steps = 0;

    bool start(int seats = 2, uint32_t occupied = 0) {
        const int ph = free_port(), pg = free_port(ph), ra = free_port(pg), rb = free_port(ra);
        relay = std::make_unique<Relay>(ra, rb, ph, pg);
        relay->set_filter([this](bool to_b, std::vector<uint8_t>& d) { return !filter || filter(to_b, d); });
        auto hc = config(seats, 0, 2, kStateSid), gc = config(seats, 1, 2, kStateSid);
        hc.occupied_mask = gc.occupied_mask = occupied;
        net_test::make(host, hc, &clock);
        net_test::make(guest, gc, &clock);
        if (!relay->ok() || !host.s || !guest.s ||
            znet_session_start_lan(host.s, loopback(ph).c_str(), loopback(ra).c_str()) != 0 ||
            znet_session_start_lan(guest.s, loopback(pg).c_str(), "") != 0)
            return false;
        return run_until([&] { return znet_session_is_running(host.s) && znet_session_is_running(guest.s); });
    }
    void step() {
        znet_session_pump(host.s);
        relay->pump();
        znet_session_pump(guest.s);
        relay->pump();
        clock.now += 1;
        ++steps;
    }
    template <typename Pred>
    bool run_until(Pred pred, int max_steps = 20000) {
        for (int i = 0; i < max_steps; ++i) {
            if (pred()) return true;
            step();
        }
        return pred();
    }
};

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

// A fixed pseudo-random drop of about pct percent of the datagrams.
struct Dropper {
    uint32_t x = 12345;
    int pct;
    explicit Dropper(int p) : pct(p) {}
    bool keep() {
        x = x * 1103515245u + 12345u;
        return int((x >> 16) % 100) >= pct;
    }
};

bool received(StatePair& p, std::vector<uint8_t>* out, uint8_t* op = nullptr) {
    const uint8_t* blob = nullptr;
    uint32_t size = 0;
    int seat = -1;
    uint8_t o = 0, slot = 0;
    if (!znet_session_state_take_ready_from(p.guest.s, &seat, &o, &slot, &blob, &size)) return false;
    if (seat != 0) return false;
    if (out) out->assign(blob, blob + size);
    if (op) *op = o;
    return true;
}

// Also prints the throughput by the link's clock (one millisecond per
// exchange of both sides) and by the wall clock, without loss and at 10 %.
TEST(ZNetState, EightMiBCrossesALossyLinkWithAnEqualChecksum) {
    for (const int loss : {0, 10}) {
        SCOPED_TRACE(loss);
        StatePair p;
        Dropper drop(loss);
        ASSERT_TRUE(p.start());
        p.filter = [&](bool, std::vector<uint8_t>&) { return drop.keep(); };
        const auto blob = pattern(kZNetStateMaxBytes, 7);
        const uint64_t t0 = p.clock.now;
        const auto w0 = std::chrono::steady_clock::now();
        ASSERT_EQ(znet_session_state_begin(p.host.s, 1, 3, blob.data(), uint32_t(blob.size())), 0);
        EXPECT_TRUE(znet_session_state_busy(p.host.s));
        EXPECT_EQ(znet_session_try_admit(p.host.s, znet_session_sim_tick(p.host.s)), 0);
        ZNetSessionStats st;
        znet_session_get_stats(p.host.s, &st);
        EXPECT_EQ(st.admit_status, uint32_t(kZNetAdmitStateXfer));
        EXPECT_EQ(st.transfer_size, blob.size());
        EXPECT_EQ(st.transfer_done, 0u);  // nothing acknowledged yet
        std::vector<uint8_t> got;
        uint8_t op = 0;
        ASSERT_TRUE(p.run_until([&] { return received(p, &got, &op); }, 200000));
        const double link_s = double(p.clock.now - t0) / 1000.0;
        const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        std::printf(
            "[state transfer] 8 MiB at %d %% loss: %.1f MiB/s by the link clock (%.2f s), %.1f MiB/s "
            "wall (%.3f s)\n",
            loss, 8.0 / link_s, link_s, 8.0 / wall_s, wall_s);
        EXPECT_EQ(op, 1);
        ASSERT_EQ(got.size(), blob.size());
        EXPECT_EQ(znet_checksum(got.data(), got.size()), znet_checksum(blob.data(), blob.size()));
        EXPECT_TRUE(got == blob);
        znet_session_get_stats(p.guest.s, &st);
        EXPECT_EQ(st.transfer_done, blob.size());  // every byte received
        // The sender learns of the last acknowledgement and is done too.
        ASSERT_TRUE(p.run_until([&] {
            return znet_session_state_take_ready(p.host.s, nullptr, nullptr, nullptr, nullptr) == 1;
        }));
        znet_session_get_stats(p.host.s, &st);
        EXPECT_EQ(st.transfer_done, blob.size());  // acknowledged by the receiver
        znet_session_state_finish(p.host.s, 0);
        znet_session_state_finish(p.guest.s, 0);
        EXPECT_FALSE(znet_session_state_busy(p.host.s));
        EXPECT_FALSE(znet_session_state_busy(p.guest.s));
        EXPECT_EQ(znet_session_state_inbound_mask(p.guest.s), 0u);
    }
}

// Straight over loopback (no relay between the sockets) the receiver's
// socket holds each whole window the sender puts out, so an 8 MiB blob
// arrives without the sender ever waiting out its time-out to send a chunk
// again.
TEST(ZNetState, EightMiBOverLoopbackWaitsOutNoTimeOut) {
    // A fake clock, one millisecond per exchange of both sides: a pause of
    // this one thread is no pause of the link.
    FakeClock clock;
    Peer host, guest;
    const int ph = free_port(), pg = free_port(ph);
    net_test::make(host, config(2, 0, 2, kStateSid), &clock);
    net_test::make(guest, config(2, 1, 2, kStateSid), &clock);
    ASSERT_TRUE(host.s && guest.s);
    ASSERT_EQ(znet_session_start_lan(host.s, loopback(ph).c_str(), loopback(pg).c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(guest.s, loopback(pg).c_str(), loopback(ph).c_str()), 0);
    auto pump_until = [&](auto pred) {
        for (int i = 0; i < 200000 && !pred(); ++i) {
            znet_session_pump(host.s);
            znet_session_pump(guest.s);
            clock.now += 1;
        }
        return pred();
    };
    ASSERT_TRUE(
        pump_until([&] { return znet_session_is_running(host.s) && znet_session_is_running(guest.s); }));
    const auto blob = pattern(kZNetStateMaxBytes, 11);
    ASSERT_EQ(znet_session_state_begin(host.s, 1, 2, blob.data(), uint32_t(blob.size())), 0);
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(pump_until(
        [&] { return znet_session_state_take_ready(guest.s, nullptr, nullptr, &got, &size) == 1; }));
    ASSERT_EQ(size, blob.size());
    EXPECT_EQ(std::memcmp(got, blob.data(), size), 0);
    EXPECT_EQ(host.s->out.timeouts, 0u);
    EXPECT_GE(host.s->out.window, 262144u);
}

// Over a slow link the sender goes back to the acknowledged offset every
// time-out while its first copies are still on the way, so the receiving
// link simulator holds several windows at once: a 1 MiB transfer over
// 120 +/- 40 ms each way with 8 % loss (the slowest link the two-copy tests
// drive) fits its queue, so every chunk is held for its delay and none waits in the
// socket. Real clock: the simulator's delays are wall time.
TEST(ZNetState, ATransferOverASlowLinkFitsTheLinkSimulatorsQueue) {
    struct LinkEnv {
        LinkEnv() {
            setenv("ZNET_SIM_LATENCY_MS", "120", 1);
            setenv("ZNET_SIM_JITTER_MS", "40", 1);
            setenv("ZNET_SIM_LOSS_PCT", "8", 1);
        }
        ~LinkEnv() {
            unsetenv("ZNET_SIM_LATENCY_MS");
            unsetenv("ZNET_SIM_JITTER_MS");
            unsetenv("ZNET_SIM_LOSS_PCT");
        }
    } link_env;
    testing::internal::CaptureStderr();
    Peer host, guest;
    const int ph = free_port(), pg = free_port(ph);
    net_test::make(host, config(2, 0, 2, kStateSid), nullptr);
    net_test::make(guest, config(2, 1, 2, kStateSid), nullptr);
    ASSERT_TRUE(host.s && guest.s);
    ASSERT_EQ(znet_session_start_lan(host.s, loopback(ph).c_str(), loopback(pg).c_str()), 0);
    ASSERT_EQ(znet_session_start_lan(guest.s, loopback(pg).c_str(), loopback(ph).c_str()), 0);
    auto pump_until = [&](auto pred) {
        const uint64_t deadline = znet_os_monotonic_ms() + 30000;
        while (!pred() && znet_os_monotonic_ms() < deadline) {
            znet_session_pump(host.s);
            znet_session_pump(guest.s);
            znet_os_sleep_micros(500);
        }
        return pred();
    };
    ASSERT_TRUE(
        pump_until([&] { return znet_session_is_running(host.s) && znet_session_is_running(guest.s); }));
    const auto blob = pattern(1u << 20, 13);
    ASSERT_EQ(znet_session_state_begin(host.s, 1, 2, blob.data(), uint32_t(blob.size())), 0);
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    const bool done = pump_until(
        [&] { return znet_session_state_take_ready(guest.s, nullptr, nullptr, &got, &size) == 1; });
    const ZNetNetsim* sim = guest.s->transport.netsim;
    ASSERT_NE(sim, nullptr);
    std::printf("[state transfer] 1 MiB over 120+/-40 ms: %u timeouts, peak queue %u of %u, held %llu\n",
                host.s->out.timeouts, sim->peak_queue, sim->capacity, (unsigned long long)sim->held);
    EXPECT_EQ(sim->overflow, 0u);
    EXPECT_GT(host.s->out.timeouts, 0u) << "the sender never went back; the test measured nothing";
    ASSERT_TRUE(done);
    ASSERT_EQ(size, blob.size());
    EXPECT_EQ(std::memcmp(got, blob.data(), size), 0);
    testing::internal::GetCapturedStderr();
}

TEST(ZNetState, SizeAndDirectionLimits) {
    StatePair p;
    ASSERT_TRUE(p.start());
    std::vector<uint8_t> big(kZNetStateMaxBytes + 1, 1);
    EXPECT_EQ(znet_session_state_begin(p.host.s, 0, 0, big.data(), kZNetStateMaxBytes + 1), -1);
    EXPECT_EQ(znet_session_state_begin(p.host.s, 0, 0, big.data(), 0), -1);
    EXPECT_EQ(znet_session_state_begin(p.host.s, 5, 0, big.data(), 16), -1);   // host never uploads
    EXPECT_EQ(znet_session_state_begin(p.host.s, 7, 0, big.data(), 16), -1);   // no such operation
    EXPECT_EQ(znet_session_state_begin(p.guest.s, 3, 0, big.data(), 16), -1);  // a guest only uploads
    EXPECT_FALSE(znet_session_state_busy(p.host.s));

    // A one-byte upload from the guest is one chunk; its id carries the seat.
    const uint8_t one = 0xA5;
    ASSERT_EQ(znet_session_state_begin(p.guest.s, 5, 0, &one, 1), 0);
    EXPECT_EQ(p.guest.s->out.id >> 24, (1u << 6) | 0u);
    int seat = -1;
    const uint8_t* blob = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(p.run_until([&] {
        return znet_session_state_take_ready_from(p.host.s, &seat, nullptr, nullptr, &blob, &size) == 1;
    }));
    EXPECT_EQ(seat, 1);
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(blob[0], 0xA5);
}

// A STATE_BEGIN of a host-direction operation that claims another guest's
// seat is not taken: one guest never pushes a state into another.
TEST(ZNetState, HostDirectionBlobsComeOnlyFromSeatZero) {
    StatePair p;
    ASSERT_TRUE(p.start(3, 0b011));
    uint8_t buf[64];
    const int n = znet_proto_encode_state_begin(buf, sizeof buf, kZNetMagic, kStateSid, 2, 0, 0, 77, 100, 0);
    // Sent in through the relay as if it came from the host's side.
    p.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
        if (to_guest && net_test::type_of(d) == kZNetInput) d.assign(buf, buf + n);
        return true;
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 600; ++i) p.step();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_session_state_inbound_mask(p.guest.s), 0u);
    EXPECT_NE(err.find("refusing op=0 from seat 2"), std::string::npos) << err;
}

// Corrupts the data of chunk 0 (after its checksum trailer is redone), so
// every chunk arrives but the whole blob's FNV-1a differs.
bool corrupt_first_chunk(std::vector<uint8_t>& d) {
    if (net_test::type_of(d) != kZNetStateChunk || d.size() < 31) return false;
    const uint32_t offset = d[18] | (d[19] << 8) | (d[20] << 16) | (uint32_t(d[21]) << 24);
    if (offset != 0) return false;
    d[26] ^= 0xFF;
    net_test::reseal(d);
    return true;
}

TEST(ZNetState, BadWholeChecksumRestartsFromChunkZeroThenGivesUp) {
    {
        StatePair p;
        ASSERT_TRUE(p.start());
        int corrupted = 0;
        p.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
            if (to_guest && corrupted == 0 && corrupt_first_chunk(d)) ++corrupted;
            return true;
        };
        const auto blob = pattern(50000, 3);
        ASSERT_EQ(znet_session_state_begin(p.host.s, 0, 1, blob.data(), uint32_t(blob.size())), 0);
        std::vector<uint8_t> got;
        ASSERT_TRUE(p.run_until([&] { return received(p, &got); }));
        EXPECT_EQ(corrupted, 1);
        EXPECT_TRUE(got == blob);
        EXPECT_EQ(p.host.s->out.restarts, 1u);
    }
    {
        StatePair p;
        ASSERT_TRUE(p.start());
        p.filter = [&](bool to_guest, std::vector<uint8_t>& d) {
            if (to_guest) corrupt_first_chunk(d);
            return true;
        };
        const auto blob = pattern(50000, 4);
        ASSERT_EQ(znet_session_state_begin(p.host.s, 0, 1, blob.data(), uint32_t(blob.size())), 0);
        ASSERT_TRUE(p.run_until([&] { return znet_session_state_failed(p.host.s) == 1; }));
        EXPECT_EQ(p.host.s->out.restarts, 4u);
        EXPECT_FALSE(received(p, nullptr));
        znet_session_state_finish_from(p.host.s, 0, 0);
        EXPECT_FALSE(znet_session_state_busy(p.host.s));
    }
}

TEST(ZNetState, IceWindowHalvesOnLossAndGrowsOnProgress) {
    struct Case {
        ZNetStateWindow before;
        bool loss;
        ZNetStateWindow after;
    } cases[] = {
        {{262144, 64, 80}, true, {131072, 32, 100}}, {{131072, 32, 100}, false, {139264, 34, 95}},
        {{262144, 64, 40}, false, {262144, 64, 40}},  // at the caps
        {{12000, 6, 170}, true, {8192, 4, 180}},      // at the floors
        {{262140, 63, 42}, false, {262144, 64, 40}},
    };
    for (const Case& c : cases) {
        ZNetStateWindow w = c.before;
        if (c.loss)
            znet_state_window_on_loss(&w);
        else
            znet_state_window_on_progress(&w);
        EXPECT_EQ(w.window, c.after.window) << c.before.window;
        EXPECT_EQ(w.burst, c.after.burst) << c.before.window;
        EXPECT_EQ(w.timeout_ms, c.after.timeout_ms) << c.before.window;
    }
}

TEST(ZNetState, ProbesEndAtOnceOrWaitForDone) {
    StatePair p;
    ASSERT_TRUE(p.start());
    uint8_t op = 9, slot = 9;
    uint32_t size = 1, tick = 0;
    // A load's ready mark (size 0): a positive answer leaves the guest idle.
    ASSERT_EQ(znet_session_state_probe(p.host.s, 1, 4, 0, 0x4C4F4144), 0);
    EXPECT_EQ(znet_session_state_probe(p.guest.s, 1, 4, 0, 0), -1);  // guests do not probe
    ASSERT_TRUE(
        p.run_until([&] { return znet_session_state_probe_pending(p.guest.s, &op, &slot, &size, &tick); }));
    EXPECT_EQ(op, 1);
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tick, 0x4C4F4144u);
    ASSERT_EQ(znet_session_state_probe_reply(p.guest.s, 1), 0);
    EXPECT_FALSE(znet_session_state_busy(p.guest.s));
    int agree = 0;
    ASSERT_TRUE(p.run_until([&] { return znet_session_state_probe_take_reply(p.host.s, &agree) == 1; }));
    EXPECT_EQ(agree, 1);
    znet_session_state_probe_finish(p.host.s);

    // A probe with a size (of an operation other than a load): the guest
    // stays busy until DONE.
    // With no transfer under way, both sides' statistics name the probe's
    // operation (and no transfer size).
    ASSERT_EQ(znet_session_state_probe(p.host.s, 6, 2, 4096, 0x1234), 0);
    EXPECT_TRUE(znet_session_state_busy(p.host.s));
    ZNetSessionStats st;
    znet_session_get_stats(p.host.s, &st);
    EXPECT_EQ(st.transfer_operation, 6);
    EXPECT_EQ(st.transfer_size, 0u);
    ASSERT_TRUE(p.run_until([&] {
        return znet_session_state_probe_pending(p.guest.s, nullptr, nullptr, nullptr, nullptr) == 1;
    }));
    EXPECT_TRUE(znet_session_state_busy(p.guest.s));
    znet_session_get_stats(p.guest.s, &st);
    EXPECT_EQ(st.transfer_operation, 6);
    EXPECT_EQ(st.transfer_outgoing, 0u);
    ASSERT_EQ(znet_session_state_probe_reply(p.guest.s, 1), 0);
    EXPECT_TRUE(znet_session_state_busy(p.guest.s));
    ASSERT_TRUE(p.run_until([&] { return znet_session_state_probe_take_reply(p.host.s, &agree) == 1; }));
    EXPECT_EQ(agree, 1);
    for (int i = 0; i < 100; ++i) p.step();
    EXPECT_TRUE(znet_session_state_busy(p.guest.s));  // still waiting
    znet_session_state_probe_finish(p.host.s);
    EXPECT_FALSE(znet_session_state_busy(p.host.s));
    ASSERT_TRUE(p.run_until([&] { return !znet_session_state_busy(p.guest.s); }));
}

TEST(ZNetState, ReceiversReportWhetherTheyStoredTheBlob) {
    StatePair p;
    ASSERT_TRUE(p.start());
    const auto blob = pattern(3000, 9);
    ASSERT_EQ(znet_session_state_begin(p.host.s, 0, 1, blob.data(), uint32_t(blob.size())), 0);
    ASSERT_TRUE(p.run_until([&] { return received(p, nullptr); }));
    ASSERT_EQ(znet_session_state_report(p.guest.s, 0, 0), 0);
    uint32_t stored = 0, failed = 0;
    ASSERT_TRUE(p.run_until([&] {
        znet_session_state_reports(p.host.s, &stored, &failed);
        return failed != 0;
    }));
    EXPECT_EQ(failed, 1u << 1);
    EXPECT_EQ(stored, 0u);
    // A receiver dropped from the transfer no longer holds it up.
    EXPECT_EQ(znet_session_state_drop_peer(p.host.s, 1), 1);
}

}  // namespace
