// psx-translate: translates a guest program we build ourselves (a MIPS I
// ELF from the guest toolchain) into host C++ in the translated-code shape
// the runtime dispatches: one host function per guest function, block
// charges (after the precise-slice question in game code), block-end batch
// flush and interrupt check, span loads and
// callback stores, continuation-form calls with resume points, alias bodies
// for code with several entry points, untranslated stubs on request, and the
// game tables (or, for a ROM image, the BIOS table).
//
//   psx-translate <input.elf> <output-dir> --name <stem>
//                 [--bios | --overlay] [--namespace <ns>] [--register] [--parts <n>] [--stub <symbol>]...
//                 [--ws-site <kind>=<symbol>]... [--instrument <symbol>]... [--native <symbol>]...
//
// Each --native (ROM images only) names a routine that has a hand-written
// native version in the runtime: its translated body is emitted as
// "psx_lle_OpenBIOS_func_XXXXXXXX", and its entry and resume entries call
// psx_bios_native_routine with that body, which runs it while no native
// version is attached and for any resume point the native one does not take.
//
// The game form's functions go to <stem>_full_00.cpp and on: --parts n
// spreads them over n files (00 to n-1) in address order, about the same
// amount of code in each, so that a large program compiles in parallel;
// a file may hold no function at all.
//
// Each --ws-site builds a widescreen cull site into the game code: the
// instruction at <symbol> calls the runtime's widescreen value predicate of
// that kind (psx_ws_sites.h) in place of the game's own test or bound, as
// the interpreter does at the same site from its tables.
//
// With --overlay the program is code the game loads at run time: the output
// is the source of a native overlay module (<stem>_overlay.cpp) whose
// exported "func_XXXXXXXX" functions reach the runtime only through the
// callback table handed to "overlay_init", and its ".ranges" manifest
// (<stem>.ranges) naming each function's code range and CRC-32.
//
// Function boundaries come only from the symbol table: a sized function
// symbol covers its bytes (other symbols inside it become further entries
// of one alias body); any other code symbol runs to the next symbol. Code
// the translator cannot reproduce exactly is refused with a message naming
// the guest address, and nothing is written.
//
// The output includes only the runtime's contract headers (runtime/include)
// and the generated folder's own tables header: that is all a translated
// library has on its include path.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_reader.h"

namespace {

using namespace xlate;

struct Options {
    std::string input, outdir, name, ns;
    bool bios = false, overlay = false, register_at_start = false;
    uint32_t parts = 1;  // game form: files the functions are spread over
    std::set<std::string> stubs;
    std::set<std::string> natives;                              // ROM routines with a native version
    std::vector<std::pair<std::string, std::string>> ws_sites;  // kind, symbol
    std::vector<std::string> instrument;                        // functions given the mod entry prologue
};

struct Refusal {
    uint32_t address;
    std::string why;
};

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
std::string lit(uint32_t v) { return "0x" + hex8(v) + "u"; }

// One stretch of guest code translated as one host body.
struct Stretch {
    uint32_t start = 0, end = 0;    // [start, end)
    std::vector<uint32_t> entries;  // ascending, entries[0] == start
    std::set<uint32_t> leaders;     // block starts
    std::vector<uint32_t> resumes;  // leaders that are not entries
    bool stub = false;
    bool native = false;  // body emitted as the native version's fallback
};

struct Program {
    Options opt;
    Elf elf;
    std::map<uint32_t, uint32_t> words;  // guest address -> instruction word (code sections)
    uint32_t text_lo = 0xFFFFFFFFu, text_hi = 0;
    std::vector<Stretch> stretches;
    std::map<uint32_t, std::string> entry_fn;  // every function entry -> host function name
    std::map<uint32_t, std::string> ws_kind;   // widescreen site address -> kind
    std::set<uint32_t> instrumented;           // entries that first ask the mod runtime
};

// ---- decoding -------------------------------------------------------------

uint32_t op_of(uint32_t i) { return i >> 26; }
uint32_t rs_of(uint32_t i) { return (i >> 21) & 31u; }
uint32_t rt_of(uint32_t i) { return (i >> 16) & 31u; }
uint32_t rd_of(uint32_t i) { return (i >> 11) & 31u; }
uint32_t sa_of(uint32_t i) { return (i >> 6) & 31u; }
uint32_t fn_of(uint32_t i) { return i & 0x3Fu; }
int32_t simm_of(uint32_t i) { return int32_t(int16_t(i & 0xFFFFu)); }

enum class Flow { None, Cond, CondLink, J, Jal, Jr, Jalr };

Flow flow_of(uint32_t i) {
    uint32_t op = op_of(i);
    if (op == 0 && fn_of(i) == 8) return Flow::Jr;
    if (op == 0 && fn_of(i) == 9) return Flow::Jalr;
    if (op == 1) return (rt_of(i) & 0x10u) ? Flow::CondLink : Flow::Cond;
    if (op == 2) return Flow::J;
    if (op == 3) return Flow::Jal;
    if (op >= 4 && op <= 7) return Flow::Cond;
    return Flow::None;
}

bool is_load(uint32_t i) {
    uint32_t op = op_of(i);
    return (op >= 0x20 && op <= 0x26) || op == 0x32;
}

bool is_syscall_or_break(uint32_t i) { return op_of(i) == 0 && (fn_of(i) == 0x0C || fn_of(i) == 0x0D); }

bool writes_status(uint32_t i) {  // MTC0 to SR or Cause
    return op_of(i) == 0x10 && (rs_of(i) == 4 || rs_of(i) == 6) && (rd_of(i) == 12 || rd_of(i) == 13);
}

uint32_t branch_target(uint32_t pc, uint32_t i) {
    Flow f = flow_of(i);
    if (f == Flow::J || f == Flow::Jal) return ((pc + 4) & 0xF0000000u) | ((i & 0x03FFFFFFu) << 2);
    return pc + 4 + (uint32_t(simm_of(i)) << 2);
}

// Registers an instruction may read (a superset is safe: it only makes the
// load-delay check refuse more).
uint32_t reads_mask(uint32_t i) {
    uint32_t op = op_of(i);
    if (op == 0x0F || op == 2 || op == 3) return 0;
    return (1u << rs_of(i)) | (1u << rt_of(i));
}

// ---- emission -------------------------------------------------------------

struct Emitter {
    Program &p;
    std::ostringstream out;
    std::vector<Refusal> &refusals;
    // The body being emitted, when it may hand calls and jumps to other game
    // functions over directly (see psx_dispatch_direct_call); else empty.
    std::string self{};

    // Guest registers are read and written in cpu->gpr, except inside a
    // loop that keeps them in locals (g1..g31) while it runs.
    bool kept = false;
    std::string R(uint32_t n) {
        if (!n) return "0u";
        if (kept) return "g" + std::to_string(n);
        if (p.opt.overlay) return "r[" + std::to_string(n) + "]";
        // Named through the CPU record, so that the compiler sees a register
        // write as no store to any of the runtime's words it has read.
        return "cpu->gpr[" + std::to_string(n) + "]";
    }
    // The note of the storing instruction before a store.
    std::string note_store_pc(uint32_t pc) {
        if (p.opt.overlay) return "    g_debug_last_store_pc = " + lit(pc) + ";\n";
        return "    PSX_BODY_NOTE_STORE_PC(" + lit(pc) + ");\n";
    }
    // The statement that sets guest register n (n != 0) to expr.
    std::string put(uint32_t n, const std::string &expr) {
        if (kept) return "    g" + std::to_string(n) + " = " + expr + ";\n";
        return "    " + R(n) + " = " + expr + ";\n";
    }

    void refuse(uint32_t pc, const std::string &why) { refusals.push_back({pc, why}); }

    uint32_t word(uint32_t pc) { return p.words.at(pc); }

    std::string guest_form(uint32_t a) { return lit(a); }

    // Transfer to a guest address at a block end: a block of this stretch
    // continues inside the body; any other address leaves through pc.
    std::string transfer(const Stretch &s, uint32_t target) {
        if (inside(s, target)) return "goto L_" + hex8(target) + ";";
        if (!self.empty())
            return "{ cpu->pc = " + lit(target) + "; if (psx_dispatch_direct_jump(cpu, " + self +
                   ")) return; goto out; }";
        return "{ cpu->pc = " + lit(target) + "; goto out; }";
    }

    // After a call has set cpu->pc: the callee run from here when it can be,
    // continuing at the return address inside this body when it is one of
    // its blocks.
    std::string direct_call(const Stretch &s, uint32_t ret) {
        if (self.empty()) return "";
        if (ret < s.end && s.leaders.count(ret))
            return "    switch (psx_dispatch_direct_call(cpu, " + lit(ret) + ", " + self +
                   ")) {\n    case 1: goto L_" + hex8(ret) +
                   ";\n    case 2: return;\n    default: break;\n    }\n";
        return "    if (psx_dispatch_direct_jump(cpu, " + self + ")) return;\n";
    }

    std::string block_end(const std::string &next) {
        return "    psx_check_interrupts_block_end(cpu, " + next + ");\n";
    }

    bool inside(const Stretch &s, uint32_t target) {
        return target >= s.start && target < s.end && s.leaders.count(target);
    }

    // The block end before a transfer to target. Into a block of this body,
    // the check and that block's charge are one step, which then goes on
    // past the charge at the block's label.
    std::string block_end_to(const Stretch &s, uint32_t target) {
        if (!inside(s, target)) return block_end(lit(target)) + "    " + transfer(s, target) + "\n";
        // In game code, while slicing, the block end goes on to the block's
        // start, where it asks about its slice before it charges.
        const std::string cost = std::to_string(block_cost(s, target));
        if (sliced())
            return "    if (psx_block_end_to_start(cpu, " + lit(target) + ", " + cost + "u)) goto L_" +
                   hex8(target) + ";\n    goto C_" + hex8(target) + ";\n";
        return "    psx_block_end_charge(cpu, " + lit(target) + ", " + cost + "u);\n    goto C_" +
               hex8(target) + ";\n";
    }

