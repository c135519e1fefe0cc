// Primitive execution: decoded drawing commands become front-door calls.

#include <gtest/gtest.h>

#include "gpu/core/gpu.h"
#include "gpu_words.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::v;
// Packs u into bits 0 to 7, v into bits 8 to 15 and field into the upper half. Nothing is masked,
// so a u of 256 or more would spill into v. In the polygons below the first vertex's field carries
// the CLUT and the second's the texture page.
uint32_t uv(int u, int vv, uint32_t field = 0) { return uint32_t(u) | (uint32_t(vv) << 8) | (field << 16); }

// Whole VRAM as the drawing area, no offset.
void open_area() {
    reset_with_recorder();
    gp0({0xE3000000u, 0xE4000000u | 1023 | (511u << 10)});
    // Drops whatever the reset and the area commands recorded, so that a test sees just the calls
    // of its own commands.
    calls().clear();
}

// The limits apply to a triangle's extent, not to its coordinates: the last case starts at x -1000
// and y -256 and is still drawn, as it spans 23 + 1000 = 1023 by 255 + 256 = 511.
TEST(GpuPrimitives, TriangleSizeLimits) {
    struct Case {
        int x0, y0, x1, y1, x2, y2;
        bool drawn;
    } cases[] = {
        {0, 0, 1023, 0, 0, 511, true},    // spans exactly 1023 x 511
        {-1, 0, 1023, 0, 0, 511, false},  // 1024 wide
        {0, -1, 1023, 0, 0, 511, false},  // 512 high
        {-1000, -256, 23, 0, -1000, 255, true},
    };
    for (const Case &c : cases) {
        open_area();
        gp0({0x20001F00u, v(c.x0, c.y0), v(c.x1, c.y1), v(c.x2, c.y2)});
        std::vector<Call> want;
        if (c.drawn) want.push_back({"draw_flat_triangle", {c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 3 << 5}});
        EXPECT_EQ(draws(), want) << c.x0 << "," << c.y0;
    }
}

TEST(GpuPrimitives, TriangleCallSequence) {
    open_area();
    // Offsets are 11-bit two's complement, with y from bit 11; the mask stops the sign bits of -3
    // from running into the command byte. Vertex (0, 10) then lands at (5, 7).
    gp0({0xE5000000u | 5 | (uint32_t(-3 & 0x7FF) << 11)});
    calls().clear();
    gp0({0x22000008u, v(0, 10), v(10, 10), v(0, 20)});  // semi-transparent
    // Compared with calls(), not draws(), so the state calls and their order before the draw count
    // too.
    std::vector<Call> want = {
        {"set_semi_transparency", {1, 0}},
        {"set_perspective_triangle", {0}},
        {"set_precise_triangle", {0, 0, 0, 0, 0, 0, 0}},
        {"draw_flat_triangle", {5, 7, 15, 7, 5, 17, 1}},
    };
    EXPECT_EQ(calls(), want);
}

TEST(GpuPrimitives, QuadHalvesAreRejectedSeparately) {
    open_area();
    // A quad splits into vertices 0, 1, 2 and then 2, 1, 3. Vertex 0 makes the first half 1024
    // wide, so it is dropped, while the second spans x 0 to 10 and is drawn.
    gp0({0x28000000u, v(-1024, 0), v(0, 0), v(0, 10), v(10, 10)});
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_flat_triangle", {0, 10, 0, 0, 10, 10, 0}}}));

    open_area();
    gp0({0x28000000u, v(-1024, 0), v(0, 0), v(0, 10), v(-1024, 10)});
    EXPECT_TRUE(draws().empty());
}

TEST(GpuPrimitives, GouraudQuadSplitKeepsVertexAndColourOrder) {
    open_area();
    // The command word colours vertex 0, and a colour word precedes the later vertices. Reds 0x08,
    // 0x10, 0x18 and 0x20 lose their low three bits and become 1 to 4, which shows each colour
    // staying with its vertex in both halves.
    gp0({0x38000008u, v(0, 0), 0x00000010u, v(8, 0), 0x00000018u, v(0, 8), 0x00000020u, v(8, 8)});
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_gouraud_triangle", {0, 0, 1, 8, 0, 2, 0, 8, 3}},
                                          {"draw_gouraud_triangle", {0, 8, 3, 8, 0, 2, 8, 8, 4}}}));
}

