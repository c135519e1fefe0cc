#pragma once
// Dirty-RAM dispatch: the dispatcher's last resort before the unknown-target
// fallback. It runs a guest address natively when it can (intact translated
// game text, native overlays, mod hooks) and otherwise interprets it block
// after block until control reaches native code, the caller's return address
// or a limit. Calls made from interpreted code run natively when possible and
// interpretation resumes after them. Host code can also run a guest span
// [lo, hi) entirely interpreted.

#include <stdint.h>

#include "cpu_state.h"
#include "psx_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

// Failure record of the last dirty_ram_run_span that failed.
typedef struct DirtyRamSpanFailure {
    uint32_t
        reason;  // 1 pc 0, 2 left the span, 3 call bail, 4 budget, 5 refused, 6 bad arguments, 7 wrong return
    uint32_t pc;
    uint32_t lo;
    uint32_t hi;
    uint32_t ra;
    uint32_t opcode;  // primary opcode of the word at ra - 8 (reason 2 only)
    uint64_t insns;
} DirtyRamSpanFailure;

int dirty_ram_dispatch(CPUState *cpu, uint32_t addr, uint32_t ret);
// The translated game entry dirty_ram_dispatch runs at once for addr (intact
// text, outside a span, within the recursion guard), or null when it would
// take its other routes. Needs the game's start settled (fntrace's own watch
// clear) to be the whole answer.
const GameDispatchEntry *dirty_ram_quick_entry(uint32_t addr);
int dirty_ram_run_span(CPUState *cpu, uint32_t lo, uint32_t hi, uint64_t budget);
void dirty_ram_span_get(uint32_t *lo, uint32_t *hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure *out);
int interp_enter_compiled(CPUState *cpu, uint32_t addr);
int psx_call_contract(CPUState *cpu, uint32_t ret, uint32_t sp_before);
int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, int site);
int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t ret, uint32_t *next);
int is_local_dirty_target(uint32_t addr);
int dirty_ram_word_looks_decodable(uint32_t word);
void dirty_ram_irq_ambient_resync_after_restore(void);

// Limits read once from the environment (PSX_RECURSION_LIMIT, at least 32;
// PSX_MIXED_STACK_KB, at least 64) and a way to read them again.
uint32_t dirty_ram_recursion_limit(void);
uint32_t dirty_ram_mixed_stack_limit_kb(void);
void dirty_ram_dispatch_switches_forget(void);
// The recursion limit once read (-1 until then), and the interpreted span
// [lo, hi) of dirty_ram_run_span (physical; hi 0 while none runs).
extern int64_t g_dirty_recursion_limit;
extern uint32_t g_dirty_span_lo, g_dirty_span_hi;

// The last block the dirty-RAM interpreter entered, and how many it has
// logged; the guest function the recursion guard tripped on; the ring of
// recently entered guest functions (64 entries; the count ever written,
// slot = count & 63). Zero until something records them.
typedef struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, sp, frame;
} DirtyRamBlockLog;
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern uint32_t g_psx_recursion_func;
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;

extern uint32_t g_dirty_safe_resume_pc;   // where a check made from interpreted code may resume
extern uint32_t g_cosim_dirty_pump_site;  // 1 transfer, 2 ret, 3 native, 4 guard, 5 call, 6 exit gap, 7 slice
extern uint64_t g_async_rfe_fire_count;
extern uint32_t g_dirty_interp_chain_target;
extern int g_mixed_depth;
extern int g_nl_exit_code;
extern uint64_t g_dirty_guard_yields;
extern uint64_t g_dirty_native_handoffs;
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

// Instructions one dispatch interprets before it yields to the dispatcher.
#define DIRTY_RAM_INSN_GUARD 1000000u
// The recursion limit's floor: a smaller PSX_RECURSION_LIMIT counts as this.
#define DIRTY_RAM_RECURSION_LIMIT_MIN 32

#ifdef __cplusplus
}

// The recursion limit without a call once it has been read.
inline uint32_t dirty_ram_recursion_limit_cached() {
    return g_dirty_recursion_limit >= 0 ? uint32_t(g_dirty_recursion_limit) : dirty_ram_recursion_limit();
}

// Whether addr lies in the running interpreted span.
inline bool dirty_ram_in_span(uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    return g_dirty_span_hi != 0 && phys >= g_dirty_span_lo && phys < g_dirty_span_hi;
}

// What dirty_ram_quick_entry asks of the moment before it looks addr up:
// the dispatcher within the recursion guard and addr outside the span. A
// depth within the limit's floor is within the limit, whatever it is.
inline bool dirty_ram_quick_open(uint32_t addr) {
    const int32_t depth = g_psx_dispatch_depth;
    if (depth > DIRTY_RAM_RECURSION_LIMIT_MIN && uint32_t(depth) > dirty_ram_recursion_limit_cached())
        return false;
    return !dirty_ram_in_span(addr);
}
#endif
