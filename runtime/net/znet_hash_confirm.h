// Hash confirmation: the local state digest of each tick paired with the
// peers' digest of the same tick, and the resolved-through frontier (the
// highest tick up to which every tick was seen on both sides and agreed);
// with several peers a tick's peer digest is complete once every seat of
// the peer mask has reported it. And the quorum: one report per seat for one
// epoch of a rollback episode. Emulation thread only.
#pragma once

#include <stdint.h>

inline constexpr uint32_t kZNetHcWindow = 128;

// Zero-initialised by its owner; slots indexed by tick modulo 128.
struct ZNetHashConfirm {
    uint32_t local_tick[kZNetHcWindow];
    uint32_t local_digest[kZNetHcWindow];
    uint8_t local_present[kZNetHcWindow];
    uint32_t peer_tick[kZNetHcWindow];
    uint32_t peer_digest[kZNetHcWindow];  // the combined digest with several peers
    uint8_t peer_present[kZNetHcWindow];  // a complete peer digest
    uint32_t resolved_through;            // meaningful once primed
    uint8_t primed;
    uint32_t peer_mask;  // seats collected separately (low 8 bits); 0: one peer stream
    uint32_t collect_tick[kZNetHcWindow];
    uint8_t collect_mask[kZNetHcWindow];
    uint8_t mismatch[kZNetHcWindow];  // the peers disagreed among themselves
    uint32_t seat_digests[kZNetHcWindow][8];
};

// Clears everything but the peer mask (not primed).
void znet_hc_reset(ZNetHashConfirm* hc);
// Clears everything but the peer mask, then the frontier is the tick.
void znet_hc_prime_after(ZNetHashConfirm* hc, uint32_t tick);
void znet_hc_note_local(ZNetHashConfirm* hc, uint32_t tick, uint32_t digest);
void znet_hc_note_peer(ZNetHashConfirm* hc, uint32_t tick, uint32_t digest);
// With an empty peer mask the same as znet_hc_note_peer; else the seat's
// report is collected until every seat of the mask has reported the tick.
void znet_hc_note_peer_from(ZNetHashConfirm* hc, int seat, uint32_t tick, uint32_t digest);
void znet_hc_set_peer_mask(ZNetHashConfirm* hc, uint32_t mask);
uint32_t znet_hc_peer_mask(const ZNetHashConfirm* hc);
// The frontier once primed, else 0.
uint32_t znet_hc_resolved_through(const ZNetHashConfirm* hc);
bool znet_hc_confirm_through(const ZNetHashConfirm* hc, uint32_t tick);
int znet_hc_local_digest(const ZNetHashConfirm* hc, uint32_t tick, uint32_t* digest);
int znet_hc_peer_digest(const ZNetHashConfirm* hc, uint32_t tick, uint32_t* digest);
// 1 when the tick after the frontier is held on both sides and disagrees:
// the tick, the local digest and a peer digest (with peers that disagree
// among themselves, the first seat's that differs from the local one).
// Changes nothing; outs may be null.
int znet_hc_peek_mismatch(const ZNetHashConfirm* hc, uint32_t* tick, uint32_t* local_digest,
                          uint32_t* peer_digest);
// When the tick after the frontier was never recorded on either side and
// every later tick held on both sides agrees, the frontier jumps to the
// largest of them: 1. The same when it was recorded on one side only and
// the largest agreeing tick lies kZNetHcOverdueTicks or more beyond the
// frontier (the other side's record was lost on the way).
inline constexpr uint32_t kZNetHcOverdueTicks = 8;
int znet_hc_heal_stale_gap(ZNetHashConfirm* hc);
// The disagreement that stops gap healing: when the tick after the frontier
// is a gap as gap healing sees it (never recorded on either side, or on one
// side only while a tick held on both lies kZNetHcOverdueTicks or more
// beyond the frontier), the earliest later tick held on both sides that
// disagrees: 1 with its tick and digests as znet_hc_peek_mismatch gives
// them. Without it confirmation would stop there for good and never report
// the fork. Changes nothing; outs may be null.
int znet_hc_peek_mismatch_past_gap(const ZNetHashConfirm* hc, uint32_t* tick, uint32_t* local_digest,
                                   uint32_t* peer_digest);

struct ZNetQuorum {
    uint32_t expected;  // seats that must report (low 8 bits)
    uint32_t epoch;
    uint32_t reported;
    uint32_t ready;
    uint32_t values[8][4];  // each seat's report
};

void znet_rb_quorum_reset(ZNetQuorum* q, uint32_t expected_mask, uint32_t epoch);
// Refused (0) for another epoch or a seat outside 0..7 or the expected
// mask; a null value stores zeros.
int znet_rb_quorum_note(ZNetQuorum* q, int seat, uint32_t epoch, const uint32_t value[4], int ready);
bool znet_rb_quorum_complete(const ZNetQuorum* q);
bool znet_rb_quorum_all_ready(const ZNetQuorum* q);
uint32_t znet_rb_quorum_missing(const ZNetQuorum* q);
uint32_t znet_rb_quorum_not_ready(const ZNetQuorum* q);
// The agreed value of the reporting seats (judged against the local value
// when one is given) and the first seat that disagrees (-1 when none); 1
// when every reporting seat agrees on every word, 0 otherwise or when no
// seat has reported.
int znet_rb_quorum_view(const ZNetQuorum* q, const uint32_t local[4], uint32_t out[4],
                        int* first_disagreeing);
// The seat of a mask with exactly one bit, else -1.
int znet_rb_quorum_sole_seat(uint32_t mask);
