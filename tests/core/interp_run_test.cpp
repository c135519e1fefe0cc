// The interpreter in its surroundings: a guest program that takes vblank
// interrupts through its own handler while spinning in an endless loop, the
// resume address the safe-point polls are given meanwhile, the fatal BREAK, refused instructions, the MTC0 interrupt check, the load
// delay of kernel code and the multiply/divide interlock.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_session_hooks.h"
#include "core/dirty_ram_dispatch.h"
#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "core/interp_diag.h"
#include "core/io_registers.h"
#include "guest_runner.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"

extern "C" int32_t g_psx_vblank_cycles;

namespace {

using core_test::GuestMachine;
using core_test::GuestProgram;
using core_test::put_ram_word;

TEST(InterpreterRun, OwnVectorCountsTenVblanksWhileSpinning) {
    GuestMachine m;
    m.boot();
    GuestProgram p;
    ASSERT_TRUE(core_test::load_guest_program("vblank_count", p));
    m.start(p);
    const uint64_t yields = g_dirty_guard_yields;
    const uint64_t acks = g_vblank_ack_count;
    m.run_dispatched(p.entry);
    const uint32_t st = p.symbol("vb_state");
    EXPECT_EQ(core_test::ram_word(st + 12), 0x600DC0DEu) << "program ran to its end";
    EXPECT_EQ(core_test::ram_word(st + 0), 10u) << "vblanks seen by the handler";
    EXPECT_EQ(core_test::ram_word(st + 4), 10u) << "acknowledges written by the handler";
    EXPECT_EQ(core_test::ram_word(st + 8), 0u) << "every exception was an interrupt";
    EXPECT_EQ(g_vblank_ack_count - acks, 10u);
    // The tenth vblank is raised ten frame lengths after boot; the program
    // sees it within the following frame.
    const uint64_t frame = uint32_t(g_psx_vblank_cycles);
    ASSERT_GT(frame, 0u);
    const uint64_t now = psx_get_cycle_count();
    EXPECT_GE(now, 10 * frame);
    EXPECT_LT(now, 11 * frame);
    EXPECT_GT(g_dirty_guard_yields, yields) << "the spin loop yielded to the dispatcher";
}

// What the safe-point polls (save states, rewind, rollback snapshots, the
// self-check) were given while the program ran, beside where the guest
// really stood.
struct SafePointPoll {
    uint32_t resume_pc, cpu_pc;
};
std::vector<SafePointPoll> g_safe_point_polls;
void record_safe_point_poll(CPUState *cpu, uint32_t resume_pc) {
    g_safe_point_polls.push_back({resume_pc, cpu->pc});
}

// A snapshot taken at a poll resumes at the address the poll was given, so
// in interpreted code that must be where the interpreter continues, even
// when the scheduler's resume latch still holds the address of an earlier
// state load (here the program's entry) and on the quiet checks that only
// poll every 16384th time.
TEST(InterpreterRun, SafePointPollsAreGivenTheAddressTheInterpreterContinuesAt) {
    GuestMachine m;
    m.boot();
    GuestProgram p;
    ASSERT_TRUE(core_test::load_guest_program("vblank_count", p));
    m.start(p);
    const CoreNetplayHooks saved = g_core_netplay_hooks;
    g_core_netplay_hooks.psx_selfcheck_poll = record_safe_point_poll;
    g_safe_point_polls.clear();
    psx_irq_arm_compiled_resume_pc(p.entry);
    m.run_dispatched(p.entry);
    g_core_netplay_hooks = saved;
    ASSERT_EQ(core_test::ram_word(p.symbol("vb_state") + 12), 0x600DC0DEu) << "program ran to its end";
    ASSERT_GE(g_safe_point_polls.size(), 10u);
    for (const SafePointPoll &poll : g_safe_point_polls) {
        EXPECT_EQ(poll.resume_pc, poll.cpu_pc);
        EXPECT_GE(poll.resume_pc, p.load);
        EXPECT_LT(poll.resume_pc, p.load + p.size);
    }
}

TEST(InterpreterRunDeathTest, BreakStopsTheRunWithItsCodeAndAddress) {
    GuestMachine m;
    m.boot();
    put_ram_word(0x80100000u, 0x0048D14Du);  // BREAK 0x12345
    EXPECT_EXIT(m.step_until(0x80100000u, 0), testing::ExitedWithCode(1),
                "BREAK @ PC=0x80100000, code=0x12345");
}

TEST(InterpreterRun, RefusedInstructionsAreRecordedNotRaised) {
    GuestMachine m;
    m.boot();
    struct Case {
        uint32_t word;
        const char *reason;
    } cases[] = {
        {0x44000000u, "primary opcode"},  // COP1
        {0x04020000u, "REGIMM rt"},       // REGIMM rt 2
        {0x42000001u, "COP0 op"},         // COP0 TLBR
        {0x48A00000u, "COP2 op"},         // COP2 rs 5
    };
    for (const Case &c : cases) {
        put_ram_word(0x80100000u, c.word);
        uint64_t aborts = g_dirty_ram_aborts;
        uint32_t next;
        m.cpu.pc = 0x1234u;
        g_unsupported_seen = 0;
        EXPECT_EQ(exec_one_fetched(&m.cpu, 0x80100000u, c.word, &next), 1);
        EXPECT_EQ(g_unsupported_seen, 1);
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(g_unsupported_insn, c.word);
        EXPECT_EQ(m.cpu.pc, 0x1234u) << "pending pc untouched";
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
    }
    // A jump in a branch delay slot is refused; the branch still leaves its target.
    put_ram_word(0x80100000u, 0x10000004u);  // BEQ zero, zero, +4
    put_ram_word(0x80100004u, 0x08000000u);  // J 0
    g_unsupported_seen = 0;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&m.cpu, 0x80100000u, 0x10000004u, &next), 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_unsupported_pc, 0x80100004u);
    EXPECT_EQ(m.cpu.pc, 0x80100014u);

    // The dirty-RAM dispatch refuses an address whose first instruction is
    // refused, leaving registers alone.
    dirty_ram_mark_executable_range(0x100000u, 4);
    put_ram_word(0x80100000u, 0x44000000u);
    m.cpu.pc = 0;
    m.cpu.gpr[8] = 77;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80100000u, 0), 0);
    EXPECT_EQ(m.cpu.gpr[8], 77u);
}

