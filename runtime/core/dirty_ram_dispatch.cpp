// Dirty-RAM dispatch and interpreted spans: native routes first, then the
// interpretation loop with its exits (return address, native code, kernel
// blocks, page crossings, the instruction guard), the call protocol that lets
// interpreted code call translated code and continue inline, and the
// host-requested span runner.

#include "core/dirty_ram_dispatch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/fatal_halt.h"
#include "core/dirty_ram.h"
#include "core/dispatch_neighbours.h"
#include "core/exec_neighbours.h"
#include "core/fntrace.h"
#include "core/interp_blocks.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "core/interpreter_step.h"
#include "core/io_registers.h"
#include "core/ram_geometry.h"
#include "platform/thread.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_traps.h"

namespace {

constexpr uint32_t kSentinel = 0x80000048u;
constexpr uint64_t kPumpGap = 4095;

DirtyRamSpanFailure s_span_failure;
uint64_t s_last_dirty_irq_pump_insns;
uint32_t s_interp_entry_poll;
int s_recursion_latched;

// Cached switches (-1 until read).
int s_entry_poll = -1;
int s_mixed_owner = -1;
int64_t s_mixed_stack_kb = -1;

// The recursion limit once read, without a call.
inline uint32_t dirty_recursion_limit_cached() { return dirty_ram_recursion_limit_cached(); }

int switch_on_unless_zero(const char *name) {
    const char *v = std::getenv(name);
    return (v && std::strcmp(v, "0") == 0) ? 0 : 1;
}

inline uint32_t ram_of(uint32_t addr) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    return (addr & 0x1F800000u) == 0 ? (phys & g_psx_ram_mask) : phys;
}

inline bool in_span(uint32_t addr) { return dirty_ram_in_span(addr); }

// The translated game body of an entry whose code is intact, run from
// interpreted code or the dispatcher.
void run_compiled_entry(CPUState *cpu, const GameDispatchEntry *e) {
    const uint32_t addr = e->address;
    ++g_mixed_depth;
    const bool watched = g_ls_func_watch != 0;
    if (watched) ls_func_enter(addr, cpu);
    int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_game_entry_inline(cpu, e);
    g_exec_phase = phase;
    if (watched || g_ls_func_watch) ls_func_exit(addr, cpu, 1);
    --g_mixed_depth;
}

__attribute__((noinline)) void pump_full(CPUState *cpu, uint32_t pc, uint32_t site) {
    uint32_t saved_pc = g_dirty_safe_resume_pc, saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    g_cosim_dirty_pump_site = site;
    psx_check_interrupts_full(cpu);
    g_dirty_safe_resume_pc = saved_pc;
    g_cosim_dirty_pump_site = saved_site;
}

// Interrupt check from interpreted code at a safe resume address. A check
// with nothing to do reads neither the resume address nor the site, so
// they are set only for the whole check. Always inline: the interpreter's
// runs make it at every control transfer.
__attribute__((always_inline)) inline void pump_at(CPUState *cpu, uint32_t pc, uint32_t site) {
    dirty_ram_pump_mark(&s_last_dirty_irq_pump_insns);
    cpu->pc = pc;
    if (__builtin_expect(!psx_check_interrupts_gated(), 1)) {
        psx_cyc_batch_flush();
        if (__builtin_expect(psx_check_interrupts_quiet(cpu), 1)) {
            ++g_psx_irq_quiet_checks;
            return;
        }
    }
    pump_full(cpu, pc, site);
}

// Activity flag and phase, restored on every exit of a dispatch.
struct InterpScope {
    int32_t active, phase;
    InterpScope() : active(g_dirty_interp_active), phase(g_exec_phase) {
        g_dirty_interp_active = 1;
        g_exec_phase = 1;
    }
    ~InterpScope() {
        g_dirty_interp_active = active;
        g_exec_phase = phase;
    }
};

bool entry_poll_on() {
    if (s_entry_poll < 0) s_entry_poll = switch_on_unless_zero("PSX_DIRTY_ENTRY_POLL");
    return s_entry_poll != 0;
}

