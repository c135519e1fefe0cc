// The VRAM utility programs on Mesa's software driver: upload and pack
// round-trip every 16-bit value at several scales, the pack rounding of
// surface bytes, the mask-bit stencil from uploads and from its rebuild
// (in tiles), the shifted copy moving whole native pixels, and the upload
// flush's statistics for the runtime cadence report.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gl_test_window.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_upload_diag.h"
#include "gpu/gl/gl_vram_utils.h"

namespace {

using namespace gl_detail;
using gl_test::GlWindow;

// Every 16-bit value appears in VRAM, eight times, in a scattered order.
std::vector<uint16_t> make_pattern() {
    std::vector<uint16_t> v(1024 * 512);
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = uint16_t((i * 40503u) ^ (i >> 16));
    return v;
}

std::vector<uint16_t> &pattern_vram() {
    static std::vector<uint16_t> v = make_pattern();
    return v;
}

class GlVram : public GlWindow {
protected:
    void up(int scale) {
        glb_init(pattern_vram().data());
        glb_set_scale(scale);
        std::string out;
        ASSERT_NE(bring_up(&out), 0) << out;
        ASSERT_EQ(s_hr_scale, scale);
    }
    void TearDown() override {
        GlWindow::TearDown();
        glb_set_scale(1);
    }
    // Stencil values of the full-VRAM surface.
    std::vector<uint8_t> read_stencil() {
        const int w = 1024 * s_hr_scale, h = 512 * s_hr_scale;
        std::vector<uint8_t> st(size_t(w) * h);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return st;
    }
    // The mask bit of every surface pixel, compared with stencil bit 0.
    int stencil_mismatches() {
        const int s = s_hr_scale, w = 1024 * s, h = 512 * s;
        const std::vector<uint8_t> st = read_stencil();
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int mask = (pattern_vram()[size_t(y / s) * 1024 + size_t(x / s)] >> 15) & 1;
                if ((st[size_t(y) * w + x] & 1) != mask) ++bad;
            }
        return bad;
    }
};

TEST_F(GlVram, UploadThenPackRoundTripsEveryValue) {
    for (int scale : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(scale);
        up(scale);
        flush_cpu_upload();
        EXPECT_EQ(up_pending(), 0);
        gl_vram_pack_rect(0, 0, 1024, 512);
        std::vector<uint16_t> back(1024 * 512, 0x1234);
        gl_vram_read_raw(0, 0, 1024, 512, back.data());
        int bad = 0;
        for (size_t i = 0; i < back.size(); ++i) bad += back[i] != pattern_vram()[i];
        EXPECT_EQ(bad, 0);
        gl_renderer_shutdown();
    }
}

