// High-resolution window tiles and PGXP seams: the 64-column grid, merging
// into one tile, separate tiles under a budget and the refusal of a fifth,
// the memory estimate, what earlier tiles held surviving a merge, the seam
// width per mode and scale, the expansion of a triangle and the depths of
// its new vertices, PGXP depth tests and clears replayed into a tile, and
// copies that keep the tile's detail; the render pass's narrowing of the
// drawing area and band rows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_parity.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_scale_info.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_vertex.h"

namespace {

using namespace gl_detail;
using gl_parity::GlParity;

TEST(HiresTiles, MemoryEstimate) {
    EXPECT_EQ(hiw_tile_bytes(320, 4), 320ull * 4096ull * 16ull);
    EXPECT_EQ(hiw_tile_bytes(320, 4) / 1048576ull, 20ull);
    EXPECT_EQ(hiw_tile_bytes(64, 1), 262144ull);
}

// The queue's arrays: 256 commands at first, then doubling; a vertex
// store of 65536 words, or for a larger first request the first power of
// two from 131072 that holds it, doubling after; vertices copied as given.
TEST(HiresQueue, ArraysGrowAndKeepWhatWasQueued) {
    std::free(s_hq);
    std::free(s_hq_v);
    s_hq = nullptr;
    s_hq_v = nullptr;
    s_hq_n = s_hq_cap = 0;
    s_hq_vn = s_hq_vcap = 0;
    std::vector<uint32_t> words(27 * 3000);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u);
    GlHiresCmd *c = hiw_enqueue(1, words.data(), 3000, 27);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(s_hq_cap, 256);
    EXPECT_EQ(s_hq_vcap, 131072u);
    EXPECT_EQ(c->kind, 1);
    EXPECT_EQ(c->count, 3000);
    EXPECT_EQ(c->first, 0u);
    EXPECT_EQ(std::memcmp(s_hq_v, words.data(), words.size() * 4), 0);
    // 81000 words used; 60000 more double the store.
    ASSERT_NE(hiw_enqueue(2, words.data(), 10000, 6), nullptr);
    EXPECT_EQ(s_hq_vcap, 262144u);
    EXPECT_EQ(s_hq[1].first, 81000u);
    EXPECT_EQ(s_hq_v[81000 + 5], words[5]);
    for (int i = 2; i < 257; ++i) ASSERT_NE(hiw_enqueue(2, words.data(), 3, 6), nullptr);
    EXPECT_EQ(s_hq_n, 257);
    EXPECT_EQ(s_hq_cap, 512);
    EXPECT_EQ(hiw_enqueue(2, words.data(), 0, 6), nullptr);
    hiw_forget();
    EXPECT_EQ(s_hq_n, 0);
    EXPECT_EQ(s_hq_vn, 0u);
}

// A capture is made at the window's size fitted to the aspect when that is
// smaller than the size asked for.
TEST(HiresQueue, CaptureSizeFitsTheWindow) {
    struct Case {
        int w, h, win_w, win_h, num, den, out_w, out_h;
    } cases[] = {
        {2560, 1920, 1920, 1080, 4, 3, 1440, 1080},  // wide window: the width follows
        {2560, 1920, 800, 1200, 4, 3, 800, 600},     // tall window: the height follows
        {640, 480, 1920, 1080, 4, 3, 640, 480},      // already smaller
        {2560, 1440, 1920, 1080, 16, 9, 1920, 1080},
        {640, 480, 0, 1080, 4, 3, 640, 480},  // no window
        {640, 480, 1, 1, 4, 3, 640, 480},     // a fit of no pixels
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        hiw_capture_fit(c.w, c.h, c.win_w, c.win_h, c.num, c.den, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(h, c.out_h) << c.win_w << "x" << c.win_h;
    }
}

// Window mode on a scale-1 surface, with tiles at an output scale.
class GlHiw : public GlParity {
protected:
    void window(int out_scale, uint64_t budget) {
        up(1);
        keep_budget_ = s_vram_budget;
        s_hiw = 1;
        s_out_scale = out_scale;
        s_vram_budget = budget;
        s_hiw_refused_logged = 0;
    }
    void TearDown() override {
        if (s_hiw) {
            hiw_free_all();
            s_hiw = 0;
            s_out_scale = s_hr_scale;
            s_vram_budget = keep_budget_;
        }
        GlParity::TearDown();
    }
    std::vector<std::pair<int, int>> tiles() {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < s_hiw_n; ++i) out.emplace_back(s_hiw_t[i].x0, s_hiw_t[i].x1);
        return out;
    }
    uint64_t keep_budget_ = 0;
};

