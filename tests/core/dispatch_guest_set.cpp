// The hand-written translated set: function bodies, alias and stub entries, BIOS and exception
// handlers, their game and BIOS tables, installation and the trace of what ran.

#include "dispatch_guest_set.h"

#include <array>
#include <cstdio>

#include "core/io_registers.h"
#include "psx_dispatch.h"
#include "psx_inline.h"
#include "psx_interrupts.h"
#include "psx_traps.h"

namespace guest_set {

HandlerSeen g_handler;
SyscallSeen g_syscall;

namespace {

struct TraceEntry {
    const char *name;
    uint32_t pc;
};
TraceEntry s_trace[4096];
int s_trace_len;

void note(const char *name, uint32_t pc) {
    if (s_trace_len < int(std::size(s_trace))) s_trace[s_trace_len++] = TraceEntry{name, pc};
}

// Block end: flush the batch, check interrupts where execution continues.
void flush_check(CPUState *c, uint32_t next) {
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, next);
}
void do_call(CPUState *c, uint32_t target, uint32_t ret) {
    flush_check(c, target);
    c->gpr[31] = ret;
    c->pc = target;
}
void do_return(CPUState *c) {
    uint32_t t = c->gpr[31];
    flush_check(c, t);
    c->pc = t;
}
void push_ra(CPUState *c) {
    c->gpr[29] -= 8;
    c->write32(c->gpr[29], c->gpr[31]);
}
void pop_ra(CPUState *c) {
    c->gpr[31] = psx_native_span_word(c, c->gpr[29]);
    c->gpr[29] += 8;
}

}  // namespace
}  // namespace guest_set

using namespace guest_set;

