// Vblank tick: field flip, interlace, present at once or deferred under
// netplay, the safe-point rules of the deferred present, the 24-bit hold,
// draw-offset statistics and the split-screen ages.

#include <gtest/gtest.h>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "recording_backend.h"

namespace {

// Runs the vblank tick against fake services whose answers sit in one shared struct, so a test
// sets up netplay, exception, card and pc conditions by writing fields. The present callback
// counts its calls and copies the interrupts raised so far, which makes the order of the two
// checkable. The fixture resets the struct and installs services and callback before a test, then
// takes them out again, because the code under test holds them globally. Tests then tick, flush a
// deferred present where there is one, and compare the counters and the GPU state.
struct Env {
    int netplay = 0, in_exception = 0, card = 0;
    uint32_t resume_pc = 0, check_pc = 0, sticky_pc = 0;
    int presents = 0;
    uint32_t irq_raised = 0;
    uint32_t irq_at_present = 0;
};
Env s_env;

// The entries are matched by position and neighbours share a signature, so reordering members of
// GpuVblankServices could still compile while answering the wrong question. Each lambda reads
// s_env when called, so a test can change an answer between two flushes.
const GpuVblankServices kTestServices = {
    [] { return s_env.netplay; },
    [] { return s_env.in_exception; },
    [] { return s_env.card; },
    [] { return s_env.resume_pc; },
    [] { return s_env.check_pc; },
    [] { return s_env.sticky_pc; },
    [](uint32_t source, uint32_t) { s_env.irq_raised |= 1u << source; },
};

void count_present() {
    s_env.presents += 1;
    s_env.irq_at_present = s_env.irq_raised;
}

class GpuVblank : public ::testing::Test {
protected:
    void SetUp() override {
        gputest::reset_with_recorder();
        s_env = Env{};
        gpu_vblank_set_services(&kTestServices);
        // A present left pending by an earlier test would otherwise be delivered in this one and
        // spoil its count.
        gpu_vblank_clear_deferred_present();
        gpu_set_vblank_callback(count_present);
    }
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
        gpu_vblank_set_services(nullptr);
    }
};

TEST_F(GpuVblank, WithoutNetplayEachTickPresentsOnceAfterTheInterrupt) {
    const uint32_t lcf = g_gpu.lcf;
    gpu_vblank_tick();
    EXPECT_EQ(s_env.presents, 1);
    // Bit 0 is interrupt source 0. The copy was taken inside the callback, so a set bit shows the
    // interrupt came before the present.
    EXPECT_EQ(s_env.irq_at_present & 1u, 1u);
    EXPECT_EQ(g_gpu.lcf, lcf ^ 1);
    gpu_vblank_tick();
    EXPECT_EQ(s_env.presents, 2);
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(GpuVblank, InterlacedFieldFollowsTheInvertedFlag) {
    gpu_write_gp1(0x08000020);  // vertical interlace on
    for (int i = 0; i < 3; ++i) {
        gpu_vblank_tick();
        // Both values are read after the tick, so the field follows the flag already flipped: lcf
        // 1 gives field 0.
        EXPECT_EQ(g_gpu.interlace_field, (~g_gpu.lcf) & 1u);
    }
}

TEST_F(GpuVblank, NetplayPresentsCoalesceUntilAFlush) {
    s_env.netplay = 1;
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(s_env.presents, 0);
    EXPECT_TRUE(gpu_vblank_present_pending());
    // Pending is a flag and not a count: two ticks yield one present, and the second flush finds
    // nothing left.
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 1);
    EXPECT_FALSE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 1);
}

TEST_F(GpuVblank, FlushWaitsForSafePoints) {
    s_env.netplay = 1;
    gpu_vblank_tick();
    s_env.in_exception = 1;
    gpu_vblank_flush_present();
    // A refused flush must keep the present pending, since the single tick above also has to
    // supply the one present counted at the end.
    EXPECT_EQ(s_env.presents, 0);
    s_env.in_exception = 0;
    s_env.card = 1;
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 0);
    s_env.card = 0;
    // The resume pc decides even when the last check pc is elsewhere.
    s_env.resume_pc = 0x8006CD54;
    // This is the address that lets the flush through at the end of the test, so the refusal here
    // can come only from the resume pc.
    s_env.check_pc = 0x80010000;
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 0);
    // Without a resume pc the last check pc, then the rollback pc, decide.
    s_env.resume_pc = 0;
    s_env.check_pc = 0x800768C8;
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 0);
    s_env.check_pc = 0;
    s_env.sticky_pc = 0x8006CD54;
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 0);
    s_env.sticky_pc = 0x80010000;
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 1);
}

