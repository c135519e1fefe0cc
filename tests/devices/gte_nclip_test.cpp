// NCLIP's corrections and the sign queries widescreen culling asks after it,
// with precise-vertex tracking played by small fakes.

#include <gtest/gtest.h>
#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_nclip.h"
#include "devices/gte_projection.h"

using namespace Tessary::GTE;

namespace {

// Precise 16.16 positions the fake tracker reports for SXY0..SXY2.
struct FakePrecise {
    bool ok[3];
    int32_t px[3], py[3];
};
FakePrecise g_precise;
uint32_t g_generation = 1;

int fake_sxy(int i, uint32_t, int, int32_t *px, int32_t *py) {
    if (!g_precise.ok[i]) return 0;
    *px = g_precise.px[i];
    *py = g_precise.py[i];
    return 1;
}

constexpr int32_t fx(double v) { return int32_t(v * 65536.0); }

uint32_t sxy(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }

class GteNclip : public testing::Test {
protected:
    void SetUp() override {
        g_gte_hooks = GteHooks{};
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
        std::memset(&g_precise, 0, sizeof g_precise);
        std::memset(&cpu_, 0, sizeof cpu_);
        gte_write_ctrl(&cpu_, 26, 100);  // H
        for (uint32_t i = 17; i <= 19; ++i) gte_write_data(&cpu_, i, 200);
    }
    void TearDown() override {
        g_gte_hooks = GteHooks{};
        GteRenderPose pose = {};
        gte_render_pose_set(&pose);
    }

    void precise_on() {
        g_gte_hooks.precise_nclip_enabled = [] { return 1; };
        g_gte_hooks.pgxp_get_sxy_checked = fake_sxy;
        g_gte_hooks.geom_generation = [] { return g_generation; };
    }

    // Integer vertices and their precise positions (x, y as doubles).
    int32_t nclip(const int v[3][2], const double p[3][2]) {
        for (int i = 0; i < 3; ++i) {
            gte_write_data(&cpu_, 12 + i, sxy(v[i][0], v[i][1]));
            g_precise.ok[i] = true;
            g_precise.px[i] = fx(p[i][0]);
            g_precise.py[i] = fx(p[i][1]);
        }
        psx_hle_gte_execute(&cpu_, 0x06);
        return int32_t(cpu_.gte_data[24]);
    }

    CPUState cpu_;
};

}  // namespace

TEST_F(GteNclip, IntegerSignsWithoutPreciseTracking) {
    const int ccw[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    const double same[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    EXPECT_EQ(nclip(ccw, same), 100);
    EXPECT_EQ(gte_nclip_exact_sign(100, 0x8001000u), 1);
    EXPECT_EQ(gte_nclip_exact_sign(-7, 0x8001000u), -1);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x8001000u), 0);
    int32_t out = 9;
    EXPECT_EQ(gte_nclip_native_wide_sign(100, &out), 0);
    EXPECT_EQ(out, 9);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x8001004u), 0);

    GteNclipStat stats[4] = {};
    ASSERT_EQ(gte_nclip_site_stats(stats, 4), 2);
    for (const auto &s : stats) {
        if (s.key != 0x8001000u) continue;
        EXPECT_EQ(s.calls, 3u);
        EXPECT_EQ(s.fallbacks, 3u);
        EXPECT_EQ(s.changed, 0u);
    }
}

TEST_F(GteNclip, PreciseSignDecidesCollinearIntegerTriangles) {
    precise_on();
    // The precise counters run for the whole process (a table reset leaves
    // them); this case counts from where they stand.
    uint64_t hits0 = 0, fallbacks0 = 0, disagreements0 = 0;
    gte_nclip_precise_stats(&hits0, &fallbacks0, &disagreements0);
    // Integer points on a line (MAC0 = 0); the precise third vertex sits half
    // a pixel below it (positive area), still inside the same integer pixel.
    const int line[3][2] = {{0, 0}, {10, 0}, {20, 0}};
    const double up[3][2] = {{0, 0}, {10, 0}, {20, 0.5}};
    EXPECT_EQ(nclip(line, up), 0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x1000u), 1);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x1000u), 1);
    // Any register write in between makes the zero untrustworthy.
    gte_write_data(&cpu_, 8, 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x1000u), 0);
    // ... and so does a new precision generation for the exact sign's peers.
    EXPECT_EQ(nclip(line, up), 0);
    g_generation += 1;
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x1000u), 0);

    // Negative precise area: exact sign -1, zero_positive 0.
    const double down[3][2] = {{0, 0}, {10, 0.5}, {20, 0}};
    EXPECT_EQ(nclip(line, down), 0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x1000u), -1);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x1000u), 0);
    // The precise sign only speaks for the value NCLIP produced.
    EXPECT_EQ(gte_nclip_exact_sign(5, 0x1000u), 1);
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x1000u), 0);

    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    EXPECT_EQ(hits - hits0, 3u);
    EXPECT_EQ(fallbacks - fallbacks0, 0u);
    EXPECT_EQ(disagreements - disagreements0, 3u);  // every precise area disagreed with MAC0 = 0
}

