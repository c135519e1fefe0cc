// The interpreter's block cache against the instruction step: guest programs
// run through decoded blocks leave exactly what running every instruction
// through the step leaves (registers, RAM, guest time, the load-timing
// pipeline, cache tags, execution evidence), including around device
// events; code rewritten by a store in the middle of its own block, or by
// the host, runs as rewritten.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/interp_blocks.h"
#include "core/memory_timing.h"
#include "guest_runner.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_store.h"

namespace {

using core_test::GuestMachine;
using core_test::GuestProgram;
using core_test::put_ram_word;

struct Outcome {
    std::vector<uint8_t> ram;
    std::vector<uint32_t> regs;  // gpr, hi, lo, SR, Cause, EPC
    std::vector<uint8_t> timing;
    std::vector<uint32_t> tags;
    std::vector<uint32_t> evidence;
    uint64_t cycles = 0, insns = 0, blocks = 0;
    uint64_t quiet_checks = 0, checks = 0;  // interrupt checks with nothing to do, and all of them
};

// Runs a guest program from boot. `step` sends every instruction through the
// instruction step (an instruction hook is registered: the no-op default).
Outcome run_program(const std::string &name, bool step) {
    GuestMachine m;
    m.boot();
    psx_icache_reset();
    GuestProgram p;
    EXPECT_TRUE(core_test::load_guest_program(name, p));
    m.start(p);
    // The clock's limits as every device service leaves them (a program
    // this short may end before the first), so that the quick forms that
    // go by them are taken.
    psx_cycle_limits_refresh();
    g_psx_mod_instruction_hooks = step ? 1 : 0;
    uint64_t blocks_before = 0, unused = 0;
    interp_blocks_stats(&blocks_before, &unused, &unused);
    const uint64_t insns = g_dirty_ram_insns_run;
    // Both runs start with the same interrupt-check history: every 16384th
    // quiet check takes the whole path, every 64th interpreted entry checks,
    // and a check is not repeated at the cycle and address of the last one.
    g_psx_irq_quiet_checks = 0;
    g_psx_irq_last_check_pc = 0;
    g_psx_irq_last_check_cycle = ~uint64_t(0);
    dirty_ram_irq_ambient_resync_after_restore();
    const uint64_t quiet = g_psx_irq_quiet_checks, checks = psx_interrupt_total_checks();
    m.run_dispatched(p.entry);
    g_psx_mod_instruction_hooks = 0;
    psx_cyc_batch_flush();
    Outcome o;
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    o.regs.assign(m.cpu.gpr, m.cpu.gpr + 32);
    o.regs.insert(o.regs.end(), {m.cpu.hi, m.cpu.lo, m.cpu.cop0[12], m.cpu.cop0[13], m.cpu.cop0[14]});
    const uint8_t *t = m.cpu.ld_credit;
    o.timing.assign(t, t + 40);
    o.tags.assign(g_psx_icache_tv, g_psx_icache_tv + 1024);
    const uint32_t lo = p.load & 0x1FFFFFFFu & g_psx_ram_mask;
    o.evidence.assign(g_dirty_ram_exec_pc_bitmap + (lo >> 7),
                      g_dirty_ram_exec_pc_bitmap + ((lo + p.size) >> 7) + 1);
    o.cycles = psx_get_cycle_count();
    o.insns = g_dirty_ram_insns_run - insns;
    o.quiet_checks = g_psx_irq_quiet_checks - quiet;
    o.checks = psx_interrupt_total_checks() - checks;
    uint64_t blocks_after = 0;
    interp_blocks_stats(&blocks_after, &unused, &unused);
    o.blocks = blocks_after - blocks_before;
    return o;
}

TEST(InterpreterBlocks, BlocksLeaveWhatTheInstructionStepLeaves) {
    // Every instruction kind with its exceptions; ALU, loads and stores in
    // a long loop; loads of device registers across vertical blanks; blocks
    // entered with the load-overlap credit spent or still being paid out.
    for (const char *program : {"interp_ops", "interp_bench", "poll_loops", "interp_drain"}) {
        const Outcome stepped = run_program(program, true);
        const Outcome blocked = run_program(program, false);
        EXPECT_EQ(stepped.blocks, 0u) << program;
        EXPECT_GT(blocked.blocks, 0u) << program;
        EXPECT_EQ(blocked.insns, stepped.insns) << program;
        EXPECT_EQ(blocked.cycles, stepped.cycles) << program;
        // Blocks that go on from one to the next make the interrupt checks
        // the run's loop makes at each of their transfers, no more, no fewer.
        EXPECT_EQ(blocked.quiet_checks, stepped.quiet_checks) << program;
        EXPECT_EQ(blocked.checks, stepped.checks) << program;
        EXPECT_EQ(blocked.regs, stepped.regs) << program;
        EXPECT_EQ(blocked.timing, stepped.timing) << program << ": load-timing pipeline";
        EXPECT_EQ(blocked.tags, stepped.tags) << program << ": cache tags";
        EXPECT_EQ(blocked.evidence, stepped.evidence) << program << ": execution evidence";
        EXPECT_TRUE(blocked.ram == stepped.ram) << program << ": RAM";
    }
}

// t0 = 1, then a store rewrites the instruction two words ahead in the same
// block (ADDIU t0, t0, 1 becomes ADDIU t0, t0, 100), then that instruction
// and a return.
constexpr uint32_t kCode = 0x80100000u;
const uint32_t kSelfModifying[] = {
    0x24080001u,  // ADDIU t0, zero, 1
    0xAC89000Cu,  // SW    t1, 12(a0)
    0x25080001u,  // ADDIU t0, t0, 1
    0x25080001u,  // ADDIU t0, t0, 1   (rewritten)
    0x03E00008u,  // JR    ra
    0x00000000u,  // NOP
};

uint32_t run_code(GuestMachine &m) {
    m.cpu.gpr[4] = kCode;
    m.cpu.gpr[9] = 0x25080064u;  // ADDIU t0, t0, 100
    m.cpu.gpr[31] = 0;
    m.cpu.pc = 0;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    return m.cpu.gpr[8];
}

TEST(InterpreterBlocks, CodeRewrittenInsideItsOwnBlockOrByTheHostRunsAsRewritten) {
    GuestMachine m;
    m.boot();
    psx_icache_reset();
    auto place = [&] {
        for (uint32_t i = 0; i < 6; ++i) put_ram_word(kCode + 4 * i, kSelfModifying[i]);
        dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, sizeof kSelfModifying);
    };
    place();
    EXPECT_EQ(run_code(m), 102u) << "first run, decoded as it goes";
    place();
    EXPECT_EQ(run_code(m), 102u) << "second run, from the decoded block";
    // The host replaces the second ADDIU (code loading marks the range).
    put_ram_word(kCode + 8, 0x24080007u);  // ADDIU t0, zero, 7
    dirty_ram_mark_executable_range((kCode + 8) & 0x1FFFFFu, 4);
    EXPECT_EQ(run_code(m), 107u);
}