TEST_F(GlVram, PackRoundsSurfaceBytesAndReadsTheTopLeftTexel) {
    up(4);
    struct Case {
        uint8_t rgba[4];
        uint16_t packed;
    };
    const Case cases[] = {
        {{8, 16, 248, 0}, 0x7C41}, {{255, 255, 255, 255}, 0xFFFF}, {{0, 0, 0, 128}, 0x8000},
        {{0, 0, 0, 127}, 0x0000},  {{11, 12, 3, 0}, 0x0021},       {{4, 3, 252, 0}, 0x7C00},
    };
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int x = 0;
    for (const Case &c : cases) {
        // The top-left texel of the native pixel's 4x4 block carries the
        // value; the rest of the block must not matter.
        std::vector<uint8_t> block(4 * 4 * 4, 0x77);
        for (int i = 0; i < 4; ++i) block[i] = c.rgba[i];
        glTexSubImage2D(GL_TEXTURE_2D, 0, x * 4, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
        ++x;
    }
    gl_vram_pack_rect(0, 0, x, 1);
    uint16_t got[8] = {};
    gl_vram_read_raw(0, 0, x, 1, got);
    for (int i = 0; i < x; ++i) EXPECT_EQ(got[i], cases[i].packed) << "case " << i;
}

TEST_F(GlVram, StencilFollowsTheMaskBitAfterUploadAndRebuild) {
    up(3);  // 3072 x 1536: the rebuild works in 2048 x 2048 tiles
    flush_cpu_upload();
    EXPECT_EQ(stencil_mismatches(), 0);

    // Spoil the stencil plane, then rebuild it from the colour's alpha.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glStencilMask(0xFF);
    glClearStencil(0xA5);
    glClear(GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_stencil_valid = 0;
    ASSERT_NE(stencil_mismatches(), 0);
    gl_vram_stencil_from_mask(s_hr_fbo, 3072, 1536);
    EXPECT_EQ(s_stencil_valid, 1);
    EXPECT_EQ(stencil_mismatches(), 0);

    // Mask checking switched on rebuilds a stencil marked invalid.
    s_stencil_valid = 0;
    glb_set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_valid, 1);
    glb_set_mask_bits(0, 0);
}

TEST_F(GlVram, ShiftedCopyMovesWholeNativePixels) {
    const int s = 3;
    up(s);
    flush_cpu_upload();
    // A target of native columns 300..427 (128 wide) at scale 3.
    const int x0 = 300, cols = 128, w = cols * s, h = 512 * s;
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_TRUE(make_fbo(&fbo, tex, 0));

    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glUseProgram(s_blit_hi_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glUniform1i(s_blit_hi_u.src, 0);
    p_glUniform1i(s_blit_hi_u.stp_pass, 0);
    p_glUniform1i(s_blit_hi_u.maskset, 0);
    p_glUniform1i(s_blit_hi_u.src_div, 1);
    p_glUniform2i(s_blit_hi_u.src_off, x0 * s, 0);
    p_glUniform1f(s_blit_hi_u.shift, s_shift_hi);
    p_glUniform1f(s_blit_hi_u.xoff, -float(x0));
    p_glUniform1f(s_blit_hi_u.xhalf, cols / 2.0f);
    float v[12];
    gl_vram_rect_vertices(x0, 0, cols, 512, v);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glBindVertexArray(0);
    p_glUseProgram(0);

    std::vector<uint32_t> px(size_t(w) * h);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t want = 0;
            gl_vram_encode_rgba8(&pattern_vram()[size_t(y / s) * 1024 + size_t(x0 + x / s)], 1024, 1, 1,
                                 &want);
            bad += px[size_t(y) * w + x] != want;
        }
    EXPECT_EQ(bad, 0);
    p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

// With PSX_RUNTIME_PERF_DIAG on (read on the first flush of the process;
// ctest runs every test in a process of its own), a flush that uploads
// counts once, with its rectangles, their pixels and some time; a flush with
// nothing queued counts nothing.
TEST_F(GlVram, UploadFlushCountsRectanglesPixelsAndTimeWithTheReportOn) {
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    up(2);
    flush_cpu_upload();
    GlUploadDiag a{};
    gl_renderer_runtime_diag(&a);
    // Two rectangles that cannot merge: 10 x 10 and 20 x 10 native pixels.
    up_add(0, 0, 9, 9);
    up_add(100, 200, 119, 209);
    ASSERT_EQ(up_pending(), 2);
    flush_cpu_upload();
    GlUploadDiag b{};
    gl_renderer_runtime_diag(&b);
    EXPECT_EQ(b.flushes - a.flushes, 1u);
    EXPECT_EQ(b.rects - a.rects, 2u);
    EXPECT_EQ(b.pixels - a.pixels, 300u);
    EXPECT_GT((b.convert_ticks - a.convert_ticks) + (b.upload_ticks - a.upload_ticks) +
                  (b.blit_ticks - a.blit_ticks),
              0u);
    flush_cpu_upload();
    GlUploadDiag c{};
    gl_renderer_runtime_diag(&c);
    EXPECT_EQ(c.flushes, b.flushes);
    EXPECT_EQ(c.rects, b.rects);
    EXPECT_EQ(c.pixels, b.pixels);
    gl_renderer_shutdown();
    unsetenv("PSX_RUNTIME_PERF_DIAG");
}

}  // namespace
