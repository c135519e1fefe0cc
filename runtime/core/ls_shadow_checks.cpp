// Checks built on the load/store shadow: a function check around translated
// calls made from interpreted code (the translated run is recorded, then
// replayed by the interpreter on a copy of the entry state and compared), a
// block check at block leaders, and the JSON reports of both.

#include "core/direct_gate.h"
#include "core/dispatch_neighbours.h"
#include "core/exec_neighbours.h"
#include "core/interpreter.h"
#include "core/ls_shadow.h"
#include "core/text_appender.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

constexpr uint32_t kFuncPathCap = 250000;
constexpr uint32_t kBlockPathCap = 512;

const char *const kBlockKinds[] = {"none",
                                   "reg",
                                   "hi",
                                   "lo",
                                   "write-val",
                                   "read-addr",
                                   "write-addr",
                                   "trace-exhausted",
                                   "compiled-extra-ops",
                                   "path-cap"};
const char *const kFuncKinds[] = {"none",
                                  "gpr",
                                  "hi",
                                  "lo",
                                  "pc",
                                  "write-val",
                                  "read-addr",
                                  "write-addr",
                                  "trace-exhausted",
                                  "trace-leftover",
                                  "path-cap",
                                  "unsupported"};
enum BlockKind { kBNone, kBReg, kBHi, kBLo, kBWriteVal, kBReadAddr, kBWriteAddr, kBExhausted };
enum FuncKind {
    kFNone,
    kFGpr,
    kFHi,
    kFLo,
    kFPc,
    kFWriteVal,
    kFReadAddr,
    kFWriteAddr,
    kFExhausted,
    kFLeftover,
    kFPathCap,
    kFUnsupported
};

struct Divergence {
    int found;
    int kind;
    uint32_t frame, where, pc, addr, interp, compiled;
    int reg;
    uint32_t steps, trace_ops, replay_ops;
    int div_idx;
    uint32_t n_trace;
    LsTraceEntry trace[LS_REPORT_TRACE];
};

// Block check.
uint32_t s_blk_lo, s_blk_hi;
int s_blk_record_only;
uint32_t s_blk_addr;
CPUState s_blk_cpu;
int s_blk_snap_valid;
Divergence s_blk_div;
uint64_t s_blocks_checked;

// Function check.
uint32_t s_fn_lo, s_fn_hi;
int s_fn_record_only;
int s_fn_active, s_fn_recording, s_fn_saw_irq;
uint32_t s_fn_entry, s_fn_recorded_entry, s_fn_frame;
CPUState s_fn_cpu;
Divergence s_fn_div;
LsFuncCounters s_fn_count;

uint32_t frame_now() { return uint32_t(s_frame_count); }
bool in_window(uint32_t lo, uint32_t hi) { return hi != 0 && frame_now() >= lo && frame_now() <= hi; }
bool recordable_pc(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    return phys > 0xFFFFu && phys < g_psx_ram_size;
}

void keep_trace(Divergence &d) {
    uint32_t n = ls_trace_count();
    d.n_trace = n < LS_REPORT_TRACE ? n : LS_REPORT_TRACE;
    for (uint32_t i = 0; i < d.n_trace; ++i) d.trace[i] = *ls_trace_entry(i);
    d.div_idx = int(ls_replay_index());
}

int mismatch_kind(const LsMismatch &m, int read_addr, int write_addr, int write_val) {
    return m.kind == 1 ? read_addr : m.kind == 2 ? write_addr : write_val;
}

// Interpreter state the replay must leave as it found it.
struct InterpSaved {
    int unsupported_seen;
    uint32_t unsupported_pc, unsupported_insn;
    const char *unsupported_reason;
    uint32_t last_store_pc, current_func;
    void save() {
        unsupported_seen = g_unsupported_seen;
        unsupported_pc = g_unsupported_pc;
        unsupported_insn = g_unsupported_insn;
        unsupported_reason = g_unsupported_reason;
        last_store_pc = g_debug_last_store_pc;
        current_func = g_debug_current_func_addr;
    }
    void restore() const {
        g_unsupported_seen = unsupported_seen;
        g_unsupported_pc = unsupported_pc;
        g_unsupported_insn = unsupported_insn;
        g_unsupported_reason = unsupported_reason;
        g_debug_last_store_pc = last_store_pc;
        g_debug_current_func_addr = current_func;
    }
};

void begin_replay() {
    ls_trace_reset_for_replay();
    ls_shadow_set_replay_active(1);
    g_ls_mode = 2;
    psx_store_gate_refresh();
}
void end_replay() {
    g_ls_mode = 0;
    ls_shadow_set_replay_active(0);
    psx_store_gate_refresh();
}

