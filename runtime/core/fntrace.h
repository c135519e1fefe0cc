#pragma once
// The per-dispatch hook point: every guest call that goes through the
// dispatcher passes fntrace_record before its target runs. It feeds the mod
// runtime, text translation and the parity trace, keeps trace rings for
// crash reports and the debug server, notices flattened bails, and decides
// when the game proper has started. Also the dispatch-miss log: targets that
// have no body at the address they were called by but do under another
// segment (KUSEG, KSEG0, KSEG1) of the same physical address.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DispatchTailRecord {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
    uint32_t pad;
} DispatchTailRecord;

typedef struct SpDomainRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t tcb;
    uint32_t host_frame;
} SpDomainRecord;

typedef struct FnTraceRecord {
    uint32_t host_frame;
    uint32_t target;
    uint32_t ra;
    uint32_t a0, a1, a2, a3;
    uint32_t s3;
    uint32_t sp;
} FnTraceRecord;

typedef struct SegmentMissEvent {
    uint64_t seq;
    uint32_t target;
    uint32_t home;
    uint32_t ra;
    uint32_t sp;
    uint32_t stamp;
    uint32_t kind;  // 0 game, 1 BIOS
} SegmentMissEvent;

#define PSX_DISP_TAIL_LEN 128u
#define PSX_SPDOM_RING_LEN 512u
#define PSX_FNTRACE_RING_LEN (1u << 22)
#define PSX_FNTRACE_ARM_MAX 32u
#define PSX_SEGMENT_MISS_RING_LEN 4096u
#define PSX_SEGMENT_MISS_TABLE_LEN 1024u

extern DispatchTailRecord g_disp_tail[PSX_DISP_TAIL_LEN];
extern uint64_t g_disp_tail_seq;
extern SpDomainRecord g_spdom_ring[PSX_SPDOM_RING_LEN];
extern uint64_t g_spdom_seq;
extern FnTraceRecord g_fntrace_ring[PSX_FNTRACE_RING_LEN];  // 144 MiB of zero pages until armed
extern uint64_t g_fntrace_seq;
extern int g_insn_log_frozen;
// State the dispatcher's inline quiet test reads (fntrace_record_quick):
// nonzero while fntrace itself needs the whole hook point (arming, the
// all-targets switch, a game start still to come); the stack pointer of the
// last stack-domain change; the flattened-bail count last seen.
extern uint32_t g_fntrace_own_watch;
extern uint32_t g_spdom_prev_sp;
extern uint64_t g_fntrace_last_flat;

void fntrace_record(CPUState *cpu, uint32_t target);
// fntrace_record past its first step, the mod runtime's watch.
void fntrace_record_after_mods(CPUState *cpu, uint32_t target);
void fntrace_set_game_range(uint32_t entry);
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int started);
void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t target);
void fntrace_mark_game_started(CPUState *cpu);
void fntrace_arm(uint32_t target);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
int fntrace_arm_all(void);
void fntrace_clear(void);
void fntrace_arm_from_env(const char *name);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(CPUState *cpu, uint32_t addr);

typedef int (*SegmentHasBodyFn)(uint32_t address);
uint32_t psx_segment_miss_home(uint32_t target, SegmentHasBodyFn has_body);
uint32_t psx_segment_miss_note(uint32_t target, SegmentHasBodyFn has_body, uint32_t ra, uint32_t sp,
                               uint32_t stamp);
void psx_segment_miss_record(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp, uint32_t stamp);
void psx_segment_miss_record_kind(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp, uint32_t stamp,
                                  uint32_t kind);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(SegmentMissEvent *out, uint32_t i);
const char *psx_segment_miss_kind_name(uint32_t kind);
uint32_t psx_segment_miss_summary(uint32_t *targets, uint32_t *homes, uint64_t *counts, uint32_t *kinds,
                                  uint32_t n);
void psx_segment_miss_reset(void);

#ifdef __cplusplus
}

#include "core/core_debug_hooks.h"
#include "core/core_mod_hooks.h"
#include "core/core_session_hooks.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"

// The mod runtime's watch for one dispatch target.
inline void fntrace_mod_watch(uint32_t target) {
    if (g_psx_mod_dispatch_watch && (target & 0x1FFFFFFFu) == g_psx_mod_dispatch_watch_phys)
        g_core_mod_hooks.mod_runtime_on_dispatch(target);
}

// Appends one record to the dispatch tail, stamped with cycle (the current
// count, for a caller that has it at hand) or with the current count.
inline void fntrace_tail_append_at(uint32_t target, uint32_t ra, uint32_t sp, uint64_t cycle) {
    DispatchTailRecord &t = g_disp_tail[g_disp_tail_seq & (PSX_DISP_TAIL_LEN - 1)];
    t.cycle = cycle;
    t.target = target;
    t.ra = ra;
    t.sp = sp;
    ++g_disp_tail_seq;
}
inline void fntrace_tail_append(uint32_t target, uint32_t ra, uint32_t sp) {
    fntrace_tail_append_at(target, ra, sp, psx_get_cycle_count());
}

// Whether the hook point has nothing but the dispatch tail to do for this
// target (after the mod runtime's watch): no text translation, call log or
// parity trace; nothing armed and the game's start settled; the stack in the
// same 64 KiB as before; no new flattened bail; no target in the low vectors.
// The same for a target known to lie above the low vectors.
inline bool fntrace_hook_point_quiet_above_vectors(const CPUState *cpu) {
    const uint32_t busy = g_fntrace_own_watch | uint32_t((cpu->gpr[29] ^ g_spdom_prev_sp) > 0xFFFFu) |
                          uint32_t(g_core_text_dispatch_watch.load(std::memory_order_relaxed)) |
                          uint32_t(g_psx_bail_flattened != g_fntrace_last_flat);
    return __builtin_expect(busy == 0, 1) &&
           g_core_debug_hooks.debug_server_log_call_entry_cpu ==
               kCoreDebugHookDefaults.debug_server_log_call_entry_cpu &&
           g_core_debug_hooks.parity_trace_is_armed == kCoreDebugHookDefaults.parity_trace_is_armed;
}
inline bool fntrace_hook_point_quiet(const CPUState *cpu, uint32_t target) {
    return (target & 0x1FFFFFFFu) >= 0x40u && fntrace_hook_point_quiet_above_vectors(cpu);
}

// The hook point as the dispatcher runs it: after the mod runtime's watch,
// when the hook point is quiet the tail record is all, inline; otherwise the
// rest of the hook point runs.
inline void fntrace_record_quick(CPUState *cpu, uint32_t target) {
    fntrace_mod_watch(target);
    if (__builtin_expect(fntrace_hook_point_quiet(cpu, target), 1)) {
        fntrace_tail_append(target, cpu->gpr[31], cpu->gpr[29]);
        return;
    }
    fntrace_record_after_mods(cpu, target);
}
#endif