using Tiles = std::vector<std::pair<int, int>>;

TEST_F(GlHiw, GridAndMerging) {
    window(2, 0);
    const uint64_t grows = s_hiw_grows;  // the count runs for the process
    testing::internal::CaptureStdout();
    EXPECT_EQ(hiw_ensure(100, 300), 0);
    const std::string made = testing::internal::GetCapturedStdout();
    EXPECT_EQ(made, "tessary: GL high-resolution window x=[64,320) at 2x: 512x1024 (4 MiB; 1 tile)\n");
    EXPECT_EQ(tiles(), (Tiles{{64, 320}}));
    // Held already: no new tile.
    EXPECT_EQ(hiw_ensure(64, 320), 0);
    EXPECT_EQ(s_hiw_grows - grows, 1u);
    // Beyond it: one tile spanning both.
    EXPECT_EQ(hiw_ensure(256, 640), 0);
    EXPECT_EQ(tiles(), (Tiles{{64, 640}}));
    EXPECT_EQ(hiw_ensure(-20, 2000), 0);
    EXPECT_EQ(tiles(), (Tiles{{0, 1024}}));
    EXPECT_EQ(hiw_ensure(30, 30), -1);
    s_hiw = 0;
    EXPECT_EQ(hiw_ensure(0, 64), -1);
    s_hiw = 1;
}

TEST_F(GlHiw, SeparateTilesUnderABudgetAndNoFifth) {
    // At 2x a 64-column tile is 1 MiB; a budget of 4 MiB refuses every
    // merge spanning the gaps but takes four separate tiles.
    window(2, 4ull * 1048576ull);
    testing::internal::CaptureStdout();
    for (int x : {0, 256, 512, 768}) EXPECT_GE(hiw_ensure(x, x + 64), 0) << x;
    EXPECT_EQ(tiles(), (Tiles{{0, 64}, {256, 320}, {512, 576}, {768, 832}}));
    EXPECT_EQ(hiw_ensure(900, 964), -1);
    EXPECT_EQ(hiw_ensure(960, 1024), -1);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string refusal =
        "tessary: GL high-resolution window [896,1024) at 2x does not fit beside 4 tiles";
    EXPECT_NE(text.find(refusal), std::string::npos) << text;
    EXPECT_NE(text.find("4 MiB budget); that display presents at 1x\n"), std::string::npos) << text;
    // Printed once.
    EXPECT_EQ(text.find("does not fit", text.find("does not fit") + 1), std::string::npos);
    EXPECT_EQ(s_hiw_n, 4);
    // A request overlapping two tiles merges only those two.
    s_vram_budget = 0;
    testing::internal::CaptureStdout();
    EXPECT_GE(hiw_ensure(40, 280), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_hiw_n, 1);
}

// The scale report describes the tile that holds the span the last present
// asked for (its width times the output scale wide), else the first tile.
TEST_F(GlHiw, TheScaleReportNamesTheTileOfTheLastPresentedSpan) {
    window(2, 4ull * 1048576ull);
    testing::internal::CaptureStdout();
    for (int x : {0, 256, 512, 768}) ASSERT_GE(hiw_ensure(x, x + 64), 0) << x;
    GLuint tex = 0;
    float tw = 0, th = 0;
    int sx = 0, scale = 0;
    hiw_present_source(520, 40, &tex, &tw, &th, &sx, &scale);
    EXPECT_EQ(sx, 8);
    EXPECT_EQ(scale, 2);
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.window_tiles, 4);
    EXPECT_EQ(info.window_x, 512);
    EXPECT_EQ(info.window_w, 64);
    EXPECT_EQ(info.window_fbo_w, 128);
    EXPECT_EQ(info.window_fbo_h, 1024);
    // A span no tile holds (and none can be made for under the budget).
    hiw_present_source(900, 64, &tex, &tw, &th, &sx, &scale);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scale, 1);
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.window_x, 0);
    EXPECT_EQ(info.window_w, 64);
}