// Replays the recorded function on the copy of its entry state and compares
// the outcome with the state the translated run ended with.
void lsf_replay_and_compare(const CPUState *cpu, uint32_t frame, uint32_t entry) {
    InterpSaved saved;
    saved.save();
    CPUState copy = s_fn_cpu;
    const uint32_t stop = cpu->pc;
    uint32_t pc = entry;
    uint32_t steps = 0;
    int kind = kFNone;
    uint32_t mpc = 0, maddr = 0, interp = 0, compiled = 0;
    int reg = 0;
    begin_replay();
    for (;;) {
        ls_set_replay_pc(pc);
        if (pc == stop && ls_replay_index() == ls_trace_count()) break;
        if (steps >= kFuncPathCap) {
            kind = kFPathCap;
            break;
        }
        uint32_t next;
        g_unsupported_seen = 0;
        copy.pc = 0;
        int r = exec_one_fetched(&copy, pc, fetch_word(pc), &next);
        ++steps;
        LsMismatch m;
        if (g_unsupported_seen) {
            kind = kFUnsupported;
            mpc = pc;
            break;
        }
        if (ls_mismatch(&m)) {
            kind = mismatch_kind(m, kFReadAddr, kFWriteAddr, kFWriteVal);
            mpc = m.pc, maddr = m.addr, interp = m.expected, compiled = m.actual;
            break;
        }
        if (ls_replay_ran_past_end()) {
            kind = kFExhausted;
            mpc = pc;
            break;
        }
        pc = r ? copy.pc : next;
    }
    if (kind == kFNone) {
        mpc = pc;
        for (int r = 0; r < 32 && kind == kFNone; ++r) {
            if (copy.gpr[r] != cpu->gpr[r])
                kind = kFGpr, reg = r, interp = copy.gpr[r], compiled = cpu->gpr[r];
        }
        if (kind == kFNone && copy.hi != cpu->hi) kind = kFHi, interp = copy.hi, compiled = cpu->hi;
        if (kind == kFNone && copy.lo != cpu->lo) kind = kFLo, interp = copy.lo, compiled = cpu->lo;
    }
    if (kind != kFNone) {
        Divergence &d = s_fn_div;
        d.kind = kind;
        d.frame = frame;
        d.where = entry;
        d.pc = mpc;
        d.addr = maddr;
        d.interp = interp;
        d.compiled = compiled;
        d.reg = reg;
        d.steps = steps;
        d.trace_ops = ls_trace_count();
        d.replay_ops = ls_replay_index();
        keep_trace(d);
        d.found = 1;
    }
    end_replay();
    ++s_fn_count.checked;
    saved.restore();
}

// Replays the recorded block up to the leader that ended it.
void ls_replay_and_compare(uint32_t leader_pc) {
    InterpSaved saved;
    saved.save();
    CPUState copy = s_blk_cpu;
    uint32_t pc = 0x80000000u | (s_blk_addr & 0x1FFFFFFFu);
    int kind = kBNone;
    LsMismatch m{};
    begin_replay();
    for (uint32_t steps = 0; steps < kBlockPathCap; ++steps) {
        if ((pc & 0x1FFFFFFFu) == (leader_pc & 0x1FFFFFFFu)) break;
        ls_set_replay_pc(pc);
        uint32_t next;
        g_unsupported_seen = 0;
        copy.pc = 0;
        int r = exec_one_fetched(&copy, pc, fetch_word(pc), &next);
        if (ls_mismatch(&m)) {
            kind = mismatch_kind(m, kBReadAddr, kBWriteAddr, kBWriteVal);
            break;
        }
        if (ls_replay_ran_past_end()) {
            kind = kBExhausted;
            break;
        }
        if (r || g_unsupported_seen) break;
        pc = next;
    }
    if (kind != kBNone) {
        Divergence &d = s_blk_div;
        d.kind = kind;
        d.frame = frame_now();
        d.where = s_blk_addr;
        d.pc = kind == kBExhausted ? pc : m.pc;
        d.addr = m.addr;
        d.interp = m.expected;
        d.compiled = m.actual;
        d.reg = 0;
        keep_trace(d);
        d.found = 1;
    }
    end_replay();
    ++s_blocks_checked;
    saved.restore();
}

void trace_items(TextAppender &o, const Divergence &d) {
    o.add("\"trace\":[");
    for (uint32_t i = 0; i < d.n_trace && o.left() >= 48; ++i) {
        const LsTraceEntry &e = d.trace[i];
        o.add("%s\"%c%u:%08X=%08X\"", i ? "," : "", e.kind ? 'W' : 'R', unsigned(e.size), e.addr, e.value);
    }
    o.add("]}");
}

const char *kind_name(const char *const *table, size_t n, int kind) {
    return (kind >= 0 && size_t(kind) < n) ? table[kind] : "none";
}

}  // namespace

