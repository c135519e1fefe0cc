// Hash confirmation (the resolved-through frontier, mismatch report,
// per-seat collection, slot reuse and gap healing) and the quorum of one
// rollback epoch (completeness, readiness, the agreed view).

#include "net/znet_hash_confirm.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<ZNetHashConfirm> fresh() {
    auto hc = std::make_unique<ZNetHashConfirm>();
    znet_hc_reset(hc.get());
    return hc;
}

TEST(ZNetHashConfirm, FrontierStopsBeforeTheFirstDisagreement) {
    auto hc = fresh();
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 0u);
    EXPECT_FALSE(znet_hc_confirm_through(hc.get(), 0));
    for (uint32_t t = 0; t <= 2; ++t) {
        znet_hc_note_local(hc.get(), t, 100 + t);
        znet_hc_note_peer(hc.get(), t, 100 + t);
    }
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 2u);
    EXPECT_TRUE(znet_hc_confirm_through(hc.get(), 2));
    EXPECT_FALSE(znet_hc_confirm_through(hc.get(), 3));

    auto bad = fresh();
    for (uint32_t t = 0; t <= 2; ++t) {
        znet_hc_note_local(bad.get(), t, 100 + t);
        znet_hc_note_peer(bad.get(), t, t == 1 ? 999 : 100 + t);
    }
    EXPECT_EQ(znet_hc_resolved_through(bad.get()), 0u);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(znet_hc_peek_mismatch(bad.get(), &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(local, 101u);
    EXPECT_EQ(peer, 999u);
    EXPECT_EQ(znet_hc_peek_mismatch(hc.get(), nullptr, nullptr, nullptr), 0);

    // A digest of tick t+128 takes tick t's slot.
    znet_hc_note_local(hc.get(), 130, 5);
    uint32_t d = 0;
    EXPECT_EQ(znet_hc_local_digest(hc.get(), 2, &d), 0);
    ASSERT_EQ(znet_hc_local_digest(hc.get(), 130, &d), 1);
    EXPECT_EQ(d, 5u);

    // Priming restarts confirmation after a tick.
    znet_hc_prime_after(hc.get(), 50);
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 50u);
    znet_hc_note_local(hc.get(), 51, 7);
    znet_hc_note_peer(hc.get(), 51, 7);
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 51u);
}

TEST(ZNetHashConfirm, EveryPeerSeatMustReportAndAgree) {
    auto hc = fresh();
    znet_hc_set_peer_mask(hc.get(), 0x06);  // seats 1 and 2
    znet_hc_note_local(hc.get(), 0, 10);
    znet_hc_note_peer_from(hc.get(), 1, 0, 10);
    EXPECT_FALSE(znet_hc_confirm_through(hc.get(), 0));  // seat 2 still missing
    znet_hc_note_peer_from(hc.get(), 3, 0, 10);          // not in the mask: ignored
    EXPECT_FALSE(znet_hc_confirm_through(hc.get(), 0));
    znet_hc_note_peer_from(hc.get(), 2, 0, 10);
    EXPECT_TRUE(znet_hc_confirm_through(hc.get(), 0));

    // Seats that disagree among themselves mark a mismatch, even when one
    // equals the local digest; the report names the seat that differs.
    znet_hc_note_local(hc.get(), 1, 20);
    znet_hc_note_peer_from(hc.get(), 1, 1, 20);
    znet_hc_note_peer_from(hc.get(), 2, 1, 21);
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 0u);
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(znet_hc_peek_mismatch(hc.get(), &tick, &local, &peer), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(local, 20u);
    EXPECT_EQ(peer, 21u);
    znet_hc_reset(hc.get());
    EXPECT_EQ(znet_hc_peer_mask(hc.get()), 0x06u);  // the mask survives a reset
}

