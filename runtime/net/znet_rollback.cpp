// The rollback controller: episode phases, the sealed input table with its
// per-seat authoritative masks, the resolved-through frontier and the
// event ring. Nothing here prints; invalid calls answer 0 and change nothing.

#include "net/znet_rollback.h"

#include <stdlib.h>
#include <string.h>

namespace {
// Width of each table row whatever seat_count says. The seat checks in the functions below accept
// every index under this, so the storage and the masks have to cover all eight.
constexpr uint32_t kSeats = 8;
// One authoritative mask is a uint64_t with one bit per row, so a longer span would need a wider
// mask as well as a bigger table.
constexpr uint32_t kMaxSpan = 64;
constexpr uint32_t kEventSlots = 8;
}  // namespace

// State of one controller, with one episode at a time. The usual course is begin_episode, then
// seal_inputs, then replay and verify, with the host moving the phase along. After a successful
// seal, target_tick equals seal_base + sealed_rows - 1, and extension moves both sides together.
struct ZNetRollback {
    ZNetRollbackConfig cfg;
    ZNetRollbackHostOps ops;
    uint32_t phase;
    uint32_t epoch_id, mismatch_tick, load_tick, target_tick;
    int32_t corrected_seat;
    uint8_t origin, from_peer_notice, corr_flags;
    ZNetInputFrame* seal;  // seal_span rows x 8 seats
    // Rows filled so far, at most cfg.seal_span. Cells past this count may hold leftovers from an
    // earlier seal, so reads have to be bounded by it.
    uint32_t sealed_rows;
    uint32_t seal_base;
    uint8_t sealed;
    // Bit r of auth[s] stands for row r of seat s, which is tick seal_base + r. With seal_base
    // 100, bit 3 covers tick 103.
    uint64_t auth[kSeats];
    // Goes up through raise_resolved and down through znet_rb_demote_resolved_through. The
    // light-tip test reads 0 as no frontier yet.
    uint32_t resolved_through;
    ZNetRollbackEvent events[kEventSlots];
    uint32_t ev_read, ev_write;
};

namespace {

// The cells are left as they are, since the sealed flag hides them and read_cell clears each one
// before refilling it. The masks have to go, because their bits are relative to the old seal_base.
void unseal(ZNetRollback* rb) {
    rb->sealed = 0;
    rb->sealed_rows = 0;
    memset(rb->auth, 0, sizeof rb->auth);
}

ZNetInputFrame* cell(ZNetRollback* rb, uint32_t row, uint32_t seat) { return &rb->seal[row * kSeats + seat]; }
const ZNetInputFrame* cell(const ZNetRollback* rb, uint32_t row, uint32_t seat) {
    return &rb->seal[row * kSeats + seat];
}

// Reads one cell from the host. Only confirmed remote inputs are stored and
// marked authoritative; the local seat's row is stored as the host gives it.
void read_cell(ZNetRollback* rb, uint32_t row, uint32_t seat, bool resign) {
    const uint32_t tick = rb->seal_base + row;
    ZNetInputFrame* c = cell(rb, row, seat);
    memset(c, 0, sizeof *c);
    c->tick = tick;
    ZNetInputFrame f{};
    // The host writes into a local frame, so a call that fails or reports a prediction leaves the
    // cleared cell empty instead of half filled.
    const bool ok = rb->ops.get_input_row(rb->ops.user, (int)seat, tick, &f);
    if (seat == rb->cfg.local_seat) {
        if (!ok) return;
        *c = f;
        c->tick = tick;
        // A first seal leaves the local seat's bit unset; re-signing is what sets it here, and
        // only for a valid input.
        if (resign && f.valid) rb->auth[seat] |= uint64_t(1) << row;
        return;
    }
    if (ok && f.valid && !f.predicted) {
        *c = f;
        // The tick is derived from the row, so the table stays consistent even if the host's frame
        // names another tick.
        c->tick = tick;
        rb->auth[seat] |= uint64_t(1) << row;
    }
}

void read_row(ZNetRollback* rb, uint32_t row) {
    for (uint32_t s = 0; s < rb->cfg.seat_count; s++) read_cell(rb, row, s, false);
}

// Phases in which the target may still move. With no episode running, or one that has ended in a
// match or an abort, the sealed span is final.
bool phase_allows_extension(uint32_t phase) {
    return phase != kZNetRbIdle && phase != kZNetRbPostMatch && phase != kZNetRbAborted;
}

// The low `rows` bits set: 3 rows give binary 111, 0 rows give 0. 64 is handled apart because
// shifting a 64-bit value by 64 is undefined.
uint64_t full_mask(uint32_t rows) { return rows >= 64 ? ~uint64_t(0) : ((uint64_t(1) << rows) - 1); }

void raise_resolved(ZNetRollback* rb, uint32_t tick) {
    if (tick > rb->resolved_through) rb->resolved_through = tick;
}

}  // namespace

