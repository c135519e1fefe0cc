// PGXP depth on OpenGL without a GPU: which triangles are depth-tested, the
// near limit and tolerance read from the environment, the clears due after a
// setting switch, a drawing-area change and a jump of the scene farther
// away, and the triangle log switched by its ".on" file.

#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_state.h"

namespace {

using namespace gl_detail;

// A precise triangle with these depths is about to be emitted.
void precise(float z0, float z1, float z2) {
    s_pc_valid = 1;
    glb_set_depth_triangle(1, z0, z1, z2);
}

class GlPgxpDepth : public ::testing::Test {
protected:
    void SetUp() override {
        raster_ok_ = s_raster_ok;
        s_raster_ok = 0;  // the clear rectangle goes nowhere
        unsetenv("PSX_PGXP_DEPTH_NEAR");
        unsetenv("PSX_PGXP_DEPTH_TOL");
        pgxp_depth_settings_reload();
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_depth_threshold(4096.0f);
        s_depth_used = 0;
        s_depth_need_clear = 0;
        s_area_x1 = s_area_y1 = 0;
        s_area_x2 = 1023;
        s_area_y2 = 511;
    }
    void TearDown() override {
        gl_renderer_set_pgxp_depth(0);
        s_pc_valid = 0;
        s_pz_valid = 0;
        pgxp_tri_log_reset();
        unsetenv("PSX_PGXP_TRI_LOG");
        unsetenv("PSX_PGXP_DEPTH_NEAR");
        unsetenv("PSX_PGXP_DEPTH_TOL");
        pgxp_depth_settings_reload();
        s_raster_ok = raster_ok_;
    }
    int raster_ok_ = 0;
    static uint64_t clears(int reason) {
        unsigned long long r[5];
        gl_renderer_pgxp_depth_clear_reasons(r);
        return r[reason];
    }
};

TEST_F(GlPgxpDepth, OnlyOpaquePreciseTrianglesBeyondTheNearLimitAreDepthTested) {
    struct Case {
        const char *what;
        int precise, semi;
        float z[3];
        int mode;
    } cases[] = {
        {"opaque, all beyond 1024", 1, -1, {1100, 2000, 3000}, 1},
        {"one vertex nearer than 1024", 1, -1, {1000, 2000, 3000}, 0},
        {"exactly the near limit", 1, -1, {1024, 1024, 1024}, 1},
        {"semi-transparent", 1, 0, {1100, 2000, 3000}, 0},
        {"additive", 1, 1, {1100, 2000, 3000}, 0},
        {"not precise", 0, -1, {1100, 2000, 3000}, 0},
        {"a vertex without depth", 1, -1, {1100, 0, 3000}, 0},
    };
    for (const Case &c : cases) {
        precise(c.z[0], c.z[1], c.z[2]);
        s_pc_valid = c.precise;
        EXPECT_EQ(pgxp_tri_depth_mode(c.semi), c.mode) << c.what;
    }
    gl_renderer_set_pgxp_depth(0);
    precise(1100, 2000, 3000);
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 0);
}

TEST_F(GlPgxpDepth, NearLimitAndToleranceFromTheEnvironment) {
    EXPECT_FLOAT_EQ(pgxp_depth_near(), 1024.0f);
    EXPECT_FLOAT_EQ(pgxp_depth_tolerance(), 0.02f);
    struct Case {
        const char *text;
        float near, tol;
    } cases[] = {
        {"", 1024.0f, 0.02f}, {"0.9", 0.9f, 0.5f},     {"-1", -1.0f, 0.0f},
        {"abc", 0.0f, 0.0f},  {"0.25x", 0.25f, 0.25f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(pgxp_depth_near_from(c.text), c.near) << c.text;
        EXPECT_FLOAT_EQ(pgxp_depth_tolerance_from(c.text), c.tol) << c.text;
    }
    setenv("PSX_PGXP_DEPTH_TOL", "0.9", 1);
    setenv("PSX_PGXP_DEPTH_NEAR", "0", 1);
    pgxp_depth_settings_reload();
    EXPECT_FLOAT_EQ(pgxp_depth_tolerance(), 0.5f);
    precise(10, 20, 30);  // a near limit of 0 tests every triangle with depths
    EXPECT_EQ(pgxp_tri_depth_mode(-1), 1);
}

TEST_F(GlPgxpDepth, ClearsAreDueAfterSwitchingAreaChangesAndJumpsFarther) {
    // Switching the setting asks for a clear before the first triangle.
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_depth(1);
    const uint64_t switched = clears(kDepthClearSetting);
    precise(1000, 1000, 1000);
    depth_before_tri();
    EXPECT_EQ(clears(kDepthClearSetting), switched + 1);
    EXPECT_EQ(s_depth_used, 1);

    // Average 1000 then 6000: a jump of 5000 clears; back to 1000 does not.
    const uint64_t jumps = clears(kDepthClearJump);
    precise(5000, 6000, 7000);
    depth_before_tri();
    EXPECT_EQ(clears(kDepthClearJump), jumps + 1);
    precise(1000, 1000, 1000);
    depth_before_tri();
    EXPECT_EQ(clears(kDepthClearJump), jumps + 1);
    // A threshold of 0 disables the rule.
    gl_renderer_set_pgxp_depth_threshold(0.0f);
    precise(9000, 9000, 9000);
    depth_before_tri();
    EXPECT_EQ(clears(kDepthClearJump), jumps + 1);

    // The drawing area changes after depth was used: the next depth-tested
    // triangle clears first; setting the same area again does not.
    const uint64_t area = clears(kDepthClearDrawArea);
    glb_set_draw_area(0, 0, 1023, 511);
    precise(9000, 9000, 9000);
    depth_before_tri();
    EXPECT_EQ(clears(kDepthClearDrawArea), area);
    glb_set_draw_area(0, 0, 319, 239);
    EXPECT_EQ(clears(kDepthClearDrawArea), area);  // lazily, at the next triangle
    depth_before_tri();
    EXPECT_EQ(clears(kDepthClearDrawArea), area + 1);
}

TEST_F(GlPgxpDepth, TriangleLogFollowsItsOnFile) {
    test_common::TempDir dir("tessary-pgxp-log");
    const std::string log = (dir.path() / "tris.log").string();
    setenv("PSX_PGXP_TRI_LOG", log.c_str(), 1);
    pgxp_tri_log_reset();
    EXPECT_EQ(pgxp_tri_log(), nullptr);  // no ".on" file yet
    std::ofstream(log + ".on").put('\n');
    const float xs[3] = {1.5f, 2.25f, 3.0f}, ys[3] = {4.0f, 5.0f, 6.125f};
    precise(1100, 1200, 1300);
    pgxp_tri_log_line('G', 1, -1, xs, ys);
    std::filesystem::remove(log + ".on");
    pgxp_tri_log_line('T', 0, 0, xs, ys);  // off again: not written
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "G 1 -1 1 1.500 4.000 1100.0 2.250 5.000 1200.0 3.000 6.125 1300.0 area 0 0 1023 511\n");
}

}  // namespace
