// Guest threads: a synthetic kernel (process block, TCB table) with three
// threads that hand control round-robin through the thread-change system
// call, run in the deterministic mode and on host fibers.

#include <array>
#include <climits>

#include "debug/parity_trace.h"
#include "exec_harness.h"
#include "psx_inline.h"

namespace {

using namespace exec_test;

constexpr uint32_t kResult = 0x80003000u;
constexpr uint32_t kChangeThread = 0x80011000u, kSyscallPc = 0x80011004u;
constexpr uint32_t kThreadBody = 0x80011100u, kThreadResume = 0x80011108u;
constexpr uint32_t kSwitches = 10000;

// Host stack depth at each thread body entry, per thread.
struct Depth {
    uintptr_t lo = UINTPTR_MAX, hi = 0;
};
std::array<Depth, 3> s_depth;
uint32_t s_lobby_at;  // switch count at which a thread asks to return to the lobby

// The kernel's ChangeThread(a1): SYSCALL with a0 = 3, then jr ra.
extern "C" void func_80011000(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    c->pc = 0;
    psx_cpu_charge(3);
    c->gpr[4] = 3;
    c->pc = kSyscallPc;
    if (psx_syscall(c, 0) == 0) c->pc = c->gpr[31];
    psx_cyc_bb_defer_end();
}

// Thread body: s0 = thread number, s1 = next thread's TCB, s2 = where the
// thread returns when the work is done. Each turn counts one switch in the
// result block and hands over to the next thread.
extern "C" void func_80011100(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    c->pc = 0;
    const uint32_t me = c->gpr[16];
    uintptr_t here = uintptr_t(__builtin_frame_address(0));
    Depth &d = s_depth[me % 3];
    if (here < d.lo) d.lo = here;
    if (here > d.hi) d.hi = here;
    psx_cpu_charge(8);
    uint32_t count = psx_native_span_word(c, kResult);
    if (s_lobby_at && count == s_lobby_at) psx_request_return_to_lobby();
    if (count >= kSwitches) {
        if (psx_native_span_word(c, kResult + 20) == 0) c->write32(kResult + 20, me + 1);
        c->pc = c->gpr[18];
    } else {
        c->write32(kResult, ++count);
        c->write32(kResult + 4 + 4 * me, psx_native_span_word(c, kResult + 4 + 4 * me) + 1);
        c->write32(kResult + 16, psx_native_span_word(c, kResult + 16) * 31u + me * 7u + count);
        c->gpr[5] = c->gpr[17];
        psx_cyc_batch_flush();
        psx_check_interrupts_at(c, kChangeThread);
        c->gpr[31] = kThreadResume;
        c->pc = kChangeThread;
    }
    psx_cyc_bb_defer_end();
}

// A thread whose first block enables the vblank line, so that the check at
// its end delivers; and a second thread that only notes that it ran.
constexpr uint32_t kIrqThread = 0x80011200u, kIrqThread_B2 = 0x80011208u, kIrqThread_B3 = 0x80011210u;
constexpr uint32_t kOtherThread = 0x80011300u;
int s_steps[8];
int s_nsteps;
void step(int s) {
    if (s_nsteps < 8) s_steps[s_nsteps++] = s;
}

extern "C" void func_80011200(CPUState *c) {
    ++g_psx_cyc_bb_defer;
    uint32_t r = c->pc;
    c->pc = 0;
    if (r != kIrqThread_B3) {
        if (r != kIrqThread_B2) {
            step(1);
            c->gpr[16] = 0x5555u;
            c->write32(0x1F801074u, 1);
            psx_cyc_batch_flush();
            psx_check_interrupts_at(c, kIrqThread_B2);
        }
        step(3);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(c, kIrqThread_B3);
    }
    step(4);
    c->pc = 0;
    psx_cyc_bb_defer_end();
}

extern "C" void func_80011300(CPUState *c) {
    step(5);
    c->pc = 0;
}

// A state load served at a safe point: the guest continues from a restored
// address at the top level, after the vblank line has been enabled.
constexpr uint32_t kLoadState = 0x80011400u;
extern "C" void func_80011400(CPUState *c) {
    step(6);
    c->write32(0x1F801074u, 1);
    psx_scheduler_resume_at(kIrqThread_B3);
}

const GameDispatchEntry kEntries[] = {
    {kChangeThread, 0, 0, 1, func_80011000},
    {kThreadBody, 0, 1, 1, func_80011100},
    {kThreadResume, kThreadResume, 1, 1, func_80011100},
    {kIrqThread, 0, 2, 1, func_80011200},
    {kIrqThread_B2, kIrqThread_B2, 2, 1, func_80011200},
    {kIrqThread_B3, kIrqThread_B3, 2, 1, func_80011200},
    {kOtherThread, 0, 3, 1, func_80011300},
    {kLoadState, 0, 4, 1, func_80011400},
};
const GameCodeRange kRanges[] = {
    {kChangeThread, 0x10}, {kThreadBody, 0x40}, {kIrqThread, 0x20}, {kOtherThread, 8}, {kLoadState, 8}};
std::array<uint16_t, 0x300> make_index() {
    std::array<uint16_t, 0x300> idx{};
    for (size_t i = 0; i < std::size(kEntries); ++i)
        idx[((kEntries[i].address & 0x1FFFFFFFu) - PSX_GAME_INDEX_BASE) >> 2] = uint16_t(i + 1);
    return idx;
}
const std::array<uint16_t, 0x300> kIndex = make_index();
const PsxGameDispatchTables kTables = {kIndex.data(),
                                       PSX_GAME_INDEX_BASE,
                                       uint32_t(kIndex.size()),
                                       kEntries,
                                       uint32_t(std::size(kEntries)),
                                       kRanges,
                                       uint32_t(std::size(kRanges)),
                                       PSX_GAME_TEXT_LO,
                                       PSX_GAME_TEXT_HI};

struct SchedulerTest : ExecTest {
    void SetUp() override {
        ExecTest::SetUp();
        psx_dispatch_register_game_tables(&kTables);
        cpu.write32(PSX_KERNEL_PCB_PTR, kPcb);
        cpu.write32(PSX_KERNEL_TCB_TABLE, kTcbTable);
        cpu.write32(PSX_KERNEL_TCB_TABLE_SIZE, 4 * PSX_TCB_BYTES);
        for (int i = 0; i < 3; ++i) {
            uint32_t t = tcb(i);
            for (uint32_t off = 0; off < PSX_TCB_BYTES; off += 4) cpu.write32(t + off, 0);
            cpu.write32(t + PSX_TCB_STATUS, PSX_TCB_IN_USE);
            cpu.write32(t + PSX_TCB_REG(16), uint32_t(i));
            cpu.write32(t + PSX_TCB_REG(17), tcb((i + 1) % 3));
            cpu.write32(t + PSX_TCB_REG(29), kStackTop - 0x1000u * uint32_t(i));
            cpu.write32(t + PSX_TCB_RESUME, kThreadBody);
        }
        cpu.write32(tcb(3) + PSX_TCB_STATUS, PSX_TCB_FREE);
        cpu.write32(kPcb, tcb(0));
        for (uint32_t off = 0; off < 24; off += 4) cpu.write32(kResult + off, 0);
        s_depth = {};
        s_lobby_at = 0;
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        psx_hle_scheduler_set_default(1);
        psx_scheduler_reset_for_tests();
        ExecTest::TearDown();
    }

