// Precise slices: the switches read from the environment, when a block is
// interpreted instead of run natively, delivery inside a slice, and the
// instruction limit.

#include <cstdlib>
#include <cstring>

#include "core/interpreter.h"
#include "core/io_registers.h"
#include "core/precise_slices.h"
#include "exec_harness.h"

namespace {

using namespace exec_test;

// The mask drops the segment bits and keeps an offset into 2 MB of RAM, so 0x80020000 is written
// at offset 0x20000.
void put(uint32_t addr, uint32_t word) { std::memcpy(g_psx_ram + (addr & 0x1FFFFFu), &word, 4); }

constexpr uint32_t kSliceCode = 0x80020000u;  // three ADDIUs, then J to a function entry
constexpr uint32_t kSpin = 0x80020100u;  // branch to itself

// The tests call psx_slice_block_impl directly on hand-written guest code. Register t0 (gpr[8])
// counts how many of the three ADDIUs were interpreted.
struct SliceTest : ExecTest {
    void SetUp() override {
        ExecTest::SetUp();
        for (int i = 0; i < 3; ++i) put(kSliceCode + 4 * i, 0x25080001u);            // addiu t0, t0, 1
        // J holds a 26-bit word index and takes its top four address bits from the delay slot's
        // address, so kFnA must lie in the same 256 MB region as kSliceCode.
        put(kSliceCode + 12, 0x08000000u | ((guest_set::kFnA >> 2) & 0x03FFFFFFu));  // j kFnA
        // A zero word is a NOP and fills the jump's delay slot, which runs before control reaches
        // kFnA.
        put(kSliceCode + 16, 0);
        // The offset of -1 word counts from the delay slot: kSpin + 4 - 4 = kSpin.
        put(kSpin, 0x1000FFFFu);  // beq zero, zero, kSpin
        put(kSpin + 4, 0);
        register_text_as_loaded();
        g_psx_precise_slice = 1;
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        // The margin is cached after its first read, so clearing the environment has no effect
        // until the cached value is dropped too.
        psx_precise_slice_settings_forget();
        // A test that left guest code through a non-local jump may have
        // left its phase behind; the slice must give back the one it found.
        g_exec_phase = 0;
    }
    void TearDown() override {
        g_psx_precise_slice = 0;
        unsetenv("PSX_PRECISE_MARGIN");
        psx_precise_slice_settings_forget();
        ExecTest::TearDown();
    }
    // The vblank, the only enabled event, n cycles away.
    void vblank_in(uint32_t n) {
        i_mask = 1;
        psx_irq_pending_refresh();
        // With zero cycles elapsed, the distance to vblank is the whole frame length. Setting the
        // elapsed count to frame - n then leaves n cycles, so n must not exceed the frame or the
        // unsigned subtraction wraps.
        interrupts_set_cycles_since_vblank(0);
        uint32_t frame = interrupts_cycles_to_vblank();
        interrupts_set_cycles_since_vblank(frame - n);
    }
};

TEST(PreciseSliceEnv, SwitchAndMargin) {
    struct Sw {
        const char *value;
        int on;
    } sws[] = {{"1", 1}, {"1x", 1}, {"true", 0}, {"2", 0}, {"", 0}};
    for (const Sw &c : sws) {
        setenv("PSX_PRECISE_SLICE", c.value, 1);
        EXPECT_EQ(psx_precise_slice_init_from_env(), c.on) << c.value;
        EXPECT_EQ(g_psx_precise_slice, c.on);
    }
    unsetenv("PSX_PRECISE_SLICE");
    EXPECT_EQ(psx_precise_slice_init_from_env(), 0);

    struct Margin {
        const char *value;
        int margin;
    } margins[] = {{"-5", 0}, {"100", 100}, {"12abc", 12}, {"x", 0}};
    // Leading digits count and trailing text is ignored, while a negative or non-numeric value
    // gives 0.
    for (const Margin &c : margins) {
        setenv("PSX_PRECISE_MARGIN", c.value, 1);
        psx_precise_slice_settings_forget();
        EXPECT_EQ(psx_precise_slice_margin(), c.margin) << c.value;
    }
    // No forget call comes before this read, so the 0 cached for "x" is still returned instead of
    // 7.
    setenv("PSX_PRECISE_MARGIN", "7", 1);
    EXPECT_EQ(psx_precise_slice_margin(), 0) << "read once";
    unsetenv("PSX_PRECISE_MARGIN");
    psx_precise_slice_settings_forget();
}

TEST_F(SliceTest, BlockRunsNativelyUnlessTheEventFallsWithinItAndTheMargin) {
    // With margin 0 the event at 100 lies beyond the block's 20 cycles, so the call returns 0 and
    // leaves t0 untouched for the native path.
    vblank_in(100);
    cpu.gpr[8] = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kSliceCode, 20, 0), 0);
    EXPECT_EQ(cpu.gpr[8], 0u);

    // Now 20 + 100 = 120 cycles reaches past the event at 100, so the same block is interpreted.
    setenv("PSX_PRECISE_MARGIN", "100", 1);
    psx_precise_slice_settings_forget();
    vblank_in(100);
    // The counter carries over between slices, so the test compares against a value taken just
    // before the call.
    const uint64_t fired = g_psx_slice_diag.fired;
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceCode, 20, 0), 1);
    EXPECT_EQ(g_psx_slice_diag.fired, fired + 1);
    EXPECT_EQ(cpu.gpr[8], 3u);
    EXPECT_EQ(cpu.pc, guest_set::kFnA) << "stops at a translated function entry";
    EXPECT_EQ(g_psx_slice_diag.exit_reason, uint32_t(PSX_SLICE_EXIT_DISPATCHABLE));
    EXPECT_EQ(g_psx_slice_diag.first_word, 0x25080001u);
    EXPECT_EQ(g_precise_mode, 0) << "flags restored";
    EXPECT_EQ(g_exec_phase, 0);

    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kSliceCode, 20, 1), 0) << "slicing off";
}