bool mixed_owner_on() {
    if (s_mixed_owner < 0) s_mixed_owner = switch_on_unless_zero("PSX_MIXED_OWNER");
    return s_mixed_owner != 0;
}

// Leaves interpreted code: the pending load becomes visible, the exit gap
// check runs when interrupts were not checked for a while. Not while a
// call bail unwinds: an exception entered then would replace the address
// the unwinding resumes at, and the bail would never be resolved.
int finish_run(CPUState *cpu) {
    dirty_ram_ld_delay_flush_pending(cpu->gpr);
    if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns > kPumpGap && !g_psx_call_bail) {
        uint32_t pending = cpu->pc;
        ++g_dirty_pump_count;
        dirty_ram_pump_mark(&s_last_dirty_irq_pump_insns);
        uint32_t saved_pc = g_dirty_safe_resume_pc, saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = pending;
        g_cosim_dirty_pump_site = 6;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved_pc;
        g_cosim_dirty_pump_site = saved_site;
        if (cpu->pc == 0 && pending != 0) cpu->pc = pending;
    }
    dirty_ram_diag_note_run_end(cpu);
    g_dirty_interp_chain_target = cpu->pc;
    return 1;
}

bool decodable_first_word(uint32_t w) {
    return w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
}

// The instruction guard: a run that has interpreted a million instructions
// yields to the dispatcher at pc, which dispatches it again.
int guard_yield(CPUState *cpu, uint32_t pc) {
    ++g_dirty_guard_yields;
    g_unsupported_pc = pc;
    g_unsupported_insn = fetch_word(pc);
    g_unsupported_reason = "instruction guard";
    dirty_ram_diag_note_guard(pc, g_unsupported_insn);
    if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns > kPumpGap) {
        pump_at(cpu, pc, 4);
        if (cpu->pc == 0) cpu->pc = pc;
    } else {
        cpu->pc = pc;
    }
    return finish_run(cpu);
}

void span_fail(uint32_t reason, uint32_t pc, uint32_t lo, uint32_t hi, uint32_t ra, uint32_t opcode,
               uint64_t insns) {
    s_span_failure = DirtyRamSpanFailure{reason, pc, lo, hi, ra, opcode, insns};
}

}  // namespace