TEST(GpuPrimitives, ShadedTexturedQuadPassesCommandColoursAndRawFlag) {
    open_area();
    gp0({0x3D123456u, v(0, 0), uv(1, 2, 0x41),    // raw bit 24; CLUT x 16, y 1
         0x00ABCDEFu, v(8, 0), uv(9, 2, 0x0105),  // page: x 5, 15-bit
         0x00010203u, v(0, 8), uv(1, 10), 0x00040506u, v(8, 8), uv(9, 10)});
    // Colours stay 24-bit here, unlike the 15-bit ones of the untextured shapes. CLUT field 0x41
    // gives x = 1 * 16 and y = 0x41 >> 6 = 1, and both halves get the same CLUT, page and raw
    // flag.
    EXPECT_EQ(draws(),
              (std::vector<Call>{
                  {"draw_shaded_textured_triangle",
                   {0, 0, 1, 2, 0x123456, 8, 0, 9, 2, 0xABCDEF, 0, 8, 1, 10, 0x010203, 16, 1, 0x105, 1}},
                  {"draw_shaded_textured_triangle",
                   {0, 8, 1, 10, 0x010203, 8, 0, 9, 2, 0xABCDEF, 8, 8, 9, 10, 0x040506, 16, 1, 0x105, 1}},
              }));
}

TEST(GpuPrimitives, LineLengthLimits) {
    open_area();
    gp0({0x40000000u, v(-512, 5), v(511, 5)});
    gp0({0x40000000u, v(-512, 6), v(512, 6)});
    gp0({0x40000000u, v(0, 0), v(0, 511)});
    gp0({0x40000000u, v(0, -1), v(0, 511)});
    EXPECT_EQ(draws(),
              (std::vector<Call>{{"draw_line", {-512, 5, 511, 5, 0}}, {"draw_line", {0, 0, 0, 511, 0}}}));
}

TEST(GpuPrimitives, VariableRectangleSizeRules) {
    open_area();
    gp0({0x60000000u, v(0, 0), 0x00FF0400u});  // bit 10 set: width 1023
    gp0({0x60000000u, v(0, 0), 0x03FF0010u});  // height limited to 511
    gp0({0x60000000u, v(0, 0), 0x00100000u});  // width 0: nothing
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_flat_rect", {0, 0, 1023, 255, 0}},
                                          {"draw_flat_rect", {0, 0, 16, 511, 0}}}));
}

TEST(GpuPrimitives, SpritesFromTexturedQuads) {
    open_area();
    const uint32_t clut = 0x7FFF;  // CLUT x 1008, y 511
    // Texture runs with the quad: an unscaled sprite.
    gp0({0x2C808080u, v(10, 20), uv(0, 0, clut), v(26, 20), uv(16, 0, 0x0105), v(10, 36), uv(0, 16),
         v(26, 36), uv(16, 16)});
    // Texture runs against x: a mirrored sprite with reversed corners.
    gp0({0x2C808080u, v(10, 20), uv(16, 0, clut), v(26, 20), uv(0, 0, 0x0105), v(10, 36), uv(16, 16),
         v(26, 36), uv(0, 16)});
    // The unscaled call carries the start texel alone; the mirrored one carries both corners, u 16
    // to 0 and v 0 to 16, which keeps the direction.
    EXPECT_EQ(draws(), (std::vector<Call>{
                           {"draw_textured_rect", {10, 20, 16, 16, 0, 0, 1008, 511, 0x105}},
                           {"draw_textured_rect_scaled", {10, 20, 16, 16, 16, 0, 0, 16, 1008, 511, 0x105}},
                       }));
    EXPECT_EQ(named("set_color_modulation").at(0), (Call{"set_color_modulation", {0x80, 0x80, 0x80, 0}}));
}