// Works on a normalized copy of the configuration, so later code can rely on seal_span being 1 to
// 64, seat_count 1 to 8 and tip_seal_slack 0 to 8. Returns null when a required callback is absent
// or memory runs out; the caller releases the result with znet_rb_destroy.
ZNetRollback* znet_rb_create(const ZNetRollbackConfig* cfg, const ZNetRollbackHostOps* ops) {
    if (!cfg || !ops || !ops->load_state || !ops->advance_sim || !ops->get_input_row) return nullptr;
    ZNetRollbackConfig c = *cfg;
    if (c.seal_span == 0 || c.seal_span > kMaxSpan) c.seal_span = kMaxSpan;
    if (c.seat_count == 0) c.seat_count = 2;
    if (c.seat_count > kSeats) c.seat_count = kSeats;
    // A local_seat equal to seat_count passes and makes this controller an observer; a higher one
    // is refused.
    if (c.seat_count < c.local_seat) return nullptr;
    if (c.tip_runway > 32) c.tip_runway = 32;
    // 0 means unset and becomes 2 when there is a tip runway, so a caller who wants no slack
    // passes -1. For example, 3 stays 3 and 12 becomes 8.
    if (c.tip_seal_slack == 0) {
        c.tip_seal_slack = c.tip_runway ? 2 : 0;
    } else if (c.tip_seal_slack == -1) {
        c.tip_seal_slack = 0;
    } else if (c.tip_seal_slack < 0 || c.tip_seal_slack > 8) {
        c.tip_seal_slack = 8;
    }
    if (c.light_tip_max_depth == 0) c.light_tip_max_depth = 16;
    if (c.light_tip_max_depth > 32) c.light_tip_max_depth = 32;

    auto* rb = static_cast<ZNetRollback*>(calloc(1, sizeof(ZNetRollback)));
    if (!rb) return nullptr;
    // Zeroed cells read as invalid inputs until a seal fills them. The controller owns this block.
    rb->seal = static_cast<ZNetInputFrame*>(calloc(size_t(c.seal_span) * kSeats, sizeof(ZNetInputFrame)));
    if (!rb->seal) {
        free(rb);
        return nullptr;
    }
    rb->cfg = c;
    rb->ops = *ops;
    // 0 is a real seat, so "none" needs -1 and the zeroed allocation is not enough.
    rb->corrected_seat = -1;
    return rb;
}

void znet_rb_destroy(ZNetRollback* rb) {
    if (!rb) return;
    free(rb->seal);
    free(rb);
}

void znet_rb_session_reset(ZNetRollback* rb) {
    if (!rb) return;
    rb->phase = kZNetRbIdle;
    rb->epoch_id = rb->mismatch_tick = rb->load_tick = rb->target_tick = 0;
    rb->corrected_seat = -1;
    rb->origin = rb->from_peer_notice = rb->corr_flags = 0;
    unseal(rb);
    rb->seal_base = 0;
    rb->ev_read = rb->ev_write = 0;
}

