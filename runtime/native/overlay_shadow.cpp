// Shadow comparison of native overlay functions with the interpreter: the
// interpreter runs the guest code for real while its memory accesses are
// recorded, then the native function runs on a copy of the starting
// registers against a replay of that recording and a replayed clock; the two
// register files, timing fields and cycle counts are compared, and a
// function that differs is never run natively again.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/core_native_hooks.h"
#include "core/dirty_ram_dispatch.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "core/ls_shadow.h"
#include "core/memory_timing.h"
#include "core/text_appender.h"
#include "devices/gte_hooks.h"
#include "devices/pgxp.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_shadow.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace ovl {

int32_t s_in_shadow;

namespace {

constexpr int kMaxRecords = 512;
constexpr int kMaxPerAddress = 16;
constexpr uint32_t kPassLimit = 32;
constexpr int kPendingRounds = 8192;

struct ShadowDivergence {
    uint64_t seq;
    uint32_t addr;
    int32_t kind;
    int32_t index;
    int64_t cycle_native;
    int64_t cycle_interp;
    uint32_t trace_ops;
    uint32_t replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
};

struct SavedSwitches {
    IrqSwitches irq;
    int32_t native_exec;
    uint32_t mmio_watch;
    int32_t phase;
    int32_t call_bail;
    uint32_t func_addr;
};

struct FirstDetail {
    int32_t captured;
    uint32_t addr;
    uint32_t native[34], interp[34];  // r0..r31, hi, lo
};

int32_t s_diff_mode;
uint32_t s_diff_addr;
OverlayCandidate *s_shadow_cand;
uint64_t s_shadow_epoch;
int32_t s_shadow_scheduler_bail;
int32_t s_native_running;
int32_t s_gte_replay;
SavedSwitches s_saved;
uint64_t s_shadow_calls, s_shadow_divs, s_shadow_skipped_dev;
uint32_t s_shadow_escapes, s_shadow_escapes_native;
ShadowDivergence s_sdiv[kMaxRecords];
int32_t s_sdiv_n;
FirstDetail s_detail;

const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// GTE side-effect replay: the precise-vertex shadows are checkpointed and
// their updates suspended while the native run replays, then rolled back.
int gte_replay_side_effects_begin() {
    if (s_gte_replay) return 0;
    s_gte_replay = 1;
    pgxp_checkpoint_begin();
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end() {
    if (!s_gte_replay) return;
    s_gte_replay = 0;
    pgxp_suppress_end();
    pgxp_checkpoint_rollback();
}

void save_switches() {
    irq_switches_get(&s_saved.irq);
    s_saved.native_exec = overlay_loader_get_native_exec();
    s_saved.mmio_watch = g_shadow_mmio_watch;
    s_saved.phase = g_exec_phase;
    s_saved.call_bail = g_psx_call_bail;
    s_saved.func_addr = g_debug_current_func_addr;
}

void restore_switches() {
    irq_switches_set(&s_saved.irq);
    overlay_loader_set_native_exec(s_saved.native_exec);
    g_shadow_mmio_watch = s_saved.mmio_watch;
    g_exec_phase = s_saved.phase;
    g_psx_call_bail = s_saved.call_bail;
    g_debug_current_func_addr = s_saved.func_addr;
}

void snap_regs(uint32_t out[34], const CPUState &s) {
    memcpy(out, s.gpr, sizeof s.gpr);
    out[32] = s.hi;
    out[33] = s.lo;
}

bool ranges_overlap(const OverlayCandidate &a, const OverlayCandidate &b) {
    for (int i = 0; i < a.code.range_count; ++i)
        for (int j = 0; j < b.code.range_count; ++j)
            if (a.code.range_start[i] < b.code.range_start[j] + b.code.range_len[j] &&
                b.code.range_start[j] < a.code.range_start[i] + a.code.range_len[i])
                return true;
    return false;
}

// A recorded access outside RAM and the scratchpad reached a device: its
// side effects happened in the interpreter's run and a replay cannot show
// whether the native code would have made them alike.
bool trace_touches_device() {
    const uint32_t n = ls_trace_count();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t physical = ls_trace_entry(i)->addr & 0x1FFFFFFFu;
        if (physical >= 0x00800000u && (physical < 0x1F800000u || physical >= 0x1F800400u)) return true;
    }
    return false;
}

bool range_holds(const OverlayCandidate &c, uint32_t physical) {
    for (int i = 0; i < c.code.range_count; ++i)
        if (physical >= c.code.range_start[i] && physical - c.code.range_start[i] < c.code.range_len[i])
            return true;
    return false;
}

// First difference between the native copy and the interpreter's result,
// in the order of the divergence kinds; 0 when the register files agree.
int compare_states(const CPUState &n, const CPUState &i, ShadowDivergence &d) {
    auto differ = [&](int kind, int index, uint32_t a, uint32_t b) {
        d.kind = kind;
        d.index = index;
        d.reg_native = a;
        d.reg_interp = b;
        return kind;
    };
    if (n.pc != i.pc) return differ(1, -1, n.pc, i.pc);
    for (int r = 0; r < 32; ++r)
        if (n.gpr[r] != i.gpr[r]) {
            d.reg = r;
            return differ(2, r, n.gpr[r], i.gpr[r]);
        }
    if (n.hi != i.hi) {
        d.hi = 1;
        return differ(3, -1, n.hi, i.hi);
    }
    if (n.lo != i.lo) {
        d.lo = 1;
        return differ(4, -1, n.lo, i.lo);
    }
    for (int r = 0; r < 32; ++r)
        if (n.cop0[r] != i.cop0[r]) return differ(5, r, n.cop0[r], i.cop0[r]);
    for (int r = 0; r < 32; ++r)
        if (n.gte_data[r] != i.gte_data[r]) return differ(6, r, n.gte_data[r], i.gte_data[r]);
    for (int r = 0; r < 32; ++r)
        if (n.gte_ctrl[r] != i.gte_ctrl[r]) return differ(7, r, n.gte_ctrl[r], i.gte_ctrl[r]);
    if (n.hilo_ready_cycle != i.hilo_ready_cycle)
        return differ(8, -1, uint32_t(n.hilo_ready_cycle), uint32_t(i.hilo_ready_cycle));
    if (n.gte_busy_until != i.gte_busy_until)
        return differ(9, -1, uint32_t(n.gte_busy_until), uint32_t(i.gte_busy_until));
    for (int b = 0; b < 33; ++b)
        if (n.ld_credit[b] != i.ld_credit[b]) return differ(10, b, n.ld_credit[b], i.ld_credit[b]);
    if (n.ld_slot != i.ld_slot) return differ(11, -1, n.ld_slot, i.ld_slot);
    if (n.ld_last_reg != i.ld_last_reg) return differ(12, -1, n.ld_last_reg, i.ld_last_reg);
    if (n.ld_pending_reg != i.ld_pending_reg) return differ(13, -1, n.ld_pending_reg, i.ld_pending_reg);
    if (n.ld_pending_value != i.ld_pending_value)
        return differ(14, -1, uint32_t(n.ld_pending_value), uint32_t(i.ld_pending_value));
    return 0;
}

void record_divergence(OverlayCandidate &c, const ShadowDivergence &d, const CPUState *native,
                       const CPUState &interp) {
    ++s_shadow_divs;
    c.diff_passes = 0;
    c.device_touch = 1;
    if (d.kind == 18 && c.state != 2) {
        if (c.state == 0 && s_valid_count > 0) --s_valid_count;
        c.state = 2;
        overlay_loader_set_msg("blacklist shadow scheduler divergence 0x%08X", c.code.address);
    }
    if (!s_detail.captured) {
        s_detail.captured = 1;
        s_detail.addr = c.code.address;
        snap_regs(s_detail.native, native ? *native : interp);
        snap_regs(s_detail.interp, interp);
    }
    if (s_sdiv_n >= kMaxRecords) return;
    int same = 0;
    for (int i = 0; i < s_sdiv_n; ++i)
        if (s_sdiv[i].addr == c.code.address) ++same;
    if (same >= kMaxPerAddress) return;
    s_sdiv[s_sdiv_n++] = d;
}

// Runs the candidate natively on the copy, against the replayed trace.
void native_run(OverlayCandidate &c, CPUState &copy, uint32_t entry_return) {
    void (*const outer_flush)(void) = g_overlay_flush_pending_cycles;
    if (outer_flush) outer_flush();
    void (*const flush)(void) = c.owner >= 0 && c.owner < OVERLAY_OWNER_CAP ? s_dll_flush[c.owner] : nullptr;
    const int32_t phase = g_exec_phase;
    g_overlay_flush_pending_cycles = flush;
    psx_store_gate_refresh();
    g_exec_phase = 2;
    s_shadow_cand = &c;
    s_native_running = 1;
    c.function(&copy, flush);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = outer_flush;
    psx_store_gate_refresh();
    g_exec_phase = phase;
    for (int round = 0; copy.pc != 0 && copy.pc != entry_return && !g_psx_call_bail && round < kPendingRounds;
         ++round) {
        const uint32_t target = copy.pc;
        copy.pc = 0;
        g_exec_phase = 3;
        psx_dispatch_call(&copy, target, entry_return);
        g_exec_phase = phase;
    }
    s_native_running = 0;
    s_shadow_cand = nullptr;
}

void finish() {
    s_in_shadow = 0;
    restore_switches();
}

// The clean-up of an escape that left a comparison.
void escape_cleanup() {
    if (s_native_running && s_shadow_cand) {
        s_shadow_cand->diff_passes = 0;
        s_shadow_cand->device_touch = 1;
    }
    gte_replay_side_effects_end();
    if (g_ls_replay_active) psx_cycle_replay_end();
    ls_shadow_abort();
    psx_icache_shadow_abort();
    ++s_shadow_escapes;
    if (s_native_running) {
        ++s_shadow_escapes_native;
        if (Tessary::GTE::g_gte_hooks.speculative_active && Tessary::GTE::g_gte_hooks.speculative_active())
            Tessary::GTE::g_gte_hooks.precision_timeline_invalidate();
    }
    s_native_running = 0;
    s_shadow_cand = nullptr;
    s_in_shadow = 0;
    restore_switches();
}

void flush_pending_module() {
    if (g_overlay_flush_pending_cycles) {
        void (*const f)(void) = g_overlay_flush_pending_cycles;
        g_overlay_flush_pending_cycles = nullptr;
        psx_store_gate_refresh();
        f();
    }
}

}  // namespace

