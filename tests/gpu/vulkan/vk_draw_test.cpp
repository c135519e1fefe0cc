// The Vulkan renderer's batched drawing on lavapipe: the clamp windows and
// texel shifts of textured primitives, lines as quads, how primitives share
// batches, and the mask bit through the stencil (checked on the VRAM read
// back from the GPU).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_count.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_present.h"
#include "gpu/vulkan/vk_programs.h"
#include "vk_parity.h"

namespace {

using vk_parity::Image;
using vk_parity::VkParity;

const VkTexVertex *last_tex(int n) {
    return static_cast<const VkTexVertex *>(s_tmap) + s_tbase + s_tcount - n;
}
const VkGeoVertex *last_geo(int n) {
    return static_cast<const VkGeoVertex *>(s_vmap) + s_vbase + s_vcount - n;
}

int page15() { return 15 | (2 << 7); }

class VkDraw : public VkParity {
protected:
    void SetUp() override {
        VkParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        up(1);
        vk_parity::start_vulkan(Image(1024 * 512, 0));
    }
};

// Nearest-sampled polygons: the window is the block rule on the range of
// their coordinates, which are raised by half a texel (the console's
// rounding) and marked for the program's move to the console's sample
// point.
TEST_F(VkDraw, NearestPolygonsTakeRoundedCoordinates) {
    struct Tri {
        const char *name;
        int u[3];
        float u_min, u_max;
    } tris[] = {
        {"constant U", {40, 40, 40}, 40, 40},
        {"U 250 to 260 crosses a 256 block", {250, 260, 250}, 0, 255},
        {"U growing along x keeps its last texel", {10, 20, 10}, 10, 20},
        {"U falling along x", {20, 10, 20}, 10, 20},
    };
    for (const Tri &t : tris) {
        SCOPED_TRACE(t.name);
        gr_set_color_modulation(128, 128, 128, 0);
        gr_draw_textured_triangle(0, 0, t.u[0], 5, 10, 0, t.u[1], 5, 0, 10, t.u[2], 5, 0, 0, page15());
        const VkTexVertex *v = last_tex(3);
        EXPECT_FLOAT_EQ(v[0].u_min, t.u_min);
        EXPECT_FLOAT_EQ(v[0].u_max, t.u_max);
        EXPECT_FLOAT_EQ(v[0].v_min, 5.0f);
        EXPECT_FLOAT_EQ(v[0].v_max, 5.0f);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i].u, float(t.u[i]) + 0.5f, 1e-3f) << i;
            EXPECT_NEAR(v[i].v, 5.5f, 1e-3f) << i;
            EXPECT_FLOAT_EQ(v[i].raw, 2.0f) << i;
        }
    }
    // Raw texels keep their flag beside the mark.
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_triangle(0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, page15());
    EXPECT_FLOAT_EQ(last_tex(3)[0].raw, 3.0f);
    gr_set_color_modulation(128, 128, 128, 0);
}

