// Display description from the display registers, pixel conversion (15-bit,
// screen colour tables, 24-bit) and 24-bit staging.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gpu/core/color_lut.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "recording_backend.h"

namespace {

class GpuDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_SCREEN");
        gpu_set_screen_kind(0);
        gputest::reset_with_recorder();
    }
    void TearDown() override {
        unsetenv("PSX_SCREEN");
        gpu_set_screen_kind(0);
    }
    static GpuDisplayInfo info() {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        return d;
    }
    static void vrange(uint32_t y1, uint32_t y2) { gpu_write_gp1(0x07000000u | y1 | (y2 << 10)); }
};

TEST_F(GpuDisplay, WidthFromModeAndHorizontalRange) {
    struct Case {
        uint32_t mode;
        int width;
    } cases[] = {{0x00, 256}, {0x01, 320}, {0x02, 512}, {0x03, 640}, {0x40, 364}};
    for (const Case &c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        EXPECT_EQ(info().width, c.width) << c.mode;
    }
    // An empty range gives the mode's plain width; hres2 gives 368.
    gpu_write_gp1(0x06000000u | 0x300 | (0x300u << 12));
    gpu_write_gp1(0x08000001u);
    EXPECT_EQ(info().width, 320);
    gpu_write_gp1(0x08000040u);
    EXPECT_EQ(info().width, 368);
    // Very wide ranges stop at 640; tiny ones become 4.
    gpu_write_gp1(0x06000000u | 0 | (0xFFFu << 12));
    gpu_write_gp1(0x08000003u);
    EXPECT_EQ(info().width, 640);
    gpu_write_gp1(0x06000000u | 0x100 | (0x101u << 12));
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(info().width, 4);
}

TEST_F(GpuDisplay, VerticalFieldsForNtscPalInterlaceAnd24Bit) {
    GpuDisplayInfo d = info();  // reset: 16..256 NTSC
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.frame_height, 240);
    EXPECT_EQ(d.screen_offset_y, 0);
    EXPECT_EQ(d.disabled, 1);

    gpu_write_gp1(0x08000008u);  // PAL
    vrange(20, 308);
    d = info();
    EXPECT_EQ(d.height, 288);
    EXPECT_EQ(d.screen_offset_y, 1);  // (20 + 308 - 326) / 2

    gpu_write_gp1(0x08000004u);  // NTSC, vres
    vrange(16, 272);
    EXPECT_EQ(info().height, 480);
    vrange(0, 300);
    EXPECT_EQ(info().height, 480);
    vrange(100, 50);  // y1 >= y2: NTSC values
    EXPECT_EQ(info().height, 480);
    EXPECT_EQ(info().frame_height, 480);

    gpu_write_gp1(0x08000010u);  // NTSC, 24-bit
    vrange(8, 248);
    d = info();
    EXPECT_EQ(d.depth24, 1);
    EXPECT_EQ(d.height, 232);
    EXPECT_EQ(d.frame_height, 240);
    EXPECT_EQ(d.picture_top, 0);
    EXPECT_EQ(d.source_top, 8);
    EXPECT_EQ(d.screen_offset_y, -4);  // (16 + 248 - 272) / 2
}

TEST_F(GpuDisplay, FifteenBitPixelsAndScreenTables) {
    gpu_write_gp1(0x05000000u | 1020 | (5u << 10));
    vram[5 * 1024 + 1020] = 0x7FFF;
    vram[6 * 1024 + 2] = 0x0401;  // red 1, blue 1; reached by wrap (1020 + 6)
    const GpuDisplayInfo d = info();
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 248);
    EXPECT_EQ(b, 248);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 6, 1), 0xFF080008u);
    std::vector<uint16_t> image(1024 * 512, 0);
    image[5 * 1024 + 1020] = 0x001F;
    gpu_display_pixel_rgb_in(image.data(), &d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 0);

    // Trinitron through the environment while the configured kind is raw.
    setenv("PSX_SCREEN", "trinitron", 1);
    gpu_set_screen_kind(1);
    gpu_set_screen_kind(0);  // a change: the table is built again
    ColorLutParams p = {3, -1.0, 0};
    ColorLut *want = color_lut_create(&p);
    ASSERT_NE(want, nullptr);
    uint8_t wr, wg, wb;
    color_lut_map555(want, 0x7FFF, &wr, &wg, &wb);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, wr);
    EXPECT_EQ(b, wb);
    EXPECT_NE(r, 248);
    color_lut_destroy(want);
    // An unrecognised name is ignored; kind 7 selects raw.
    setenv("PSX_SCREEN", "plasma", 1);
    gpu_set_screen_kind(7);
    gpu_set_screen_kind(1);
    gpu_set_screen_kind(7);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 248);
    // Setting the kind it already has takes the environment as it is now:
    // a later session's table, not the one before it.
    setenv("PSX_SCREEN", "trinitron", 1);
    gpu_set_screen_kind(0);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, wr);
    unsetenv("PSX_SCREEN");
    gpu_set_screen_kind(0);
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 248);
}