    // The instructions of the block at leader (its delay slot included),
    // and how many of them load.
    uint32_t block_size(const Stretch &s, uint32_t leader, uint32_t *loads_out) {
        uint32_t n = 0, loads = 0;
        for (uint32_t pc = leader; pc < s.end; pc += 4) {
            if (pc != leader && s.leaders.count(pc)) break;
            uint32_t w = word(pc);
            ++n;
            loads += is_load(w);
            if (flow_of(w) != Flow::None) {
                if (pc + 4 < s.end) {
                    ++n;
                    loads += is_load(word(pc + 4));
                }
                break;
            }
        }
        if (loads_out) *loads_out = loads;
        return n;
    }

    uint32_t block_cost(const Stretch &s, uint32_t leader) {
        uint32_t loads = 0;
        const uint32_t n = block_size(s, leader, &loads);
        return p.opt.bios ? 5u * n : n + 2u * loads;
    }

    // A block's start: its charge, which in game code first asks whether
    // the block is to be sliced (with precise slicing on, a block in which
    // an interrupt can be taken is interpreted instead, and the body then
    // leaves for the dispatcher). The question lies on the charge's general
    // way, which slicing makes every block take, so it costs nothing while
    // slicing is off.
    bool sliced() const { return !p.opt.bios && !p.opt.overlay; }
    std::string block_start(const Stretch &s, uint32_t leader) {
        if (!sliced()) return "    psx_cpu_charge(" + std::to_string(block_cost(s, leader)) + "u);\n";
        return "    if (psx_block_start(cpu, " + lit(leader) + ", " +
               std::to_string(block_size(s, leader, nullptr)) + "u, " +
               std::to_string(block_cost(s, leader)) + "u)) goto out;\n";
    }

    // A misaligned data access: BIOS code reports it and leaves; game code
    // takes the address error as the interpreter does. A misaligned jump
    // target is an address error in both.
    void misaligned(uint32_t pc, const std::string &addr, uint32_t mask, uint32_t code, bool jump = false) {
        if (p.opt.bios && !jump)
            out << "    if (__builtin_expect(" << addr << " & " << mask
                << "u, 0)) { psx_unaligned_access(cpu, " << addr << ", " << lit(pc) << "); goto out; }\n";
        else
            out << "    if (__builtin_expect(" << addr << " & " << mask
                << "u, 0)) { raise_address_error(cpu, " << lit(pc) << ", " << addr << ", " << code
                << "); goto out; }\n";
    }

    // BIOS code sees the load delay slot; a load whose next instruction
    // could observe it is refused.
    void check_load_delay(const Stretch &s, uint32_t pc, uint32_t insn, bool in_delay_slot) {
        if (!p.opt.bios || !is_load(insn) || op_of(insn) == 0x32) return;
        uint32_t rt = rt_of(insn);
        if (rt == 0) return;
        if (in_delay_slot || pc + 4 >= s.end) {
            refuse(pc, "load whose delay slot lies outside the straight line");
            return;
        }
        uint32_t next = word(pc + 4);
        uint32_t nop = op_of(next);
        if ((nop == 0x22 || nop == 0x26) && rt_of(next) == rt) return;  // LWL/LWR merge with it
        if (reads_mask(next) & (1u << rt)) refuse(pc, "load delay slot reads the loaded register");
    }