// A byte and a word store in a block while the last-store tracker is on:
// the tracker follows them (a byte store clears the address it keeps, the
// word store leaves its address and value), and both are counted.
constexpr uint32_t kStoreCode = 0x80120000u;
const uint32_t kStores[] = {
    0xA0890000u,  // SB t1, 0(a0)
    0xAC890008u,  // SW t1, 8(a0)
    0x03E00008u,  // JR ra
    0x00000000u,  // NOP
};

TEST(InterpreterBlocks, StoresInBlocksReachTheLastStoreTracker) {
    GuestMachine m;
    m.boot();
    psx_icache_reset();
    for (uint32_t i = 0; i < 4; ++i) put_ram_word(kStoreCode + 4 * i, kStores[i]);
    dirty_ram_mark_executable_range(kStoreCode & 0x1FFFFFu, sizeof kStores);
    for (bool tracked : {false, true}) {
        SCOPED_TRACE(tracked ? "tracked" : "not tracked");
        g_psx_track_last_store = tracked ? 1u : 0u;
        psx_store_gate_refresh();
        g_guest_last_store_addr = 0x12345678u;
        const uint64_t stores = g_guest_store_count;
        m.cpu.gpr[4] = 0x80130000u;
        m.cpu.gpr[9] = 0xCAFEF00Du;
        m.cpu.gpr[31] = 0;
        m.cpu.pc = 0;
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kStoreCode, 0), 1);
        EXPECT_EQ(g_guest_store_count - stores, 2u);
        EXPECT_EQ(core_test::ram_word(0x80130000u), 0x0000000Du);
        EXPECT_EQ(core_test::ram_word(0x80130008u), 0xCAFEF00Du);
        EXPECT_EQ(g_guest_last_store_addr, tracked ? 0x80130008u : 0x12345678u);
        if (tracked) EXPECT_EQ(g_guest_last_store_val, 0xCAFEF00Du);
    }
    g_psx_track_last_store = 0;
    psx_store_gate_refresh();
}

