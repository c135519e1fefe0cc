// Load/store shadow: the trace, the memory hooks in record and replay mode,
// and the shadow record/replay primitives.

#include "core/ls_shadow.h"

#include "core/dispatch_neighbours.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

LsTraceEntry s_trace[LS_TRACE_LEN];
uint32_t s_trace_n;
uint32_t s_replay_idx;
int s_overflow;
int s_unreplayable;
int s_mismatch_found;
int s_replay_done;
uint32_t s_replay_pc;
LsMismatch s_mismatch;
int s_owner;  // 0 none, 1 shadow recording, 2 shadow replay
int s_saw_exception;

void append(uint8_t kind, uint8_t size, uint32_t addr, uint32_t value) {
    if (s_trace_n >= LS_TRACE_LEN) {
        s_overflow = 1;
        return;
    }
    s_trace[s_trace_n++] = LsTraceEntry{kind, size, addr, value};
}

void note_mismatch(uint32_t kind, uint32_t addr, uint32_t expected, uint32_t actual) {
    if (s_mismatch_found) return;
    s_mismatch_found = 1;
    s_mismatch = LsMismatch{kind, s_replay_pc, addr, expected, actual};
}

}  // namespace

extern "C" {

int32_t g_ls_mode;
int32_t g_ls_replay_active;
int32_t g_ls_suppress_record;

void ls_shadow_set_replay_active(int on) {
    g_ls_replay_active = on ? 1 : 0;
    psx_cycle_charge_gate_refresh();
}

uint32_t ls_read_hook(uint32_t addr, uint8_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        append(0, size, addr, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    if (s_replay_idx >= s_trace_n) {
        s_replay_done = 1;
        return 0;
    }
    const LsTraceEntry &e = s_trace[s_replay_idx];
    if (e.kind == 0 && e.size == size && e.addr == addr) {
        ++s_replay_idx;
        return e.value;
    }
    note_mismatch(1, addr, addr, e.addr);
    return 0;
}

void ls_write_hook(uint32_t addr, uint8_t size, uint32_t value) {
    if (g_ls_mode == 1) {
        append(1, size, addr, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_replay_idx >= s_trace_n) {
        s_replay_done = 1;
        return;
    }
    const LsTraceEntry &e = s_trace[s_replay_idx];
    if (e.kind == 1 && e.size == size && e.addr == addr) {
        ++s_replay_idx;
        if (e.value != value) note_mismatch(3, addr, value, e.value);
        return;
    }
    note_mismatch(2, addr, addr, e.addr);
}

void ls_trace_reset_for_record(void) {
    s_trace_n = 0;
    s_replay_idx = 0;
    s_overflow = 0;
    s_unreplayable = 0;
    s_mismatch_found = 0;
    s_replay_done = 0;
}

void ls_trace_reset_for_replay(void) {
    s_replay_idx = 0;
    s_mismatch_found = 0;
    s_replay_done = 0;
    s_mismatch = LsMismatch{};
}

int ls_shadow_record_begin(void) {
    if (s_owner || g_ls_mode || g_ls_replay_active || ls_func_check_active() || ls_block_snapshot_valid())
        return 0;
    ls_trace_reset_for_record();
    s_saw_exception = 0;
    s_owner = 1;
    g_ls_mode = 1;
    psx_store_gate_refresh();
    return 1;
}

int ls_shadow_record_end(uint32_t *count, int *saw_exception) {
    if (s_owner != 1) return 0;
    g_ls_mode = 0;
    psx_store_gate_refresh();
    s_owner = 0;
    if (count) *count = s_trace_n;
    if (saw_exception) *saw_exception = s_saw_exception;
    return (!s_overflow && !s_unreplayable) ? 1 : 0;
}

void ls_shadow_record_unreplayable(void) {
    if (g_ls_mode == 1) s_unreplayable = 1;
}

int ls_shadow_replay_begin(void) {
    if (s_owner || g_ls_mode || g_ls_replay_active || s_overflow || s_unreplayable) return 0;
    ls_trace_reset_for_replay();
    s_owner = 2;
    ls_shadow_set_replay_active(1);
    g_ls_mode = 2;
    psx_store_gate_refresh();
    return 1;
}

int ls_shadow_replay_end(uint32_t *index, int *kind, uint32_t *pc, uint32_t *addr, uint32_t *expected,
                         uint32_t *actual) {
    if (s_owner != 2) return 0;
    g_ls_mode = 0;
    ls_shadow_set_replay_active(0);
    psx_store_gate_refresh();
    s_owner = 0;
    if (index) *index = s_replay_idx;
    if (kind) *kind = s_mismatch_found ? int(s_mismatch.kind) : 0;
    if (pc) *pc = s_mismatch.pc;
    if (addr) *addr = s_mismatch.addr;
    if (expected) *expected = s_mismatch.expected;
    if (actual) *actual = s_mismatch.actual;
    return (!s_mismatch_found && !s_replay_done && s_replay_idx == s_trace_n) ? 1 : 0;
}

void ls_shadow_abort(void) {
    g_ls_mode = 0;
    ls_shadow_set_replay_active(0);
    psx_store_gate_refresh();
    s_owner = 0;
    s_saw_exception = 0;
}

void ls_set_replay_pc(uint32_t pc) { s_replay_pc = pc; }

void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

uint32_t ls_trace_count(void) { return s_trace_n; }
const LsTraceEntry *ls_trace_entry(uint32_t i) { return i < s_trace_n ? &s_trace[i] : nullptr; }
uint32_t ls_replay_index(void) { return s_replay_idx; }
int ls_trace_overflowed(void) { return s_overflow; }
int ls_replay_ran_past_end(void) { return s_replay_done; }
int ls_mismatch(LsMismatch *out) {
    if (out) *out = s_mismatch_found ? s_mismatch : LsMismatch{};
    return s_mismatch_found;
}

// An exception entered during a function check skips the check; during a
// shadow recording it is reported by record end.
void ls_note_exception_entry(void) {
    ls_func_note_interrupt();
    if (s_owner == 1) s_saw_exception = 1;
}

}  // extern "C"
