// The OpenGL drawing path's own rules: the vertex codes and the textured
// batching key, sampling limits and line quads (no GL needed); then on
// Mesa's software driver the depth the programs give the codes, the four
// blend modes over every pair of 5-bit values, batch sizes and breaks, the
// mask stencil after opaque batches, a zero-length line at 2x, the dither
// matrix, and who draws (GL, the CPU rasteriser or both) in each authority
// mode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gl_parity.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/gl/gl_draw.h"
#include "gpu/gl/gl_texture_banks.h"
#include "gpu/gl/gl_vertex.h"
#include "mods/mod_texture_banks.h"

namespace {

using namespace gl_detail;
using gl_parity::GlParity;
using gl_parity::Image;

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

TEST(GlVertexCodes, GeometryAndTexturedCodes) {
    // Base codes: mask bit and the dither flag's place.
    EXPECT_EQ(geo_vertex_code(0, 0, 0.0f, 0), 0.0f);
    EXPECT_EQ(geo_vertex_code(1, 0, 0.0f, 0), 1.0f);
    EXPECT_EQ(geo_vertex_code(0, 1, 0.0f, 0), 262144.0f);
    // Mask 1, dither-eligible, SZ 100: 262145 + 2 x 100.
    EXPECT_EQ(geo_vertex_code(1, 1, 100.0f, 0), 262345.0f);
    EXPECT_EQ(geo_vertex_code(0, 0, 100.0f, 1), 2.0f * (100 + 65536));
    // SZ above 65535: the far form, flags in the low bits of -a's pattern.
    const float far_geo = geo_vertex_code(1, 1, 70000.0f, 1);
    ASSERT_LT(far_geo, -1.5f);
    EXPECT_EQ(bits(-far_geo) & 7u, 7u);
    EXPECT_NEAR(from_bits(bits(-far_geo) & ~7u) - 2.0f, 70000.0f, 0.1f);
    EXPECT_EQ(kGeoDepthClearCode, -1.0f);

    EXPECT_EQ(tex_depth_code(0.0f, 0), 1.0f);
    EXPECT_EQ(tex_depth_code(500.0f, 1), -(500.0f + 65536.0f));
    EXPECT_EQ(tex_depth_code(500.0f, 0), -500.0f);
    const float far_tex = tex_depth_code(70000.0f, 1);
    ASSERT_GT(far_tex, 1.5f);
    EXPECT_EQ(bits(far_tex) & 7u, 2u);
    EXPECT_NEAR(from_bits(bits(far_tex) & ~7u) - 2.0f, 70000.0f, 0.1f);
}

TEST(GlVertexCodes, TexturedBatchingKey) {
    struct Case {
        int semi, check;
        int code;
        bool alone;
    } cases[] = {
        {-1, 0, 4, false},  {0, 0, 4, false}, {1, 0, 4, false},
        {3, 0, 4, false},   {2, 0, 2, true},  // subtractive: never in a single-pass batch
        {-1, 1, -1, false}, {0, 1, 0, true},  {3, 1, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.semi * 10 + c.check);
        const uint64_t k = gl_batch_classify(c.semi, c.check, 0);
        EXPECT_EQ(int(int32_t(uint32_t(k))), c.code);
        EXPECT_EQ((k >> 32) != 0, c.alone);
    }
    // A texture bank that allows batching keeps modes 0, 1 and 3 together
    // under the LLE policy only.
    EXPECT_EQ(gl_batch_policy_lle(1, 0, 1) >> 32, 0u);
    EXPECT_EQ(gl_batch_policy_lle(1, 0, 0) >> 32, 1u);
    EXPECT_EQ(uint32_t(gl_batch_policy_lle(-1, 0, 0)), uint32_t(-1));
}

TEST(GlVertexCodes, SamplingLimits) {
    // u grows only along x, 0 at the left edge to 16 at the right.
    const int xs[3] = {10, 26, 10}, ys[3] = {10, 10, 26};
    int bump[2];
    {
        const int us[3] = {0, 16, 0}, vs[3] = {0, 0, 16};
        const UvLimits l = triangle_uv_limits(xs, ys, us, vs, false, bump);
        EXPECT_EQ(l.u0, 0);
        EXPECT_EQ(l.u1, 15);
        EXPECT_EQ(l.v0, 0);
        EXPECT_EQ(l.v1, 15);
        EXPECT_EQ(bump[0], 0);
        EXPECT_EQ(bump[1], 0);
    }
    {  // mirrored: u falls from 16 to 0 along x
        const int us[3] = {16, 0, 16}, vs[3] = {0, 0, 16};
        const UvLimits l = triangle_uv_limits(xs, ys, us, vs, false, bump);
        EXPECT_EQ(l.u0, 1);
        EXPECT_EQ(l.u1, 16);
        EXPECT_EQ(bump[0], 1);
        EXPECT_EQ(bump[1], 0);
    }
    {  // coordinates across a 256 block; a perspective weight keeps min and max
        const int us[3] = {200, 300, 200}, vs[3] = {5, 5, 9};
        const UvLimits l = triangle_uv_limits(xs, ys, us, vs, false, bump);
        EXPECT_EQ(l.u0, 0);
        EXPECT_EQ(l.u1, 255);
        const UvLimits p = triangle_uv_limits(xs, ys, us, vs, true, bump);
        EXPECT_EQ(p.v0, 5);
        EXPECT_EQ(p.v1, 9);
        EXPECT_EQ(bump[1], 0);
    }
    const UvLimits r = rect_uv_limits(4, 100, 20, 90);
    EXPECT_EQ(r.u0, 4);
    EXPECT_EQ(r.u1, 19);
    EXPECT_EQ(r.v0, 91);
    EXPECT_EQ(r.v1, 100);
    const UvLimits same = rect_uv_limits(7, 7, 7, 7);
    EXPECT_EQ(same.u0, 7);
    EXPECT_EQ(same.u1, 7);
}

TEST(GlVertexCodes, LineQuads) {
    GeoVertex q[6];
    // A zero-length line is the pixel's square.
    const GeoVertex p{5, 5, 0.1f, 0.2f, 0.3f, 1.0f};
    line_to_quad(p, p, q);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const GeoVertex &v : q) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
        EXPECT_EQ(v.r, 0.1f);
        EXPECT_EQ(v.a, 1.0f);
    }
    EXPECT_EQ(x0, 5.0f);
    EXPECT_EQ(x1, 6.0f);
    EXPECT_EQ(y0, 5.0f);
    EXPECT_EQ(y1, 6.0f);
    // A y-major line: half a pixel beyond each end along y, the ends' colours.
    const GeoVertex a{2, 0, 1, 0, 0, 0}, b{4, 10, 0, 1, 0, 0};
    line_to_quad(a, b, q);
    EXPECT_FLOAT_EQ(q[0].y, 0.0f);
    EXPECT_FLOAT_EQ(q[5].y, 11.0f);
    EXPECT_FLOAT_EQ(q[0].x, 2.5f - 0.1f - 0.5f);
    EXPECT_EQ(q[0].r, 1.0f);
    EXPECT_EQ(q[5].g, 1.0f);
}