TEST_F(GteNclip, UntrustworthyPreciseVerticesKeepTheZero) {
    precise_on();
    const int line[3][2] = {{0, 0}, {10, 0}, {20, 0}};
    // Precise Y one pixel off the integer one: the sign is kept for the
    // exact query but the zero is not decided by it.
    const double off[3][2] = {{0, 0}, {10, 0}, {20, 1.5}};
    EXPECT_EQ(nclip(line, off), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x2000u), 0);
    // A missing precise vertex is a fallback.
    uint64_t fallbacks0 = 0;
    gte_nclip_precise_stats(nullptr, &fallbacks0, nullptr);
    g_precise.ok[1] = false;
    psx_hle_gte_execute(&cpu_, 0x06);
    uint64_t fallbacks = 0;
    gte_nclip_precise_stats(nullptr, &fallbacks, nullptr);
    EXPECT_EQ(fallbacks - fallbacks0, 1u);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x2000u), 0);
}

TEST_F(GteNclip, NativeWideSignForVerticesOnTheScreenClamp) {
    precise_on();
    // Vertex 2 clamped at SX = 1023 while its precise X is 1100.
    const int v[3][2] = {{1000, 0}, {1010, 10}, {1023, 20}};
    const double p[3][2] = {{1000, 0}, {1010, 10}, {1100, 20}};
    const int32_t mac0 = nclip(v, p);
    // Integer: 1000*(10-20) + 1010*(20-0) + 1023*(0-10) = -30; precise area
    // (10)(20) - (100)(10) = -800: negative as well.
    EXPECT_EQ(mac0, -30);
    int32_t out = 0;
    ASSERT_EQ(gte_nclip_native_wide_sign(mac0, &out), 1);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(gte_nclip_native_wide_sign(mac0 + 1, &out), 0);

    // After the next NCLIP the record moves to "previous".
    const int w[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    const double q[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    EXPECT_EQ(nclip(w, q), 100);
    EXPECT_EQ(gte_nclip_native_wide_sign(100, &out), 0);
    ASSERT_EQ(gte_nclip_native_wide_previous_sign(mac0, &out), 1);
    EXPECT_EQ(out, -1);
    g_generation += 1;
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(mac0, &out), 0);
}

TEST_F(GteNclip, GeometryCorrectionReplacesADisagreeingArea) {
    static int notes, culling;
    notes = 0;
    culling = 1;
    g_gte_hooks.geom_enabled = [] { return 1; };
    g_gte_hooks.pgxp_culling = [] { return culling; };
    g_gte_hooks.pgxp_note_nclip = [](int, int) { ++notes; };
    g_gte_hooks.pgxp_nclip_precise = [](const uint32_t *, int64_t *area) {
        *area = -(int64_t(7) << 31);  // -3.5 in 32.32
        return 1;
    };
    const int ccw[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    const double same[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    EXPECT_EQ(nclip(ccw, same), -4);  // -(3.5 rounded half up)
    EXPECT_EQ(notes, 1);
    culling = 0;
    EXPECT_EQ(nclip(ccw, same), 100);
    EXPECT_EQ(notes, 2);
    // During a replay the precise area is not consulted.
    culling = 1;
    g_gte_hooks.replay_active = [] { return 1; };
    EXPECT_EQ(nclip(ccw, same), 100);
    EXPECT_EQ(notes, 2);
}

TEST_F(GteNclip, ProjectiveWindingOverridesTheSign) {
    GteRenderPose pose = {};
    pose.projective = 1;
    gte_render_pose_set(&pose);
    g_gte_hooks.projective_enabled = [] { return 1; };
    g_gte_hooks.pgxp_get_projection = [](int i, uint32_t, float out[4]) {
        // Rows of a matrix with determinant -1.
        const float rows[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        std::memcpy(out, rows[i], sizeof rows[i]);
        return 1;
    };
    const int ccw[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    const double same[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    EXPECT_EQ(nclip(ccw, same), -1);
    const int cw[3][2] = {{0, 0}, {0, 10}, {10, 0}};
    EXPECT_EQ(nclip(cw, same), -100);  // same sign: left alone
}

TEST_F(GteNclip, StatisticsTableIsBounded) {
    for (uint32_t k = 1; k <= 257; ++k) gte_nclip_exact_sign(1, k * 4);
    static GteNclipStat items[300];
    EXPECT_EQ(gte_nclip_site_stats(items, 300), 256);
    EXPECT_EQ(gte_nclip_site_stats(items, 0), 0);
    EXPECT_EQ(gte_nclip_site_stats(items, 10), 10);
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(items, 300), 0);
    // Not counted while a replay runs.
    g_gte_hooks.replay_active = [] { return 1; };
    gte_nclip_exact_sign(1, 4);
    EXPECT_EQ(gte_nclip_site_stats(items, 300), 0);
}