    // One instruction that does not transfer control. Returns false when it
    // left the body unconditionally (BREAK).
    void simple(const Stretch &s, uint32_t pc, uint32_t insn, bool in_delay_slot) {
        const uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
        const uint32_t sa = sa_of(insn), fn = fn_of(insn);
        const int32_t simm = simm_of(insn);
        const uint32_t uimm = insn & 0xFFFFu;
        const std::string imm = lit(uint32_t(simm));
        auto set = [&](uint32_t reg, const std::string &expr) {
            if (reg) out << put(reg, expr);
        };
        check_load_delay(s, pc, insn, in_delay_slot);
        out << "    // " << hex8(pc) << ": " << hex8(insn) << "\n";
        if (p.ws_kind.count(pc) && ws_simple(pc, insn)) return;
        switch (op) {
            case 0x00:
                switch (fn) {
                    case 0x00:
                        set(rd, R(rt) + " << " + std::to_string(sa));
                        return;
                    case 0x02:
                        set(rd, R(rt) + " >> " + std::to_string(sa));
                        return;
                    case 0x03:
                        set(rd, "uint32_t(int32_t(" + R(rt) + ") >> " + std::to_string(sa) + ")");
                        return;
                    case 0x04:
                        set(rd, R(rt) + " << (" + R(rs) + " & 31u)");
                        return;
                    case 0x06:
                        set(rd, R(rt) + " >> (" + R(rs) + " & 31u)");
                        return;
                    case 0x07:
                        set(rd, "uint32_t(int32_t(" + R(rt) + ") >> (" + R(rs) + " & 31u))");
                        return;
                    case 0x0C:
                        if (in_delay_slot) return refuse(pc, "SYSCALL in a branch delay slot");
                        // EPC is the SYSCALL's own address, as the interpreter reports it.
                        out << "    cpu->pc = " << lit(pc)
                            << ";\n    if (psx_syscall(cpu, 0)) goto out;\n    cpu->pc = 0;\n";
                        return;
                    case 0x0D:
                        if (in_delay_slot) return refuse(pc, "BREAK in a branch delay slot");
                        if (p.opt.overlay)
                            return refuse(pc, "BREAK in overlay code (no trap in the module table)");
                        out << "    psx_break(cpu, " << ((insn >> 6) & 0xFFFFFu) << "u, " << lit(pc)
                            << ");\n";
                        return;
                    case 0x10:
                        out << "    psx_muldiv_stall(cpu);\n";
                        set(rd, "cpu->hi");
                        return;
                    case 0x11:
                        out << "    cpu->hi = " << R(rs) << ";\n";
                        return;
                    case 0x12:
                        out << "    psx_muldiv_stall(cpu);\n";
                        set(rd, "cpu->lo");
                        return;
                    case 0x13:
                        out << "    cpu->lo = " << R(rs) << ";\n";
                        return;
                    case 0x18:
                        out << "    { const uint32_t a_ = " << R(rs)
                            << "; const int64_t p_ = int64_t(int32_t(a_)) * int64_t(int32_t(" << R(rt)
                            << "));\n      cpu->lo = uint32_t(p_); cpu->hi = uint32_t(uint64_t(p_) >> 32);\n"
                            << "      psx_muldiv_set(cpu, psx_mult_latency_s(int32_t(a_))); }\n";
                        return;
                    case 0x19:
                        out << "    { const uint32_t a_ = " << R(rs)
                            << "; const uint64_t p_ = uint64_t(a_) * uint64_t(" << R(rt)
                            << ");\n      cpu->lo = uint32_t(p_); cpu->hi = uint32_t(p_ >> 32);\n"
                            << "      psx_muldiv_set(cpu, psx_mult_latency_u(a_)); }\n";
                        return;
                    case 0x1A:
                        out << "    { const int32_t n_ = int32_t(" << R(rs) << "), d_ = int32_t(" << R(rt)
                            << ");\n"
                            << "      if (d_ == 0) { cpu->lo = n_ < 0 ? 1u : 0xFFFFFFFFu; cpu->hi = "
                               "uint32_t(n_); }\n"
                            << "      else if (uint32_t(n_) == 0x80000000u && d_ == -1) { cpu->lo = "
                               "0x80000000u; cpu->hi = 0; }\n"
                            << "      else { cpu->lo = uint32_t(n_ / d_); cpu->hi = uint32_t(n_ % d_); }\n"
                            << "      psx_muldiv_set(cpu, 37); }\n";
                        return;
                    case 0x1B:
                        out << "    { const uint32_t n_ = " << R(rs) << ", d_ = " << R(rt) << ";\n"
                            << "      if (d_ == 0) { cpu->lo = 0xFFFFFFFFu; cpu->hi = n_; }\n"
                            << "      else { cpu->lo = n_ / d_; cpu->hi = n_ % d_; }\n"
                            << "      psx_muldiv_set(cpu, 37); }\n";
                        return;
                    case 0x20:
                    case 0x22:
                        if (p.opt.bios) {
                            const char *o = fn == 0x20 ? "add" : "sub";
                            out << "    { int32_t s_; if (__builtin_" << o << "_overflow(int32_t(" << R(rs)
                                << "), int32_t(" << R(rt)
                                << "), &s_)) { psx_arith_overflow(cpu); goto out; }\n";
                            if (rd) out << "  " << put(rd, "uint32_t(s_)");
                            out << "    }\n";
                            return;
                        }
                        // Game code: signed adds wrap, as the interpreter does.
                        set(rd, R(rs) + (fn == 0x20 ? " + " : " - ") + R(rt));
                        return;
                    case 0x21:
                        set(rd, R(rs) + " + " + R(rt));
                        return;
                    case 0x23:
                        set(rd, R(rs) + " - " + R(rt));
                        return;
                    case 0x24:
                        set(rd, R(rs) + " & " + R(rt));
                        return;
                    case 0x25:
                        set(rd, R(rs) + " | " + R(rt));
                        return;
                    case 0x26:
                        set(rd, R(rs) + " ^ " + R(rt));
                        return;
                    case 0x27:
                        set(rd, "~(" + R(rs) + " | " + R(rt) + ")");
                        return;
                    case 0x2A:
                        set(rd, "int32_t(" + R(rs) + ") < int32_t(" + R(rt) + ") ? 1u : 0u");
                        return;
                    case 0x2B:
                        set(rd, R(rs) + " < " + R(rt) + " ? 1u : 0u");
                        return;
                    default:
                        out << "    // undefined function: no effect\n";
                        return;
                }
            case 0x08:
                if (p.opt.bios) {
                    out << "    { int32_t s_; if (__builtin_add_overflow(int32_t(" << R(rs) << "), int32_t("
                        << simm << "), &s_)) { psx_arith_overflow(cpu); goto out; }\n";
                    if (rt) out << "  " << put(rt, "uint32_t(s_)");
                    out << "    }\n";
                    return;
                }
                [[fallthrough]];
            case 0x09:
                set(rt, R(rs) + " + " + imm);
                return;
            case 0x0A:
                set(rt, "int32_t(" + R(rs) + ") < " + std::to_string(simm) + " ? 1u : 0u");
                return;
            case 0x0B:
                set(rt, R(rs) + " < " + imm + " ? 1u : 0u");
                return;
            case 0x0C:
                set(rt, R(rs) + " & " + lit(uimm));
                return;
            case 0x0D:
                set(rt, R(rs) + " | " + lit(uimm));
                return;
            case 0x0E:
                set(rt, R(rs) + " ^ " + lit(uimm));
                return;
            case 0x0F:
                set(rt, lit(uimm << 16));
                return;
            case 0x10:
                if (rs & 0x10u) {
                    if (fn != 0x10) return refuse(pc, "COP0 operation other than RFE");
                    out << "    { const uint32_t sr_ = cpu->cop0[12]; cpu->cop0[12] = (sr_ & ~0xFu) | ((sr_ "
                           ">> 2) & 0xFu); }\n"
                        << "    psx_rfe_mark_escape();\n";
                    return;
                }
                if (rs == 0 || rs == 2) return set(rt, "cpu->cop0[" + std::to_string(rd) + "]");
                if (rs == 4 || rs == 6) {
                    if (rd == 13)
                        out << "    psx_cop0_write_cause(cpu, " << R(rt) << ");\n";
                    else
                        out << "    cpu->cop0[" << rd << "] = " << R(rt) << ";\n";
                    return;
                }
                return refuse(pc, "COP0 transfer form");
            case 0x12:
                if (rs & 0x10u) {
                    out << "    gte_execute(cpu, " << lit(insn & 0x1FFFFFFu) << ");\n";
                    return;
                }
                switch (rs) {
                    case 0x00:
                        out << "    psx_gte_read(cpu, " << rt << "u);\n";
                        if (rt)
                            out << put(rt, "gte_read_data(cpu, " + std::to_string(rd) + "u)");
                        else
                            out << "    (void)gte_read_data(cpu, " << rd << "u);\n";
                        return;
                    case 0x02:
                        out << "    psx_gte_read(cpu, " << rt << "u);\n";
                        if (rt)
                            out << put(rt, "gte_read_ctrl(cpu, " + std::to_string(rd) + "u)");
                        else
                            out << "    (void)gte_read_ctrl(cpu, " << rd << "u);\n";
                        return;
                    case 0x04:
                        out << "    psx_gte_stall(cpu);\n    gte_write_data(cpu, " << rd << "u, " << R(rt)
                            << ");\n";
                        return;
                    case 0x06:
                        out << "    psx_gte_stall(cpu);\n    gte_write_ctrl(cpu, " << rd << "u, " << R(rt)
                            << ");\n";
                        return;
                    default:
                        return refuse(pc, "COP2 transfer form");
                }
            case 0x20:
            case 0x21:
            case 0x23:
            case 0x24:
            case 0x25:
            case 0x22:
            case 0x26: {
                out << "    {\n    const uint32_t a_ = " << R(rs) << " + " << imm << ";\n";
                if (!p.opt.overlay && op != 0x22 && op != 0x26) {
                    // The RAM load inline, with the alignment among its tests;
                    // the address error and the callback load off that path.
                    const uint32_t bytes = op == 0x23 ? 4 : (op == 0x21 || op == 0x25) ? 2 : 1;
                    out << "    uint32_t v_;\n    if (__builtin_expect(!psx_body_load(a_, " << bytes
                        << "u, &v_), 0)) {\n";
                    if (bytes > 1) misaligned(pc, "a_", bytes - 1, 4);
                    out << "    v_ = cpu->read" << bytes * 8 << "(a_);\n    }\n";
                    std::string v = op == 0x20   ? "uint32_t(int32_t(int8_t(v_)))"
                                    : op == 0x21 ? "uint32_t(int32_t(int16_t(v_)))"
                                                 : "v_";
                    v = ws_load(pc, op, v);
                    if (rt)
                        out << put(rt, v);
                    else
                        out << "    (void)(" << v << ");\n";
                    out << "    }\n";
                    return;
                }
                if (op == 0x21 || op == 0x25) misaligned(pc, "a_", 1, 4);
                if (op == 0x23) misaligned(pc, "a_", 3, 4);
                std::string v;
                switch (op) {
                    case 0x20:
                        v = "uint32_t(int32_t(int8_t(psx_body_load_byte(cpu, a_))))";
                        break;
                    case 0x24:
                        v = "psx_body_load_byte(cpu, a_)";
                        break;
                    case 0x21:
                        v = "uint32_t(int32_t(int16_t(psx_body_load_half(cpu, a_))))";
                        break;
                    case 0x25:
                        v = "psx_body_load_half(cpu, a_)";
                        break;
                    case 0x23:
                        v = "psx_body_load_word(cpu, a_)";
                        break;
                    case 0x22:
                        out << "    const uint32_t w_ = psx_body_load_word(cpu, a_ & ~3u);\n"
                            << "    const uint32_t sh_ = (3u - (a_ & 3u)) * 8u;\n"
                            << "    const uint32_t keep_ = sh_ ? (0xFFFFFFFFu >> (32u - sh_)) : 0u;\n";
                        v = "(" + R(rt) + " & keep_) | (w_ << sh_)";
                        break;
                    case 0x26:
                        out << "    const uint32_t w_ = psx_body_load_word(cpu, a_ & ~3u);\n";
                        v = "psx_lwr_merge(w_, " + R(rt) + ", a_)";
                        break;
                }
                v = ws_load(pc, op, v);
                if (rt)
                    out << put(rt, v);
                else
                    out << "    (void)(" << v << ");\n";
                out << "    }\n";
                return;
            }
            case 0x28:
            case 0x29:
            case 0x2B:
            case 0x2A:
            case 0x2E: {
                out << "    {\n    const uint32_t a_ = " << R(rs) << " + " << imm << ";\n";
                if (!p.opt.overlay && op != 0x2A && op != 0x2E) {
                    // The plain RAM store inline, with the alignment among its
                    // tests; the address error and every other route off that
                    // path. The storing instruction is noted before any call.
                    const uint32_t bytes = op == 0x2B ? 4 : op == 0x29 ? 2 : 1;
                    out << "    const uint32_t v_ = " << R(rt)
                        << (bytes == 4   ? ""
                            : bytes == 2 ? " & 0xFFFFu"
                                         : " & 0xFFu")
                        << ";\n"
                        << "    if (__builtin_expect(psx_body_store(cpu, a_, v_, " << bytes << "u), 1)) {\n"
                        << note_store_pc(pc) << "    } else {\n";
                    if (bytes > 1) misaligned(pc, "a_", bytes - 1, 5);
                    out << note_store_pc(pc) << "    psx_body_store_slow(cpu, a_, v_, " << bytes
                        << "u);\n    }\n    }\n";
                    return;
                }
                if (op == 0x29) misaligned(pc, "a_", 1, 5);
                if (op == 0x2B) misaligned(pc, "a_", 3, 5);
                out << note_store_pc(pc);
                switch (op) {
                    case 0x28:
                        out << "    psx_body_store_byte(cpu, a_, " << R(rt) << " & 0xFFu);\n";
                        break;
                    case 0x29:
                        out << "    psx_body_store_half(cpu, a_, " << R(rt) << " & 0xFFFFu);\n";
                        break;
                    case 0x2B:
                        out << "    psx_body_store_word(cpu, a_, " << R(rt) << ");\n";
                        break;
                    case 0x2A:
                        out << "    psx_swl(cpu, a_, " << R(rt) << ");\n";
                        break;
                    case 0x2E:
                        out << "    psx_swr(cpu, a_, " << R(rt) << ");\n";
                        break;
                }
                out << "    }\n";
                return;
            }
            case 0x32:
                out << "    {\n    const uint32_t a_ = " << R(rs) << " + " << imm << ";\n";
                misaligned(pc, "a_", 3, 4);
                out << "    psx_gte_stall(cpu);\n    gte_write_data(cpu, " << rt
                    << "u, psx_body_load_word(cpu, a_));\n    }\n";
                return;
            case 0x3A:
                out << "    {\n    const uint32_t a_ = " << R(rs) << " + " << imm << ";\n";
                misaligned(pc, "a_", 3, 5);
                out << "    psx_gte_stall(cpu);\n    const uint32_t v_ = gte_read_data(cpu, " << rt << "u);\n"
                    << note_store_pc(pc) << "    psx_body_store_word(cpu, a_, v_);\n"
                    << "    gte_precision_store_word(a_, " << rt << "u);\n    }\n";
                return;
            default:
                return refuse(pc, "instruction the R3000A translation does not cover (opcode " +
                                      std::to_string(op) + ")");
        }
    }

    // ---- widescreen sites --------------------------------------------------