// ---- On the software driver ---------------------------------------------

uint16_t grey(int k) { return uint16_t(k | (k << 5) | (k << 10)); }

int expected_blend(int mode, int b, int f) {
    switch (mode) {
        case 0:
            return (b + f) / 2;
        case 1:
            return std::min(31, b + f);
        case 2:
            return std::max(0, b - f);
        default:
            return std::min(31, b + f / 4);
    }
}

class GlDraw : public GlParity {
protected:
    void SetUp() override {
        GlParity::SetUp();
        if (IsSkipped()) return;
        up(scale_);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        std::memset(vram, 0, sizeof vram);
        gpu_reset_state(0);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
    }
    Image read() { return gl_parity::read_gl_vram(); }
    int scale_ = 1;
};

// Every (B, F) pair of 5-bit values in each mode, with the destination B
// and the incoming F in all three channels: flat rectangles, textured
// sprites in one dual-source pass, and textured sprites in two draws (mask
// check on).
TEST_F(GlDraw, BlendModesOverEveryPairOfFiveBitValues) {
    // Destination rows: B = row; a 15-bit texture whose texel (u, v) is
    // grey u with STP, at (512, 256).
    std::vector<uint16_t> dest(64 * 32), tex(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) tex[size_t(y) * 32 + x] = uint16_t(grey(x) | 0x8000);
    gr_vram_transfer_in(512, 256, 32, 32, tex.data());
    for (int m = 0; m < 4; ++m)
        for (int band = 0; band < 3; ++band)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) gr_vram_write(64 * m + x, 64 * band + y, grey(y));
    const int tex_page = 8 | (1 << 4) | (2 << 7);
    for (int m = 0; m < 4; ++m) {
        gr_set_semi_transparency(1, m);
        for (int b = 0; b < 32; ++b)
            for (int f = 0; f < 32; ++f) gr_draw_flat_rect(64 * m + f, b, 1, 1, grey(f));
        gr_draw_textured_rect(64 * m, 64, 32, 32, 0, 0, 0, 0, tex_page);
        gr_set_mask_bits(0, 1);
        gr_draw_textured_rect(64 * m, 128, 32, 32, 0, 0, 0, 0, tex_page);
        gr_set_mask_bits(0, 0);
    }
    const Image v = read();
    int bad = 0;
    for (int m = 0; m < 4; ++m)
        for (int band = 0; band < 3; ++band)
            for (int b = 0; b < 32; ++b)
                for (int f = 0; f < 32; ++f) {
                    const uint16_t want = uint16_t(grey(expected_blend(m, b, f)) | (band ? 0x8000 : 0));
                    const uint16_t got = v[size_t(64 * band + b) * 1024 + size_t(64 * m + f)];
                    if (got != want && bad++ < 8)
                        ADD_FAILURE() << "mode " << m << " band " << band << " B " << b << " F " << f
                                      << ": 0x" << std::hex << got << " want 0x" << want;
                }
    EXPECT_EQ(bad, 0);
}