TEST_F(GpuDisplay, WholeLinesMatchTheirPixels) {
    // Display start at column 1020 of line 5: the line wraps to column 0.
    gpu_write_gp1(0x05000000u | 1020 | (5u << 10));
    const uint16_t words[8] = {0x7FFF, 0x0401, 0x001F, 0x03E0, 0x7C00, 0x8000, 0x5294, 0x0000};
    for (int x = 0; x < 8; ++x) vram[5 * 1024 + ((1020 + x) & 0x3FF)] = words[x];
    const GpuDisplayInfo d = info();
    uint32_t line[8];
    gpu_display_row_argb(&d, 0, line, 8);
    const uint32_t raw[8] = {0xFFF8F8F8u, 0xFF080008u, 0xFFF80000u, 0xFF00F800u,
                             0xFF0000F8u, 0xFF000000u, 0xFFA0A0A0u, 0xFF000000u};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x], raw[x]) << x;
    // A longer line from column 1014: runs of 10 and 11 pixels, each longer
    // than the blocks the conversion takes at once, with a rest after them.
    gpu_write_gp1(0x05000000u | 1014 | (7u << 10));
    uint16_t longer[21];
    for (int x = 0; x < 21; ++x) {
        longer[x] = uint16_t((x * 0x0C63u + 0x1234u) & 0x7FFF);
        vram[7 * 1024 + ((1014 + x) & 0x3FF)] = longer[x];
    }
    const GpuDisplayInfo d2 = info();
    uint32_t line21[21];
    gpu_display_row_argb(&d2, 0, line21, 21);
    for (int x = 0; x < 21; ++x) {
        const uint32_t r = (longer[x] & 31u) * 8, g = ((longer[x] >> 5) & 31u) * 8,
                       b = ((longer[x] >> 10) & 31u) * 8;
        EXPECT_EQ(line21[x], 0xFF000000u | r << 16 | g << 8 | b) << x;
    }
    gpu_write_gp1(0x05000000u | 1020 | (5u << 10));
    // Through a screen colour table, and for a 24-bit picture, a line is
    // its pixels one by one.
    setenv("PSX_SCREEN", "trinitron", 1);
    gpu_set_screen_kind(1);
    gpu_set_screen_kind(0);
    gpu_display_row_argb(&d, 0, line, 8);
    EXPECT_NE(line[0], raw[0]);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x], gpu_display_pixel_argb(&d, x, 0)) << x;
    gpu_write_gp1(0x08000010u);
    const GpuDisplayInfo deep = info();
    ASSERT_EQ(deep.depth24, 1);
    gpu_display_row_argb(&deep, 0, line, 8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x], gpu_display_pixel_argb(&deep, x, 0)) << x;
}

TEST_F(GpuDisplay, EveryFifteenBitWordWidensToItsChannelsTimesEight) {
    // All 65536 words, 1024 to a line, read as whole lines from each start
    // column in a row of eight so that the blocks the conversion takes at
    // once begin at every alignment; bit 15 is not part of the colour.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = uint16_t(y * 1024 + x);
    std::vector<uint32_t> line(1024);
    for (int start = 0; start < 8; ++start) {
        gpu_write_gp1(0x05000000u | uint32_t(start));
        const GpuDisplayInfo d = info();
        for (int y = 0; y < 64; ++y) {
            gpu_display_row_argb(&d, y, line.data(), 1024 - start);
            for (int x = 0; x < 1024 - start; ++x) {
                const uint32_t p = uint32_t(y * 1024 + start + x);
                const uint32_t want =
                    0xFF000000u | (p & 31u) * 8 << 16 | ((p >> 5) & 31u) * 8 << 8 | ((p >> 10) & 31u) * 8;
                if (line[x] != want) {
                    ADD_FAILURE() << "word " << p << " from column " << start << ": " << line[x];
                    return;
                }
            }
        }
    }
}