// A long straight block (twenty ADDIUs, then JR ra and its delay slot) at
// the start of a cache line, run with every line resident and then with one
// line in its middle evicted: fetching that line again costs a refill, which
// the block must charge exactly as the instruction step does, and the refill
// leaves the line's tags holding their addresses again.
constexpr uint32_t kLongCode = 0x80140000u;
constexpr uint32_t kLongWords = 22;

uint64_t run_long_block(GuestMachine &m) {
    m.cpu.gpr[8] = 0;
    m.cpu.gpr[31] = 0;
    m.cpu.pc = 0;
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kLongCode, 0), 1);
    EXPECT_EQ(m.cpu.gpr[8], 20u);
    psx_cyc_batch_flush();
    return psx_get_cycle_count() - before;
}

TEST(InterpreterBlocks, ALineMissingInTheMiddleOfABlockIsFetchedAsInTheStep) {
    uint64_t extra[2] = {0, 0};  // the refill's cost: stepped, then in blocks
    for (int blocks = 0; blocks < 2; ++blocks) {
        SCOPED_TRACE(blocks ? "blocks" : "step");
        GuestMachine m;
        m.boot();
        psx_icache_reset();
        ASSERT_EQ(g_psx_icache_active, 1);
        for (uint32_t i = 0; i < 20; ++i) put_ram_word(kLongCode + 4 * i, 0x25080001u);  // ADDIU t0, t0, 1
        put_ram_word(kLongCode + 80, 0x03E00008u);                                       // JR ra
        put_ram_word(kLongCode + 84, 0x00000000u);                                       // NOP
        dirty_ram_mark_executable_range(kLongCode & 0x1FFFFFu, 4 * kLongWords);
        psx_cycle_limits_refresh();
        g_psx_mod_instruction_hooks = blocks ? 0 : 1;
        run_long_block(m);  // decodes the block and fills its lines
        const uint64_t resident = run_long_block(m);
        // The line of words 4 to 7 leaves the cache.
        const uint32_t line = ((kLongCode + 16) >> 2) & 0x3FFu;
        for (uint32_t i = 0; i < 4; ++i) g_psx_icache_tv[line + i] = 1;
        ++g_psx_icache_stamp;
        const uint64_t refetched = run_long_block(m);
        g_psx_mod_instruction_hooks = 0;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_psx_icache_tv[line + i], kLongCode + 16 + 4 * i);
        ASSERT_GT(refetched, resident);
        extra[blocks] = refetched - resident;
    }
    EXPECT_EQ(extra[1], extra[0]);
}

// A loop whose head is a block of its own: t0 = 3, then t0 -= 1 until it is
// zero. The branch back goes to the head, which the run's transfers may
// enter directly only while it is no entry the native overlay loader takes.
constexpr uint32_t kLoopCode = 0x80150000u;
constexpr uint32_t kLoopHead = kLoopCode + 4;
const uint32_t kHeadLoop[] = {
    0x24080003u,  // ADDIU t0, zero, 3
    0x2508FFFFu,  // ADDIU t0, t0, -1   (the head)
    0x1500FFFEu,  // BNE   t0, zero, head
    0x00000000u,  // NOP
    0x03E00008u,  // JR    ra
    0x00000000u,  // NOP
};