void shadow_read_settings(void) {
    s_diff_mode = 0;
    s_diff_addr = 0;
    const char *mode = getenv("PSX_OVERLAY_DIFF");
    if (mode && mode[0] && mode[0] != '0') {
        s_diff_mode = 1;
        overlay_loader_set_msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    const char *addr = getenv("PSX_OVERLAY_DIFF_ADDR");
    if (addr && addr[0]) {
        s_diff_addr = uint32_t(strtoul(addr, nullptr, 0));
        overlay_loader_set_msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s_diff_addr);
    }
}

void shadow_reset(void) {
    s_diff_mode = 0;
    s_diff_addr = 0;
    s_in_shadow = 0;
    s_shadow_cand = nullptr;
    s_native_running = 0;
    s_shadow_calls = s_shadow_divs = s_shadow_skipped_dev = 0;
    s_shadow_escapes = s_shadow_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail = FirstDetail{};
}

bool shadow_gate(const OverlayCandidate &c, uint32_t physical) {
    return s_diff_mode && physical >= 0x10000u && cand_selected_for_diff(&c) &&
           (s_diff_addr != 0 || c.diff_passes < kPassLimit);
}

bool shadow_candidate_running(const OverlayCandidate &c) { return s_in_shadow && s_shadow_cand == &c; }

}  // namespace ovl