TEST(InterpreterRun, WritingCauseChecksInterruptsOnlyForWritableSoftwareBits) {
    GuestMachine m;
    m.boot();
    m.cpu.cop0[12] = 0x101;
    m.cpu.gpr[8] = 0x400;
    uint32_t next;
    uint64_t checks = psx_interrupt_total_checks();
    EXPECT_EQ(exec_one_fetched(&m.cpu, 0x80100000u, 0x40886800u, &next), 0);  // MTC0 t0, Cause
    EXPECT_EQ(m.cpu.cop0[13], 0u) << "bit 10 is not writable";
    EXPECT_EQ(psx_interrupt_total_checks(), checks);
    m.cpu.gpr[8] = 0x100;
    exec_one_fetched(&m.cpu, 0x80100000u, 0x40886800u, &next);
    EXPECT_EQ(m.cpu.cop0[13] & 0x300u, 0x100u);
    EXPECT_GT(psx_interrupt_total_checks(), checks) << "the check ran right after the MTC0";
}

TEST(InterpreterRun, KernelLoadDelayAndItsFlush) {
    GuestMachine m;
    m.boot();
    put_ram_word(0x80100000u, 0xCAFEF00Du);
    // At 0x80001000 (kernel area): LW t0, 0(a0); ADDU t1, t0, zero; ADDU t2, t0, zero.
    put_ram_word(0x80001000u, 0x8C880000u);
    put_ram_word(0x80001004u, 0x01004821u);
    put_ram_word(0x80001008u, 0x01005021u);
    m.cpu.gpr[4] = 0x80100000u;
    m.cpu.gpr[8] = 5;
    m.step_until(0x80001000u, 0x8000100Cu);
    EXPECT_EQ(m.cpu.gpr[9], 5u) << "the load delay slot sees the old value";
    EXPECT_EQ(m.cpu.gpr[10], 0xCAFEF00Du);

    // Two loads into t0 in a row, the second bringing back t0's old value:
    // the instruction after them still sees the first load's value, the next
    // one the second's (the first load is not lost, the second not dropped).
    put_ram_word(0x80100004u, 5u);
    put_ram_word(0x80001010u, 0x8C880000u);  // LW t0, 0(a0)   -> 0xCAFEF00D
    put_ram_word(0x80001014u, 0x8C880004u);  // LW t0, 4(a0)   -> 5
    put_ram_word(0x80001018u, 0x01004821u);  // ADDU t1, t0, zero
    put_ram_word(0x8000101Cu, 0x01005021u);  // ADDU t2, t0, zero
    m.cpu.gpr[8] = 5;
    m.step_until(0x80001010u, 0x80001020u);
    EXPECT_EQ(m.cpu.gpr[9], 0xCAFEF00Du);
    EXPECT_EQ(m.cpu.gpr[10], 5u);
    EXPECT_EQ(m.cpu.gpr[8], 5u);

    // The same pair above 64 KiB: no delay.
    put_ram_word(0x80020000u, 0x8C880000u);
    put_ram_word(0x80020004u, 0x01004821u);
    m.cpu.gpr[8] = 5;
    m.step_until(0x80020000u, 0x80020008u);
    EXPECT_EQ(m.cpu.gpr[9], 0xCAFEF00Du);

    // Leaving the interpreter makes a pending load visible at once.
    m.cpu.gpr[8] = 5;
    uint32_t next;
    exec_one_fetched(&m.cpu, 0x80001000u, 0x8C880000u, &next);
    EXPECT_EQ(m.cpu.gpr[8], 5u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(m.cpu.gpr), 8u);
    EXPECT_EQ(m.cpu.gpr[8], 0xCAFEF00Du);
    EXPECT_EQ(dirty_ram_ld_delay_flush(m.cpu.gpr), 0u);
}