extern "C" {

DirtyRamBlockLog g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
uint32_t g_psx_recursion_func;
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;

uint32_t g_dirty_safe_resume_pc;
uint32_t g_cosim_dirty_pump_site;
uint64_t g_async_rfe_fire_count;
uint32_t g_dirty_interp_chain_target;
int g_mixed_depth;
int g_nl_exit_code;
uint64_t g_dirty_guard_yields;
uint64_t g_dirty_native_handoffs;
uint32_t g_text_image_lo = PSX_TEXT_IMAGE_LO_DEFAULT;
uint32_t g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
uint32_t g_dirty_span_lo, g_dirty_span_hi;
int64_t g_dirty_recursion_limit = -1;

uint32_t dirty_ram_recursion_limit(void) {
    if (g_dirty_recursion_limit < 0) {
        const char *v = std::getenv("PSX_RECURSION_LIMIT");
        long n = (v && v[0]) ? std::strtol(v, nullptr, 0) : 256;
        g_dirty_recursion_limit = n < DIRTY_RAM_RECURSION_LIMIT_MIN ? DIRTY_RAM_RECURSION_LIMIT_MIN : n;
    }
    return uint32_t(g_dirty_recursion_limit);
}

uint32_t dirty_ram_mixed_stack_limit_kb(void) {
    if (s_mixed_stack_kb < 0) {
        const char *v = std::getenv("PSX_MIXED_STACK_KB");
        long n = (v && v[0]) ? std::strtol(v, nullptr, 0) : 700;
        s_mixed_stack_kb = n < 64 ? 64 : n;
    }
    return uint32_t(s_mixed_stack_kb);
}

void dirty_ram_dispatch_switches_forget(void) {
    g_dirty_recursion_limit = -1;
    s_entry_poll = -1;
    s_mixed_owner = -1;
    s_mixed_stack_kb = -1;
    s_recursion_latched = 0;
}

int dirty_ram_word_looks_decodable(uint32_t w) {
    uint32_t op = w >> 26;
    if (op == 0) {
        uint32_t f = w & 0x3Fu;
        return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 8 || f == 9 || f == 12 ||
               f == 13 || (f >= 16 && f <= 19) || (f >= 24 && f <= 27) || (f >= 32 && f <= 39) || f == 42 ||
               f == 43;
    }
    if (op == 1) {
        uint32_t rt = (w >> 16) & 31u;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return (op >= 2 && op <= 16) || op == 18 || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) ||
           op == 46 || op == 48 || op == 50 || op == 56 || op == 58;
}

int is_local_dirty_target(uint32_t addr) { return ram_of(addr) > 0xFFFFu && dirty_ram_is_dirty(addr); }

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

void dirty_ram_span_get(uint32_t *lo, uint32_t *hi) {
    if (lo) *lo = g_dirty_span_lo;
    if (hi) *hi = g_dirty_span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    g_dirty_span_lo = lo;
    g_dirty_span_hi = hi;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure *out) {
    if (out) *out = s_span_failure;
}

int psx_call_contract(CPUState *cpu, uint32_t ret, uint32_t sp_before) {
    if (g_psx_call_bail) {
        if (cpu->pc == ret && cpu->gpr[29] == sp_before) {
            g_psx_call_bail = 0;
            cpu->pc = 0;
            ++g_psx_bail_resolved;
            return 0;
        }
        return 1;
    }
    if (cpu->gpr[29] == sp_before && cpu->gpr[31] == ret) return 0;
    g_psx_call_bail = 1;
    ++g_psx_bail_first;
    psx_bail_record(ret, sp_before, cpu->gpr[31], cpu->gpr[29]);
    cpu->pc = cpu->gpr[31];
    return 1;
}

int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, int site) {
    dirty_ram_pump_mark(&s_last_dirty_irq_pump_insns);
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        uint32_t saved_pc = g_dirty_safe_resume_pc, saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = pc;
        g_cosim_dirty_pump_site = uint32_t(site);
        cpu->pc = pc;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved_pc;
        g_cosim_dirty_pump_site = saved_site;
    } else {
        cpu->pc = pc;
    }
    if (g_psx_call_bail) return 1;
    if (cpu->pc == 0) {
        ++g_async_rfe_fire_count;
    } else if ((cpu->pc & 0x1FFFFFFFu) != (pc & 0x1FFFFFFFu)) {
        return 1;
    }
    cpu->pc = pc;
    return 0;
}

int interp_enter_compiled(CPUState *cpu, uint32_t addr) {
    const GameDispatchEntry *e = psx_game_native_entry(addr);
    if (!e) return 0;
    if (mixed_owner_on() && plat_thread_stack_in_use() > size_t(dirty_ram_mixed_stack_limit_kb()) * 1024u) {
        // Too deep in interpreter/translated nesting: unwind to the
        // dispatcher, which runs addr again from a shallow stack.
        cpu->pc = addr;
        g_psx_call_bail = 1;
        return 1;
    }
    dirty_ram_diag_note_reentry(addr);
    run_compiled_entry(cpu, e);
    return 1;
}

int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t ret, uint32_t *next) {
    int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    cpu->pc = 0;
    psx_dispatch_call(cpu, target, ret);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (cpu->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    if (dirty_ram_pump_boundary(cpu, ret, 5)) return 1;
    cpu->pc = 0;
    *next = ret;
    return 0;
}

int dirty_ram_transfer_pump(CPUState *cpu, uint32_t target) {
    pump_at(cpu, target, 1);
    if (g_psx_call_bail) return 1;
    if (cpu->pc == 0) {
        ++g_async_rfe_fire_count;
    } else if (cpu->pc != target) {
        return 1;
    }
    cpu->pc = target;
    return 0;
}

}  // extern "C"