uint32_t znet_rb_get_phase(const ZNetRollback* rb) { return rb ? rb->phase : 0; }
uint32_t znet_rb_get_epoch_id(const ZNetRollback* rb) { return rb ? rb->epoch_id : 0; }
uint32_t znet_rb_get_mismatch_tick(const ZNetRollback* rb) { return rb ? rb->mismatch_tick : 0; }
uint32_t znet_rb_get_load_tick(const ZNetRollback* rb) { return rb ? rb->load_tick : 0; }
uint32_t znet_rb_get_target_tick(const ZNetRollback* rb) { return rb ? rb->target_tick : 0; }
uint32_t znet_rb_get_tip_runway(const ZNetRollback* rb) { return rb ? rb->cfg.tip_runway : 0; }
int32_t znet_rb_get_tip_seal_slack(const ZNetRollback* rb) { return rb ? rb->cfg.tip_seal_slack : 0; }
uint32_t znet_rb_get_light_tip_max_depth(const ZNetRollback* rb) {
    return rb ? rb->cfg.light_tip_max_depth : 16;
}
int32_t znet_rb_get_corrected_slot(const ZNetRollback* rb) { return rb ? rb->corrected_seat : -1; }
bool znet_rb_is_from_peer_notify(const ZNetRollback* rb) { return rb && rb->from_peer_notice; }
uint8_t znet_rb_get_corr_flags(const ZNetRollback* rb) { return rb ? rb->corr_flags : 0; }
bool znet_rb_recommend_light_tip(const ZNetRollback* rb) { return rb && (rb->corr_flags & 1); }
bool znet_rb_is_active(const ZNetRollback* rb) { return rb && rb->phase != kZNetRbIdle; }
bool znet_rb_is_resimulating(const ZNetRollback* rb) {
    return rb &&
           (rb->phase == kZNetRbAwaitBaseline || rb->phase == kZNetRbReplay || rb->phase == kZNetRbVerify);
}
bool znet_rb_is_tip_holding(const ZNetRollback* rb) { return rb && rb->phase == kZNetRbTipHold; }
// Applies the same seat_count defaults as znet_rb_create (0 means 2, more than 8 means 8), so a
// raw configuration can be asked before a controller exists.
bool znet_rb_config_is_observer(const ZNetRollbackConfig* cfg) {
    if (!cfg) return false;
    uint32_t n = cfg->seat_count == 0 ? 2 : (cfg->seat_count > kSeats ? kSeats : cfg->seat_count);
    return cfg->local_seat >= n;
}
bool znet_rb_is_observer(const ZNetRollback* rb) { return rb && rb->cfg.local_seat >= rb->cfg.seat_count; }
const ZNetRollbackHostOps* znet_rb_host_ops(const ZNetRollback* rb) { return rb ? &rb->ops : nullptr; }

// Ending an episode either way, by match or by abort, resolves everything through its target. The
// transition itself is not checked, so the caller keeps the order.
void znet_rb_set_phase(ZNetRollback* rb, uint32_t phase) {
    if (!rb) return;
    rb->phase = phase;
    if (phase == kZNetRbPostMatch || phase == kZNetRbAborted) raise_resolved(rb, rb->target_tick);
}
void znet_rb_on_post_match(ZNetRollback* rb) { znet_rb_set_phase(rb, kZNetRbPostMatch); }
void znet_rb_on_post_diverge(ZNetRollback* rb) {
    if (rb) rb->phase = kZNetRbVerify;
}
void znet_rb_commit_promote_sealed(ZNetRollback* rb) {
    if (rb) raise_resolved(rb, rb->target_tick);
}
uint32_t znet_rb_resolved_through(const ZNetRollback* rb) { return rb ? rb->resolved_through : 0; }
void znet_rb_set_peer_convergence(ZNetRollback* rb, uint32_t tick) {
    if (rb) raise_resolved(rb, tick);
}
void znet_rb_demote_resolved_through(ZNetRollback* rb, uint32_t tick) {
    if (rb && tick < rb->resolved_through) rb->resolved_through = tick;
}

// The later of the two ticks plus the slack: mismatch 90, simulation 100 and slack 2 give 102.
// Near the top of the range the slack is dropped, since a wrapped sum would land far in the past.
uint32_t znet_rb_suggest_target(const ZNetRollback* rb, uint32_t mismatch_tick, uint32_t sim_tick) {
    const uint32_t t = mismatch_tick > sim_tick ? mismatch_tick : sim_tick;
    if (!rb || rb->cfg.tip_seal_slack <= 0) return t;
    const uint32_t slack = (uint32_t)rb->cfg.tip_seal_slack;
    return t > UINT32_MAX - slack ? t : t + slack;
}

