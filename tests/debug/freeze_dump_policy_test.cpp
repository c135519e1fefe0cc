// The freeze watchdog's decisions: the wedge classifier over a window of
// samples, the function diversity that tells a spin from busy work, and the
// dump policy's episodes, escalation, suppression and failure limit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug/freeze_dump_policy.h"

namespace {

// A window of n samples whose frames grow by frames_step and re-entry blocks
// by reentry_step per sample; the guest's position is the same throughout.
std::vector<FreezeWindowSample> window(uint32_t n, uint64_t frames_step, uint64_t reentry_step) {
    std::vector<FreezeWindowSample> w(n);
    for (uint32_t i = 0; i < n; ++i)
        w[i] = {1000 + i * frames_step, 50 + i * reentry_step, 7, 0x80010000, 0x80020000};
    return w;
}

int mdec_quiet(uint32_t) { return 0; }
int mdec_busy(uint32_t) { return 1; }

TEST(FreezeWedgeClassify, WindowsAndTheirKinds) {
    struct Case {
        const char *what;
        std::vector<FreezeWindowSample> w;
        uint32_t diversity;
        FreezeMdecRecentFn mdec;
        uint32_t kind;
    };
    // 20 samples; the frame span is (last - first).
    auto spanned = [](uint64_t frames, uint64_t reentry_per_frame) {
        std::vector<FreezeWindowSample> w = window(20, 0, 0);
        w.back().frame = w.front().frame + frames;
        w.back().exc_re = w.front().exc_re + frames * reentry_per_frame;
        return w;
    };
    auto moving = [&](uint64_t frames) {
        std::vector<FreezeWindowSample> w = spanned(frames, 0);
        w[7].cur_fn = 0x80030000;
        return w;
    };
    std::vector<FreezeWindowSample> backwards = window(20, 1, 0);
    backwards.back().frame = 0;
    const std::vector<Case> cases = {
        {"unchanged frames", window(20, 0, 0), 0xFFFFFFFF, mdec_quiet, FREEZE_WEDGE_HARD},
        {"frame counter went back", backwards, 0xFFFFFFFF, mdec_quiet, FREEZE_WEDGE_HARD},
        {"+9 frames", moving(9), 0xFFFFFFFF, mdec_quiet, FREEZE_WEDGE_SLOW_FRAMES},
        {"+10 frames", moving(10), 0xFFFFFFFF, mdec_quiet, FREEZE_WEDGE_NONE},
        {"re-entries +20,001 per frame", spanned(10, 20001), 0xFFFFFFFF, mdec_quiet,
         FREEZE_WEDGE_REENTRY_STORM},
        {"spin, unknown diversity", spanned(10, 0), 0xFFFFFFFF, mdec_quiet, FREEZE_WEDGE_SPIN},
        {"spin over 8 functions", spanned(10, 0), 8, mdec_quiet, FREEZE_WEDGE_SPIN},
        {"9 functions is busy work", spanned(10, 0), 9, mdec_quiet, FREEZE_WEDGE_NONE},
        {"spin while the MDEC decodes", spanned(10, 0), 8, mdec_busy, FREEZE_WEDGE_NONE},
        {"one sample", window(1, 0, 0), 0xFFFFFFFF, mdec_quiet, FREEZE_WEDGE_NONE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), uint32_t(c.w.size()), c.diversity, c.mdec), c.kind)
            << c.what;
    }
    // The storm boundary itself: exactly 20,000 per frame over 10 frames.
    std::vector<FreezeWindowSample> edge = spanned(10, 20000);
    edge[3].store_pc = 1;
    EXPECT_EQ(freeze_wedge_classify(edge.data(), 20, 0xFFFFFFFF, mdec_quiet), FREEZE_WEDGE_NONE);
    EXPECT_EQ(freeze_wedge_classify(nullptr, 20, 0xFFFFFFFF, mdec_quiet), FREEZE_WEDGE_NONE);
    EXPECT_STREQ(freeze_wedge_kind_name(FREEZE_WEDGE_SPIN), "spin_freeze");
    EXPECT_STREQ(freeze_wedge_kind_name(9), "unknown");
}

// Profile samples 0..99 cycle through `functions` distinct functions; every
// tenth sample is inside an exception and so does not count.
uint32_t g_functions;
int sample_fn(uint64_t seq, uint32_t *function, uint32_t *flag) {
    *function = 0x80000000u + uint32_t(seq % g_functions) * 4;
    *flag = seq % 10 == 9 ? 1 : 0;
    return seq < 100 ? 1 : 0;
}

TEST(FreezeWindowDiversity, CountsDistinctFunctionsUpToNine) {
    g_functions = 8;
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, sample_fn), 8u);
    g_functions = 9;
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, sample_fn), 9u);
    g_functions = 50;
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, sample_fn), 9u);
    // Samples already overwritten start the count at the oldest held one;
    // a window with no held sample is unknown.
    g_functions = 3;
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 98, sample_fn), 1u);  // 98 only; 99 is flagged
    EXPECT_EQ(freeze_window_fn_diversity(150, 200, 0, sample_fn), 0xFFFFFFFFu);
    EXPECT_EQ(freeze_window_fn_diversity(50, 50, 0, sample_fn), 0xFFFFFFFFu);

    uint32_t set[10] = {};
    for (uint32_t v = 1; v <= 8; ++v) EXPECT_EQ(freeze_distinct_add(set, v), 0) << v;
    EXPECT_EQ(freeze_distinct_add(set, 3), 0);
    EXPECT_EQ(freeze_distinct_add(set, 9), 1);
    EXPECT_EQ(freeze_distinct_add(set, 1), 1);
}

TEST(FreezeDumpPolicy, EpisodesEscalationSuppressionAndFailures) {
    FreezeDumpPolicy p{};
    // A slow-frames episode dumps once; while it lasts only an escalation
    // to a hard freeze dumps again.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SLOW_FRAMES, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SLOW_FRAMES, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 0), 0);
    EXPECT_EQ(p.dumps_written, 2u);
    // 19 healthy ticks keep the episode, the 20th closes it.
    for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, FREEZE_WEDGE_NONE, 0);
    EXPECT_EQ(p.in_episode, 1u);
    freeze_dump_policy_observe(&p, FREEZE_WEDGE_NONE, 0);
    EXPECT_EQ(p.in_episode, 0u);
    // Both classes have had their dump: a new episode is suppressed and counted.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SPIN, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    // Fatal events and kind 4 never dump.
    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_HARD, 1), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_FATAL, 0), 0);
    EXPECT_EQ(q.in_episode, 0u);
    // Three failed attempts latch the class; each failure reopens the try.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_HARD, 0), 1) << i;
        freeze_dump_policy_record_result(&q, 0);
    }
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_HARD, 0), 0);
    EXPECT_EQ(q.dumps_failed, 3u);
    EXPECT_EQ(q.events_suppressed, 1u);
    // The other class still has its try.
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&q, FREEZE_WEDGE_NONE, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_WEDGE_REENTRY_STORM, 0), 1);
}

TEST(FreezeDumpPath, NameFitsOrIsRefused) {
    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    const std::string name = "psx_freeze_dump_ab_5_0.json";
    EXPECT_EQ(freeze_dump_format_path(buf, name.size(), "ab", 5, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, name.size() + 1, "ab", 5, 0), 1);
    EXPECT_EQ(freeze_dump_format_path(buf, 0, "ab", 5, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 128, "ab", 5, 0), 0);
}

}  // namespace