namespace {

// How a call from interpreted code ended, as the call/return watch records
// it: 1 interpretation follows; 2-5 a translated callee bailed, left a
// pending pc, broke the calling convention or returned; 6 an override ran
// it; 7-10 the same four for an overlay callee; 11-13 the non-local
// dispatch's codes; 14 local dirty code; 256 added when the interrupt check
// at the return point moved the pending pc.
constexpr uint32_t kCallMovedAtReturn = 256;

int call_routes(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t sp_before, int kind, uint32_t *next,
                uint32_t *code) {
    const uint32_t ret = pc + 8;
    *code = 1;
    if (g_precise_mode || g_ls_replay_active || in_span(pc) || kind == DIRTY_RAM_CALL_JALR_OTHER) return 1;
    // Native callees, in order: an override, intact translated text, an
    // overlay module. A pending kernel load never crosses into them.
    dirty_ram_ld_delay_flush_pending(cpu->gpr);
    uint32_t base = 0;
    cpu->pc = 0;
    if (g_psx_func_override_hook && g_psx_func_override_hook(cpu, target & 0x1FFFFFFFu)) {
        // Handled as if the guest function had returned to RA.
        cpu->pc = 0;
        base = 6;
    }
    // Forced interpretation lets no translated game function run: the
    // answer is known without looking the target up.
    if (!base && !dirty_ram_force_interp()) {
        cpu->pc = 0;
        if (interp_enter_compiled(cpu, target)) base = 2;
    }
    if (!base) {
        cpu->pc = 0;
        if (g_core_native_hooks.overlay_loader_call_native(cpu, target)) base = 7;
    }
    if (base) {
        const bool override = base == 6;
        *code = override ? 6 : base;
        if (g_psx_call_bail) return 1;
        if (cpu->pc != 0) {
            if (!override) *code = base + 1;
            return 1;
        }
        if (psx_call_contract(cpu, ret, sp_before)) {
            if (!override) *code = base + 2;
            return 1;
        }
        if (!override) *code = base + 3;
        cpu->pc = ret;
        if (dirty_ram_pump_boundary(cpu, ret, 5)) {
            *code += kCallMovedAtReturn;
            return 1;
        }
        cpu->pc = 0;
        *next = ret;
        return 0;
    }
    cpu->pc = target;
    if (is_local_dirty_target(target) &&
        (kind == DIRTY_RAM_CALL_JALR || decodable_first_word(fetch_word(target)))) {
        *code = 14;
        return 1;
    }
    const int left = dispatch_nonlocal_call(cpu, target, ret, next);
    *code = uint32_t(g_nl_exit_code);
    if (left && *code == 13) *code += kCallMovedAtReturn;
    return left;
}

uint32_t freeze_watch_entries() {
    uint64_t entries = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, nullptr);
    return uint32_t(entries);
}

}  // namespace

extern "C" {

int dirty_ram_call_protocol(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t sp_before, int kind,
                            uint32_t *next) {
    uint32_t code = 0;
    // An unarmed watch (lo not below hi) holds no pc.
    if (pc < g_callret_lo || pc >= g_callret_hi)
        return call_routes(cpu, pc, target, sp_before, kind, next, &code);
    // The call/return watch: the state at the call, then how it ended.
    CallRetRecord &r = g_callret_ring[g_callret_seq++ % 64];
    r = CallRetRecord{};
    r.cyc = psx_get_cycle_count();
    r.f = uint32_t(s_frame_count);
    r.pc = pc;
    r.tgt = target;
    r.sp_b = cpu->gpr[29];
    r.ra_b = cpu->gpr[31];
    r.s0_b = cpu->gpr[16];
    r.s3_b = cpu->gpr[19];
    const uint64_t statics = g_dispatch_static_hits, blocks = g_dirty_ram_blocks_run;
    const uint32_t entries = freeze_watch_entries();
    const int left = call_routes(cpu, pc, target, sp_before, kind, next, &code);
    r.path = code;
    r.pc_a = cpu->pc;
    r.ra_a = cpu->gpr[31];
    r.sp_a = cpu->gpr[29];
    r.s0_a = cpu->gpr[16];
    r.s3_a = cpu->gpr[19];
    r.v0_a = cpu->gpr[2];
    r.bail = g_psx_call_bail;
    r.rfe = g_rfe_escape_pending;
    r.esc = g_exc_escape_reason;
    r.in_exc = uint32_t(psx_get_in_exception());
    r.dstatic = uint32_t(g_dispatch_static_hits - statics);
    r.dblocks = uint32_t(g_dirty_ram_blocks_run - blocks);
    r.dexc = freeze_watch_entries() - entries;
    r.last_func = g_debug_current_func_addr;
    return left;
}

}  // extern "C"

