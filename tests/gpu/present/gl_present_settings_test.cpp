// The present's settings without a GL context: the movie filter keeps the
// filter in force for values past 3, an aspect with a zero part is 4:3,
// and the output gamma is clamped, snapped to 1.0 near 1.0, and only a
// real change forces full presents.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpu/present/gl_present.h"
#include "gpu/present/gl_present_internal.h"

namespace {

using namespace gl_present_detail;

TEST(GlPresentSettings, FmvFilterAndAspect) {
    gl_renderer_set_fmv_filter(2);
    gl_renderer_set_fmv_filter(4);
    EXPECT_EQ(s_fmv_filter_cfg, 2);
    gl_renderer_set_fmv_filter(-1);
    EXPECT_EQ(s_fmv_filter_cfg, 2);
    gl_renderer_set_fmv_filter(3);
    EXPECT_EQ(s_fmv_filter_cfg, 3);
    gl_renderer_set_fmv_filter(0);

    gl_renderer_set_display_aspect(16, 9);
    EXPECT_EQ(s_aspect_num, 16);
    gl_renderer_set_display_aspect(16, 0);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
}

TEST(GlPresentSettings, PostGammaClampAndSnap) {
    struct Case {
        float in, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c :
         {Case{1.004f, 1.0f}, Case{0.2f, 0.5f}, Case{3.5f, 3.0f}, Case{2.2f, 2.2f}, Case{std::nanf(""), 1.0f},
          Case{inf, 1.0f}, Case{0.996f, 1.0f}, Case{0.99f, 0.99f}}) {
        SCOPED_TRACE(c.in);
        gl_renderer_set_post_gamma(c.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), c.out);
    }
    gl_renderer_set_post_gamma(1.0f);
    s_force_present_remaining = 0;
    s_last_present_path = 2;
    gl_renderer_set_post_gamma(1.004f);
    EXPECT_EQ(s_force_present_remaining, 0) << "gamma already 1.0: nothing else changes";
    EXPECT_EQ(s_last_present_path, 2);
    gl_renderer_set_post_gamma(1.8f);
    EXPECT_EQ(s_force_present_remaining, 2);
    EXPECT_EQ(s_last_present_path, -1) << "a change forgets the last present path";
    gl_renderer_set_post_gamma(1.0f);
    s_force_present_remaining = 0;
}

}  // namespace