TEST_F(GlDraw, BatchesFlushWhenFullAndWhenThePrimitiveKindChanges) {
    const uint64_t total = s_batch_total, full = s_batch_reason[6];
    for (int i = 0; i < 2730; ++i) gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2);
    EXPECT_EQ(s_tb_n, 8190);
    EXPECT_EQ(s_batch_total, total);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2);
    EXPECT_EQ(s_batch_total, total + 1);
    EXPECT_EQ(s_batch_reason[6], full + 1);
    EXPECT_EQ(s_tb_n, 3);
    // Untextured after textured, and back.
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
    EXPECT_EQ(s_tb_n, 0);
    EXPECT_EQ(s_batch_total, total + 2);
    EXPECT_EQ(s_fb_n, 3);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2);
    EXPECT_EQ(s_fb_n, 0);
    EXPECT_EQ(s_tb_n, 3);

    // A subtractive primitive is drawn alone: the batch before it is
    // flushed, and so is its own.
    const uint64_t alone = s_batch_reason[0];
    gr_set_semi_transparency(1, 2);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2);
    EXPECT_EQ(s_batch_reason[0], alone + 1);
    EXPECT_EQ(s_tb_n, 0);
    EXPECT_EQ(s_batch_total, total + 4);
    // Modes 0, 1 and 3 share the opaque primitives' dual-source batch.
    gr_set_semi_transparency(1, 1);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2);
    gr_set_semi_transparency(0, 0);
    gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2);
    EXPECT_EQ(s_tb_semi, 4);
    EXPECT_EQ(s_tb_n, 6);
}

TEST_F(GlDraw, OpaqueTexturedBatchWithoutTheSetFlagInvalidatesTheMaskStencil) {
    s_stencil_valid = 1;
    gr_set_mask_bits(1, 0);
    gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 480, 2);
    flush_batches(kFlushReadback);
    EXPECT_EQ(s_stencil_valid, 1);
    gr_set_mask_bits(0, 0);
    gr_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 480, 2);
    flush_batches(kFlushReadback);
    EXPECT_EQ(s_stencil_valid, 0);
    // Mask checking switched on rebuilds it.
    gr_set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_valid, 1);
    gr_set_mask_bits(0, 0);
}

class GlDraw2x : public GlDraw {
protected:
    GlDraw2x() { scale_ = 2; }
};

TEST_F(GlDraw2x, ZeroLengthLineCoversItsPixel) {
    gr_draw_line(5, 5, 5, 5, 0x7FFF);
    const Image v = read();
    int others = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (i != 5 * 1024 + 5) others += v[i] != 0;
    EXPECT_EQ(v[5 * 1024 + 5], 0x7FFF);
    EXPECT_EQ(others, 0);
    // On the 2x surface: exactly the pixel's 2 x 2 block.
    std::vector<uint32_t> hr(2048 * 1024);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glReadPixels(0, 0, 2048, 1024, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int lit = 0;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 2048; ++x)
            if (hr[size_t(y) * 2048 + x] & 0xFFFFFF) {
                ++lit;
                EXPECT_TRUE(x >= 10 && x <= 11 && y >= 10 && y <= 11) << x << "," << y;
            }
    EXPECT_EQ(lit, 4);
}

