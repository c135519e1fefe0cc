// Software rectangles, lines, fills, copies, transfers and scan-out,
// including the enlarged surface at scales above 1.

#include <algorithm>
#include <string>
#include <vector>

#include "sw_fixture.h"

using namespace swtest;

namespace {

using SwRect = SwRaster;

TEST_F(SwRect, RectanglesStopAtTheEdgeWhileFillsWrap) {
    sw_draw_flat_rect(1020, 5, 10, 1, 0x1111);
    for (int x = 1020; x < 1024; ++x) EXPECT_EQ(at(x, 5), 0x1111);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 5), 0) << x;
    sw_fill_rect(1020, 510, 10, 4, 0x2222);
    for (int y : {510, 511, 0, 1})
        for (int x : {1020, 1023, 0, 5}) EXPECT_EQ(at(x, y), 0x2222) << x << "," << y;
    EXPECT_EQ(at(6, 0), 0);
    EXPECT_EQ(at(0, 2), 0);
}

TEST_F(SwRect, FillIgnoresMaskBitsBlendingAndTheDrawArea) {
    at(3, 3) = 0x8001;
    sw_set_mask_bits(1, 1);
    sw_set_semi_transparency(1, 1);
    sw_set_draw_area(100, 100, 200, 200);
    sw_fill_rect(2, 2, 2, 2, 0x0123);
    EXPECT_EQ(at(3, 3), 0x0123);
    EXPECT_EQ(at(2, 2), 0x0123);
}

// Flat rectangles one to nineteen pixels wide (every count of pixels past
// the last group of eight), in the middle of VRAM and against its right
// edge, drawn over a background with some pixels protected: each covered
// pixel keeps its value under the mask check where bit 15 is set, else
// takes the colour blended with it channel by channel (average, sum,
// difference or a quarter added, each clamped to 0..31) and the mask-set
// bit; the pixels beside the rectangle keep theirs.
TEST_F(SwRect, FlatRectanglesBlendAndKeepMaskedPixelsToTheirLastPixel) {
    const uint16_t colour = rgb15(20, 9, 30);
    auto rule = [](uint16_t dest, uint16_t c, int mode, bool check, bool set) {
        if (check && (dest & 0x8000)) return dest;
        int out = 0;
        for (int sh = 0; sh < 15; sh += 5) {
            const int b = (dest >> sh) & 31, f = (c >> sh) & 31;
            const int v = mode == 0 ? (b + f) / 2 : mode == 1 ? b + f : mode == 2 ? b - f : b + f / 4;
            out |= std::clamp(v, 0, 31) << sh;
        }
        return uint16_t(out | (set ? 0x8000 : 0));
    };
    for (int mode = 0; mode < 4; ++mode)
        for (const bool check : {false, true})
            for (int w = 1; w <= 19; ++w)
                for (const int x0 : {40, 1024 - w}) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + (check ? ", mask check" : "") + ", width " +
                                 std::to_string(w) + " at x " + std::to_string(x0));
                    const int y = 7 + w;
                    for (int x = x0 - 1; x < std::min(x0 + w + 9, 1024); ++x)
                        at(x, y) = uint16_t(((x * 11 + w * 5) & 0x7FFF) | (x % 3 == 0 ? 0x8000 : 0));
                    const std::vector<uint16_t> before = v;
                    sw_set_semi_transparency(1, mode);
                    sw_set_mask_bits(!check, check);
                    sw_draw_flat_rect(x0, y, w, 1, colour);
                    for (int x = x0 - 1; x < std::min(x0 + w + 9, 1024); ++x) {
                        const uint16_t old = before[size_t(y) * 1024 + size_t(x)];
                        const bool covered = x >= x0 && x < x0 + w;
                        ASSERT_EQ(at(x, y), covered ? rule(old, colour, mode, check, !check) : old) << x;
                    }
                }
}

