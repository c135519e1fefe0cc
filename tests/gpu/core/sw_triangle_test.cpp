// Software triangles: coverage, shared edges, Gouraud and texture
// interpolation, clamp windows, precise and perspective data.

#include <random>

#include "sw_fixture.h"

using namespace swtest;

namespace {

using SwTriangle = SwRaster;

TEST_F(SwTriangle, RightTriangleCoversTopLeftPixelsOnly) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1234);
    // Row y spans x 0 .. 3 - y; row 4 (the bottom vertex row) is not drawn.
    std::vector<std::pair<int, int>> want;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4 - y; ++x) want.push_back({x, y});
    EXPECT_EQ(written(), want);
    EXPECT_EQ(at(0, 0), 0x1234);
}

TEST_F(SwTriangle, SlopedEdgesRoundUpExceptJustAboveAnInteger) {
    // Long edge (0,0)-(3,6): x = y / 2 ceil -> 0,1,1,2,2,3; short edges
    // (0,0)-(6,3) then (6,3)-(3,6). Expected spans worked by hand.
    sw_draw_flat_triangle(0, 0, 6, 3, 3, 6, 1);
    const int lo[6] = {0, 1, 1, 2, 2, 3};
    const int hi[6] = {0, 2, 4, 6, 5, 4};  // exclusive: ceil(2y), then 9 - y
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool in = y < 6 && x >= lo[y] && x < hi[y];
            EXPECT_EQ(at(x, y) != 0, in) << x << "," << y;
        }
}

TEST_F(SwTriangle, DegenerateTrianglesDrawNothingAndClearOneShotData) {
    sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, 1);
    EXPECT_TRUE(written().empty());
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.f, 1.f, 1.f);
    sw_draw_textured_triangle(0, 0, 0, 0, 5, 5, 0, 0, 10, 10, 0, 0, 0, 0, 2 << 7);
    EXPECT_TRUE(written().empty());
    // Both flags are cleared: drawing at scale 2 would otherwise use the
    // precise positions (all 0) and draw nothing into the enlarged surface.
    sw_renderer_set_scale(2);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 7);
    int w, h;
    const uint16_t *hr = sw_hires_surface(&w, &h);
    ASSERT_NE(hr, nullptr);
    EXPECT_EQ(hr[0], 7);
}

// Convex quads split as the GPU core splits them (v0 v1 v2 and v1 v2 v3,
// sharing the edge v1-v2): drawn additively with colour 1, every pixel of
// the union holds exactly 1, and each row is one unbroken run.
TEST_F(SwTriangle, SplitQuadsWriteTheSharedEdgeExactlyOnce) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(-40, 300);
    sw_set_semi_transparency(1, 1);
    int quads = 0;
    while (quads < 300) {
        int px[4], py[4];
        for (int i = 0; i < 4; ++i) px[i] = coord(rng), py[i] = coord(rng);
        // Keep strictly convex quadrilaterals in cyclic order p0 p1 p2 p3.
        int sign = 0;
        bool convex = true;
        for (int i = 0; i < 4 && convex; ++i) {
            const int a = i, b = (i + 1) % 4, c = (i + 2) % 4;
            const long cr = long(px[b] - px[a]) * (py[c] - py[b]) - long(py[b] - py[a]) * (px[c] - px[b]);
            if (cr == 0)
                convex = false;
            else if (sign == 0)
                sign = cr > 0 ? 1 : -1;
            else if ((cr > 0 ? 1 : -1) != sign)
                convex = false;
        }
        if (!convex) continue;
        ++quads;
        std::fill(v.begin(), v.end(), 0);
        // Cyclic p0 p1 p2 p3 is quad order v0 = p0, v1 = p1, v3 = p2, v2 = p3.
        sw_draw_flat_triangle(px[0], py[0], px[1], py[1], px[3], py[3], 1);
        sw_draw_flat_triangle(px[1], py[1], px[3], py[3], px[2], py[2], 1);
        for (int y = 0; y < 512; ++y) {
            int first = -1, last = -1, count = 0;
            for (int x = 0; x < 1024; ++x) {
                const uint16_t p = at(x, y);
                ASSERT_LE(p, 1) << "pixel " << x << "," << y << " drawn twice, quad " << quads;
                if (p) {
                    if (first < 0) first = x;
                    last = x;
                    ++count;
                }
            }
            if (count) {
                ASSERT_EQ(count, last - first + 1) << "gap in row " << y << ", quad " << quads;
            }
        }
    }
}

