// Geometry correction and the precision timeline: cells learnt from real
// projections, ambiguous and stale cells, state loads, speculative and
// replay brackets, checkpoint rollback of a large journal, and a refused
// cache; frame-generation sources with their two candidates, ambiguity,
// age limit and ring reuse.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_precision.h"
#include "pgxp_test_util.h"
#include "psx_gte.h"

namespace {

using namespace pgxp_test;

uint32_t g_frame = 0;
uint32_t test_frame() { return g_frame; }

class GtePrecision : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Tessary::GTE::g_gte_hooks;
        reset();
        pgxp_attach_gte_hooks();
        gte_attach_precision_hooks();
        Tessary::GTE::g_gte_hooks.frame_count = test_frame;
        g_frame = 100;
        ASSERT_EQ(gte_geometry_correction_set(1), 1);
    }
    void TearDown() override {
        while (gte_speculative_depth() != 0) gte_precision_speculative_end();
        gte_replay_side_effects_end();
        gte_geometry_correction_set(0);
        gte_fg_source_set(0);
        Tessary::GTE::g_gte_hooks = saved_;
        g_pgxp_grid_hooks = PgxpGridHooks{nullptr, nullptr};
        reset(0);
    }
    Tessary::GTE::GteHooks saved_;
};

TEST_F(GtePrecision, ProjectionsFillCellsThatTheGridAndPgxpFallbackAnswer) {
    CPUState cpu = scene();
    psx_hle_gte_execute(&cpu, 0x00080001u);  // RTPS
    const uint32_t sxy = cpu.gte_data[14];
    ASSERT_EQ(sxy, word_of(210, 145));
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
    EXPECT_NEAR(x, fx(210.5), 128);  // the hardware's table division
    EXPECT_NEAR(y, fx(145.5), 128);
    // An unknown packet word at that point falls back to the grid.
    pgxp_set_tolerance(-1.0f);
    int32_t px = 0, py = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, sxy, 210, 145, &px, &py, &z), 1);
    EXPECT_EQ(px, x);

    // During a replay nothing is learnt.
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);  // nested: refused, nothing changes
    EXPECT_EQ(gte_replay_active(), 1);
    gte_write_data(&cpu, 0, (51u << 16) | 301u);
    psx_hle_gte_execute(&cpu, 0x00080001u);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_active(), 0);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(cpu.gte_data[14], nullptr, nullptr), 0);
}

// Each vertex of RTPT teaches the grid its cell: vertex 1 at (-59, 41, 2000)
// lands on (130.5, 140.5), vertex 2 at (202, -98, 4000) on (210.5, 95.5).
TEST_F(GtePrecision, TripleProjectionsFillACellPerVertex) {
    CPUState cpu = scene();
    gte_write_data(&cpu, 2, (41u << 16) | uint16_t(-59));
    gte_write_data(&cpu, 3, 2000);
    gte_write_data(&cpu, 4, (uint32_t(uint16_t(-98)) << 16) | 202u);
    gte_write_data(&cpu, 5, 4000);
    psx_hle_gte_execute(&cpu, 0x00080030u);  // RTPT sf=1
    const struct {
        int sx, sy;
        double x, y;
    } expected[3] = {{210, 145, 210.5, 145.5}, {130, 140, 130.5, 140.5}, {210, 95, 210.5, 95.5}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(cpu.gte_data[12 + i], word_of(expected[i].sx, expected[i].sy));
        int32_t x = 0, y = 0;
        ASSERT_EQ(gte_geometry_correction_lookup(cpu.gte_data[12 + i], &x, &y), 1);
        EXPECT_NEAR(x, fx(expected[i].x), 128);
        EXPECT_NEAR(y, fx(expected[i].y), 128);
    }
}