TEST(InterpreterRun, MfloWaitsForTheMultiply) {
    GuestMachine m;
    m.boot();
    m.cpu.gpr[8] = 3;
    m.cpu.gpr[9] = 4;
    uint32_t next;
    psx_cyc_batch_flush();
    uint64_t start = psx_get_cycle_count();
    exec_one_fetched(&m.cpu, 0x80100000u, 0x01090018u, &next);  // MULT t0, t1
    exec_one_fetched(&m.cpu, 0x80100004u, 0x00005012u, &next);  // MFLO t2
    EXPECT_EQ(m.cpu.gpr[10], 12u);
    // One cycle for the MULT, then MFLO waits out the 7-cycle latency.
    EXPECT_GE(psx_get_cycle_count() - start, 8u);
}

TEST(InterpreterRun, ImmediateSitesAndDrawDistanceClampsApplyBeforeTheInstruction) {
    GuestMachine m;
    m.boot();
    uint32_t next;
    // ADDIU v0, zero, 5 at a site whose group 3 selects the alternative 9.
    PSXModImmediateSite site{0x80020000u, 0x24020005u, 3, 1, {9}};
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(3, 1);
    psx_mod_immediate_end_activation();
    ASSERT_EQ(g_psx_mod_immediate_live, 1);
    exec_one_fetched(&m.cpu, 0x80020000u, 0x24020005u, &next);
    EXPECT_EQ(m.cpu.gpr[2], 9u);
    exec_one_fetched(&m.cpu, 0x80020008u, 0x24020005u, &next);
    EXPECT_EQ(m.cpu.gpr[2], 5u) << "not a site";
    psx_mod_immediate_reset();
    psx_mod_immediate_set_sites(nullptr, 0);

    // ADDU t1, t0, zero at a clamp site for t0 with maximum 100.
    DrawDistanceClampSite clamp{0x80020004u, 0x01004821u, 8, 100};
    psx_mod_set_draw_distance_clamp(1);
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&clamp, 1), 1);
    m.cpu.gpr[8] = 500;
    exec_one_fetched(&m.cpu, 0x80020004u, 0x01004821u, &next);
    EXPECT_EQ(m.cpu.gpr[9], 100u);
    m.cpu.gpr[8] = 50;
    exec_one_fetched(&m.cpu, 0x80020004u, 0x01004821u, &next);
    EXPECT_EQ(m.cpu.gpr[9], 50u);
    psx_mod_set_draw_distance_clamp(0);
    psx_draw_distance_set_clamp_sites(nullptr, 0);
}

