#pragma once
// The interpreter's instruction step as an inline function, shared by the
// out-of-line exec_one_fetched and the dirty-RAM dispatch's loop (which
// calls it once per instruction and gains from having it inline). Private
// to the core; everyone else calls exec_one_fetched.
//
// One step: pending kernel load, mod instruction hook, immediate patch and
// draw-distance clamp, execution evidence, instruction fetch through the
// cache, the instruction step with its load-overlap credit, then the
// instruction itself. While widescreen sites are live
// (g_interp_ws_sites_live) the widescreen engine may replace the results of
// particular instruction kinds at its configured sites, and the backdrop
// preload may complete an ADDI, ADDIU, ADDU or OR. Branches run their delay
// slot inside the branch; calls go through the dirty-RAM dispatch's call
// protocol.

#include "core/interpreter.h"

#include <cstring>
#include <initializer_list>

#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/draw_distance_clamps.h"
#include "core/exec_neighbours.h"
#include "core/imm_patch_sites.h"
#include "core/interp_pgxp.h"
#include "core/interp_ws_sites.h"
#include "core/memory_timing.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_inline.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "psx_traps.h"

namespace interp_detail {

// Pending load of the kernel/BIOS load-delay emulation (armed flag:
// g_interp_ld_pend_armed).
extern uint32_t s_ld_pend_rt;
extern uint32_t s_ld_pend_val;
extern int s_ld_pend_age;

// Register fields an instruction touches: 1 rs, 2 rt, 4 rd, 8 r31.
inline constexpr uint8_t kRoleRs = 1, kRoleRt = 2, kRoleRd = 4, kRoleRa = 8;

constexpr auto make_special_roles() {
    struct T {
        uint8_t v[64]{};
    } t;
    for (int f : {0, 2, 3}) t.v[f] = kRoleRt | kRoleRd;
    for (int f : {4, 6, 7}) t.v[f] = kRoleRs | kRoleRt | kRoleRd;
    for (int f : {8, 9}) t.v[f] = kRoleRs | kRoleRd;
    for (int f : {16, 18}) t.v[f] = kRoleRd;
    for (int f : {17, 19}) t.v[f] = kRoleRs;
    for (int f = 24; f <= 27; ++f) t.v[f] = kRoleRs | kRoleRt;
    for (int f = 32; f <= 39; ++f) t.v[f] = kRoleRs | kRoleRt | kRoleRd;
    t.v[42] = t.v[43] = kRoleRs | kRoleRt | kRoleRd;
    return t;
}

constexpr auto make_primary_roles() {
    struct T {
        uint8_t v[64]{};
    } t;
    t.v[1] = kRoleRs;
    t.v[3] = kRoleRa;
    t.v[4] = t.v[5] = kRoleRs | kRoleRt;
    t.v[6] = t.v[7] = kRoleRs;
    for (int o = 8; o <= 14; ++o) t.v[o] = kRoleRs | kRoleRt;
    t.v[15] = kRoleRt;
    for (int o = 32; o <= 38; ++o) t.v[o] = kRoleRs;
    for (int o : {40, 41, 42, 43, 46}) t.v[o] = kRoleRs | kRoleRt;
    return t;
}

inline constexpr auto kSpecialRoles = make_special_roles();
inline constexpr auto kPrimaryRoles = make_primary_roles();

// Index of a register's credit; register 0 maps to the sink entry 32,
// which nothing reads, so clearing it changes nothing.
inline uint32_t credit_index(uint32_t reg) { return reg | (uint32_t(reg == 0) << 5); }

// The instruction step: overlap credit or one cycle, the credits of the
// registers the instruction names are cleared, then the previous load
// retires and leaves its credit. Always inline: every instruction runs it,
// and the inlined batched charge makes it look too big to the compiler.
__attribute__((always_inline)) inline void insn_step(CPUState *cpu, uint32_t role, uint32_t rs, uint32_t rt,
                                                     uint32_t rd) {
    uint8_t *credit = &cpu->ld_credit[cpu->ld_slot];
    if (*credit)
        --*credit;
    else if (__builtin_expect(!g_ls_replay_active, 1))
        psx_cyc_charge(1);
    uint8_t *c = cpu->ld_credit;
    c[(role & kRoleRs) ? credit_index(rs) : 32] = 0;
    c[(role & kRoleRt) ? credit_index(rt) : 32] = 0;
    c[(role & kRoleRd) ? credit_index(rd) : 32] = 0;
    c[(role & kRoleRa) ? 31 : 32] = 0;
    uint8_t pending = cpu->ld_pending_reg;
    cpu->ld_credit[pending] = uint8_t(cpu->ld_pending_value);
    cpu->ld_last_reg = pending;
    cpu->ld_slot |= pending & 31;
    cpu->ld_pending_reg = PSX_LD_NO_REG;
}

// MULT, MULTU, DIV or DIVU (SPECIAL function 0x18 to 0x1B) of s by t: HI
// and LO now, and the cycles until they may be read.
__attribute__((always_inline)) inline uint32_t muldiv_result(CPUState *cpu, uint32_t funct, uint32_t s,
                                                             uint32_t t) {
    switch (funct) {
        case 0x18: {
            const uint64_t p = uint64_t(int64_t(int32_t(s)) * int64_t(int32_t(t)));
            cpu->lo = uint32_t(p);
            cpu->hi = uint32_t(p >> 32);
            return psx_mult_latency_s(int32_t(s));
        }
        case 0x19: {
            const uint64_t p = uint64_t(s) * uint64_t(t);
            cpu->lo = uint32_t(p);
            cpu->hi = uint32_t(p >> 32);
            return psx_mult_latency_u(s);
        }
        case 0x1A: {
            const int32_t n = int32_t(s), d = int32_t(t);
            if (d == 0) {
                cpu->lo = n < 0 ? 1u : 0xFFFFFFFFu;
                cpu->hi = s;
            } else if (s == 0x80000000u && d == -1) {
                cpu->lo = 0x80000000u;
                cpu->hi = 0;
            } else {
                cpu->lo = uint32_t(n / d);
                cpu->hi = uint32_t(n % d);
            }
            return 37;
        }
        default:
            if (t == 0) {
                cpu->lo = 0xFFFFFFFFu;
                cpu->hi = s;
            } else {
                cpu->lo = s / t;
                cpu->hi = s % t;
            }
            return 37;
    }
}

// RAM offset of a guest address, or the physical address outside RAM.
inline uint32_t ram_offset(uint32_t addr) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    return (phys & 0x1F800000u) == 0 ? (phys & g_psx_ram_mask) : phys;
}

