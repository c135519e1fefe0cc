// The rollback controller: book-keeping for one rollback episode at a time
// (phase, epoch, mismatch/load/target ticks), the sealed input table that
// every peer replays from, the resolved-through frontier and a small event
// queue. The emulator's rollback driver decides every transition; the
// controller only records it and answers what is sealed and authoritative.
#pragma once

#include <stdint.h>

#include "net/znet_input_history.h"

// Declares free functions over an opaque ZNetRollback handle, made from a configuration and a
// table of host callbacks. A driver describes an episode with ZNetRollbackEpisode, has its input
// rows sealed, and then asks by seat and tick what the sealed table holds. Peers' rows go in and
// out in chunks given by a first row and a count, so a table can be passed on in pieces, with
// completeness asked for one seat or for all peers. Phases and ticks cross the interface as plain
// 32-bit numbers, so the compiler does not catch one passed in place of another.
struct ZNetRollbackConfig {
    uint32_t local_seat;           // at or above seat_count: an observer
    uint32_t input_delay;          // stored, not read
    uint32_t seal_span;            // 0 or above 64 becomes 64
    uint32_t seat_count;           // 0 becomes 2, above 8 becomes 8
    uint32_t tip_runway;           // above 32 becomes 32
    int32_t tip_seal_slack;        // see znet_rb_create
    uint32_t light_tip_max_depth;  // 0 becomes 16, above 32 becomes 32
    uint32_t peer_mask;            // 0: all seats
};

// The callbacks declared here take user as their first argument, so the host can reach its own
// state through the table without globals.
struct ZNetRollbackHostOps {
    void* user;
    int (*save_state)(void* user, uint32_t tick);
    int (*load_state)(void* user, uint32_t tick);
    int (*advance_sim)(void* user);
    uint32_t (*state_digest)(void* user);
    bool (*hash_confirm_through)(void* user, uint32_t tick);
    bool (*get_input_row)(void* user, int seat, uint32_t tick, ZNetInputFrame* out);
    ZNetStickReplaceHooks stick;
};
// The user pointer and the six callbacks fill 7 slots, which leaves 7 for the stick hooks, or 112
// bytes in total with 8-byte pointers. A slot added or removed stops the build here, but swapping
// two slots of equal size does not, so their order needs care.
static_assert(sizeof(ZNetRollbackHostOps) == 14 * sizeof(void*), "the host table has 14 slots");

struct ZNetRollbackEpisode {
    uint32_t epoch_id;
    uint32_t mismatch_tick;
    uint32_t load_tick;
    uint32_t target_tick;
    int32_t corrected_seat;  // -1 none
    uint8_t origin;
    uint8_t from_peer_notice;
    uint8_t corr_flags;  // bit 0: light tip recommended
    // Completes the last four-byte group: five 32-bit fields and four bytes make 24 bytes, with no
    // padding whose content would be undefined.
    uint8_t zero;
};

// Opaque to the controller.
struct ZNetRollbackEvent {
    // A byte array has alignment 1, so a typed payload has to be copied in and out with memcpy
    // rather than reached through a cast pointer.
    uint8_t bytes[28];
};

// The underlying type is fixed at 32 bits, so a phase passes to znet_rb_set_phase without a cast.
// Going back from znet_rb_get_phase to the enum needs one.
enum ZNetRbPhase : uint32_t {
    kZNetRbIdle = 0,
    kZNetRbBegun = 1,
    kZNetRbAwaitBaseline = 2,
    kZNetRbReplay = 3,
    kZNetRbVerify = 4,
    kZNetRbTipHold = 5,
    kZNetRbPostMatch = 6,
    kZNetRbAborted = 7,
};

struct ZNetRollback;

ZNetRollback* znet_rb_create(const ZNetRollbackConfig* cfg, const ZNetRollbackHostOps* ops);
void znet_rb_destroy(ZNetRollback* rb);
void znet_rb_session_reset(ZNetRollback* rb);