namespace {

// Every route of the dirty-RAM dispatch; dirty_ram_dispatch takes the most
// common one, intact translated game text, before it.
__attribute__((noinline)) int dirty_ram_dispatch_all_routes(CPUState *cpu, uint32_t addr, uint32_t ret) {
    if (uint32_t(g_psx_dispatch_depth) > dirty_ram_recursion_limit() && g_psx_dispatch_depth > 0) {
        if (!s_recursion_latched) {
            s_recursion_latched = 1;
            psx_fatal_halt(
                "dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                "dirty_block cycle for the recursing PC)");
        }
        return 0;
    }
    dirty_ram_diag_note_dispatch_site(addr);
    fntrace_maybe_mark_game_started(cpu, addr);
    InterpScope scope;

    if (addr == kSentinel) {
        ++g_sentinel_reach_dirty;
        cpu->pc = 0;
        if (psx_get_in_exception()) psx_exception_longjmp();
        return 1;
    }

    const uint32_t ram = ram_of(addr);
    const bool spanned = in_span(addr);
    // An address the overlay loader was offered and refused is logged with
    // native flag 0 once its interpreted run is over.
    struct FpAfterRun {
        CPUState *cpu;
        uint32_t addr;
        OverlayRegsSnap before;  // filled when offered; left unset otherwise (it is large)
        bool offered = false, interpreted = false;
        FpAfterRun(CPUState *c, uint32_t a) : cpu(c), addr(a) {}
        ~FpAfterRun() {
            if (offered && interpreted) g_core_native_hooks.overlay_fp_log(addr, &before, cpu, 0);
        }
    } fp_log{cpu, addr};
    const bool in_text = psx_game_address_in_text(addr) != 0;
    bool segment_miss = false;
    DirtyRamPcEntry *pc_entry = nullptr;  // spans keep no entries
    if (!spanned) {
        if (const GameDispatchEntry *e = psx_game_native_entry(addr)) {
            cpu->pc = 0;
            run_compiled_entry(cpu, e);
            return 1;
        }
        if (in_text) {
            psx_segment_miss_note(addr, psx_game_is_function_entry, cpu->gpr[31], cpu->gpr[29],
                                  uint32_t(s_frame_count));
            segment_miss = true;
        }
        if (g_core_native_hooks.overlay_fp_enabled()) {
            // The log keeps the loader's candidates, run natively or, after
            // a refused offer, interpreted; clean code below the overlay
            // region is offered without an entry.
            if (g_core_native_hooks.overlay_loader_is_candidate(ram)) {
                g_core_native_hooks.overlay_regs_snap(&fp_log.before, cpu);
                cpu->pc = 0;
                if (g_core_native_hooks.overlay_loader_dispatch(cpu, addr)) {
                    dirty_ram_note_window_dispatch(addr);
                    g_core_native_hooks.overlay_fp_log(addr, &fp_log.before, cpu, 1);
                    return 1;
                }
                fp_log.offered = true;
            } else if (ram >= 0x10000u && ram < g_overlay_region_floor && !dirty_ram_is_dirty(addr)) {
                cpu->pc = 0;
                if (g_core_native_hooks.overlay_loader_dispatch(cpu, addr)) {
                    dirty_ram_note_window_dispatch(addr);
                    return 1;
                }
            }
        } else {
            cpu->pc = 0;
            if (g_core_native_hooks.overlay_loader_dispatch(cpu, addr)) {
                dirty_ram_note_window_dispatch(addr);
                return 1;
            }
        }
        if (!in_text && !dirty_ram_is_dirty(addr)) {
            // Clean RAM runs interpreted where code may live outside the
            // translated game's window: below its text image, in the overlay
            // region, and in the text of a booted program that no
            // translation was made from.
            bool window = ram < g_psx_ram_size &&
                          (ram >= g_overlay_region_floor || (ram >= 0x10000u && ram < g_text_image_lo) ||
                           psx_dispatch_untranslated_text(ram));
            if (!window || !decodable_first_word(fetch_word(addr))) return 0;
            dirty_ram_mark_executable_range(ram, 4);
        }
        cpu->pc = 0;
        if (g_psx_mod_function_entry_hooks && g_core_mod_hooks.psx_mod_function_entry(cpu, addr)) return 1;
        if (g_core_mod_hooks.psx_mod_try_function_replacement(cpu, addr)) return 1;
        pc_entry = dirty_ram_diag_note_entry(cpu, addr);
    }

    // Entry poll: take a pending interrupt before interpreting, and look at
    // least every 64th entry.
    if (entry_poll_on()) {
        uint32_t sr = cpu->cop0[12];
        ++s_interp_entry_poll;
        bool due = ((i_stat & i_mask) != 0 && !psx_get_in_exception() && (sr & 0x401u) == 0x401u) ||
                   (s_interp_entry_poll & 63u) == 63u;
        if (due) {
            cpu->pc = addr;
            psx_check_interrupts_at(cpu, addr);
            if (cpu->pc != addr && cpu->pc != 0) {
                dirty_ram_ld_delay_flush_pending(cpu->gpr);
                return 1;
            }
        }
    }
    cpu->pc = 0;
    dirty_ram_diag_note_run_start(cpu, addr, pc_entry);
    fp_log.interpreted = true;

    // Kernel code and spans are interpreted one block per dispatch.
    const bool one_block = ram < 0x10000u || spanned;
    g_unsupported_seen = 0;
    uint32_t pc = addr;
    uint32_t page = ram_of(pc) >> 12;
    const uint64_t start = g_dirty_ram_insns_run;
    uint64_t n = 0;
    InterpBlockChain chain = {};
    chain.ret = ret;
    chain.start = start;
    chain.last_pump_insns = &s_last_dirty_irq_pump_insns;
    // Whether the run may hand over to translated code at a branch target or
    // a block's end (never while every game function is forced through the
    // interpreter: the text check would say no each time).
    const bool reentry = segment_miss && !dirty_ram_force_interp();
    // Blocks go on from one to the next themselves where every transfer of
    // the run ends up here again (not one block per dispatch, no hand-over
    // to translated code at branch targets).
    InterpBlockChain *const chaining = one_block || reentry ? nullptr : &chain;
    for (;;) {
        uint32_t next;
        int r;
        uint32_t ran = 0;
        // A cached block when nothing needs the instruction step; it ends
        // where the checks below could act (control transfers, page ends,
        // function entries, the return address, the instruction guard).
        if (__builtin_expect(interp_blocks_usable(cpu), 1)) {
            chain.block_pc = 0;
            r = interp_block_run(cpu, pc, ret, DIRTY_RAM_INSN_GUARD - (g_dirty_ram_insns_run - start), &next,
                                 &ran, chaining);
            // Blocks that went on from one to the next: the page is the last one's.
            if (chain.block_pc) page = ram_of(chain.block_pc) >> 12;
        } else {
            r = INTERP_BLOCK_NOT_RUN;
        }
        if (r == INTERP_BLOCK_NOT_RUN) {
            uint32_t insn = psx_interp_fetch(pc);
            r = interp_detail::exec_one(cpu, pc, insn, &next);
            ++g_dirty_ram_insns_run;
            ran = 1;
        }
        n += ran;
        uint32_t target;
        if (__builtin_expect(r >= INTERP_BLOCK_PUMPED, 0)) {
            // The blocks made the transfer's interrupt check as below.
            if (r == INTERP_BLOCK_FINISH) return finish_run(cpu);
            target = cpu->pc;
            goto checked;
        }
        if (__builtin_expect(g_unsupported_seen, 0)) {
            if (n == 1) {
                fp_log.interpreted = false;
                return 0;
            }
            cpu->pc = 0;
            return finish_run(cpu);
        }
        if (r == INTERP_BLOCK_CONTINUE) {
            pc = next;
            page = ram_of(pc) >> 12;
            continue;
        }
        if (r) {
            if (g_psx_call_bail) return finish_run(cpu);
            if (g_rfe_escape_pending) psx_rfe_escape_check(cpu);
            target = cpu->pc;
            if (target == 0) return finish_run(cpu);
            if (r != INTERP_BLOCK_TRANSFER_CHECKED && !psx_interrupts_checked_at_current_cycle(target) &&
                dirty_ram_transfer_pump(cpu, target))
                return finish_run(cpu);
        checked:
            cpu->pc = target;
            uint32_t tram = ram_of(target);
            if ((ret && target == ret) || one_block || tram < 0x10000u ||
                !interp_target_dirty(&chain, target))
                return finish_run(cpu);
            cpu->pc = 0;
            dirty_ram_ld_delay_flush_pending(cpu->gpr);
            const CoreNativeHooks &native = g_core_native_hooks;
            const bool native_ran =
                native.overlay_loader_is_candidate != kCoreNativeHookDefaults.overlay_loader_is_candidate &&
                !interp_target_not_candidate(&chain, target, tram) &&
                native.overlay_loader_dispatch(cpu, target);
            if (native_ran) dirty_ram_note_window_dispatch(target);
            if (native_ran || (reentry && interp_enter_compiled(cpu, target)) ||
                (g_psx_mod_function_entry_hooks && g_core_mod_hooks.psx_mod_function_entry(cpu, target)) ||
                (g_psx_mod_function_replacements != 0 &&
                 g_core_mod_hooks.psx_mod_try_function_replacement(cpu, target))) {
                ++g_dirty_native_handoffs;
                return finish_run(cpu);
            }
            if (((g_dirty_ram_insns_run - start) & 4095u) == 0) {
                g_core_debug_hooks.debug_server_poll();
                g_core_debug_hooks.debug_server_wait_if_paused();
            }
            // A loop made only of branches yields here.
            if (__builtin_expect(g_dirty_ram_insns_run - start >= DIRTY_RAM_INSN_GUARD, 0))
                return guard_yield(cpu, target);
            pc = target;
            page = tram >> 12;
            continue;
        }
        pc = next;
        if (reentry && psx_game_text_native_ok_full(pc)) {
            cpu->pc = 0;
            dirty_ram_ld_delay_flush_pending(cpu->gpr);
            if (interp_enter_compiled(cpu, pc)) return finish_run(cpu);
        }
        if (ret && pc == ret) {
            pump_at(cpu, ret, 2);
            if (cpu->pc == 0) cpu->pc = ret;
            return finish_run(cpu);
        }
        uint32_t pram = ram_of(pc);
        if (pram < 0x10000u && !g_interp_ld_pend_armed && psx_kernel_patch_range_ends_at(pram) &&
            psx_kernel_bless_dispatchable(pram)) {
            cpu->pc = pc;
            return finish_run(cpu);
        }
        if ((pram >> 12) != page) {
            page = pram >> 12;
            if (!dirty_ram_is_dirty(pc) && (!psx_game_address_in_text(pc) || psx_game_text_native_ok(pc))) {
                pump_at(cpu, pc, 3);
                if (cpu->pc == 0) cpu->pc = pc;
                return finish_run(cpu);
            }
        }
        if (__builtin_expect(g_dirty_ram_insns_run - start >= DIRTY_RAM_INSN_GUARD, 0))
            return guard_yield(cpu, pc);
    }
}

}  // namespace

