// The rollback controller: configuration limits, sealing and its span
// limit, which remote rows count as authoritative, target extension, peer
// seal rows, the frontier across resets and the event ring's capacity.

#include "net/znet_rollback.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

// Host input rows keyed by (seat, tick); a missing key answers false.
struct Rows {
    std::map<std::pair<int, uint32_t>, ZNetInputFrame> rows;
    // Counts every lookup, also those that find nothing, so a test can tell how many rows the
    // controller asked for.
    int calls = 0;
};

// The controller hands user back unchanged, so it must be the Rows pointer set in ops. On a
// missing key out is left untouched and only the result tells.
bool get_row(void* user, int seat, uint32_t tick, ZNetInputFrame* out) {
    auto* r = static_cast<Rows*>(user);
    r->calls++;
    auto it = r->rows.find({seat, tick});
    if (it == r->rows.end()) return false;
    *out = it->second;
    return true;
}
// No simulation runs in these tests; the two callbacks only fill their slots.
int load_ok(void*, uint32_t) { return 0; }
int advance_ok(void*) { return 0; }

ZNetInputFrame pad(uint16_t buttons, bool predicted = false) {
    ZNetInputFrame f{};
    f.tick = 9999;  // the controller stores the row's own tick
    f.buttons = buttons;
    f.valid = 1;
    f.predicted = predicted ? 1 : 0;
    return f;
}

// Seat 0 is local and seat 1 is the remote peer unless a test changes it. A slack of 0 asks for
// the default and does not mean no slack, as the creation test shows.
ZNetRollbackConfig config(uint32_t runway = 24, int32_t slack = 0) {
    ZNetRollbackConfig c{};
    c.local_seat = 0;
    c.seat_count = 2;
    c.tip_runway = runway;
    c.tip_seal_slack = slack;
    c.light_tip_max_depth = 24;
    return c;
}

// Only the address of rows is kept, so rows must outlive the controller. The tests declare it
// before Ctl, and locals are destroyed in reverse order.
ZNetRollbackHostOps ops(Rows* rows) {
    ZNetRollbackHostOps o{};
    o.user = rows;
    o.load_state = load_ok;
    o.advance_sim = advance_ok;
    o.get_input_row = get_row;
    return o;
}

// Destroys the controller also when a failed ASSERT leaves the test early. It must not be copied,
// since both copies would destroy the same pointer.
struct Ctl {
    ZNetRollback* rb;
    explicit Ctl(ZNetRollback* p) : rb(p) {}
    ~Ctl() { znet_rb_destroy(rb); }
};

ZNetRollbackEpisode episode(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target,
                            uint8_t from_peer = 0) {
    ZNetRollbackEpisode e{};
    e.epoch_id = epoch;
    e.mismatch_tick = mismatch;
    e.load_tick = load;
    e.target_tick = target;
    e.corrected_seat = 1;
    e.from_peer_notice = from_peer;
    return e;
}

TEST(ZNetRollback, CreationLimitsTheConfiguration) {
    Rows rows;
    const ZNetRollbackHostOps o = ops(&rows);
    // The runway is capped at 32 and the slack at 8. Slack 0 becomes 2 when there is a runway, and
    // -1 turns it off. Other negative values are not treated like -1: -5 ends at 8, just as 12
    // does.
    struct Case {
        uint32_t runway;
        int32_t slack;
        uint32_t want_runway;
        int32_t want_slack;
    } cases[] = {
        {40, 0, 32, 2}, {0, 0, 0, 0}, {24, -1, 24, 0}, {24, 12, 24, 8}, {24, -5, 24, 8}, {24, 5, 24, 5},
    };
    for (const Case& c : cases) {
        const ZNetRollbackConfig cfg = config(c.runway, c.slack);
        Ctl ctl(znet_rb_create(&cfg, &o));
        ASSERT_NE(ctl.rb, nullptr);
        EXPECT_EQ(znet_rb_get_tip_runway(ctl.rb), c.want_runway) << c.runway << "/" << c.slack;
        EXPECT_EQ(znet_rb_get_tip_seal_slack(ctl.rb), c.want_slack) << c.runway << "/" << c.slack;
    }

    ZNetRollbackConfig cfg = config();
    cfg.seat_count = 1;
    // A local seat equal to the seat count marks an observer, here seat 1 of 1. One step further,
    // seat 3 of 2 below, is refused.
    cfg.local_seat = 1;
    {
        Ctl observer(znet_rb_create(&cfg, &o));
        ASSERT_NE(observer.rb, nullptr);
        EXPECT_TRUE(znet_rb_is_observer(observer.rb));
    }
    cfg.seat_count = 2;
    cfg.local_seat = 3;
    EXPECT_EQ(znet_rb_create(&cfg, &o), nullptr);
    cfg = config();
    ZNetRollbackHostOps missing = o;
    // Without the row callback nothing could be sealed, so creation fails at once and not at the
    // first seal.
    missing.get_input_row = nullptr;
    EXPECT_EQ(znet_rb_create(&cfg, &missing), nullptr);
    // The getters accept a null controller and answer with fixed fallbacks.
    EXPECT_EQ(znet_rb_get_light_tip_max_depth(nullptr), 16u);
    EXPECT_EQ(znet_rb_get_corrected_slot(nullptr), -1);
}