TEST_F(GpuVblank, NestedFlushInsideThePresentReturnsAtOnce) {
    s_env.netplay = 1;
    // Static because a lambda with captures could not become the plain function pointer the
    // callback needs; it is set again below so a repeated run starts from zero.
    static int inner = 0;
    inner = 0;
    gpu_set_vblank_callback([] {
        s_env.presents += 1;
        // Arming first gives the nested flush something to deliver, so only the guard can stop it.
        gpu_vblank_arm_deferred_present();
        gpu_vblank_flush_present();  // guarded: does not recurse
        inner += 1;
        if (inner == 1) gpu_vblank_clear_deferred_present();  // as after a load
    });
    gpu_vblank_tick();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_env.presents, 1);
    // Arming returns whether a present was already pending. The 0 shows that the clear made inside
    // the callback survived the outer flush; the 1 reports the arming just before it.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);
}

TEST_F(GpuVblank, FlushWithoutCallbackDropsThePendingPresent) {
    s_env.netplay = 1;
    gpu_vblank_tick();
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_flush_present();
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(GpuVblank, HeightChangeOfA24BitDisplayHoldsThreePresents) {
    gpu_write_gp1(0x08000010);  // 24-bit
    gpu_write_gp1(0x07000000 | 16 | (256 << 10));
    // The ranges span 256 - 16 = 240 and then 250 - 16 = 234 lines, so this write changes the
    // height.
    gpu_write_gp1(0x07000000 | 16 | (250 << 10));
    EXPECT_EQ(g_gpu.s_d24_present_hold, 3);
    int held[4];
    for (int &h : held) {
        gpu_vblank_tick();
        h = gpu_depth24_present_hold_tick();
    }
    EXPECT_EQ(held[0], 1);
    EXPECT_EQ(held[1], 1);
    EXPECT_EQ(held[2], 1);
    EXPECT_EQ(held[3], 0);
    // Another height, 240 - 16 = 224; a loaded savestate must leave no hold behind.
    gpu_write_gp1(0x07000000 | 16 | (240 << 10));
    gpu_vblank_tick();
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    EXPECT_EQ(g_gpu.s_d24_present_hold, 0);
}

TEST_F(GpuVblank, DrawOffsetStatisticsKeepTheLastFrameThatHadAny) {
    gputest::gp0({0xE5000000u | (uint32_t(5) << 11)});
    // The y offset is an 11-bit signed field, so -3 becomes 0x7FD. Without the mask its sign bits
    // would overwrite the command byte.
    gputest::gp0({0xE5000000u | (uint32_t(-3 & 0x7FF) << 11)});
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_cnt_last, 2u);
    EXPECT_EQ(g_doff_min_last, -3);
    EXPECT_EQ(g_doff_max_last, 5);
    gpu_vblank_tick();  // no offsets this frame
    EXPECT_EQ(g_doff_cnt_last, 2u);
    EXPECT_EQ(g_doff_cnt_this, 0u);
    // The extremes start at opposite ends of the int range, so the first offset of a frame
    // replaces both.
    EXPECT_EQ(g_doff_min_this, 0x7FFFFFFF);
    EXPECT_EQ(g_doff_max_this, -2147483647);
}

TEST_F(GpuVblank, SplitScreenAges) {
    split_trace_this = GpuSplitTrace{1, 0, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 255);
    split_trace_this = GpuSplitTrace{0, 1, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 1);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_EQ(split_trace_last.right, 1);
    // The tick moves this frame's trace to the last one and empties it for the next.
    EXPECT_EQ(split_trace_this.display_w, 0);
    // A new display width resets both ages before this frame's flags.
    split_trace_this = GpuSplitTrace{0, 1, 256, 240};
    gpu_vblank_tick();
    // Left was at age 1 and would have become 2 without the reset. Right reads 0 because its flag
    // is applied after the reset.
    EXPECT_EQ(split_recent_left_age, 255);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_EQ(split_recent_display_w, 256);
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(split_recent_right_age, 255);
}

}  // namespace