extern "C" {

void ls_set_window(uint32_t frame_lo, uint32_t frame_hi) {
    s_blk_lo = frame_lo;
    s_blk_hi = frame_hi;
}
void ls_set_record_only(int on) { s_blk_record_only = on ? 1 : 0; }
void ls_func_set_window(uint32_t frame_lo, uint32_t frame_hi) {
    s_fn_lo = frame_lo;
    s_fn_hi = frame_hi;
    g_ls_func_watch = (s_fn_hi != 0 || s_fn_active) ? 1 : 0;
    psx_direct_gate_refresh();
}
void ls_func_set_record_only(int on) { s_fn_record_only = on ? 1 : 0; }

int32_t g_ls_func_watch;
int ls_func_check_active(void) { return s_fn_active; }
int ls_block_snapshot_valid(void) { return s_blk_snap_valid; }
void ls_func_note_interrupt(void) {
    if (s_fn_active) s_fn_saw_irq = 1;
}
void ls_func_counters(LsFuncCounters *out) {
    if (out) *out = s_fn_count;
}

void ls_func_enter(uint32_t addr, CPUState *cpu) {
    if (s_fn_hi == 0 || s_fn_div.found || !cpu) return;
    if (g_ls_replay_active || g_ls_mode || s_fn_active) {
        ++s_fn_count.skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_fn_count.skipped_irq;
        return;
    }
    if (!in_window(s_fn_lo, s_fn_hi)) {
        ++s_fn_count.skipped_disabled;
        return;
    }
    if (!recordable_pc(addr)) return;
    s_fn_active = 1;
    g_ls_func_watch = 1;
    psx_direct_gate_refresh();
    s_fn_recording = 0;
    s_fn_saw_irq = 0;
    s_fn_entry = addr;
    s_fn_frame = frame_now();
}

void ls_func_exit(uint32_t addr, CPUState *cpu, int ran) {
    if (!s_fn_active) return;
    g_ls_mode = 0;
    psx_store_gate_refresh();
    s_fn_active = 0;
    g_ls_func_watch = s_fn_hi != 0 ? 1 : 0;
    psx_direct_gate_refresh();
    if (addr != s_fn_entry) {
        ++s_fn_count.skipped_conflict;
        return;
    }
    if (!s_fn_recording || !ran || !cpu)
        ++s_fn_count.skipped_unhandled;
    else if (s_fn_saw_irq)
        ++s_fn_count.skipped_irq;
    else if (ls_trace_overflowed())
        ++s_fn_count.skipped_overflow;
    else if (s_fn_record_only)
        ++s_fn_count.checked;
    else
        lsf_replay_and_compare(cpu, s_fn_frame, s_fn_recorded_entry);
    s_fn_recording = 0;
}

CPUState *ls_at_leader(uint32_t pc, CPUState *cpu) {
    if (!cpu) return cpu;
    if (s_fn_active) {
        if (!s_fn_recording) {
            ls_trace_reset_for_record();
            s_fn_cpu = *cpu;
            s_fn_recorded_entry = pc | 0x80000000u;
            s_fn_recording = 1;
            g_ls_mode = 1;
            psx_store_gate_refresh();
        }
        return cpu;
    }
    if (s_blk_hi == 0 || s_blk_div.found || g_ls_replay_active) return cpu;
    if (!in_window(s_blk_lo, s_blk_hi)) {
        if (s_blk_snap_valid) {
            g_ls_mode = 0;
            psx_store_gate_refresh();
            s_blk_snap_valid = 0;
        }
        return cpu;
    }
    if (s_blk_snap_valid) {
        g_ls_mode = 0;
        psx_store_gate_refresh();
        s_blk_snap_valid = 0;
        if (s_blk_record_only)
            ++s_blocks_checked;
        else
            ls_replay_and_compare(pc);
        if (s_blk_div.found) return cpu;
    }
    if (g_ls_mode == 0 && recordable_pc(pc)) {
        s_blk_addr = pc;
        s_blk_cpu = *cpu;
        ls_trace_reset_for_record();
        s_blk_snap_valid = 1;
        g_ls_mode = 1;
        psx_store_gate_refresh();
    }
    return cpu;
}

int ls_get_diverge_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    TextAppender o{buf, size};
    const Divergence &d = s_blk_div;
    o.add(
        "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%"
        "08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
        "\"window\":[%u,%u],\"div_idx\":%d,",
        d.found, kind_name(kBlockKinds, sizeof kBlockKinds / sizeof *kBlockKinds, d.kind), d.frame, d.where,
        d.pc, d.addr, d.interp, d.compiled, d.reg, (unsigned long long)s_blocks_checked, s_blk_lo, s_blk_hi,
        d.div_idx);
    trace_items(o, d);
    return o.len;
}

int ls_get_func_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    TextAppender o{buf, size};
    const Divergence &d = s_fn_div;
    const LsFuncCounters &c = s_fn_count;
    o.add(
        "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%"
        "08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
        "\"div_idx\":%d,",
        d.found, kind_name(kFuncKinds, sizeof kFuncKinds / sizeof *kFuncKinds, d.kind), d.frame, d.where,
        d.pc, d.addr, d.interp, d.compiled, d.reg, (unsigned long long)c.checked,
        (unsigned long long)c.skipped_irq, (unsigned long long)c.skipped_overflow,
        (unsigned long long)c.skipped_unhandled, (unsigned long long)c.skipped_conflict,
        (unsigned long long)c.skipped_disabled, s_fn_lo, s_fn_hi, d.trace_ops, d.replay_ops, d.steps,
        d.div_idx);
    trace_items(o, d);
    return o.len;
}

}  // extern "C"