TEST_F(SwRect, TexturedRectangleCoordinatesWrapAt256) {
    for (int u = 0; u < 256; ++u) at(u, 0) = uint16_t(u + 1);
    sw_set_texture_filter(1);
    sw_draw_textured_rect(0, 10, 16, 1, 250, 0, 0, 0, 2 << 7);
    int lim[4];
    sw_uv_limits(lim);
    EXPECT_EQ(lim[0], 0);  // 250 and 265 lie in different 256-blocks
    EXPECT_EQ(lim[2], 255);
    sw_set_texture_filter(0);
    sw_draw_textured_rect(0, 11, 16, 1, 250, 0, 0, 0, 2 << 7);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(at(i, 11), ((250 + i) & 255) + 1) << i;
}

TEST_F(SwRect, StretchedRectangleMirrorsAndScales) {
    for (int u = 0; u < 8; ++u) at(832 + u, 0) = uint16_t(u + 1);
    // 4 texels onto 8 pixels: each texel twice.
    sw_draw_textured_rect_scaled(0, 20, 8, 1, 0, 0, 4, 1, 0, 0, 13 | (2 << 7));
    const uint16_t twice[8] = {1, 1, 2, 2, 3, 3, 4, 4};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(at(i, 20), twice[i]) << i;
    // Mirrored 8..0 onto 4 pixels: u = 8 - 8 * j / 4 = 8, 6, 4, 2.
    sw_draw_textured_rect_scaled(0, 21, 4, 1, 8, 0, 0, 1, 0, 0, 13 | (2 << 7));
    const uint16_t mirrored[4] = {0, 7, 5, 3};  // texel 8 is 0 here: transparent
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i, 21), mirrored[i]) << i;
    // Steps that are not whole texels truncate toward zero both ways:
    // 7..0 onto 4 pixels gives u = 7 - 7 * j / 4 = 7, 6 (5.25), 4 (3.5), 2 (1.75)
    // rounded up, not down; 0..5 onto 8 pixels begun 3 pixels left of the
    // surface shows j = 3..7: u = 5 * j / 8 = 1, 2, 3, 3, 4.
    sw_draw_textured_rect_scaled(0, 22, 4, 1, 7, 0, 0, 1, 0, 0, 13 | (2 << 7));
    const uint16_t toward_zero[4] = {8, 7, 5, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i, 22), toward_zero[i]) << i;
    sw_draw_textured_rect_scaled(-3, 23, 8, 1, 0, 0, 5, 1, 0, 0, 13 | (2 << 7));
    const uint16_t clipped[5] = {2, 3, 4, 4, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(at(i, 23), clipped[i]) << i;
    EXPECT_EQ(at(5, 23), 0);
}

