// The frame scheduler: paces admission against the remote tips. It maps a
// simulated tick to the wire tick it consumes, holds admissions back for
// time-sync pacing, decides on a missing remote input whether to wait or to
// invent, and tunes the input delay from measured misses and lateness. One
// module-level instance, emulation thread only; it reaches the emulator only
// through the bound hook table, whose clock makes every decision testable.
#pragma once

#include <stdint.h>

#include "net/znet_session.h"

struct ZNetSchedHooks {
    ZNetSession** session;         // address of the session pointer
    int32_t* delay;                // input delay D
    int32_t* prediction;           // prediction window P (2..16)
    int32_t* local_seat;           // only seat 0 proposes delay changes
    intptr_t forced_relay;         // value: raises the automatic delay floor to 6
    int32_t* raise_committed_two;  // a committed delay of 2 reads as 3 (may be null)
    void* user;
    uint64_t (*now_ms)(void* user);
    uint32_t (*rtt_ms)(void* user);
    int (*episode_active)(void* user);
    int (*tip_held)(void* user);
    int (*lockstep_no_invent)(void* user);
    const char* (*lockstep_reason)(void* user);
    int (*media_active)(void* user);
    int (*desync_hold)(void* user);
    bool (*host_hold)(void* user, uint32_t sim, uint32_t wire, const char** text);
    uint32_t (*episode_count)(void* user);
    uint64_t (*replayed_ticks)(void* user);
};

// Binds a copy of the hooks (null clears them) after clearing the session
// state; returns its argument.
const ZNetSchedHooks* znet_sched_bind(const ZNetSchedHooks* hooks);
void znet_sched_reset_session();

int znet_sched_real_delay_enabled();
uint32_t znet_sched_wire_for_sim(uint32_t sim);
void znet_sched_sync_delay_from_session();

// 1 holds this admission (the stall tag says why), 0 lets it go on.
int znet_sched_pre_admit(uint32_t sim, uint32_t wire, const ZNetSessionStats* stats);
// A remote seat's input for the wire tick is missing: 1 stalls, 0 invents.
int znet_sched_on_remote_miss(int seat, uint32_t sim, uint32_t wire, const ZNetSessionStats* stats,
                              int prediction, const char** reason);
void znet_sched_note_remote_hit();
void znet_sched_post_admit(int invented);
void znet_sched_note_mispredict(uint32_t depth);
void znet_sched_note_episode_boundary();
void znet_sched_timesync_on_episode_boundary();
void znet_sched_arm_absurd_invent_catchup();

void znet_sched_set_admit_stall(const char* text);
void znet_sched_clear_admit_stall();
const char* znet_sched_admit_stall_tag();

// Time-sync debt still to be paid by holding admissions (milliseconds).
uint32_t znet_sched_timesync_debt_ms();
void znet_sched_set_timesync_debt_ms(uint32_t ms);

// The automatic delay's target for one window: D unchanged for fewer than
// 120 ticks; otherwise raised by the average lateness in ticks (tick_ms, or
// 17 without one) when more than 20 per thousand ticks missed, lowered when
// nothing missed and the lead never fell to 2, clamped to floor..16 (floor
// 3, or 6 with a forced relay).
int znet_sched_auto_delay_target(int delay, uint32_t ticks, uint32_t misses, uint32_t late_n,
                                 uint32_t late_sum_ms, uint32_t tick_ms, int lead_min, int forced_relay);
// Runs the automatic-delay evaluation now (normally every 5 seconds from
// pre-admission); returns the target it settled on, or -1 when it did not
// evaluate.
int znet_sched_auto_delay_evaluate();
