// Projection capture and replay through the GTE hook: pairing with the
// previous frame (stamp steps, translation steps, identical commands taken
// in order), overflow that breaks the history for two capture ends, the
// blended registers loaded during a pass and the hook's own lifecycle.

#include <gtest/gtest.h>

#include <initializer_list>

#include "devices/gte_hooks.h"
#include "gpu/present/projection_capture.h"
#include "psx_memory.h"

namespace {

using Tessary::GTE::g_gte_hooks;

// RTPS projects one vertex and RTPT three. The tests issue RTPS; RTPT appears once, as a command
// that must find no match.
constexpr uint32_t kRtps = 0x00080001u;
constexpr uint32_t kRtpt = 0x00080030u;

// Each test starts with an empty history of eight records and plays the GTE by hand. It loads
// registers into `cpu`, then calls the hook directly, so no guest code runs.
struct Projector : ::testing::Test {
    CPUState cpu{};
    PsxProjectionHistory *h = nullptr;

    void SetUp() override {
        // Cleared before anything else, because a capture does not start while a render pass is
        // active.
        g_psx_render_pass_active = 0;
        h = psx_projection_create(8);
        ASSERT_NE(h, nullptr);
        cpu.pc = 0x80012340u;
        cpu.gte_data[0] = 0x00100020u;  // VXY0
        cpu.gte_data[1] = 0xFFFF0040u;  // VZ0: only the low half counts
        set_matrix(0);
    }
    void TearDown() override {
        psx_projection_destroy(h);
        g_psx_render_pass_active = 0;
        // A hook left behind here would point the next test at a destroyed history.
        EXPECT_EQ(g_gte_hooks.projection_command, nullptr);
    }
    // Identity rotation and translation (tx, 0, 1000).
    void set_matrix(int32_t tx) {
        // Registers 0 to 4 pack the nine 16-bit rotation entries two to a word. The low halves of
        // 0, 2 and 4 are the diagonal, and 4096 is 1.0 in the 4.12 format.
        cpu.gte_ctrl[0] = 4096;
        cpu.gte_ctrl[1] = 0;
        cpu.gte_ctrl[2] = 4096;
        cpu.gte_ctrl[3] = 0;
        cpu.gte_ctrl[4] = 4096;
        cpu.gte_ctrl[5] = uint32_t(tx);
        cpu.gte_ctrl[6] = 0;
        cpu.gte_ctrl[7] = 1000;
    }
    // What the GTE does before a projection command.
    int command(uint32_t word) {
        // A missing hook and a hook that leaves the registers alone both give 0, so tests that
        // care which it was check the pointer as well.
        return g_gte_hooks.projection_command ? g_gte_hooks.projection_command(&cpu, word, 1) : 0;
    }
    // One guest frame issuing RTPS once per translation given.
    void capture_frame(std::initializer_list<int32_t> txs, uint32_t delta = 1, double step = 1000.0) {
        // Pairing with the previous frame is settled at capture end, which is why `delta` and
        // `step` go there. The last translation stays in `cpu` afterwards.
        psx_projection_capture_begin(h);
        for (int32_t tx : txs) {
            set_matrix(tx);
            EXPECT_EQ(command(kRtps), 0);
        }
        psx_projection_capture_end(h, delta, step);
    }
    PsxProjectionStats stats() {
        PsxProjectionStats s{};
        psx_projection_stats(h, &s);
        return s;
    }
};

TEST(ProjectionHistory, CapacityBounds) {
    EXPECT_EQ(psx_projection_create(0), nullptr);
    EXPECT_EQ(psx_projection_create(262145), nullptr);
    PsxProjectionHistory *big = psx_projection_create(262144);
    EXPECT_NE(big, nullptr);
    psx_projection_destroy(big);
    // Starting from ones shows that a null history still clears the counters instead of leaving
    // them as they were.
    PsxProjectionStats s{1, 1, 1, 1, 1, 1, 1};
    psx_projection_stats(nullptr, &s);
    EXPECT_EQ(s.captures + s.blendable + s.dropped, 0u);
}

TEST_F(Projector, ReplayLoadsTheBlendedMatrixForTheMatchingCommand) {
    capture_frame({0});
    capture_frame({100});
    PsxProjectionStats s = stats();
    EXPECT_EQ(s.captures, 1u);
    EXPECT_EQ(s.blendable, 1u);
    EXPECT_EQ(s.moving, 1u);
    EXPECT_EQ(g_gte_hooks.projection_command, nullptr) << "capture end removes the hook";

    psx_projection_replay_begin(h, 32768);
    EXPECT_EQ(g_gte_hooks.projection_command, nullptr) << "replay needs a running pass";
    g_psx_render_pass_active = 1;
    // The fraction counts in 65536ths of the way from the previous frame to the current one: 32768
    // gives 0 + 100 * 0.5 = 50 and 16384 gives 25. 70000 is past the end and is held at 100.
    struct Case {
        uint32_t fraction;
        int32_t tx;
    } cases[] = {{32768, 50}, {16384, 25}, {70000, 100}};
    for (const Case &c : cases) {
        psx_projection_replay_begin(h, c.fraction);
        // The round before left its blended translation in `cpu`, so the captured one is loaded
        // again, as the guest would do.
        set_matrix(100);
        EXPECT_EQ(command(kRtps), 1) << c.fraction;
        EXPECT_EQ(int32_t(cpu.gte_ctrl[5]), c.tx) << c.fraction;
        EXPECT_EQ(cpu.gte_ctrl[0], 4096u);
        EXPECT_EQ(cpu.gte_ctrl[7], 1000u);
        // Still 1 in the third round: the count starts over with each replay.
        EXPECT_EQ(stats().replaced, 1u);
        psx_projection_replay_end(h);
    }
    // Different inputs are another command: no match, nothing changes.
    psx_projection_replay_begin(h, 32768);
    set_matrix(100);
    cpu.gte_data[0] ^= 1;
    EXPECT_EQ(command(kRtps), 0);
    EXPECT_EQ(command(kRtpt), 0);
    EXPECT_EQ(cpu.gte_ctrl[5], 100u);
    // The pass ends under the hook: replay stops and the hook goes.
    g_psx_render_pass_active = 0;
    EXPECT_EQ(command(kRtps), 0);
    EXPECT_EQ(g_gte_hooks.projection_command, nullptr);
}

TEST_F(Projector, IdenticalCommandsPairAndReplayInOrder) {
    // The two commands of a frame have equal inputs, so only their order can pair them. Halfway
    // from 0 to 40 is 20 for both.
    capture_frame({0, 0});
    capture_frame({40, 40});
    EXPECT_EQ(stats().blendable, 2u);
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(h, 32768);
    for (int i = 0; i < 2; ++i) {
        set_matrix(40);
        EXPECT_EQ(command(kRtps), 1) << i;
        EXPECT_EQ(cpu.gte_ctrl[5], 20u) << i;
    }
    set_matrix(40);
    EXPECT_EQ(command(kRtps), 0) << "a third copy finds no record left";
    EXPECT_EQ(cpu.gte_ctrl[5], 40u);
    EXPECT_EQ(stats().replaced, 2u);
    psx_projection_replay_end(h);
}

TEST_F(Projector, StillMatricesAreBlendableButLeftAlone) {
    capture_frame({7});
    capture_frame({7});
    PsxProjectionStats s = stats();
    EXPECT_EQ(s.blendable, 1u);
    EXPECT_EQ(s.moving, 0u);
    g_psx_render_pass_active = 1;
    psx_projection_replay_begin(h, 32768);
    // `cpu` still holds the captured translation of 7, so the 0 comes from the pair not moving,
    // not from a failed match.
    EXPECT_EQ(command(kRtps), 0);
    psx_projection_replay_end(h);
}

TEST_F(Projector, PairingNeedsAStampStepAndATranslationWithinTheStepLimit) {
    // A stamp step of 1 to 8 can pair; 0 and 9 leave the command unmatched. A pair is rejected
    // when its translation moves more than `step` times `delta`: with 2 and 10.0 the limit is 20,
    // so 20 blends and 21 does not.
    struct Case {
        uint32_t delta;
        double step;
        int32_t tx;
        uint32_t blendable, unmatched, rejected;
    } cases[] = {
        {0, 1000.0, 5, 0, 1, 0}, {9, 1000.0, 5, 0, 1, 0}, {8, 1000.0, 5, 1, 0, 0}, {1, 0.0, 5, 0, 0, 1},
        {1, 0.0, 0, 1, 0, 0},    {2, 10.0, 20, 1, 0, 0},  {2, 10.0, 21, 0, 0, 1},
    };
    for (const Case &c : cases) {
        psx_projection_invalidate(h);
        capture_frame({0});
        capture_frame({c.tx}, c.delta, c.step);
        PsxProjectionStats s = stats();
        EXPECT_EQ(s.blendable, c.blendable) << c.delta << " " << c.step << " " << c.tx;
        EXPECT_EQ(s.unmatched, c.unmatched) << c.delta << " " << c.step << " " << c.tx;
        EXPECT_EQ(s.rejected, c.rejected) << c.delta << " " << c.step << " " << c.tx;
    }
    // A half-turn step in the rotation cannot blend within 1.2 rad.
    psx_projection_invalidate(h);
    capture_frame({0});
    psx_projection_capture_begin(h);
    set_matrix(0);
    // -1.0 in the first two diagonal entries is a half turn about Z, about 3.14 rad. The cast
    // through 16 bits keeps the sign from spilling into the entry packed in the upper half.
    cpu.gte_ctrl[0] = uint32_t(uint16_t(-4096));
    cpu.gte_ctrl[2] = uint32_t(uint16_t(-4096));
    command(kRtps);
    psx_projection_capture_end(h, 1, 1000.0);
    EXPECT_EQ(stats().rejected, 1u);
}

TEST_F(Projector, OverflowBreaksTheHistoryUntilACleanFrame) {
    // This frame has no predecessor, so its eight kept records are unmatched in any case. The
    // overflow shows in the next frame, and the one after that pairs again.
    capture_frame({0, 1, 2, 3, 4, 5, 6, 7, 8});  // nine into eight
    EXPECT_EQ(stats().dropped, 1u);
    EXPECT_EQ(stats().captures, 8u);
    EXPECT_EQ(stats().unmatched, 8u);
    capture_frame({0});
    EXPECT_EQ(stats().blendable, 0u) << "the previous frame overflowed";
    EXPECT_EQ(stats().unmatched, 1u);
    capture_frame({0});
    EXPECT_EQ(stats().blendable, 1u);
}

TEST_F(Projector, PassesGateCaptureAndReplayAndResetForgetsEverything) {
    g_psx_render_pass_active = 1;
    psx_projection_capture_begin(h);
    EXPECT_EQ(g_gte_hooks.projection_command, nullptr) << "no capture inside a pass";
    g_psx_render_pass_active = 0;
    psx_projection_capture_begin(h);
    g_psx_render_pass_active = 1;
    // Both calls return 0, so it is the capture count of 1 below that shows only the second was
    // recorded.
    EXPECT_EQ(command(kRtps), 0);  // a pass inside the frame records nothing
    g_psx_render_pass_active = 0;
    EXPECT_EQ(command(kRtps), 0);
    psx_projection_capture_end(h, 1, 1000.0);
    EXPECT_EQ(stats().captures, 1u);

    capture_frame({5});
    EXPECT_EQ(stats().blendable, 1u);
    // The reset comes while a capture is open and is not given `h`, yet it must remove the hook
    // and clear this history's counters and records.
    psx_projection_capture_begin(h);
    psx_projection_reset_session();
    EXPECT_EQ(g_gte_hooks.projection_command, nullptr);
    EXPECT_EQ(stats().captures, 0u);
    capture_frame({5});
    EXPECT_EQ(stats().blendable, 0u) << "nothing to pair with after a reset";
}

}  // namespace