TEST_F(SwTriangle, GouraudSpanTruncatesTwice) {
    // Row 0 runs from red 0 at x 0 to red 31 at x 4 (excluded).
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 4, 0, rgb15(31, 0, 0), 0, 4, rgb15(0, 0, 0));
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(1, 0), rgb15(7, 0, 0));
    EXPECT_EQ(at(2, 0), rgb15(15, 0, 0));
    EXPECT_EQ(at(3, 0), rgb15(23, 0, 0));
    // Row 1: the short edge's colour is 31 + trunc(-31 * 0.25) = 24 at x 3,
    // the long edge's 0 at x 0; pixels 0, trunc(24 / 3), trunc(48 / 3).
    EXPECT_EQ(at(0, 1), 0);
    EXPECT_EQ(at(1, 1), rgb15(8, 0, 0));
    EXPECT_EQ(at(2, 1), rgb15(16, 0, 0));
    EXPECT_EQ(at(3, 1), 0);
}

// A 15-bit texture with texel (u, v) = u + 1 | v << 10 at page x 512
// (texture page 8, depth 2).
struct TexPage : SwRaster {
    static constexpr int kPage = 8 | (2 << 7);
    void SetUp() override {
        SwRaster::SetUp();
        for (int tv = 0; tv < 256; ++tv)
            for (int tu = 0; tu < 256; ++tu) at(512 + tu, tv) = uint16_t(((tu & 31) + 1) | ((tv & 31) << 10));
    }
    static uint16_t texel(int tu, int tv) { return uint16_t(((tu & 31) + 1) | ((tv & 31) << 10)); }
};

TEST_F(TexPage, AffineTriangleSamplesInterpolatedCoordinates) {
    // u runs 0..64 along row 300 (span 64: exact steps), v equals the row
    // offset on every row (both span ends carry it).
    sw_draw_textured_triangle(100, 300, 0, 0, 164, 300, 64, 0, 100, 364, 0, 64, 0, 0, kPage);
    for (int x = 100; x < 164; ++x) ASSERT_EQ(at(x, 300), texel(x - 100, 0)) << x;
    EXPECT_EQ(at(164, 300), 0);
    for (int y = 301; y < 364; ++y)
        for (int x = 100; x < 164 - (y - 300); ++x)
            ASSERT_EQ(at(x, y) >> 10, (y - 300) & 31) << x << "," << y;
    EXPECT_EQ(at(100, 364), 0);
}

TEST_F(TexPage, PerspectiveWeightsOfOneMatchTheAffinePath) {
    sw_draw_textured_triangle(10, 300, 3, 7, 90, 310, 60, 20, 30, 380, 10, 90, 0, 0, kPage);
    const std::vector<uint16_t> affine = v;
    std::fill(v.begin(), v.end(), 0);
    SetUp();
    sw_set_perspective_triangle(1, 1.f, 1.f, 1.f);
    sw_draw_textured_triangle(10, 300, 3, 7, 90, 310, 60, 20, 30, 380, 10, 90, 0, 0, kPage);
    EXPECT_EQ(v, affine);
    EXPECT_GE(sw_perspective_triangle_count(), 1);
}

TEST_F(TexPage, PerspectiveWeightsBendTheMapping) {
    // Far right vertex (q small): the texture is compressed towards the
    // near side. At the row's middle the coordinate is pulled towards u = 0.
    sw_set_perspective_triangle(1, 1.f, 0.25f, 1.f);
    sw_draw_textured_triangle(0, 300, 0, 0, 64, 300, 64, 0, 0, 364, 0, 64, 0, 0, kPage);
    // Row 300, x = 32: s = 0.5; q = 0.625, uq = 0.5 * 64 * 0.25 = 8 -> u 12.8.
    EXPECT_EQ(at(32, 300), texel(12, 0));
}