// Sprites and stretched rectangles (each texel once, and each twice) one
// to nineteen pixels wide from 4-, 8- and 15-bit pages, drawn over a
// background with some pixels protected, in the middle of VRAM and
// against its right edge: every pixel, the last ones included, follows
// the pipeline's rules for its texel and the pixels beside the rectangle
// keep the background.
TEST_F(SwRect, TexturedRectanglesFollowThePixelRulesToTheirLastPixel) {
    constexpr int kClutX = 16, kClutY = 480, kRow = 300;
    auto clut_entry = [](int i) {
        return i == 0 ? uint16_t(0)
                      : uint16_t(rgb15(i & 31, (i * 3) & 31, (i * 5) & 31) | (i & 1 ? 0x8000 : 0));
    };
    auto index = [](int depth, int u) { return depth == 0 ? (u * 7 + 3) % 16 : (u * 37 + 5) % 256; };
    for (int i = 0; i < 256; ++i) at(kClutX + i, kClutY) = clut_entry(i);
    // Line 0 of a 4-bit page at x 640, an 8-bit one at x 768 and a 15-bit
    // one at x 832, texel u at index(u).
    for (int u = 0; u < 24; ++u) {
        at(640 + u / 4, 0) = uint16_t(at(640 + u / 4, 0) | (index(0, u) << (4 * (u % 4))));
        at(768 + u / 2, 0) = uint16_t(at(768 + u / 2, 0) | (index(1, u) << (8 * (u % 2))));
        at(832 + u, 0) = clut_entry(index(1, u));
    }
    struct Depth {
        int depth, page;
    } depths[] = {{0, 10}, {1, 12 | (1 << 7)}, {2, 13 | (2 << 7)}};
    struct Case {
        const char *name;
        uint32_t colour;
        bool raw;
        SpanPixelRules rules;
    } cases[] = {
        {"raw", 0x102030, true, {16, 16, 16, false, 0, false, false}},
        {"modulated", 0xFF8040, false, {8, 16, 31, false, 0, false, false}},
        {"additive over protected pixels, mask set", 0x808080, false, {16, 16, 16, true, 1, true, true}},
        {"raw, quarter added, mask check", 0x808080, true, {16, 16, 16, true, 3, true, false}},
        {"modulated, subtractive", 0x204080, false, {16, 8, 4, true, 2, false, false}},
    };
    for (const Depth &d : depths)
        for (const Case &c : cases)
            for (const int stretch : {0, 1, 2})
                for (int w = 1; w <= 19; ++w)
                    for (const int x0 : {100, 1024 - w}) {
                        SCOPED_TRACE(std::to_string(d.depth) + " depth, " + c.name + ", stretch " +
                                     std::to_string(stretch) + ", width " + std::to_string(w) + " at x " +
                                     std::to_string(x0));
                        for (int x = x0 - 1; x < std::min(x0 + w + 9, 1024); ++x)
                            at(x, kRow) = uint16_t(((x * 11 + w * 5) & 0x7FFF) | (x % 3 == 0 ? 0x8000 : 0));
                        const std::vector<uint16_t> before = v;
                        sw_set_semi_transparency(c.rules.semi, c.rules.mode);
                        sw_set_mask_bits(c.rules.set, c.rules.check);
                        sw_set_color_modulation(c.colour & 0xFF, (c.colour >> 8) & 0xFF, c.colour >> 16,
                                                c.raw);
                        // Sprite (stretch 0), or w texels over w pixels or
                        // (w + 1) / 2 texels over w pixels: texel j * du / w.
                        const int du = stretch == 2 ? (w + 1) / 2 : w;
                        if (stretch == 0)
                            sw_draw_textured_rect(x0, kRow, w, 1, 0, 0, kClutX, kClutY, d.page);
                        else
                            sw_draw_textured_rect_scaled(x0, kRow, w, 1, 0, 0, du, 1, kClutX, kClutY, d.page);
                        for (int x = x0 - 1; x < std::min(x0 + w + 9, 1024); ++x) {
                            const uint16_t old = before[size_t(kRow) * 1024 + size_t(x)];
                            if (x < x0 || x >= x0 + w) {
                                ASSERT_EQ(at(x, kRow), old) << x;
                                continue;
                            }
                            const int u = stretch == 2 ? (x - x0) * du / w : x - x0;
                            const uint16_t texel = clut_entry(index(d.depth == 0 ? 0 : 1, u));
                            ASSERT_EQ(at(x, kRow), span_textured_pixel(c.rules, old, texel)) << x;
                        }
                    }
}

// A sprite and a stretched rectangle drawn over the page line they read,
// each pixel mapped to the texel one to its left, read every texel after
// the pixels before it were stored: the colour left of the rectangle
// runs across it.
TEST_F(SwRect, RectangleOverItsOwnPageLineReadsWhatItJustStored) {
    constexpr int kPage0 = 2 << 7;  // 15-bit page at x 0, row 0
    for (const bool stretched : {false, true}) {
        SCOPED_TRACE(stretched ? "stretched" : "sprite");
        for (int x = 0; x < 40; ++x) at(x, 10) = uint16_t(x + 1);
        if (stretched)
            sw_draw_textured_rect_scaled(1, 10, 32, 1, 0, 10, 32, 11, 0, 0, kPage0);
        else
            sw_draw_textured_rect(1, 10, 32, 1, 0, 10, 0, 0, kPage0);
        for (int x = 0; x < 40; ++x) ASSERT_EQ(at(x, 10), x <= 32 ? 1 : x + 1) << x;
    }
}