    // The destination and value of an instruction at a widescreen site whose
    // kind replaces a computed value; false when the kind does not apply to
    // this instruction (it is then refused).
    bool ws_simple(uint32_t pc, uint32_t insn) {
        const std::string &kind = p.ws_kind.at(pc);
        const uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn),
                       fn = fn_of(insn);
        const std::string simm = std::to_string(simm_of(insn)), uimm = lit(insn & 0xFFFFu);
        const bool addi = op == 0x08 || op == 0x09, slti = op == 0x0A, sltiu = op == 0x0B;
        const bool slt = op == 0 && fn == 0x2A, sltu = op == 0 && fn == 0x2B;
        uint32_t dest = rt;
        std::string v;
        auto plain_set = [&]() -> std::string {
            if (slti) return "(int32_t(" + R(rs) + ") < " + simm + " ? 1 : 0)";
            if (sltiu) return "(" + R(rs) + " < " + lit(uint32_t(simm_of(insn))) + " ? 1 : 0)";
            if (slt) return "(int32_t(" + R(rs) + ") < int32_t(" + R(rt) + ") ? 1 : 0)";
            return "(" + R(rs) + " < " + R(rt) + " ? 1 : 0)";
        };
        if (kind == "screen_x" && op == 0x0F) {
            v = "psx_ws_cull_lui_hi(" + uimm + ")";
        } else if (kind == "screen_x" && sltiu) {
            v = "uint32_t(psx_ws_cull_sltiu(" + R(rs) + ", " + uimm + "))";
        } else if (kind == "screen_x" && slti && (insn & 0xFFFFu) == 0) {
            v = "uint32_t(psx_ws_cull_bltz_hi(" + R(rs) + "))";
        } else if (kind == "screen_x" && sltu) {
            dest = rd;
            v = "uint32_t(psx_ws_cull_sltu_band(" + R(rs) + ", " + R(rt) + "))";
        } else if ((kind == "bias" || kind == "bias_lower") && addi) {
            v = R(rs) + " + " + lit(uint32_t(simm_of(insn))) + (kind == "bias" ? " + " : " - ") +
                "uint32_t(psx_ws_activation_margin())";
        } else if (kind == "slti" && slti) {
            v = "uint32_t(psx_ws_cull_slti(" + R(rs) + ", " + uimm + "))";
        } else if (kind == "slti_lower" && slti) {
            v = "uint32_t(psx_ws_cull_slti_lower(" + R(rs) + ", " + uimm + "))";
        } else if (kind == "range" && sltiu) {
            v = "(" + R(rs) + " < " + lit(uint32_t(simm_of(insn))) +
                " + 2u * uint32_t(psx_ws_activation_margin()) ? 1u : 0u)";
        } else if (kind == "negsub" && op == 0 && (fn == 0x22 || fn == 0x23) && rs == 0) {
            dest = rd;
            v = "uint32_t(-psx_ws_x_margin()) - " + R(rt);
        } else if (kind == "vxrange" && sltiu) {
            v = "uint32_t(psx_ws_cull_vxrange(" + R(rs) + ", " + uimm + "))";
        } else if (kind == "depth" && slti) {
            v = "(int32_t(" + R(rs) + ") < psx_ws_depth_bound(" + simm + ") ? 1u : 0u)";
        } else if (kind == "depth" && sltiu) {
            v = "(" + R(rs) + " < uint32_t(psx_ws_depth_bound(" + simm + ")) ? 1u : 0u)";
        } else if (kind == "angle" && addi && rs == 0) {
            v = "uint32_t(psx_ws_angle_widen(" + simm + "))";
        } else if (kind == "signed_x_bound" && op == 0x09 && rs == 0) {
            v = "psx_ws_screen_x_bound(" + lit(uint32_t(simm_of(insn))) + ")";
        } else if (kind == "signed_x_bound" && op == 0x0D && rs == 0) {
            v = "psx_ws_screen_x_bound(" + uimm + ")";
        } else if (kind == "signed_x_bound" && op == 0x0F) {
            v = "psx_ws_player_x_bound(" + lit((insn & 0xFFFFu) << 16) + ")";
        } else if ((kind == "keep0" || kind == "keep1") && (slti || sltiu || slt || sltu)) {
            if (slt || sltu) dest = rd;
            v = "uint32_t(psx_ws_cull_keep_result(" + plain_set() + ", " + (kind == "keep1" ? "1" : "0") +
                "))";
        } else if (kind == "plane_nx" || kind == "xclip_load" || kind == "clip_edge_x_load") {
            return false;  // a load: handled where the loaded value is formed
        } else {
            refuse(pc, "widescreen site kind " + kind + " does not fit this instruction");
            return true;
        }
        if (dest) out << put(dest, v);
        return true;
    }

    // The loaded value at a load site.
    std::string ws_load(uint32_t pc, uint32_t op, const std::string &v) {
        auto it = p.ws_kind.find(pc);
        if (it == p.ws_kind.end()) return v;
        const std::string &kind = it->second;
        if (kind == "plane_nx" && op == 0x23) return "psx_ws_plane_nx(" + v + ")";
        if (kind == "xclip_load" && op == 0x23) return "psx_ws_xclip_bound(" + v + ")";
        if (kind == "clip_edge_x_load" && (op == 0x23 || op == 0x21 || op == 0x25))
            return "psx_ws_clip_edge_x(" + v + ", psx_ws_clip_edge_width())";
        refuse(pc, "widescreen site kind " + kind + " does not fit this load");
        return v;
    }

    // The branch condition at a branch site.
    std::string ws_branch(uint32_t pc, uint32_t insn, const std::string &cond) {
        auto it = p.ws_kind.find(pc);
        if (it == p.ws_kind.end()) return cond;
        const std::string &kind = it->second;
        const bool bltz = op_of(insn) == 1 && rt_of(insn) == 0, bgez = op_of(insn) == 1 && rt_of(insn) == 1;
        const std::string x = R(rs_of(insn));
        if (kind == "bltz" && bltz) return "psx_ws_cull_bltz(" + x + ")";
        if (kind == "bgez" && bgez) return "psx_ws_cull_bgez(" + x + ")";
        if (kind == "screen_x" && bltz) return "psx_ws_cull_bltz_hi(" + x + ")";
        // A taken branch at a keep site is dropped while the view is widened.
        if (kind == "branch_keep") return "(" + cond + ") && !(psx_ws_x_margin() > 0)";
        refuse(pc, "widescreen site kind " + kind + " does not fit this branch");
        return cond;
    }

    // The condition of a conditional branch (BLTZ/BGEZ and their linking
    // forms, BEQ, BNE, BLEZ, BGTZ) on the registers as they are named now.
    std::string branch_cond(uint32_t insn) {
        const uint32_t rs = rs_of(insn), rt = rt_of(insn);
        switch (op_of(insn)) {
            case 1:
                return (rt & 1u) ? "int32_t(" + R(rs) + ") >= 0" : "int32_t(" + R(rs) + ") < 0";
            case 4:
                return R(rs) + " == " + R(rt);
            case 5:
                return R(rs) + " != " + R(rt);
            case 6:
                return "int32_t(" + R(rs) + ") <= 0";
            default:
                return "int32_t(" + R(rs) + ") > 0";
        }
    }

    // A control transfer with its delay slot; always closes the block.
    void control(const Stretch &s, uint32_t pc, uint32_t insn) {
        const Flow f = flow_of(insn);
        const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
        if (pc + 4 >= s.end) return refuse(pc, "branch whose delay slot lies outside the function");
        const uint32_t slot = word(pc + 4);
        if (flow_of(slot) != Flow::None) return refuse(pc + 4, "control transfer in a branch delay slot");
        if (is_syscall_or_break(slot)) return refuse(pc + 4, "SYSCALL or BREAK in a branch delay slot");
        const uint32_t ret = pc + 8;
        out << "    // " << hex8(pc) << ": " << hex8(insn) << "\n";
        switch (f) {
            case Flow::Cond:
            case Flow::CondLink: {
                const uint32_t target = branch_target(pc, insn);
                std::string cond = branch_cond(insn);
                if (op_of(insn) == 1 && (rt & 0x0Eu))
                    return refuse(pc, "REGIMM form the R3000A does not have");
                cond = ws_branch(pc, insn, cond);
                out << "    c_ = (" << cond << ") ? 1u : 0u;\n";
                if (f == Flow::CondLink) out << put(31, lit(ret));
                simple(s, pc + 4, slot, true);
                if (inside(s, target) || inside(s, ret)) {
                    out << "    if (c_) {\n" << block_end_to(s, target) << "    }\n" << block_end_to(s, ret);
                    return;
                }
                out << block_end("c_ ? " + lit(target) + " : " + lit(ret));
                out << "    if (c_) " << transfer(s, target) << "\n    " << transfer(s, ret) << "\n";
                return;
            }
            case Flow::J: {
                const uint32_t target = branch_target(pc, insn);
                simple(s, pc + 4, slot, true);
                out << block_end_to(s, target);
                return;
            }
            case Flow::Jal: {
                const uint32_t target = branch_target(pc, insn);
                out << put(31, lit(ret));
                simple(s, pc + 4, slot, true);
                out << block_end(lit(target)) << "    cpu->pc = " << lit(target) << ";\n"
                    << direct_call(s, ret) << "    goto out;\n";
                return;
            }
            case Flow::Jr:
            case Flow::Jalr:
                out << "    t_ = " << R(rs) << ";\n";
                misaligned(pc, "t_", 3, 4, true);
                if (f == Flow::Jalr && rd) out << put(rd, lit(ret));
                simple(s, pc + 4, slot, true);
                out << block_end("t_") << "    cpu->pc = t_;\n";
                if (f == Flow::Jalr)
                    out << direct_call(s, ret);
                else if (rs != 31 && !self.empty())
                    out << "    if (psx_dispatch_direct_jump(cpu, " << self << ")) return;\n";
                out << "    goto out;\n";
                return;
            case Flow::None:
                break;
        }
    }