TEST_F(GpuDisplay, ColourTables) {
    ColorLut *pass = color_lut_create(nullptr);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(pass), 1);
    uint8_t r, g, b;
    color_lut_map555(pass, 0xFFFF, &r, &g, &b);  // bit 15 ignored
    EXPECT_EQ(r, 255);
    color_lut_map555(pass, 0x0001 | (16 << 5), &r, &g, &b);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 132);
    EXPECT_EQ(b, 0);
    color_lut_destroy(pass);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);

    // CRT: black is lifted to 0.004 -> sRGB 0.0517 -> 13; white (gain 0.92)
    // stays below 255.
    ColorLutParams p = {1, -1.0, 0};
    ColorLut *crt = color_lut_create(&p);
    ASSERT_NE(crt, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(crt), 0);
    color_lut_map555(crt, 0, &r, &g, &b);
    EXPECT_EQ(r, 13);
    EXPECT_EQ(g, 13);
    EXPECT_EQ(b, 13);
    color_lut_map555(crt, 0x7FFF, &r, &g, &b);
    EXPECT_LT(r, 255);
    EXPECT_GT(g, 240);
    color_lut_destroy(crt);

    // sRGB primaries map to themselves through their own matrix and its inverse.
    const ColorPrimaries srgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    const ColorMat3 m = rgb_to_xyz(srgb), inv = mat_inverse(m);
    // The white point: Y = 1 row sums to 1, and X of white = 0.3127 / 0.329.
    EXPECT_NEAR(m.m[3] + m.m[4] + m.m[5], 1.0, 1e-12);
    EXPECT_NEAR(m.m[0] + m.m[1] + m.m[2], 0.3127 / 0.329, 1e-12);
    EXPECT_NEAR(m.m[0], 0.4124, 1e-3);  // the well-known sRGB matrix
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += m.m[i * 3 + k] * inv.m[k * 3 + j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }

    int kind = 9;
    EXPECT_FALSE(screen_kind_from_name("CRT", &kind));
    EXPECT_FALSE(screen_kind_from_name(nullptr, &kind));
    EXPECT_EQ(kind, 9);
    EXPECT_TRUE(screen_kind_from_name("composite", &kind));
    EXPECT_EQ(kind, 2);
}

TEST_F(GpuDisplay, TwentyFourBitRowsReadThreeBytesAPixel) {
    // A 24-bit line is bytes R, G, B, R, G, B... from byte 2 * display_x
    // of the VRAM line, each word's low byte first; the pixels that would
    // reach past byte 2047 are black. Every start column parity and a
    // start near the end of the line.
    gpu_write_gp1(0x08000010u);
    for (int x = 0; x < 1024; ++x) vram[3 * 1024 + x] = uint16_t(x * 0x9E37u + 0x1357u);
    auto byte = [](int k) { return uint32_t(vram[3 * 1024 + k / 2] >> (8 * (k & 1)) & 0xFF); };
    for (const int start : {0, 1, 2, 3, 340, 1019, 1020, 1021}) {
        gpu_write_gp1(0x05000000u | uint32_t(start) | (3u << 10));
        const GpuDisplayInfo d = info();
        std::vector<uint32_t> row(683, 7);
        gpu_depth24_present_row(&d, 0, row.data(), int(row.size()));
        for (int i = 0; i < int(row.size()); ++i) {
            const int o = 2 * start + 3 * i;
            const uint32_t want =
                o + 2 <= 2047 ? 0xFF000000u | byte(o) << 16 | byte(o + 1) << 8 | byte(o + 2) : 0xFF000000u;
            ASSERT_EQ(row[i], want) << "start " << start << " pixel " << i;
        }
    }
}