TEST_F(SwRect, LinesPlotBothEndsAlongBresenham) {
    sw_draw_line(0, 0, 3, 1, 1);
    EXPECT_EQ(written(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    std::fill(v.begin(), v.end(), 0);
    sw_draw_line(7, 7, 7, 7, 1);
    EXPECT_EQ(written(), (std::vector<std::pair<int, int>>{{7, 7}}));
    // Steep and reversed: (2, 4) to (0, 0).
    std::fill(v.begin(), v.end(), 0);
    sw_draw_line(2, 4, 0, 0, 1);
    EXPECT_EQ(written(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}));
}

// Each step's channel is 8c0 + 8k (c1 - c0) / n rounded in 8 bits, cut to
// 5: red 0 -> 248 over 3 steps gives 82.7 -> 83 (10) and 165.3 -> 165
// (20); green 248 -> 0 gives 165 (20) and 83 (10), the same steps down.
TEST_F(SwRect, ShadedLineInterpolatesPerStep) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 0), 3, 0, rgb15(31, 0, 0));
    const uint16_t want[4] = {rgb15(0, 31, 0), rgb15(10, 20, 0), rgb15(20, 10, 0), rgb15(31, 0, 0)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i, 0), want[i]) << i;
}

TEST_F(SwRect, CopiesBufferEachRowAndRunTopToBottom) {
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) at(x, y) = uint16_t(0x100 * (y + 1) + x);
    // One row down onto itself: every destination row gets the first row.
    sw_copy_rect(0, 0, 0, 1, 4, 4);
    for (int y = 1; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), 0x100 + x) << x << "," << y;
    // Overlap within a row copies exactly (one pixel right).
    for (int x = 0; x < 4; ++x) at(x, 10) = uint16_t(x + 1);
    sw_copy_rect(0, 10, 1, 10, 4, 1);
    EXPECT_EQ(at(0, 10), 1);
    for (int x = 1; x < 5; ++x) EXPECT_EQ(at(x, 10), x);
    // Wraps at the right edge and respects the mask bits.
    at(1023, 20) = 0x0005;
    at(1, 21) = 0x8000;
    at(0, 20) = 0x0006;
    sw_set_mask_bits(1, 1);
    sw_copy_rect(1023, 20, 0, 21, 2, 1);
    EXPECT_EQ(at(0, 21), 0x8005);
    EXPECT_EQ(at(1, 21), 0x8000);  // protected
}

TEST_F(SwRect, TransfersWrapAndReadBack) {
    const uint16_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sw_vram_transfer_in(1020, 3, 8, 1, in);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(1020 + i, 3), in[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i, 3), in[4 + i]);
    uint16_t out[8] = {};
    sw_vram_transfer_out(1020, 3, 8, 1, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 8), std::vector<uint16_t>(in, in + 8));
    // Transfers ignore the mask bits.
    sw_set_mask_bits(1, 1);
    at(5, 5) = 0x8000;
    sw_vram_transfer_in(5, 5, 1, 1, in);
    EXPECT_EQ(at(5, 5), 1);
    sw_vram_write(1030, 515, 0x7777);
    EXPECT_EQ(at(6, 3), 0x7777);
    EXPECT_EQ(sw_vram_read(6 + 1024, 3 - 512), 0x7777);
}

TEST_F(SwRect, ScanOutWidensChannels) {
    at(0, 0) = 0x7FFF;
    at(1, 0) = 0x0001;
    at(2, 0) = 0x8000;
    at(3, 0) = rgb15(16, 8, 31);
    uint32_t out[8] = {};
    EXPECT_EQ(sw_render_display(out, 16, 0, 0, 4, 1), 4);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF080000u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(out[3], 0xFF8442FFu);
    // Wraps at x 1023; rows sit pitch bytes apart.
    at(1023, 1) = 0x001F;
    at(0, 2) = 0x03E0;
    uint32_t two[8] = {};
    EXPECT_EQ(sw_render_display(two, 16, 1023, 1, 2, 2), 4);
    EXPECT_EQ(two[0], 0xFFFF0000u);
    EXPECT_EQ(two[1], 0xFF000000u);  // pixel (0, 1)
    EXPECT_EQ(two[5], 0xFF00FF00u);
    EXPECT_EQ(sw_render_display(two, 16, 0, 0, 0, 1), 0);
    // At scale 1 the enlarged scan-out is the plain one.
    uint32_t a[8] = {}, b[8] = {};
    EXPECT_EQ(sw_render_display_hires(a, 16, 1023, 0, 4, 2), sw_render_display(b, 16, 1023, 0, 4, 2));
    EXPECT_EQ(std::vector<uint32_t>(a, a + 8), std::vector<uint32_t>(b, b + 8));
}