// The first test also guards the subtraction against wrapping. For load 100 and target 110 under
// depth 16, a frontier of 95 qualifies because the load does not reach behind it. With frontier 0
// the span of 10 exceeds 2 and fails.
bool znet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved,
                                       uint32_t max_depth) {
    if (target < load || target - load > max_depth) return false;
    return resolved != 0 ? load >= resolved : target - load <= 2;
}
bool znet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved) {
    return znet_rb_is_light_tip_candidate_ex(load, target, resolved, 16);
}

int znet_rb_decide_stick_replace(const ZNetRollback* rb, const ZNetInputContractFrame* stored,
                                 const ZNetInputContractFrame* arriving, int mode) {
    if (!rb) return 0;
    ZNetInputContractParams p;
    znet_input_contract_params_init_defaults(&p);
    return znet_input_contract_stick_replace_decide(stored, arriving, mode, &p, &rb->ops.stick);
}

int znet_rb_enqueue_event(ZNetRollback* rb, const ZNetRollbackEvent* ev) {
    if (!rb || !ev) return 0;
    // One slot stays empty so that equal indices can mean an empty ring. With ev_read 0 and
    // ev_write 7, next is 0 and the event is refused; nothing already queued is overwritten.
    const uint32_t next = (rb->ev_write + 1) % kEventSlots;
    if (next == rb->ev_read) return 0;  // full: seven waiting
    rb->events[rb->ev_write] = *ev;
    rb->ev_write = next;
    return 1;
}
int znet_rb_drain_next_event(ZNetRollback* rb, ZNetRollbackEvent* out) {
    if (!rb || !out || rb->ev_read == rb->ev_write) return 0;
    *out = rb->events[rb->ev_read];
    rb->ev_read = (rb->ev_read + 1) % kEventSlots;
    return 1;
}
bool znet_rb_has_pending_events(const ZNetRollback* rb) { return rb && rb->ev_read != rb->ev_write; }

int znet_rb_begin_episode(ZNetRollback* rb, const ZNetRollbackEpisode* ep) {
    if (!rb || !ep) return 0;
    rb->epoch_id = ep->epoch_id;
    rb->mismatch_tick = ep->mismatch_tick;
    rb->load_tick = ep->load_tick;
    rb->target_tick = ep->target_tick;
    rb->corrected_seat = ep->corrected_seat;
    rb->origin = ep->origin;
    rb->from_peer_notice = ep->from_peer_notice;
    rb->corr_flags = ep->corr_flags;
    // A notice from a peer keeps the flags it came with, so this side does not override the peer's
    // choice with a test against its own frontier.
    if (!rb->from_peer_notice) {
        // The same test as the light-tip candidate: with no frontier yet only
        // a very short span qualifies.
        if (znet_rb_is_light_tip_candidate_ex(rb->load_tick, rb->target_tick, rb->resolved_through,
                                              rb->cfg.light_tip_max_depth))
            rb->corr_flags |= 1;
    }
    // Rows sealed for the previous episode must not answer for this one; the host has to seal
    // again before extending or applying peer rows.
    unseal(rb);
    rb->phase = kZNetRbBegun;
    return 1;
}

// Fills the table from the host for both end ticks inclusive and makes to_tick the episode's
// target. The old seal is dropped first, so a refused range leaves nothing sealed.
int znet_rb_seal_inputs(ZNetRollback* rb, uint32_t from_tick, uint32_t to_tick) {
    if (!rb) return 0;
    unseal(rb);
    // Comparing the difference avoids overflow in from_tick + span. With span 64 and from_tick
    // 100, tick 163 is the last one accepted.
    if (to_tick < from_tick || to_tick - from_tick >= rb->cfg.seal_span) return 0;
    rb->seal_base = from_tick;
    const uint32_t rows = to_tick - from_tick + 1;
    for (uint32_t r = 0; r < rows; r++) read_row(rb, r);
    rb->sealed_rows = rows;
    rb->sealed = 1;
    rb->target_tick = to_tick;
    return 1;
}