// A full-VRAM surface for a scale change: complete at 2x, and nothing
// left behind when the GPU cannot make it.
TEST_F(GlHiw, FullSurfaceAllocation) {
    up(1);
    GLuint tex = 0, rb = 0, fbo = 0;
    ASSERT_TRUE(hr_alloc_surface(2, &tex, &rb, &fbo));
    EXPECT_NE(tex, 0u);
    EXPECT_NE(rb, 0u);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    EXPECT_EQ(p_glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 2048);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    p_glDeleteRenderbuffers(1, &rb);
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    EXPECT_FALSE(hr_alloc_surface(max / 512 + 1, &tex, &rb, &fbo));
    EXPECT_EQ(tex, 0u);
    EXPECT_EQ(rb, 0u);
    EXPECT_EQ(fbo, 0u);
}

TEST_F(GlHiw, MergeKeepsHighResolutionContent) {
    window(2, 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(hiw_ensure(0, 64), 0);
    // Paint one output pixel of the tile that the scale-1 surface cannot hold.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hiw_t[0].fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(21, 7, 1, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_EQ(hiw_ensure(0, 200), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(tiles(), (Tiles{{0, 256}}));
    uint32_t px[2] = {0, 0};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hiw_t[0].fbo);
    glReadPixels(20, 7, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_NE(px[0], 0xFF0000FFu);
}

// A running render pass narrows the drawing area and the band rows to its
// rectangle, [64, 384) x [100, 300) here; without one nothing changes.
TEST(PassClip, AreasAndBandRows) {
    const struct {
        int active;
        int x1, y1, x2, y2;      // drawing area
        int wx1, wy1, wx2, wy2;  // narrowed
        int top, height;         // its band rows
    } cases[] = {
        {0, -5, -3, 2000, 600, -5, -3, 2000, 600, 0, 512},
        {1, 0, 0, 1023, 511, 64, 100, 383, 299, 100, 200},
        {1, 200, 250, 500, 400, 200, 250, 383, 299, 250, 50},
        {1, 0, -10, 1023, 150, 64, 100, 383, 150, 100, 51},
        {1, 0, 0, 50, 50, 64, 100, 50, 50, 100, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        gl_render_pass_clip(c.active, 64, 100, 320, 200);
        int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        pass_clip_area(&x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, c.wx1);
        EXPECT_EQ(y1, c.wy1);
        EXPECT_EQ(x2, c.wx2);
        EXPECT_EQ(y2, c.wy2);
        int top = -1, height = -1;
        area_rows(y1, y2, &top, &height);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(height, c.height);
    }
    // A wide command's band takes the pass's rows outside window mode; in
    // window mode it keeps the rows of its drawing area.
    gl_render_pass_clip(1, 64, 100, 320, 200);
    const int keep_hiw = s_hiw;
    for (const int hiw : {0, 1}) {
        s_hiw = hiw;
        GlHiresCmd cmd{};
        cmd.y1 = 0;
        cmd.y2 = 511;
        hiw_wide_set(&cmd, 0);
        EXPECT_EQ(cmd.band_y, hiw ? 0 : 100) << hiw;
        EXPECT_EQ(cmd.band_h, hiw ? 512 : 200) << hiw;
    }
    s_hiw = keep_hiw;
    gl_render_pass_clip(0, 0, 0, 0, 0);
    int x1 = 0, y1 = 0, x2 = 1023, y2 = 511;
    pass_clip_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1 + y1 + x2 + y2, 0 + 0 + 1023 + 511);
}

// Drawing on the high-resolution surface during a pass changes only the
// pass's rectangle.
TEST_F(GlHiw, RenderPassKeepsDrawingInsideItsRectangle) {
    up(2);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    const gl_parity::Image start = gl_parity::noise(31337);
    std::memcpy(vram, start.data(), sizeof vram);
    gpu_reset_state(0);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    s_stencil_valid = 1;
    gr_set_draw_area(0, 0, 1023, 511);
    gl_render_pass_clip(1, 64, 100, 320, 200);
    gr_draw_flat_rect(0, 0, 512, 400, 0x001F);
    const gl_parity::Image out = gl_parity::read_gl_vram();
    gl_render_pass_clip(0, 0, 0, 0, 0);
    for (const auto &p : {std::pair{64, 100}, std::pair{383, 299}, std::pair{200, 200}})
        EXPECT_EQ(out[p.second * 1024 + p.first], 0x001F) << p.first << "," << p.second;
    for (const auto &p : {std::pair{63, 150}, std::pair{384, 150}, std::pair{200, 99}, std::pair{200, 300},
                          std::pair{10, 10}})
        EXPECT_EQ(out[p.second * 1024 + p.first], start[p.second * 1024 + p.first])
            << p.first << "," << p.second;
}

// The output-scale pixels of VRAM columns [0, 320) x rows [0, 240) after
// one stream: from the full-VRAM surface, or in window mode from the tile
// that presentation shows.
class GlHiwPicture : public gl_test::GlWindow {
protected:
    void TearDown() override {
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        unsetenv("PSX_GL_HIRES_WINDOW");
        gl_test::GlWindow::TearDown();
        glb_set_scale(1);
        sw_renderer_init(vram);
    }
    std::vector<uint32_t> picture(bool window, const gl_parity::Image &start,
                                  const std::function<void()> &stream, gl_parity::Image *native = nullptr) {
        setenv("PSX_GL_HIRES_WINDOW", window ? "1" : "0", 1);
        glb_init(vram);
        glb_set_scale(2);
        std::string text;
        EXPECT_NE(bring_up(&text), 0) << text;
        EXPECT_EQ(s_hiw, window ? 1 : 0);
        EXPECT_EQ(s_out_scale, 2);
        EXPECT_EQ(s_hr_scale, window ? 1 : 2);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        std::memcpy(vram, start.data(), sizeof vram);
        gpu_reset_state(0);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        s_stencil_valid = 1;
        testing::internal::CaptureStdout();
        GLuint tex = 0;
        float tw = 0, th = 0;
        int sx = -1, scale = 0;
        // Presentation makes the displayed columns' tile before the frame.
        hiw_present_source(0, 320, &tex, &tw, &th, &sx, &scale);
        stream();
        flush_batches(kFlushReadback);
        flush_cpu_upload();
        hiw_present_source(0, 320, &tex, &tw, &th, &sx, &scale);
        testing::internal::GetCapturedStdout();
        GLuint fbo = s_hr_fbo;
        if (window) {
            EXPECT_EQ(s_hiw_n, 1);
            EXPECT_EQ(tex, s_hiw_t[0].tex);
            EXPECT_EQ(scale, 2);
            EXPECT_EQ(sx, 0);
            fbo = s_hiw_t[0].fbo;
        }
        std::vector<uint32_t> px(640 * 480);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        if (native) *native = gl_parity::read_gl_vram();
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_renderer_shutdown();
        return px;
    }
};

TEST_F(GlHiwPicture, TilesShowWhatTheFullSurfaceShows) {
    const gl_parity::Image start = gl_parity::noise(777);
    // Flat, Gouraud and textured triangles, a semi-transparent sprite, a
    // mask-checked rectangle, a fill, a copy of uploaded words and a CPU
    // write, all in the displayed columns except the copy's source.
    const auto stream = [] {
        gr_draw_flat_triangle(10, 10, 200, 30, 60, 190, 0x7C1F);
        gr_draw_gouraud_triangle(150, 20, 0x001F, 310, 120, 0x03E0, 170, 230, 0x7C00);
        gr_set_mask_bits(0, 1);
        gr_draw_flat_rect(20, 150, 90, 60, 0x2108);
        gr_set_mask_bits(0, 0);
        gr_draw_textured_triangle(30, 40, 0, 0, 250, 60, 63, 10, 90, 220, 20, 63, 0, 480,
                                  2 | (1 << 4) | (2 << 7));
        gr_set_semi_transparency(1, 1);
        gr_draw_textured_rect(200, 150, 64, 40, 0, 0, 0, 480, 7 | (2 << 7));
        gr_set_semi_transparency(0, 0);
        gr_fill_rect(240, 16, 32, 16, 0x03FF);
        gr_copy_rect(400, 300, 8, 200, 64, 32);
        for (int x = 100; x < 120; ++x) vram[5 * 1024 + x] = 0x7FFF;
        up_add(100, 5, 119, 5);
        gr_draw_flat_triangle(100, 2, 130, 8, 104, 30, 0x0010);
    };
    const std::vector<uint32_t> full = picture(false, start, stream);
    const std::vector<uint32_t> tiled = picture(true, start, stream);
    ASSERT_EQ(full.size(), tiled.size());
    int differ = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != tiled[i] && differ++ == 0) first = int(i);
    EXPECT_EQ(differ, 0) << "first at output pixel (" << first % 640 << ", " << first / 640 << ")";
}

