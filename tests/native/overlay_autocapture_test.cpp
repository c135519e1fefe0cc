// Periodic autocapture driven frame by frame with a stand-in code provider
// and a test clock: the disabled gate, the activity thresholds, the sampling
// interval, requests handed to the provider, refused requests and the
// exponential backoff of futile captures.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/temp_dir.h"
#include "core/core_harness.h"
#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_backend.h"
#include "native/overlay_capture.h"
#include "native/overlay_capture_detail.h"
#include "native/overlay_loader_state.h"
#include "platform/clock.h"

extern "C" uint64_t s_frame_count;

namespace {

uint64_t g_test_ms;
uint64_t test_now() { return g_test_ms; }

int g_requests, g_accept;
int provider_request() {
    ++g_requests;
    return g_accept;
}
int provider_idle() { return 0; }
const CodeProviderOps kStandIn = {"stand-in", provider_idle, provider_request, provider_idle, nullptr};

struct AutocaptureTest : ::testing::Test {
    test_common::TempDir tmp{"tessary-autocapture"};

    void SetUp() override {
        core_test::boot();
        ASSERT_EQ(overlay_capture_set_path((tmp.path() / "overlay_captures.json").c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_restore_game_started(1);
        const uint8_t image[16] = {1, 2, 3};
        overlay_capture_on_dma(0x100000u, sizeof image, image);  // capture becomes active
        clear_evidence();
        g_test_ms = 1000000;
        s_frame_count = 1000;
        g_requests = 0;
        g_accept = 1;
        overlay_autocapture_set_clock_for_tests(test_now);
        code_provider_set_for_tests(&kStandIn);
        overlay_autocapture_reset_for_tests();
        overlay_autocapture_set_enabled(1);
    }
    void TearDown() override {
        overlay_autocapture_reset_for_tests();
        overlay_autocapture_set_clock_for_tests(nullptr);
        code_provider_set_for_tests(nullptr);
        capture_detail::capture_reset();
        capture_detail::store_reset();
        fntrace_restore_game_started(0);
    }
    static void clear_evidence() {
        memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
        memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    }
    static int write_state() {
        int state = 0;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        return state;
    }
    static bool job_held() {
        int held = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, &held, nullptr, nullptr, nullptr);
        return held != 0;
    }
    // One emulated frame later, with this much activity since the last one.
    static void frame(uint64_t frames, uint64_t ms, uint64_t dispatches, uint64_t insns) {
        s_frame_count += frames;
        g_test_ms += ms;
        g_dirty_window_dispatches += dispatches;
        g_dirty_ram_insns_run += insns;
        overlay_autocapture_tick();
    }
    // Lets a started capture write finish and be handed over on the next tick.
    static void finish_write() {
        const uint64_t deadline = plat_clock_now_ns() + 10000000000ull;
        while (write_state() == 1 && plat_clock_now_ns() < deadline) plat_sleep_ms(1);
        ASSERT_EQ(write_state(), 2);
        frame(1, 16, 0, 0);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }
    static uint32_t backoff() {
        uint32_t b = 0;
        overlay_autocapture_get_futility(&b, nullptr);
        return b;
    }
};

TEST_F(AutocaptureTest, DisabledOnlySetsItsGate) {
    overlay_autocapture_set_enabled(0);
    frame(1000, 100000, 5000, 500000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u) << "never sampled";
    uint64_t delta = 1;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    EXPECT_EQ(delta, 0u);
    EXPECT_FALSE(job_held());
}

TEST_F(AutocaptureTest, ActivityThresholdsAndTheSamplingInterval) {
    struct Case {
        uint64_t frames, ms, dispatches, insns;
        bool sampled, captured;
    };
    const Case cases[] = {
        {120, 0, 128, 0, true, true},             // exactly 128 dispatches
        {120, 0, 0, 100000, true, true},          // exactly 100000 instructions
        {120, 0, 127, 99999, true, false},        // both just below
        {0, 2000, 128, 0, true, true},            // 2000 ms without 120 frames
        {119, 1999, 5000, 500000, false, false},  // too soon on both clocks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.ms << " ms, " << c.dispatches
                                        << " dispatches, " << c.insns << " instructions");
        overlay_autocapture_reset_for_tests();
        overlay_autocapture_set_enabled(1);
        s_frame_count = 1000;  // the last check was at frame 0 and time 0
        frame(0, 0, 0, 0);     // the first sample sets the baseline
        ASSERT_STREQ(overlay_autocapture_gate_name(), "none");
        const uint64_t requests = g_requests;
        frame(c.frames, c.ms, c.dispatches, c.insns);
        EXPECT_STREQ(overlay_autocapture_gate_name(), c.sampled ? "none" : "interval");
        EXPECT_EQ(job_held(), c.captured);
        if (c.captured) {
            finish_write();
            EXPECT_EQ(uint64_t(g_requests), requests + 1) << "the committed capture went to the provider";
        }
    }
}

TEST_F(AutocaptureTest, RefusedRequestIsRetriedAfterItsDelay) {
    g_accept = 0;
    frame(0, 0, 0, 0);
    frame(120, 0, 200, 0);
    ASSERT_TRUE(job_held());
    finish_write();
    EXPECT_EQ(g_requests, 1);
    uint32_t attempts = 0;
    int pending = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(attempts, 1u);
    for (int i = 0; i < 5; ++i) frame(1, 16, 0, 0);  // six frames after the refusal is the retry
    EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
    EXPECT_EQ(g_requests, 1);
    g_accept = 1;
    frame(1, 16, 0, 0);
    EXPECT_EQ(g_requests, 2);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
}

TEST_F(AutocaptureTest, FutileCapturesBackOffUpToSixtyFour) {
    frame(0, 0, 0, 0);
    // The first capture is never futile: it is handed to the provider.
    frame(120, 0, 500, 0);
    ASSERT_TRUE(job_held());
    finish_write();
    EXPECT_EQ(g_requests, 1);
    EXPECT_EQ(backoff(), 1u);
    const uint32_t expected[] = {2, 4, 8, 16, 32, 64, 64};
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        // Unchanged RAM and no new evidence: the same capture again.
        frame(64 * 300, 64 * 5000, 500, 0);
        ASSERT_TRUE(job_held());
        finish_write();
        EXPECT_EQ(g_requests, 1) << "a futile capture is not requested";
        EXPECT_EQ(backoff(), expected[i]);
    }
    uint32_t futile = 0;
    overlay_autocapture_get_futility(nullptr, &futile);
    EXPECT_EQ(futile, 7u);
    // The next capture waits 64 x 300 frames (or 64 x 5000 ms).
    frame(64 * 300 - 200, 0, 500, 0);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_FALSE(job_held());
    frame(300, 0, 500, 0);
    EXPECT_TRUE(job_held());
}

TEST_F(AutocaptureTest, OnlyNewlyValidCandidatesMakeARepeatWorthRequesting) {
    frame(0, 0, 0, 0);
    frame(120, 0, 500, 0);
    ASSERT_TRUE(job_held());
    finish_write();
    ASSERT_EQ(g_requests, 1);
    // The module the provider built registered candidates whose code does
    // not match RAM: nothing new runs natively, so the repeat is futile.
    const int32_t saved_cand = ovl::s_cand_n, saved_valid = ovl::s_valid_count;
    ovl::s_cand_n += 3;
    frame(2 * 300, 2 * 5000, 500, 0);
    ASSERT_TRUE(job_held());
    finish_write();
    EXPECT_EQ(g_requests, 1) << "registered but never valid candidates change nothing";
    EXPECT_EQ(backoff(), 2u);
    // One of them now validates: the same capture is worth handing over again.
    ovl::s_valid_count += 1;
    frame(4 * 300, 4 * 5000, 500, 0);
    ASSERT_TRUE(job_held());
    finish_write();
    EXPECT_EQ(g_requests, 2);
    EXPECT_EQ(backoff(), 1u);
    ovl::s_cand_n = saved_cand;
    ovl::s_valid_count = saved_valid;
}

}  // namespace
