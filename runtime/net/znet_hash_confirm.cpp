// Hash confirmation (local and peer digests per tick, the resolved-through
// frontier, per-seat collection, mismatch report and gap healing) and the
// per-epoch quorum of a rollback episode.

#include "net/znet_hash_confirm.h"

#include <string.h>

namespace {

// Pairs local and peer digests in a window of slots indexed by tick, and moves a frontier forward
// while the next tick is held on both sides and agrees. Each recorded digest triggers that
// advance, so either side may arrive first. With a peer mask, seat reports are gathered per tick
// and become one peer digest when the last seat reports. A disagreement or a lost record stops the
// frontier; the peek functions report the first, and gap healing jumps over the second. The quorum
// at the end is separate state: it is reset for an epoch, gathers one report per seat and is then
// compared word by word.
constexpr uint32_t kLastTick = 0xFFFFFFFFu;

// Ticks 128 apart share a slot, for example 5 and 133, so the stored tick has to be compared
// before a slot's content is used.
uint32_t slot(uint32_t tick) { return tick % kZNetHcWindow; }

bool held_local(const ZNetHashConfirm* hc, uint32_t tick) {
    const uint32_t s = slot(tick);
    return hc->local_present[s] && hc->local_tick[s] == tick;
}

bool held_peer(const ZNetHashConfirm* hc, uint32_t tick) {
    const uint32_t s = slot(tick);
    return hc->peer_present[s] && hc->peer_tick[s] == tick;
}

bool agreed(const ZNetHashConfirm* hc, uint32_t tick) {
    const uint32_t s = slot(tick);
    return held_local(hc, tick) && held_peer(hc, tick) && hc->local_digest[s] == hc->peer_digest[s] &&
           !hc->mismatch[s];
}

// The tick after the frontier; false when the frontier cannot move on.
bool next_tick(const ZNetHashConfirm* hc, uint32_t* tick) {
    // Before priming, the frontier value means nothing and confirmation starts at tick 0 itself.
    if (!hc->primed) {
        *tick = 0;
        return true;
    }
    // Adding 1 to the last tick would wrap to 0 and restart confirmation from the beginning.
    if (hc->resolved_through == kLastTick) return false;
    *tick = hc->resolved_through + 1;
    return true;
}

void advance(ZNetHashConfirm* hc) {
    uint32_t t;
    if (!next_tick(hc, &t)) return;
    // One late record can release a whole run: with the frontier at 4 and ticks 6 and 7 already
    // agreed, the arrival of 5 moves it to 7.
    while (agreed(hc, t)) {
        hc->resolved_through = t;
        hc->primed = 1;
        if (t == kLastTick) break;
        ++t;
    }
}

// 1 when the tick is held on both sides and disagrees: the tick, the local
// digest and a peer digest (with peers that disagree among themselves, the
// first seat's that differs from the local one).
int hc_report_mismatch(const ZNetHashConfirm* hc, uint32_t t, uint32_t* tick, uint32_t* local_digest,
                       uint32_t* peer_digest) {
    const uint32_t s = slot(t);
    const uint32_t local = hc->local_digest[s];
    // The combined digest is the lowest seat's, so it can equal the local one while another seat
    // differs; the mismatch flag catches that case.
    if (local == hc->peer_digest[s] && !hc->mismatch[s]) return 0;
    // Stays the answer if no seat of the current mask differs from the local digest.
    uint32_t peer = hc->peer_digest[s];
    if (hc->mismatch[s]) {
        for (int k = 0; k < 8; ++k) {
            if ((hc->peer_mask & (1u << k)) && hc->seat_digests[s][k] != local) {
                peer = hc->seat_digests[s][k];
                break;
            }
        }
    }
    if (tick) *tick = t;
    if (local_digest) *local_digest = local;
    if (peer_digest) *peer_digest = peer;
    return 1;
}

void clear_keeping_mask(ZNetHashConfirm* hc) {
    const uint32_t mask = hc->peer_mask;
    memset(hc, 0, sizeof *hc);
    hc->peer_mask = mask;
}

int lowest_seat(uint32_t mask) {
    for (int s = 0; s < 8; ++s)
        if (mask & (1u << s)) return s;
    return -1;
}

}  // namespace

void znet_hc_reset(ZNetHashConfirm* hc) {
    if (hc) clear_keeping_mask(hc);
}

void znet_hc_prime_after(ZNetHashConfirm* hc, uint32_t tick) {
    if (!hc) return;
    clear_keeping_mask(hc);
    hc->resolved_through = tick;
    hc->primed = 1;
}

// Overwrites whatever the slot held, including a record of the same tick. A frontier that has
// already passed the tick does not move back.
void znet_hc_note_local(ZNetHashConfirm* hc, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    const uint32_t s = slot(tick);
    hc->local_tick[s] = tick;
    hc->local_digest[s] = digest;
    hc->local_present[s] = 1;
    advance(hc);
}

