// PGXP's GTE side: the precise SXY FIFO through real projections, CPU writes
// of the screen registers, precise re-projection and its acceptance window,
// the projection record, MVMVA's precise scalars, the precise NCLIP area and
// SWC2 carrying FIFO shadows into memory.

#include <gtest/gtest.h>

#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "pgxp_test_util.h"
#include "psx_gte.h"

namespace {

using namespace pgxp_test;
using namespace pgxp_detail;

class PgxpGte : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Tessary::GTE::g_gte_hooks;
        pgxp_attach_gte_hooks();
        reset();
    }
    void TearDown() override {
        Tessary::GTE::g_gte_hooks = saved_;
        reset(0);
    }
    Tessary::GTE::GteHooks saved_;
};

TEST_F(PgxpGte, ProjectionsFeedThePreciseFifo) {
    CPUState cpu = scene();
    psx_hle_gte_execute(&cpu, 0x00080001u);  // RTPS sf=1
    const uint32_t sxy2 = cpu.gte_data[14];
    ASSERT_EQ(sxy2, (145u << 16) | 210u);
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_get_gte_sxy_checked(2, sxy2, 1, &x, &y), 1);
    // The hardware divides through its table: within a few 16.16 units.
    EXPECT_NEAR(x, fx(210.5), 128);
    EXPECT_NEAR(y, fx(145.5), 128);
    EXPECT_EQ(s_gte[14].z, 2000);
    EXPECT_EQ(s_gte[14].flags, 0x07);

    // Preserve projection recomputes the position exactly.
    pgxp_set_preserve_projection(1);
    psx_hle_gte_execute(&cpu, 0x00080001u);
    ASSERT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);
    EXPECT_EQ(x, fx(210.5));
    EXPECT_EQ(y, fx(145.5));

    // SWC2 of SXY2 takes the shadow to guest memory.
    gte_precision_store_word(0x80001000u, 14);
    uint16_t z = 0;
    int32_t mx = 0;
    EXPECT_EQ(pgxp_load_precise_word(0x00001000u, sxy2, &mx, nullptr, &z), 1);
    EXPECT_EQ(mx, fx(210.5));
    EXPECT_EQ(z, 2000);

    // With PGXP off the FIFO shadows are left alone.
    pgxp_set_enabled(0);
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    psx_hle_gte_execute(&cpu, 0x00080001u);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.produced, before.produced);
}

// RTPT with vertex 1 at (-59, 41, 2000) and vertex 2 at (202, -98, 4000)
// besides the scene's vertex 0: (130.5, 140.5) and (210.5, 95.5) on screen. The
// switch is read at each vertex, so turning PGXP on between two commands
// (no hooks attached again) tracks all three vertices of the next one.
TEST_F(PgxpGte, TripleProjectionFollowsTheSwitchBetweenCommands) {
    CPUState cpu = scene();
    gte_write_data(&cpu, 2, (41u << 16) | uint16_t(-59));
    gte_write_data(&cpu, 3, 2000);
    gte_write_data(&cpu, 4, (uint32_t(uint16_t(-98)) << 16) | 202u);
    gte_write_data(&cpu, 5, 4000);

    pgxp_set_enabled(0);
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    psx_hle_gte_execute(&cpu, 0x00080030u);  // RTPT sf=1
    pgxp_get_stats(&after);
    EXPECT_EQ(after.produced, before.produced);

    pgxp_set_enabled(1);
    psx_hle_gte_execute(&cpu, 0x00080030u);
    const struct {
        double x, y;
        uint16_t z;
    } expected[3] = {{210.5, 145.5, 2000}, {130.5, 140.5, 2000}, {210.5, 95.5, 4000}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t word = cpu.gte_data[12 + i];
        int32_t x = 0, y = 0;
        ASSERT_EQ(pgxp_get_gte_sxy_checked(i, word, 1, &x, &y), 1);
        EXPECT_NEAR(x, fx(expected[i].x), 128);  // the hardware's table division
        EXPECT_NEAR(y, fx(expected[i].y), 128);
        EXPECT_EQ(s_gte[12 + i].z, expected[i].z);
    }
}

TEST_F(PgxpGte, PushesShiftTheFifoAndSxypFollowsSxy2) {
    pgxp_gte_push_sxy(fx(1.5), fx(2.5), 0, word_of(1, 2));
    EXPECT_EQ(s_gte[14].flags, 0x03);
    pgxp_gte_push_sxy(fx(3.5), fx(4.5), 500, word_of(3, 4));
    EXPECT_EQ(s_gte[14].flags, 0x07);
    EXPECT_EQ(s_gte[13].value, word_of(1, 2));
    EXPECT_EQ(std::memcmp(&s_gte[15], &s_gte[14], sizeof(PGXPValue)), 0);

    // The CPU writes SXYP: the FIFO moves and SXY2 holds the word without
    // precision.
    Tessary::GTE::g_gte_hooks.pgxp_reg_written(15, word_of(9, 9));
    EXPECT_EQ(s_gte[12].value, word_of(1, 2));
    EXPECT_EQ(s_gte[13].value, word_of(3, 4));
    EXPECT_EQ(s_gte[14].value, word_of(9, 9));
    EXPECT_EQ(pgxp_get_gte_sxy(2, nullptr, nullptr), 0);
    EXPECT_EQ(std::memcmp(&s_gte[15], &s_gte[14], sizeof(PGXPValue)), 0);
    // A write of SXY0 alone replaces only that shadow.
    Tessary::GTE::g_gte_hooks.pgxp_reg_written(12, word_of(5, 5));
    EXPECT_EQ(s_gte[12].value, word_of(5, 5));
    EXPECT_EQ(s_gte[13].value, word_of(3, 4));
}

