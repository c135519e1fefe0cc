// A thread change requested while a function override runs is refused in the
// deterministic scheduler mode (its escape would unwind the override's host
// frames): the caller returns to its own thread.

#include "core/direct_gate.h"
#include "core/func_override.h"
#include "exec_harness.h"

namespace {

using namespace exec_test;

constexpr uint32_t kOverridden = 0x80013000u;
constexpr uint32_t kResume0 = 0x80012000u;

struct RefusalSeen {
    int result;
    uint32_t pc, current;
} g_refusal_seen;

int change_from_override(CPUState *c) {
    c->gpr[4] = 3;
    c->gpr[5] = tcb(1);
    c->pc = kOverridden + 4;
    g_refusal_seen.result = psx_syscall(c, 0);
    g_refusal_seen.pc = c->pc;
    g_refusal_seen.current = c->read32(kPcb);
    c->pc = 0;
    return 1;
}

TEST_F(ExecTest, ThreadChangeInsideAnOverrideStaysOnTheThread) {
    psx_hle_scheduler_set_default(1);
    psx_scheduler_reset_for_tests();
    ASSERT_EQ(psx_hle_scheduler_enabled(), 1);
    cpu.write32(PSX_KERNEL_PCB_PTR, kPcb);
    cpu.write32(PSX_KERNEL_TCB_TABLE, kTcbTable);
    cpu.write32(PSX_KERNEL_TCB_TABLE_SIZE, 2 * PSX_TCB_BYTES);
    for (int i = 0; i < 2; ++i) {
        for (uint32_t off = 0; off < PSX_TCB_BYTES; off += 4) cpu.write32(tcb(i) + off, 0);
        cpu.write32(tcb(i) + PSX_TCB_STATUS, PSX_TCB_IN_USE);
        cpu.write32(tcb(i) + PSX_TCB_REG(16), 0x100u + uint32_t(i));
    }
    cpu.write32(tcb(0) + PSX_TCB_RESUME, kResume0);
    cpu.write32(tcb(0) + PSX_TCB_SR, 0x404u);
    cpu.write32(kPcb, tcb(0));

    PsxDispatchHookFn saved_hook = g_psx_func_override_hook;
    ASSERT_EQ(func_override_add_package("test", kOverridden, change_from_override, nullptr, 0, 0),
              FUNC_OVERRIDE_OK);
    g_refusal_seen = {};
    EXPECT_EQ(func_override_hook(&cpu, kOverridden & 0x1FFFFFFFu), 1);
    EXPECT_EQ(g_refusal_seen.result, 1);
    EXPECT_EQ(g_refusal_seen.current, tcb(0)) << "no change of thread";
    EXPECT_EQ(g_refusal_seen.pc, kResume0) << "back on the current thread's resume address";
    EXPECT_EQ(cpu.gpr[16], 0x100u) << "the current thread's registers";
    func_override_reset_package_armed();
    g_psx_func_override_hook = saved_hook;
    psx_direct_gate_refresh();
}

}  // namespace
