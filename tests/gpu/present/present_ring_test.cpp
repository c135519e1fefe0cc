// Present ring sequence rules, frames-since-tag saturation, load
// transitions, the netplay present-gap limit and the stack profile's report.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/present/present_ring.h"

namespace {

TEST(PresentRing, EntriesStayReadableForExactly4096Presents) {
    for (int i = 0; i < 5000; ++i) present_ring_commit(PRESENT_MODE_NATIVE43, 320, 240, 320);
    PresentRingEntry* last = present_ring_commit(PRESENT_MODE_CANONICAL, 256, 224, 300);
    const std::uint64_t total = present_ring_total();
    PresentRingEntry e{};
    EXPECT_EQ(present_ring_get(total, &e), 0);
    ASSERT_EQ(present_ring_get(total - 1, &e), 1);
    EXPECT_EQ(e.mode, PRESENT_MODE_CANONICAL);
    EXPECT_EQ(e.width, 256);
    EXPECT_EQ(e.height, 224);
    EXPECT_EQ(e.present_width, 300);
    EXPECT_EQ(e.wide_fallback, 0);
    EXPECT_EQ(present_ring_get(total - 4096, &e), 1);
    EXPECT_EQ(present_ring_get(total - 4097, &e), 0);
    // The caller may amend the entry it just wrote.
    last->wide_fallback = 1;
    ASSERT_EQ(present_ring_get(total - 1, &e), 1);
    EXPECT_EQ(e.wide_fallback, 1);
    EXPECT_STREQ(present_mode_name(PRESENT_MODE_BLANK), "blank");
    EXPECT_STREQ(present_mode_name(PRESENT_MODE_WIDE), "wide");
}

TEST(PresentRing, FramesSinceTagSaturatesWhenItDoesNotFitIn32Bits) {
    EXPECT_EQ(present_frames_since(100, 40), 60);
    EXPECT_EQ(present_frames_since(0x7FFFFFFFull, 0), 0x7FFFFFFF);
    EXPECT_EQ(present_frames_since(0x80000000ull, 0), 0x7FFFFFFF);
    EXPECT_EQ(present_frames_since(10, 10 + 0x80000001ull), 0x7FFFFFFF);
    EXPECT_EQ(present_frames_since(10, 20), -10);
}

extern "C" std::uint64_t s_frame_count;

// Each entry carries the widescreen engine's facts of its present: the
// previous frame's GTE vertices and overhead primitives (saturated) and the
// frames since its last tagged frame.
TEST(PresentRing, EntriesCarryTheWidescreenFacts) {
    const std::uint32_t verts = ws_gte_prev_verts, ovh = ws_ovh_prev, tag = ws_last_tag_stamp;
    const std::uint64_t frame = s_frame_count;
    ws_gte_prev_verts = 70000;
    ws_ovh_prev = 12;
    s_frame_count = 500;
    ws_last_tag_stamp = 480;
    const PresentRingEntry e = *present_ring_commit(PRESENT_MODE_NATIVE43, 320, 240, 320);
    ws_gte_prev_verts = verts, ws_ovh_prev = ovh, ws_last_tag_stamp = tag, s_frame_count = frame;
    EXPECT_EQ(e.gte_vertices, 65535);
    EXPECT_EQ(e.overhead_prims, 12);
    EXPECT_EQ(e.frames_since_tag, 20);
}

// The last field says whether the backdrop veto was live at the present:
// set, on the short-backdrop frame it was raised for, at most six frames ago.
TEST(PresentRing, EntriesCarryTheLiveBackdropVeto) {
    const WsBackdropCoverage saved = ws_bdx;
    const std::uint64_t frame = s_frame_count;
    struct Case {
        int veto;
        std::uint32_t veto_frame, last_short, now;
        int want;
    } cases[] = {
        {1, 900, 900, 900, 1},  // raised this frame
        {1, 900, 900, 906, 1},  // six frames old
        {1, 900, 900, 907, 0},  // seven: lapsed
        {1, 890, 900, 901, 0},  // a later short backdrop than the one vetoed
        {0, 900, 900, 900, 0},  // no veto
    };
    for (const Case& c : cases) {
        ws_bdx.veto = c.veto;
        ws_bdx.veto_frame = c.veto_frame;
        ws_bdx.last_short = c.last_short;
        s_frame_count = c.now;
        const PresentRingEntry e = *present_ring_commit(PRESENT_MODE_WIDE, 320, 240, 426);
        EXPECT_EQ(e.backdrop_recent, c.want) << c.now << " " << c.veto_frame;
    }
    ws_bdx = saved;
    s_frame_count = frame;
}

TEST(LoadTransitions, FirstCallAlwaysAppendsThenOnlyChanges) {
    const std::uint64_t before = load_transition_total();
    // Whatever earlier calls left, a fresh pattern shows the rule: equal
    // flags in a row append once.
    load_transition_note(1, 10, 0, 1, 1, 1);
    const std::uint64_t a = load_transition_total();
    EXPECT_GE(a, before);
    EXPECT_EQ(load_transition_note(2, 11, 0, 1, 1, 1), 0);
    EXPECT_EQ(load_transition_note(3, 12, 70000, 0, 1, 1), 1);
    LoadTransitionEntry e{};
    ASSERT_EQ(load_transition_get(load_transition_total() - 1, &e), 1);
    EXPECT_EQ(e.frame, 3u);
    EXPECT_EQ(e.load_run, 0xFFFF);
    EXPECT_EQ(e.cd_read, 0);
    EXPECT_EQ(e.loading, 1);
}

TEST(PresentGaps, The129thGapBeforeItIsTakenIsDropped) {
    std::uint32_t gaps[200];
    present_gaps_take(gaps, 200);
    netplay_note_present_at(1000, 1);
    for (int i = 1; i <= 130; ++i) netplay_note_present_at(1000 + std::uint64_t(i) * 16, 1);
    EXPECT_EQ(present_gaps_count(), 128);
    EXPECT_EQ(present_gaps_take(gaps, 200), 128);
    EXPECT_EQ(gaps[0], 16u);
    EXPECT_EQ(present_gaps_count(), 0);
    EXPECT_EQ(netplay_note_present_at(5000, 0), 0u);  // not recording
    EXPECT_EQ(netplay_note_present_at(0, 1), 1u);     // tick 0 is stored as 1
}

// 600 frames sampled at the 128-frame stride with depths far above any real
// stack (so the maximum is theirs), then one frame between samples.
void record_stack_frames() {
    for (std::uint32_t i = 1; i <= 600; ++i) stack_profile_sample(128ull * i, 100000 + i);
    stack_profile_sample(76801, 7);
}

std::string sample_text(std::uint32_t i) {
    return "{\"f\":" + std::to_string(128 * i) + ",\"kb\":" + std::to_string(100000 + i) + "}";
}

const char kStackHead[] =
    "{\"now\":{\"f\":76801,\"kb\":7},\"max_kb\":100600,\"stride\":128,\"count\":512,\"samples\":[";

TEST(StackProfile, ReportHoldsTheCurrentDepthTheMaximumAndTheNewest512Samples) {
    record_stack_frames();
    std::string want = kStackHead;
    for (std::uint32_t i = 89; i <= 600; ++i) want += (i > 89 ? "," : "") + sample_text(i);
    want += "]}";
    static char buf[24 * 1024];
    const int n = stack_profile_json(buf, int(sizeof buf));
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(n, int(want.size()));
}

// A sample is begun only while more than 48 bytes are left, so the closing
// brackets always fit and nothing is written past the buffer.
TEST(StackProfile, SmallBufferEndsTheSampleListEarlyAndStaysClosed) {
    record_stack_frames();
    const std::string head = kStackHead;
    const int size = int(head.size()) + 100;
    std::string buf(size_t(size) + 16, '#');
    const int n = stack_profile_json(buf.data(), size);
    // A sample takes 23 bytes (24 with its comma): they begin at 100, 77 and
    // 53 bytes left; at 29 left no more is begun.
    const std::string want = head + sample_text(89) + "," + sample_text(90) + "," + sample_text(91) + "]}";
    ASSERT_EQ(n, int(want.size()));
    EXPECT_EQ(buf.substr(0, size_t(n) + 1), want + '\0');
    EXPECT_EQ(buf.substr(size_t(size)), std::string(16, '#'));
}

}  // namespace