TEST(ZNetRollback, SealingTakesOnlyConfirmedRemoteRows) {
    Rows rows;
    // Covers ticks 100..163, exactly the 64 that the longest seal below takes.
    for (uint32_t t = 100; t < 164; t++)
        rows.rows[{0, t}] = pad(0xFFF0, true);  // local rows may be predicted
    rows.rows[{1, 100}] = pad(0xFFFE);
    rows.rows[{1, 101}] = pad(0xFFFD, true);  // predicted: never authoritative
    const ZNetRollbackConfig cfg = config();
    const ZNetRollbackHostOps o = ops(&rows);
    Ctl ctl(znet_rb_create(&cfg, &o));
    ZNetRollback* rb = ctl.rb;

    // The target of 110 is only a start: the seal below moves it to 163.
    const ZNetRollbackEpisode ep = episode(9, 101, 96, 110);
    ASSERT_EQ(znet_rb_begin_episode(rb, &ep), 1);
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbBegun);

    // 64 ticks fit the default span, 65 do not (and the old seal is gone).
    ASSERT_EQ(znet_rb_seal_inputs(rb, 100, 163), 1);
    EXPECT_EQ(znet_rb_get_seal_span(rb), 64u);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 163u);
    EXPECT_EQ(znet_rb_seal_inputs(rb, 100, 164), 0);
    EXPECT_FALSE(znet_rb_inputs_sealed(rb));
    EXPECT_EQ(znet_rb_get_seal_span(rb), 0u);
    // The first tick lies after the last. Unsigned subtraction would turn this into a huge span,
    // so the order has to be checked.
    EXPECT_EQ(znet_rb_seal_inputs(rb, 5, 4), 0);

    // A refused seal does not end the episode, and sealing again with a valid range works.
    ASSERT_EQ(znet_rb_seal_inputs(rb, 100, 103), 1);
    ZNetInputFrame f{};
    EXPECT_EQ(znet_rb_get_sealed_frame(rb, 1, 100, &f), 1);
    EXPECT_EQ(f.buttons, 0xFFFE);
    EXPECT_EQ(f.tick, 100u);
    EXPECT_TRUE(znet_rb_seat_row_authoritative(rb, 1, 100));
    // The result 0 says that the row is not usable, yet the frame still receives the tick asked
    // for. Callers have to look at the result and not at the frame.
    EXPECT_EQ(znet_rb_get_sealed_frame(rb, 1, 101, &f), 0);
    EXPECT_EQ(f.tick, 101u);
    EXPECT_FALSE(znet_rb_seat_row_authoritative(rb, 1, 101));
    EXPECT_FALSE(znet_rb_seat_row_authoritative(rb, 1, 102));  // missing
    EXPECT_TRUE(znet_rb_seat_row_authoritative(rb, 0, 101));   // local: valid is enough
    EXPECT_EQ(znet_rb_get_sealed_frame(rb, 0, 104, &f), 0);    // outside the span
    EXPECT_FALSE(znet_rb_peer_seal_rows_complete(rb, 1));
    // One bit for each remote seat: seat 1 gives 1 << 1 = 2, and the local seat is left out.
    EXPECT_EQ(znet_rb_expected_peer_mask(rb), 2u);

    // A peer fills seat 1's rows; its predicted row does not replace the
    // confirmed one we hold for tick 100.
    ZNetInputFrame peer[4] = {pad(0x1111, true), pad(0x2222), pad(0x3333), pad(0x4444)};
    EXPECT_EQ(znet_rb_apply_peer_seal_rows(rb, 8, 100, 103, 1, 0, peer, 4), 0);  // foreign epoch
    EXPECT_EQ(znet_rb_apply_peer_seal_rows(rb, 9, 100, 102, 1, 0, peer, 4), 0);  // smaller target
    ASSERT_EQ(znet_rb_apply_peer_seal_rows(rb, 9, 100, 103, 1, 0, peer, 4), 1);
    // Tick 100 counts through our own confirmed row and 101..103 through the peer's, so the
    // predicted row at the front of its list does not hold up completion.
    EXPECT_TRUE(znet_rb_all_peer_seal_rows_complete(rb));
    znet_rb_get_sealed_frame(rb, 1, 100, &f);
    EXPECT_EQ(f.buttons, 0xFFFE);
    znet_rb_get_sealed_frame(rb, 1, 102, &f);
    // Index 2 of the peer's rows belongs to tick 100 + 2, and the stored row carries that tick
    // instead of the 9999 set by pad.
    EXPECT_EQ(f.buttons, 0x3333);
    EXPECT_EQ(f.tick, 102u);

    ZNetInputFrame out[8];
    uint32_t n = 0;
    // Starts at row 2 of the four sealed ones and asks for up to 8, so only ticks 102 and 103 come
    // back.
    ASSERT_EQ(znet_rb_export_seal_rows_chunk(rb, 1, 2, 8, out, &n), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(out[1].buttons, 0x4444);
    // A start behind the last row is not an error: the call succeeds with zero rows, which lets a
    // sender step through in chunks until nothing is left.
    ASSERT_EQ(znet_rb_export_seal_rows_chunk(rb, 1, 9, 8, out, &n), 1);
    EXPECT_EQ(n, 0u);
}

