// The present's stereo route: a fresh published pair of the displayed size
// is shown side by side instead of VRAM, and a stale pair, another size or
// mono presentation leaves the VRAM route in charge.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/present/gl_present_internal.h"
#include "present_window.h"
#include "psx_cycles.h"

namespace {

std::vector<uint8_t> g_window;  // RGB rows top first, read right before the swap
void capture(int w, int h) {
    std::vector<uint8_t> up(size_t(w) * h * 3);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, up.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_window.assign(up.size(), 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(&g_window[size_t(w) * 3 * y], &up[size_t(w) * 3 * (h - 1 - y)], size_t(w) * 3);
}

class GlPresentStereo : public testing::Test {
protected:
    void SetUp() override {
        if (!test_common::shared_x_server()->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // The machine's GPU as at power-on: a 24-bit display left by a test
        // before would keep the stereo pair from being drawn.
        gpu_init();
        gl_renderer_prepare_threads();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        GlPresentServices sv{};
        sv.overlay_draw = capture;
        services_ = sv;
        gl_present_set_services(&services_);
        ASSERT_NO_FATAL_FAILURE(presenttest::open_present_window("stereo present", 640, 240, 1, &window_));
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        std::memset(vram, 0, sizeof vram);
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
        gl_detail::s_pass_force_refuse = 0;
        gl_renderer_stereo_reset();
    }
    void TearDown() override {
        gl_present_set_services(nullptr);
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_renderer_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        if (test_common::shared_x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void publish_pair() {
        for (int e = 0; e < 2; ++e) {
            ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 0), 1);
            glb_fill_rect(0, 0, 320, 240, e ? 0x7C00 : 0x001F);
            ASSERT_EQ(gl_renderer_stereo_end(e, 1), 1);
        }
        ASSERT_EQ(gl_renderer_stereo_publish(1, psx_cycle_count, nullptr), 1);
    }
    const uint8_t *at(int x, int y) const { return &g_window[(size_t(y) * 640 + x) * 3]; }
    GlPresentServices services_{};
    SDL_Window *window_ = nullptr;
};

TEST_F(GlPresentStereo, AFreshPairIsShownSideBySideInsteadOfVram) {
    ASSERT_NO_FATAL_FAILURE(publish_pair());
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_present_counters().last_path, 5);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.presents, 1u);
    // 8:3 fills the 640 x 240 window: left half red, right half blue.
    EXPECT_EQ(at(100, 120)[0], 248);
    EXPECT_EQ(at(100, 120)[2], 0);
    EXPECT_EQ(at(540, 120)[0], 0);
    EXPECT_EQ(at(540, 120)[2], 248);

    // Another size shows VRAM (black here).
    gl_renderer_present_vram(0, 0, 256, 240, 0, 0);
    EXPECT_EQ(gl_present_counters().last_path, 0);
    // Mono presentation shows VRAM as well.
    ASSERT_EQ(gl_renderer_stereo_set_presentation(0), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_present_counters().last_path, 0);
}

// An eye's pass is rolled back with the presenter's route state: what the
// presenter forced or dropped while the eye was drawn does not outlive it.
TEST_F(GlPresentStereo, AnEyeLeavesThePresentersRouteStateAsItFoundIt) {
    gl_present_force(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const GlPresentCounters before = gl_present_counters();
    ASSERT_EQ(before.last_path, 0);
    ASSERT_EQ(before.force_remaining, 0);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 320, 240, 0), 1);
    gl_present_force(8);
    ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
    const GlPresentCounters after = gl_present_counters();
    EXPECT_EQ(after.last_path, 0);
    EXPECT_EQ(after.force_remaining, 0);
}

TEST_F(GlPresentStereo, AStalePairIsNotShown) {
    ASSERT_NO_FATAL_FAILURE(publish_pair());
    ASSERT_EQ(gl_renderer_stereo_set_presentation(1), 1);
    const uint64_t keep = psx_cycle_count;
    psx_cycle_count += 100ull * 564480;  // far more than 24 frames later
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    psx_cycle_count = keep;
    EXPECT_EQ(gl_present_counters().last_path, 0);
}

}  // namespace