using namespace ovl;

extern "C" {

int cand_selected_for_diff(const OverlayCandidate *candidate) {
    if (!candidate) return 0;
    if (s_diff_addr == 0) return 1;
    const uint32_t want = s_diff_addr & 0x1FFFFFFFu;
    if (candidate->code.address == want || range_holds(*candidate, want)) return 1;
    const int32_t slot = idx_find(want);
    if (slot < 0) return 0;
    for (int32_t ci = s_idx[slot].first; ci >= 0; ci = s_cand[ci].next)
        if (&s_cand[ci] != candidate && ranges_overlap(s_cand[ci], *candidate)) return 1;
    return 0;
}

void run_shadow_diff(CPUState *state, OverlayCandidate *candidate, uint32_t address) {
    OverlayCandidate &c = *candidate;
    s_in_shadow = 1;
    s_shadow_epoch = psx_exception_setjmp_epoch();
    save_switches();
    IrqSwitches quiet = s_saved.irq;
    quiet.suppress = 1;
    quiet.ratelimit = 0;
    irq_switches_set(&quiet);
    overlay_loader_set_native_exec(0);
    s_shadow_scheduler_bail = 0;
    const CPUState start = *state;
    const uint64_t start_cycle = psx_get_cycle_count();
    const uint32_t entry_return = state->gpr[31];

    if (!psx_icache_shadow_record_begin() || !ls_shadow_record_begin()) {
        dirty_ram_dispatch(state, address, entry_return);
        ++s_shadow_calls;
        ++s_shadow_skipped_dev;
        psx_icache_shadow_abort();
        finish();
        return;
    }

    dirty_ram_dispatch(state, address, entry_return);
    uint32_t trace_ops = 0;
    int saw_exception = 0;
    const int replayable = ls_shadow_record_end(&trace_ops, &saw_exception);
    ++s_shadow_calls;
    const CPUState interp = *state;
    const uint64_t interp_end = psx_get_cycle_count();
    if (!replayable || saw_exception || trace_touches_device()) {
        ++s_shadow_skipped_dev;
        psx_icache_shadow_abort();
        finish();
        return;
    }

    ShadowDivergence d{};
    d.seq = s_shadow_calls;
    d.addr = c.code.address;
    d.index = -1;
    d.reg = -1;
    d.ram_off = -1;
    d.trace_ops = trace_ops;
    d.cycle_interp = int64_t(interp_end - start_cycle);

    if (!ls_shadow_replay_begin()) {
        psx_icache_shadow_replay_end();
        psx_icache_shadow_abort();
        restore_switches();
        d.kind = 16;
        record_divergence(c, d, nullptr, interp);
        finish();
        return;
    }
    if (!psx_icache_shadow_replay_begin() || !psx_cycle_replay_begin(start_cycle)) {
        psx_icache_shadow_replay_end();
        ls_shadow_abort();
        psx_icache_shadow_abort();
        d.kind = 16;
        record_divergence(c, d, nullptr, interp);
        finish();
        return;
    }

    CPUState copy = start;
    bool ran = false;
    if (gte_replay_side_effects_begin()) {
        native_run(c, copy, entry_return);
        gte_replay_side_effects_end();
        ran = true;
    }

    const uint64_t native_end = psx_cycle_replay_end();
    psx_icache_shadow_replay_end();
    uint32_t replay_ops = 0, pc = 0, addr = 0, expected = 0, actual = 0;
    int trace_kind = 0;
    const int matched = ls_shadow_replay_end(&replay_ops, &trace_kind, &pc, &addr, &expected, &actual);
    psx_icache_shadow_abort();
    g_debug_current_func_addr = s_saved.func_addr;
    IrqSwitches counts;
    irq_switches_get(&counts);
    counts.callcount = s_saved.irq.callcount;
    counts.suppressed = s_saved.irq.suppressed;
    irq_switches_set(&counts);
    g_psx_call_bail = s_saved.call_bail;

    d.replay_ops = replay_ops;
    d.trace_kind = trace_kind;
    d.trace_pc = pc;
    d.trace_addr = addr;
    d.trace_expected = expected;
    d.trace_actual = actual;
    d.cycle_native = int64_t(native_end - start_cycle);

    if (ran && matched) {
        if (!compare_states(copy, interp, d)) {
            if (d.cycle_native != d.cycle_interp) {
                d.kind = 15;
                d.reg_native = uint32_t(d.cycle_native);
                d.reg_interp = uint32_t(d.cycle_interp);
            } else if (s_shadow_scheduler_bail) {
                d.kind = 18;
            } else {
                if (c.diff_passes < kPassLimit) ++c.diff_passes;
                finish();
                return;
            }
        }
    } else {
        d.kind = 16;
    }
    record_divergence(c, d, ran ? &copy : nullptr, interp);
    finish();
}

int overlay_loader_set_diff_mode(int on) { return s_diff_mode = on ? 1 : 0; }
int overlay_loader_get_diff_mode(void) { return s_diff_mode; }
uint32_t overlay_loader_get_diff_addr(void) { return s_diff_addr; }

void overlay_loader_set_diff_addr(uint32_t address) { s_diff_addr = address; }

int psx_overlay_shadow_diff_active(void) { return s_in_shadow; }

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_in_shadow || !s_native_running) return 0;
    s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    flush_pending_module();
    if (s_in_shadow && s_shadow_epoch >= epoch) escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_pending_module();
    if (s_in_shadow) escape_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *detail_address) {
    if (calls) *calls = s_shadow_calls;
    if (divergences) *divergences = s_shadow_divs;
    if (detail_address) *detail_address = s_detail.captured ? s_detail.addr : 0;
}