// The enlarged surface follows every VRAM change as s x s blocks.
TEST_F(SwRect, EnlargedSurfaceTracksWritesFillsCopiesAndPrimitives) {
    int w, h;
    sw_renderer_set_scale(2);
    const uint16_t *hr = sw_hires_surface(&w, &h);
    ASSERT_NE(hr, nullptr);
    sw_vram_write(5, 7, 0x1234);
    for (int y : {14, 15})
        for (int x : {10, 11}) EXPECT_EQ(hr[y * w + x], 0x1234);
    EXPECT_EQ(hr[14 * w + 12], 0);
    sw_fill_rect(100, 100, 2, 1, 0x0042);
    EXPECT_EQ(hr[201 * w + 203], 0x0042);
    sw_set_mask_bits(0, 1);
    sw_vram_write(201, 100, 0x8000);
    sw_copy_rect(100, 100, 200, 100, 2, 1);
    EXPECT_EQ(hr[200 * w + 400], 0x0042);
    EXPECT_EQ(hr[201 * w + 403], 0x8000);  // the protected block is left alone
    sw_set_mask_bits(0, 0);
    sw_draw_flat_rect(300, 300, 1, 1, 0x0555);
    EXPECT_EQ(hr[601 * w + 601], 0x0555);
    EXPECT_EQ(hr[602 * w + 602], 0);
    sw_draw_line(310, 300, 310, 300, 0x0666);
    EXPECT_EQ(hr[601 * w + 621], 0x0666);
    // A sprite's texels become 2 x 2 blocks.
    at(832, 0) = 0x0011;
    at(833, 0) = 0x0022;
    sw_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, 13 | (2 << 7));
    for (int y : {20, 21}) {
        EXPECT_EQ(hr[y * w + 20], 0x0011);
        EXPECT_EQ(hr[y * w + 21], 0x0011);
        EXPECT_EQ(hr[y * w + 22], 0x0022);
        EXPECT_EQ(hr[y * w + 23], 0x0022);
        EXPECT_EQ(hr[y * w + 24], 0);
    }
    // A textured triangle: u = (50 (x - 400) + 10 (y - 400)) / 64 and
    // v = 64 + (6 (x - 400) + 63 (y - 400)) / 64 over native pixels. The
    // enlarged pixel (X, Y) takes the rounded coordinates of the native point
    // centred on it, ((2X - 1) / 4, (2Y - 1) / 4).
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) at(896 + i, 64 + j) = uint16_t(1 + i + 64 * j);
    sw_draw_textured_triangle(400, 400, 0, 64, 464, 400, 50, 70, 400, 464, 10, 127, 0, 0, 14 | (2 << 7));
    auto floor_div = [](int64_t n, int64_t d) { return int(n >= 0 ? n / d : -((-n + d - 1) / d)); };
    int covered = 0;
    for (int yy = 800; yy < 940; ++yy)
        for (int xx = 800; xx < 940; ++xx) {
            const uint16_t got = hr[yy * w + xx];
            if (!got) continue;
            ++covered;
            const int64_t px = 2 * xx - 1 - 1600, py = 2 * yy - 1 - 1600;  // 4 (point - 400)
            const int tu = floor_div(50 * px + 10 * py + 128, 256);
            const int tv = floor_div(64 * 256 + 6 * px + 63 * py + 128, 256);
            ASSERT_EQ(got, uint16_t(1 + (tu & 63) + 64 * (tv - 64))) << xx << "," << yy;
        }
    EXPECT_GT(covered, 4000);
    // Whole-VRAM upload at scale 3 rebuilds the surface by enlargement.
    sw_renderer_set_scale(3);
    hr = sw_hires_surface(&w, &h);
    std::vector<uint16_t> img(1024 * 512);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint16_t(i * 2654435761u >> 16);
    sw_vram_transfer_in(0, 0, 1024, 512, img.data());
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) ASSERT_EQ(hr[y * w + x], img[(y / 3) * 1024 + x / 3]);
    uint32_t out[6 * 3] = {};
    EXPECT_EQ(sw_render_display_hires(out, 24, 0, 0, 2, 1), 18);
    EXPECT_EQ(out[4], out[5]);
}

}  // namespace