void znet_hc_note_peer(ZNetHashConfirm* hc, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    const uint32_t s = slot(tick);
    hc->peer_tick[s] = tick;
    hc->peer_digest[s] = digest;
    hc->peer_present[s] = 1;
    // A single digest has no seats to disagree, so a flag left by an earlier collection in this
    // slot must not block agreement.
    hc->mismatch[s] = 0;
    advance(hc);
}

void znet_hc_note_peer_from(ZNetHashConfirm* hc, int seat, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    const uint32_t mask = hc->peer_mask & 0xFFu;
    if (!mask) {
        znet_hc_note_peer(hc, tick, digest);
        return;
    }
    // The range test comes before the shift and also guards the seat index used below.
    if (seat < 0 || seat > 7 || !(mask & (1u << seat))) return;
    const uint32_t s = slot(tick);
    // A different tick starts a new collection in the slot; a repeat for the same tick keeps the
    // seats gathered so far.
    if (hc->collect_tick[s] != tick || hc->collect_mask[s] == 0) {
        hc->collect_tick[s] = tick;
        hc->collect_mask[s] = 0;
        // The seat digests of the older tick are about to be overwritten, so its combined digest
        // is withdrawn too: the first report for tick 131 retires tick 3.
        if (hc->peer_tick[s] != tick) hc->peer_present[s] = 0;
    }
    hc->seat_digests[s][seat] = digest;
    hc->collect_mask[s] = static_cast<uint8_t>(hc->collect_mask[s] | (1u << seat));
    // Until the last seat reports, the tick counts as not held on the peer side and the frontier
    // waits.
    if ((hc->collect_mask[s] & mask) != mask) return;
    const uint32_t combined = hc->seat_digests[s][lowest_seat(mask)];
    // With seats reporting 7, 7 and 9, the combined digest is 7 and the flag is set, so the tick
    // cannot agree whatever the local digest is.
    uint8_t differ = 0;
    for (int k = 0; k < 8; ++k)
        if ((mask & (1u << k)) && hc->seat_digests[s][k] != combined) differ = 1;
    hc->peer_tick[s] = tick;
    hc->peer_digest[s] = combined;
    hc->mismatch[s] = differ;
    hc->peer_present[s] = 1;
    advance(hc);
}

void znet_hc_set_peer_mask(ZNetHashConfirm* hc, uint32_t mask) {
    if (hc) hc->peer_mask = mask & 0xFFu;
}

uint32_t znet_hc_peer_mask(const ZNetHashConfirm* hc) { return hc ? hc->peer_mask : 0; }

uint32_t znet_hc_resolved_through(const ZNetHashConfirm* hc) {
    return hc && hc->primed ? hc->resolved_through : 0;
}

bool znet_hc_confirm_through(const ZNetHashConfirm* hc, uint32_t tick) {
    // Unprimed is false even for tick 0, which the plain frontier value of 0 cannot express.
    return hc && hc->primed && hc->resolved_through >= tick;
}

int znet_hc_local_digest(const ZNetHashConfirm* hc, uint32_t tick, uint32_t* digest) {
    if (!hc || !held_local(hc, tick)) return 0;
    if (digest) *digest = hc->local_digest[slot(tick)];
    return 1;
}

int znet_hc_peer_digest(const ZNetHashConfirm* hc, uint32_t tick, uint32_t* digest) {
    if (!hc || !held_peer(hc, tick)) return 0;
    if (digest) *digest = hc->peer_digest[slot(tick)];
    return 1;
}

int znet_hc_peek_mismatch(const ZNetHashConfirm* hc, uint32_t* tick, uint32_t* local_digest,
                          uint32_t* peer_digest) {
    uint32_t t;
    if (!hc || !next_tick(hc, &t) || !held_local(hc, t) || !held_peer(hc, t)) return 0;
    return hc_report_mismatch(hc, t, tick, local_digest, peer_digest);
}

int znet_hc_peek_mismatch_past_gap(const ZNetHashConfirm* hc, uint32_t* tick, uint32_t* local_digest,
                                   uint32_t* peer_digest) {
    if (!hc || !hc->primed || hc->resolved_through == kLastTick) return 0;
    const uint32_t f = hc->resolved_through;
    const bool local = held_local(hc, f + 1), peer = held_peer(hc, f + 1);
    // A next tick held on both sides is no gap; znet_hc_peek_mismatch judges it.
    if (local && peer) return 0;
    bool found = false, any = false;
    uint32_t first = 0, newest = 0;
    // Slot order is not tick order once the window has wrapped, so the whole window is scanned for
    // the smallest disagreeing and the largest shared tick.
    for (uint32_t s = 0; s < kZNetHcWindow; ++s) {
        if (!hc->local_present[s] || !hc->peer_present[s]) continue;
        const uint32_t t = hc->local_tick[s];
        if (hc->peer_tick[s] != t || t <= f) continue;
        if (!any || t > newest) newest = t, any = true;
        if (hc->local_digest[s] == hc->peer_digest[s] && !hc->mismatch[s]) continue;
        if (!found || t < first) first = t, found = true;
    }
    // A one-sided gap waits, as the other record may still be on its way: with the frontier at 10
    // and tick 11 held on one side, a newest shared tick of 17 is too near (7), while 18 is enough
    // (8).
    if (!found || ((local || peer) && newest - f < kZNetHcOverdueTicks)) return 0;
    return hc_report_mismatch(hc, first, tick, local_digest, peer_digest);
}