TEST_F(PgxpGte, PreciseProjectionAndItsAcceptance) {
    int32_t px = 0, py = 0;
    const int64_t X = 101 * 4096, Y = 50 * 4096, Z = 2000 * 4096;
    EXPECT_EQ(pgxp_project_precise(X, Y, Z, 12, 101, 50, 2000, 1000, 160 << 16, 120 << 16, 1, 1, &px, &py),
              1);
    EXPECT_EQ(px, fx(210.5));
    EXPECT_EQ(py, fx(145.0));
    // A 4:3 to 16:9 squeeze applies to X only.
    EXPECT_EQ(pgxp_project_precise(X, Y, Z, 12, 101, 50, 2000, 1000, 0, 0, 3, 4, &px, &py), 1);
    EXPECT_EQ(px, fx(37.875));
    EXPECT_EQ(pgxp_project_precise(X, Y, Z, 0, 101, 50, 2000, 1000, 0, 0, 1, 1, &px, &py), 0) << "sf = 0";
    EXPECT_EQ(pgxp_project_precise(X, Y, 4095, 12, 101, 50, 0, 1000, 0, 0, 1, 1, &px, &py), 0) << "Z < 4096";
    EXPECT_EQ(pgxp_project_precise(X, Y, Z, 12, 101, 50, 2000, 4000, 0, 0, 1, 1, &px, &py), 0) << "H >= 2 SZ";
    EXPECT_EQ(pgxp_project_precise(X, Y, Z, 12, 101, 50, 1999, 1000, 0, 0, 1, 1, &px, &py), 0) << "SZ3 off";

    // IR1 saturated: only with preserve projection, and clamped to the
    // 16.16 range.
    const int64_t Xs = int64_t(0x9000) * 4096;
    EXPECT_EQ(pgxp_project_precise(Xs, 0, 0x4000 * 4096, 12, 0x7FFF, 0, 0x4000, 0x1000, 0, 0, 1, 1, &px, &py),
              0);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_project_precise(Xs, 0, 0x4000 * 4096, 12, 0x7FFF, 0, 0x4000, 0x1000, 0, 0, 1, 1, &px, &py),
              2);
    EXPECT_EQ(px, 268435455);
    pgxp_set_preserve_projection(0);

    const uint32_t w = word_of(100, 50);
    EXPECT_EQ(pgxp_ppp_accept(fx(100.9), fx(50), w), 1);
    EXPECT_EQ(pgxp_ppp_accept(fx(101.2), fx(50), w), 0);
    EXPECT_EQ(pgxp_ppp_accept(fx(96.5), fx(50), w), 0);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_ppp_accept(fx(96.5), fx(50), w), 1) << "within -4..+5 pixels";
    EXPECT_EQ(pgxp_ppp_accept(fx(105.5), fx(50), w), 0);
}

TEST_F(PgxpGte, UnclampedMarkAndProjectionRecord) {
    pgxp_gte_push_sxy(fx(1), fx(2), 0xFFFF, word_of(1, 2));
    pgxp_gte_mark_unclamped(70000);
    EXPECT_EQ(s_gte[14].flags & PGXP_UNCLAMPED, PGXP_UNCLAMPED);
    EXPECT_FLOAT_EQ(s_gte[15].proj[2], 70000.0f);
    const float rec[4] = {1, 2, 3, 4};
    float out[4] = {};
    pgxp_gte_set_projection(rec);
    EXPECT_EQ(s_gte[14].flags & PGXP_HAS_PROJECTION, 0) << "projection tracking is off";
    pgxp_set_projection_tracking(1);
    pgxp_gte_push_sxy(fx(1), fx(2), 10, word_of(1, 2));
    pgxp_gte_set_projection(rec);
    ASSERT_EQ(pgxp_get_gte_projection(3, word_of(1, 2), out), 1);
    EXPECT_FLOAT_EQ(out[3], 4.0f);
    pgxp_set_projection_tracking(0);
    EXPECT_EQ(pgxp_get_gte_projection(2, word_of(1, 2), out), 0) << "tracking off, whatever the shadow holds";
}

