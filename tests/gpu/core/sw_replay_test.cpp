// Recorded GPU command streams replayed through the ports into the software
// rasteriser: the resulting VRAM must equal the committed golden image word
// for word. The hand-worked pixels below check the goldens against the
// console's rules, computed independently of the rasteriser: every pixel
// of the shaded and textured polygons from their rounded planes.
//
// TESSARY_WRITE_GOLDEN=1 rewrites the goldens from the current output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu_words.h"
#include "replay_stream.h"
#include "vram_png.h"

namespace {

using replay::fixture;

using gpu_words::px;

// The console's interpolated value n / d (d > 0) rounded to nearest, halves
// up.
int round_q(int64_t n, int64_t d) {
    const int64_t t = 2 * n + d, dd = 2 * d;
    return int(t >= 0 ? t / dd : -((-t + dd - 1) / dd));
}

// An 8-bit interpolated channel n / d as the 5-bit value it leaves.
int channel5(int64_t n, int64_t d) { return std::clamp(round_q(n, d), 0, 255) >> 3; }

uint16_t rgb(int r, int g, int b) { return uint16_t(r | (g << 5) | (b << 10)); }

// Step k of n of a shaded line's 5-bit channel from c0 to c1: rounded in
// 8 bits (c << 3), cut to 5.
int line_channel5(int c0, int c1, int k, int n) {
    return channel5(int64_t(8 * c0) * n + int64_t(8 * (c1 - c0)) * k, n);
}

// Replays a stream into the software rasteriser from a cleared VRAM.
void replay_into_software(const char *stream) {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    sw_renderer_set_scale(1);
    gpu_reset_state(1);
    replay::run(replay::load(fixture(stream)));
}

void compare_with_golden(const char *golden) {
    const std::string path = fixture(golden);
    const char *w = std::getenv("TESSARY_WRITE_GOLDEN");
    if (w && w[0] == '1') {
        ASSERT_TRUE(vrampng::write(path, vram));
    }
    std::vector<uint16_t> want;
    ASSERT_TRUE(vrampng::read(path, want)) << path;
    int diffs = 0;
    for (int i = 0; i < 1024 * 512; ++i)
        if (want[size_t(i)] != vram[i] && ++diffs <= 10)
            ADD_FAILURE() << "pixel (" << i % 1024 << ", " << i / 1024 << "): 0x" << std::hex << vram[i]
                          << ", golden 0x" << want[size_t(i)];
    EXPECT_EQ(diffs, 0);
}

TEST(SwReplay, FlatAndShadedSceneMatchesGolden) {
    replay_into_software("gp0_replay.txt");
    compare_with_golden("gp0_replay.png");

    // Hand-worked pixels. Offset (8, 4) applies to every primitive.
    const uint16_t grey = 0x0842, blue = 0x7C00, white = 0x7FFF;
    // The fill covers 0..319 x 0..239 and nothing else.
    EXPECT_EQ(px(319, 239), grey);
    EXPECT_EQ(px(320, 0), 0);
    EXPECT_EQ(px(0, 240), 0);
    // Flat triangle (8, 4), (72, 4), (8, 68): row y covers x 8 .. 71 - (y - 4);
    // the Gouraud quad later covers x 18..55, y 20..51.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 90; ++x) {
            const bool quad = x >= 18 && x <= 55 && y >= 20 && y <= 51;
            const bool tri = y >= 4 && y < 68 && x >= 8 && x < 72 - (y - 4);
            if (quad || (x == 18 && y == 14)) continue;
            if (y <= 36 && x <= 24) continue;  // the poly-line runs here
            ASSERT_EQ(px(x, y), tri ? blue : grey) << x << "," << y;
        }
    // The quad: its top-left pixel has the first vertex's colour (blue), and
    // its rows end at x 55 (x 56 is background: the triangle ended earlier).
    EXPECT_EQ(px(18, 20), blue);
    for (int y = 20; y <= 51; ++y) {
        EXPECT_NE(px(55, y), grey) << y;
        EXPECT_EQ(px(56, y), grey) << y;
    }
    // Every pixel of the quad (18, 20) blue, (56, 20) green, (18, 52) red,
    // (56, 52) white, 8-bit channels c << 3 = 248 at the corners: red
    // 248 (y - 20) / 32 and green 248 (x - 18) / 38 in both halves; blue is
    // 248 |1 - (x - 18) / 38 - (y - 20) / 32| (each half has its own plane,
    // and they meet at 0 on the shared diagonal), rounded, then cut to 5 bits.
    for (int y = 20; y < 52; ++y)
        for (int x = 18; x < 56; ++x) {
            if (x + y == 44) continue;  // the poly-line's second segment
            const int64_t s = 32 * (x - 18) + 38 * (y - 20);
            const uint16_t want = rgb(channel5(248 * (y - 20), 32), channel5(248 * (x - 18), 38),
                                      channel5(248 * std::abs(1216 - s), 1216));
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
    // The shaded poly-line: red (8, 4) to green (24, 20), then green to blue
    // (8, 36), 16 steps each; the shared corner is the second segment's,
    // and the white dot covers (18, 14).
    for (int k = 0; k < 16; ++k)
        if (k != 10)
            EXPECT_EQ(px(8 + k, 4 + k), rgb(line_channel5(31, 0, k, 16), line_channel5(0, 31, k, 16), 0))
                << k;
    for (int k = 0; k <= 16; ++k)
        EXPECT_EQ(px(24 - k, 20 + k), rgb(0, line_channel5(31, 0, k, 16), line_channel5(0, 31, k, 16))) << k;
    // White dot at (10, 10) + offset.
    EXPECT_EQ(px(18, 14), white);
    // The line from (108, 204) to (208, 224): both ends, one pixel per column.
    EXPECT_EQ(px(108, 204), white);
    EXPECT_EQ(px(208, 224), white);
    int on_line = 0;
    for (int x = 100; x < 220; ++x) {
        int in_column = 0;
        for (int y = 195; y < 235; ++y) in_column += px(x, y) == white;
        EXPECT_EQ(in_column, x >= 108 && x <= 208 ? 1 : 0) << x;
        on_line += in_column;
    }
    EXPECT_EQ(on_line, 101);
    // Uploaded 2 x 2 texture and its copy.
    for (int x : {640, 768}) {
        EXPECT_EQ(px(x, 0), 0x001F);
        EXPECT_EQ(px(x + 1, 0), 0x7FFF);
        EXPECT_EQ(px(x, 1), 0x7C00);
        EXPECT_EQ(px(x + 1, 1), 0x03E0);
    }
}

TEST(SwReplay, TexturedShadedAndTranslucentSceneMatchesGolden) {
    replay_into_software("gp0_replay_textured.txt");
    compare_with_golden("gp0_replay_textured.png");

    const uint16_t bg = 0x2108;  // (8, 8, 8)
    const uint16_t clut[6] = {0, 0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x801F};
    // Textured triangle row 10: u runs 0..63 exactly, the window repeats it
    // every 16 texels, the block index is (u mod 16) / 4; index 0 shows the
    // background.
    for (int i = 0; i < 64; ++i) {
        const int idx = (i & 15) >> 2;
        ASSERT_EQ(px(10 + i, 10), idx ? clut[idx] : bg) << i;
    }
    // The whole textured triangle (10, 10)-(74, 10)-(10, 74) with u = x - 10
    // and v = y - 10 on every row (exact planes), through the window; rows
    // cover x 10 .. 83 - y.
    auto texture_index = [](int u, int v) { return (((u & 15) >> 2) + ((v & 15) >> 2)) % 6; };
    for (int y = 10; y < 74; ++y)
        for (int x = 10; x < 84 - y; ++x) {
            const int idx = texture_index(x - 10, y - 10);
            ASSERT_EQ(px(x, y), idx ? clut[idx] : bg) << x << "," << y;
        }
    // The additive Gouraud triangle (10, 100) red, (120, 100) green,
    // (10, 200) blue (248 in 8 bits) over the background: planes over
    // 11000 = 110 x 100, rounded and cut to 5 bits, added to (8, 8, 8). A
    // row ends before x = ceil(120 - 1.1 (y - 100)).
    for (int y = 100; y < 200; ++y)
        for (int x = 10; x < 125; ++x) {
            const int64_t dx = x - 10, dy = y - 100;
            const uint16_t sum = rgb(std::min(31, 8 + channel5(248 * (11000 - 100 * dx - 110 * dy), 11000)),
                                     std::min(31, 8 + channel5(248 * 100 * dx, 11000)),
                                     std::min(31, 8 + channel5(248 * 110 * dy, 11000)));
            const int row_end = int((12000 - 110 * dy + 99) / 100);
            ASSERT_EQ(px(x, y), x < row_end ? sum : bg) << x << "," << y;
        }
    // The semi-transparent shaded textured quad (100, 10)-(164, 74) with
    // u = x - 100, v = y - 10 and colours (128, 128, 128), (64, 64, 64),
    // (255, 128, 128), (128, 128, 255) at its corners (100, 10), (164, 10),
    // (100, 74), (164, 74). Its first half covers the pixels with
    // (x - 100) + (y - 10) < 64; each half has its own colour plane. Texels
    // are modulated by the rounded colour cut to 5 bits; the one with bit 15
    // (index 5) is averaged with the background and keeps its bit; index 0
    // leaves the background.
    const int corner[4][3] = {{128, 128, 128}, {64, 64, 64}, {255, 128, 128}, {128, 128, 255}};
    for (int y = 10; y < 74; ++y)
        for (int x = 100; x < 164; ++x) {
            const int64_t dx = x - 100, dy = y - 10;
            int m[3];
            for (int c = 0; c < 3; ++c) {
                const int64_t n = dx + dy < 64 ? 64 * corner[0][c] + (corner[1][c] - corner[0][c]) * dx +
                                                     (corner[2][c] - corner[0][c]) * dy
                                               : 64 * corner[2][c] + (corner[3][c] - corner[2][c]) * dx +
                                                     (corner[3][c] - corner[1][c]) * (dy - 64);
                m[c] = channel5(n, 64);
            }
            const int idx = texture_index(int(dx), int(dy));
            int q[3] = {8, 8, 8};
            if (idx) {
                const uint16_t t = clut[idx];
                for (int c = 0; c < 3; ++c) {
                    const int f = std::min(31, (((t >> (5 * c)) & 31) * m[c]) >> 4);
                    q[c] = (t & 0x8000) ? (8 + f) >> 1 : f;
                }
            }
            ASSERT_EQ(px(x, y), uint16_t(rgb(q[0], q[1], q[2]) | (idx == 5 ? 0x8000 : 0))) << x << "," << y;
        }
    // Subtractive rectangle: (8, 8, 8) - (2, 2, 2) everywhere inside.
    for (int y = 100; y < 130; ++y)
        for (int x = 130; x < 170; ++x) ASSERT_EQ(px(x, y), 0x18C6) << x << "," << y;
    EXPECT_EQ(px(170, 100), bg);
    // Raw sprite: the 15-bit texels as uploaded, texel (0, 0) transparent.
    EXPECT_EQ(px(180, 100), bg);
    for (int v = 0; v < 8; ++v)
        for (int u = (v == 0 ? 1 : 0); u < 8; ++u)
            ASSERT_EQ(px(180 + u, 100 + v), uint16_t((u * 4) | ((v * 4) << 5) | ((3 * (u + v)) << 10)));
    // Mask bits: the red square carries bit 15 and keeps the green rectangle out.
    EXPECT_EQ(px(200, 150), 0x801F);
    EXPECT_EQ(px(210, 160), 0x801F);
    EXPECT_EQ(px(199, 160), 0x03E0);
    EXPECT_EQ(px(225, 160), 0x03E0);
    EXPECT_EQ(px(225, 150), bg);
    // Additive Gouraud triangle: its first vertex is red added to the
    // background: (8 + 31 -> 31, 8, 8).
    EXPECT_EQ(px(10, 100), 0x211F);
    // The shaded line from blue (10, 220) to red (250, 240): 240 steps, one
    // pixel per column, step k in column 10 + k.
    for (int k = 0; k <= 240; ++k) {
        int found = 0;
        for (int y = 218; y <= 242; ++y) {
            if (px(10 + k, y) == bg) continue;
            ++found;
            EXPECT_EQ(px(10 + k, y), rgb(line_channel5(0, 31, k, 240), 0, line_channel5(31, 0, k, 240))) << k;
        }
        EXPECT_EQ(found, 1) << k;
    }
    // Shaded line ends: blue at (10, 220), red at (250, 240) (outside the
    // draw area's 255 rows? no: 240 <= 255).
    EXPECT_EQ(px(10, 220), 0x7C00);
    EXPECT_EQ(px(250, 240), 0x001F);
    // Modulated 16 x 16 sprite: row 200 shows indices 0, 1, 2, 3 in blocks of 4.
    for (int i = 0; i < 16; ++i) {
        const int idx = i >> 2;
        ASSERT_EQ(px(200 + i, 200), idx ? clut[idx] : bg) << i;
    }
}

}  // namespace