// Filtered polygons and sprites: the window the shader clamps to, and the
// coordinates it receives.
TEST_F(VkDraw, TexturedPrimitivesGetTheirClampWindowAndShift) {
    vkb_set_texture_filter(1);
    struct Tri {
        const char *name;
        int x[3], y[3], u[3];
        float u_min, u_max;
        float u_out[3];
    } tris[] = {
        {"constant U", {0, 10, 0}, {0, 0, 10}, {40, 40, 40}, 40, 40, {40, 40, 40}},
        {"U 250 to 260 crosses a 256 block",
         {0, 10, 0},
         {0, 0, 10},
         {250, 260, 250},
         0,
         255,
         {250, 260, 250}},
        {"U growing along x loses its last texel",
         {0, 10, 0},
         {0, 0, 10},
         {10, 20, 10},
         10,
         19,
         {10, 20, 10}},
        {"U falling along x reads one texel further",
         {0, 10, 0},
         {0, 0, 10},
         {20, 10, 20},
         11,
         20,
         {21, 11, 21}},
        {"U varying along both axes keeps its range",
         {0, 10, 0},
         {0, 0, 10},
         {0, 10, 30},
         0,
         30,
         {0, 10, 30}},
    };
    for (const Tri &t : tris) {
        SCOPED_TRACE(t.name);
        gr_draw_textured_triangle(t.x[0], t.y[0], t.u[0], 5, t.x[1], t.y[1], t.u[1], 5, t.x[2], t.y[2],
                                  t.u[2], 5, 0, 0, page15());
        const VkTexVertex *v = last_tex(3);
        EXPECT_FLOAT_EQ(v[0].u_min, t.u_min);
        EXPECT_FLOAT_EQ(v[0].u_max, t.u_max);
        EXPECT_FLOAT_EQ(v[0].v_min, 5.0f);
        EXPECT_FLOAT_EQ(v[0].v_max, 5.0f);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i].u, t.u_out[i]) << i;
    }

    vkb_set_texture_filter(0);
    // A 16-texel sprite samples u 10 to 25; a mirrored stretched one from
    // u 40 down to 0 samples 40 to 1, each coordinate one texel up.
    gr_draw_textured_rect(100, 100, 16, 8, 10, 20, 0, 0, page15());
    const VkTexVertex *s = last_tex(6);
    EXPECT_FLOAT_EQ(s[0].u_min, 10.0f);
    EXPECT_FLOAT_EQ(s[0].u_max, 25.0f);
    EXPECT_FLOAT_EQ(s[0].v_min, 20.0f);
    EXPECT_FLOAT_EQ(s[0].v_max, 27.0f);
    gr_draw_textured_rect_scaled(100, 100, 20, 20, 40, 7, 0, 7, 0, 0, page15());
    const VkTexVertex *m = last_tex(6);
    EXPECT_FLOAT_EQ(m[0].u_min, 1.0f);
    EXPECT_FLOAT_EQ(m[0].u_max, 40.0f);
    EXPECT_FLOAT_EQ(m[0].u, 41.0f);
    EXPECT_FLOAT_EQ(m[1].u, 1.0f);
}

TEST_F(VkDraw, LinesAreQuadsHalfAPixelToEachSide) {
    gr_draw_line(0, 0, 10, 0, 0x7FFF);
    const VkGeoVertex *v = last_geo(6);
    float ymin = 1e9f, ymax = -1e9f, xmin = 1e9f, xmax = -1e9f;
    for (int i = 0; i < 6; ++i) {
        ymin = std::min(ymin, v[i].y);
        ymax = std::max(ymax, v[i].y);
        xmin = std::min(xmin, v[i].x);
        xmax = std::max(xmax, v[i].x);
    }
    EXPECT_FLOAT_EQ(ymin, -0.5f);
    EXPECT_FLOAT_EQ(ymax, 0.5f);
    EXPECT_FLOAT_EQ(xmin, 0.0f);
    EXPECT_FLOAT_EQ(xmax, 10.0f);

    // A line of no length covers exactly its own pixel.
    gr_draw_line(300, 200, 300, 200, 0x001F);
    const Image img = vk_parity::read_back();
    EXPECT_EQ(img[200 * 1024 + 300], 0x001F);
    int lit = 0;
    for (int y = 198; y <= 202; ++y)
        for (int x = 298; x <= 302; ++x) lit += img[size_t(y) * 1024 + size_t(x)] != 0;
    EXPECT_EQ(lit, 1);
}

TEST_F(VkDraw, OpaquePrimitivesShareABatchAndSemiTransparentOnesDoNot) {
    struct Run {
        const char *name;
        bool semi;
        uint64_t tex_flushes;
    } runs[] = {{"opaque", false, 1}, {"semi-transparent", true, 2}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.name);
        vk_flush_batches();
        gr_set_semi_transparency(r.semi, 1);
        const uint64_t before = s_draw_counts.tex;
        gr_draw_textured_triangle(0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, page15());
        gr_draw_textured_triangle(20, 0, 0, 0, 30, 0, 10, 0, 20, 10, 0, 10, 0, 0, page15());
        vk_flush_batches();
        EXPECT_EQ(s_draw_counts.tex - before, r.tex_flushes);
    }
    gr_set_semi_transparency(0, 0);
    const uint64_t before = s_draw_counts.geo;
    gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x1F);
    gr_draw_flat_rect(40, 40, 5, 5, 0x3E0);
    gr_draw_line(0, 50, 20, 60, 0x7C00);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x1F);
    vk_flush_batches();
    EXPECT_EQ(s_draw_counts.geo - before, 2u);
    gr_set_mask_bits(0, 0);
}

// One member of a timing record ("{...}") as a number.
uint64_t member(const std::string &record, const std::string &key) {
    const size_t at = record.find("\"" + key + "\":");
    if (at == std::string::npos) return ~uint64_t(0);
    return std::stoull(record.substr(at + key.size() + 3));
}