void overlay_loader_get_shadow_counters(uint64_t *skipped_device, uint32_t *escapes,
                                        uint32_t *escapes_native) {
    if (skipped_device) *skipped_device = s_shadow_skipped_dev;
    if (escapes) *escapes = s_shadow_escapes;
    if (escapes_native) *escapes_native = s_shadow_escapes_native;
}

int overlay_loader_dump_shadow(char *buf, int size) {
    TextAppender out{buf, size};
    out.add(
        "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
        "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
        "\"records\":[",
        s_diff_mode, (unsigned long long)s_shadow_calls, (unsigned long long)s_shadow_divs,
        (unsigned long long)s_shadow_skipped_dev, (unsigned long long)overlay_loader_diffgate_interp(),
        s_in_shadow, overlay_loader_get_native_exec(), s_shadow_escapes, s_shadow_escapes_native);
    for (int i = 0; i < s_sdiv_n && out.left() >= 200; ++i) {
        const ShadowDivergence &d = s_sdiv[i];
        out.add(
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%"
            "08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
            "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
            "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)d.seq, d.addr, d.kind, d.index, d.reg, d.reg_native,
            d.reg_interp, d.hi, d.lo, (long long)d.ram_off, d.ram_native, d.ram_interp,
            (unsigned long long)d.cycle_native, (unsigned long long)d.cycle_interp, d.trace_ops, d.replay_ops,
            d.trace_kind, d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual);
    }
    out.add("]}");
    return out.len;
}

int overlay_loader_dump_shadow_detail(char *buf, int size) {
    TextAppender out{buf, size};
    out.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail.captured, s_detail.addr);
    bool first = true;
    for (int r = 0; r < 32; ++r) {
        if (s_detail.native[r] == s_detail.interp[r]) continue;
        out.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",",
                r, kRegNames[r], s_detail.native[r], s_detail.interp[r]);
        first = false;
    }
    out.add(
        "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":"
        "\"0x%08X\"}}",
        s_detail.native[32], s_detail.interp[32], s_detail.native[33], s_detail.interp[33]);
    return out.len;
}

}  // extern "C"