TEST(ZNetRollback, ExtensionTipHoldAndTheFrontier) {
    // Left empty on purpose: sealing and extending work without any rows, and the lookups are
    // still counted.
    Rows rows;
    const ZNetRollbackConfig cfg = config();
    const ZNetRollbackHostOps o = ops(&rows);
    Ctl ctl(znet_rb_create(&cfg, &o));
    ZNetRollback* rb = ctl.rb;
    const ZNetRollbackEpisode shallow = episode(9, 50, 48, 50);
    znet_rb_begin_episode(rb, &shallow);
    EXPECT_TRUE(znet_rb_recommend_light_tip(rb));  // no frontier yet: two ticks at most
    const ZNetRollbackEpisode ep = episode(17, 50, 48, 52);
    znet_rb_begin_episode(rb, &ep);
    // From load tick 48 to target 52 is four ticks, over the limit of two.
    EXPECT_FALSE(znet_rb_recommend_light_tip(rb));
    ASSERT_EQ(znet_rb_seal_inputs(rb, 48, 52), 1);

    znet_rb_set_phase(rb, kZNetRbVerify);
    EXPECT_EQ(znet_rb_extend_target(rb, 52), 1);  // same target still goes back to replay
    EXPECT_EQ(znet_rb_get_phase(rb), (uint32_t)kZNetRbReplay);
    // The span counts both ends: 48..111 is 64 ticks and fits, 48..112 is 65 and does not.
    EXPECT_TRUE(znet_rb_can_extend_target(rb, 48 + 63));
    EXPECT_FALSE(znet_rb_can_extend_target(rb, 48 + 64));
    EXPECT_EQ(znet_rb_extend_target(rb, 48 + 64), 0);
    const int before = rows.calls;
    // The refused extension before this left the seal in place, unlike a refused
    // znet_rb_seal_inputs, which drops it. Only the new ticks are fetched, and the span becomes 55
    // - 48 + 1 = 8.
    ASSERT_EQ(znet_rb_extend_target(rb, 55), 1);
    EXPECT_EQ(rows.calls - before, 3 * 2);  // rows 53..55, both seats
    EXPECT_EQ(znet_rb_get_seal_span(rb), 8u);
    EXPECT_EQ(znet_rb_get_target_tick(rb), 55u);

    EXPECT_EQ(znet_rb_enter_tip_hold(rb), 0);  // only from verify
    // The extension put the phase back to replay. This call moves it on so that the hold can be
    // entered.
    znet_rb_on_post_diverge(rb);
    ASSERT_EQ(znet_rb_enter_tip_hold(rb), 1);
    EXPECT_TRUE(znet_rb_is_tip_holding(rb));
    // Entering the hold moves the frontier up to the target tick.
    EXPECT_EQ(znet_rb_resolved_through(rb), 55u);

    znet_rb_session_reset(rb);
    EXPECT_EQ(znet_rb_get_phase(rb), 0u);
    EXPECT_FALSE(znet_rb_inputs_sealed(rb));
    // The reset clears the phase and the seal but keeps the frontier.
    EXPECT_EQ(znet_rb_resolved_through(rb), 55u);
    znet_rb_demote_resolved_through(rb, 60);
    EXPECT_EQ(znet_rb_resolved_through(rb), 55u);
    // Demotion only lowers: 60 changed nothing, 40 takes effect. The peer's convergence at 30 does
    // not pull the frontier down.
    znet_rb_demote_resolved_through(rb, 40);
    znet_rb_set_peer_convergence(rb, 30);
    EXPECT_EQ(znet_rb_resolved_through(rb), 40u);
    EXPECT_EQ(znet_rb_extend_target(rb, 41), 0);  // idle

    // Light tips: with a frontier, the load must not lie behind it.
    const ZNetRollbackEpisode behind = episode(25, 39, 36, 44);
    znet_rb_begin_episode(rb, &behind);
    EXPECT_FALSE(znet_rb_recommend_light_tip(rb));
    const ZNetRollbackEpisode deep = episode(26, 41, 40, 60);  // 20 ticks, within the depth of 24
    znet_rb_begin_episode(rb, &deep);
    EXPECT_TRUE(znet_rb_recommend_light_tip(rb));
    // Load and depth would both qualify here, so the peer flag alone decides.
    const ZNetRollbackEpisode peer = episode(33, 41, 40, 44, 1);
    znet_rb_begin_episode(rb, &peer);
    EXPECT_FALSE(znet_rb_recommend_light_tip(rb));  // a peer's notice is taken as it is
    // This check needs no controller and uses a depth of 16: 40..56 fits, 57 is one too far. With
    // a frontier of 0 the limit of two ticks applies, so 43 fails.
    EXPECT_TRUE(znet_rb_is_light_tip_candidate(40, 56, 40));
    EXPECT_FALSE(znet_rb_is_light_tip_candidate(40, 57, 40));
    EXPECT_FALSE(znet_rb_is_light_tip_candidate(40, 43, 0));
    // The suggestion is 70 + 2. At the top of the range it stays at UINT32_MAX, where a plain
    // addition would wrap around to 1.
    EXPECT_EQ(znet_rb_suggest_target(rb, 70, 65), 72u);
    EXPECT_EQ(znet_rb_suggest_target(rb, UINT32_MAX, 3), UINT32_MAX);
}

TEST(ZNetRollback, EventRingHoldsSeven) {
    Rows rows;
    const ZNetRollbackConfig cfg = config();
    const ZNetRollbackHostOps o = ops(&rows);
    Ctl ctl(znet_rb_create(&cfg, &o));
    ZNetRollbackEvent ev{};
    for (int i = 0; i < 7; i++) {
        ev.bytes[0] = (uint8_t)i;
        EXPECT_EQ(znet_rb_enqueue_event(ctl.rb, &ev), 1);
    }
    // When the ring is full the new event is refused and the oldest is kept, so the caller has to
    // drain first or handle the loss.
    ev.bytes[0] = 7;
    EXPECT_EQ(znet_rb_enqueue_event(ctl.rb, &ev), 0);
    ZNetRollbackEvent out{};
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(znet_rb_drain_next_event(ctl.rb, &out), 1);
        // Events leave in the order they came in. After 0..6 the ring is empty, which shows that
        // the refused eighth left no trace.
        EXPECT_EQ(out.bytes[0], i);
    }
    EXPECT_FALSE(znet_rb_has_pending_events(ctl.rb));
}

}  // namespace