bool znet_rb_inputs_sealed(const ZNetRollback* rb) { return rb && rb->sealed; }
bool znet_rb_tick_in_sealed_span(const ZNetRollback* rb, uint32_t tick) {
    return rb && rb->sealed && tick >= rb->seal_base && tick - rb->seal_base < rb->sealed_rows;
}
// Returns the cell's valid flag, so 0 may mean either a refused request, which leaves out
// untouched, or an empty cell, which is still copied.
uint8_t znet_rb_get_sealed_frame(const ZNetRollback* rb, int seat, uint32_t tick, ZNetInputFrame* out) {
    if (!out || seat < 0 || seat >= (int)kSeats || !znet_rb_tick_in_sealed_span(rb, tick)) return 0;
    *out = *cell(rb, tick - rb->seal_base, (uint32_t)seat);
    return out->valid;
}
uint32_t znet_rb_get_seal_span(const ZNetRollback* rb) { return rb ? rb->sealed_rows : 0; }
uint32_t znet_rb_get_seal_base_tick(const ZNetRollback* rb) { return rb ? rb->seal_base : 0; }

// Predicts whether znet_rb_extend_target would succeed, without changing anything, so the two need
// the same conditions.
bool znet_rb_can_extend_target(const ZNetRollback* rb, uint32_t tick) {
    if (!rb || !rb->sealed || !phase_allows_extension(rb->phase)) return false;
    if (tick <= rb->target_tick) return true;
    return tick >= rb->seal_base && tick - rb->seal_base < rb->cfg.seal_span;
}

int znet_rb_extend_target(ZNetRollback* rb, uint32_t tick) {
    if (!rb || !rb->sealed || !phase_allows_extension(rb->phase)) return 0;
    if (tick > rb->target_tick) {
        if (tick < rb->seal_base || tick - rb->seal_base >= rb->cfg.seal_span) return 0;
        const uint32_t last = tick - rb->seal_base;
        // Only the new rows are read; re-reading old ones would overwrite rows received from
        // peers. With base 100 and 4 sealed rows, extending to 106 reads rows 4 to 6 and leaves 7
        // sealed.
        for (uint32_t r = rb->sealed_rows; r <= last; r++) read_row(rb, r);
        if (last + 1 > rb->sealed_rows) rb->sealed_rows = last + 1;
        rb->target_tick = tick;
    }
    // A verification under way has to go back to replay, even when the target did not move. Other
    // phases, tip hold included, stay as they are.
    if (rb->phase == kZNetRbVerify) rb->phase = kZNetRbReplay;
    return 1;
}

// Accepted only from verify with a sealed table. The span through the target then counts as
// resolved while the episode stays open and extendable.
int znet_rb_enter_tip_hold(ZNetRollback* rb) {
    if (!rb || rb->phase != kZNetRbVerify || !rb->sealed) return 0;
    raise_resolved(rb, rb->target_tick);
    rb->phase = kZNetRbTipHold;
    return 1;
}

int znet_rb_resign_slot_range(ZNetRollback* rb, int seat, uint32_t from_tick, uint32_t to_tick) {
    if (!rb || !rb->sealed || seat < 0 || seat >= (int)kSeats || from_tick > to_tick) return 0;
    // Walking the sealed rows clips the request: ticks outside the span are ignored, and a range
    // that misses it entirely still returns 1.
    for (uint32_t r = 0; r < rb->sealed_rows; r++) {
        const uint32_t t = rb->seal_base + r;
        if (t >= from_tick && t <= to_tick) read_cell(rb, r, (uint32_t)seat, true);
    }
    return 1;
}