TEST_F(TexPage, PreciseDataAtScaleOneChangesNothing) {
    sw_draw_textured_triangle(10, 300, 3, 7, 90, 310, 60, 20, 30, 380, 10, 90, 0, 0, kPage);
    const std::vector<uint16_t> plain = v;
    std::fill(v.begin(), v.end(), 0);
    SetUp();
    sw_set_precise_triangle(1, 10 << 16 | 0x8000, 300 << 16, 90 << 16, 310 << 16, 30 << 16, 380 << 16);
    sw_draw_textured_triangle(10, 300, 3, 7, 90, 310, 60, 20, 30, 380, 10, 90, 0, 0, kPage);
    EXPECT_EQ(v, plain);
}

TEST_F(TexPage, PreciseDataPlaceTheEnlargedPassOnly) {
    sw_renderer_set_scale(2);
    // Vertices given at half-pixel positions: at scale 2 they map to
    // (2 * 10.5) = 21 etc. rather than 20.
    sw_set_precise_triangle(1, (10 << 16) + 0x8000, 20 << 16, (20 << 16) + 0x8000, 20 << 16,
                            (10 << 16) + 0x8000, 30 << 16);
    sw_draw_flat_triangle(10, 20, 20, 20, 10, 30, 0x7FFF);
    int w, h;
    const uint16_t *hr = sw_hires_surface(&w, &h);
    ASSERT_EQ(w, 2048);
    EXPECT_EQ(hr[40 * 2048 + 20], 0);
    EXPECT_EQ(hr[40 * 2048 + 21], 0x7FFF);
    EXPECT_EQ(at(10, 20), 0x7FFF);  // the native pass uses the integer vertices
}

TEST_F(TexPage, ClampWindowLosesTheFarTexelOnAScreenAxisMapping) {
    sw_set_texture_filter(1);
    int lim[4];
    // u follows screen x only: 0 .. 64 -> 0 .. 63.
    sw_draw_textured_triangle(0, 300, 0, 5, 64, 300, 64, 5, 0, 340, 0, 5, 0, 0, kPage);
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 0);
    EXPECT_EQ(lim[2], 63);
    EXPECT_EQ(lim[1], 5);
    EXPECT_EQ(lim[3], 5);
    // Mirrored: 64 .. 0 -> 1 .. 64.
    sw_draw_textured_triangle(0, 300, 64, 5, 64, 300, 0, 5, 0, 340, 64, 5, 0, 0, kPage);
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 1);
    EXPECT_EQ(lim[2], 64);
    // A rotated mapping keeps both ends.
    sw_draw_textured_triangle(0, 300, 0, 0, 64, 300, 64, 10, 0, 340, 10, 64, 0, 0, kPage);
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 0);
    EXPECT_EQ(lim[2], 64);
}

TEST_F(TexPage, ShadedTexturedModulatesByInterpolatedColour) {
    // Uniform vertex colour 0x40 per channel (5-bit 8): texel channel c
    // becomes (8 * c) >> 4 = c / 2.
    const uint32_t c = 0x404040;
    sw_draw_shaded_textured_triangle(100, 300, 10, 3, c, 140, 300, 50, 3, c, 100, 340, 10, 43, c, 0, 0, kPage,
                                     0);
    const uint16_t t = texel(20, 3);
    const uint16_t want = rgb15((t & 31) / 2, 0, ((t >> 10) & 31) / 2);
    EXPECT_EQ(at(110, 300), want);
    // Raw: the texel as it is.
    sw_draw_shaded_textured_triangle(100, 300, 10, 3, c, 140, 300, 50, 3, c, 100, 340, 10, 43, c, 0, 0, kPage,
                                     1);
    EXPECT_EQ(at(110, 300), t);
}

}  // namespace