// Lines at an output scale above the VRAM surfaces' scale: the tile gets
// each line's quad, as the full surface at that scale does, while the
// native VRAM surface draws the line itself. Lines and triangles of one
// batch interleave, and a run of lines is broken by a triangle.
TEST_F(GlHiwPicture, LinesReachTheTileAsTheirQuadsAndVramAsLines) {
    const gl_parity::Image start = gl_parity::noise(31337);
    const auto stream = [] {
        gr_draw_line(10, 100, 60, 100, 0x7C1F);
        gr_draw_line(12, 12, 140, 70, 0x03FF);
        gr_draw_shaded_line(200, 20, 0x001F, 230, 200, 0x7C00);
        gr_draw_flat_triangle(250, 150, 300, 160, 260, 220, 0x0210);
        gr_draw_line(5, 5, 5, 5, 0x7FFF);
        gr_draw_line(300, 230, 160, 180, 0x03E0);
    };
    const std::vector<uint32_t> full = picture(false, start, stream);
    gl_parity::Image native;
    const std::vector<uint32_t> tiled = picture(true, start, stream, &native);
    ASSERT_EQ(full.size(), tiled.size());
    int differ = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != tiled[i] && differ++ == 0) first = int(i);
    EXPECT_EQ(differ, 0) << "first at output pixel (" << first % 640 << ", " << first / 640 << ")";
    // On the native surface the horizontal line keeps to its own row.
    ASSERT_EQ(native.size(), size_t(1024 * 512));
    for (const int x : {10, 35, 59}) EXPECT_EQ(native[100 * 1024 + x] & 0x7FFF, 0x7C1F) << x;
    EXPECT_EQ(native[99 * 1024 + 35], start[99 * 1024 + 35]);
    EXPECT_EQ(native[101 * 1024 + 35], start[101 * 1024 + 35]);
}