TEST(InterpreterRun, InterpretedEntriesAreCountedInThePcTable) {
    GuestMachine m;
    m.boot();
    put_ram_word(0x80140000u, 0x24420001u);  // ADDIU v0, v0, 1
    put_ram_word(0x80140004u, 0x03E00008u);  // JR ra
    put_ram_word(0x80140008u, 0u);
    dirty_ram_mark_executable_range(0x140000u, 12);
    const DirtyRamPcEntry *before = dirty_ram_pc_table_find(0x140000u);
    uint64_t d0 = before ? before->dispatches : 0, i0 = before ? before->insns : 0;
    m.cpu.gpr[31] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80140000u, 0), 1);
    const DirtyRamPcEntry *e = dirty_ram_pc_table_find(0x140000u);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dispatches, d0 + 1);
    EXPECT_EQ(e->insns, i0 + 3) << "ADDIU, JR and its delay slot";
    EXPECT_EQ(g_dirty_interp_chain_target, 0u);
}

// Clean RAM outside the game's text window and below the overlay region is
// refused (the unknown-target handling decides then), except in the text of
// a booted program that no translation was made from: that code has no valid
// translated body and runs interpreted.
TEST(InterpreterRun, UntranslatedProgramTextRunsInterpretedOtherCleanRamIsRefused) {
    GuestMachine m;
    m.boot();
    const uint32_t code[4] = {0x24420001u, 0x03E00008u, 0u, 0u};  // ADDIU v0, v0, 1 / JR ra / NOP
    uint8_t text[16];
    for (int i = 0; i < 4; ++i) {
        put_ram_word(0x80050000u + 4u * i, code[i]);
        put_ram_word(0x80051000u + 4u * i, code[i]);
        for (int b = 0; b < 4; ++b) text[4 * i + b] = uint8_t(code[i] >> (8 * b));
    }
    m.cpu.gpr[31] = 0;
    m.cpu.gpr[2] = 5;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80050000u, 0), 0);
    EXPECT_EQ(m.cpu.gpr[2], 5u);

    ASSERT_EQ(psx_dispatch_choose_game(0x50000u, text, sizeof text), 0) << "no translation made from it";
    EXPECT_EQ(psx_dispatch_untranslated_text(0x50000u), 1);
    EXPECT_EQ(psx_dispatch_untranslated_text(0x5000Fu), 1);
    EXPECT_EQ(psx_dispatch_untranslated_text(0x50010u), 0);
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80050000u, 0), 1);
    EXPECT_EQ(m.cpu.gpr[2], 6u);
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80051000u, 0), 0) << "past the program's text";
    EXPECT_EQ(m.cpu.gpr[2], 6u);
    // A text outside RAM leaves nothing admitted in it.
    psx_dispatch_choose_game(0x1F000000u, text, sizeof text);
    EXPECT_EQ(psx_dispatch_untranslated_text(0x50000u), 0);
}

// With the native-call fingerprint log on, the overlay loader's candidates
// are offered with their registers taken first and logged: native when the
// loader runs them, interpreted (flag 0) after a refused offer. Clean code
// below the overlay region is offered too, but leaves no entry.
std::vector<std::pair<uint32_t, int>> g_fp_entries;
std::vector<uint32_t> g_offers;