    // An instruction that only computes on guest registers: no memory, no
    // HI/LO, no coprocessor, no trap, no widescreen site.
    bool register_only(uint32_t pc, uint32_t insn) {
        if (p.ws_kind.count(pc)) return false;
        const uint32_t op = op_of(insn), fn = fn_of(insn);
        if (op == 0) {
            switch (fn) {
                case 0x00:
                case 0x02:
                case 0x03:
                case 0x04:
                case 0x06:
                case 0x07:
                case 0x21:
                case 0x23:
                case 0x24:
                case 0x25:
                case 0x26:
                case 0x27:
                case 0x2A:
                case 0x2B:
                    return true;
                case 0x20:
                case 0x22:
                    return !p.opt.bios;  // the BIOS's signed adds trap on overflow
                default:
                    return false;
            }
        }
        if (op == 0x08) return !p.opt.bios;
        return op >= 0x09 && op <= 0x0F;
    }

    // The block at leader ends in a conditional branch back to itself and
    // computes on guest registers alone: the last instruction of the block
    // (its delay slot) sits at the returned address, else 0.
    uint32_t register_self_loop(const Stretch &s, uint32_t leader) {
        if (p.opt.bios || p.opt.overlay) return 0;
        for (uint32_t pc = leader; pc < s.end; pc += 4) {
            if (pc != leader && s.leaders.count(pc)) return 0;
            const uint32_t w = word(pc);
            const Flow f = flow_of(w);
            if (f == Flow::None) {
                if (!register_only(pc, w)) return 0;
                continue;
            }
            if (f != Flow::Cond || p.ws_kind.count(pc) || branch_target(pc, w) != leader || pc + 4 >= s.end)
                return 0;
            if ((op_of(w) == 1 && (rt_of(w) & 0x1Eu)) || !register_only(pc + 4, word(pc + 4))) return 0;
            return pc + 4;
        }
        return 0;
    }

    // Such a loop runs with the registers it uses in locals: a pass whose
    // block end and charge are the common case (psx_block_end_charge_quick)
    // goes round again without touching memory; otherwise the registers go
    // back to cpu->gpr and the block end takes its usual step. Nothing can
    // look at the registers in between: the passes call nothing. (Precise
    // slicing closes the common case, so that each pass goes to the loop
    // block's start, which asks about its slice.)
    void register_loop(const Stretch &s, uint32_t leader, uint32_t last) {
        std::set<uint32_t> regs;  // the registers the loop names
        for (uint32_t pc = leader; pc <= last; pc += 4) {
            const uint32_t w = word(pc), op = op_of(w);
            regs.insert(rs_of(w));
            if (op != 1 && op != 6 && op != 7) regs.insert(rt_of(w));
            if (op == 0) regs.insert(rd_of(w));
        }
        regs.erase(0);
        const uint32_t branch = last - 4, insn = word(branch);
        const uint32_t cost = block_cost(s, leader);
        out << "    {\n";
        for (uint32_t r : regs) out << "    uint32_t g" << r << " = " << R(r) << ";\n";
        out << "    for (;;) {\n";
        kept = true;
        for (uint32_t pc = leader; pc < branch; pc += 4) simple(s, pc, word(pc), false);
        const std::string cond = branch_cond(insn);
        out << "    // " << hex8(branch) << ": " << hex8(insn) << "\n    c_ = (" << cond << ") ? 1u : 0u;\n";
        simple(s, last, word(last), true);
        kept = false;
        out << "    if (!c_ || !psx_block_end_charge_quick(cpu, " << cost << "u)) break;\n    }\n";
        for (uint32_t r : regs) out << put(r, "g" + std::to_string(r));
        out << "    }\n    if (c_) {\n" << block_end_to(s, leader) << "    }\n" << block_end_to(s, last + 4);
    }

    void body(const Stretch &s, bool alias) {
        self =
            alias || p.opt.bios || p.opt.overlay || s.native ? std::string() : "&" + p.entry_fn.at(s.start);
        out << "    uint32_t *const r = cpu->gpr;\n    uint32_t c_ = 0, t_ = 0;\n    (void)r; (void)c_; "
               "(void)t_;\n";
        if (!p.opt.overlay) out << "    PSX_BODY_STORES_ANYWHERE();\n";
        if (p.opt.bios) out << "    g_psx_last_fn_entry = " << lit(s.start & 0x1FFFFFFFu) << ";\n";
        // An entry comes in with pc 0, which names no resume point: it skips
        // the search of the resume points.
        out << "    {\n        const uint32_t at_ = cpu->pc;\n        cpu->pc = 0;\n";
        out << "        if (at_ != 0) switch (at_) {\n";
        for (uint32_t rp : s.resumes) out << "        case " << lit(rp) << ": goto L_" << hex8(rp) << ";\n";
        out << "        default: break;\n        }\n    }\n";
        if (alias) {
            if (!p.opt.bios) out << "    g_psx_last_fn_entry = entry;\n";
            out << "    switch (entry) {\n";
            for (uint32_t e : s.entries) out << "    case " << lit(e) << ": goto L_" << hex8(e) << ";\n";
            out << "    default: break;\n    }\n";
        } else if (!p.opt.bios) {
            out << "    g_psx_last_fn_entry = " << lit(s.start) << ";\n";
        }
        bool open = false;  // the straight line falls into the next instruction
        for (uint32_t pc = s.start; pc < s.end; pc += 4) {
            const uint32_t insn = word(pc);
            if (s.leaders.count(pc)) {
                if (open) out << block_end_to(s, pc);
                // C_: where a block end that already charged this block goes on.
                out << "L_" << hex8(pc) << ":\n"
                    << block_start(s, pc) << "C_" << hex8(pc) << ": __attribute__((unused));\n";
                open = true;
                if (const uint32_t last = register_self_loop(s, pc)) {
                    register_loop(s, pc, last);
                    pc = last;
                    open = false;
                    continue;
                }
            } else if (!open) {
                continue;  // the delay slot of the branch just emitted
            }
            if (flow_of(insn) != Flow::None) {
                control(s, pc, insn);
                open = false;
                continue;
            }
            simple(s, pc, insn, false);
            if (op_of(insn) == 0 && fn_of(insn) == 0x0D) open = false;  // BREAK does not return
        }
        if (open) {
            // Runs on into the next function without a jump: no flush, no check.
            auto next = p.entry_fn.find(s.end);
            if (!p.opt.bios && !p.opt.overlay && next != p.entry_fn.end())
                out << "    if (psx_game_text_native_ok(" << lit(s.end) << ")) { " << next->second
                    << "(cpu); goto out; }\n";
            out << "    cpu->pc = " << lit(s.end) << ";\n    goto out;\n";
        }
    }
};

// ---- cutting the program into stretches ---------------------------------