inline bool in_delay_region(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) == 0) return (phys & g_psx_ram_mask) < 0x10000u;
    return phys - 0x1FC00000u < 0x80000u;
}

inline void ld_make_visible(uint32_t *r) {
    g_interp_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    if (s_ld_pend_rt) r[s_ld_pend_rt] = s_ld_pend_val;
    r[0] = 0;
}

// Writes a load result; in the kernel area and the BIOS ROM the value only
// becomes visible one instruction later.
inline void load_result(uint32_t *r, uint32_t pc, uint32_t rt, uint32_t value) {
    if (rt == 0) return;
    if (__builtin_expect(!in_delay_region(pc), 1)) {
        r[rt] = value;
        return;
    }
    // A load still pending (issued by the previous instruction) completes
    // first, whatever its register: a second load into the same register
    // then arrives one instruction after it instead of being lost.
    if (g_interp_ld_pend_armed) ld_make_visible(r);
    if (value == r[rt]) return;
    g_interp_ld_pend_armed = 1;
    s_ld_pend_rt = rt;
    s_ld_pend_val = value;
    s_ld_pend_age = 0;
}

__attribute__((noinline, cold)) int unsupported(uint32_t pc, uint32_t insn, const char *reason);

// Address error: code 4 for loads and instruction addresses, 5 for stores.
__attribute__((noinline, cold)) int address_error(CPUState *cpu, uint32_t pc, uint32_t bad, uint32_t code);

