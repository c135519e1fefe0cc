// The homogeneous clipper of projected triangles, without GL: the clip
// rectangle, the near plane, the screen planes and the interpolation of the
// vertices it inserts.

#include <gtest/gtest.h>

#include "gpu/gl/gl_proj_clip.h"

namespace {

using namespace gl_detail;

// A vertex from its screen position, W, texel and colour.
void vertex(double out[8], double sx, double sy, double w, double u = 0, double v = 0, double r = 0) {
    out[kProjX] = sx * w;
    out[kProjY] = sy * w;
    out[kProjW] = w;
    out[kProjU] = u;
    out[kProjV] = v;
    out[kProjR] = r;
    out[kProjG] = 0;
    out[kProjB] = 0;
}

// Draw area 0..319 x 0..239 with no wide target.
const GlProjClipRect kScreen = gl_proj_clip_rect(0, 0, 319, 239, 0, 320);

TEST(GlProjClip, RectangleTakesTheWiderOfAreaAndTargetWithOnePixelSlack) {
    struct Case {
        const char *what;
        int x1, y1, x2, y2, left, right;
        GlProjClipRect want;
    } cases[] = {
        {"no wide target", 0, 0, 319, 239, 0, 320, {-1, 321, -1, 240}},
        {"wide target at 16:9", 0, 0, 319, 239, -53, 373, {-54, 374, -1, 240}},
        {"area wider than the target", 0, 8, 639, 231, 100, 200, {-1, 641, 7, 232}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const GlProjClipRect r = gl_proj_clip_rect(c.x1, c.y1, c.x2, c.y2, c.left, c.right);
        EXPECT_EQ(r.x_min, c.want.x_min);
        EXPECT_EQ(r.x_max, c.want.x_max);
        EXPECT_EQ(r.y_min, c.want.y_min);
        EXPECT_EQ(r.y_max, c.want.y_max);
    }
}

TEST(GlProjClip, VertexCountsByPosition) {
    struct Case {
        const char *what;
        double v[3][3];  // screen x, y and W
        int count;
    } cases[] = {
        {"inside, W >= 1", {{10, 10, 2}, {100, 10, 1}, {10, 100, 4}}, 3},
        {"all three behind the near plane", {{10, 10, 0.5}, {100, 10, 0.9}, {10, 100, 0.25}}, 0},
        {"one behind the near plane", {{10, 10, 2}, {100, 10, 2}, {10, 100, 0.5}}, 4},
        {"two behind the near plane", {{10, 10, 2}, {100, 10, 0.5}, {10, 100, 0.5}}, 3},
        {"wholly left of the screen", {{-100, 10, 1}, {-20, 10, 1}, {-50, 90, 1}}, 0},
        {"wholly below the screen", {{10, 300, 1}, {90, 300, 1}, {50, 400, 1}}, 0},
        {"one corner past the right edge", {{300, 100, 1}, {400, 100, 1}, {300, 200, 1}}, 4},
        {"W exactly 1 is kept", {{10, 10, 1}, {100, 10, 1}, {10, 100, 1}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double in[3][8], out[kProjClipMaxVerts][8];
        for (int i = 0; i < 3; ++i) vertex(in[i], c.v[i][0], c.v[i][1], c.v[i][2]);
        const int n = gl_proj_clip(in, kScreen, out);
        EXPECT_EQ(n, c.count);
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(out[i][kProjW], 1.0);
            const double sx = out[i][kProjX] / out[i][kProjW], sy = out[i][kProjY] / out[i][kProjW];
            EXPECT_GE(sx, kScreen.x_min - 1e-9);
            EXPECT_LE(sx, kScreen.x_max + 1e-9);
            EXPECT_GE(sy, kScreen.y_min - 1e-9);
            EXPECT_LE(sy, kScreen.y_max + 1e-9);
        }
    }
}

TEST(GlProjClip, NearCutInterpolatesEveryComponent) {
    // A (10,10) and B (100,10) at W = 2, C at (10,100) with W = 0.5. The
    // near plane cuts A-C and B-C at t = (2 - 1) / (2 - 0.5) = 2/3, which in
    // clip space lands on (10, 40) and (70, 40) at W = 1.
    double in[3][8], out[kProjClipMaxVerts][8];
    vertex(in[0], 10, 10, 2, 0, 0, 0.0);
    vertex(in[1], 100, 10, 2, 90, 0, 0.3);
    vertex(in[2], 10, 100, 0.5, 0, 30, 0.9);
    ASSERT_EQ(gl_proj_clip(in, kScreen, out), 4);
    const double want[4][5] = {
        // screen x, y, W, V, R
        {10, 10, 2, 0, 0.0},
        {100, 10, 2, 0, 0.3},
        {70, 40, 1, 20, 0.7},
        {10, 40, 1, 20, 0.6},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i][kProjX] / out[i][kProjW], want[i][0], 1e-9);
        EXPECT_NEAR(out[i][kProjY] / out[i][kProjW], want[i][1], 1e-9);
        EXPECT_NEAR(out[i][kProjW], want[i][2], 1e-9);
        EXPECT_NEAR(out[i][kProjV], want[i][3], 1e-9);
        EXPECT_NEAR(out[i][kProjR], want[i][4], 1e-9);
    }
}

}  // namespace