bool load_program(Program &p, std::vector<Refusal> &refusals, std::string &error) {
    auto elf = read_elf(p.opt.input, error);
    if (!elf) return false;
    p.elf = std::move(*elf);
    std::vector<std::pair<uint32_t, uint32_t>> code;  // [lo, hi) of code sections
    for (const auto &sec : p.elf.sections) {
        if ((sec.flags & (kShfAlloc | kShfExec)) != (kShfAlloc | kShfExec) || sec.type != kShtProgbits)
            continue;
        if ((sec.addr & 3u) || (sec.size & 3u)) {
            error = "code section " + sec.name + " is not word-aligned";
            return false;
        }
        for (uint32_t off = 0; off < sec.size; off += 4) {
            uint32_t w;
            std::memcpy(&w, sec.bytes.data() + off, 4);
            p.words[sec.addr + off] = w;
        }
        code.push_back({sec.addr, sec.addr + sec.size});
        p.text_lo = std::min(p.text_lo, sec.addr & 0x1FFFFFFFu);
        p.text_hi = std::max(p.text_hi, ((sec.addr + sec.size) & 0x1FFFFFFFu) - 1);
    }
    if (code.empty()) {
        error = p.opt.input + ": no code sections";
        return false;
    }
    for (const auto &[kind, name] : p.opt.ws_sites) {
        bool found = false;
        for (const ElfSymbol &sym : p.elf.symbols) {
            if (sym.name != name || !p.words.count(sym.value)) continue;
            p.ws_kind[sym.value] = kind;
            found = true;
            break;
        }
        if (!found) {
            error = "widescreen site symbol " + name + " is not in the code";
            return false;
        }
    }
    for (const std::string &name : p.opt.instrument) {
        bool found = false;
        for (const ElfSymbol &sym : p.elf.symbols) {
            if (sym.name != name || !p.words.count(sym.value)) continue;
            p.instrumented.insert(sym.value);
            found = true;
            break;
        }
        if (!found) {
            error = "--instrument " + name + ": no such code symbol";
            return false;
        }
    }
    for (const auto &c : code) {
        uint32_t phys = c.first & 0x1FFFFFFFu;
        if (p.opt.bios && (phys < 0x1FC00000u || phys > 0x1FC7FFFFu)) {
            error = "BIOS code must lie in the ROM window; section at 0x" + hex8(c.first) + " does not";
            return false;
        }
        if (!p.opt.bios && ((c.first & 0xE0000000u) != 0x80000000u || phys < 0x10000u)) {
            // The kernel area below 0x10000 keeps its load delay slots, which
            // translated game code does not model.
            error = "game code must be linked in KSEG0 above the kernel area; section at 0x" + hex8(c.first) +
                    " is not";
            return false;
        }
    }
    auto section_end = [&](uint32_t a) -> uint32_t {
        for (const auto &c : code)
            if (a >= c.first && a < c.second) return c.second;
        return 0;
    };
    // Code symbols: functions and plain labels in code sections.
    struct Sym {
        uint32_t addr, size;
        bool func;
        std::string name;
    };
    std::map<uint32_t, Sym> syms;
    for (const auto &s : p.elf.symbols) {
        if (s.type != kSttFunc && s.type != kSttNotype) continue;
        if (s.name.empty() || s.name[0] == '$' || s.name.rfind(".L", 0) == 0) continue;
        if (s.shndx == 0 || s.shndx >= p.elf.sections.size()) continue;
        const auto &sec = p.elf.sections[s.shndx];
        if (!(sec.flags & kShfExec) || (s.value & 3u) || !section_end(s.value)) continue;
        auto it = syms.find(s.value);
        bool func = s.type == kSttFunc && s.size > 0;
        if (it == syms.end())
            syms[s.value] = Sym{s.value, func ? s.size : 0, func, s.name};
        else if (func && !it->second.func)
            it->second = Sym{s.value, s.size, true, s.name};
    }
    if (syms.empty()) {
        error = p.opt.input + ": no code symbols";
        return false;
    }
    std::vector<Sym> list;
    for (auto &kv : syms) list.push_back(kv.second);
    std::set<std::string> stub_seen, native_seen;
    for (size_t i = 0; i < list.size(); ++i) {
        const Sym &sym = list[i];
        if (!p.stretches.empty() && sym.addr < p.stretches.back().end) {
            p.stretches.back().entries.push_back(sym.addr);  // inside a sized function: another entry
            if (p.opt.stubs.count(sym.name)) stub_seen.insert(sym.name), p.stretches.back().stub = true;
            continue;
        }
        Stretch s;
        s.start = sym.addr;
        uint32_t limit = section_end(sym.addr);
        if (sym.func) {
            s.end = std::min<uint64_t>(uint64_t(sym.addr) + sym.size, limit);
        } else {
            s.end = limit;
            if (i + 1 < list.size() && list[i + 1].addr < limit) s.end = list[i + 1].addr;
        }
        s.entries.push_back(sym.addr);
        if (p.opt.stubs.count(sym.name)) stub_seen.insert(sym.name), s.stub = true;
        if (p.opt.natives.count(sym.name)) native_seen.insert(sym.name), s.native = true;
        p.stretches.push_back(s);
    }
    for (const auto &name : p.opt.natives)
        if (!native_seen.count(name)) {
            error = "--native " + name + ": no such function symbol";
            return false;
        }
    for (const auto &s : p.stretches)
        if (s.native && (s.stub || s.entries.size() > 1)) {
            error =
                "--native: the routine at 0x" + hex8(s.start) + " must be a single-entry translated function";
            return false;
        }
    for (const auto &name : p.opt.stubs)
        if (!stub_seen.count(name)) {
            error = "--stub " + name + ": no such code symbol";
            return false;
        }
    // Block leaders and resume points.
    for (auto &s : p.stretches) {
        for (uint32_t e : s.entries) s.leaders.insert(e);
        if (s.stub) continue;
        for (uint32_t pc = s.start; pc < s.end; pc += 4) {
            uint32_t w = p.words.at(pc);
            Flow f = flow_of(w);
            if (f != Flow::None) {
                if (f == Flow::Cond || f == Flow::CondLink || f == Flow::J) {
                    uint32_t t = branch_target(pc, w);
                    if (t >= s.start && t < s.end) s.leaders.insert(t);
                }
                if (pc + 8 < s.end) s.leaders.insert(pc + 8);
            } else if (writes_status(w) && pc + 4 < s.end) {
                // A write to SR or Cause ends the block so that the check
                // right after it can take a newly enabled interrupt.
                bool in_slot = pc > s.start && flow_of(p.words.at(pc - 4)) != Flow::None;
                if (!in_slot) s.leaders.insert(pc + 4);
            }
        }
        for (uint32_t l : s.leaders)
            if (std::find(s.entries.begin(), s.entries.end(), l) == s.entries.end()) s.resumes.push_back(l);
    }
    const std::string prefix = p.opt.bios ? "OpenBIOS_func_" : p.opt.overlay ? "body_" : "func_";
    for (const auto &s : p.stretches)
        for (uint32_t e : s.entries) p.entry_fn[e] = prefix + hex8(p.opt.bios ? (e & 0x1FFFFFFFu) : e);
    (void)refusals;
    return true;
}

// ---- files ----------------------------------------------------------------

std::string ns_open(const Options &o) {
    if (o.overlay) return "namespace {\n";
    return o.ns.empty() ? "extern \"C\" {\n" : "namespace " + o.ns + " {\n";
}
std::string ns_close(const Options &o) {
    if (o.overlay) return "}  // namespace\n";
    return o.ns.empty() ? "}  // extern \"C\"\n" : "}  // namespace " + o.ns + "\n";
}

std::string banner(const Options &o) {
    return "// Generated by psx-translate from " + std::filesystem::path(o.input).filename().string() +
           "; do not edit.\n";
}

// The runtime services translated code calls, routed through the module's
// callback table: a module is loaded into the running program and links
// against nothing of it.
std::string overlay_prelude() {
    return R"(#include <stdint.h>

#include "cpu_state.h"
#include "overlay_abi.h"

#define OVERLAY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const OverlayCallbacks *cb;
uint32_t g_psx_last_fn_entry;
int32_t g_psx_cyc_bb_defer;
#define g_debug_last_store_pc (*cb->last_store_pc)
inline void psx_cpu_charge(uint32_t n) { cb->cpu_charge(n); }
inline void psx_cyc_batch_flush(void) {}
inline void psx_cyc_bb_defer_end(void) { --g_psx_cyc_bb_defer; }
inline void psx_check_interrupts_block_end(CPUState *cpu, uint32_t pc) { cb->check_interrupts_at(cpu, pc); }
inline void psx_block_end_charge(CPUState *cpu, uint32_t pc, uint32_t n) {
    cb->check_interrupts_at(cpu, pc);
    cb->cpu_charge(n);
}
// The runtime refreshes its view of Cause when a module's function returns.
inline void psx_cop0_write_cause(CPUState *cpu, uint32_t v) {
    cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (v & 0x300u);
}
inline uint32_t psx_body_load_word(CPUState *cpu, uint32_t a) { return cpu->read32(a); }
inline uint32_t psx_body_load_half(CPUState *cpu, uint32_t a) { return cpu->read16(a); }
inline uint32_t psx_body_load_byte(CPUState *cpu, uint32_t a) { return cpu->read8(a); }
inline void psx_body_store_word(CPUState *cpu, uint32_t a, uint32_t v) { cpu->write32(a, v); }
inline void psx_body_store_half(CPUState *cpu, uint32_t a, uint32_t v) { cpu->write16(a, v); }
inline void psx_body_store_byte(CPUState *cpu, uint32_t a, uint32_t v) { cpu->write8(a, v); }
inline uint32_t psx_lwr_merge(uint32_t word, uint32_t old, uint32_t offset) {
    switch (offset & 3) {
    case 0: return word;
    case 1: return (word >> 8) | (old & 0xFF000000u);
    case 2: return (word >> 16) | (old & 0xFFFF0000u);
    default: return (old & 0xFFFFFF00u) | (word >> 24);
    }
}
inline void psx_swl(CPUState *cpu, uint32_t a, uint32_t v) {
    const uint32_t old = cpu->read32(a & ~3u);
    const uint32_t sh = (3u - (a & 3u)) * 8u;
    const uint32_t keep = (a & 3u) == 3u ? 0u : 0xFFFFFFFFu << (((a & 3u) + 1u) * 8u);
    cpu->write32(a & ~3u, (v >> sh) | (old & keep));
}
inline void psx_swr(CPUState *cpu, uint32_t a, uint32_t v) {
    const uint32_t old = cpu->read32(a & ~3u);
    const uint32_t sh = (a & 3u) * 8u;
    const uint32_t keep = sh ? 0xFFFFFFFFu >> (32u - sh) : 0u;
    cpu->write32(a & ~3u, (v << sh) | (old & keep));
}
inline int psx_syscall(CPUState *cpu, uint32_t extra) { return cb->syscall(cpu, extra); }
inline void psx_unknown_dispatch(CPUState *cpu, uint32_t t, uint32_t p) { cb->unknown_dispatch(cpu, t, p); }
inline void psx_muldiv_stall(CPUState *cpu) { cb->muldiv_stall(cpu); }
inline void psx_muldiv_set(CPUState *cpu, uint32_t l) { cb->muldiv_set(cpu, l); }
inline uint32_t psx_mult_latency_s(int32_t v) { return cb->mult_latency_s(v); }
inline uint32_t psx_mult_latency_u(uint32_t v) { return cb->mult_latency_u(v); }
inline uint32_t gte_execute(CPUState *cpu, uint32_t c) { return cb->gte_execute(cpu, c); }
inline void psx_gte_stall(CPUState *cpu) { cb->gte_stall(cpu); }
inline void psx_gte_read(CPUState *cpu, uint32_t rt) { cb->gte_read(cpu, rt); }
inline uint32_t gte_read_data(CPUState *cpu, uint32_t i) { return cb->gte_read_data(cpu, i); }
inline uint32_t gte_read_ctrl(CPUState *cpu, uint32_t i) { return cb->gte_read_ctrl(cpu, i); }
inline void gte_write_data(CPUState *cpu, uint32_t i, uint32_t v) { cb->gte_write_data(cpu, i, v); }
inline void gte_write_ctrl(CPUState *cpu, uint32_t i, uint32_t v) { cb->gte_write_ctrl(cpu, i, v); }
inline void gte_precision_store_word(uint32_t a, uint32_t r) { cb->gte_precision_store_word(a, r); }
inline uint32_t psx_rfe_mark_escape(void) { return cb->rfe_mark_escape(); }
}  // namespace

)";
}

// The module's exports: its ABI, initialisation, cycle flush (charges go
// straight to the runtime, so nothing is ever pending) and one function per
// entry point, named by its guest address.
std::string overlay_exports(const Program &p) {
    std::ostringstream o;
    o << "\nOVERLAY_EXPORT int overlay_abi(void) { return 35; }\n"
      << "OVERLAY_EXPORT void overlay_init(const OverlayCallbacks *callbacks) { cb = callbacks; }\n"
      << "OVERLAY_EXPORT void overlay_flush_cycles(void) {}\n";
    for (const auto &s : p.stretches)
        for (uint32_t e : s.entries)
            o << "OVERLAY_EXPORT void func_" << hex8(e) << "(CPUState *cpu, void (*)(void)) { "
              << p.entry_fn.at(e) << "(cpu); }\n";
    return o.str();
}

