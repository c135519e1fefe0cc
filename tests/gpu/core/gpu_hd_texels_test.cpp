// Texel rectangles the front door reports for texture dumping.

#include <gtest/gtest.h>

#include "gpu/core/gpu_hd_texels.h"
#include "gpu/core/gpu_neighbours.h"

namespace {

struct Span {
    int lo, hi;
    bool operator==(const Span &o) const { return lo == o.lo && hi == o.hi; }
};
std::ostream &operator<<(std::ostream &os, const Span &s) { return os << s.lo << ".." << s.hi; }

TEST(GpuHdTexels, RectangleSpans) {
    struct Case {
        int s, e;
        Span want;
    } cases[] = {
        {250, 256, {250, 255}},  // u 250, w 6
        {250, 266, {0, 255}},    // u 250, w 16 crosses 256
        {16, 0, {1, 16}},        // mirrored: end below start
        {7, 7, {7, 7}},         {0, 256, {0, 255}},
    };
    for (const Case &c : cases) {
        GpuHdTexelRect r;
        gpu_hd_rect_texels(c.s, c.e, 3, 5, &r);
        EXPECT_EQ((Span{r.u_lo, r.u_hi}), c.want) << c.s << " -> " << c.e;
        EXPECT_EQ((Span{r.v_lo, r.v_hi}), (Span{3, 4}));
    }
}

TEST(GpuHdTexels, AffineTrianglesStopShortOfTheFarTexel) {
    const int xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16};
    const int us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
    GpuHdTexelRect r;
    gpu_hd_triangle_texels(xs, ys, us, vs, 0, &r);
    EXPECT_EQ((Span{r.u_lo, r.u_hi}), (Span{0, 15}));
    EXPECT_EQ((Span{r.v_lo, r.v_hi}), (Span{0, 15}));
    gpu_hd_triangle_texels(xs, ys, us, vs, 1, &r);
    EXPECT_EQ((Span{r.u_lo, r.u_hi}), (Span{0, 16}));
    // Opposite winding with u falling along x: the minimum is raised instead.
    const int xw[3] = {0, 0, 16}, yw[3] = {0, 16, 0}, uw[3] = {16, 16, 0};
    gpu_hd_triangle_texels(xw, yw, uw, vs, 0, &r);
    EXPECT_EQ((Span{r.u_lo, r.u_hi}), (Span{1, 16}));
    // u changing along both screen axes keeps the full range; so does a
    // degenerate triangle.
    const int ud[3] = {0, 16, 16};
    gpu_hd_triangle_texels(xs, ys, ud, vs, 0, &r);
    EXPECT_EQ((Span{r.u_lo, r.u_hi}), (Span{0, 16}));
    const int xl[3] = {0, 8, 16}, yl[3] = {0, 8, 16};
    gpu_hd_triangle_texels(xl, yl, us, vs, 0, &r);
    EXPECT_EQ((Span{r.u_lo, r.u_hi}), (Span{0, 16}));
}

}  // namespace
