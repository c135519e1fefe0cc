// Software rasteriser's shared pixel pipeline and state: texel fetch with
// CLUTs and texture windows, transparency, modulation, blending, mask bits,
// bilinear filtering and the state setters.

#include <vector>

#include "gpu/core/gpu_vram_dirty.h"
#include "sw_fixture.h"

using namespace swtest;

namespace {

using SwPipeline = SwRaster;

constexpr int kClutX = 16, kClutY = 480;

TEST_F(SwPipeline, FourAndEightBitTexelsGoThroughTheClut) {
    for (int i = 0; i < 256; ++i) at(kClutX + i, kClutY) = uint16_t(0x100 + i);
    // 4-bit page at x 640 (page 10): one VRAM word holds texels 0..3, low
    // nibble first.
    at(640, 0) = 0x4321;
    at(641, 0) = 0x0FED;
    sw_draw_textured_rect(0, 10, 8, 1, 0, 0, kClutX, kClutY, 10);
    const uint16_t want4[8] = {0x101, 0x102, 0x103, 0x104, 0x10D, 0x10E, 0x10F, 0x100};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(at(i, 10), want4[i]) << i;
    // 8-bit page at x 768 (page 12), second half (v + 256): low byte first.
    at(768, 256 + 2) = 0xAB12;
    sw_draw_textured_rect(0, 11, 2, 1, 0, 2, kClutX, kClutY, 12 | (1 << 4) | (1 << 7));
    EXPECT_EQ(at(0, 11), 0x112);
    EXPECT_EQ(at(1, 11), 0x1AB);
    // 15-bit: the VRAM pixel itself.
    at(832 + 5, 0) = 0x5555;
    sw_draw_textured_rect(0, 12, 1, 1, 5, 0, 0, 0, 13 | (2 << 7));
    EXPECT_EQ(at(0, 12), 0x5555);
}

// A CLUT that runs past column 1023 continues at column 0 of its own row:
// an 8-bit CLUT from x 1008 takes entries 16..255 from columns 0..239, a
// 4-bit one from x 1016 entries 8..15 from columns 0..7. The row below
// holds other colours, which no entry may come from.
TEST_F(SwPipeline, ClutsWrapToTheStartOfTheirRow) {
    for (int i = 0; i < 16; ++i) at(1008 + i, kClutY) = uint16_t(0x2000 + i);
    for (int x = 0; x < 240; ++x) {
        at(x, kClutY) = uint16_t(0x3000 + x);
        at(x, kClutY + 1) = 0x7777;
    }
    // 8-bit page at x 768 (page 12): indices 5, 20, 255, 15.
    at(768, 0) = 5 | (20 << 8);
    at(769, 0) = 255 | (15 << 8);
    sw_draw_textured_rect(0, 40, 4, 1, 0, 0, 1008, kClutY, 12 | (1 << 7));
    const uint16_t want8[4] = {0x2005, 0x3004, 0x30EF, 0x200F};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i, 40), want8[i]) << i;
    // 4-bit page at x 640 (page 10): indices 1, 15, 7, 8.
    at(640, 1) = 0x87F1;
    sw_draw_textured_rect(0, 41, 4, 1, 0, 1, 1016, kClutY, 10);
    const uint16_t want4[4] = {0x2009, 0x3007, 0x200F, 0x3000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at(i, 41), want4[i]) << i;
}

TEST_F(SwPipeline, TexelZeroIsTransparentAndBlackWithMaskBitIsDrawn) {
    at(832, 0) = 0x0000;
    at(833, 0) = 0x8000;
    at(0, 20) = 0x1111;
    at(1, 20) = 0x1111;
    for (int raw = 0; raw < 2; ++raw) {
        sw_set_color_modulation(128, 128, 128, raw);
        sw_draw_textured_rect(0, 20, 2, 1, 0, 0, 0, 0, 13 | (2 << 7));
        EXPECT_EQ(at(0, 20), 0x1111) << raw;
        EXPECT_EQ(at(1, 20), 0x8000) << raw;
        at(1, 20) = 0x1111;
    }
}