// CRC-32 (IEEE, reflected) of guest bytes, as the manifest records it.
uint32_t crc32_of(const Program &p, uint32_t start, uint32_t end) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t a = start; a < end; a += 4) {
        const uint32_t w = p.words.at(a);
        for (int b = 0; b < 4; ++b) {
            crc ^= (w >> (8 * b)) & 0xFFu;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The ".ranges" manifest: every entry point with the code range of its body.
std::string overlay_manifest(const Program &p) {
    std::ostringstream o;
    o << "# " << banner(p.opt).substr(3);
    for (const auto &s : p.stretches) {
        const uint32_t crc = crc32_of(p, s.start, s.end);
        for (uint32_t e : s.entries)
            o << "F " << hex8(e) << " " << hex8(crc) << "\nR " << hex8(s.start) << " "
              << hex8(s.end - s.start) << "\n";
    }
    return o.str();
}

std::string cont_name(const Program &p, const Stretch &s, uint32_t resume) {
    return "OpenBIOS_func_" + hex8(s.start & 0x1FFFFFFFu) + "_cont_" + hex8(resume | 0xA0000000u);
}

std::string alias_name(const Stretch &s) { return "psx_alias_body_" + hex8(s.start); }

std::string declarations(const Program &p) {
    std::ostringstream d;
    for (const auto &s : p.stretches) {
        for (uint32_t e : s.entries) d << "void " << p.entry_fn.at(e) << "(CPUState *cpu);\n";
        if (s.native) d << "void psx_lle_" << p.entry_fn.at(s.start) << "(CPUState *cpu);\n";
        if (p.opt.bios)
            for (uint32_t rp : s.resumes) d << "void " << cont_name(p, s, rp) << "(CPUState *cpu);\n";
        if (!s.stub && s.entries.size() > 1)
            d << "void " << alias_name(s) << "(CPUState *cpu, uint32_t entry);\n";
    }
    return d.str();
}

// An instrumented entry asks the mod runtime first: its function-entry
// hooks, then a function replacement; when either finished the function,
// pc holds the return address and control goes back to the dispatcher.
// Coming back in at a resume point (the return from a call the function
// made) is no new entry: the hooks stay quiet.
std::string mod_entry_prologue(const Program &p, const Stretch &s, uint32_t entry) {
    if (!p.instrumented.count(entry)) return "";
    const std::string ask = "if (psx_mod_instrumented_entry(cpu, " + lit(entry) + ")) return;";
    if (s.resumes.empty()) return "    " + ask + "\n";
    std::string t = "    switch (cpu->pc) {\n";
    for (uint32_t rp : s.resumes) t += "    case " + lit(rp) + ":\n";
    return t + "        break;\n    default:\n        " + ask + "\n    }\n";
}

bool has_native(const Program &p) {
    for (const auto &s : p.stretches)
        if (s.native) return true;
    return false;
}

// The text of one stretch: its body, its thin entries, its resume entries
// and, for a routine with a native version, the entry that runs that first.
std::string stretch_text(Emitter &em, const Stretch &s) {
    const Program &p = em.p;
    em.out.str("");
    auto &o = em.out;
    if (s.stub) {
        for (uint32_t e : s.entries)
            o << "// Untranslated: the fallback decides what runs here.\nvoid " << p.entry_fn.at(e)
              << "(CPUState *cpu) {\n    psx_unknown_dispatch(cpu, " << lit(e) << ", " << lit(e & 0x1FFFFFFFu)
              << ");\n}\n\n";
        return o.str();
    }
    const bool alias = s.entries.size() > 1;
    if (alias)
        o << "void " << alias_name(s) << "(CPUState *cpu, uint32_t entry) {\n";
    else
        o << "void " << (s.native ? "psx_lle_" : "") << p.entry_fn.at(s.start) << "(CPUState *cpu) {\n"
          << mod_entry_prologue(p, s, s.start) << "    ++g_psx_cyc_bb_defer;\n";
    em.body(s, alias);
    o << "out:\n" << (alias ? "    return;\n" : "    psx_cyc_bb_defer_end();\n") << "}\n\n";
    if (s.native)
        o << "// The native version runs first; this translated body is its fallback.\nvoid "
          << p.entry_fn.at(s.start) << "(CPUState *cpu) {\n    psx_bios_native_routine(cpu, "
          << lit(s.start & 0x1FFFFFFFu) << ", psx_lle_" << p.entry_fn.at(s.start) << ");\n}\n\n";
    if (alias)
        for (uint32_t e : s.entries)
            o << "void " << p.entry_fn.at(e) << "(CPUState *cpu) {\n"
              << mod_entry_prologue(p, s, e) << "    ++g_psx_cyc_bb_defer;\n    " << alias_name(s) << "(cpu, "
              << lit(e) << ");\n    psx_cyc_bb_defer_end();\n}\n\n";
    if (p.opt.bios)
        for (uint32_t rp : s.resumes)
            o << "void " << cont_name(p, s, rp)
              << "(CPUState *cpu) {\n    cpu->pc = " << lit(rp | 0xA0000000u) << ";\n    "
              << p.entry_fn.at(s.start) << "(cpu);\n}\n\n";
    return o.str();
}

// The functions in `parts` files (one for the BIOS and overlay forms), in
// address order, each file holding about the same amount of code so that
// the files compile in parallel in about the same time. Every file declares
// all the functions and carries its own copies of the helpers it uses; a
// stretch (a body with all its entries) is never cut. A file may be left
// with no function when there are fewer stretches than files.
std::vector<std::string> functions_files(Program &p, std::vector<Refusal> &refusals, uint32_t parts) {
    Emitter em{p, {}, refusals, {}};
    std::vector<std::string> texts;
    size_t total = 0;
    for (const auto &s : p.stretches) {
        texts.push_back(stretch_text(em, s));
        total += texts.back().size();
    }
    std::ostringstream prelude;
    if (p.opt.overlay)
        prelude << banner(p.opt) << overlay_prelude();
    else
        prelude
            << banner(p.opt)
            << "#include <stdint.h>\n\n#include \"cpu_state.h\"\n#include \"psx_dispatch.h\"\n"
            << "#include \"psx_gte.h\"\n#include \"psx_inline.h\"\n#include \"psx_interrupts.h\"\n#include "
               "\"psx_mod_entry.h\"\n#include \"psx_traps.h\"\n#include \"psx_ws_sites.h\"\n"
            << (has_native(p) ? "#include \"psx_bios_native.h\"\n\n" : "\n");
    prelude
        << "namespace {\n// Address error: what the R3000A does on a misaligned access or jump.\n"
        << "[[maybe_unused, gnu::noinline, gnu::cold]] void raise_address_error(CPUState *cpu, uint32_t pc, "
           "uint32_t bad, uint32_t "
           "code) "
           "{\n"
        << "    const uint32_t sr = cpu->cop0[12];\n    cpu->cop0[14] = pc;\n    cpu->cop0[8] = bad;\n"
        << "    cpu->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu);\n"
        << "    cpu->cop0[13] = (cpu->cop0[13] & 0x7FFFFF83u) | (code << 2);\n"
        << "    cpu->pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;\n}\n}  // namespace\n\n";
    prelude << ns_open(p.opt) << declarations(p) << "\n";
    std::vector<std::string> files(parts, prelude.str());
    size_t done = 0;
    uint32_t part = 0;
    for (const std::string &t : texts) {
        // Move on once this file holds its share of everything emitted so far.
        while (part + 1 < parts && done >= total * (part + 1) / parts) ++part;
        files[part] += t;
        done += t.size();
    }
    for (std::string &f : files) f += ns_close(p.opt);
    if (p.opt.overlay) files.back() += overlay_exports(p);
    return files;
}

struct GameRow {
    uint32_t address, resume, range;
    std::string fn;
};

std::string game_dispatch_file(const Program &p, std::string &header) {
    std::vector<GameRow> rows;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const auto &s : p.stretches) {
        const uint32_t first_range = uint32_t(ranges.size());
        for (uint32_t e : s.entries) {
            rows.push_back({e, 0, uint32_t(ranges.size()), p.entry_fn.at(e)});
            ranges.push_back({s.start, s.end - s.start});  // entries of one body share the range value
        }
        for (uint32_t rp : s.resumes) rows.push_back({rp, rp, first_range, p.entry_fn.at(s.start)});
    }
    std::sort(rows.begin(), rows.end(),
              [](const GameRow &a, const GameRow &b) { return a.address < b.address; });
    const uint32_t base = rows.front().address & 0x1FFFFFFFu;
    const uint32_t words = (((rows.back().address & 0x1FFFFFFFu) - base) >> 2) + 1;
    std::vector<uint32_t> index(words, 0);
    for (size_t i = 0; i < rows.size(); ++i)
        index[((rows[i].address & 0x1FFFFFFFu) - base) >> 2] = uint32_t(i + 1);
    std::ostringstream o;
    o << banner(p.opt) << "#include \"" << p.opt.name << "_tables.h\"\n\n"
      << ns_open(p.opt) << declarations(p) << "\n";
    o << "const uint16_t k_psx_game_dispatch_index[" << words << "] = {";
    for (uint32_t i = 0; i < words; ++i) o << (i % 16 ? " " : "\n    ") << index[i] << ",";
    o << "\n};\n\nconst GameDispatchEntry k_psx_game_dispatch[" << rows.size() << "] = {\n";
    for (const auto &r : rows)
        o << "    {" << lit(r.address) << ", " << lit(r.resume) << ", " << r.range << "u, 1u, " << r.fn
          << "},\n";
    o << "};\n\nconst GameCodeRange k_psx_game_code_ranges[" << ranges.size() << "] = {\n";
    for (const auto &r : ranges) o << "    {" << lit(r.first) << ", " << lit(r.second) << "},\n";
    o << "};\n\nconst PsxGameDispatchTables kPsxGameTables = {\n"
      << "    k_psx_game_dispatch_index, kGameIndexBase, kGameIndexWords,\n"
      << "    k_psx_game_dispatch, kGameDispatchCount,\n"
      << "    k_psx_game_code_ranges, kGameCodeRangeCount,\n"
      << "    kGameTextLo, kGameTextHi,\n};\n\n"
      << "void psx_generated_register(void) {\n    psx_cps_mark_game_ctor();\n"
      << "    psx_dispatch_register_game_tables(&kPsxGameTables);\n}\n\n"
      << ns_close(p.opt) << "\n"
      << "namespace {\n// Static initialiser: the code is in continuation form"
      << (p.opt.register_at_start ? "; the tables are registered at start-up" : "") << ".\n"
      << "struct CpsMark {\n    CpsMark() { "
      << (p.opt.register_at_start
              ? (p.opt.ns.empty() ? "psx_generated_register();" : p.opt.ns + "::psx_generated_register();")
              : "psx_cps_mark_game_ctor();")
      << " }\n} s_cps_mark;\n}  // namespace\n";
    std::ostringstream h;
    h << banner(p.opt) << "#pragma once\n#include <stdint.h>\n\n#include \"psx_dispatch.h\"\n\n"
      << (p.opt.ns.empty() ? "" : "namespace " + p.opt.ns + " {\n")
      << "inline constexpr uint32_t kGameIndexBase = " << lit(base) << ";\n"
      << "inline constexpr uint32_t kGameIndexWords = " << words << "u;\n"
      << "inline constexpr uint32_t kGameDispatchCount = " << rows.size() << "u;\n"
      << "inline constexpr uint32_t kGameCodeRangeCount = " << ranges.size() << "u;\n"
      << "inline constexpr uint32_t kGameTextLo = " << lit(p.text_lo) << ";\n"
      << "inline constexpr uint32_t kGameTextHi = " << lit(p.text_hi) << ";\n"
      << (p.opt.ns.empty() ? "" : "}  // namespace " + p.opt.ns + "\n") << "\n"
      << ns_open(p.opt) << "extern const uint16_t k_psx_game_dispatch_index[" << words << "];\n"
      << "extern const GameDispatchEntry k_psx_game_dispatch[" << rows.size() << "];\n"
      << "extern const GameCodeRange k_psx_game_code_ranges[" << ranges.size() << "];\n"
      << "extern const PsxGameDispatchTables kPsxGameTables;\n"
      << "// Marks continuation form and registers the game tables with the dispatcher.\n"
      << "void psx_generated_register(void);\n"
      << ns_close(p.opt);
    header = h.str();
    return o.str();
}

std::string bios_dispatch_file(const Program &p, std::string &header) {
    std::vector<std::pair<uint32_t, std::string>> rows;
    for (const auto &s : p.stretches) {
        for (uint32_t e : s.entries) rows.push_back({e & 0x1FFFFFFFu, p.entry_fn.at(e)});
        if (!s.stub)
            for (uint32_t rp : s.resumes) rows.push_back({rp & 0x1FFFFFFFu, cont_name(p, s, rp)});
    }
    std::sort(rows.begin(), rows.end());
    std::ostringstream o;
    o << banner(p.opt) << "#include \"" << p.opt.name << "_tables.h\"\n\n"
      << ns_open(p.opt) << declarations(p) << "\n";
    o << "const BiosDispatchEntry dispatch_table[" << rows.size() << "] = {\n";
    for (const auto &r : rows) o << "    {" << lit(r.first) << ", 0u, " << r.second << "},\n";
    o << "};\n\nstatic PsxBiosDispatchTable make_bios_table() {\n    PsxBiosDispatchTable t = "
         "kPsxDefaultBiosTable;\n"
      << "    t.entries = dispatch_table;\n    t.count = kBiosDispatchCount;\n    return t;\n}\n"
      << "const PsxBiosDispatchTable kPsxBiosTable = make_bios_table();\n\n"
      << "void psx_generated_register(void) {\n    psx_cps_mark_bios_ctor();\n"
      << "    psx_dispatch_register_bios_table(&kPsxBiosTable);\n}\n\n"
      << ns_close(p.opt) << "\n"
      << "namespace {\n// Static initialiser: the code is in continuation form"
      << (p.opt.register_at_start ? "; the table is registered at start-up" : "") << ".\n"
      << "struct CpsMark {\n    CpsMark() { "
      << (p.opt.register_at_start
              ? (p.opt.ns.empty() ? "psx_generated_register();" : p.opt.ns + "::psx_generated_register();")
              : "psx_cps_mark_bios_ctor();")
      << " }\n} s_cps_mark;\n}  // namespace\n";
    std::ostringstream h;
    h << banner(p.opt) << "#pragma once\n#include <stdint.h>\n\n#include \"psx_dispatch.h\"\n\n"
      << (p.opt.ns.empty() ? "" : "namespace " + p.opt.ns + " {\n")
      << "inline constexpr uint32_t kBiosDispatchCount = " << rows.size() << "u;\n"
      << (p.opt.ns.empty() ? "" : "}  // namespace " + p.opt.ns + "\n") << "\n"
      << ns_open(p.opt) << "extern const BiosDispatchEntry dispatch_table[" << rows.size() << "];\n"
      << "extern const PsxBiosDispatchTable kPsxBiosTable;\n"
      << "// Marks continuation form and registers the BIOS table with the dispatcher.\n"
      << "void psx_generated_register(void);\n"
      << ns_close(p.opt);
    header = h.str();
    return o.str();
}

bool write_file(const std::filesystem::path &path, const std::string &text) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream outf(tmp, std::ios::binary | std::ios::trunc);
        if (!outf || !(outf << text) || !outf.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: psx-translate <input.elf> <output-dir> --name <stem> [--bios | --overlay] [--namespace <ns>] "
        "[--register] [--parts <1-99>] [--stub <symbol>]... [--ws-site <kind>=<symbol>]... "
        "[--instrument <symbol>]... [--native <symbol>]...\n");
    return 2;
}