TEST_F(PgxpGte, CommandsEndTheScalarsTheyOverwrite) {
    auto seed = [] {
        for (int i : {8, 9, 10, 11, 24, 25, 26, 27}) s_gte_s[i] = PGXPScalar{1.5, 1, s_gen};
    };
    seed();
    pgxp_gte_op_end(0x01);  // RTPS
    for (int i : {8, 9, 10, 11, 24, 25, 26, 27}) EXPECT_EQ(s_gte_s[i].gen, 0u) << i;
    for (uint32_t op : {0x06u, 0x12u, 0x2Du, 0x2Eu}) {
        seed();
        pgxp_gte_op_end(op);
        EXPECT_EQ(s_gte_s[24].gen, 0u) << op;
        for (int i : {8, 9, 10, 11, 25, 26, 27}) EXPECT_EQ(s_gte_s[i].gen, s_gen) << op << " " << i;
    }
}

Tessary::GTE::PGXPMvmva identity_mvmva(uint32_t cv) {
    Tessary::GTE::PGXPMvmva r{};
    r.mx = 0;
    r.v = 0;
    r.cv = cv;
    r.shift = 12;
    r.matrix[0] = r.matrix[4] = r.matrix[8] = 4096;
    r.vector[0] = 10;
    r.vector[1] = 20;
    r.vector[2] = 0;
    r.mac[0] = r.ir[0] = 10;
    r.mac[1] = r.ir[1] = 20;
    return r;
}

TEST_F(PgxpGte, MvmvaCarriesPreciseVectorsIntoScalars) {
    pgxp_set_cpu_mode(1);
    // VX0/VY0 carry a precise (10.5, 20.25).
    s_gte[0] = PGXPValue{fx(10.5), fx(20.25), 0, PGXP_X_VALID | PGXP_Y_VALID, word_of(10, 20), s_gen, {}};
    Tessary::GTE::g_gte_hooks.pgxp_mvmva(identity_mvmva(3));
    EXPECT_DOUBLE_EQ(s_gte_s[25].value, 10.5);
    EXPECT_EQ(s_gte_s[25].word, 10u);
    EXPECT_DOUBLE_EQ(s_gte_s[10].value, 20.25);
    EXPECT_EQ(s_gte[25].flags, 0);
    EXPECT_EQ(s_gte[25].value, 10u);

    // A row whose MAC overflowed gets no scalar; far-colour translation and
    // the substitute matrix give none at all.
    Tessary::GTE::PGXPMvmva over = identity_mvmva(3);
    over.flag = 0x48000000u;
    Tessary::GTE::g_gte_hooks.pgxp_mvmva(over);
    EXPECT_EQ(s_gte_s[25].gen, 0u);
    EXPECT_EQ(s_gte_s[26].gen, s_gen);
    Tessary::GTE::g_gte_hooks.pgxp_mvmva(identity_mvmva(2));
    Tessary::GTE::PGXPMvmva sub = identity_mvmva(3);
    sub.mx = 3;
    Tessary::GTE::g_gte_hooks.pgxp_mvmva(sub);
    for (int i : {9, 10, 11, 25, 26, 27}) {
        EXPECT_EQ(s_gte_s[i].gen, 0u) << i;
        EXPECT_EQ(s_gte[i].flags, 0) << i;
    }
}

TEST_F(PgxpGte, PreciseNclipAreaFromTheFifo) {
    const uint32_t w[3] = {word_of(0, 0), word_of(10, 0), word_of(0, 10)};
    pgxp_test_seed_gte_sxy(0, w[0], 0, 0, 5, 1);
    pgxp_test_seed_gte_sxy(1, w[1], fx(10.5), 0, 5, 1);
    pgxp_test_seed_gte_sxy(2, w[2], 0, fx(10.25), 5, 1);
    int64_t area = 0;
    ASSERT_EQ(pgxp_gte_nclip_precise(w, &area), 1);
    EXPECT_EQ(area, int64_t(10.5 * 10.25 * 4294967296.0));
    // A vertex past the tolerance, or a word the FIFO does not hold, gives no
    // precise area.
    pgxp_test_seed_gte_sxy(2, w[2], 0, fx(10.75), 5, 1);
    EXPECT_EQ(pgxp_gte_nclip_precise(w, &area), 0);
    pgxp_test_seed_gte_sxy(2, w[2], 0, fx(10.25), 5, 1);
    const uint32_t other[3] = {w[0], w[1], word_of(0, 11)};
    EXPECT_EQ(pgxp_gte_nclip_precise(other, &area), 0);
    pgxp_test_seed_gte_sxy(0, w[0], 0, 0, 5, 0);
    EXPECT_EQ(pgxp_gte_nclip_precise(w, &area), 0) << "dead shadow";
}

TEST_F(PgxpGte, FlaggedStoresShiftThePrecisePosition) {
    const uint32_t reg = word_of(5, 6), stored = reg | 0x08000800u;  // tag bits 11 of each half
    pgxp_test_seed_gte_sxy(2, reg, fx(5.25), fx(6.5), 40, 1);
    ASSERT_EQ(pgxp_store_flagged_gte_sxy(0x80005000u, 14, reg, stored), 1);
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_load_precise_word(0x80005000u, stored, &x, &y, nullptr), 1);
    EXPECT_EQ(x, fx(5.25 + 2048));
    EXPECT_EQ(y, fx(6.5 + 2048));
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(0x80005000u, 14, reg, reg + 1), 0) << "coordinate changed";
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(0x80005002u, 14, reg, stored), 0) << "unaligned";
}

}  // namespace