TEST(ZNetHashConfirm, GapHealingJumpsOnlyOverAgreedTicks) {
    auto hc = fresh();
    znet_hc_prime_after(hc.get(), 10);
    // Tick 11 never recorded; 12 and 13 agree.
    for (uint32_t t = 12; t <= 13; ++t) {
        znet_hc_note_local(hc.get(), t, t);
        znet_hc_note_peer(hc.get(), t, t);
    }
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 10u);
    ASSERT_EQ(znet_hc_heal_stale_gap(hc.get()), 1);
    EXPECT_EQ(znet_hc_resolved_through(hc.get()), 13u);

    // A later tick held on both sides that disagrees: no healing.
    auto bad = fresh();
    znet_hc_prime_after(bad.get(), 10);
    znet_hc_note_local(bad.get(), 12, 1);
    znet_hc_note_peer(bad.get(), 12, 1);
    znet_hc_note_local(bad.get(), 14, 1);
    znet_hc_note_peer(bad.get(), 14, 2);
    EXPECT_EQ(znet_hc_heal_stale_gap(bad.get()), 0);
    // Tick 11 held on one side: no gap.
    auto held = fresh();
    znet_hc_prime_after(held.get(), 10);
    znet_hc_note_local(held.get(), 11, 1);
    znet_hc_note_local(held.get(), 12, 1);
    znet_hc_note_peer(held.get(), 12, 1);
    EXPECT_EQ(znet_hc_heal_stale_gap(held.get()), 0);
    // Tick 11 held on one side while the ticks after it agree: the other
    // side's record was lost once the agreeing ticks reach 8 past the
    // frontier, not before.
    for (uint32_t t = 13; t <= 17; ++t) {
        znet_hc_note_local(held.get(), t, t);
        znet_hc_note_peer(held.get(), t, t);
    }
    EXPECT_EQ(znet_hc_heal_stale_gap(held.get()), 0);
    EXPECT_EQ(znet_hc_resolved_through(held.get()), 10u);
    znet_hc_note_local(held.get(), 18, 18);
    znet_hc_note_peer(held.get(), 18, 18);
    ASSERT_EQ(znet_hc_heal_stale_gap(held.get()), 1);
    EXPECT_EQ(znet_hc_resolved_through(held.get()), 18u);
    // Still nothing over a later disagreement.
    auto split = fresh();
    znet_hc_prime_after(split.get(), 10);
    znet_hc_note_peer(split.get(), 11, 1);
    for (uint32_t t = 12; t <= 40; ++t) {
        znet_hc_note_local(split.get(), t, t);
        znet_hc_note_peer(split.get(), t, t == 30 ? 0 : t);
    }
    EXPECT_EQ(znet_hc_heal_stale_gap(split.get()), 0);
}

