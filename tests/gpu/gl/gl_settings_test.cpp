// The OpenGL renderer's quality settings: the clamping of each setter, the
// PGXP render flag, the wide-aspect fit against the GL size limit, and that
// a dithering mode already in force leaves pending batches alone while a
// new one draws them first.

#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gl_parity.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"

namespace {

using namespace gl_detail;

// Restores the settings a test changes.
class GlSettings : public testing::Test {
protected:
    void TearDown() override {
        gl_renderer_set_post_aa(0);
        gl_renderer_set_texture_lod(0, 1);
        gl_renderer_set_dithering(1);
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth(0);
        gl_renderer_set_pgxp_color_perspective(0);
        s_raster_ok = keep_ok;
        s_gl_max_dim = keep_dim;
        s_out_scale = keep_scale;
        s_alloc_scale = keep_alloc;
    }
    int keep_ok = s_raster_ok, keep_dim = s_gl_max_dim, keep_scale = s_out_scale, keep_alloc = s_alloc_scale;
};

TEST_F(GlSettings, SettersClampToTheirRanges) {
    struct Case {
        int in, post_aa, dither;
    };
    for (const Case c : {Case{-1, 0, 0}, Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 2, 2}, Case{3, 0, 0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(gl_renderer_set_post_aa(c.in), 1);
        EXPECT_EQ(gl_renderer_post_aa(), c.post_aa);
        gl_renderer_set_dithering(c.in);
        EXPECT_EQ(gl_renderer_dithering(), c.dither);
    }
    gl_renderer_set_texture_lod(1, 0);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    EXPECT_EQ(gl_renderer_anisotropy(), 1);
    gl_renderer_set_texture_lod(7, 64);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    EXPECT_EQ(gl_renderer_anisotropy(), 16);
    gl_renderer_set_texture_lod(0, 8);
    EXPECT_EQ(gl_renderer_texture_lod(), 0);
    EXPECT_EQ(gl_renderer_anisotropy(), 8);
    // The anti-aliasing time is not measured, so it must not read as zero.
    EXPECT_LT(gl_renderer_post_aa_gpu_us(), 0.0);
}

TEST_F(GlSettings, PgxpRenderFlagFollowsDepthColourAndSeams) {
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(5), 1);
    EXPECT_EQ(gl_renderer_pgxp_seam(), 2);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-3), 0);
    EXPECT_EQ(gl_renderer_pgxp_seam(), 0);
    s_pz_valid = 1;
    EXPECT_EQ(gl_renderer_set_pgxp_depth(9), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_depth(), 1);
    EXPECT_EQ(s_pz_valid, 0) << "a depth mode change drops the pending depth";
    EXPECT_EQ(s_depth_need_clear, 1);
    EXPECT_EQ(s_depth_need_reason, kDepthClearSetting);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(1), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(0), 1) << "colour perspective still wants PGXP";
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(0), 0);
    // The GPU core asks the same question through its hook.
    gl_attach_machine_hooks();
    gl_renderer_set_pgxp_seam(1);
    EXPECT_EQ(g_gpu_renderer_hooks.gl_renderer_pgxp_render_wanted(), 1);
}

// The fine seam width follows the environment of the session that sets the
// mode, not the one of the first session in the process.
TEST_F(GlSettings, FineSeamWidthIsReadWhenTheModeIsSet) {
    s_out_scale = 4;
    setenv("PSX_PGXP_SEAM_PX", "2", 1);
    gl_renderer_set_pgxp_seam(1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.5f);
    setenv("PSX_PGXP_SEAM_PX", "-1", 1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.5f) << "the width holds until the mode is set again";
    gl_renderer_set_pgxp_seam(1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.0f);
    unsetenv("PSX_PGXP_SEAM_PX");
    gl_renderer_set_pgxp_seam(1);
    EXPECT_FLOAT_EQ(pgxp_seam_width(), 0.25f);
}

TEST_F(GlSettings, WideAspectFitsTheSizeLimit) {
    s_raster_ok = 1;
    s_gl_max_dim = 8192;
    s_out_scale = 16;
    s_alloc_scale = 0;
    struct Case {
        int width, num, den, result, out_num, out_den;
    };
    // Limit 8192 / 16 = 512: 368 wide at 16:9 widens to 490 and fits; 400
    // widens to 534 and narrows to 2044:1200 = 511:300.
    for (const Case c : {Case{368, 16, 9, 0, 16, 9}, Case{400, 16, 9, 1, 511, 300}, Case{600, 16, 9, 1, 4, 3},
                         Case{400, 4, 3, 0, 4, 3}, Case{400, 0, 9, 0, 0, 9}}) {
        SCOPED_TRACE(c.width);
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_renderer_fit_wide_aspect(c.width, &num, &den), c.result);
        EXPECT_EQ(num, c.out_num);
        EXPECT_EQ(den, c.out_den);
    }
    int num = 16, den = 9;
    s_gl_max_dim = 0;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(400, &num, &den), 0) << "an unknown limit decides nothing";
    EXPECT_EQ(gl_renderer_fit_wide_aspect(400, nullptr, &den), 0);
}

class GlSettingsLive : public gl_parity::GlParity {};

TEST_F(GlSettingsLive, RepeatedDitherModeFlushesNothing) {
    up(1);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_renderer_set_dithering(1);
    glb_draw_flat_triangle(0, 0, 20, 0, 0, 20, 0x1234);
    ASSERT_GT(s_fb_n, 0);
    gl_renderer_set_dithering(1);
    EXPECT_GT(s_fb_n, 0) << "the mode in force changes nothing";
    gl_renderer_set_dithering(2);
    EXPECT_EQ(s_fb_n, 0) << "a new mode draws the batch made under the old one";
    EXPECT_EQ(gl_renderer_dithering(), 2);
}

}  // namespace