// The console's 4 x 4 dither matrix, rows by y, columns by x.
const int kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// A shaded textured quad whose texel is 16 per channel leaves the 8-bit
// colour c unchanged before dithering, so each pixel shows
// floor((c + M) / 8) for its matrix entry M.
TEST_F(GlDraw, DitherFollowsTheConsoleMatrix) {
    s_dither_mode = 1;
    dither_apply_uniforms();
    gr_set_dither(1);
    const uint16_t texel = grey(16);
    std::vector<uint16_t> tex(8 * 8, texel);
    gr_vram_transfer_in(512, 0, 8, 8, tex.data());
    for (int r = 0; r < 8; ++r) {
        const uint32_t c8 = uint32_t(96 + r);  // 12 x 8 + r
        const uint32_t c = c8 | (c8 << 8) | (c8 << 16);
        const int x = 32 * r;
        gr_draw_shaded_textured_triangle(x, 0, 0, 0, c, x + 16, 0, 7, 0, c, x, 16, 0, 7, c, 0, 0,
                                         8 | (2 << 7), 0);
        gr_draw_shaded_textured_triangle(x + 16, 0, 7, 0, c, x, 16, 0, 7, c, x + 16, 16, 7, 7, c, 0, 0,
                                         8 | (2 << 7), 0);
    }
    const Image v = read();
    int bad = 0;
    for (int r = 0; r < 8; ++r)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int k = std::clamp((96 + r + kMatrix[y & 3][(32 * r + x) & 3]) >> 3, 0, 31);
                if (v[size_t(y) * 1024 + size_t(32 * r + x)] != grey(k)) ++bad;
            }
    EXPECT_EQ(bad, 0);
}

class GlDraw4x : public GlDraw {
protected:
    GlDraw4x() { scale_ = 4; }
};

// At 4x, mode 1 applies one matrix entry to each native pixel's 4 x 4
// block; mode 2 one entry to each surface pixel.
TEST_F(GlDraw4x, DitherCellsFollowTheNativeGridOrTheSurfaceGrid) {
    gr_set_dither(1);
    const uint16_t c = grey(16);  // 8-bit 128: M < 0 gives 15, else 16
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        s_dither_mode = mode;
        dither_apply_uniforms();
        gr_draw_gouraud_triangle(0, 0, c, 16, 0, c, 0, 16, c);
        gr_draw_gouraud_triangle(16, 0, c, 0, 16, c, 16, 16, c);
        flush_batches(kFlushReadback);
        std::vector<uint32_t> hr(64 * 64);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, hr.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        int bad = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int m = mode == 1 ? kMatrix[(y / 4) & 3][(x / 4) & 3] : kMatrix[y & 3][x & 3];
                const uint32_t k = m < 0 ? 15u : 16u;
                if ((hr[size_t(y) * 64 + x] & 0xFF) != 8 * k) ++bad;
            }
        EXPECT_EQ(bad, 0);
    }
}

// The programs' depth for the codes: a depth-clear vertex on the far plane,
// SZ 256 in the middle, SZ 70000 (far form) just before the far plane.
TEST_F(GlDraw, GeometryCodesGiveTheirDepth) {
    struct Case {
        float a;
        float depth;
    } cases[] = {
        {kGeoDepthClearCode, 1.0f},
        {geo_vertex_code(0, 0, 256.0f, 0), 0.5f},
        {geo_vertex_code(1, 0, 70000.0f, 0), (1.0f + (1.0f - 512.0f / 70256.0f)) / 2.0f},
        {geo_vertex_code(0, 0, 0.0f, 0), 0.5f},
    };
    hr_begin(false);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    for (const Case &c : cases) {
        const GeoVertex v[3] = {{0, 0, 1, 1, 1, c.a}, {8, 0, 1, 1, 1, c.a}, {0, 8, 1, 1, 1, c.a}};
        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        float depth = -1.0f;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_NEAR(depth, c.depth, 1e-5) << c.a;
    }
    glDepthFunc(GL_LESS);
    draw_state_rest();
}

// ---- Who draws ------------------------------------------------------------