TEST(InterpreterRun, FingerprintLogKeepsTheLoadersCandidates) {
    GuestMachine m;
    m.boot();
    const CoreNativeHooks hooks = g_core_native_hooks;
    g_core_native_hooks.overlay_fp_enabled = [] { return 1; };
    g_core_native_hooks.overlay_loader_is_candidate = [](uint32_t phys) {
        return int(phys == 0x100000u || phys == 0x110000u);
    };
    g_core_native_hooks.overlay_loader_dispatch = [](CPUState *cpu, uint32_t address) {
        g_offers.push_back(address);
        if (address != 0x80110000u) return 0;
        cpu->pc = cpu->gpr[31];
        return 1;
    };
    g_core_native_hooks.overlay_regs_snap = [](OverlayRegsSnap *, const CPUState *) {};
    g_core_native_hooks.overlay_fp_log = [](uint32_t address, const OverlayRegsSnap *, CPUState *, int native) {
        g_fp_entries.emplace_back(address, native);
    };
    for (uint32_t at : {0x80030000u, 0x80100000u, 0x80110000u}) {
        put_ram_word(at, 0x03E00008u);  // JR ra
        put_ram_word(at + 4, 0u);
    }
    dirty_ram_mark_executable_range(0x100000u, 8);
    // Clean game text with no translated body there: a segment-miss run.
    ASSERT_EQ(dirty_ram_is_dirty(0x80030000u), 0);
    ASSERT_EQ(psx_game_address_in_text(0x80030000u), 1);
    struct Case {
        uint32_t address;
        std::vector<std::pair<uint32_t, int>> logged;
    } cases[] = {
        {0x80030000u, {}},                  // clean, not a candidate: offered, interpreted, no entry
        {0x80100000u, {{0x80100000u, 0}}},  // refused candidate: interpreted
        {0x80110000u, {{0x80110000u, 1}}},  // the loader runs it
    };
    for (const Case &c : cases) {
        g_fp_entries.clear();
        g_offers.clear();
        m.cpu.gpr[31] = 0x80123450u;
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, c.address, 0x80123450u), 1) << std::hex << c.address;
        EXPECT_EQ(m.cpu.pc, 0x80123450u) << std::hex << c.address;
        EXPECT_EQ(g_offers, std::vector<uint32_t>{c.address}) << std::hex << c.address;
        EXPECT_EQ(g_fp_entries, c.logged) << std::hex << c.address;
    }
    g_core_native_hooks = hooks;
}

// Interpreted word and halfword loads read RAM under the same rules as the
// bus: while the RAM read watch is on, every interpreted word read of RAM
// (LW, LWL, LWR) reaches the watch as a bus read would, with its physical
// address and the word; with the watch off the loads bypass the bus and the
// watch sees nothing.
std::vector<std::pair<uint32_t, uint32_t>> g_watched;
void record_watch(uint32_t address, uint32_t value) { g_watched.emplace_back(address, value); }

TEST(InterpreterRun, InterpretedLoadsReachTheRamReadWatchLikeBusReads) {
    GuestMachine m;
    m.boot();
    put_ram_word(0x80100000u, 0x11223344u);
    put_ram_word(0x80100004u, 0x55667788u);
    m.cpu.gpr[4] = 0x80100000u;
    const CoreDebugHooks saved = g_core_debug_hooks;
    g_core_debug_hooks.debug_server_trace_ram_read_watch = record_watch;
    struct Case {
        const char *name;
        uint32_t insn, want_addr, want_value;
    } cases[] = {
        {"LW t0, 4(a0)", 0x8C880004u, 0x00100004u, 0x55667788u},
        {"LWL t0, 2(a0)", 0x88880002u, 0x00100000u, 0x11223344u},
        {"LWR t0, 7(a0)", 0x98880007u, 0x00100004u, 0x55667788u},
    };
    for (const Case &c : cases) {
        uint32_t next;
        for (int watch : {0, 1}) {
            g_watched.clear();
            g_ram_read_watch_active = watch;
            exec_one_fetched(&m.cpu, 0x80020000u, c.insn, &next);
            if (watch) {
                ASSERT_EQ(g_watched.size(), 1u) << c.name;
                EXPECT_EQ(g_watched[0].first, c.want_addr) << c.name;
                EXPECT_EQ(g_watched[0].second, c.want_value) << c.name;
            } else {
                EXPECT_TRUE(g_watched.empty()) << c.name;
            }
        }
    }
    // A halfword load takes the bus too; the watch itself only reports words.
    g_watched.clear();
    uint32_t next;
    exec_one_fetched(&m.cpu, 0x80020000u, 0x94880006u, &next);  // LHU t0, 6(a0)
    EXPECT_EQ(m.cpu.gpr[8], 0x5566u);
    EXPECT_TRUE(g_watched.empty());
    g_ram_read_watch_active = 0;
    g_core_debug_hooks = saved;
}

}  // namespace
