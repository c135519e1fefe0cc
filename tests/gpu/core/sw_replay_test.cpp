// Recorded GPU command streams replayed through the ports into the software
// rasteriser: the resulting VRAM must equal the committed golden image word
// for word. The goldens were reviewed by eye; the hand-worked pixels below
// check the parts that can be computed independently of the rasteriser.
//
// TESSARY_WRITE_GOLDEN=1 rewrites the goldens from the current output.

#include <gtest/gtest.h>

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