// The frame's timing record counts the drawing work of that frame: both
// batch kinds, the upload of a CPU write, a copy, the blit draws they bring
// and the pack pass a textured draw needs when it samples what the GPU drew
// into its page; the next frame, with no work, counts none.
TEST_F(VkDraw, TheFrameRecordCountsTheFramesDrawing) {
    vk_perf_reset();
    gr_vram_write(600, 300, 0x0042);
    gr_draw_flat_triangle(960, 0, 970, 0, 960, 10, 0x1F);  // inside the texture page
    gr_draw_textured_triangle(0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, page15());
    gr_copy_rect(100, 100, 200, 200, 16, 16);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    ASSERT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    char buf[2048];
    const std::string json(buf, size_t(vk_perf_json(buf, sizeof buf, 2)));
    const size_t split = json.find("},{");
    ASSERT_NE(split, std::string::npos) << json;
    const std::string busy = json.substr(0, split + 1), idle = json.substr(split + 2);
    EXPECT_GE(member(busy, "geo"), 1u) << busy;
    EXPECT_GE(member(busy, "tex"), 1u) << busy;
    EXPECT_GE(member(busy, "upload"), 1u) << busy;
    EXPECT_GE(member(busy, "blit"), 1u) << busy;
    EXPECT_GE(member(busy, "pack"), 1u) << busy;
    EXPECT_EQ(member(busy, "copy"), 1u) << busy;
    for (const char *key : {"pack", "blit", "upload", "copy", "geo", "tex"})
        EXPECT_EQ(member(idle, key), 0u) << key << " in " << idle;
}

// Mask bits as the GPU treats them: with check on, pixels whose bit 15 is
// set are not drawn over; with set on, drawn pixels get bit 15; a texel's
// own bit 15 is written whatever the set flag says.
TEST_F(VkDraw, MaskBitsProtectAndAreWrittenAsOnTheConsole) {
    // Rows 0-15 of columns 0-15: bit 15 set on every other column.
    Image start(1024 * 512, 0x0421);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; x += 2) start[size_t(y) * 1024 + size_t(x)] = 0x8000 | 0x0C63;
    // A 15-bit texture page at x 960: texel (0, 0) opaque with bit 15.
    start[960] = 0x801F;
    start[961] = 0x03E0;
    vk_parity::start_vulkan(start);

    gr_set_mask_bits(1, 1);
    gr_draw_flat_triangle(0, 0, 32, 0, 0, 32, 0x7C00);  // covers (0..15, 0..15)
    gr_set_mask_bits(0, 0);
    gr_draw_textured_rect(100, 100, 1, 1, 0, 0, 0, 0, page15());
    gr_draw_textured_rect(101, 100, 1, 1, 1, 0, 0, 0, page15());
    // The texel's bit 15 also protects its pixel from a later checked draw.
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(100, 100, 2, 1, 0x0001);
    gr_set_mask_bits(0, 0);

    const Image img = vk_parity::read_back();
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(img[size_t(x)], x % 2 ? 0x8000 | 0x7C00 : 0x8000 | 0x0C63) << "column " << x;
    EXPECT_EQ(img[100 * 1024 + 100], 0x801F);
    EXPECT_EQ(img[100 * 1024 + 101], 0x0001);
}

}  // namespace

namespace {

using test_common::count_of;

// A pipeline that cannot be made drops its batch (nothing is drawn with
// no pipeline bound), says so once, and is tried again on the next use.
TEST_F(VkDraw, AFailedPipelineDropsItsBatchAndIsReportedOnce) {
    const VkRenderPass pass = s_rpass;
    s_rpass = VK_NULL_HANDLE;  // pipeline creation cannot succeed without it
    gr_set_semi_transparency(1, 1);
    capture_begin();
    for (int i = 0; i < 2; ++i) {
        gr_draw_flat_rect(10, 10, 4, 4, 0x001F);
        vk_flush_batches();
    }
    const std::string text = capture_end();
    s_rpass = pass;
    EXPECT_EQ(count_of(text, "tessary: vulkan: graphics pipeline create failed\n"), 1u) << text;
    EXPECT_EQ(vk_parity::read_back()[10 * 1024 + 10], 0);
    gr_draw_flat_rect(10, 10, 4, 4, 0x001F);
    EXPECT_EQ(vk_parity::read_back()[10 * 1024 + 10], 0x001F);
    gr_set_semi_transparency(0, 0);
}

}  // namespace