int znet_hc_heal_stale_gap(ZNetHashConfirm* hc) {
    if (!hc || !hc->primed || hc->resolved_through == kLastTick) return 0;
    const uint32_t f = hc->resolved_through;
    // The next tick recorded on one side only is a gap too once the other
    // side's record of it is long overdue (its commit was lost: commits
    // travel once, and confirmation must not stop at the first loss).
    const bool one_sided = held_local(hc, f + 1) != held_peer(hc, f + 1);
    if ((held_local(hc, f + 1) || held_peer(hc, f + 1)) && !one_sided) return 0;
    bool found = false;
    uint32_t best = 0;
    for (uint32_t s = 0; s < kZNetHcWindow; ++s) {
        if (!hc->local_present[s] || !hc->peer_present[s]) continue;
        const uint32_t t = hc->local_tick[s];
        if (hc->peer_tick[s] != t || t <= f) continue;
        // One disagreement anywhere beyond the frontier forbids the jump, which would otherwise
        // confirm ticks past a fork.
        if (hc->local_digest[s] != hc->peer_digest[s] || hc->mismatch[s]) return 0;
        if (!found || t > best) best = t, found = true;
    }
    if (!found || (one_sided && best - f < kZNetHcOverdueTicks)) return 0;
    // No further advance is needed: best is the largest tick held on both sides, so the one after
    // it cannot be agreed yet.
    hc->resolved_through = best;
    return 1;
}

void znet_rb_quorum_reset(ZNetQuorum* q, uint32_t expected_mask, uint32_t epoch) {
    if (!q) return;
    memset(q, 0, sizeof *q);
    q->expected = expected_mask & 0xFFu;
    q->epoch = epoch;
}

int znet_rb_quorum_note(ZNetQuorum* q, int seat, uint32_t epoch, const uint32_t value[4], int ready) {
    // The epoch test keeps late reports of an earlier episode out of the current one.
    if (!q || epoch != q->epoch || seat < 0 || seat >= 8 || !(q->expected & (1u << seat))) return 0;
    for (int w = 0; w < 4; ++w) q->values[seat][w] = value ? value[w] : 0;
    q->reported |= 1u << seat;
    // A repeated report replaces the seat's values, but its ready bit, once set, stays until the
    // next reset.
    if (ready) q->ready |= 1u << seat;
    return 1;
}

// With no expected seats this holds at once, and so does the ready test below, while the view
// returns 0.
bool znet_rb_quorum_complete(const ZNetQuorum* q) { return q && (q->reported & q->expected) == q->expected; }
bool znet_rb_quorum_all_ready(const ZNetQuorum* q) { return q && (q->ready & q->expected) == q->expected; }
uint32_t znet_rb_quorum_missing(const ZNetQuorum* q) { return q ? q->expected & ~q->reported : 0; }
uint32_t znet_rb_quorum_not_ready(const ZNetQuorum* q) { return q ? q->expected & ~q->ready : 0; }

int znet_rb_quorum_view(const ZNetQuorum* q, const uint32_t local[4], uint32_t out[4],
                        int* first_disagreeing) {
    if (first_disagreeing) *first_disagreeing = -1;
    if (out) memset(out, 0, 4 * sizeof(uint32_t));
    if (!q) return 0;
    const uint32_t seats = q->expected & q->reported & 0xFFu;
    // The lowest reporting seat is the reference, so a disagreeing seat is one that differs from
    // it, not from the majority.
    const int ref = lowest_seat(seats);
    if (ref < 0) return 0;
    bool all_agree = true;
    for (int w = 0; w < 4; ++w) {
        const uint32_t ref_word = q->values[ref][w];
        int first = -1;
        for (int s = 0; s < 8; ++s)
            if ((seats & (1u << s)) && q->values[s][w] != ref_word) {
                first = s;
                break;
            }
        // Only the first word with a disagreement names the seat; later words cannot replace it.
        if (first >= 0 && all_agree && first_disagreeing) *first_disagreeing = first;
        if (first >= 0) all_agree = false;
        if (!out) continue;
        if (!local || first < 0) {
            out[w] = ref_word;
            continue;
        }
        // Seats disagree: the highest one that also differs from us.
        for (int s = 7; s >= 0; --s)
            if ((seats & (1u << s)) && q->values[s][w] != local[w]) {
                out[w] = q->values[s][w];
                break;
            }
    }
    return all_agree ? 1 : 0;
}

int znet_rb_quorum_sole_seat(uint32_t mask) {
    // Clearing the lowest set bit leaves 0 only for a single bit: 8 gives seat 3, while 12 leaves
    // 8 and is refused. Zero is refused first because __builtin_ctz is undefined for it.
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    return __builtin_ctz(mask);
}