TEST_F(SwPipeline, TextureWindowReplacesMaskedBitsByTheOffset) {
    for (int u = 0; u < 256; ++u) at(832 + u, 0) = uint16_t(u + 1);
    // Mask 0x1F, offset 3 (units of 8 texels) on x: u 200 becomes 24.
    sw_set_texture_window(0x1F | (3 << 10));
    sw_draw_textured_rect(0, 30, 1, 1, 200, 0, 0, 0, 13 | (2 << 7));
    EXPECT_EQ(at(0, 30), 25);
    // Mask 2 (bit 4 of u), offset 3 (bits 3 and 4 of the offset, only bit 4
    // kept): u 7 becomes 7 | 16 = 23; u 40 (bit 4 clear) 56.
    sw_set_texture_window(0x02 | (3 << 10));
    sw_draw_textured_rect(0, 31, 1, 1, 7, 0, 0, 0, 13 | (2 << 7));
    sw_draw_textured_rect(1, 31, 1, 1, 40, 0, 0, 0, 13 | (2 << 7));
    EXPECT_EQ(at(0, 31), 24);
    EXPECT_EQ(at(1, 31), 57);
    // The y fields act on v.
    for (int v = 0; v < 64; ++v) at(896, v) = uint16_t(0x200 + v);
    sw_set_texture_window((0x1Fu << 5) | (2u << 15));
    sw_draw_textured_rect(0, 32, 1, 1, 0, 33, 0, 0, 14 | (2 << 7));
    EXPECT_EQ(at(0, 32), 0x200 + 17);  // (33 & 7) | 16
}

TEST_F(SwPipeline, ModulationScalesAndClampsEachChannel) {
    at(832, 0) = rgb15(31, 8, 2);
    struct Case {
        int r, g, b;
        uint16_t want;
    } cases[] = {
        {128, 128, 128, rgb15(31, 8, 2)},   // 16: unchanged
        {255, 255, 255, rgb15(31, 15, 3)},  // 31: (31*31)>>4 = 60 -> 31, (8*31)>>4 = 15, 62>>4 = 3
        {64, 0, 255, rgb15(15, 0, 3)},      // 8: 31*8>>4 = 15
    };
    for (const Case &c : cases) {
        sw_set_color_modulation(c.r, c.g, c.b, 0);
        sw_draw_textured_rect(0, 40, 1, 1, 0, 0, 0, 0, 13 | (2 << 7));
        EXPECT_EQ(at(0, 40), c.want) << c.r << " " << c.g << " " << c.b;
    }
}

// One pixel of each blend mode: background, drawn colour and the result.
struct SwBlendCase {
    int mode;
    uint16_t back, front, want;
};
const std::vector<SwBlendCase> &sw_blend_cases() {
    static const std::vector<SwBlendCase> cases = {
        {0, rgb15(20, 31, 0), rgb15(10, 31, 1), rgb15(15, 31, 0)},
        {1, rgb15(20, 25, 0), rgb15(10, 20, 1), rgb15(30, 31, 1)},
        {2, rgb15(20, 5, 3), rgb15(10, 10, 3), rgb15(10, 0, 0)},
        {3, rgb15(20, 30, 7), rgb15(12, 31, 3), rgb15(23, 31, 7)},
    };
    return cases;
}

TEST_F(SwPipeline, BlendModesPerChannel) {
    const auto &cases = sw_blend_cases();
    for (const SwBlendCase &c : cases) {
        at(0, 50) = c.back;
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 50, 1, 1, c.front);
        EXPECT_EQ(at(0, 50), c.want) << "mode " << c.mode;
    }
    // Off: the colour replaces the pixel, and the mode is masked to two bits.
    sw_set_semi_transparency(0, 5);
    sw_draw_flat_rect(0, 50, 1, 1, rgb15(1, 2, 3));
    EXPECT_EQ(at(0, 50), rgb15(1, 2, 3));
}