// Halfword and word loads read RAM directly under the rules of translated
// code's loads (psx_native_span_ok): while the load/store shadow, data-shard
// recording, the RAM read watch or a DMA transfer is active they take the
// bus, so the watch and the DMA attribution see interpreted loads too. addr
// is aligned for its width, so the access lies inside RAM.
inline bool direct_ram_load_ok(uint32_t addr, uint32_t bytes) { return psx_native_span_ok(addr, bytes) != 0; }

// LH/LHU/LW/LWL/LWR data: the translated code's inline timed RAM load, or
// the slow timed loads elsewhere. addr is aligned for its width.
inline uint32_t load_word(CPUState *cpu, uint32_t addr, uint32_t rt, uint32_t rs) {
    if (direct_ram_load_ok(addr, 4)) {
        if (psx_load_delay_on()) psx_cyc_timed_load_issue(cpu, rt, 1u << rs);
        uint32_t v;
        std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 4);
        return v;
    }
    return psx_cyc_load_word_slow(cpu, addr, rt, 1u << rs);
}

inline uint32_t load_half(CPUState *cpu, uint32_t addr, uint32_t rt, uint32_t rs) {
    if (direct_ram_load_ok(addr, 2)) {
        if (psx_load_delay_on()) psx_cyc_timed_load_issue(cpu, rt, 1u << rs);
        uint16_t v;
        std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 2);
        return v;
    }
    return psx_cyc_load_half_slow(cpu, addr, rt, 1u << rs);
}

inline uint32_t data_address(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t base, int32_t imm) {
    uint32_t addr = base + uint32_t(imm);
    if (__builtin_expect(g_psx_mod_instruction_hooks != 0, 0))
        addr = g_core_mod_hooks.psx_mod_memory_address(cpu, pc, insn, addr);
    return addr;
}

// After a write to SR or Cause: a software interrupt that is pending and
// enabled with interrupts on is taken right after the MTC0.
__attribute__((noinline, cold)) int cop0_interrupt_check(CPUState *cpu, uint32_t pc);

// Conditional branch: the condition was evaluated before the delay slot.
inline int branch(CPUState *cpu, uint32_t pc, bool taken, uint32_t target) {
    exec_delay_slot(cpu, pc + 4);
    cpu->pc = taken ? target : pc + 8;
    return 1;
}