extern "C" {

const GameDispatchEntry *dirty_ram_quick_entry(uint32_t addr) {
    return addr == kSentinel || !dirty_ram_quick_open(addr) ? nullptr : psx_game_native_entry_quick(addr);
}

int dirty_ram_dispatch(CPUState *cpu, uint32_t addr, uint32_t ret) {
    // Intact translated game text outside a span runs at once, with what the
    // full route does before it: the recursion guard (which the full route
    // reports), the game-start note and the interpreter scope's flags.
    // Marking the start may clear the boot's dirty pages, so it comes before
    // the text check (the full route's second look finds it done). With
    // fntrace's own watch clear the game's start is settled.
    const int32_t depth = g_psx_dispatch_depth;
    if (g_fntrace_own_watch && (depth <= 0 || uint32_t(depth) <= dirty_recursion_limit_cached()))
        fntrace_maybe_mark_game_started(cpu, addr);
    if (const GameDispatchEntry *e = dirty_ram_quick_entry(addr)) {
        const uint32_t phys = addr & 0x1FFFFFFFu;
        if (__builtin_expect(phys == 0x0001A954u || phys == 0x00046264u, 0))
            dirty_ram_diag_note_dispatch_site(addr);
        InterpScope scope;
        cpu->pc = 0;
        run_compiled_entry(cpu, e);
        return 1;
    }
    return dirty_ram_dispatch_all_routes(cpu, addr, ret);
}

int dirty_ram_run_span(CPUState *cpu, uint32_t lo, uint32_t hi, uint64_t budget) {
    if (!cpu || (lo & 3u) || (hi & 3u) || g_dirty_span_hi != 0 || (lo & 0x1FFFFFFFu) >= (hi & 0x1FFFFFFFu) ||
        (lo ^ hi) > 0x1FFFFFFFu) {
        span_fail(6, cpu ? cpu->pc : 0, lo, hi, 0, 0, 0);
        return 0;
    }
    g_dirty_span_lo = lo & 0x1FFFFFFFu;
    g_dirty_span_hi = hi & 0x1FFFFFFFu;
    cpu->pc = lo;
    const uint64_t start = g_dirty_ram_insns_run;
    uint32_t ra = cpu->gpr[31];
    auto fail = [&](uint32_t reason, uint32_t pc, uint32_t opcode) {
        g_dirty_span_lo = g_dirty_span_hi = 0;
        dirty_ram_ld_delay_flush_pending(cpu->gpr);
        span_fail(reason, pc, lo, hi, ra, opcode, g_dirty_ram_insns_run - start);
        return 0;
    };
    for (;;) {
        uint32_t pc = cpu->pc;
        if (pc == 0) return fail(1, pc, 0);
        if (g_psx_call_bail) return fail(3, pc, 0);
        if ((pc & 0x1FFFFFFFu) == g_dirty_span_hi && pc == hi) break;
        if (!in_span(pc)) {
            uint32_t site = ra - 8;
            bool ra_ok = in_span(ra) || ra == hi;
            if (!in_span(site) || !ra_ok) return fail(2, pc, 0);
            uint32_t w = fetch_word(site);
            bool call = (w >> 26) == 3 || ((w >> 26) == 0 && (w & 0x3Fu) == 9);
            if (!call) return fail(2, pc, w >> 26);
            cpu->pc = 0;
            psx_dispatch_call(cpu, pc, ra);
            if (g_psx_call_bail) return fail(3, pc, 0);
            if (cpu->pc != 0 && cpu->pc != ra) return fail(7, pc, 0);
            cpu->pc = ra;
            ra = cpu->gpr[31];
            continue;
        }
        if (g_dirty_ram_insns_run - start > budget) return fail(4, pc, 0);
        if (!dirty_ram_dispatch(cpu, pc, hi)) return fail(5, pc, 0);
        ra = cpu->gpr[31];
        if (cpu->pc == hi) break;
    }
    g_dirty_span_lo = g_dirty_span_hi = 0;
    dirty_ram_ld_delay_flush_pending(cpu->gpr);
    return 1;
}

}  // extern "C"
