#pragma once
// Idle-loop skipping: a guest loop that only waits for the next interrupt
// (polling, or counting a register or a memory word down by one) is
// recognised from observations at interrupt checks with nothing pending,
// and its iterations up to the next event the guest could observe are
// committed at once instead of being run.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxIdleHostWriteFn)(uint32_t address, uint32_t value);

extern int32_t g_idle_skip_enabled;  // -1 undecided, 0 off, 1 on
extern int32_t g_idle_skip_ext;      // -1 undecided, 1 store-counter loops at audited sites
extern int32_t g_idle_note_suppress;
extern uint32_t g_idle_skip_last_quantum;
extern uint32_t g_idle_skip_last_pc;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;

int psx_idle_skip_is_enabled(void);
// The host's (or else the environment's) decision alone, also while
// netplay or the self-check keep the detector off.
int psx_idle_skip_decided_on(void);
// Host decisions taken before first use (the environment is then not read).
void psx_idle_skip_set_enabled(int on);
void psx_idle_skip_set_ext(int on);
void psx_idle_skip_set_host_writer(PsxIdleHostWriteFn fn);
void psx_idle_skip_set_store_tracker(uint32_t *track, uint32_t *last_addr, uint32_t *last_val);
void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int n);
void psx_idle_skip_set_audited_only(int on);
// Forgets the loop being watched.
void psx_idle_skip_reset(void);
// After a state restore: forgets the loop, and in audited-only mode turns
// the store tracker off (stores before the restore belong to no loop of the
// restored run; an audited site turns it on again).
void psx_idle_skip_forget_after_restore(void);
// Back to the undecided state the program starts in, before a run's
// configuration decides again: no host decision (the environment decides
// at first use), no store-counter sites, every site watched.
void psx_idle_skip_forget_decisions(void);
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
uint32_t psx_idle_cycles_to_next_observable_event(void);

// Status-poll loops (idle_poll_loops.cpp): one observation at an interrupt
// check with nothing pending, after the detector above had its look; 1 when
// it skipped. Reset forgets the loop being watched.
int psx_idle_poll_note(CPUState *cpu, uint32_t pc);
// The part of a note that only counts a check away from the watched loop's
// head: 1 when pc was such a check and is counted, which leaves the
// progress below as it was; 0 when the whole note has to be made.
int psx_idle_poll_count_inner(uint32_t pc);
void psx_idle_poll_reset(void);
// The poll watch's run of identical iterations until its analysis first
// refuses them (0 from then on, or with no loop watched).
uint32_t psx_idle_poll_progress(void);

// The interrupt check's observation with idle skipping on. Quiet checks
// are sampled (psx_check_interrupts_quiet); a sample arms a watch that
// observes every check (PSX_IRQ_GATE_IDLE_WATCH), the detectors started
// afresh, for as long as they see a loop repeat or skip; after
// kIdleWatchPatience observations without, the watch ends.
void psx_idle_observe(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
