// The mod entries of the OpenXR bridge: what a running render pass or an
// unavailable stereo path refuses before the bridge is reached, the frame
// size limits, the published pair remembered at frame begin, and the
// native surface that needs a runtime.

#include <gtest/gtest.h>

#include <cstring>

#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/gl_test_window.h"
#include "gpu/present/openxr_mod.h"
#include "psx_memory.h"

namespace {

PsxOpenxrStats stats() {
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    return s;
}

TEST(OpenxrMod, RenderPassesRefuseEnableSurfacesQuadsAndInput) {
    psx_openxr_enable(0);
    ASSERT_STREQ(stats().stage, "not_compiled");
    psx_openxr_shutdown();
    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    EXPECT_EQ(psx_mod_openxr_quad(), 0);
    PsxOpenxrInput in{};
    in.size = 96;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0);
    EXPECT_EQ(in.sequence, 0u);
    EXPECT_EQ(psx_mod_openxr_begin(64, 64), 0);
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    EXPECT_STREQ(stats().stage, "not_compiled");
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    EXPECT_EQ(psx_mod_openxr_input(&in), 1);
    // Without a runtime the native surface is never set, with or without
    // a distance.
    EXPECT_EQ(psx_mod_openxr_native_surface(0.0, 50.0, 0.0), 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(2.0, 1.0, 100.0), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
}

class OpenxrModGl : public gl_test::GlWindow {
protected:
    void SetUp() override {
        gl_test::GlWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string out;
        ASSERT_NE(bring_up(&out), 0) << out;
        gl_renderer_stereo_reset();
    }
};

TEST_F(OpenxrModGl, BeginChecksTheFrameSizeAndRemembersThePublishedPair) {
    ASSERT_EQ(gl_renderer_stereo_unavailable(), 0);
    // A published pair (as the pair driver leaves it).
    gl_detail::s_stereo_pair[gl_detail::s_stereo_current].pair_id = 41;
    gl_detail::s_stereo_valid = 1;
    EXPECT_EQ(psx_mod_openxr_begin(1024, 513), 0);
    EXPECT_EQ(psx_mod_openxr_begin(0, 512), 0);
    EXPECT_EQ(psx_mod_openxr_begin_pair(), 0u) << "refused sizes never reach the bridge";
    EXPECT_EQ(psx_mod_openxr_begin(1024, 512), 0) << "the bridge begins no frame";
    EXPECT_EQ(psx_mod_openxr_begin_pair(), 41u);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    gl_detail::s_stereo_valid = 0;
}

}  // namespace