bool s_head_taken;
uint32_t s_head_offers;
int head_candidate(uint32_t phys) { return s_head_taken && phys == (kLoopHead & 0x1FFFFFu); }
int head_offer(CPUState *, uint32_t address) {
    if (address == kLoopHead) ++s_head_offers;
    return 0;  // declined: the head runs interpreted
}

TEST(InterpreterBlocks, ABranchOffersItsTargetToTheOverlayLoaderOnceTheLoaderTakesIt) {
    GuestMachine m;
    m.boot();
    psx_icache_reset();
    for (uint32_t i = 0; i < 6; ++i) put_ram_word(kLoopCode + 4 * i, kHeadLoop[i]);
    dirty_ram_mark_executable_range(kLoopCode & 0x1FFFFFu, sizeof kHeadLoop);
    auto run = [&] {
        s_head_offers = 0;
        m.cpu.gpr[31] = 0;
        m.cpu.pc = 0;
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kLoopCode, 0), 1);
        EXPECT_EQ(m.cpu.gpr[8], 0u);
        return s_head_offers;
    };
    // Without a loader the head becomes a known plain target.
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(run(), 0u);
    // A loader is installed that takes the head: every branch to it offers it.
    g_core_native_hooks.overlay_loader_is_candidate = head_candidate;
    g_core_native_hooks.overlay_loader_dispatch = head_offer;
    s_head_taken = true;
    ++g_core_native_candidates_gen;
    EXPECT_EQ(run(), 2u) << "both branches back";
    // It no longer takes it, and the head is known plain again; then it does.
    s_head_taken = false;
    ++g_core_native_candidates_gen;
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(run(), 0u);
    s_head_taken = true;
    ++g_core_native_candidates_gen;
    EXPECT_EQ(run(), 2u);
    g_core_native_hooks = kCoreNativeHookDefaults;
}

// Multiply and divide with the HI/LO reads that wait for them, 3,000 times
// over (crossing many device deadlines, some in the middle of a wait):
// t3 = the sum of k * k for k = 1..3000 (wrapping), t4 = t3 mod k; after the
// loop LO = t4 (MTLO in the delay slot), a division by zero of a
// non-negative t5 = 0 gives LO = 0xFFFFFFFF, and MTHI t3 puts t3 in HI.
constexpr uint32_t kMulDivCode = 0x80110000u;
const uint32_t kMulDivLoop[] = {
    0x24090BB8u,  // ADDIU t1, zero, 3000
    0x00005821u,  // ADDU  t3, zero, zero
    0x01290018u,  // MULT  t1, t1
    0x00005012u,  // MFLO  t2
    0x016A5821u,  // ADDU  t3, t3, t2
    0x0169001Bu,  // DIVU  t3, t1
    0x00006010u,  // MFHI  t4
    0x00000010u,  // MFHI  zero (waits, writes nothing)
    0x2529FFFFu,  // ADDIU t1, t1, -1
    0x1520FFF8u,  // BNE   t1, zero, loop
    0x01800013u,  // MTLO  t4
    0x00006812u,  // MFLO  t5
    0x01A0001Au,  // DIV   t5, zero
    0x01600011u,  // MTHI  t3
    0x03E00008u,  // JR    ra
    0x00007010u,  // MFHI  t6
};

struct MulDivRun {
    std::vector<uint32_t> regs;  // gpr, hi, lo
    std::vector<uint8_t> timing;
    uint64_t cycles = 0, blocks = 0;
};

MulDivRun run_muldiv(bool step) {
    GuestMachine m;
    m.boot();
    psx_icache_reset();
    for (uint32_t i = 0; i < sizeof kMulDivLoop / 4; ++i) put_ram_word(kMulDivCode + 4 * i, kMulDivLoop[i]);
    dirty_ram_mark_executable_range(kMulDivCode & 0x1FFFFFu, sizeof kMulDivLoop);
    g_psx_mod_instruction_hooks = step ? 1 : 0;
    uint64_t before = 0, unused = 0;
    interp_blocks_stats(&before, &unused, &unused);
    m.cpu.gpr[31] = 0;
    m.cpu.pc = 0;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kMulDivCode, 0), 1);
    g_psx_mod_instruction_hooks = 0;
    psx_cyc_batch_flush();
    MulDivRun r;
    r.regs.assign(m.cpu.gpr, m.cpu.gpr + 32);
    r.regs.insert(r.regs.end(), {m.cpu.hi, m.cpu.lo});
    r.timing.assign(m.cpu.ld_credit, m.cpu.ld_credit + 40);
    r.cycles = psx_get_cycle_count();
    uint64_t after = 0;
    interp_blocks_stats(&after, &unused, &unused);
    r.blocks = after - before;
    return r;
}