TEST_F(SliceTest, SliceDeliversTheInterruptAtTheBlockAndEndsWhereItsHandlerLeaves) {
    // 0x401 sets the current interrupt enable (bit 0) and the mask bit for the hardware interrupt
    // line (bit 10); without both, the raised vblank would stay pending.
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV | 0x401u;
    i_mask = 1;
    psx_irq_pending_refresh();
    psx_irq_raise(0, 0);
    guest_set::g_handler = {};
    guest_set::g_handler.ack = 1;
    guest_set::g_handler.rfe = 1;
    // The handler returns outside the game text.
    guest_set::g_handler.extra = [](CPUState *c) { c->cop0[PSX_COP0_EPC] = 0x80000100u; };
    const uint64_t taken = g_psx_slice_diag.irqs_taken;
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSliceCode, 4, 0), 1);
    EXPECT_EQ(guest_set::g_handler.runs, 1);
    EXPECT_EQ(guest_set::g_handler.epc, kSliceCode) << "taken before the block's first instruction";
    EXPECT_EQ(g_psx_slice_diag.irqs_taken, taken + 1);
    EXPECT_EQ(g_psx_slice_diag.entry_deliverable, 1u);
    EXPECT_EQ(g_psx_slice_diag.exit_reason, uint32_t(PSX_SLICE_EXIT_DISPATCHABLE));
    EXPECT_EQ(g_psx_slice_diag.exit_insns, 0u);
    EXPECT_EQ(cpu.pc, 0x80000100u);
    EXPECT_EQ(cpu.gpr[8], 0u) << "the block did not run";
}

TEST_F(SliceTest, InstructionLimitEndsTheSlice) {
    // The branch is always taken and no function entry is ever reached, so the instruction count
    // is what stops this loop. The final pc is the branch itself, not its delay slot.
    ASSERT_EQ(psx_slice_block_impl(&cpu, kSpin, 2, 1), 1);
    EXPECT_EQ(g_psx_slice_diag.exit_reason, uint32_t(PSX_SLICE_EXIT_LIMIT));
    EXPECT_EQ(g_psx_slice_diag.exit_insns, PSX_SLICE_MAX_INSNS);
    EXPECT_EQ(cpu.pc, kSpin);
}

}  // namespace