// Where gap healing stops for a later disagreement, that disagreement is
// still reported, or confirmation would stay stopped at the gap and never
// notice the fork.
TEST(ZNetHashConfirm, ADisagreementPastAGapIsReported) {
    uint32_t t = 0, local = 0, peer = 0;
    // Tick 11 never recorded; 12 agrees, 14 and 16 disagree.
    auto gap = fresh();
    znet_hc_prime_after(gap.get(), 10);
    for (uint32_t k : {12u, 14u, 16u}) {
        znet_hc_note_local(gap.get(), k, k);
        znet_hc_note_peer(gap.get(), k, k == 12 ? k : k + 1000);
    }
    EXPECT_EQ(znet_hc_peek_mismatch(gap.get(), &t, &local, &peer), 0);
    EXPECT_EQ(znet_hc_heal_stale_gap(gap.get()), 0);
    ASSERT_EQ(znet_hc_peek_mismatch_past_gap(gap.get(), &t, &local, &peer), 1);
    EXPECT_EQ(t, 14u);
    EXPECT_EQ(local, 14u);
    EXPECT_EQ(peer, 1014u);
    EXPECT_EQ(znet_hc_resolved_through(gap.get()), 10u);  // nothing changed

    // Tick 11 held on one side: its other record may still be on the way
    // until a tick held on both lies 8 past the frontier.
    auto one = fresh();
    znet_hc_prime_after(one.get(), 10);
    znet_hc_note_peer(one.get(), 11, 11);
    znet_hc_note_local(one.get(), 13, 13);
    znet_hc_note_peer(one.get(), 13, 0);
    EXPECT_EQ(znet_hc_peek_mismatch_past_gap(one.get(), &t, nullptr, nullptr), 0);
    znet_hc_note_local(one.get(), 18, 18);
    znet_hc_note_peer(one.get(), 18, 18);
    ASSERT_EQ(znet_hc_peek_mismatch_past_gap(one.get(), &t, nullptr, nullptr), 1);
    EXPECT_EQ(t, 13u);

    // No gap (the next tick is held on both sides: the plain report covers
    // it), or nothing later disagrees: nothing to report.
    auto next = fresh();
    znet_hc_prime_after(next.get(), 10);
    znet_hc_note_local(next.get(), 11, 11);
    znet_hc_note_peer(next.get(), 11, 0);
    znet_hc_note_local(next.get(), 13, 13);
    znet_hc_note_peer(next.get(), 13, 0);
    EXPECT_EQ(znet_hc_peek_mismatch_past_gap(next.get(), nullptr, nullptr, nullptr), 0);
    auto calm = fresh();
    znet_hc_prime_after(calm.get(), 10);
    znet_hc_note_local(calm.get(), 12, 12);
    znet_hc_note_peer(calm.get(), 12, 12);
    EXPECT_EQ(znet_hc_peek_mismatch_past_gap(calm.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(znet_hc_peek_mismatch_past_gap(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ZNetQuorum, ReportsOfOneEpoch) {
    ZNetQuorum q;
    znet_rb_quorum_reset(&q, 0x07, 41);
    const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 9, 4};
    EXPECT_EQ(znet_rb_quorum_note(&q, 0, 40, a, 1), 0);  // another epoch
    EXPECT_EQ(znet_rb_quorum_note(&q, 3, 41, a, 1), 0);  // not expected
    EXPECT_EQ(znet_rb_quorum_note(&q, 8, 41, a, 1), 0);
    ASSERT_EQ(znet_rb_quorum_note(&q, 0, 41, a, 1), 1);
    ASSERT_EQ(znet_rb_quorum_note(&q, 2, 41, b, 0), 1);
    EXPECT_FALSE(znet_rb_quorum_complete(&q));
    EXPECT_EQ(znet_rb_quorum_missing(&q), 0x02u);
    ASSERT_EQ(znet_rb_quorum_note(&q, 1, 41, a, 1), 1);
    EXPECT_TRUE(znet_rb_quorum_complete(&q));
    EXPECT_FALSE(znet_rb_quorum_all_ready(&q));
    EXPECT_EQ(znet_rb_quorum_not_ready(&q), 0x04u);

    // Seat 2 differs in the third word: the view names it, and against our
    // own value (equal to seat 0's) the differing word is seat 2's.
    uint32_t out[4];
    int first = 0;
    EXPECT_EQ(znet_rb_quorum_view(&q, nullptr, out, &first), 0);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(out[2], 3u);  // the reference seat's word
    EXPECT_EQ(znet_rb_quorum_view(&q, a, out, &first), 0);
    EXPECT_EQ(out[2], 9u);
    EXPECT_EQ(out[0], 1u);

    znet_rb_quorum_reset(&q, 0x03, 42);
    znet_rb_quorum_note(&q, 0, 42, a, 1);
    znet_rb_quorum_note(&q, 1, 42, nullptr, 1);  // zeros
    EXPECT_EQ(znet_rb_quorum_view(&q, nullptr, out, &first), 0);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(znet_rb_quorum_all_ready(&q));

    // No reporting seat: zeroed, -1, 0; an empty expected mask is complete.
    znet_rb_quorum_reset(&q, 0, 43);
    EXPECT_EQ(znet_rb_quorum_view(&q, nullptr, out, &first), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(out[0], 0u);
    EXPECT_TRUE(znet_rb_quorum_complete(&q) && znet_rb_quorum_all_ready(&q));

    EXPECT_EQ(znet_rb_quorum_sole_seat(0x08), 3);
    EXPECT_EQ(znet_rb_quorum_sole_seat(0x0A), -1);
    EXPECT_EQ(znet_rb_quorum_sole_seat(0), -1);
}

}  // namespace