// kPgxp: the form that runs while precise-vertex tracking is active, which
// keeps each instruction's operands and memory access for its hook; the
// other form is the plain interpreter.
template <bool kPgxp>
__attribute__((always_inline)) inline int exec_one_impl(CPUState *cpu, uint32_t pc, uint32_t insn,
                                                        uint32_t *next) {
    *next = pc + 4;
    uint32_t *r = cpu->gpr;
    const uint32_t orig = insn;  // memory-address hooks see the word as fetched
    uint32_t op = insn >> 26;
    uint32_t rs = (insn >> 21) & 31u;
    uint32_t rt = (insn >> 16) & 31u;
    uint32_t rd = (insn >> 11) & 31u;

    // A kernel load issued two instructions ago becomes visible; one issued
    // by the previous instruction stays hidden, except that LWL/LWR merge
    // with it.
    if (__builtin_expect(g_interp_ld_pend_armed, 0)) {
        if (s_ld_pend_age == 1 || ((op == 0x22 || op == 0x26) && rt == s_ld_pend_rt))
            ld_make_visible(r);
        else
            s_ld_pend_age = 1;
    }
    if (__builtin_expect(g_psx_mod_instruction_hooks != 0, 0))
        g_core_mod_hooks.psx_mod_instruction(cpu, pc, insn);
    if (__builtin_expect(g_psx_mod_immediate_live != 0, 0)) {
        insn = psx_mod_immediate_patch(pc, insn);
        op = insn >> 26;
        rs = (insn >> 21) & 31u;
        rt = (insn >> 16) & 31u;
        rd = (insn >> 11) & 31u;
    }
    if (__builtin_expect(g_psx_draw_distance_clamp_live != 0, 0)) psx_draw_distance_apply(cpu, pc, insn);

    // Execution evidence: which instruction words the interpreter has run.
    uint32_t off = ram_offset(pc);
    if (off < g_psx_ram_size && !(pc & 3u)) {
        uint32_t &w = g_dirty_ram_exec_pc_bitmap[off >> 7];
        uint32_t bit = 1u << ((pc >> 2) & 31u);
        if (__builtin_expect(!(w & bit), 0)) {
            w |= bit;
            g_dirty_ram_exec_page_bitmap[off >> 17] |= 1u << ((off >> 12) & 31u);
            g_ram_store_note_pages[off >> 12] = 1;
        }
    }

    // Instruction fetch through the cache.
    if (__builtin_expect(!g_ls_replay_active, 1)) {
        if (__builtin_expect(g_psx_icache_active < 0, 0))
            psx_icache_fetch(cpu, pc);
        else if (g_psx_icache_active && g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc)
            psx_icache_fetch_miss(cpu, pc);
    }

    const uint32_t funct = insn & 0x3Fu;
    if (op < 0x20 || op > 0x26) {
        uint32_t role = op == 0 ? kSpecialRoles.v[funct] : kPrimaryRoles.v[op];
        if (op == 1 && (rt & 0x1Eu) == 0x10u) role |= kRoleRa;
        insn_step(cpu, role, rs, rt, rd);
    }

    const int32_t simm = int32_t(int16_t(insn & 0xFFFFu));
    const uint32_t uimm = insn & 0xFFFFu;
    // Operand values and the memory access, for precise-vertex tracking
    // (dead in the plain form).
    const uint32_t rsv = kPgxp ? r[rs] : 0, rtv = kPgxp ? r[rt] : 0;
    uint32_t pg_addr = 0, pg_val = 0;
    switch (op) {
        case 0x00: {
            const uint32_t sa = (insn >> 6) & 31u;
            switch (funct) {
                case 0x00:
                    r[rd] = r[rt] << sa;
                    break;
                case 0x02:
                    r[rd] = r[rt] >> sa;
                    break;
                case 0x03:
                    r[rd] = uint32_t(int32_t(r[rt]) >> sa);
                    break;
                case 0x04:
                    r[rd] = r[rt] << (r[rs] & 31u);
                    break;
                case 0x06:
                    r[rd] = r[rt] >> (r[rs] & 31u);
                    break;
                case 0x07:
                    r[rd] = uint32_t(int32_t(r[rt]) >> (r[rs] & 31u));
                    break;
                case 0x08: {  // JR
                    uint32_t target = r[rs];
                    if (target & 3u) return address_error(cpu, pc, target, 4);
                    exec_delay_slot(cpu, pc + 4);
                    cpu->pc = target;
                    return 1;
                }
                case 0x09: {  // JALR
                    uint32_t target = r[rs];
                    if (target & 3u) return address_error(cpu, pc, target, 4);
                    uint32_t sp_before = r[29];
                    r[rd] = pc + 8;
                    r[0] = 0;
                    exec_delay_slot(cpu, pc + 4);
                    cpu->pc = target;
                    return dirty_ram_call_protocol(cpu, pc, target, sp_before,
                                                   rd == 31 ? DIRTY_RAM_CALL_JALR : DIRTY_RAM_CALL_JALR_OTHER,
                                                   next);
                }
                case 0x0C: {  // SYSCALL
                    cpu->pc = pc;
                    psx_syscall(cpu, insn >> 6);
                    r[0] = 0;
                    return cpu->pc != 0 ? 1 : 0;
                }
                case 0x0D:
                    psx_break(cpu, insn >> 6, pc);
                case 0x10:
                    psx_muldiv_stall(cpu);
                    r[rd] = cpu->hi;
                    break;
                case 0x11:
                    cpu->hi = r[rs];
                    break;
                case 0x12:
                    psx_muldiv_stall(cpu);
                    r[rd] = cpu->lo;
                    break;
                case 0x13:
                    cpu->lo = r[rs];
                    break;
                case 0x18:
                case 0x19:
                case 0x1A:
                case 0x1B:
                    psx_muldiv_set(cpu, muldiv_result(cpu, funct, r[rs], r[rt]));
                    break;
                case 0x20:
                    r[rd] = r[rs] + r[rt];
                    break;  // ADD (no overflow trap, as translated game code)
                case 0x21:  // ADDU; the backdrop preload may complete it (also OR, ADDI, ADDIU)
                    if (__builtin_expect(g_interp_ws_sites_live != 0, 0) &&
                        interp_ws_backdrop_preload(cpu, pc, insn))
                        return 0;
                    r[rd] = r[rs] + r[rt];
                    break;
                case 0x22:  // SUB
                case 0x23: {
                    uint32_t v = r[rs] - r[rt];
                    if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_sub(pc, insn, r, v);
                    r[rd] = v;
                    break;
                }
                case 0x24: {
                    uint32_t v = r[rs] & r[rt];
                    if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_and(pc, insn, r, v);
                    r[rd] = v;
                    break;
                }
                case 0x25:
                    if (__builtin_expect(g_interp_ws_sites_live != 0, 0) &&
                        interp_ws_backdrop_preload(cpu, pc, insn))
                        return 0;
                    r[rd] = r[rs] | r[rt];
                    break;
                case 0x26:
                    r[rd] = r[rs] ^ r[rt];
                    break;
                case 0x27:
                    r[rd] = ~(r[rs] | r[rt]);
                    break;
                case 0x2A: {
                    uint32_t v = int32_t(r[rs]) < int32_t(r[rt]) ? 1u : 0u;
                    if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_slt(cpu, pc, insn, v);
                    r[rd] = v;
                    break;
                }
                case 0x2B: {
                    uint32_t v = r[rs] < r[rt] ? 1u : 0u;
                    if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_sltu(pc, insn, r, v);
                    r[rd] = v;
                    break;
                }
                default:
                    break;  // undefined functions do nothing
            }
            r[0] = 0;
            if constexpr (kPgxp) interp_pgxp_special(cpu, insn, rsv, rtv);
            return 0;
        }
        case 0x01: {  // REGIMM
            bool taken;
            switch (rt) {
                case 0x00:
                case 0x10:
                    taken = int32_t(r[rs]) < 0;
                    break;
                case 0x01:
                case 0x11:
                    taken = int32_t(r[rs]) >= 0;
                    break;
                default:
                    return unsupported(pc, insn, "REGIMM rt");
            }
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) taken = interp_ws_regimm(pc, insn, r) != 0;
            if (rt & 0x10u) r[31] = pc + 8;
            return branch(cpu, pc, taken, pc + 4 + (uint32_t(simm) << 2));
        }
        case 0x02:  // J
            exec_delay_slot(cpu, pc + 4);
            cpu->pc = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
            return 1;
        case 0x03: {  // JAL
            uint32_t target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
            uint32_t sp_before = r[29];
            r[31] = pc + 8;
            exec_delay_slot(cpu, pc + 4);
            cpu->pc = target;
            return dirty_ram_call_protocol(cpu, pc, target, sp_before, DIRTY_RAM_CALL_JAL, next);
        }
        case 0x04: {
            bool taken = r[rs] == r[rt];
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) taken = interp_ws_beq(pc, taken) != 0;
            return branch(cpu, pc, taken, pc + 4 + (uint32_t(simm) << 2));
        }
        case 0x05: {
            bool taken = r[rs] != r[rt];
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0))
                taken = interp_ws_bne(pc, insn, r, taken) != 0;
            return branch(cpu, pc, taken, pc + 4 + (uint32_t(simm) << 2));
        }
        case 0x06:
        case 0x07: {
            bool taken = op == 0x06 ? int32_t(r[rs]) <= 0 : int32_t(r[rs]) > 0;
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0))
                taken = interp_ws_blez_bgtz(pc, insn, r, taken) != 0;
            return branch(cpu, pc, taken, pc + 4 + (uint32_t(simm) << 2));
        }
        case 0x08:  // ADDI (no overflow trap)
        case 0x09:
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) {
                if (interp_ws_backdrop_preload(cpu, pc, insn)) return 0;
                r[rt] = interp_ws_addi(pc, insn, r);
            } else {
                r[rt] = r[rs] + uint32_t(simm);
            }
            break;
        case 0x0A:
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0))
                r[rt] = interp_ws_slti(cpu, pc, insn);
            else
                r[rt] = int32_t(r[rs]) < simm ? 1u : 0u;
            break;
        case 0x0B:
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0))
                r[rt] = interp_ws_sltiu(pc, insn, r);
            else
                r[rt] = r[rs] < uint32_t(simm) ? 1u : 0u;
            break;
        case 0x0C:
            r[rt] = r[rs] & uimm;
            break;
        case 0x0D: {
            uint32_t v = r[rs] | uimm;
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_ori(pc, insn, v);
            r[rt] = v;
            break;
        }
        case 0x0E:
            r[rt] = r[rs] ^ uimm;
            break;
        case 0x0F:
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0))
                r[rt] = interp_ws_lui(pc, insn);
            else
                r[rt] = uimm << 16;
            break;
        case 0x10: {  // COP0
            if (rs & 0x10u) {
                if (funct != 0x10) return unsupported(pc, insn, "COP0 op");
                uint32_t sr = cpu->cop0[12];
                cpu->cop0[12] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
                psx_rfe_mark_escape();
                return 0;
            }
            switch (rs) {
                case 0x00:
                case 0x02:
                    r[rt] = cpu->cop0[rd];
                    cpu->ld_pending_reg = uint8_t(rt);
                    cpu->ld_pending_value = 0;
                    break;
                case 0x04:
                case 0x06:
                    if (rd == 13)
                        psx_cop0_write_cause(cpu, r[rt]);
                    else
                        cpu->cop0[rd] = r[rt];
                    if (rd == 12 || rd == 13) {
                        r[0] = 0;
                        return cop0_interrupt_check(cpu, pc);
                    }
                    break;
                default:
                    return unsupported(pc, insn, "COP0 op");
            }
            break;
        }
        case 0x12: {  // COP2
            if (rs & 0x10u) {
                gte_execute(cpu, insn & 0x1FFFFFFu);
                return 0;
            }
            switch (rs) {
                case 0x00:
                    psx_gte_read(cpu, rt);
                    r[rt] = gte_read_data(cpu, rd);
                    break;
                case 0x02:
                    psx_gte_read(cpu, rt);
                    r[rt] = gte_read_ctrl(cpu, rd);
                    break;
                case 0x04:
                    psx_gte_stall(cpu);
                    gte_write_data(cpu, rd, r[rt]);
                    break;
                case 0x06:
                    psx_gte_stall(cpu);
                    gte_write_ctrl(cpu, rd, r[rt]);
                    break;
                default:
                    return unsupported(pc, insn, "COP2 op");
            }
            break;
        }
        case 0x20: {  // LB
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            uint32_t v = psx_cyc_load_byte(cpu, a, rt, 1u << rs);
            pg_addr = a;
            pg_val = uint32_t(int32_t(int8_t(v)));
            load_result(r, pc, rt, pg_val);
            break;
        }
        case 0x24: {  // LBU
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            uint32_t v = psx_cyc_load_byte(cpu, a, rt, 1u << rs);
            pg_addr = a;
            pg_val = v & 0xFFu;
            load_result(r, pc, rt, pg_val);
            break;
        }
        case 0x21:    // LH
        case 0x25: {  // LHU
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            if (a & 1u) return address_error(cpu, pc, a, 4);
            uint32_t v = load_half(cpu, a, rt, rs) & 0xFFFFu;
            v = op == 0x21 ? uint32_t(int32_t(int16_t(v))) : v;
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_load(pc, 0, v);
            pg_addr = a;
            pg_val = v;
            load_result(r, pc, rt, v);
            break;
        }
        case 0x23: {  // LW
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            if (a & 3u) return address_error(cpu, pc, a, 4);
            uint32_t v = load_word(cpu, a, rt, rs);
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_load(pc, 1, v);
            pg_addr = a;
            pg_val = v;
            load_result(r, pc, rt, v);
            break;
        }
        case 0x22: {  // LWL: the top 1..4 bytes of rt from the low bytes up to a
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            uint32_t w = load_word(cpu, a & ~3u, rt, rs);
            uint32_t sh = (3u - (a & 3u)) * 8u;
            uint32_t keep = sh ? (0xFFFFFFFFu >> (32u - sh)) : 0u;
            pg_addr = a;
            pg_val = (r[rt] & keep) | (w << sh);
            load_result(r, pc, rt, pg_val);
            break;
        }
        case 0x26: {  // LWR: the low 4..1 bytes of rt from a up to the word's end
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            uint32_t w = load_word(cpu, a & ~3u, rt, rs);
            pg_addr = a;
            pg_val = psx_lwr_merge(w, r[rt], a);
            load_result(r, pc, rt, pg_val);
            break;
        }
        case 0x28: {  // SB
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            g_debug_last_store_pc = pc;
            pg_addr = a;
            pg_val = r[rt] & 0xFFu;
            cpu->write8(a, pg_val);
            break;
        }
        case 0x29: {  // SH
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            if (a & 1u) return address_error(cpu, pc, a, 5);
            g_debug_last_store_pc = pc;
            uint16_t v = uint16_t(r[rt] & 0xFFFFu);
            if (__builtin_expect(g_interp_ws_sites_live != 0, 0)) v = interp_ws_sh(pc, v);
            pg_addr = a;
            pg_val = v;
            cpu->write16(a, v);
            break;
        }
        case 0x2B: {  // SW
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            if (a & 3u) return address_error(cpu, pc, a, 5);
            g_debug_last_store_pc = pc;
            pg_addr = a;
            pg_val = r[rt];
            cpu->write32(a, r[rt]);
            break;
        }
        case 0x2A: {  // SWL
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            g_debug_last_store_pc = pc;
            pg_addr = a;
            pg_val = r[rt];
            psx_swl(cpu, a, r[rt]);
            break;
        }
        case 0x2E: {  // SWR
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            g_debug_last_store_pc = pc;
            pg_addr = a;
            pg_val = r[rt];
            psx_swr(cpu, a, r[rt]);
            break;
        }
        case 0x32: {  // LWC2
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            psx_gte_stall(cpu);
            uint32_t v = psx_cyc_lwc2_read(cpu, a);
            gte_write_data(cpu, rt, v);
            pg_addr = a;
            pg_val = v;
            break;
        }
        case 0x3A: {  // SWC2
            uint32_t a = data_address(cpu, pc, orig, r[rs], simm);
            psx_gte_stall(cpu);
            uint32_t v = gte_read_data(cpu, rt);
            g_debug_last_store_pc = pc;
            cpu->write32(a, v);
            gte_precision_store_word(a, rt);
            pg_addr = a;
            pg_val = v;
            break;
        }
        default:
            return unsupported(pc, insn, "primary opcode");
    }
    r[0] = 0;
    if constexpr (kPgxp) interp_pgxp_primary(cpu, insn, rsv, pg_addr, pg_val);
    return 0;
}

// The tracking form, out of line so that the plain form stays as small as
// it was where it is inlined.
int exec_one_pgxp(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next);

// One instruction: precise-vertex tracking off costs this one branch.
__attribute__((always_inline)) inline int exec_one(CPUState *cpu, uint32_t pc, uint32_t insn,
                                                   uint32_t *next) {
    if (__builtin_expect(g_pgxp_active != 0, 0)) return exec_one_pgxp(cpu, pc, insn, next);
    return exec_one_impl<false>(cpu, pc, insn, next);
}

}  // namespace interp_detail