// PGXP depth through the tile queue: a farther triangle drawn over a nearer
// one stays hidden where they overlap, and after a depth clear a triangle
// farther still draws over both, in the tile as on the full surface.
TEST_F(GlHiwPicture, DepthTestedTrianglesAndDepthClearsReachTheTile) {
    const gl_parity::Image start = gl_parity::noise(4242);
    const auto precise = [](int x0, int y0, int x1, int y1, int x2, int y2, float z, uint16_t colour) {
        gr_set_precise_triangle(1, x0 * 65536, y0 * 65536, x1 * 65536, y1 * 65536, x2 * 65536, y2 * 65536);
        gr_set_depth_triangle(1, z, z, z);
        gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    };
    const auto stream = [&] {
        gl_renderer_set_pgxp_depth(1);
        precise(20, 20, 200, 20, 20, 200, 2000.0f, 0x001F);
        // Triangles of one batch are not tested against each other.
        flush_batches(kFlushSettings);
        precise(40, 40, 300, 40, 40, 230, 3000.0f, 0x03E0);
        pgxp_depth_request_clear(kDepthClearPresent);
        precise(10, 10, 120, 10, 10, 120, 5000.0f, 0x7C00);
        flush_batches(kFlushReadback);
        gl_renderer_set_pgxp_depth(0);
    };
    const std::vector<uint32_t> full = picture(false, start, stream);
    const std::vector<uint32_t> tiled = picture(true, start, stream);
    ASSERT_EQ(full.size(), tiled.size());
    // Which of the three colours covers the output pixel inside VRAM pixel
    // (x, y): red, green and blue are 15-bit 0x001F, 0x03E0 and 0x7C00.
    const auto colour = [](const std::vector<uint32_t> &px, int x, int y) {
        const uint32_t p = px[size_t(2 * y + 1) * 640 + size_t(2 * x + 1)];
        const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        if (r >= 0xF0 && g == 0 && b == 0) return 'r';
        if (g >= 0xF0 && r == 0 && b == 0) return 'g';
        if (b >= 0xF0 && r == 0 && g == 0) return 'b';
        return '?';
    };
    const struct {
        int x, y;
        char want;
    } probes[] = {
        {100, 60, 'r'},  // the nearer red over the farther green
        {250, 50, 'g'},  // green alone
        {30, 30, 'b'},   // blue after the clear, though farther than red
    };
    for (const auto &p : probes) {
        EXPECT_EQ(colour(full, p.x, p.y), p.want) << "full surface at " << p.x << "," << p.y;
        EXPECT_EQ(colour(tiled, p.x, p.y), p.want) << "tile at " << p.x << "," << p.y;
    }
    int differ = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != tiled[i] && differ++ == 0) first = int(i);
    EXPECT_EQ(differ, 0) << "first at output pixel (" << first % 640 << ", " << first / 640 << ")";
}