extern "C" {

void func_80010B90(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    uint32_t r = c->pc;
    c->pc = 0;
    if (r == kFnA_R1) {
        note("func_80010B90", r);
        psx_cpu_charge(3);
        pop_ra(c);
        do_return(c);
    } else {
        g_psx_last_fn_entry = kFnA;
        note("func_80010B90", 0);
        psx_cpu_charge(4);
        push_ra(c);
        do_call(c, kFnB, kFnA_R1);
    }
    psx_cyc_bb_defer_end();
}

void func_80010C00(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    uint32_t r = c->pc;
    c->pc = 0;
    switch (r) {
        case kFnB_R1:
            note("func_80010C00", r);
            psx_cpu_charge(2);
            do_call(c, kStub, kFnB_R2);
            break;
        case kFnB_R2:
            note("func_80010C00", r);
            psx_cpu_charge(3);
            c->gpr[9] = 0x39;
            do_call(c, 0xA0, kFnB_R3);
            break;
        case kFnB_R3:
            note("func_80010C00", r);
            psx_cpu_charge(2);
            do_call(c, 0xB0, kFnB_R4);
            break;
        case kFnB_R4:
            note("func_80010C00", r);
            psx_cpu_charge(2);
            do_call(c, 0xC0, kFnB_R5);
            break;
        case kFnB_R5:
            note("func_80010C00", r);
            psx_cpu_charge(3);
            pop_ra(c);
            do_return(c);
            break;
        default:
            g_psx_last_fn_entry = kFnB;
            note("func_80010C00", 0);
            psx_cpu_charge(4);
            push_ra(c);
            do_call(c, kAlias1, kFnB_R1);
            break;
    }
    psx_cyc_bb_defer_end();
}

void psx_alias_body_80010C40(CPUState *c, uint32_t entry) {
    uint32_t at = c->pc ? c->pc : entry;
    c->pc = 0;
    if (at == kAlias1) {
        note("psx_alias_body_80010C40", kAlias1);
        psx_cpu_charge(2);
    }
    note("psx_alias_body_80010C40", kAlias2);
    psx_cpu_charge(2);
    do_return(c);
}

void func_80010C40(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    if (!c->pc) g_psx_last_fn_entry = kAlias1;
    note("func_80010C40", c->pc);
    psx_alias_body_80010C40(c, kAlias1);
    psx_cyc_bb_defer_end();
}

void func_80010C48(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    if (!c->pc) g_psx_last_fn_entry = kAlias2;
    note("func_80010C48", c->pc);
    psx_alias_body_80010C40(c, kAlias2);
    psx_cyc_bb_defer_end();
}

// Untranslated: the fallback reads the guest code there.
void func_80010C80(CPUState *c) {
    note("func_80010C80", c->pc);
    psx_unknown_dispatch(c, kStub, kStub & 0x1FFFFFFFu);
}

void func_80010D00(CPUState *c) {
    note("func_80010D00", c->pc);
    c->pc = 0;
    c->gpr[31] = kNest0_Stop;
    psx_dispatch_call(c, kNest1, kNest0_Stop);
    if (g_psx_call_bail) {
        note("func_80010D00 bail", c->pc);
        return;
    }
    note("func_80010D00 back", c->pc);
    c->pc = 0;
}

void func_80010D40(CPUState *c) {
    note("func_80010D40", c->pc);
    c->pc = 0;
    c->gpr[31] = kNest1_Stop;
    psx_dispatch_call(c, kNest2, kNest1_Stop);
    if (g_psx_call_bail) {
        note("func_80010D40 bail", c->pc);
        return;
    }
    note("func_80010D40 back", c->pc);
    c->pc = 0;
}

// Returns with pc 0 and a return address that is not the caller's stop.
void func_80010D60(CPUState *c) {
    note("func_80010D60", c->pc);
    c->gpr[31] = kWild;
    c->pc = 0;
}

void func_80010D80(CPUState *c) {
    note("func_80010D80", c->pc);
    c->pc = 0;
}

void func_80010E00(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    uint32_t r = c->pc;
    c->pc = 0;
    if (r != kBlock_R1) {
        g_psx_last_fn_entry = kBlock;
        note("func_80010E00", 0);
        psx_cpu_charge(2);
        c->gpr[2] = 0x1234;
        if (c->gpr[4]) c->write32(0x1F801074u, c->gpr[4]);  // the guest enables interrupt lines
        flush_check(c, kBlock_R1);
    }
    note("func_80010E00", kBlock_R1);
    psx_cpu_charge(2);
    c->pc = c->gpr[31];
    psx_cyc_bb_defer_end();
}

void func_80010E10(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    c->pc = 0;
    note("func_80010E10", 0);
    psx_cpu_charge(2);
    c->pc = kSyscallAt;
    if (psx_syscall(c, 0)) {
        psx_cyc_bb_defer_end();
        return;
    }
    note("func_80010E10 after syscall", c->pc);
    c->pc = c->gpr[31];
    psx_cyc_bb_defer_end();
}

void OpenBIOS_func_00000540(CPUState *c) {
    g_psx_last_fn_entry = 0x540;
    note("OpenBIOS_func_00000540", c->pc);
    c->pc = 0;
    psx_cpu_charge(15);
    do_return(c);
}

void OpenBIOS_func_1FC00100(CPUState *c) {
    g_psx_last_fn_entry = 0x1FC00100;
    uint32_t r = c->pc;
    c->pc = 0;
    note("OpenBIOS_func_1FC00100", r);
    if (r == kBios100_R) {
        psx_cpu_charge(10);
        pop_ra(c);
        do_return(c);
    } else {
        psx_cpu_charge(15);
        push_ra(c);
        do_call(c, kKernel540, kBios100_R);
    }
}

void OpenBIOS_func_1FC00100_cont_BFC00110(CPUState *c) {
    c->pc = kBios100_R;
    OpenBIOS_func_1FC00100(c);
}

static void exception_handler(CPUState *c, const char *name) {
    note(name, c->pc);
    c->pc = 0;
    ++g_handler.runs;
    g_handler.epc = c->cop0[PSX_COP0_EPC];
    g_handler.sr = c->cop0[PSX_COP0_SR];
    g_handler.cause = c->cop0[PSX_COP0_CAUSE];
    g_handler.k0 = c->gpr[26];
    g_handler.i_stat = i_stat;
    c->gpr[2] = g_handler.clobber;
    if (g_handler.ack) c->write32(0x1F801070u, ~g_handler.i_stat);
    if (g_handler.extra) g_handler.extra(c);
    uint32_t epc = c->cop0[PSX_COP0_EPC];
    if (g_handler.rfe) {
        uint32_t sr = c->cop0[PSX_COP0_SR];
        c->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
        psx_rfe_mark_escape();
        psx_cyc_batch_flush();
        psx_check_interrupts_at(c, epc);
    }
    c->pc = epc;
}

void OpenBIOS_func_1FC00180(CPUState *c) { exception_handler(c, "OpenBIOS_func_1FC00180"); }
void func_8000F000(CPUState *c) { exception_handler(c, "func_8000F000"); }

void OpenBIOS_func_00000080(CPUState *c) {
    note("OpenBIOS_func_00000080", c->pc);
    ++g_syscall.runs;
    g_syscall.epc = c->cop0[PSX_COP0_EPC];
    g_syscall.sr = c->cop0[PSX_COP0_SR];
    g_syscall.cause = c->cop0[PSX_COP0_CAUSE];
    c->pc = 0;
}

}  // extern "C"