TEST(InterpreterBlocks, MultiplyAndDivideWaitInBlocksAsInTheStep) {
    const MulDivRun stepped = run_muldiv(true);
    const MulDivRun blocked = run_muldiv(false);
    EXPECT_EQ(stepped.blocks, 0u);
    EXPECT_GT(blocked.blocks, 1000u);
    ASSERT_EQ(blocked.regs.size(), 34u);
    EXPECT_EQ(blocked.regs[9], 0u);
    EXPECT_EQ(blocked.regs[11], 414565908u);  // 3000 * 3001 * 6001 / 6, modulo 2^32
    EXPECT_EQ(blocked.regs[13], 0u);
    EXPECT_EQ(blocked.regs[14], 414565908u);
    EXPECT_EQ(blocked.regs[32], 414565908u) << "HI";
    EXPECT_EQ(blocked.regs[33], 0xFFFFFFFFu) << "LO";
    EXPECT_EQ(blocked.regs, stepped.regs);
    EXPECT_EQ(blocked.timing, stepped.timing) << "load-timing pipeline";
    EXPECT_EQ(blocked.cycles, stepped.cycles) << "the waits cost what they cost in the step";
}

// The interrupt checks one run of a program makes from boot, the machine
// having been re-seated as after a state restore.
uint64_t checks_after_restore(GuestMachine &m, const char *name) {
    m.boot();
    psx_icache_reset();
    GuestProgram p;
    EXPECT_TRUE(core_test::load_guest_program(name, p));
    m.start(p);
    g_psx_irq_quiet_checks = 0;
    g_psx_irq_last_check_pc = 0;
    g_psx_irq_last_check_cycle = ~uint64_t(0);
    psx_cycles_resync_after_restore(&m.cpu);
    const uint64_t before = psx_interrupt_total_checks();
    m.run_dispatched(p.entry);
    psx_cyc_batch_flush();
    return psx_interrupt_total_checks() - before;
}

// A restore leaves behind what the interpreter had in flight for the
// timeline it abandons: a load still in its delay slot never lands in the
// restored registers, and the interrupt pump counts from the restored
// moment, so a run from a restored state checks for interrupts exactly as
// the first run from that state did, whatever ran in between.
TEST(InterpreterBlocks, ARestoreStartsTheInterpreterAfresh) {
    GuestMachine m;
    m.boot();
    const DirtyRamLdDelayRecord in_flight{5, 0x12345678u, 0, 1};
    dirty_ram_ld_delay_restore(&in_flight);
    m.cpu.gpr[5] = 0xAAAAu;
    psx_cycles_resync_after_restore(&m.cpu);
    EXPECT_EQ(dirty_ram_ld_delay_flush(m.cpu.gpr), 0u) << "nothing is in flight after the restore";
    EXPECT_EQ(m.cpu.gpr[5], 0xAAAAu);

    const uint64_t first = checks_after_restore(m, "interp_drain");
    EXPECT_GT(first, 0u);
    // Interpreted work the restore abandons: entries and instructions the
    // pump would otherwise count on, any number of them.
    for (int extra = 1; extra <= 64; extra += 9) {
        for (int i = 0; i < extra; ++i) {
            for (uint32_t k = 0; k < 6; ++k) put_ram_word(kCode + 4 * k, kSelfModifying[k]);
            dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, sizeof kSelfModifying);
            run_code(m);
        }
        EXPECT_EQ(checks_after_restore(m, "interp_drain"), first) << extra << " entries between";
    }
}

}  // namespace
