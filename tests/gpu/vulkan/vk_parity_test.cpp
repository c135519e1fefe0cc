// Parity of the Vulkan renderer with the software rasteriser through the
// front door, word for word over the whole VRAM read back from lavapipe:
// fills, transfers and copies (wrapping and clipped), flat rectangles,
// 1:1 and stretched sprites in 4-, 8- and 15-bit with palettes and the
// texture window, the mask bits, blending in every mode and modulation;
// these must match exactly at every scale.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "vk_parity.h"

namespace {

using vk_parity::Image;
using vk_parity::VkParity;

// Noise everywhere (half the words carry the mask bit), a 4-bit palette at
// (0, 480) and an 8-bit one at (0, 481) whose entry 0 is transparent and
// entry 1 opaque black (0x8000), and a 15-bit page at x 960 holding both.
Image start_image() {
    Image v = vk_parity::noise(12345);
    // Words are indexed as y * 1024 + x. Only entries 0 and 1 of each palette are fixed; the
    // others keep their noise. These writes must follow the noise, which would overwrite them.
    v[480 * 1024 + 0] = 0x0000;
    v[480 * 1024 + 1] = 0x8000;
    v[481 * 1024 + 0] = 0x0000;
    v[481 * 1024 + 1] = 0x8000;
    // An even x + y gives opaque black, an odd one transparent: (960, 0) becomes 0x8000 and (965,
    // 0) becomes 0x0000.
    for (int y = 0; y < 256; y += 3)
        for (int x = 960; x < 1024; x += 5) v[size_t(y) * 1024 + size_t(x)] = (x + y) % 2 ? 0x0000 : 0x8000;
    return v;
}

// Packs a texture page: x in steps of 64 columns, y in steps of 256 rows, and depth 0, 1 or 2 for
// 4-, 8- or 15-bit. page(4, 1, 1) is 4 + 16 + 128 = 148, the 8-bit page at (256, 256).
int page(int x64, int y256, int depth) { return x64 | (y256 << 4) | (depth << 7); }

// The same `draw` is handed to both renderers at every scale, so it must issue identical calls
// each time. Streams that change the draw area, mask bits, blending, modulation or texture window
// set them back before they end.
struct Case {
    const char *name;
    std::function<void()> draw;
};

std::vector<Case> exact_cases() {
    std::vector<Case> c;
    c.push_back({"fills, one wrapping both ways", [] {
                     gr_fill_rect(100, 100, 64, 32, 0x1234);
                     // Columns run to 1099 and rows to 519, so the fill continues in columns 0 to
                     // 75 and rows 0 to 7.
                     gr_fill_rect(1000, 500, 100, 20, 0x7C1F);
                     gr_fill_rect(16, 300, 1, 1, 0x8421);
                 }});
    c.push_back({"transfers, one wrapping from x 1000 to column 75", [] {
                     std::vector<uint16_t> px(100 * 8);
                     // Multiplies before shifting and keeps the low 16 bits, which scatters the
                     // values: i = 1 gives 0x6EF3.
                     for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i * 2654435761u >> 7);
                     gr_vram_transfer_in(1000, 40, 100, 8, px.data());
                     gr_vram_transfer_in(200, 508, 16, 8, px.data());
                     gr_vram_write(5, 5, 0x8001);
                 }});
    c.push_back({"copies, plain and overlapping within rows", [] {
                     gr_copy_rect(0, 0, 300, 200, 64, 48);
                     // Source and destination share 46 columns. Copying left to right in place
                     // would repeat the first four columns along the row, so the order of reads
                     // and writes shows.
                     gr_copy_rect(400, 100, 404, 100, 50, 30);
                     gr_copy_rect(924, 10, 500, 10, 100, 20);
                 }});
    c.push_back({"copies wrapping at the right and bottom edges", [] {
                     // The first copy wraps in its source, the second in its destination both
                     // ways, and the third in both at the right edge, its source also at the
                     // bottom.
                     gr_copy_rect(1000, 20, 100, 300, 64, 16);
                     gr_copy_rect(50, 30, 990, 505, 60, 20);
                     gr_copy_rect(1010, 500, 1000, 100, 30, 30);
                 }});
    c.push_back({"flat rectangles, and one clipped by the draw area", [] {
                     gr_draw_flat_rect(10, 10, 50, 40, 0x7FFF);
                     gr_draw_flat_rect(300, 300, 1, 1, 0x001F);
                     gr_set_draw_area(50, 200, 120, 260);
                     gr_draw_flat_rect(0, 180, 200, 100, 0x2D6B);
                     gr_set_draw_area(0, 0, 1023, 511);
                 }});
    c.push_back({"flat rectangles and copies with mask set and mask check", [] {
                     gr_set_mask_bits(1, 0);
                     gr_draw_flat_rect(10, 60, 40, 30, 0x03E0);
                     gr_set_mask_bits(0, 1);
                     // Overlaps the masked rectangle in columns 20 to 49 and rows 70 to 89, which
                     // the check must leave alone, as it must any masked noise around it.
                     gr_draw_flat_rect(20, 70, 40, 30, 0x7C00);
                     gr_copy_rect(600, 0, 20, 70, 40, 30);
                     gr_set_mask_bits(1, 1);
                     gr_draw_flat_rect(40, 90, 40, 30, 0x0421);
                     gr_copy_rect(700, 0, 45, 95, 40, 30);
                     gr_set_mask_bits(0, 0);
                 }});
    c.push_back({"1:1 sprites in 4-, 8- and 15-bit with palettes, raw and unmodulated", [] {
                     gr_set_color_modulation(128, 128, 128, 0);
                     gr_draw_textured_rect(200, 100, 64, 48, 3, 5, 0, 480, page(2, 0, 0));
                     gr_draw_textured_rect(280, 100, 64, 48, 10, 20, 0, 481, page(4, 1, 1));
                     gr_draw_textured_rect(360, 100, 64, 48, 0, 0, 0, 0, page(15, 0, 2));
                     // The last argument asks for raw texels, so this tint must have no effect;
                     // 128 in each channel is the neutral value.
                     gr_set_color_modulation(33, 66, 99, 1);
                     gr_draw_textured_rect(440, 160, 64, 48, 7, 9, 0, 480, page(2, 0, 0));
                     gr_set_color_modulation(128, 128, 128, 0);
                 }});
    c.push_back({"sprites wrapping at x 960 and past texel 255", [] {
                     // The page has 64 columns left before the edge of VRAM, so texels 64 to 127
                     // come from column 0 onwards.
                     gr_draw_textured_rect(500, 300, 128, 20, 0, 10, 0, 0, page(15, 0, 2));
                     gr_draw_textured_rect(500, 330, 64, 20, 220, 240, 0, 481, page(15, 0, 1));
                     gr_draw_textured_rect(500, 360, 32, 32, 240, 250, 0, 480, page(7, 0, 0));
                 }});
    c.push_back({"sprites through a texture window", [] {
                     // Fields are in units of 8 texels, and masked coordinate bits are replaced by
                     // the offset's. Here u 5 becomes 13 and v 9 becomes 17.
                     gr_set_texture_window((2u << 15) | (1u << 10) | (3u << 5) | 1u);
                     gr_draw_textured_rect(600, 40, 80, 80, 5, 9, 0, 480, page(2, 0, 0));
                     gr_set_texture_window((5u << 15) | (31u << 10) | (30u << 5) | 28u);
                     gr_draw_textured_rect(700, 40, 80, 80, 0, 0, 0, 0, page(15, 0, 2));
                     gr_set_texture_window(0);
                 }});
    c.push_back({"textured mask set and check", [] {
                     gr_set_mask_bits(1, 0);
                     gr_draw_textured_rect(800, 300, 50, 50, 0, 0, 0, 481, page(4, 1, 1));
                     gr_set_mask_bits(0, 1);
                     gr_draw_textured_rect(820, 320, 50, 50, 30, 30, 0, 0, page(15, 0, 2));
                     gr_set_mask_bits(1, 1);
                     gr_draw_textured_rect(840, 340, 50, 50, 60, 70, 0, 480, page(2, 0, 0));
                     gr_set_mask_bits(0, 0);
                 }});
    c.push_back({"flat rectangles in every blend mode", [] {
                     for (int m = 0; m < 4; ++m) {
                         gr_set_semi_transparency(1, m);
                         // The rectangles stay 10 columns apart because stacked blends would
                         // differ: the Vulkan side keeps 8 bits between draws. Each mode's colour
                         // is one step brighter per channel, from 7 to 10.
                         gr_draw_flat_rect(70 + 60 * m, 10, 50, 40, uint16_t(0x1CE7 + 0x0421 * m));
                     }
                     gr_set_semi_transparency(0, 0);
                 }});
    c.push_back({"textured semi-transparency in every blend mode", [] {
                     for (int m = 0; m < 4; ++m) {
                         gr_set_semi_transparency(1, m);
                         gr_draw_textured_rect(20 + 70 * m, 400, 60, 40, 0, 0, 0, 0, page(15, 0, 2));
                         // Reaches down into the palette rows but starts at column 20, clear of
                         // the 16 palette entries it reads.
                         gr_draw_textured_rect(20 + 70 * m, 450, 60, 40, 9, 3, 0, 480, page(2, 0, 0));
                     }
                     gr_set_semi_transparency(0, 0);
                 }});
    c.push_back({"modulated sprites", [] {
                     gr_set_color_modulation(200, 100, 37, 0);
                     gr_draw_textured_rect(200, 160, 64, 48, 3, 5, 0, 480, page(2, 0, 0));
                     // 255 nearly doubles red, so bright texels must clamp at 31, while 8 cuts
                     // green to a sixteenth.
                     gr_set_color_modulation(255, 8, 136, 0);
                     gr_draw_textured_rect(360, 160, 64, 48, 30, 40, 0, 0, page(15, 0, 2));
                     gr_set_color_modulation(128, 128, 128, 0);
                 }});
    c.push_back({"a sprite sampling a page that a rectangle just drew", [] {
                     gr_draw_flat_rect(128, 0, 32, 32, 0x1F);
                     // Samples from (128, 0): the left 32 columns are the new rectangle, the right
                     // 32 old VRAM. A backend that sampled before the pending draw landed would
                     // show noise on the left.
                     gr_draw_textured_rect(600, 400, 64, 32, 0, 0, 0, 0, page(2, 0, 2));
                 }});
    return c;
}

TEST_F(VkParity, FillsTransfersCopiesRectanglesAndSpritesMatchExactly) {
    const Image start = start_image();
    const std::vector<Case> cases = exact_cases();
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        up(scale);
        for (const Case &c : cases) {
            // Both renderers restart from `start`, so no case depends on the one before it.
            const vk_parity::Diff d = compare(start, c.draw);
            EXPECT_EQ(d.count, 0) << "scale " << scale << ", " << c.name << ": " << vk_parity::describe(d);
        }
        // Shuts the renderer down before the next scale brings it up again, and fails on
        // validation errors reported during shutdown.
        down();
    }
}

}  // namespace