TEST_F(GtePrecision, AmbiguousStaleAndClampedCellsMissAndAreCounted) {
    gte_geometry_correction_store(10, 20, fx(10.25), fx(20.5));
    gte_geometry_correction_store(10, 20, fx(10.25), fx(20.5));  // the same position: still fine
    int32_t x = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(word_of(10, 20), &x, nullptr), 1);
    EXPECT_EQ(x, fx(10.25));
    gte_geometry_correction_store(10, 20, fx(10.75), fx(20.5));
    EXPECT_EQ(gte_geometry_correction_lookup(word_of(10, 20), nullptr, nullptr), 0);
    // Clamp values are never learnt, so (1023, 5) cannot hit.
    gte_geometry_correction_store(1023, 5, fx(1100.5), fx(5.0));
    EXPECT_EQ(gte_geometry_correction_lookup(word_of(1023, 5), nullptr, nullptr), 0);
    // Outside the grid: not even a lookup.
    EXPECT_EQ(gte_geometry_correction_lookup(word_of(1024, 5), nullptr, nullptr), 0);
    uint64_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    EXPECT_EQ(lookups, 3u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambig, 1u);
    EXPECT_EQ(unrec, 1u);

    // A state load starts a new generation: every cell is stale.
    gte_geometry_correction_store(30, 40, fx(30.5), fx(40.5));
    CPUState cpu = scene();
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(gte_geometry_correction_lookup(word_of(30, 40), nullptr, nullptr), 0);
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 2u);
}

TEST_F(GtePrecision, InvalidationInsideASpeculativeSectionWaitsForTheOutermostEnd) {
    gte_geometry_correction_store(30, 40, fx(30.5), fx(40.5));
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup_probe(word_of(30, 40), nullptr, nullptr),
              0);  // no answers inside
    gte_precision_timeline_invalidate();
    gte_precision_speculative_end();
    EXPECT_EQ(gte_speculative_depth(), 1u);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup_probe(word_of(30, 40), nullptr, nullptr), 0);

    // Without an invalidation the cell survives the section.
    gte_geometry_correction_store(31, 40, fx(31.5), fx(40.5));
    gte_precision_speculative_begin();
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup_probe(word_of(31, 40), nullptr, nullptr), 1);
}

TEST_F(GtePrecision, CheckpointRollbackRestoresTwentyThousandCellsAtTheOutermostLevel) {
    gte_geometry_correction_store(0, 0, fx(0.5), fx(0.5));
    gte_precision_checkpoint_begin();
    gte_precision_checkpoint_begin();
    for (int i = 0; i < 20000; ++i) {
        const int sx = -1000 + i % 2000, sy = -1000 + i / 2000;
        gte_geometry_correction_store(sx, sy, fx(sx + 0.25), fx(sy + 0.75));
    }
    gte_geometry_correction_store(0, 0, fx(0.75), fx(0.5));  // ambiguous now
    gte_precision_checkpoint_rollback();
    // Only the inner level closed: everything is still as changed.
    EXPECT_EQ(gte_geometry_correction_lookup_probe(word_of(-1000, -1000), nullptr, nullptr), 1);
    gte_precision_checkpoint_rollback();
    int misses = 0;
    for (int i = 0; i < 20000; ++i) {
        const int sx = -1000 + i % 2000, sy = -1000 + i / 2000;
        misses += gte_geometry_correction_lookup_probe(word_of(sx, sy), nullptr, nullptr) == 0;
    }
    EXPECT_EQ(misses, 20000);
    int32_t x = 0;
    EXPECT_EQ(gte_geometry_correction_lookup_probe(word_of(0, 0), &x, nullptr), 1);
    EXPECT_EQ(x, fx(0.5));
}

// Under an address-space limit that leaves no room for the 64 MiB cache:
// one message, and correction reads as off.
TEST(GteGeometryCorrection, RefusedCacheIsReportedOnceAndReadsOff) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator ends the process where an allocation would fail";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            rlimit lim{};
            getrlimit(RLIMIT_AS, &lim);
            long vm_kb = 0;
            std::ifstream in("/proc/self/status");
            for (std::string line; std::getline(in, line);)
                if (line.rfind("VmSize:", 0) == 0) vm_kb = std::strtol(line.c_str() + 7, nullptr, 10);
            lim.rlim_cur = rlim_t(vm_kb + 16 * 1024) * 1024;  // room for 16 MB, not 64
            setrlimit(RLIMIT_AS, &lim);
            const int first = gte_geometry_correction_set(1);
            const int second = gte_geometry_correction_set(1);
            std::exit(first == 0 && second == 0 && gte_geometry_correction_enabled() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^tessary: cannot allocate 64 MiB for geometry correction; geometry correction stays off\n$");
}