// Rows wider than one pixel blend and protect each pixel alike, their last
// ones included: a 19-pixel flat rectangle and a flat triangle row over a
// background with every fourth pixel protected, mask check and mask set on.
TEST_F(SwPipeline, WideRowsBlendAndProtectEveryPixel) {
    const auto &cases = sw_blend_cases();
    constexpr int kWide = 19;
    sw_set_mask_bits(1, 1);
    for (const SwBlendCase &c : cases) {
        SCOPED_TRACE(c.mode);
        sw_set_semi_transparency(1, c.mode);
        auto background = [&c](int x) { return x % 4 == 3 ? uint16_t(c.back | 0x8000) : c.back; };
        for (int y = 80; y < 82; ++y)
            for (int x = 0; x <= kWide; ++x) at(x, y) = background(x);
        sw_draw_flat_rect(0, 80, kWide, 1, c.front);
        // The triangle's row 81 spans x 0..18.
        sw_draw_flat_triangle(0, 81, kWide, 81, 0, 81 + kWide, c.front);
        for (int y = 80; y < 82; ++y)
            for (int x = 0; x <= kWide; ++x) {
                const bool kept = x == kWide || x % 4 == 3;
                EXPECT_EQ(at(x, y), kept ? background(x) : uint16_t(c.want | 0x8000)) << x << "," << y;
            }
    }
}

TEST_F(SwPipeline, TexturedPixelsBlendOnlyWhenTheTexelHasBit15) {
    at(832, 0) = rgb15(10, 0, 0);
    at(833, 0) = uint16_t(rgb15(10, 0, 0) | 0x8000);
    at(0, 60) = at(1, 60) = rgb15(20, 0, 0);
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_rect(0, 60, 2, 1, 0, 0, 0, 0, 13 | (2 << 7));
    EXPECT_EQ(at(0, 60), rgb15(10, 0, 0));
    EXPECT_EQ(at(1, 60), rgb15(30, 0, 0) | 0x8000);  // the texel's bit 15 is kept
}

TEST_F(SwPipeline, MaskCheckSkipsProtectedPixelsAndMaskSetMarksWrites) {
    at(0, 70) = 0x8001;
    at(1, 70) = 0x0001;
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(0, 70, 2, 1, 0x0222);
    EXPECT_EQ(at(0, 70), 0x8001);
    EXPECT_EQ(at(1, 70), 0x0222);
    sw_set_mask_bits(1, 0);
    sw_draw_flat_triangle(0, 71, 4, 71, 0, 75, 0x0333);
    EXPECT_EQ(at(0, 71), 0x8333);
    // Blended untextured pixels keep bit 15 clear unless mask set is on.
    sw_set_mask_bits(0, 0);
    sw_set_semi_transparency(1, 0);
    at(0, 72) = 0x8000;
    sw_draw_flat_rect(0, 72, 1, 1, 0x0002);
    EXPECT_EQ(at(0, 72), 0x0001);
}

