// The runtime services native overlay code calls: interrupt checks under
// suppression, rate limit, budget and CD-ROM-only suppression, the cycle
// charge against the core's own rule at several guest cycle scales, and the
// probed guest call.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/exec_harness.h"
#include "core/guest_runner.h"
#include "core/interpreter.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

// Drives the services through the wrappers and the callback table that native code uses, and
// judges them by diagnostic counters, the cycle counter and guest state. A test puts a setting in
// force, makes the calls and compares how many checks were suppressed or went on. Settings,
// counters and interrupt registers are globals shared by the whole process, so they are reset
// around the tests. The cycle test uses the core's own charge function as its reference, and the
// last test runs a real exception handler.
struct ServicesTest : ::testing::Test {
    core_test::GuestMachine m;
    void SetUp() override {
        m.boot();
        ovl::services_reset();
        i_stat = 0;
        i_mask = 0;
        // i_stat and i_mask are written directly here, so the pending state derived from them must
        // be refreshed after the writes, as it is throughout these tests.
        psx_irq_pending_refresh();
    }
    void TearDown() override {
        ovl::services_reset();
        // Environment variables outlive a test. The two that are not listed here are removed by
        // the tests that set them.
        for (const char *v :
             {"PSX_OVERLAY_IRQ_BUDGET", "PSX_OVERLAY_IRQ_NO_CDROM", "PSX_OVERLAY_IRQ_RATELIMIT"})
            unsetenv(v);
        i_stat = 0;
        i_mask = 0;
        psx_irq_pending_refresh();
    }
    // A check that was not suppressed ends in one of four counters, and their sum tells that it
    // went on, whatever its outcome. Callers compare sums, since the counters accumulate.
    static uint64_t let_through() {
        uint64_t none, sr, deliv, enter;
        overlay_loader_get_ci_skip_diag(nullptr, nullptr, &none, &sr, &deliv, &enter);
        return none + sr + deliv + enter;
    }
};

TEST_F(ServicesTest, RateLimitLetsEveryThirdCheckThrough) {
    overlay_loader_set_irq_suppress(1, 3);
    std::vector<int> passed;
    for (int call = 1; call <= 9; ++call) {
        const uint64_t before = let_through();
        overlay_ci_wrapper(&m.cpu);
        if (let_through() > before) passed.push_back(call);
    }
    EXPECT_EQ(passed, (std::vector<int>{3, 6, 9}));
    uint64_t suppressed;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    // Of the 9 calls, 3 went through, which leaves 6.
    EXPECT_EQ(suppressed, 6u);

    overlay_loader_set_irq_suppress(1, 0);
    const uint64_t before = let_through();
    for (int call = 0; call < 5; ++call) overlay_ci_at_wrapper(&m.cpu, 0x80100000u);
    EXPECT_EQ(let_through(), before) << "a rate limit of 0 lets none through";
}

TEST_F(ServicesTest, BudgetSkipsChecksCloserThanItsCycles) {
    setenv("PSX_OVERLAY_IRQ_BUDGET", "1000", 1);
    // The variable takes effect when the settings are read, so setenv has to come first.
    ovl::services_read_settings();
    overlay_ci_wrapper(&m.cpu);
    EXPECT_EQ(let_through(), 1u);
    psx_cycle_count += 999;
    overlay_ci_wrapper(&m.cpu);
    EXPECT_EQ(let_through(), 1u) << "999 cycles after the last check";
    uint64_t suppressed;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    EXPECT_EQ(suppressed, 1u);
    // The check skipped at 999 does not move the reference point. If it did, only 1 cycle would
    // have passed here and this check would be skipped too.
    psx_cycle_count += 1;
    overlay_ci_wrapper(&m.cpu);
    EXPECT_EQ(let_through(), 2u) << "1000 cycles after it";
}

TEST_F(ServicesTest, CdromOnlyChecksAreSkippedWhenAsked) {
    setenv("PSX_OVERLAY_IRQ_NO_CDROM", "1", 1);
    ovl::services_read_settings();
    // Bit 0 is VBLANK and bit 2 is CD-ROM; both are enabled, so what is pending in i_stat makes
    // the difference.
    i_mask = 0x5u;
    i_stat = 0x4u;  // CD-ROM alone
    psx_irq_pending_refresh();
    overlay_ci_wrapper(&m.cpu);
    EXPECT_EQ(let_through(), 0u);
    i_stat = 0x5u;       // with VBLANK
    psx_irq_pending_refresh();
    m.cpu.cop0[12] = 0;  // interrupts disabled: counted, nothing delivered
    overlay_ci_wrapper(&m.cpu);
    uint64_t sr;
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, nullptr, &sr, nullptr, nullptr);
    EXPECT_EQ(sr, 1u);
    EXPECT_EQ(i_stat, 0x5u);
}

