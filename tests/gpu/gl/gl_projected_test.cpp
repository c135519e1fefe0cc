// Projected triangles on Mesa's software OpenGL: the direct draw clips at
// the near plane and draws the fan with the page's texels, and on the
// emulation thread with the render thread running the call becomes one
// ring record that the render thread draws the same way.

#include <gtest/gtest.h>

#include "gl_parity.h"
#include "gpu/gl/gl_projected.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_wide.h"

namespace {

using gl_parity::Image;

constexpr uint16_t kTexel = 0x03E0;
// A 15-bit page at VRAM x 512: page index 8, colour depth 2.
constexpr int kPage = 8 | (2 << 7);

// VRAM of zeros with the page's 256 x 256 texels all kTexel.
Image page_image() {
    Image img(1024 * 512, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 512; x < 768; ++x) img[size_t(y) * 1024 + size_t(x)] = kTexel;
    return img;
}

void white_vertex(double out[8], double sx, double sy, double w, double u, double v) {
    const double in[8] = {sx * w, sy * w, w, u, v, 1.0, 1.0, 1.0};
    for (int k = 0; k < 8; ++k) out[k] = in[k];
}

uint16_t at(const Image &img, int x, int y) { return img[size_t(y) * 1024 + size_t(x)] & 0x7FFF; }

class GlProjected : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        up(1);
        gl_attach_machine_hooks();
        gl_parity::reset_gl_side();
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_parity::GlParity::TearDown();
    }
    static void draw(const double v[3][8]) { gl_renderer_draw_projected_triangle(v, kPage, 0, 0, 1, -1, 1); }
};

TEST_F(GlProjected, DirectDrawClipsAtTheNearPlane) {
    double inside[3][8], behind[3][8], one_behind[3][8];
    white_vertex(inside[0], 10, 10, 2, 0, 0);
    white_vertex(inside[1], 100, 10, 1, 90, 0);
    white_vertex(inside[2], 10, 100, 4, 0, 90);
    white_vertex(behind[0], 10, 10, 0.5, 0, 0);
    white_vertex(behind[1], 100, 10, 0.9, 90, 0);
    white_vertex(behind[2], 10, 100, 0.25, 0, 90);
    // C behind the near plane: the drawn part ends at y = 40 (the W = 1
    // cut runs from (10, 40) to (70, 40)).
    white_vertex(one_behind[0], 10, 10, 2, 0, 0);
    white_vertex(one_behind[1], 100, 10, 2, 90, 0);
    white_vertex(one_behind[2], 10, 100, 0.5, 0, 90);

    const Image start = page_image();
    struct Case {
        const char *what;
        const double (*v)[8];
        uint16_t at_20_20, at_15_60;
    } cases[] = {
        {"in front of the near plane", inside, kTexel, kTexel},
        {"all three behind it", behind, 0, 0},
        {"one vertex behind it", one_behind, kTexel, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Image out = gl_parity::run_gl(start, [&] {
            glb_set_draw_area(0, 0, 319, 239);
            draw(c.v);
            EXPECT_EQ(gl_detail::s_pc_valid, 0);
            EXPECT_EQ(gl_detail::s_pq_valid, 0);
            EXPECT_EQ(gl_detail::s_projected_uv_valid, 0);
            EXPECT_EQ(gl_detail::s_pz_valid, 0);
        });
        EXPECT_EQ(at(out, 20, 20), c.at_20_20);
        EXPECT_EQ(at(out, 15, 60), c.at_15_60);
        EXPECT_EQ(at(out, 200, 200), 0);
    }
}

TEST_F(GlProjected, SupportedWithAWideTargetAndNoCpuAuthority) {
    EXPECT_EQ(gl_renderer_projective_supported(), 0);  // no wide target
    glb_wide_configure(426, 53);
    glb_wide_set_target(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    gl_detail::s_cpu_auth_dual = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    gl_detail::s_cpu_auth_dual = 0;
    glb_wide_configure(0, 0);
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
}

TEST_F(GlProjected, RenderThreadQueuesOneRecordAndDrawsIt) {
    ASSERT_EQ(GL_PROJECTED_RECORD_BYTES, 216);
    const Image start = page_image();
    double v[3][8];
    white_vertex(v[0], 10, 10, 2, 0, 0);
    white_vertex(v[1], 100, 10, 2, 90, 0);
    white_vertex(v[2], 10, 100, 0.5, 0, 90);
    const Image out = gl_parity::run_gl(start, [&] {
        glb_set_draw_area(0, 0, 319, 239);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        RtStats before{}, after{};
        rt_get_stats(&before);
        draw(v);
        rt_get_stats(&after);
        EXPECT_EQ(after.records - before.records, 1u);
        EXPECT_EQ(after.bytes - before.bytes, rt_record_size(GL_PROJECTED_RECORD_BYTES));
        EXPECT_EQ(rt_held(), 0);
        gl_renderer_render_thread_stop();
    });
    EXPECT_EQ(at(out, 20, 20), kTexel);
    EXPECT_EQ(at(out, 15, 60), 0);
}

// Recovered oversize triangles are counted while a wide target is active,
// through a record beside the render thread; a triangle that needed no
// recovery records nothing.
TEST_F(GlProjected, WideTriangleRecoveriesAreCountedWithAWideTarget) {
    const uint64_t start = gl_renderer_wide_triangle_recovery_count();
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), start) << "no wide target";
    glb_wide_configure(426, 53);
    glb_wide_set_target(0);
    gl_renderer_note_wide_triangle_recovery(1);
    gl_renderer_note_wide_triangle_recovery(0);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), start + 1);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RtStats before{}, after{};
    rt_get_stats(&before);
    gl_renderer_note_wide_triangle_recovery(0);
    gl_renderer_note_wide_triangle_recovery(1);
    rt_get_stats(&after);
    EXPECT_GE(after.records - before.records, 1u);
    EXPECT_EQ(rt_held(), 0) << "queued, not run here";
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), start + 2) << "run by the render thread";
    gl_renderer_render_thread_stop();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    glb_wide_configure(0, 0);
}

}  // namespace
