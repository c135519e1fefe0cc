// The high-resolution display capture and read-back: the stride and
// capacity checks, alpha 255 over pixels whose mask bit is clear, nearest
// blocks at the output scale, and the software path for rectangles that
// OpenGL cannot supply (past the VRAM edge, or across two window tiles);
// the backend's enlarged scan-out read from the full surface or the tiles.

#include "gpu/gl/gl_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "gl_parity.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer_sync.h"

namespace {

using namespace gl_detail;

class GlCapture : public gl_parity::GlParity {
protected:
    void TearDown() override {
        unsetenv("PSX_GL_HIRES_WINDOW");
        gl_parity::GlParity::TearDown();
    }
    // The renderer at scale 2 (window tiles when asked) holding noise.
    void seeded(bool window) {
        setenv("PSX_GL_HIRES_WINDOW", window ? "1" : "0", 1);
        glb_init(vram);
        glb_set_scale(2);
        ASSERT_NE(bring_up(), 0);
        ASSERT_EQ(s_out_scale, 2);
        ASSERT_EQ(s_hiw, window ? 1 : 0);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        const gl_parity::Image start = gl_parity::noise(77);
        std::memcpy(vram, start.data(), sizeof vram);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
    }
};

TEST_F(GlCapture, StrideAlphaAndBlocks) {
    seeded(false);
    constexpr int w = 16, h = 8, s = 2;
    std::vector<uint32_t> buf(w * s * h * s + 64, 0);
    EXPECT_EQ(gl_renderer_capture_display_hires(buf.data(), s * w * 4 - 1, 0, 0, w, h), 0);
    EXPECT_EQ(gl_renderer_capture_display_hires(nullptr, s * w * 4, 0, 0, w, h), 0);
    EXPECT_EQ(gl_renderer_capture_display_hires(buf.data(), s * w * 4, 0, 0, 0, h), 0);
    ASSERT_EQ(gl_renderer_capture_display_hires(buf.data(), s * w * 4, 0, 0, w, h), w * s * h * s);
    int clear_mask = 0;
    for (int i = 0; i < w * h; ++i) clear_mask += (vram[(i / w) * 1024 + i % w] & 0x8000) == 0;
    ASSERT_GT(clear_mask, 0) << "the fixture must hold pixels whose mask bit is clear";
    for (int r = 0; r < h * s; ++r) {
        for (int c = 0; c < w * s; ++c) {
            const uint32_t px = buf[r * w * s + c];
            EXPECT_EQ(px >> 24, 0xFFu) << r << "," << c;
            EXPECT_EQ(px, buf[(r & ~1) * w * s + (c & ~1)]) << "each native pixel is a 2x2 block";
        }
    }
    // The same picture through the packed read-back, which also checks
    // its capacity.
    std::vector<uint32_t> packed(w * s * h * s);
    int ow = 0, oh = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, w, h, packed.data(), w * s * h * s - 1, &ow, &oh), 0);
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, w, h, packed.data(), w * s * h * s, &ow, &oh),
              w * s * h * s);
    EXPECT_EQ(ow, w * s);
    EXPECT_EQ(oh, h * s);
    EXPECT_EQ(packed, std::vector<uint32_t>(buf.begin(), buf.begin() + w * s * h * s));
}

TEST_F(GlCapture, SoftwarePathPastTheEdgeAndAcrossTiles) {
    seeded(true);
    // A size limit that keeps two distant tiles from merging into one.
    const int keep_dim = s_gl_max_dim;
    s_gl_max_dim = 1024;
    testing::internal::CaptureStdout();
    ASSERT_GE(hiw_ensure(0, 64), 0);
    ASSERT_GE(hiw_ensure(512, 576), 0);
    testing::internal::GetCapturedStdout();
    s_gl_max_dim = keep_dim;
    ASSERT_EQ(s_hiw_n, 2);
    constexpr int w = 600, h = 4;
    std::vector<uint32_t> buf(w * 2 * h * 2);
    // Columns 32..631 straddle both tiles: the software conversion answers
    // at its own (native) scale.
    EXPECT_EQ(gl_renderer_capture_display_hires(buf.data(), w * 2 * 4, 32, 0, w, h), w * h);
    // Inside one tile OpenGL answers at the output scale.
    EXPECT_EQ(gl_renderer_capture_display_hires(buf.data(), w * 2 * 4, 0, 0, 32, h), 32 * 2 * h * 2);
    // Past column 1023: software.
    EXPECT_EQ(gl_renderer_capture_display_hires(buf.data(), w * 2 * 4, 1000, 0, 40, h), 40 * h);
    // A column whose end lies past the int limit is past column 1023 too:
    // software, and the packed read-back refuses it.
    EXPECT_EQ(gl_renderer_capture_display_hires(buf.data(), w * 2 * 4, INT_MAX - 7, 0, 8, h), 8 * h);
    EXPECT_EQ(gl_renderer_read_display_hires(INT_MAX - 7, 0, 8, h, buf.data(), int(buf.size()), nullptr, nullptr),
              0);
}

// The backend's enlarged scan-out is the GL picture at the output scale,
// with the detail only an enlarged surface holds (a diagonal edge splits
// native pixels): from the full surface, and in window mode from the tile
// (made for a display that has none yet).
TEST_F(GlCapture, BackendScanOutIsTheEnlargedPicture) {
    constexpr int w = 32, h = 32, s = 2, n = w * s * h * s;
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "window tiles" : "full surface");
        seeded(window);
        if (window) {
            testing::internal::CaptureStdout();
            const int tile = hiw_ensure(0, 64);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(tile, 0);
        }
        gr_draw_flat_triangle(1, 1, 30, 5, 6, 28, 0x001F);
        std::vector<uint32_t> got(n + 8, 0xDEADBEEFu);
        ASSERT_EQ(gr_render_display_hires(got.data(), w * s * 4, 0, 0, w, h), n);
        EXPECT_EQ(got[n], 0xDEADBEEFu) << "nothing written past the picture";
        // Red 31 in the accurate colour basis is 248, alpha 255.
        EXPECT_EQ(got[(2 * 10 + 1) * w * s + 2 * 10 + 1], 0xFFF80000u);
        int split = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t *p = &got[size_t(2 * y) * w * s + size_t(2 * x)];
                split += p[0] != p[1] || p[0] != p[w * s] || p[0] != p[w * s + 1];
            }
        }
        EXPECT_GT(split, 0) << "the edge must cut native pixels at 2x";
        std::vector<uint32_t> want(n);
        int ow = 0, oh = 0;
        ASSERT_EQ(gl_renderer_read_display_hires(0, 0, w, h, want.data(), n, &ow, &oh), n);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + n), want);
        if (window) {
            testing::internal::CaptureStdout();
            const int got_n = gr_render_display_hires(got.data(), w * s * 4, 600, 0, w, h);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(got_n, n);
            bool covered = false;
            for (int i = 0; i < s_hiw_n; ++i) covered |= s_hiw_t[i].x0 <= 600 && 632 <= s_hiw_t[i].x1;
            EXPECT_TRUE(covered);
        }
        // Rows too short for the enlarged picture get the native one.
        EXPECT_EQ(gr_render_display_hires(got.data(), w * 4, 0, 0, w, h), w * h);
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_renderer_shutdown();
    }
}

}  // namespace
