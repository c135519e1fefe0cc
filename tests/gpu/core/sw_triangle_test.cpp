// Software triangles: coverage, shared edges, Gouraud and texture
// interpolation, clamp windows, precise and perspective data.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// Gouraud colours are the plane through the three vertices, evaluated at
// each pixel's corner in 8-bit units (a 15-bit channel c is c << 3),
// rounded to nearest and cut to 5 bits, as the console interpolates.
TEST_F(SwTriangle, GouraudFollowsThePlaneRoundedInEightBits) {
    struct Case {
        const char *name;
        int right_x;  // the red-31 vertex at (right_x, 0); red 0 at (0, 0) and (0, right_x)
        int row;      // row checked
        int want[5];  // 5-bit red at x 0..4 (-1: not covered)
    } cases[] = {
        // 248 / 4 = 62 per pixel: 0, 62, 124, 186 -> 0, 7, 15, 23.
        {"span of four", 4, 0, {0, 7, 15, 23, -1}},
        // The plane has no y term: row 1 repeats row 0's colours.
        {"span of four, next row", 4, 1, {0, 7, 15, -1, -1}},
        // 248 / 32 = 7.75 per pixel: 7.75 rounds to 8 (5-bit 1), 15.5 to 16
        // (2), 23.25 to 23 (2), 31 stays 31 (3).
        {"span of 32", 32, 0, {0, 1, 2, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(v.begin(), v.end(), 0);
        sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), c.right_x, 0, rgb15(31, 0, 0), 0, c.right_x,
                                 rgb15(0, 0, 0));
        for (int x = 0; x < 5; ++x) {
            if (c.want[x] < 0) {
                EXPECT_EQ(at(x, c.row), 0) << x;
            } else {
                EXPECT_EQ(at(x, c.row), rgb15(c.want[x], 0, 0)) << x;
            }
        }
    }
}

// A Gouraud triangle whose red changes down the rows only (0 at the top,
// 120 in 8 bits at the middle vertex (8, 8), 240 at the bottom (0, 16):
// 15 a row) fills each row's span, x < y above the middle vertex and
// x < 16 - y from it down, with that row's colour, cut to the draw area's
// six columns and with the mask-set bit where it is on.
TEST_F(SwTriangle, GouraudBandsFillEachRowWithItsColour) {
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set ? "mask set" : "no mask bits");
        std::fill(v.begin(), v.end(), 0);
        sw_set_mask_bits(set, 0);
        sw_set_draw_area(0, 0, 5, 511);
        sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 8, 8, rgb15(15, 0, 0), 0, 16, rgb15(30, 0, 0));
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 10; ++x) {
                const int end = std::min(y < 8 ? y : 16 - y, 6);
                const uint16_t want = x < end ? uint16_t(rgb15((15 * y) >> 3, 0, 0) | (set ? 0x8000 : 0)) : 0;
                ASSERT_EQ(at(x, y), want) << x << "," << y;
            }
    }
}