// VRAM-to-VRAM copies inside the displayed columns keep the detail of the
// enlarged picture in the tile, as on the full surface: a plain copy, one
// moving down and right over itself (read band by band), one whose source
// runs out of the tile, copies under mask checking and mask setting, and
// overlapping moves cut into chunks by a GPU limit.
TEST_F(GlHiwPicture, CopiesCarryTheTileDetail) {
    const gl_parity::Image start = gl_parity::noise(9191);
    const auto stream = [] {
        gr_draw_flat_triangle(10, 10, 100, 22, 18, 100, 0x001F);
        gr_draw_gouraud_triangle(250, 10, 0x001F, 318, 60, 0x03E0, 262, 110, 0x7C00);
        gr_copy_rect(10, 10, 150, 120, 90, 90);
        gr_copy_rect(20, 20, 28, 24, 60, 60);
        gr_copy_rect(290, 40, 100, 200, 50, 30);
        gr_set_mask_bits(0, 1);
        gr_copy_rect(60, 30, 200, 130, 40, 40);
        gr_set_mask_bits(1, 0);
        gr_copy_rect(250, 10, 240, 180, 70, 50);
        gr_set_mask_bits(0, 0);
        // A GPU limit that cuts the tile copy into chunks of 20 columns,
        // worked against the direction of each move.
        const int keep_dim = s_gl_max_dim;
        s_gl_max_dim = 40;
        gr_copy_rect(100, 150, 110, 150, 60, 8);
        gr_copy_rect(110, 170, 100, 170, 60, 8);
        s_gl_max_dim = keep_dim;
    };
    const std::vector<uint32_t> full = picture(false, start, stream);
    const std::vector<uint32_t> tiled = picture(true, start, stream);
    ASSERT_EQ(full.size(), tiled.size());
    // The first copy's destination holds native pixels split by an edge.
    int split = 0;
    for (int y = 120; y < 210; ++y) {
        for (int x = 150; x < 240; ++x) {
            const uint32_t *p = &tiled[size_t(2 * y) * 640 + size_t(2 * x)];
            split += p[0] != p[1] || p[0] != p[640] || p[0] != p[641];
        }
    }
    EXPECT_GT(split, 0);
    int differ = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != tiled[i] && differ++ == 0) first = int(i);
    EXPECT_EQ(differ, 0) << "first at output pixel (" << first % 640 << ", " << first / 640 << ")";
}