TEST(GpuPrimitives, TexturedPolygonPageFeedsStatusAndRectangles) {
    open_area();
    gp0({0xE1000000u | 0x200});  // dither on; page fields 0
    gp0({0x24808080u, v(0, 0), uv(0, 0), v(8, 0), uv(8, 0, 0x0145), v(0, 8), uv(0, 8)});
    // The polygon's page field replaces the low nine bits, while bit 9 from the 0xE1 command
    // stays: 0x145 | 0x200 = 0x345.
    EXPECT_EQ(gpu_read_gpustat() & 0x3FF, 0x345u);  // page x 5, blend 2, 15-bit; dither kept
    // A rectangle has no page field: 0x0041 is its CLUT, and the page 0x145 is the one the polygon
    // left behind.
    gp0({0x64808080u, v(4, 4), uv(1, 2, 0x0041), 0x00080008u});
    gp0({0x7E808080u, v(40, 4), uv(3, 4)});  // 16 x 16 textured, semi-transparent
    const auto rects = named("draw_textured_rect");
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], (Call{"draw_textured_rect", {4, 4, 8, 8, 1, 2, 16, 1, 0x145}}));
    EXPECT_EQ(rects[1], (Call{"draw_textured_rect", {40, 4, 16, 16, 3, 4, 0, 0, 0x145}}));
    EXPECT_EQ(named("set_semi_transparency").back(), (Call{"set_semi_transparency", {1, 2}}));
}

TEST(GpuPrimitives, VertexWordsAreSignedElevenBits) {
    open_area();
    gp0({0xE5000000u | 10});
    // The sign is extended before the offset is added: -1 + 10 = 9. Taken as 2047, x would lie
    // outside the area and the rectangle would be lost.
    gp0({0x68001F00u, 0x000507FFu});  // x bits 0x7FF -> -1
    gp0({0x68001F00u, v(0x3FF, 5)});  // x 1023 + 10 lies right of the area
    gp0({0x68001F00u, 0x07FF0000u});  // y bits 0x7FF -> -1: above the area
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_flat_rect", {9, 5, 1, 1, 3 << 5}}}));
}

TEST(GpuPrimitives, CullingUsesDrawAreaAfterOffset) {
    reset_with_recorder();
    gp0({0xE3000000u | 100, 0xE4000000u | 200 | (200u << 10)});
    gp0({0x20000000u, v(0, 0), v(50, 0), v(0, 50)});  // wholly left of the area
    EXPECT_TRUE(draws().empty());
    gp0({0xE5000000u | 60});
    gp0({0x20000000u, v(0, 0), v(50, 0), v(0, 50)});  // now reaches x 100..110
    EXPECT_EQ(draws().size(), 1u);
    calls().clear();
    gp0({0x64000000u, v(0, 100), uv(0, 0), 0x00100028u});  // x 60..99: left of the area
    gp0({0x64000000u, v(0, 100), uv(0, 0), 0x00100029u});  // reaches x 100
    // Width 0x29 = 41 covers x 60 to 100, so one column is inside. The call keeps the full
    // rectangle and is not cut to the area.
    EXPECT_EQ(draws(), (std::vector<Call>{{"draw_textured_rect", {60, 100, 41, 16, 0, 0, 0, 0, 0}}}));
}

TEST(GpuPrimitives, FlatQuadShortcutsToRectangles) {
    open_area();
    // Covers the whole 256 x 240 display: one rectangle.
    gp0({0x28000010u, v(0, 0), v(320, 0), v(0, 240), v(320, 240)});
    // Semi-transparent and axis-aligned in any vertex order: one rectangle.
    gp0({0x2A000010u, v(50, 60), v(10, 20), v(50, 20), v(10, 60)});
    // Opaque and not full-screen: two triangles.
    gp0({0x28000010u, v(10, 20), v(50, 20), v(10, 60), v(50, 60)});
    const auto d = draws();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], (Call{"draw_flat_rect", {0, 0, 320, 240, 2}}));
    // The rectangle comes from the smallest and largest coordinates: x 10 to 50 and y 20 to 60
    // give 40 x 40.
    EXPECT_EQ(d[1], (Call{"draw_flat_rect", {10, 20, 40, 40, 2}}));
    EXPECT_EQ(d[2].op, "draw_flat_triangle");
    EXPECT_EQ(d[3].op, "draw_flat_triangle");
}

}  // namespace
