// Parity of the OpenGL renderer with the software rasteriser through the
// front door, word for word over all of VRAM, on Mesa's software driver at
// internal scales 1, 2 and 4: fills, flat and textured rectangles and
// sprites (4-, 8- and 15-bit, texture window on and off, sampling limits,
// the wrap at x 960, transparent 0x0000 and opaque 0x8000 texels,
// modulation and raw texels), semi-transparency in one pass and in two
// draws, and the mask bits. These must match exactly.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gl_parity.h"

namespace {

using gl_parity::GlParity;
using gl_parity::Image;

// A start image: noise everywhere (half the words carry the mask bit), a
// 4-bit CLUT at (0, 480) and an 8-bit one at (0, 481) with entry 0
// transparent and entry 1 opaque black (0x8000), and a 15-bit page at
// x 960 whose words include both.
Image start_image() {
    // The seed is fixed, so each run starts from the same words. The high half of the generator's
    // state is taken because the low bits of such a generator repeat after short periods.
    Image v(1024 * 512);
    uint32_t s = 12345;
    for (auto &w : v) {
        s = s * 1664525u + 1013904223u;
        w = uint16_t(s >> 16);
    }
    // These entries go in after the noise, which would otherwise overwrite them.
    v[480 * 1024 + 0] = 0x0000;
    v[480 * 1024 + 1] = 0x8000;
    v[481 * 1024 + 0] = 0x0000;
    v[481 * 1024 + 1] = 0x8000;
    // The parity of x + y alternates the two values: (960, 0) gets 0x8000, (965, 0) and (960, 3)
    // get 0x0000.
    for (int y = 0; y < 256; y += 3)
        for (int x = 960; x < 1024; x += 5) v[size_t(y) * 1024 + size_t(x)] = (x + y) % 2 ? 0x0000 : 0x8000;
    // Columns 0 to 63 are where a page at x 960 continues once it passes x 1023, so wrapped
    // sprites meet transparent texels there too.
    for (int y = 0; y < 256; y += 7)
        for (int x = 0; x < 64; x += 3) v[size_t(y) * 1024 + size_t(x)] = 0x0000;
    return v;
}

// Texture page words: page x in 64-column units, depth 0 4-bit, 1 8-bit,
// 2 15-bit.
int page(int x64, int y256, int depth) { return x64 | (y256 << 4) | (depth << 7); }

// `draw` runs twice per comparison, once into each backend, so it has to issue the same calls both
// times; the lambdas below capture nothing.
struct Case {
    const char *name;
    std::function<void()> draw;
};

// A case that changes blending, mask bits, modulation, texture window or draw area sets it back
// before it ends, so the order of the list carries no meaning.
std::vector<Case> exact_cases() {
    std::vector<Case> c;
    c.push_back({"fills, one wrapping both ways", [] {
                     gr_fill_rect(100, 100, 64, 32, 0x1234);
                     // Reaches 76 columns past x 1023 and 8 rows past y 511.
                     gr_fill_rect(1000, 500, 100, 20, 0x7C1F);
                     gr_fill_rect(16, 300, 1, 1, 0x8421);
                 }});
    c.push_back({"flat rectangles opaque and in every blend mode", [] {
                     gr_draw_flat_rect(10, 10, 50, 40, 0x7FFF);
                     for (int m = 0; m < 4; ++m) {
                         gr_set_semi_transparency(1, m);
                         // The colour goes from 7 in each channel for mode 0 to 10 for mode 3. A
                         // step of 60 for a width of 50 keeps the four blends from overlapping.
                         gr_draw_flat_rect(70 + 60 * m, 10, 50, 40, uint16_t(0x1CE7 + 0x0421 * m));
                     }
                     gr_set_semi_transparency(0, 0);
                     gr_draw_flat_rect(300, 300, 1, 1, 0x001F);
                 }});
    c.push_back({"flat rectangles with mask set and mask check", [] {
                     gr_set_mask_bits(1, 0);
                     // Each rectangle starts 10 pixels right of and below the last. This one marks
                     // its pixels, so the next, drawn with the check on, must leave x 20 to 49, y
                     // 70 to 89 as they are.
                     gr_draw_flat_rect(10, 60, 40, 30, 0x03E0);
                     gr_set_mask_bits(0, 1);
                     gr_draw_flat_rect(20, 70, 40, 30, 0x7C00);
                     gr_set_semi_transparency(1, 1);
                     gr_draw_flat_rect(30, 80, 40, 30, 0x0C63);
                     gr_set_mask_bits(1, 1);
                     gr_set_semi_transparency(1, 2);
                     gr_draw_flat_rect(40, 90, 40, 30, 0x0421);
                     gr_set_semi_transparency(0, 0);
                     gr_set_mask_bits(0, 0);
                 }});
    c.push_back({"sprites in 4-, 8- and 15-bit with CLUT and modulation", [] {
                     gr_set_color_modulation(128, 128, 128, 0);
                     gr_draw_textured_rect(200, 100, 64, 48, 3, 5, 0, 480, page(2, 0, 0));
                     // page(4, 1, 1) is 4 + 16 + 128 = 148, the 8-bit page at (256, 256).
                     gr_draw_textured_rect(280, 100, 64, 48, 10, 20, 0, 481, page(4, 1, 1));
                     gr_draw_textured_rect(360, 100, 64, 48, 0, 0, 0, 0, page(15, 0, 2));
                     gr_set_color_modulation(200, 100, 37, 0);
                     gr_draw_textured_rect(200, 160, 64, 48, 3, 5, 0, 480, page(2, 0, 0));
                     gr_draw_textured_rect(280, 160, 64, 48, 100, 200, 0, 481, page(4, 1, 1));
                     gr_set_color_modulation(255, 8, 136, 0);
                     gr_draw_textured_rect(360, 160, 64, 48, 30, 40, 0, 0, page(15, 0, 2));
                     // With the last argument 1 the texels are raw, so the uneven factors must
                     // have no effect.
                     gr_set_color_modulation(33, 66, 99, 1);
                     gr_draw_textured_rect(440, 160, 64, 48, 7, 9, 0, 480, page(2, 0, 0));
                     gr_set_color_modulation(128, 128, 128, 0);
                 }});
    c.push_back({"sprites wrapping at x 960 and past texel 255", [] {
                     gr_draw_textured_rect(500, 300, 128, 20, 0, 10, 0, 0, page(15, 0, 2));
                     // u runs from 220 to 283. Two texels share a word, so u 220 to 255 lies at x
                     // 1070 to 1087, wrapped to 46 to 63; u then restarts at 0, back at x 960.
                     gr_draw_textured_rect(500, 330, 64, 20, 220, 240, 0, 481, page(15, 0, 1));
                     gr_draw_textured_rect(500, 360, 32, 32, 240, 250, 0, 480, page(7, 0, 0));
                 }});
    c.push_back({"sprites through a texture window", [] {
                     // From the low bits up: mask x 1, mask y 3, offset x 1, offset y 2, in units
                     // of 8 texels. The first texel (5, 9) becomes (13, 17).
                     gr_set_texture_window((2u << 15) | (1u << 10) | (3u << 5) | 1u);
                     gr_draw_textured_rect(600, 40, 80, 80, 5, 9, 0, 480, page(2, 0, 0));
                     // Offset bits outside the mask drop out: 5 & 30 is 4, so v stays within 32 to
                     // 47, while u stays within 224 to 255.
                     gr_set_texture_window((5u << 15) | (31u << 10) | (30u << 5) | 28u);
                     gr_draw_textured_rect(700, 40, 80, 80, 0, 0, 0, 0, page(15, 0, 2));
                     gr_set_texture_window(0);
                 }});
    c.push_back({"stretched and mirrored textured rectangles", [] {
                     gr_draw_textured_rect_scaled(600, 200, 64, 32, 0, 0, 32, 16, 0, 480, page(2, 0, 0));
                     // Both texture axes run backwards here, from 40 down to 0; the next rectangle
                     // reverses only v.
                     gr_draw_textured_rect_scaled(680, 200, 40, 40, 40, 40, 0, 0, 0, 481, page(4, 1, 1));
                     gr_draw_textured_rect_scaled(740, 200, 20, 30, 10, 50, 30, 20, 0, 0, page(15, 0, 2));
                 }});
    c.push_back({"textured semi-transparency in one pass and in two draws", [] {
                     for (int m = 0; m < 4; ++m) {
                         gr_set_semi_transparency(1, m);
                         gr_draw_textured_rect(20 + 70 * m, 400, 60, 40, 0, 0, 0, 0, page(15, 0, 2));
                         // This covers rows 480 and 481, but from x 20 on, which spares the 16
                         // CLUT words at x 0 to 15 that the later draws still read.
                         gr_draw_textured_rect(20 + 70 * m, 450, 60, 40, 9, 3, 0, 480, page(2, 0, 0));
                     }
                     gr_set_mask_bits(0, 1);
                     for (int m = 0; m < 4; ++m) {
                         gr_set_semi_transparency(1, m);
                         gr_draw_textured_rect(320 + 70 * m, 400, 60, 40, 0, 0, 0, 0, page(15, 0, 2));
                     }
                     gr_set_semi_transparency(0, 0);
                     gr_set_mask_bits(0, 0);
                 }});
    c.push_back({"textured mask set and check, opaque and raw", [] {
                     gr_set_mask_bits(1, 0);
                     gr_draw_textured_rect(800, 300, 50, 50, 0, 0, 0, 481, page(4, 1, 1));
                     gr_set_mask_bits(0, 1);
                     gr_draw_textured_rect(820, 320, 50, 50, 30, 30, 0, 0, page(15, 0, 2));
                     gr_set_mask_bits(1, 1);
                     gr_set_color_modulation(128, 128, 128, 1);
                     gr_draw_textured_rect(840, 340, 50, 50, 60, 70, 0, 480, page(2, 0, 0));
                     gr_set_color_modulation(128, 128, 128, 0);
                     gr_set_mask_bits(0, 0);
                 }});
    c.push_back({"a draw area clips rectangles", [] {
                     gr_set_draw_area(50, 200, 120, 260);
                     // Overshoots the area on all four sides, while the sprite after it is cut
                     // only at the right and bottom.
                     gr_draw_flat_rect(0, 180, 200, 100, 0x2D6B);
                     gr_draw_textured_rect(90, 240, 64, 64, 0, 0, 0, 480, page(2, 0, 0));
                     gr_set_draw_area(0, 0, 1023, 511);
                 }});
    return c;
}

TEST_F(GlParity, RectanglesSpritesFillsBlendingAndMaskMatchExactlyAtEveryScale) {
    const Image start = start_image();
    const std::vector<Case> cases = exact_cases();
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        up(scale);
        for (const Case &c : cases) {
            // Both sides start from `start` again, so a difference in one case can't carry into
            // the next.
            const gl_parity::Diff d = compare(start, c.draw);
            EXPECT_EQ(d.count, 0) << "scale " << scale << ", " << c.name << ": " << gl_parity::describe(d);
        }
        // The renderer is closed before the next pass brings it up at another scale; run_gl has
        // already put the software backend back.
        gl_renderer_shutdown();
    }
}

}  // namespace
