// Session side channels between two sessions on loopback: duplicate folding
// and the full-queue rules of the episode-control queues (with the drop
// line), in-place refreshes, seal rows back into input frames, the mod set's
// limits, the serial channel and what a hard resynchronisation empties.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/znet_input_history.h"
#include "net/znet_session.h"
#include "net_test_util.h"

namespace {

using net_test::config;
using net_test::FakeClock;
using net_test::free_port;
using net_test::loopback;
using net_test::Peer;

// Runs two sessions in one thread under one fake clock, sends from one end and takes at the other.
// Each test builds its own Pair, starts it, sends, steps both sessions so that the datagrams get
// across, and only then reads the receiver's queues. A take made without that pumping would prove
// nothing, least of all where the expected answer is an empty queue. Both ends are configured with
// this one session id; the host sits at seat 0 and the guest at seat 1, which are the numbers that
// the last-take queries return.
constexpr uint32_t kSideSid = 0x6262;

// The clock is declared before the peers and is therefore destroyed after them; the sessions are
// given its address.
struct Pair {
    FakeClock clock;
    Peer host, guest;

    // Running is tested before each step, so the loop ends as soon as both sides are up. The limit
    // of 5000 steps is 5 s on the fake clock, not of real time.
    bool start() {
        const int ph = free_port(), pg = free_port(ph);
        net_test::make(host, config(2, 0, 2, kSideSid), &clock);
        net_test::make(guest, config(2, 1, 2, kSideSid), &clock);
        // The null checks come first so that a session that could not be made is never started; a
        // non-zero result from either start also ends here.
        if (!host.s || !guest.s ||
            znet_session_start_lan(host.s, loopback(ph).c_str(), loopback(pg).c_str()) ||
            znet_session_start_lan(guest.s, loopback(pg).c_str(), loopback(ph).c_str()))
            return false;
        for (int i = 0; i < 5000; ++i) {
            if (znet_session_is_running(host.s) && znet_session_is_running(guest.s)) return true;
            step();
        }
        return false;
    }
    // The host is pumped first, so what it has sent can reach the guest within the same step,
    // while the guest's answer has to wait for the host's next pump.
    void step() {
        znet_session_pump(host.s);
        znet_session_pump(guest.s);
        clock.now += 1;
    }
    void settle() {
        for (int i = 0; i < 20; ++i) step();
    }
};

// Takes until nothing is left, so the count is also a reset: the queue is empty afterwards. The
// null outputs discard the contents.
int drain_syncs(ZNetSession* s) {
    int n = 0;
    while (znet_session_take_rb_sync(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) ++n;
    return n;
}

TEST(ZNetSide, RbSyncFoldsDuplicatesAndDropsTheThirtyThird) {
    Pair p;
    ASSERT_TRUE(p.start());
    // All five sends carry the same values, so the guest must keep a single entry: the first take
    // succeeds and the drain after it finds 0.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(znet_session_send_rb_sync(p.host.s, 3, 100, 90, 110, 1, 2, 0), 0);
    p.settle();
    uint32_t epoch = 0, load = 0;
    ASSERT_EQ(
        znet_session_take_rb_sync(p.guest.s, &epoch, nullptr, &load, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(epoch, 3u);
    EXPECT_EQ(load, 90u);
    EXPECT_EQ(znet_session_rb_last_take_from(p.guest.s), 0);
    EXPECT_EQ(drain_syncs(p.guest.s), 0);

    // Capturing has to start before the sends and last through settle(), because the drop line is
    // printed while the sessions are being pumped.
    testing::internal::CaptureStderr();
    // The ticks 200 to 232 all differ, so none of the 33 messages folds into another: 32 fill the
    // queue and one is too many.
    for (uint32_t i = 0; i < 33; ++i) {
        znet_session_send_rb_sync(p.host.s, 4, 200 + i, 0, 0, 1, 0, 0);
        p.step();
    }
    p.settle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(znet_session_rb_ctrl_dropped(p.guest.s), 1u);
    EXPECT_NE(err.find("zell_net: RB_SYNC dropped -- episode-control queue full (32 entries, 1 dropped this "
                       "session)"),
              std::string::npos)
        << err;
    EXPECT_EQ(drain_syncs(p.guest.s), 32);
}

TEST(ZNetSide, RbPostOfANewerEpochEvictsTheOldest) {
    Pair p;
    ASSERT_TRUE(p.start());
    // Fills the queue exactly, with the tips 1000 to 1031 of epoch 7.
    for (uint32_t i = 0; i < 32; ++i) {
        znet_session_send_rb_post(p.host.s, 7, 1000 + i, i, 0, 0);
        p.step();
    }
    p.settle();
    znet_session_send_rb_post(p.host.s, 8, 5000, 1, 2, 1);  // evicts the head (tip 1000)
    znet_session_send_rb_post(p.host.s, 6, 6000, 0, 0, 0);  // older than all: dropped
    p.settle();
    // Two posts met a full queue but the count is 1: evicting an old entry for a newer epoch does
    // not count as a drop.
    EXPECT_EQ(znet_session_rb_ctrl_dropped(p.guest.s), 1u);
    uint32_t epoch = 0, tip = 0, v0 = 0, v1 = 0;
    int flag = 0;
    ASSERT_EQ(znet_session_take_rb_post(p.guest.s, &epoch, &tip, &v0, &v1, &flag), 1);
    EXPECT_EQ(tip, 1001u);
    // Starts at 1 for the post with tip 1001 taken above. The loop then finds 1002 to 1031 and
    // 5000, which is 31 more. The final take finds nothing and leaves the outputs alone, so the
    // checks below see the last entry.
    int n = 1;
    while (znet_session_take_rb_post(p.guest.s, &epoch, &tip, &v0, &v1, &flag)) ++n;
    EXPECT_EQ(n, 32);
    EXPECT_EQ(epoch, 8u);
    EXPECT_EQ(tip, 5000u);
    EXPECT_EQ(v1, 2u);
    EXPECT_EQ(flag, 1);
}

TEST(ZNetSide, RefreshesInPlace) {
    Pair p;
    ASSERT_TRUE(p.start());
    // Both baselines share epoch 2 and tick 300, so the second overwrites the values of the first
    // instead of queueing behind it.
    znet_session_send_rb_baseline(p.host.s, 2, 300, 1, 0, 2, 3);
    znet_session_send_rb_baseline(p.host.s, 2, 300, 9, 1, 8, 7);
    // A resolved tick only moves forward: 480 arriving after 500 neither lowers it nor adds a
    // second entry.
    znet_session_send_rb_resolved(p.host.s, 500);
    znet_session_send_rb_resolved(p.host.s, 480);
    p.settle();
    uint32_t epoch, tick, v0, ready, v1, v2;
    ASSERT_EQ(znet_session_take_rb_baseline(p.guest.s, &epoch, &tick, &v0, &ready, &v1, &v2), 1);
    EXPECT_EQ(v0, 9u);
    EXPECT_EQ(ready, 1u);
    EXPECT_EQ(v2, 7u);
    EXPECT_EQ(znet_session_take_rb_baseline(p.guest.s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    uint32_t resolved = 0;
    ASSERT_EQ(znet_session_take_rb_resolved(p.guest.s, &resolved), 1);
    EXPECT_EQ(resolved, 500u);
    EXPECT_EQ(znet_session_take_rb_resolved(p.guest.s, &resolved), 0);
}

TEST(ZNetSide, SealRowsComeBackAsInputFrames) {
    Pair p;
    ASSERT_TRUE(p.start());
    ZNetInputFrame rows[30]{};
    for (int i = 0; i < 30; ++i) {
        rows[i].tick = 999;  // not carried: the taker numbers rows from the first row tick
        // The values differ from row to row (row 29 has buttons 0xFFE2 and stick_y -29), so a
        // shifted or swapped row would show.
        rows[i].buttons = uint16_t(0xFFFF - i);
        rows[i].stick_x = int8_t(i);
        rows[i].stick_y = int8_t(-i);
        rows[i].pad_type = 1;
        rows[i].analog2 = uint8_t(0x80 + i);
        rows[i].analog3 = 0x7F;
        rows[i].predicted = 1;
    }
    ASSERT_EQ(znet_session_send_rb_seal_rows(p.host.s, 5, 40, 70, 0, 41, rows, 30), 0);
    EXPECT_EQ(znet_session_send_rb_seal_rows(p.host.s, 5, 40, 70, 0, 41, rows, 0), -1);
    p.settle();
    // The take is told no capacity, so the array must have room for the 24 rows that one message
    // delivers. Sending 30 still succeeds; the last 6 are cut off.
    ZNetInputFrame got[24];
    // The filler shows which bytes the take writes: the rows sent had zero there, so a copied byte
    // would read 0 and not 0xEE.
    memset(got, 0xEE, sizeof got);
    int count = 0;
    uint32_t first = 0;
    ASSERT_EQ(
        znet_session_take_rb_seal_rows(p.guest.s, nullptr, nullptr, nullptr, nullptr, &first, got, &count),
        1);
    ASSERT_EQ(count, 24);
    EXPECT_EQ(first, 41u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(got[i].tick, 41u + i);
        EXPECT_EQ(got[i].buttons, rows[i].buttons);
        EXPECT_EQ(got[i].stick_x, rows[i].stick_x);
        EXPECT_EQ(got[i].stick_y, rows[i].stick_y);
        EXPECT_EQ(got[i].pad_type, 1);
        EXPECT_EQ(got[i].analog2, rows[i].analog2);
        EXPECT_EQ(got[i].analog3, 0x7F);
        EXPECT_EQ(got[i].predicted, 1);
        EXPECT_EQ(got[i].zero[0], 0xEE);  // the caller's byte, untouched
    }
}

TEST(ZNetSide, ModSetLimits) {
    Pair p;
    ASSERT_TRUE(p.start());
    // The limit counts the terminator: 1023 characters and the final zero make 1024 bytes, one
    // character more is refused.
    const std::string too_long(1024, 'm'), longest(1023, 'k');
    EXPECT_EQ(znet_session_send_modset(p.host.s, too_long.c_str()), -1);
    ASSERT_EQ(znet_session_send_modset(p.host.s, longest.c_str()), 0);
    p.settle();
    // Too small a buffer makes the take return 0, the same answer as an empty queue, but the text
    // stays queued for a larger one.
    char small[16];
    EXPECT_EQ(znet_session_take_modset(p.guest.s, small, sizeof small), 0);
    static char big[1024];
    ASSERT_EQ(znet_session_take_modset(p.guest.s, big, sizeof big), 1);  // still queued
    EXPECT_EQ(std::string(big), longest);
    EXPECT_EQ(znet_session_take_modset(p.guest.s, big, sizeof big), 0);

    znet_session_send_modset_ack(p.guest.s, 2, "mismatch: widescreen");
    p.settle();
    uint8_t status = 0;
    // Room for the eight letters of "mismatch" and the terminator. Unlike the mod set itself, the
    // text of an acknowledgement is cut to fit and the take still succeeds.
    char text[9];
    ASSERT_EQ(znet_session_take_modset_ack(p.host.s, &status, text, sizeof text), 1);
    EXPECT_EQ(status, 2);
    EXPECT_STREQ(text, "mismatch");
    EXPECT_EQ(znet_session_rb_last_take_from(p.host.s), 1);
}

TEST(ZNetSide, SerialChannelAndHardResync) {
    Pair p;
    ASSERT_TRUE(p.start());
    for (uint32_t i = 0; i < 20; ++i)
        znet_session_send_sio_multi_xfer(p.host.s, 1, i, 0, 0);  // each sent twice
    p.settle();
    uint32_t value = 0;
    // Serial values are not folded, and a full queue gives up its oldest entries rather than the
    // newcomer. 40 arrivals less 8 leave 32; the 8 lost are the values 0 to 3, twice each.
    ASSERT_EQ(znet_session_poll_sio_multi_xfer(p.guest.s, nullptr, &value, nullptr, nullptr), 1);
    EXPECT_EQ(value, 4u);  // 40 datagrams (each value twice): the oldest 8 were overwritten

    znet_session_send_rb_post(p.host.s, 1, 10, 0, 0, 0);
    znet_session_send_rb_frame_commit(p.host.s, 10, 0xABCD);
    p.settle();
    // Taken only to set the sender's seat that the next line reads, so that the change to -1 after
    // the resynchronisation means something.
    znet_session_take_rb_frame_commit(p.guest.s, nullptr, nullptr);
    EXPECT_EQ(znet_session_rb_last_take_from(p.guest.s), 0);
    // Only the guest resynchronises. The host stays in the old epoch, which is what makes its
    // later post stale.
    znet_session_hard_resync(p.guest.s);
    EXPECT_EQ(znet_session_rb_last_take_from(p.guest.s), -1);
    EXPECT_EQ(znet_session_take_rb_post(p.guest.s, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(znet_session_poll_sio_multi_xfer(p.guest.s, nullptr, nullptr, nullptr, nullptr), 0);
    // Messages of the old epoch are dropped on arrival.
    znet_session_send_rb_post(p.host.s, 1, 11, 0, 0, 0);
    // Without this pumping the last take would return 0 simply because the post had not arrived
    // yet.
    p.settle();
    EXPECT_EQ(znet_session_take_rb_post(p.guest.s, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