bool valid_identifier(const std::string &s, bool allow_colons) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (allow_colons && c == ':')))
            return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--bios")
            opt.bios = true;
        else if (a == "--overlay")
            opt.overlay = true;
        else if (a == "--register")
            opt.register_at_start = true;
        else if (a == "--ws-site" && i + 1 < argc) {
            const std::string v = argv[++i];
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return usage();
            opt.ws_sites.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--instrument" && i + 1 < argc) {
            opt.instrument.push_back(argv[++i]);
        } else if (a == "--native" && i + 1 < argc) {
            opt.natives.insert(argv[++i]);
        } else if (a == "--parts" && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos)
                return usage();
            opt.parts = uint32_t(std::stoul(v));
            if (opt.parts < 1 || opt.parts > 99) return usage();
        } else if ((a == "--name" || a == "--namespace" || a == "--stub") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--name")
                opt.name = v;
            else if (a == "--namespace")
                opt.ns = v;
            else
                opt.stubs.insert(v);
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2 || opt.name.empty() || (opt.bios && opt.overlay)) return usage();
    if (!opt.ws_sites.empty() && (opt.bios || opt.overlay)) return usage();
    if (!opt.instrument.empty() && opt.overlay) return usage();
    if (!opt.natives.empty() && !opt.bios) return usage();
    if (opt.parts != 1 && (opt.bios || opt.overlay)) return usage();
    if (!valid_identifier(opt.name, false) || (!opt.ns.empty() && !valid_identifier(opt.ns, true))) {
        std::fprintf(stderr, "tessary: psx-translate: --name and --namespace must be C++ identifiers\n");
        return 2;
    }
    opt.input = positional[0];
    opt.outdir = positional[1];

    Program p;
    p.opt = opt;
    std::vector<Refusal> refusals;
    std::string error;
    if (!load_program(p, refusals, error)) {
        std::fprintf(stderr, "tessary: psx-translate: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> functions = functions_files(p, refusals, opt.parts);
    if (!refusals.empty()) {
        std::sort(refusals.begin(), refusals.end(),
                  [](const Refusal &a, const Refusal &b) { return a.address < b.address; });
        for (const auto &r : refusals)
            std::fprintf(stderr, "tessary: psx-translate: cannot translate 0x%08X: %s\n", r.address,
                         r.why.c_str());
        return 1;
    }
    std::error_code mk;
    if (opt.overlay) {
        std::filesystem::create_directories(opt.outdir, mk);
        const std::filesystem::path dir(opt.outdir);
        if (!write_file(dir / (opt.name + "_overlay.cpp"), functions[0]) ||
            !write_file(dir / (opt.name + ".ranges"), overlay_manifest(p))) {
            std::fprintf(stderr, "tessary: psx-translate: cannot write into %s\n", opt.outdir.c_str());
            return 1;
        }
        return 0;
    }
    std::string header;
    std::string dispatch = opt.bios ? bios_dispatch_file(p, header) : game_dispatch_file(p, header);
    std::error_code ec;
    std::filesystem::create_directories(opt.outdir, ec);
    const std::filesystem::path dir(opt.outdir);
    bool written = true;
    for (uint32_t i = 0; i < functions.size(); ++i) {
        char part[16];
        std::snprintf(part, sizeof part, "_full_%02u.cpp", i);
        const std::string fn_file =
            opt.name + (opt.bios ? std::string("_read_selected.cpp") : std::string(part));
        written = written && write_file(dir / fn_file, functions[i]);
    }
    if (!written || !write_file(dir / (opt.name + "_dispatch.cpp"), dispatch) ||
        !write_file(dir / (opt.name + "_tables.h"), header)) {
        std::fprintf(stderr, "tessary: psx-translate: cannot write into %s\n", opt.outdir.c_str());
        return 1;
    }
    return 0;
}