struct Spy {
    int calls = 0;
    int faithful_seen = -1;
    uint64_t gl_prims_before = 0;
} g_spy;
int g_faithful = 0;

void note() {
    ++g_spy.calls;
    g_spy.faithful_seen = g_faithful;
    g_spy.gl_prims_before = s_scene_prims;
}
void spy_flat(int, int, int, int, int, int, uint16_t) { note(); }
void spy_gouraud(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) { note(); }
void spy_tex(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int) { note(); }
void spy_shaded_tex(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int, uint32_t,
                    int, int, int, int) {
    note();
}
void spy_rect(int, int, int, int, uint16_t) { note(); }
void spy_tex_rect(int, int, int, int, int, int, int, int, int) { note(); }
void spy_tex_rect_scaled(int, int, int, int, int, int, int, int, int, int, int) { note(); }
void spy_line(int, int, int, int, uint16_t) { note(); }
void spy_shaded_line(int, int, uint16_t, int, int, uint16_t) { note(); }
int spy_faithful() { return g_faithful; }
void spy_set_faithful(int on) { g_faithful = on; }

TEST_F(GlDraw, WhoDrawsInEachAuthorityMode) {
    const GlCpuRaster keep = s_cpu_raster;
    s_cpu_raster = GlCpuRaster{spy_flat,        spy_gouraud,         spy_tex,  spy_shaded_tex,  spy_rect,
                               spy_tex_rect,    spy_tex_rect_scaled, spy_line, spy_shaded_line, spy_faithful,
                               spy_set_faithful};
    enum Who { kGl, kCpuThenGl, kGlThenCpu };
    struct Row {
        int dual, hd, d24, pass, fg;
        Who untextured, textured;
    } rows[] = {
        {0, 0, 0, 0, 0, kGl, kGl},
        {1, 0, 0, 0, 0, kCpuThenGl, kCpuThenGl},
        {0, 1, 0, 0, 0, kCpuThenGl, kGlThenCpu},
        {0, 0, 1, 0, 0, kCpuThenGl, kCpuThenGl},
        {0, 1, 1, 0, 0, kCpuThenGl, kGlThenCpu},
        {1, 0, 0, 1, 0, kGl, kGl},
        {1, 0, 0, 0, 1, kGl, kGl},
        {0, 1, 0, 1, 0, kGl, kGl},
        {0, 0, 1, 1, 0, kCpuThenGl, kCpuThenGl},
    };
    using Draw = std::function<void()>;
    const Draw untextured[] = {
        [] { gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 1); },
        [] { gr_draw_gouraud_triangle(0, 0, 1, 8, 0, 2, 0, 8, 3); },
        [] { gr_draw_flat_rect(0, 0, 8, 8, 1); },
        [] { gr_draw_line(0, 0, 8, 3, 1); },
        [] { gr_draw_shaded_line(0, 0, 1, 8, 3, 2); },
    };
    const Draw textured[] = {
        [] { gr_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 2); },
        [] { gr_draw_shaded_textured_triangle(0, 0, 0, 0, 1, 8, 0, 8, 0, 2, 0, 8, 0, 8, 3, 0, 480, 2, 0); },
        [] { gr_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 480, 2); },
        [] { gr_draw_textured_rect_scaled(0, 0, 8, 8, 0, 0, 4, 4, 0, 480, 2); },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "dual " << r.dual << " hd " << r.hd << " d24 " << r.d24 << " pass "
                                        << r.pass << " fg " << r.fg);
        s_cpu_auth_dual = r.dual;
        s_hd_native_authority = r.hd;
        s_depth24_skip_up = r.d24;
        g_gpu.display_depth = uint32_t(r.d24);  // the display the mode follows
        s_pass_active = r.pass;
        s_fg_drawing = r.fg;
        for (int kind = 0; kind < 2; ++kind) {
            const Who want = kind == 0 ? r.untextured : r.textured;
            const std::vector<Draw> draws =
                kind == 0 ? std::vector<Draw>(std::begin(untextured), std::end(untextured))
                          : std::vector<Draw>(std::begin(textured), std::end(textured));
            for (size_t i = 0; i < draws.size(); ++i) {
                SCOPED_TRACE(testing::Message() << (kind ? "textured " : "untextured ") << i);
                g_spy = Spy{};
                g_faithful = 0;
                const uint64_t before = s_scene_prims;
                draws[i]();
                EXPECT_GT(s_scene_prims, before);  // GL drew
                EXPECT_EQ(g_spy.calls, want == kGl ? 0 : 1);
                if (want == kCpuThenGl) {
                    EXPECT_EQ(g_spy.gl_prims_before, before);
                }
                if (want == kGlThenCpu) {
                    EXPECT_GT(g_spy.gl_prims_before, before);
                }
                if (want != kGl) {
                    EXPECT_EQ(g_spy.faithful_seen, r.hd);
                }
                EXPECT_EQ(g_faithful, 0);  // restored
            }
        }
    }
    s_cpu_auth_dual = s_hd_native_authority = s_depth24_skip_up = s_pass_active = s_fg_drawing = 0;
    g_gpu.display_depth = 0;

    // Without GL the CPU rasteriser draws everything (faithful in HD mode).
    flush_batches(kFlushReadback);
    s_raster_ok = 0;
    s_hd_native_authority = 1;
    for (const Draw *list : {untextured, textured}) {
        const size_t n = list == untextured ? std::size(untextured) : std::size(textured);
        for (size_t i = 0; i < n; ++i) {
            g_spy = Spy{};
            const uint64_t before = s_scene_prims;
            list[i]();
            EXPECT_EQ(g_spy.calls, 1);
            EXPECT_EQ(g_spy.faithful_seen, 1);
            EXPECT_EQ(s_scene_prims, before);
        }
    }
    s_hd_native_authority = 0;
    s_raster_ok = 1;
    s_cpu_raster = keep;
}