TEST_F(ServicesTest, UnitDeferralSkipsChecksInsideFetchLoopCalls) {
    setenv("PSX_OVERLAY_UNIT_IRQ_DEFER", "y", 1);
    ovl::services_reset();
    // A depth above 0 stands for running inside a fetch-loop call. It is a global set by hand, so
    // it must go back to 0.
    g_call_unit_depth = 1;
    overlay_ci_at_wrapper(&m.cpu, 0x80100000u);
    g_call_unit_depth = 0;
    uint64_t unit;
    overlay_loader_get_ci_skip_diag(&unit, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(unit, 1u);
    EXPECT_EQ(let_through(), 0u);
    overlay_ci_at_wrapper(&m.cpu, 0x80100000u);
    EXPECT_EQ(let_through(), 1u) << "outside a fetch-loop call the check goes on";
    unsetenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
    ovl::services_reset();
}

TEST_F(ServicesTest, CycleChargeIsTheCoreRuleAtEveryScale) {
    // Block costs of instruction kinds: ALU, load (1 + 2), MULT, DIV, GTE RTPT.
    const uint32_t costs[] = {1, 3, 7, 37, 23};
    // Read as 16.16 fixed point these are 1, 0.5, 1.5, about a third and 4, so both whole and
    // fractional results occur.
    const uint32_t scales[] = {0x10000u, 0x8000u, 0x18000u, 0x5555u, 0x40000u};
    for (uint32_t scale : scales)
        for (uint32_t n : costs) {
            psx_cycles_reset_for_boot();
            g_psx_gcs_recip_q16 = scale;
            psx_cycle_charge_gate_refresh();
            // Starting from a non-zero fraction, and charging twice, also compares what is carried
            // from one charge to the next. Both passes must start from the same value.
            g_psx_gcs_frac = 0x1234;
            psx_cpu_charge(n);
            psx_cpu_charge(n + 1);
            const uint64_t core = psx_get_cycle_count();
            const uint16_t core_frac = g_psx_gcs_frac;
            psx_cycles_reset_for_boot();
            g_psx_gcs_recip_q16 = scale;
            psx_cycle_charge_gate_refresh();
            g_psx_gcs_frac = 0x1234;
            const OverlayCallbacks *cb = overlay_loader_callbacks();
            cb->cpu_charge(n);
            cb->cpu_charge(n + 1);
            EXPECT_EQ(psx_get_cycle_count(), core) << "scale " << scale << " cost " << n;
            EXPECT_EQ(g_psx_gcs_frac, core_frac);
        }
    g_psx_gcs_recip_q16 = 0x10000u;
    psx_cycle_charge_gate_refresh();
    g_psx_gcs_frac = 0;
}

TEST_F(ServicesTest, ProbedGuestCallReturnsTheCalleeResult) {
    // addiu v0, zero, 0x55 / jr ra / nop, as modified RAM.
    core_test::put_ram_word(0x80110000u, 0x24020055u);
    core_test::put_ram_word(0x80110004u, 0x03E00008u);
    core_test::put_ram_word(0x80110008u, 0u);
    // This takes the physical address, without the 0x80000000 bit; 12 bytes are the three words
    // above.
    dirty_ram_mark_executable_range(0x110000u, 12);
    m.cpu.gpr[29] = 0x801FFF00u;
    // The return address register holds the same address that is passed to dispatch_call, so the
    // callee's jr ra leads to where the call expects it back.
    m.cpu.gpr[31] = 0x80001230u;
    m.cpu.pc = 0;
    g_exec_phase = 2;
    const OverlayCallbacks *cb = overlay_loader_callbacks();
    cb->dispatch_call(&m.cpu, 0x80110000u, 0x80001230u);
    EXPECT_EQ(m.cpu.gpr[2], 0x55u);
    EXPECT_EQ(g_exec_phase, 2) << "the native phase is back after the call";
    g_exec_phase = 0;
}

// The widened-culling entries a module receives answer as the widescreen
// engine does: the game's own result at 4:3, the widened one at margin 53.
TEST(OverlayCallbacksWidescreen, CullingEntriesFollowTheMargin) {
    const OverlayCallbacks *cb = overlay_loader_callbacks();
    // The two entries called below are asserted, since calling a null pointer would crash the run;
    // the other three are only checked for presence.
    ASSERT_NE(cb->ws_cull_keep_result, nullptr);
    ASSERT_NE(cb->ws_masked_reject, nullptr);
    EXPECT_NE(cb->ws_aspect_cone_result, nullptr);
    EXPECT_NE(cb->ws_angle_widen, nullptr);
    EXPECT_NE(cb->ws_cull_scale, nullptr);
    const auto keep = reinterpret_cast<int (*)(int, int)>(cb->ws_cull_keep_result);
    const auto reject = reinterpret_cast<int (*)(uint32_t, uint32_t)>(cb->ws_masked_reject);
    EXPECT_EQ(keep(0, 1), 0);
    EXPECT_EQ(reject(6, 1), 1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_margin_override(53);
    // Same arguments, opposite answers: keep goes from 0 to 1 and reject from 1 to 0, so in both
    // cases the object now stays.
    EXPECT_EQ(keep(0, 1), 1);
    EXPECT_EQ(reject(6, 1), 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// The sprite-routine entry a module calls at the game's sprite routines
// tags the packet at a0 with the anchor of the configured anchor word.
TEST_F(ServicesTest, SpriteTagEntryTagsThePacketAtA0) {
    const OverlayCallbacks *cb = overlay_loader_callbacks();
    ASSERT_NE(cb->ws_sprite_tag, nullptr);
    const auto tag = reinterpret_cast<void (*)(CPUState *)>(cb->ws_sprite_tag);
    const uint32_t anchor = 0x801F0000u, hdr = 0x80111000u;
    // A flat quad packet: its header word, then the command and four vertices.
    const uint32_t words[] = {0x05FFFFFFu, 0x2800FF00u, 0, 10, 10u << 16, (10u << 16) | 10};
    for (uint32_t i = 0; i < 6; ++i) core_test::put_ram_word(hdr + 4 * i, words[i]);
    core_test::put_ram_word(anchor, 0xFFFF0123u);
    gpu_ws_configure(16, 9, anchor, 0, 1);
    // Preset to a value other than the current frame's, so that the comparison below shows the
    // call wrote the stamp.
    ws_last_tag_stamp = 0xFFFFFFFFu;
    m.cpu.gpr[4] = hdr;
    ASSERT_NE(m.cpu.read32, nullptr);
    tag(&m.cpu);
    EXPECT_EQ(ws_last_tag_stamp, ws_frame_now());
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// Delivery through the core's check point with the hand-written exception
// handler of the core suite, which records the pending bits it saw and
// acknowledges them.
using DeliveryTest = exec_test::ExecTest;

TEST_F(DeliveryTest, DeferredCdromInterruptStaysPendingWhileOthersAreDelivered) {
    setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "1", 1);
    ovl::services_read_settings();
    // The setting has already been read, so it stays in force without the variable until the
    // services are reset.
    unsetenv("PSX_OVERLAY_IRQ_DEFER_CDROM");
    // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line; without both,
    // nothing would be delivered.
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    i_mask = 0x5u;
    psx_irq_pending_refresh();
    psx_irq_raise(0, 0);  // VBLANK
    psx_irq_raise(2, 0);  // CD-ROM
    guest_set::g_handler.ack = 1;
    overlay_loader_callbacks()->check_interrupts(&cpu);
    EXPECT_EQ(guest_set::g_handler.runs, 1);
    // Pending bits are 0x5 at the check. CD-ROM, 0x4, is held back while the handler runs, which
    // leaves 0x1 for it to see and acknowledge.
    EXPECT_EQ(guest_set::g_handler.i_stat, 0x1u) << "the handler sees VBLANK alone";
    EXPECT_EQ(i_stat, 0x4u) << "the CD-ROM interrupt is pending again";
    uint64_t enter;
    overlay_loader_get_ci_skip_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &enter);
    EXPECT_EQ(enter, 1u);
    // This fixture is not ServicesTest, so the deferral has to be dropped here.
    ovl::services_reset();
}

}  // namespace