// A staged 24-bit frame is the picture's lines from the picture's top line
// on, each as its row reads, and black everywhere else: above, below and
// right of the picture, whatever the buffer held before. Pictures at the
// top, in the middle, reaching the bottom, cut off by it, and below it.
TEST_F(GpuDisplay, StagedTwentyFourBitFramesAreBlackAroundThePicture) {
    gpu_write_gp1(0x08000010u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 1024; ++x) vram[(40 + y) * 1024 + x] = uint16_t((x + 7 * y) * 0x9E37u + 0x1357u);
    auto byte = [](int line, int k) { return uint32_t(vram[line * 1024 + k / 2] >> (8 * (k & 1)) & 0xFF); };
    struct Case {
        int top, height, frame_height, source_top, rows;
    } const cases[] = {
        {0, 3, 6, 0, 3}, {2, 2, 6, 1, 2}, {3, 3, 6, 0, 3}, {4, 5, 6, 2, 2}, {6, 2, 6, 0, 0}, {7, 2, 6, 0, 0},
    };
    constexpr int kWidth = 10;  // wider than the 24-bit pixels left in the line
    for (const Case &c : cases) {
        gpu_write_gp1(0x05000000u | 1017u | (40u << 10));  // (2045 - 2034) / 3 + 1 = 4 pixels a line
        GpuDisplayInfo d = info();
        d.picture_top = c.top;
        d.height = c.height;
        d.frame_height = c.frame_height;
        d.source_top = c.source_top;
        std::vector<uint32_t> frame(size_t(kWidth) * size_t(c.frame_height), 7);
        EXPECT_EQ(gpu_depth24_stage_scanout(&d, frame.data(), kWidth, 0), c.rows) << c.top;
        for (int y = 0; y < c.frame_height; ++y) {
            const int line = 40 + c.source_top + (y - c.top);
            const bool picture = y >= c.top && y < c.top + c.rows;
            for (int x = 0; x < kWidth; ++x) {
                const int o = 2 * 1017 + 3 * x;
                const uint32_t want = picture && x < 4 ? 0xFF000000u | byte(line, o) << 16 |
                                                             byte(line, o + 1) << 8 | byte(line, o + 2)
                                                       : 0xFF000000u;
                ASSERT_EQ(frame[size_t(y) * kWidth + size_t(x)], want)
                    << "top " << c.top << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(GpuDisplay, TwentyFourBitPixelsRowsAndStaging) {
    gpu_write_gp1(0x08000010u);  // 24-bit
    gpu_write_gp1(0x05000000u | 100 | (10u << 10));
    // Bytes of row 10 from column 100: 11 22 33 44 55 66.
    vram[10 * 1024 + 100] = 0x2211;
    vram[10 * 1024 + 101] = 0x4433;
    vram[10 * 1024 + 102] = 0x6655;
    GpuDisplayInfo d = info();
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF112233u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF445566u);
    // From column 1022: bytes 2044..2046 are in the row, 2047..2049 are not.
    vram[10 * 1024 + 1022] = 0x0201;
    vram[10 * 1024 + 1023] = 0x0003;
    d.display_x = 1022;
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF010203u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF000000u);
    d.display_x = 1023;
    uint32_t row[4] = {1, 2, 3, 4};
    gpu_depth24_present_row(&d, 0, row, 4);
    for (uint32_t p : row) EXPECT_EQ(p, 0xFF000000u);
    d.display_x = 1022;  // (2045 - 2044) / 3 + 1 = 1 pixel
    gpu_depth24_present_row(&d, 0, row, 4);
    EXPECT_EQ(row[0], 0xFF010203u);
    EXPECT_EQ(row[1], 0xFF000000u);

    // Staging: two picture rows placed from line 1 of a 4-line frame.
    d = info();
    d.height = 2;
    d.picture_top = 1;
    d.frame_height = 4;
    std::vector<uint32_t> frame(4 * 4, 7);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, frame.data(), 4, 0), 2);
    EXPECT_EQ(frame[0], 0xFF000000u);
    EXPECT_EQ(frame[4], 0xFF112233u);
    EXPECT_EQ(frame[5], 0xFF445566u);
    EXPECT_EQ(frame[12], 0xFF000000u);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, nullptr, 4, 0), 0);

    // Right blanking stops at the uploaded span: 24-bit columns 100..103
    // hold (103 - 100) * 2 / 3 = 2 pixels.
    g_gpu.s_d24_upload_x1 = 103;
    std::vector<uint32_t> wide(16 * 4, 7);
    d.frame_height = 4;
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, wide.data(), 16, 4), 2);
    EXPECT_EQ(wide[16 + 1], 0xFF445566u);
    EXPECT_EQ(wide[16 + 2], 0xFF000000u);
    EXPECT_EQ(gpu_depth24_rgb_limit(100, 50), 2);
    EXPECT_EQ(gpu_depth24_rgb_limit(103, 50), 0);
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(g_gpu.s_d24_upload_x1, 0u);
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(gpu_depth24_rgb_limit(100, 50), 50);
}

}  // namespace