// Merges a peer's rows for one seat into the table. Epoch and base must both match, because
// first_row is an index and would name other ticks under a different base.
int znet_rb_apply_peer_seal_rows(ZNetRollback* rb, uint32_t epoch_id, uint32_t base_tick,
                                 uint32_t peer_target_tick, int seat, uint32_t first_row,
                                 const ZNetInputFrame* frames, uint32_t count) {
    if (!rb || !rb->sealed || seat < 0 || seat >= (int)kSeats || !frames) return 0;
    if (epoch_id != rb->epoch_id || base_tick != rb->seal_base) return 0;
    if (peer_target_tick < rb->target_tick) return 0;
    // A peer that is further ahead pulls the local target forward before its rows are stored, as
    // they may lie in the newly added part. If the span cannot hold that target, nothing is
    // merged.
    if (peer_target_tick > rb->target_tick && !znet_rb_extend_target(rb, peer_target_tick)) return 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t row = first_row + i;
        // The first half catches first_row + i wrapping past the 32-bit maximum, which would
        // otherwise write to the start of the table.
        if (row < first_row || row >= rb->sealed_rows) break;
        const ZNetInputFrame& f = frames[i];
        if (!f.valid) continue;
        rb->auth[seat] |= uint64_t(1) << row;
        ZNetInputFrame* c = cell(rb, row, (uint32_t)seat);
        // A confirmed input already stored is not replaced by a peer's prediction, though the row
        // has been marked authoritative just above.
        if (f.predicted && c->valid && !c->predicted) continue;
        *c = f;
        c->tick = rb->seal_base + row;
    }
    return 1;
}

// The local seat needs only a valid cell. A remote seat needs its mask bit or a confirmed input in
// the cell, so a bare prediction does not count.
bool znet_rb_seat_row_authoritative(const ZNetRollback* rb, int seat, uint32_t tick) {
    if (seat < 0 || seat >= (int)kSeats || !znet_rb_tick_in_sealed_span(rb, tick)) return false;
    const uint32_t row = tick - rb->seal_base;
    const ZNetInputFrame* c = cell(rb, row, (uint32_t)seat);
    if ((uint32_t)seat == rb->cfg.local_seat) return c->valid != 0;
    return ((rb->auth[seat] >> row) & 1) || (c->valid && !c->predicted);
}

bool znet_rb_peer_seal_rows_complete(const ZNetRollback* rb, int seat) {
    if (!rb || !rb->sealed || seat < 0 || seat >= (int)kSeats) return false;
    const uint64_t need = full_mask(rb->sealed_rows);
    return (rb->auth[seat] & need) == need;
}

// Seats whose rows must arrive: the seats in play, narrowed by a nonzero peer_mask, minus the
// local one. Four seats with local seat 1 and no peer_mask give binary 1101. An observer's seat
// lies outside the range, so no bit is removed.
uint32_t znet_rb_config_expected_peer_mask(const ZNetRollbackConfig* cfg) {
    if (!cfg) return 0;
    const uint32_t n = cfg->seat_count >= 1 && cfg->seat_count <= kSeats ? cfg->seat_count : kSeats;
    uint32_t m = (1u << n) - 1;
    if (cfg->peer_mask) m &= cfg->peer_mask;
    if (cfg->local_seat < n) m &= ~(1u << cfg->local_seat);
    return m;
}
uint32_t znet_rb_expected_peer_mask(const ZNetRollback* rb) {
    return rb ? znet_rb_config_expected_peer_mask(&rb->cfg) : 0;
}

// With no expected peers the mask is 0 and a sealed table is complete at once.
bool znet_rb_all_peer_seal_rows_complete(const ZNetRollback* rb) {
    if (!rb || !rb->sealed) return false;
    const uint32_t m = znet_rb_expected_peer_mask(rb);
    for (int s = 0; s < (int)kSeats; s++)
        if ((m >> s) & 1 && !znet_rb_peer_seal_rows_complete(rb, s)) return false;
    return true;
}

// first_row is a row index, not a tick, and out_frames needs room for max_rows. Empty cells are
// exported too, so position i still means row first_row + i. Starting past the last row succeeds
// with a count of 0, which can end a chunked loop.
int znet_rb_export_seal_rows_chunk(const ZNetRollback* rb, int seat, uint32_t first_row, uint32_t max_rows,
                                   ZNetInputFrame* out_frames, uint32_t* out_count) {
    if (!rb || !rb->sealed || seat < 0 || seat >= (int)kSeats || !out_frames || !out_count) return 0;
    uint32_t n = 0;
    for (uint32_t r = first_row; r < rb->sealed_rows && n < max_rows; r++)
        out_frames[n++] = *cell(rb, r, (uint32_t)seat);
    *out_count = n;
    return 1;
}