// A projection of vertex 0 at (vx, vy, vz) by code at `ra` onto (sx, sy).
void note(int sx, int sy, int16_t vx, int16_t vy, int16_t vz, uint32_t ra) {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.gte_ctrl[0] = 0x1000;  // identity rotation, no translation
    cpu.gte_ctrl[2] = 0x1000;
    cpu.gte_ctrl[4] = 0x1000;
    cpu.gte_ctrl[26] = 1000;
    cpu.gte_data[0] = (uint32_t(uint16_t(vy)) << 16) | uint16_t(vx);
    cpu.gte_data[1] = uint16_t(vz);
    cpu.gte_data[14] = word_of(sx, sy);
    cpu.gpr[31] = ra;
    gte_fg_source_note_command(&cpu, 0x01);
}

TEST_F(GtePrecision, FrameSourcesKeepTwoVerticesPerPointAndAgeOut) {
    ASSERT_EQ(gte_fg_source_set(1), 1);
    GteFgSourceRecord out[2];
    note(50, 60, 10, 20, 30, 0x80012340u);
    note(50, 60, 10, 20, 30, 0x80012340u);  // the same vertex again: one primary
    ASSERT_EQ(gte_fg_source_lookup(word_of(50, 60), out), 1);
    EXPECT_EQ(out[0].source, 0x00012340u);
    EXPECT_EQ(out[0].vx, 10);
    EXPECT_EQ(out[0].vy, 20);
    EXPECT_EQ(out[0].vz, 30);
    EXPECT_EQ(out[0].h, 1000);
    EXPECT_NE(out[0].hash, 0u);

    note(50, 60, 500, 20, 30, 0x80012340u);  // far away: the secondary
    ASSERT_EQ(gte_fg_source_lookup(word_of(50, 60), out), 2);
    EXPECT_EQ(out[1].vx, 500);
    note(50, 60, -500, 20, 30, 0x80012340u);  // a third: ambiguous for this frame
    EXPECT_EQ(gte_fg_source_lookup(word_of(50, 60), out), 0);

    // Age: noted in frame n, seen up to n + 4.
    note(-1024, 0, 1, 2, 3, 0x80000000u);
    for (uint32_t f = 100; f <= 104; ++f) {
        g_frame = f;
        EXPECT_EQ(gte_fg_source_lookup(word_of(-1024, 0), out), 1) << f;
    }
    g_frame = 105;
    EXPECT_EQ(gte_fg_source_lookup(word_of(-1024, 0), out), 0);

    // A new frame starts the point afresh.
    note(50, 60, 7, 7, 7, 0x80000000u);
    ASSERT_EQ(gte_fg_source_lookup(word_of(50, 60), out), 1);
    EXPECT_EQ(out[0].vx, 7);
    // After 131072 further notes elsewhere its ring slot holds another id.
    for (int i = 0; i < 131072; ++i) note(i % 1000, 300, 1, 1, 1, 0x80000000u);
    EXPECT_EQ(gte_fg_source_lookup(word_of(50, 60), out), 0);
}

TEST_F(GtePrecision, FrameSourceHashesTwoNearbyVerticesIntoOnePrimaryBySmallerHash) {
    ASSERT_EQ(gte_fg_source_set(1), 1);
    GteFgSourceRecord a[2], b[2], both[2];
    note(5, 5, 100, 0, 0, 0x80001000u);
    ASSERT_EQ(gte_fg_source_lookup(word_of(5, 5), a), 1);
    g_frame = 200;
    note(5, 5, 102, 0, 0, 0x80001000u);
    ASSERT_EQ(gte_fg_source_lookup(word_of(5, 5), b), 1);
    g_frame = 300;
    note(5, 5, 100, 0, 0, 0x80001000u);
    note(5, 5, 102, 0, 0, 0x80001000u);
    ASSERT_EQ(gte_fg_source_lookup(word_of(5, 5), both), 1);
    EXPECT_EQ(both[0].hash, a[0].hash < b[0].hash ? a[0].hash : b[0].hash);
}

}  // namespace