// Where the colours change down the rows only, row y between the top
// vertex (row yt, 8-bit channel ct) and the bottom one (row yb, cb) takes
// ct + (cb - ct) * (y - yt) / (yb - yt) rounded to nearest, halves up,
// then cut to 5 bits. Sixteen rows from red 7 to 8 (56 to 64 in 8 bits)
// climb half a unit a row: only the last row's 63.5 rounds up to 64; from
// 8 down to 7 the rows reach 63.5 at row 1, and round it up, then fall to
// 63 from row 2. One- and two-row triangles take their top's colour; a
// given order that does not start at the top changes nothing.
TEST_F(SwTriangle, GouraudRowColoursRoundHalvesUpBetweenTopAndBottom) {
    struct Case {
        const char *name;
        int x[3], y[3];
        uint16_t c[3];
        int rows;
        int want_red[16];  // 5-bit red of each row from the top
    } cases[] = {
        {"rising half a unit a row",
         {10, 30, 10},
         {0, 0, 16},
         {rgb15(7, 1, 2), rgb15(7, 1, 2), rgb15(8, 1, 2)},
         16,
         {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8}},
        {"falling half a unit a row",
         {10, 10, 30},
         {16, 0, 0},
         {rgb15(7, 1, 2), rgb15(8, 1, 2), rgb15(8, 1, 2)},
         16,
         {8, 8, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {"one row", {14, 10, 10}, {0, 1, 0}, {rgb15(9, 1, 2), rgb15(31, 1, 2), rgb15(9, 1, 2)}, 1, {9}},
        {"two rows", {10, 10, 16}, {2, 0, 0}, {rgb15(30, 1, 2), rgb15(3, 1, 2), rgb15(3, 1, 2)}, 2, {3, 16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(v.begin(), v.end(), 0);
        sw_draw_gouraud_triangle(c.x[0], c.y[0], c.c[0], c.x[1], c.y[1], c.c[1], c.x[2], c.y[2], c.c[2]);
        for (int r = 0; r < c.rows; ++r) EXPECT_EQ(at(10, r), rgb15(c.want_red[r], 1, 2)) << "row " << r;
        EXPECT_EQ(at(10, c.rows), 0);
    }
}

// Small triangles whose colours change down the rows only, in any vertex
// order and partly outside the draw area: each covers the pixels the flat
// triangle through its vertices covers, every channel of each row with
// its value between the top and bottom vertices rounded halves up.
TEST_F(SwTriangle, GouraudRowTrianglesMatchTheirFlatCoverageAndRowColours) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> coord(-6, 40), five(0, 31), shape(0, 2), order(0, 5);
    sw_set_draw_area(2, 3, 36, 30);
    std::vector<uint16_t> flat;
    int drawn = 0;
    for (int n = 0; n < 2000; ++n) {
        // A top and a bottom vertex, and a third on the top's row, on the
        // bottom's, or halfway down with the colour halfway between.
        int x[3], y[3], c5[3][3];
        x[0] = coord(rng), y[0] = coord(rng), x[1] = coord(rng), y[1] = y[0] + 1 + (coord(rng) + 6) % 24;
        for (int i = 0; i < 3; ++i) c5[0][i] = five(rng), c5[1][i] = five(rng);
        const int kind = shape(rng);
        x[2] = coord(rng);
        for (int i = 0; i < 3; ++i) {
            if (kind == 2) c5[1][i] -= (c5[1][i] - c5[0][i]) % 2;  // an even change, halved exactly
            c5[2][i] = kind == 0 ? c5[0][i] : (kind == 1 ? c5[1][i] : (c5[0][i] + c5[1][i]) / 2);
        }
        y[2] = kind == 0 ? y[0] : (kind == 1 ? y[1] : y[0]);
        if (kind == 2) {
            if ((y[1] - y[0]) % 2) ++y[1];
            y[2] = (y[0] + y[1]) / 2;
        }
        static const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        const int *p = perms[order(rng)];
        if (int64_t(x[1] - x[0]) * (y[2] - y[0]) == int64_t(x[2] - x[0]) * (y[1] - y[0])) continue;
        SCOPED_TRACE(testing::Message() << "(" << x[0] << "," << y[0] << ") (" << x[1] << "," << y[1] << ") ("
                                        << x[2] << "," << y[2] << ") kind " << kind);
        std::fill(v.begin(), v.end(), 0);
        sw_draw_flat_triangle(x[p[0]], y[p[0]], x[p[1]], y[p[1]], x[p[2]], y[p[2]], 0x7FFF);
        flat = v;
        std::fill(v.begin(), v.end(), 0xFFFF);
        uint16_t col[3];
        for (int k = 0; k < 3; ++k) col[k] = rgb15(c5[k][0], c5[k][1], c5[k][2]);
        sw_draw_gouraud_triangle(x[p[0]], y[p[0]], col[p[0]], x[p[1]], y[p[1]], col[p[1]], x[p[2]], y[p[2]],
                                 col[p[2]]);
        const int h = y[1] - y[0];
        for (int yy = 0; yy < 48; ++yy) {
            uint16_t want = 0;
            for (int i = 0; i < 3; ++i) {
                const int ct = c5[0][i] << 3, cb = c5[1][i] << 3;
                const int num = 2 * (cb - ct) * (yy - y[0]) + h;  // 2h times the rounded offset, plus h
                const int off = num >= 0 ? num / (2 * h) : -((-num + 2 * h - 1) / (2 * h));
                want = uint16_t(want | (((ct + off) >> 3) << (5 * i)));
            }
            for (int xx = 0; xx < 48; ++xx) {
                const bool covered = flat[size_t(yy) * 1024 + size_t(xx)] != 0;
                drawn += covered;
                ASSERT_EQ(at(xx, yy), covered ? want : 0xFFFF) << xx << "," << yy;
            }
        }
    }
    EXPECT_GT(drawn, 10000);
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

// floor(n / d) for d > 0.
int floor_div(int64_t n, int64_t d) { return int(n >= 0 ? n / d : -((-n + d - 1) / d)); }

// Quads with vertical and horizontal edges, split as the GPU core splits
// them (v0 v1 v2, v1 v2 v3): every row runs unbroken from the left edge to
// the right one, and each pixel shows the texel the console's rounded
// interpolation gives: u = round(u0 + (x - x0) * du / w), halves up (v
// likewise), whatever the slope of the shared diagonal.
TEST_F(TexPage, QuadsWithVerticalEdgesSampleTheRoundedTexel) {
    struct Case {
        const char *name;
        int w, h;    // screen size
        int du, dv;  // texel size
    } cases[] = {
        {"one texel per pixel, 64 x 48", 64, 48, 64, 48},
        {"one texel per pixel, 40 x 100", 40, 100, 40, 100},
        {"magnified twice", 64, 64, 32, 32},
        {"minified", 48, 30, 96, 60},
        {"stretched across", 100, 20, 30, 20},
    };
    const int x0 = 100, y0 = 300, u0 = 8, v0 = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(v.begin() + 300 * 1024, v.end(), 0);
        const int x1 = x0 + c.w, y1 = y0 + c.h, u1 = u0 + c.du, v1 = v0 + c.dv;
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, 0, 0, kPage);
        sw_draw_textured_triangle(x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1, 0, 0, kPage);
        for (int y = y0 - 1; y <= y1; ++y)
            for (int x = x0 - 1; x <= x1; ++x) {
                if (x < x0 || x >= x1 || y < y0 || y >= y1) {
                    ASSERT_EQ(at(x, y), 0) << x << "," << y;
                    continue;
                }
                const int tu = floor_div(2 * int64_t(u0) * c.w + 2 * int64_t(x - x0) * c.du + c.w, 2 * c.w);
                const int tv = floor_div(2 * int64_t(v0) * c.h + 2 * int64_t(y - y0) * c.dv + c.h, 2 * c.h);
                ASSERT_EQ(at(x, y), texel(tu, tv)) << x << "," << y;
            }
    }
}

// A quad mapped transposed, u = 4 + (y - 300) and v = 2 + (x - 100): u is
// the same along each row and v changes along it, so every pixel of row r
// shows texel (4 + r, 2 + x - 100).
TEST_F(TexPage, TransposedQuadTakesUDownTheRowsAndVAlongThem) {
    sw_draw_textured_triangle(100, 300, 4, 2, 124, 300, 4, 26, 100, 320, 24, 2, 0, 0, kPage);
    sw_draw_textured_triangle(124, 300, 4, 26, 100, 320, 24, 2, 124, 320, 24, 26, 0, 0, kPage);
    for (int y = 300; y < 320; ++y)
        for (int x = 100; x < 124; ++x) ASSERT_EQ(at(x, y), texel(4 + y - 300, 2 + x - 100)) << x << "," << y;
}

// At scale 2 a quad drawn one texel per pixel fills each native pixel's
// 2 x 2 block with that pixel's texel: the enlarged pass takes the
// coordinate of the native pixel centred on each of its pixels.
TEST_F(TexPage, EnlargedQuadKeepsEachTexelInItsBlock) {
    sw_renderer_set_scale(2);
    int w, h;
    const uint16_t *hr = sw_hires_surface(&w, &h);
    ASSERT_NE(hr, nullptr);
    sw_draw_textured_triangle(100, 300, 0, 0, 164, 300, 64, 0, 100, 348, 0, 48, 0, 0, kPage);
    sw_draw_textured_triangle(164, 300, 64, 0, 100, 348, 0, 48, 164, 348, 64, 48, 0, 0, kPage);
    for (int y = 300; y < 348; ++y)
        for (int x = 100; x < 164; ++x) {
            ASSERT_EQ(at(x, y), texel(x - 100, y - 300)) << x << "," << y;
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(hr[size_t(2 * y + b / 2) * size_t(w) + size_t(2 * x + b % 2)], at(x, y))
                    << x << "," << y << " block " << b;
        }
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
    // Row 300, x = 32: q = 0.625, uq = 0.5 * 64 * 0.25 = 8 -> u 12.8, which
    // rounds to 13.
    EXPECT_EQ(at(32, 300), texel(13, 0));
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

// Right triangles mapped one texel per pixel (u = x - x0 and v = y - y0,
// or slanted with v = y - y0 + u; rows of 13 pixels down to 1) from 4-, 8-
// and 15-bit pages, drawn over a background with some pixels protected,
// in the middle of VRAM and against its right edge: every pixel of every
// span, its last ones included, follows the pipeline's rules, and the
// pixels just past each span keep the background. A shaded case whose red
// runs from 0 at the left vertices to 248 at the right one modulates each
// pixel by the plane's rounded red (248 * u / 13 in 8 bits) cut to 5 bits.
TEST_F(SwTriangle, TexturedSpansFollowThePixelRulesToTheirLastPixel) {
    constexpr int kClutX = 16, kClutY = 480, kW = 13, y0 = 300;
    auto clut_entry = [](int i) {
        return i == 0 ? uint16_t(0)
                      : uint16_t(rgb15(i & 31, (i * 3) & 31, (i * 5) & 31) | (i & 1 ? 0x8000 : 0));
    };
    auto index = [](int depth, int u, int v) {
        return depth == 0 ? (u * 7 + v * 3 + 3) % 16 : (u * 37 + v * 11 + 5) % 256;
    };
    for (int i = 0; i < 256; ++i) at(kClutX + i, kClutY) = clut_entry(i);
    // 4-bit page at x 640, 8-bit at x 768, 15-bit at x 832.
    for (int tv = 0; tv < 2 * kW; ++tv) {
        for (int w = 0; w < 4; ++w) {
            uint16_t word = 0;
            for (int k = 0; k < 4; ++k) word = uint16_t(word | (index(0, 4 * w + k, tv) << (4 * k)));
            at(640 + w, tv) = word;
        }
        for (int w = 0; w < 7; ++w)
            at(768 + w, tv) = uint16_t(index(1, 2 * w, tv) | (index(1, 2 * w + 1, tv) << 8));
        for (int tu = 0; tu < kW; ++tu) at(832 + tu, tv) = clut_entry(index(1, tu, tv));
    }
    struct Depth {
        int bits, page;
    } depths[] = {{4, 10}, {8, 12 | (1 << 7)}, {15, 13 | (2 << 7)}};
    struct Case {
        const char *name;
        bool shaded;
        uint32_t colour;  // modulation, or the vertices' colour when shaded
        SpanPixelRules rules;
        bool red_ramp;  // shaded, red 0 at the left vertices and 248 at the right one
    } cases[] = {
        {"unmodulated", false, 0x808080, {16, 16, 16, false, 0, false, false}, false},
        {"modulated", false, 0xFF8040, {8, 16, 31, false, 0, false, false}, false},
        {"modulated by 16 or less", false, 0x806040, {8, 12, 16, false, 0, false, false}, false},
        {"shaded in one colour of 16 or less", true, 0x206080, {16, 12, 4, false, 0, false, false}, false},
        {"additive over protected pixels, mask set",
         false,
         0x808080,
         {16, 16, 16, true, 1, true, true},
         false},
        {"shaded, subtractive", true, 0x802020, {4, 4, 16, true, 2, false, false}, false},
        {"shaded, quarter added, mask check", true, 0x408010, {2, 16, 8, true, 3, true, false}, false},
        {"shaded across the row", true, 0x408000, {0, 16, 8, false, 0, false, true}, true},
        {"shaded across the row, averaged, mask check",
         true,
         0x408000,
         {0, 16, 8, true, 0, true, false},
         true},
    };
    for (const int x0 : {100, 1024 - kW})
        for (const bool slant : {false, true})
            for (const Depth &d : depths) {
                for (const Case &c : cases) {
                    SCOPED_TRACE(std::to_string(d.bits) + "-bit, " + c.name + (slant ? ", slanted" : "") +
                                 " at x " + std::to_string(x0));
                    for (int y = y0; y < y0 + kW; ++y)
                        for (int x = x0 - 1; x < std::min(x0 + kW + 4, 1024); ++x)
                            at(x, y) = uint16_t(((x * 5 + y * 3) & 0x7FFF) | ((x + y) % 3 == 0 ? 0x8000 : 0));
                    const std::vector<uint16_t> before = v;
                    sw_set_semi_transparency(c.rules.semi, c.rules.mode);
                    sw_set_mask_bits(c.rules.set, c.rules.check);
                    const int v1 = slant ? kW : 0;
                    if (c.shaded) {
                        const uint32_t right = c.red_ramp ? (c.colour | 0xF8) : c.colour;
                        sw_set_color_modulation(128, 128, 128, 0);
                        sw_draw_shaded_textured_triangle(x0, y0, 0, 0, c.colour, x0 + kW, y0, kW, v1, right,
                                                         x0, y0 + kW, 0, kW, c.colour, kClutX, kClutY, d.page,
                                                         0);
                    } else {
                        sw_set_color_modulation(c.colour & 0xFF, (c.colour >> 8) & 0xFF, c.colour >> 16, 0);
                        sw_draw_textured_triangle(x0, y0, 0, 0, x0 + kW, y0, kW, v1, x0, y0 + kW, 0, kW,
                                                  kClutX, kClutY, d.page);
                    }
                    for (int r = 0; r < kW; ++r)
                        for (int x = x0 - 1; x < std::min(x0 + kW + 4, 1024); ++x) {
                            const int y = y0 + r, u = x - x0;
                            const uint16_t old = before[size_t(y) * 1024 + size_t(x)];
                            if (x < x0 || x >= x0 + kW - r) {
                                ASSERT_EQ(at(x, y), old) << x << "," << y;
                                continue;
                            }
                            const uint16_t texel =
                                clut_entry(index(d.bits == 4 ? 0 : 1, u, slant ? r + u : r));
                            SpanPixelRules rules = c.rules;
                            if (c.red_ramp) rules.fr = ((2 * 248 * u + kW) / (2 * kW)) >> 3;
                            ASSERT_EQ(at(x, y), span_textured_pixel(rules, old, texel)) << x << "," << y;
                        }
                }
            }
}

// Gouraud right triangles (red 0 at the left vertices, 31 at the right
// one; green 16 and blue 8 throughout; rows of 21 pixels down to 1) drawn
// over a background with some pixels protected, in the middle of VRAM and
// against its right edge: every pixel of every span takes the plane's
// rounded red (248 * u / 21 in 8 bits) through the mask check, the blend
// and the mask-set bit, and the pixels just past each span keep the
// background.
TEST_F(SwTriangle, GouraudSpansFollowThePixelRulesToTheirLastPixel) {
    constexpr int kW = 21, y0 = 200;
    struct Case {
        const char *name;
        bool semi;
        int mode;
        bool check, set;
    } cases[] = {
        {"plain, mask set", false, 0, false, true},
        {"average over protected pixels", true, 0, true, false},
        {"additive, mask set", true, 1, false, true},
        {"subtractive over protected pixels", true, 2, true, true},
        {"quarter added", true, 3, false, false},
    };
    // Red rising along the rows' x, or down the rows (one colour a row).
    for (const bool down : {false, true})
        for (const int x0 : {100, 1024 - kW}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at x " + std::to_string(x0) +
                             (down ? ", down the rows" : ""));
                for (int y = y0; y < y0 + kW; ++y)
                    for (int x = x0 - 1; x < std::min(x0 + kW + 4, 1024); ++x)
                        at(x, y) =
                            uint16_t(((x * 7 + y * 13) & 0x7FFF) | ((x + 2 * y) % 3 == 0 ? 0x8000 : 0));
                const std::vector<uint16_t> before = v;
                sw_set_semi_transparency(c.semi, c.mode);
                sw_set_mask_bits(c.set, c.check);
                sw_draw_gouraud_triangle(x0, y0, rgb15(0, 16, 8), x0 + kW, y0, rgb15(down ? 0 : 31, 16, 8),
                                         x0, y0 + kW, rgb15(down ? 31 : 0, 16, 8));
                for (int r = 0; r < kW; ++r)
                    for (int x = x0 - 1; x < std::min(x0 + kW + 4, 1024); ++x) {
                        const int y = y0 + r, u = x - x0;
                        const uint16_t old = before[size_t(y) * 1024 + size_t(x)];
                        if (x < x0 || x >= x0 + kW - r || (c.check && (old & 0x8000))) {
                            ASSERT_EQ(at(x, y), old) << x << "," << y;
                            continue;
                        }
                        const int red = ((2 * 248 * (down ? r : u) + kW) / (2 * kW)) >> 3;
                        uint16_t want = rgb15(red, 16, 8);
                        if (c.semi) want = span_blend_rule(old, want, c.mode);
                        ASSERT_EQ(at(x, y), uint16_t(want | (c.set ? 0x8000 : 0))) << x << "," << y;
                    }
            }
        }
}

// A triangle drawn over its own 15-bit page with each pixel mapped to the
// texel one to its left reads every texel after the pixels before it were
// stored: the colour left of each span runs across the whole span. The
// page is met directly, through its columns' wrap past x 1023, and in the
// lower half of VRAM.
TEST_F(TexPage, SpanOverItsOwnPageReadsWhatItJustStored) {
    struct Case {
        int page, u0, top;  // the page, the u drawn at x 1, the first row
    } cases[] = {
        {2 << 7, 0, 10},          // page at x 0, row 0
        {15 | (2 << 7), 64, 10},  // page at x 960: x 0 is its column 64
        {16 | (2 << 7), 0, 266},  // page at x 0, row 256
    };
    for (const Case &c : cases) {
        const int v0 = c.top & 255;
        for (int y = c.top; y < c.top + 32; ++y)
            for (int x = 0; x < 40; ++x) at(x, y) = uint16_t(x + 1 + ((y & 7) << 10));
        sw_draw_textured_triangle(1, c.top, c.u0, v0, 33, c.top, c.u0 + 32, v0, 1, c.top + 32, c.u0, v0 + 32,
                                  0, 0, c.page);
        for (int y = c.top; y < c.top + 32; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool covered = x >= 1 && x < 33 - (y - c.top);
                ASSERT_EQ(at(x, y),
                          covered ? uint16_t(1 + ((y & 7) << 10)) : uint16_t(x + 1 + ((y & 7) << 10)))
                    << c.page << ": " << x << "," << y;
            }
    }
}

// A shaded textured triangle whose colour runs from black on its top row
// to 248 in every channel on its bottom vertex's row (8 a row) and whose
// texels map one to a pixel: row r is modulated by r (5 bits) in every
// channel, every pixel up to the sloped edge at x 132 - r.
TEST_F(TexPage, ShadedTexturedRowsTakeTheirRowsColour) {
    for (int y = 300; y < 332; ++y)
        for (int x = 96; x < 140; ++x) at(x, y) = 0x7FFF;
    sw_draw_shaded_textured_triangle(100, 300, 0, 0, 0, 132, 300, 32, 0, 0, 100, 331, 0, 31, 0xF8F8F8, 0, 0,
                                     kPage, 0);
    for (int r = 0; r < 31; ++r)
        for (int x = 96; x < 140; ++x) {
            const uint16_t t = texel(x - 100, r);
            const uint16_t want = x >= 100 && x < 132 - r ? rgb15(std::min(((t & 31) * r) >> 4, 31), 0,
                                                                  std::min((((t >> 10) & 31) * r) >> 4, 31))
                                                          : uint16_t(0x7FFF);
            ASSERT_EQ(at(x, 300 + r), want) << x << "," << 300 + r;
        }
}

// The same colours down the rows of a triangle whose top rows the draw
// area (from x 116) leaves empty: row r spans x 100 to 100 + ceil(32r / 31)
// and, where that reaches past x 115, is still modulated by r.
TEST_F(TexPage, ShadedTexturedRowsKeepTheirColourBelowEmptyRows) {
    for (int y = 300; y < 332; ++y)
        for (int x = 96; x < 140; ++x) at(x, y) = 0x7FFF;
    sw_set_draw_area(116, 0, 1023, 511);
    sw_draw_shaded_textured_triangle(100, 300, 0, 0, 0, 100, 331, 0, 31, 0xF8F8F8, 132, 331, 32, 31, 0xF8F8F8,
                                     0, 0, kPage, 0);
    sw_set_draw_area(0, 0, 1023, 511);
    int drawn = 0;
    for (int r = 0; r < 31; ++r)
        for (int x = 96; x < 140; ++x) {
            const uint16_t t = texel(x - 100, r);
            const bool inside = x >= 116 && x < 100 + (32 * r + 30) / 31;
            const uint16_t want = inside ? rgb15(std::min(((t & 31) * r) >> 4, 31), 0,
                                                 std::min((((t >> 10) & 31) * r) >> 4, 31))
                                         : uint16_t(0x7FFF);
            drawn += inside;
            ASSERT_EQ(at(x, 300 + r), want) << x << "," << 300 + r;
        }
    EXPECT_GT(drawn, 100);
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

// A texture window replaces the masked bits of each pixel's rounded
// coordinates by the offset's on a 15-bit page: mask 0x1C and offset 0x14
// on x give u' = (u & 31) | 160, mask 0x18 and offset 0x0B on y give
// v' = (v & 63) | 64. Quads mapped one texel per pixel from (8, 4), with v
// the same along each row or growing with u too, drawn raw and modulated
// by a neutral colour (16 in every channel): every pixel shows texel
// (u', v') of a page whose texels all differ in their low nine bits.
TEST_F(SwTriangle, TextureWindowOnFifteenBitTriangles) {
    constexpr int kPage = 8 | (2 << 7);
    auto texel = [](int tu, int tv) { return uint16_t((tu + 1) | ((tv & 31) << 10)); };
    for (int tv = 0; tv < 256; ++tv)
        for (int tu = 0; tu < 256; ++tu) at(512 + tu, tv) = texel(tu, tv);
    sw_set_texture_window(0x1Cu | (0x18u << 5) | (0x14u << 10) | (0x0Bu << 15));
    const int x0 = 100, y0 = 300, w = 64, h = 48, u0 = 8, v0 = 4;
    for (const bool slanted : {false, true})
        for (const bool shaded : {false, true}) {
            SCOPED_TRACE(std::string(slanted ? "v grows with u" : "v constant along rows") +
                         (shaded ? ", shaded" : ", raw"));
            std::fill(v.begin() + 300 * 1024, v.end(), 0);
            // Corners (x, y, u, v): v = v0 + (y - y0) plus (x - x0) when slanted.
            const int s = slanted ? w : 0;
            const int q[4][4] = {{x0, y0, u0, v0},
                                 {x0 + w, y0, u0 + w, v0 + s},
                                 {x0, y0 + h, u0, v0 + h},
                                 {x0 + w, y0 + h, u0 + w, v0 + h + s}};
            for (int t = 0; t < 2; ++t) {
                const int *a = q[t], *b = q[t + 1], *c = q[t + 2];
                if (shaded)
                    sw_draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], 0x808080, b[0], b[1], b[2], b[3],
                                                     0x808080, c[0], c[1], c[2], c[3], 0x808080, 0, 0, kPage,
                                                     0);
                else
                    sw_draw_textured_triangle(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1],
                                              c[2], c[3], 0, 0, kPage);
            }
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) {
                    const int tu = u0 + (x - x0), tv = v0 + (y - y0) + (slanted ? x - x0 : 0);
                    ASSERT_EQ(at(x, y), texel((tu & 31) | 160, (tv & 63) | 64)) << x << "," << y;
                }
        }
}

}  // namespace