    std::array<uint32_t, 6> run(int deterministic) {
        psx_hle_scheduler_set_default(deterministic);
        psx_scheduler_reset_for_tests();
        psx_scheduler_run(&cpu);
        std::array<uint32_t, 6> r;
        for (uint32_t i = 0; i < 6; ++i) r[i] = cpu.read32(kResult + 4 * i);
        return r;
    }
};

std::array<uint32_t, 6> expected_block() {
    std::array<uint32_t, 6> r{};
    uint32_t hash = 0;
    for (uint32_t n = 1; n <= kSwitches; ++n) {
        uint32_t me = (n - 1) % 3;
        ++r[1 + me];
        hash = hash * 31u + me * 7u + n;
    }
    r[0] = kSwitches;
    r[4] = hash;
    r[5] = kSwitches % 3 + 1;  // the thread after the last switch sees the end first
    return r;
}

void expect_flat_stacks(const char *mode) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(s_depth[i].hi, 0u) << mode << " thread " << i << " never ran";
        EXPECT_LT(s_depth[i].hi - s_depth[i].lo, 1024u) << mode << " thread " << i << " host stack grew";
    }
}

TEST_F(SchedulerTest, DeterministicModeRunsTheThreadsOnOneStack) {
    ASSERT_EQ(run(1), expected_block());
    expect_flat_stacks("deterministic");
    EXPECT_EQ(g_in_scheduler_run, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(SchedulerTest, FiberModeGivesTheSameResultBlock) {
    ASSERT_EQ(run(0), expected_block());
    expect_flat_stacks("fiber");
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// Every thread-change system call is a yield in the parity trace, in both
// modes: one event per hand-over, kind 3, with the syscall's PC and the
// target TCB, recorded while the yielding thread is still current.
void expect_yields_traced(SchedulerTest &t, int deterministic) {
    CPUState &cpu = t.cpu;
    {
        parity_trace_config(0, 0, 136, 0, nullptr, 0);
        parity_trace_reset();
        parity_trace_arm(1);
        const std::array<uint32_t, 6> block = t.run(deterministic);
        parity_trace_arm(0);
        ASSERT_EQ(block, expected_block());
        ASSERT_LE(parity_trace_total(), uint64_t(PARITY_TRACE_CAPACITY));
        std::vector<ParityEvent> e(PARITY_TRACE_CAPACITY);
        const uint32_t n = parity_trace_get(e.data(), PARITY_TRACE_CAPACITY);
        uint32_t yields = 0;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_STRNE(parity_kind_str(e[i].kind), "?") << "mode " << deterministic << " event " << i;
            if (e[i].kind != 3) continue;
            ++yields;
            EXPECT_EQ(e[i].value, kSyscallPc);
            EXPECT_EQ(e[i].ra, kThreadResume);
            int from = -1;
            for (int t = 0; t < 3; ++t)
                if (e[i].current_tcb == tcb(t)) from = t;
            ASSERT_GE(from, 0) << "mode " << deterministic << " event " << i;
            EXPECT_EQ(e[i].arg, tcb((from + 1) % 3)) << "the next thread, named while the yielder runs";
        }
        EXPECT_EQ(yields, cpu.read32(kResult)) << "mode " << deterministic;
        parity_trace_reset();
    }
}

TEST_F(SchedulerTest, EveryYieldReachesTheParityTraceDeterministically) { expect_yields_traced(*this, 1); }
TEST_F(SchedulerTest, EveryYieldReachesTheParityTraceOnFibers) { expect_yields_traced(*this, 0); }

// The guest kernel's handler makes another thread current. The interrupted
// code was nested in a dispatch, so the switch waits for the next check.
TEST_F(SchedulerTest, HandlerThreadSwitchIsCarriedOutAtTheNextCheck) {
    cpu.write32(tcb(0) + PSX_TCB_RESUME, kIrqThread);
    cpu.write32(tcb(0) + PSX_TCB_SR, PSX_SR_BEV | 0x404u);
    cpu.write32(tcb(1) + PSX_TCB_RESUME, kOtherThread);
    s_nsteps = 0;
    uint64_t before[6];
    psx_interrupt_check_path_diag(before);
    psx_irq_raise(0, 0);
    guest_set::g_handler.ack = 1;
    guest_set::g_handler.rfe = 1;
    guest_set::g_handler.extra = [](CPUState *c) {
        step(2);
        psx_sched_set_current_tcb(c, tcb(1));
    };
    psx_hle_scheduler_set_default(1);
    psx_scheduler_reset_for_tests();
    psx_scheduler_run(&cpu);

    EXPECT_EQ(std::vector<int>(s_steps, s_steps + s_nsteps), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(guest_set::g_handler.epc, kIrqThread_B2);
    EXPECT_EQ(cpu.read32(kPcb), tcb(1));
    EXPECT_EQ(cpu.read32(tcb(0) + PSX_TCB_RESUME), kIrqThread_B3) << "saved where it was interrupted last";
    EXPECT_EQ(cpu.read32(tcb(0) + PSX_TCB_REG(16)), 0x5555u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    uint64_t paths[6];
    psx_interrupt_check_path_diag(paths);
    EXPECT_EQ(paths[4] - before[4], 1u) << "one deferred switch carried out";
    EXPECT_EQ(paths[5] - before[5], 0u);
}

// Thread 1 asks for the lobby after four switches; in fiber mode it runs on
// its own fiber, and the loop (on the main fiber) still takes the request.
TEST_F(SchedulerTest, ReturnToLobbyFromAnyThreadInBothModes) {
    for (int deterministic : {1, 0}) {
        SetUp();
        s_lobby_at = 4;
        auto r = run(deterministic);
        EXPECT_EQ(r[0], 4u) << deterministic;
        EXPECT_EQ(g_sched_escape.kind, uint32_t(PSX_SCHED_LOBBY)) << deterministic;
        EXPECT_EQ(psx_return_to_lobby_requested(), 1) << deterministic;
        EXPECT_EQ(g_in_scheduler_run, 0u);
        TearDown();
    }
    SetUp();
}

// At the top level (the interrupt check a resume makes before dispatching)
// nothing is nested: the handler's thread switch is carried out at once.
TEST_F(SchedulerTest, HandlerThreadSwitchAtTheTopLevelIsImmediate) {
    cpu.write32(tcb(0) + PSX_TCB_RESUME, kLoadState);
    cpu.write32(tcb(0) + PSX_TCB_SR, PSX_SR_BEV | 0x404u);
    cpu.write32(tcb(1) + PSX_TCB_RESUME, kOtherThread);
    s_nsteps = 0;
    psx_irq_raise(0, 0);
    guest_set::g_handler.ack = 1;
    guest_set::g_handler.rfe = 1;
    guest_set::g_handler.extra = [](CPUState *c) {
        step(2);
        psx_sched_set_current_tcb(c, tcb(1));
    };
    uint64_t before[6];
    psx_interrupt_check_path_diag(before);
    psx_hle_scheduler_set_default(1);
    psx_scheduler_reset_for_tests();
    psx_scheduler_run(&cpu);

    EXPECT_EQ(std::vector<int>(s_steps, s_steps + s_nsteps), (std::vector<int>{6, 2, 5}));
    EXPECT_EQ(guest_set::g_handler.epc, kIrqThread_B3) << "the resume address is the delivery's EPC";
    EXPECT_EQ(cpu.read32(kPcb), tcb(1));
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    EXPECT_EQ(psx_get_in_exception(), 0);
    uint64_t paths[6];
    psx_interrupt_check_path_diag(paths);
    EXPECT_EQ(paths[4] - before[4], 0u) << "not deferred";
    psx_scheduler_top_level_resume_clear();
}

TEST_F(SchedulerTest, ChangeToTheCurrentThreadLeavesRegistersAlone) {
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb(0);
    cpu.gpr[16] = 0xABCD;
    cpu.pc = kSyscallPc;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[16], 0xABCDu);
    EXPECT_EQ(cpu.read32(kPcb), tcb(0));
}

TEST_F(SchedulerTest, ChangeToAThreadNotInUseReturnsToTheCurrentOne) {
    cpu.write32(tcb(0) + PSX_TCB_RESUME, 0x80012000u);
    cpu.write32(tcb(0) + PSX_TCB_SR, 0x404u);
    cpu.gpr[4] = 3;
    cpu.gpr[5] = tcb(3);  // status 0x1000
    cpu.pc = kSyscallPc;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.read32(kPcb), tcb(0));
    EXPECT_EQ(cpu.pc, 0x80012000u);
    EXPECT_EQ(cpu.gpr[16], 0u) << "registers reloaded from the current TCB";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

// The mode: PSX_HLE_SCHEDULER when set and not empty, else the game
// description's default; and the thread fibers' stack size.
TEST(SchedulerSwitches, ModeAndFiberStackComeFromTheEnvironment) {
    struct Mode {
        const char *env;  // null: unset
        int fallback, deterministic;
    } modes[] = {{nullptr, 1, 1}, {nullptr, 0, 0}, {"", 0, 0}, {"0", 1, 0}, {"1", 0, 1}, {"yes", 0, 1}};
    for (const Mode &c : modes) {
        if (c.env)
            setenv("PSX_HLE_SCHEDULER", c.env, 1);
        else
            unsetenv("PSX_HLE_SCHEDULER");
        psx_scheduler_reset_for_tests();
        psx_hle_scheduler_set_default(c.fallback);
        EXPECT_EQ(psx_hle_scheduler_enabled(), c.deterministic) << (c.env ? c.env : "unset") << c.fallback;
        psx_hle_scheduler_set_default(c.fallback ? 0 : 1);
        EXPECT_EQ(psx_hle_scheduler_enabled(), c.deterministic) << "decided once";
    }
    unsetenv("PSX_HLE_SCHEDULER");
    psx_hle_scheduler_set_default(1);
    struct Stack {
        const char *env;
        size_t kib;
    } stacks[] = {{nullptr, 1024}, {"", 1024}, {"64", 256}, {"256", 256}, {"2048", 2048}};
    for (const Stack &c : stacks) {
        if (c.env)
            setenv("PSX_FIBER_STACK_KB", c.env, 1);
        else
            unsetenv("PSX_FIBER_STACK_KB");
        psx_scheduler_reset_for_tests();
        EXPECT_EQ(psx_fiber_stack_bytes(), c.kib * 1024) << (c.env ? c.env : "unset");
    }
    unsetenv("PSX_FIBER_STACK_KB");
    psx_scheduler_reset_for_tests();
}

TEST_F(SchedulerTest, ResumeAtANonDispatchableAddressIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t pc : {0u, PSX_EXC_SENTINEL}) {
        auto dir = crash_dir("resume_at_" + std::to_string(pc));
        char want[80];
        std::snprintf(want, sizeof want, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        EXPECT_EXIT(
            {
                std::filesystem::current_path(dir);
                psx_scheduler_resume_at(pc);
            },
            ::testing::ExitedWithCode(1), want);
        EXPECT_EQ(read_text(dir / "psx_crash.txt"), std::string(want) + "\n");
    }
}

}  // namespace