// A mod texture bank: once the backend's hooks are attached the GPU core can
// select it, and the textured primitives that follow read their texels from
// the bank's image instead of VRAM (here VRAM holds nothing there, which is
// transparent); selecting bank 0 goes back to VRAM; forgetting the bank
// drops it, and a bank without pixels cannot be selected.
TEST_F(GlDraw, ATextureBankIsDrawnInPlaceOfVram) {
    const GpuRendererHooks keep = g_gpu_renderer_hooks;
    gl_attach_machine_hooks();
    EXPECT_EQ(g_gpu_renderer_hooks.gl_renderer_select_texture_bank, gl_renderer_select_texture_bank);
    EXPECT_EQ(g_gpu_renderer_hooks.gl_renderer_texture_banks_supported, gl_renderer_texture_banks_supported);
    ASSERT_EQ(g_gpu_renderer_hooks.gl_renderer_texture_banks_supported(), 1);

    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    std::vector<uint16_t> image(64 * 64, uint16_t(0x7C1F));  // a 15-bit page of magenta at (0, 0)
    ASSERT_EQ(psx_mod_define_texture_bank(7, 64, 64, image.data()), 1);
    const auto sprite = [] {
        // A raw 15-bit triangle from page 0 over (100, 300)-(132, 332).
        gr_set_color_modulation(128, 128, 128, 1);
        gr_draw_shaded_textured_triangle(100, 300, 0, 0, 0x808080, 132, 300, 32, 0, 0x808080, 100, 332, 0, 32,
                                         0x808080, 0, 0, 2 << 7, 1);
        gr_set_color_modulation(128, 128, 128, 0);
    };
    ASSERT_EQ(g_gpu_renderer_hooks.gl_renderer_select_texture_bank(7), 1);
    sprite();
    ASSERT_EQ(g_gpu_renderer_hooks.gl_renderer_select_texture_bank(0), 1);
    Image v = read();
    EXPECT_EQ(v[size_t(305) * 1024 + 105], 0x7C1F);
    EXPECT_EQ(v[size_t(305) * 1024 + 140], 0);

    // Bank 0: VRAM's texels again (green at page 0 now).
    std::vector<uint16_t> green(64 * 64, uint16_t(0x03E0));
    gr_vram_transfer_in(0, 0, 64, 64, green.data());
    sprite();
    v = read();
    EXPECT_EQ(v[size_t(305) * 1024 + 105], 0x03E0);

    // Forgotten: the renderer drops its texture and the bank has no pixels.
    ASSERT_EQ(psx_mod_forget_texture_bank_range(7, 1), 1);
    EXPECT_EQ(g_gpu_renderer_hooks.gl_renderer_select_texture_bank(7), 0);
    EXPECT_EQ(gl_detail::s_selected_bank_tex, 0u);
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    g_gpu_renderer_hooks = keep;
}

}  // namespace
