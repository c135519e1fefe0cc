// The OpenXR bridge without a runtime: enable reports "not_compiled" and
// fails, no session runs, the input and hand snapshots reset with growing
// sequence numbers, and mod surface records are validated field by field
// but never stored, since no XR frame is ever open.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/gl/openxr_bridge.h"

namespace {

// Goes byte by byte, so pointers and padding count too; an n of 0 gives true.
bool all_zero(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(OpenxrBridge, EnableReportsNotCompiledAndNoSessionRuns) {
    EXPECT_EQ(psx_openxr_enable(1), 0);
    PsxOpenxrStats s;
    // The 0xFF fill makes a byte that the call leaves unwritten, padding included, fail the zero
    // check below.
    std::memset(&s, 0xFF, sizeof s);
    psx_openxr_stats(&s);
    ASSERT_NE(s.stage, nullptr);
    EXPECT_STREQ(s.stage, "not_compiled");
    // The stage pointer was checked above and is nonzero, so it is cleared before the byte scan of
    // the rest.
    s.stage = nullptr;
    EXPECT_TRUE(all_zero(&s, sizeof s)) << "every other field is zero";
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_begin(1024, 512), 0);
    EXPECT_EQ(psx_openxr_view(0), 0);
    EXPECT_EQ(psx_openxr_quad(), 0);
    EXPECT_EQ(psx_openxr_end(1, nullptr), 0);
    // The two calls differ only in the third argument: with no session running, 1 gives 1 and 0
    // gives 0.
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
    psx_openxr_stats(nullptr);
}

TEST(OpenxrBridge, InputAndHandSnapshotsResetWithGrowingSequences) {
    PsxOpenxrInput in{};
    in.size = 96;
    std::memset(in.state0, 7, sizeof in.state0);
    ASSERT_EQ(psx_openxr_input(&in), 1);
    const uint64_t first = in.sequence;
    EXPECT_EQ(in.size, 96u);
    EXPECT_TRUE(all_zero(in.state0, sizeof in.state0));
    ASSERT_EQ(psx_openxr_input(&in), 1);
    EXPECT_EQ(in.sequence, first + 1);
    PsxOpenxrInput bad{};
    bad.size = 95;
    EXPECT_EQ(psx_openxr_input(&bad), 0);
    EXPECT_EQ(bad.sequence, 0u);
    PsxOpenxrInput snap{};
    // The snapshot reports the last number without taking a new one, so a refused read that
    // advanced the counter would show here as first + 2.
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.sequence, first + 1) << "a refused read changes nothing";

    PsxOpenxrHands h{};
    h.size = 240;
    // Recentering returns the number that the hand read then reports; the read takes none itself,
    // which is why the shutdown further down returns seq + 1.
    const uint64_t seq = psx_openxr_recenter();
    ASSERT_EQ(psx_openxr_hands(&h), 1);
    EXPECT_EQ(h.size, 240u);
    EXPECT_EQ(h.sequence, seq);
    EXPECT_EQ(h.origin_valid, -1);
    EXPECT_TRUE(all_zero(h.joints, sizeof h.joints));
    // Reads the -1 at raw byte offset 32 as well, so a shift in the record's layout is noticed;
    // memcpy avoids an aliased read.
    int32_t at32;
    std::memcpy(&at32, reinterpret_cast<const uint8_t *>(&h) + 32, 4);
    EXPECT_EQ(at32, -1);
    EXPECT_EQ(psx_openxr_shutdown(), seq + 1);
    PsxOpenxrHands small{};
    small.size = 239;
    EXPECT_EQ(psx_openxr_hands(&small), 0);
}

TEST(OpenxrBridge, SurfaceRecordsAreValidatedButNeverStoredWithoutAFrame) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    const PsxOpenxrSurface good = {64,           1, 4, 4, 0, {0.0f, 1.0f, -2.0f}, {0, 0, 0, 1}, 0.5f, 0.5f,
                                   pixels.data()};
    ASSERT_EQ(psx_openxr_surface_valid(&good), 1);
    struct Case {
        const char *what;
        void (*spoil)(PsxOpenxrSurface &);
    } cases[] = {
        {"size 63", [](PsxOpenxrSurface &s) { s.size = 63; }},
        {"index 2", [](PsxOpenxrSurface &s) { s.index = 2; }},
        {"no pixels", [](PsxOpenxrSurface &s) { s.pixels = nullptr; }},
        {"width 0", [](PsxOpenxrSurface &s) { s.width = 0; }},
        {"height 1025", [](PsxOpenxrSurface &s) { s.height = 1025; }},
        {"face viewer 2", [](PsxOpenxrSurface &s) { s.face_viewer = 2; }},
        {"position 100.5", [](PsxOpenxrSurface &s) { s.position[2] = 100.5f; }},
        {"position NaN", [](PsxOpenxrSurface &s) { s.position[0] = NAN; }},
        {"norm 1.02", [](PsxOpenxrSurface &s) { s.orientation[3] = std::sqrt(1.02f); }},
        {"orientation inf", [](PsxOpenxrSurface &s) { s.orientation[1] = INFINITY; }},
        {"world width 0.0005", [](PsxOpenxrSurface &s) { s.world_width = 0.0005f; }},
        {"world height 2.5", [](PsxOpenxrSurface &s) { s.world_height = 2.5f; }},
    };
    for (const Case &c : cases) {
        PsxOpenxrSurface s = good;
        c.spoil(s);
        EXPECT_EQ(psx_openxr_surface_valid(&s), 0) << c.what;
        // This call returns 0 for a good record too while no frame is open, so only the validity
        // check above ties the refusal to the spoiled field.
        EXPECT_EQ(psx_openxr_surface(&s), 0) << c.what;
    }
    PsxOpenxrSurface edge = good;
    // With x, y and z at 0 the squares sum to 1.009, which passes, while the table's 1.02 is
    // refused; a width of 2.0 passes where a height of 2.5 did not.
    edge.orientation[3] = std::sqrt(1.009f);  // within 0.01 of unit length
    edge.world_width = 2.0f;
    EXPECT_EQ(psx_openxr_surface_valid(&edge), 1);

    EXPECT_EQ(psx_openxr_surface(&good), 0) << "no XR frame is open";
    PsxOpenxrStats st;
    psx_openxr_stats(&st);
    EXPECT_EQ(st.surface_uploads, 0u);
    PsxOpenxrSurface out{};
    // Index 1 was submitted but not kept, and index 2 is one the validation refuses, so neither
    // yields a record.
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0);
    EXPECT_EQ(psx_openxr_surface_get(2, &out), 0);
}

}  // namespace