uint32_t znet_rb_get_phase(const ZNetRollback* rb);
uint32_t znet_rb_get_epoch_id(const ZNetRollback* rb);
uint32_t znet_rb_get_mismatch_tick(const ZNetRollback* rb);
uint32_t znet_rb_get_load_tick(const ZNetRollback* rb);
uint32_t znet_rb_get_target_tick(const ZNetRollback* rb);
uint32_t znet_rb_get_tip_runway(const ZNetRollback* rb);
int32_t znet_rb_get_tip_seal_slack(const ZNetRollback* rb);
uint32_t znet_rb_get_light_tip_max_depth(const ZNetRollback* rb);
int32_t znet_rb_get_corrected_slot(const ZNetRollback* rb);
bool znet_rb_is_from_peer_notify(const ZNetRollback* rb);
uint8_t znet_rb_get_corr_flags(const ZNetRollback* rb);
bool znet_rb_recommend_light_tip(const ZNetRollback* rb);
bool znet_rb_is_active(const ZNetRollback* rb);
bool znet_rb_is_resimulating(const ZNetRollback* rb);
bool znet_rb_is_tip_holding(const ZNetRollback* rb);
bool znet_rb_is_observer(const ZNetRollback* rb);
// Needs the configuration alone, so a caller can ask before a controller exists;
// znet_rb_config_expected_peer_mask does the same for the peer mask.
bool znet_rb_config_is_observer(const ZNetRollbackConfig* cfg);
const ZNetRollbackHostOps* znet_rb_host_ops(const ZNetRollback* rb);

void znet_rb_set_phase(ZNetRollback* rb, uint32_t phase);
void znet_rb_on_post_match(ZNetRollback* rb);
void znet_rb_on_post_diverge(ZNetRollback* rb);
void znet_rb_commit_promote_sealed(ZNetRollback* rb);
uint32_t znet_rb_resolved_through(const ZNetRollback* rb);
void znet_rb_set_peer_convergence(ZNetRollback* rb, uint32_t tick);
void znet_rb_demote_resolved_through(ZNetRollback* rb, uint32_t tick);
uint32_t znet_rb_suggest_target(const ZNetRollback* rb, uint32_t mismatch_tick, uint32_t sim_tick);
bool znet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved);
bool znet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved, uint32_t max_depth);
int znet_rb_decide_stick_replace(const ZNetRollback* rb, const ZNetInputContractFrame* stored,
                                 const ZNetInputContractFrame* arriving, int mode);

int znet_rb_enqueue_event(ZNetRollback* rb, const ZNetRollbackEvent* ev);
int znet_rb_drain_next_event(ZNetRollback* rb, ZNetRollbackEvent* out);
bool znet_rb_has_pending_events(const ZNetRollback* rb);

int znet_rb_begin_episode(ZNetRollback* rb, const ZNetRollbackEpisode* ep);
int znet_rb_seal_inputs(ZNetRollback* rb, uint32_t from_tick, uint32_t to_tick);
bool znet_rb_inputs_sealed(const ZNetRollback* rb);
bool znet_rb_tick_in_sealed_span(const ZNetRollback* rb, uint32_t tick);
uint8_t znet_rb_get_sealed_frame(const ZNetRollback* rb, int seat, uint32_t tick, ZNetInputFrame* out);
uint32_t znet_rb_get_seal_span(const ZNetRollback* rb);
uint32_t znet_rb_get_seal_base_tick(const ZNetRollback* rb);
bool znet_rb_can_extend_target(const ZNetRollback* rb, uint32_t tick);
int znet_rb_extend_target(ZNetRollback* rb, uint32_t tick);
int znet_rb_enter_tip_hold(ZNetRollback* rb);
int znet_rb_resign_slot_range(ZNetRollback* rb, int seat, uint32_t from_tick, uint32_t to_tick);
// The sender's epoch, base tick and target are passed along with the rows, because a row index
// means nothing without the base tick it counts from.
int znet_rb_apply_peer_seal_rows(ZNetRollback* rb, uint32_t epoch_id, uint32_t base_tick,
                                 uint32_t peer_target_tick, int seat, uint32_t first_row,
                                 const ZNetInputFrame* frames, uint32_t count);
bool znet_rb_seat_row_authoritative(const ZNetRollback* rb, int seat, uint32_t tick);
bool znet_rb_peer_seal_rows_complete(const ZNetRollback* rb, int seat);
uint32_t znet_rb_expected_peer_mask(const ZNetRollback* rb);
uint32_t znet_rb_config_expected_peer_mask(const ZNetRollbackConfig* cfg);
bool znet_rb_all_peer_seal_rows_complete(const ZNetRollback* rb);
// The window of first_row and max_rows mirrors first_row and count in
// znet_rb_apply_peer_seal_rows, so an exported chunk can be applied under the same row numbers.
int znet_rb_export_seal_rows_chunk(const ZNetRollback* rb, int seat, uint32_t first_row, uint32_t max_rows,
                                   ZNetInputFrame* out_frames, uint32_t* out_count);