TEST(PgxpSeams, Width) {
    EXPECT_FLOAT_EQ(pgxp_seam_fine_px(nullptr), 1.0f);
    EXPECT_FLOAT_EQ(pgxp_seam_fine_px(""), 1.0f);
    EXPECT_FLOAT_EQ(pgxp_seam_fine_px("-3"), 0.0f);
    EXPECT_FLOAT_EQ(pgxp_seam_fine_px("2"), 2.0f);
    struct Case {
        int mode, scale;
        float fine, width;
    } cases[] = {
        {1, 4, 1.0f, 0.25f}, {1, 4, 0.0f, 0.0f}, {1, 1, 1.0f, 0.0f}, {2, 2, 1.0f, 0.5f},
        {2, 8, 0.0f, 0.5f},  {2, 1, 1.0f, 0.0f}, {0, 4, 1.0f, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(pgxp_seam_width_for(c.mode, c.scale, c.fine), c.width) << c.mode << " at " << c.scale;
}

TEST(PgxpSeams, ExpansionMovesEachVertexWidthFromBothEdges) {
    // Either winding of the right triangle (0,0) (10,0) (0,10).
    for (int flip = 0; flip < 2; ++flip) {
        float x[3] = {0, 10, 0}, y[3] = {0, 0, 10};
        if (flip) {
            std::swap(x[1], x[2]);
            std::swap(y[1], y[2]);
        }
        float wts[9];
        ASSERT_EQ(seam_expand(y, x, 0.5f, wts), 1);
        const int b = flip ? 2 : 1, c = flip ? 1 : 2;
        EXPECT_NEAR(x[0], -0.5f, 1e-4);
        EXPECT_NEAR(y[0], -0.5f, 1e-4);
        // (10,0): 0.5 below the x axis and 0.5 outside the hypotenuse.
        EXPECT_NEAR(y[b], -0.5f, 1e-4);
        EXPECT_NEAR((x[b] + y[b] - 10.0f) / std::sqrt(2.0f), 0.5f, 1e-4);
        EXPECT_NEAR(x[c], -0.5f, 1e-4);
        EXPECT_NEAR((x[c] + y[c] - 10.0f) / std::sqrt(2.0f), 0.5f, 1e-4);
        // The weights rebuild the new positions from the old corners and sum to 1.
        const float ox[3] = {0, flip ? 0.0f : 10.0f, flip ? 10.0f : 0.0f};
        const float oy[3] = {0, flip ? 10.0f : 0.0f, flip ? 0.0f : 10.0f};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(wts[3 * k] + wts[3 * k + 1] + wts[3 * k + 2], 1.0f, 1e-5);
            EXPECT_NEAR(wts[3 * k] * ox[0] + wts[3 * k + 1] * ox[1] + wts[3 * k + 2] * ox[2], x[k], 1e-4);
            EXPECT_NEAR(wts[3 * k] * oy[0] + wts[3 * k + 1] * oy[1] + wts[3 * k + 2] * oy[2], y[k], 1e-4);
        }
    }
}

TEST(PgxpSeams, DegenerateTrianglesStay) {
    struct Case {
        float x[3], y[3], width;
    } cases[] = {
        {{0, 5, 10}, {0, 5, 10}, 0.5f},  // collinear
        {{0, 0, 10}, {0, 0, 10}, 0.5f},  // two corners on one point
        {{0, 10, 0}, {0, 0, 10}, 0.0f},  // no width
    };
    for (const Case &c : cases) {
        float x[3] = {c.x[0], c.x[1], c.x[2]}, y[3] = {c.y[0], c.y[1], c.y[2]}, w[9];
        EXPECT_EQ(seam_expand(y, x, c.width, w), 0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(x[k], c.x[k]);
            EXPECT_EQ(y[k], c.y[k]);
        }
    }
}

// Widened records: corner (0, 0) of the right triangle (0,0) (10,0) (0,10)
// moves to (-0.5, -0.5), whose weights are 1.1, -0.05, -0.05; u and the
// colour follow the q weights when q is present (1.1, -0.1, -0.05 over
// their sum 0.95), q itself the plain weights.
TEST(PgxpSeams, WidenedRecordsCarryTheirAttributes) {
    const int keep_scale = s_out_scale, keep_seam = s_pgxp_seam;
    s_out_scale = 2;
    s_pgxp_seam = 2;  // 0.5 native pixels at 2x
    TexVertex t[3] = {};
    const float xy[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    const float us[3] = {0, 10, 0}, qs[3] = {1, 2, 1};
    for (int k = 0; k < 3; ++k) {
        t[k].x = xy[k][0];
        t[k].y = xy[k][1];
        t[k].u = us[k];
        t[k].r = k == 0 ? 1.0f : 0.0f;
        t[k].q = qs[k];
    }
    float z[3] = {100, 100, 100};
    ASSERT_EQ(seam_widen_tex(t, z, 1), 1);
    EXPECT_NEAR(t[0].x, -0.5f, 1e-5);
    EXPECT_NEAR(t[0].y, -0.5f, 1e-5);
    EXPECT_NEAR(t[0].u, 10.0 * -0.1 / 0.95, 1e-4);
    EXPECT_NEAR(t[0].r, 1.1 / 0.95, 1e-4);
    EXPECT_NEAR(t[0].q, 0.95, 1e-5);
    EXPECT_NEAR(z[0], 100.0f, 1e-3);
    // Untextured: affine colour without perspective colour.
    GeoVertex g[3] = {};
    for (int k = 0; k < 3; ++k) {
        g[k].x = xy[k][0];
        g[k].y = xy[k][1];
        g[k].r = k == 0 ? 1.0f : 0.0f;
    }
    float zg[3] = {100, 200, 400};
    ASSERT_EQ(seam_widen_geo(g, zg, 0), 1);
    EXPECT_NEAR(g[0].r, 1.1f, 1e-5);
    // Perspective colour weighs the corners by 1/z: 1.1/100 against
    // -0.05/200 and -0.05/400.
    GeoVertex p[3] = {};
    for (int k = 0; k < 3; ++k) {
        p[k].x = xy[k][0];
        p[k].y = xy[k][1];
        p[k].r = k == 0 ? 1.0f : 0.0f;
    }
    float zp[3] = {100, 200, 400};
    ASSERT_EQ(seam_widen_geo(p, zp, 1), 1);
    const double a = 1.1 / 100, b = -0.05 / 200, c = -0.05 / 400;
    EXPECT_NEAR(p[0].r, a / (a + b + c), 1e-4);
    EXPECT_NEAR(zp[0], 1.0 / (a + b + c), 1e-2);
    // Off: nothing changes.
    s_pgxp_seam = 0;
    GeoVertex off[3] = {};
    for (int k = 0; k < 3; ++k) off[k].x = xy[k][0], off[k].y = xy[k][1];
    EXPECT_EQ(seam_widen_geo(off, zp, 1), 0);
    EXPECT_EQ(off[0].x, 0.0f);
    s_out_scale = keep_scale;
    s_pgxp_seam = keep_seam;
}

TEST(PgxpSeams, DepthOfExpandedVertices) {
    // Weights at the corners give the corners' depths back; a midpoint
    // between depths 100 and 300 is perspective-correct (150).
    const float corners[9] = {1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0};
    float z[3] = {100, 300, 500};
    seam_sz(corners, z);
    EXPECT_FLOAT_EQ(z[0], 100.0f);
    EXPECT_FLOAT_EQ(z[1], 300.0f);
    EXPECT_FLOAT_EQ(z[2], 150.0f);
    // Zero inverse depth keeps the vertex's own depth; results clamp to
    // 65535, or 2^31 when a depth is already above it.
    const float none[9] = {0, 0, 0, 1.2f, -0.1f, -0.1f, 1, 0, 0};
    float far[3] = {70000, 80000, 90000};
    seam_sz(none, far);
    EXPECT_FLOAT_EQ(far[0], 70000.0f);
    float z2[3] = {60000, 65000, 65535};
    const float out[9] = {1, 0, 0, 0, 1, 0, 1.5f, 0, -0.5f};
    seam_sz(out, z2);
    EXPECT_NEAR(z2[2], 1.0 / (1.5 / 60000.0 - 0.5 / 65535.0), 0.05);
    float z3[3] = {60000, 65000, 1000};
    const float beyond[9] = {1, 0, 0, 0, 1, 0, -1.0f, 2.0f, 0};
    seam_sz(beyond, z3);
    EXPECT_FLOAT_EQ(z3[2], 65535.0f);
}

}  // namespace