namespace guest_set {
namespace {

const GameDispatchEntry kEntries[] = {
    {kFnA, 0, 0, 1, func_80010B90},
    {kFnA_R1, kFnA_R1, 0, 1, func_80010B90},
    {kFnB, 0, 1, 1, func_80010C00},
    {kFnB_R1, kFnB_R1, 1, 1, func_80010C00},
    {kFnB_R2, kFnB_R2, 1, 1, func_80010C00},
    {kFnB_R3, kFnB_R3, 1, 1, func_80010C00},
    {kFnB_R4, kFnB_R4, 1, 1, func_80010C00},
    {kFnB_R5, kFnB_R5, 1, 1, func_80010C00},
    {kAlias1, 0, 2, 1, func_80010C40},
    {kAlias2, 0, 2, 1, func_80010C48},
    {kStub, 0, 3, 1, func_80010C80},
    {kNest0, 0, 4, 1, func_80010D00},
    {kNest1, 0, 5, 1, func_80010D40},
    {kNest2, 0, 6, 1, func_80010D60},
    {kWild, 0, 7, 1, func_80010D80},
    {kBlock, 0, 8, 1, func_80010E00},
    {kBlock_R1, kBlock_R1, 8, 1, func_80010E00},
    {kSyscallFn, 0, 9, 1, func_80010E10},
};

const GameCodeRange kRanges[] = {
    {kFnA, 0x70},   {kFnB, 0x40},   {kAlias1, 0x10}, {kStub, 4},     {kNest0, 0x40},
    {kNest1, 0x20}, {kNest2, 0x20}, {kWild, 0x10},   {kBlock, 0x10}, {kSyscallFn, 0x10},
};

constexpr uint32_t kIndexWords = 0x100;

std::array<uint16_t, kIndexWords> make_index() {
    std::array<uint16_t, kIndexWords> idx{};
    for (size_t i = 0; i < std::size(kEntries); ++i)
        idx[((kEntries[i].address & 0x1FFFFFFFu) - PSX_GAME_INDEX_BASE) >> 2] = uint16_t(i + 1);
    return idx;
}
const std::array<uint16_t, kIndexWords> kIndex = make_index();

const PsxGameDispatchTables kGame = {
    kIndex.data(),
    PSX_GAME_INDEX_BASE,
    kIndexWords,
    kEntries,
    uint32_t(std::size(kEntries)),
    kRanges,
    uint32_t(std::size(kRanges)),
    PSX_GAME_TEXT_LO,
    PSX_GAME_TEXT_HI,
};

const BiosDispatchEntry kBiosEntries[] = {
    {0x00000080, 0, OpenBIOS_func_00000080},
    {0x00000540, 0, OpenBIOS_func_00000540},
    {0x0000F000, 0, func_8000F000},
    {0x1FC00100, 0, OpenBIOS_func_1FC00100},
    {0x1FC00110, 0, OpenBIOS_func_1FC00100_cont_BFC00110},
    {0x1FC00180, 0, OpenBIOS_func_1FC00180},
};

PsxBiosDispatchTable make_bios() {
    PsxBiosDispatchTable t = kPsxDefaultBiosTable;
    t.entries = kBiosEntries;
    t.count = uint32_t(std::size(kBiosEntries));
    return t;
}
const PsxBiosDispatchTable kBios = make_bios();

}  // namespace

void install(CPUState *cpu) {
    psx_dispatch_register_game_tables(&kGame);
    psx_dispatch_register_bios_table(&kBios);
    const uint32_t words[][2] = {
        // BIOS call vectors: long stub at 0xA0 and 0xC0, short stub at 0xB0.
        {0xA0, 0x3C080000},
        {0xA4, 0x25080540},
        {0xA8, 0x01000008},
        {0xAC, 0},
        {0xB0, 0x24080540},
        {0xB4, 0x01000008},
        {0xB8, 0},
        {0xBC, 0},
        {0xC0, 0x3C08BFC0},
        {0xC4, 0x25080100},
        {0xC8, 0x01000008},
        {0xCC, 0},
        // General exception vector: lui k0, 0x8001 / addiu k0, k0, -0x1000.
        {0x80, 0x3C1A8001},
        {0x84, 0x275AF000},
        // The untranslated stub's code: J 0x80010C48.
        {0x10C80, 0x08004312},
    };
    for (const auto &w : words) cpu->write32(0x80000000u | w[0], w[1]);
    g_handler = HandlerSeen{};
    g_syscall = SyscallSeen{};
    trace_clear();
}

void uninstall() {
    psx_dispatch_register_game_tables(nullptr);
    psx_dispatch_register_bios_table(nullptr);
}

void trace_clear() { s_trace_len = 0; }

std::vector<std::string> trace() {
    std::vector<std::string> out;
    for (int i = 0; i < s_trace_len; ++i) {
        char buf[80];
        if (s_trace[i].pc)
            std::snprintf(buf, sizeof buf, "%s @%08X", s_trace[i].name, s_trace[i].pc);
        else
            std::snprintf(buf, sizeof buf, "%s", s_trace[i].name);
        out.emplace_back(buf);
    }
    return out;
}

}  // namespace guest_set