TEST_F(SwPipeline, NativeWritesMarkTheirRowsDirty) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    auto row_set = [](int r) { return (gpu_vram_dirty_mask()[r / 64] >> (r % 64)) & 1; };
    sw_draw_flat_rect(0, 10, 4, 3, 1);
    sw_draw_gouraud_triangle(0, 100, 1, 8, 100, 2, 0, 102, 3);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 5);
    EXPECT_TRUE(row_set(10) && row_set(12) && row_set(100) && row_set(101));
    // A row whose every pixel is protected by the mask check stays clean.
    gpu_vram_dirty_clear();
    at(0, 200) = 0x8000;
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(0, 200, 1, 2, 1);
    EXPECT_FALSE(row_set(200));
    EXPECT_TRUE(row_set(201));
    // Fills and copies mark their destination rows, wrapping at the bottom.
    gpu_vram_dirty_clear();
    sw_fill_rect(0, 511, 4, 2, 1);
    sw_copy_rect(0, 0, 0, 300, 4, 1);
    EXPECT_TRUE(row_set(511) && row_set(0) && row_set(300));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(SwPipeline, DrawAreaClipsPrimitivesAndSetterClamps) {
    sw_set_draw_area(-5, -5, 2000, 600);
    int a[4];
    sw_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 1023);
    EXPECT_EQ(a[3], 511);
    sw_set_draw_area(2, 3, 5, 6);
    sw_draw_flat_rect(0, 0, 10, 10, 1);
    std::vector<std::pair<int, int>> want;
    for (int y = 3; y <= 6; ++y)
        for (int x = 2; x <= 5; ++x) want.push_back({x, y});
    EXPECT_EQ(written(), want);
    // An empty area draws nothing.
    std::fill(v.begin(), v.end(), 0);
    sw_set_draw_area(5, 5, 4, 9);
    sw_draw_flat_triangle(0, 0, 20, 0, 0, 20, 1);
    EXPECT_TRUE(written().empty());
}

TEST_F(SwPipeline, BilinearSamplesAtCentresAndWithTransparentNeighbours) {
    for (int u = 0; u < 4; ++u) at(832 + u, 0) = rgb15(4 * u + 1, 0, 0);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 1);
    // A GPU reset (the guest's GP1 reset reaches the renderer this way)
    // keeps the player's filter.
    sw_renderer_init(v.data());
    EXPECT_EQ(sw_texture_filter(), 1);
    // Texels 0..3 stretched over 8 pixels; the clamp window is u 0..3, v 0..0
    // (so the upper neighbours fall back to row 0). Pixel 0 samples
    // 0.484375: its left neighbour is clamped to texel 0, giving red 1.
    // Pixel 1 samples 0.984375: fu 252, right neighbour weight 124, vertical
    // weight 4: (132*252*1 + 124*252*5 + 132*4*1 + 124*4*5) / 65536 = 2.94.
    sw_draw_textured_rect_scaled(0, 80, 8, 1, 0, 0, 4, 1, 0, 0, 13 | (2 << 7));
    EXPECT_EQ(at(0, 80), rgb15(1, 0, 0));
    EXPECT_EQ(at(1, 80), rgb15(2, 0, 0));
    // Transparent neighbours get no weight: the base texel comes back, with
    // its bit 15. A texture window (texels 8..15 on both axes) turns the
    // clamp off so the neighbours (8, 9), (9, 8) and (8, 8) are really read.
    std::fill(v.begin(), v.end(), 0);
    at(832 + 9, 9) = uint16_t(0x8000 | rgb15(7, 7, 7));
    sw_set_texture_window(0x1Fu | (0x1Fu << 5) | (1u << 10) | (1u << 15));
    sw_draw_textured_rect(0, 80, 1, 1, 9, 9, 0, 0, 13 | (2 << 7));
    EXPECT_EQ(at(0, 80), 0x8000 | rgb15(7, 7, 7));
}

TEST_F(SwPipeline, FaithfulAuthorityRefusesFilteringAndEnhancementData) {
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);
    sw_set_texture_filter(0);
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 0.5f, 0.0f, 1.0f);  // a zero weight
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_faithful_authority(1);
    sw_set_perspective_triangle(1, 0.5f, 0.5f, 1.0f);  // counted, not used
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwPipeline, ScaleIsClampedAndOwnsTheEnlargedSurface) {
    int w = 0, h = 0;
    sw_renderer_set_scale(7);
    EXPECT_EQ(sw_renderer_scale(), 4);
    EXPECT_NE(sw_hires_surface(&w, &h), nullptr);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 2048);
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    EXPECT_EQ(sw_hires_surface(&w, &h), nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
}

}  // namespace
