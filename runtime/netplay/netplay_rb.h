#pragma once
// The rollback driver: the emulator side of rollback netplay. It binds a
// rollback controller and a snapshot ring to the match, takes snapshots at
// safe points, begins and aborts episodes, applies a queued load at a safe
// point and resumes the guest at a safe PC, arms one replay tick per frame
// with the sealed inputs and verifies at the tip. Emulation thread only.

#include <stdint.h>

#include "cpu_state.h"
#include "net/rbe_snap_ring.h"
#include "net/znet_hash_confirm.h"
#include "net/znet_input_history.h"
#include "net/znet_rollback.h"
#include "net/znet_session.h"
#include "netplay/netplay_session.h"

// What the session glue hands the driver; every slot may be null.
struct PsxNetplayRbBinding {
    ZNetSession** session;
    CPUState** cpu;
    ZNetInputHistory* history;
    ZNetHashConfirm* hc;
    uint32_t* bios_word;
    uint32_t* entry_word;
    int32_t* seat_count;
    int32_t* local_seat;
    int32_t* input_delay;
    void (*publish_hist)(uint32_t sim);
    void (*apply_slot)(int seat, uint32_t sim, uint16_t buttons, int8_t stick_x, int8_t stick_y,
                       uint8_t pad_type, uint8_t analog2, uint8_t analog3);
};

// What the driver needs of the layers above it after a snapshot load (the
// native overlay loader's lazy-miss cache, the front end's redraw), the
// resume into the guest scheduler, and the overlay loader's load freeze the
// determinism self-check holds for a window (and reads back, with the
// module count, for its log lines). The host fills it at bring-up; a null
// entry is skipped, and a null resume leaves the resume pending.
struct PsxNetplayRbHostHooks {
    void (*after_snap_load)(CPUState* cpu);
    void (*resume_at)(uint32_t pc);
    void (*overlay_loader_set_load_freeze)(int on);
    int (*overlay_loader_load_frozen)(void);
    int (*overlay_loader_registered_count)(void);
};
void psx_netplay_rb_set_host_hooks(const PsxNetplayRbHostHooks* hooks);

// Lifecycle.
void psx_netplay_rb_bind(const PsxNetplayRbBinding* binding);
void psx_netplay_rb_start(void);
int psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);

// Snapshot cadence settings (read once from the environment).
uint32_t psx_netplay_rb_snap_interval(void);
uint32_t psx_netplay_rb_snap_dense(void);

// Safe resume PCs: the two game address pairs folded onto one, the safety
// test (boot: BIOS ROM only), the sticky PC and the choice among the
// candidates (last interrupt check, sticky, compiled resume, r31, hint, pc).
uint32_t psx_netplay_rb_canon_pc(uint32_t pc);
bool psx_netplay_rb_safe_resume_pc(uint32_t pc);
bool psx_netplay_rb_boot_resume_pc(uint32_t pc);
void psx_netplay_rb_note_good_bb_pc(uint32_t pc);
uint32_t psx_netplay_rb_pick_resume_pc(const CPUState* cpu, uint32_t hint);

// Accessors (0 or false without controller, ring or binding).
bool psx_netplay_rb_active(void);
bool psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_episode_target(void);
uint32_t psx_netplay_rb_tip_runway(void);
uint32_t psx_netplay_rb_episode_count(void);
uint64_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
void psx_netplay_rb_set_rtt_estimate_ms(uint32_t ms);
uint32_t psx_netplay_rb_snap_count(void);
bool psx_netplay_rb_load_pending(void);
// A realignment restored a state and waits for the tick after it to be
// admitted before the guest resumes.
bool psx_netplay_rb_live_resume_waiting(void);
// Realigns live play to the newest snapshot before tick t, so that t runs
// again from there (1 when queued).
int psx_netplay_rb_realign_before(uint32_t t, const char* why);
bool psx_netplay_rb_rewind_suppressed(void);
uint32_t psx_netplay_rb_auth_snap_through(void);
uint32_t psx_netplay_rb_tip_hold_invent_slack(void);
bool psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
void psx_netplay_rb_tip_hold_block_quiet(int flag);  // tip hold only; 1 also restarts the quiet clock
bool psx_netplay_rb_ignore_peer_frame_commit(uint32_t sim, uint32_t digest);
// Aborts a replay whose core digest at `sim` differs from a peer's frame
// commit there (1 aborted); realigns as for any divergence.
int psx_netplay_rb_abort_resim_core_mismatch(uint32_t sim, uint32_t local, uint32_t peer);
// Returns and clears the request to promote corrections without replays.
bool psx_netplay_rb_take_promote_sweep(void);
uint32_t psx_netplay_rb_baseline_fork_cap(void);
ZNetRollback* psx_netplay_rb_controller(void);
RbeSnapRing* psx_netplay_rb_ring(void);
CPUState* psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* cpu);

// Confirmed input: the last tick from `start` on with every seat confirmed
// (at most start + 127), and how many ticks past the sim tick are known.
uint32_t psx_netplay_rb_confirmed_frontier(uint32_t start);
uint32_t psx_netplay_rb_confirmed_remaining(void);

// Episodes: begin at a mismatch toward a seat (1 begun), the load choice,
// the cooldown an abort class imposes, aborting, and the ready budget of
// the baseline handshake for a round-trip estimate.
int psx_netplay_rb_begin_rewind(uint32_t mismatch, int seat);
// Offers a correction to the open episode: raise its target, replay again
// from the correction, or defer that replay while holding at the tip.
int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat);
int psx_netplay_rb_choose_load_tick(uint32_t mismatch, uint32_t* out);
uint32_t psx_netplay_rb_abort_cooldown_ticks(int abort_class);
void psx_netplay_rb_abort(const char* reason, int abort_class);
uint32_t psx_netplay_rb_ready_budget_ms(uint32_t rtt_ms);
inline constexpr uint32_t kPsxNetplayRbMaxSpan = 24;

// Load, resume, replay and verify.
int psx_netplay_rb_queue_load(uint32_t tick);
int psx_netplay_rb_apply_pending_load(CPUState* cpu);
int psx_netplay_rb_enter_replay(void);
uint32_t psx_netplay_rb_pending_resume_pc(void);

// The quiet time that ends a hold at the tip: 100 ms for a runway below 6
// ticks, 150 ms above 9, else one 60 Hz frame per tick; never for 0.
uint32_t psx_netplay_rb_tip_quiet_window_ms(uint32_t runway);

// Frame hooks and the pump (once per frame and while frames are held).
int psx_netplay_rb_try_admit(void);
void psx_netplay_rb_pump(void);
// Aborts a replay that made no progress for 5000 ms after its resume.
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_request_snap(uint32_t sim);
void psx_netplay_rb_poll(CPUState* cpu, uint32_t hint);
int psx_netplay_rb_boot_dig0_gate(void);
void psx_netplay_rb_boot_dig0_note_local(uint32_t core);
void psx_netplay_rb_boot_dig0_note_peer(uint32_t core);
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);

extern "C" {
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc_out);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t resume_pc);
}
