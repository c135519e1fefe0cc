// Swap-chain image fills against a stand-in swap-chain texture: the native
// rectangle and an eye's view reach the image through the colour program,
// every GL state the fills touch is put back, and the desktop mirror mode
// is read from PSX_VR_DESKTOP_MIRROR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_parity.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/openxr_images.h"

namespace {

using namespace gl_detail;

// The state a fill must leave as it found it.
struct GlSnapshot {
    GLint read_fbo, draw_fbo, read_buffer, program, vao, viewport[4], active, tex;
    GLboolean scissor, srgb, blend, depth, cull;
    // Only queries state, so taking a snapshot changes nothing. The read buffer belongs to the
    // bound read framebuffer and the 2D texture to the active unit, so each has meaning only
    // together with that binding.
    static GlSnapshot take() {
        GlSnapshot s{};
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fbo);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fbo);
        glGetIntegerv(GL_READ_BUFFER, &s.read_buffer);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        s.blend = glIsEnabled(GL_BLEND);
        s.depth = glIsEnabled(GL_DEPTH_TEST);
        s.cull = glIsEnabled(GL_CULL_FACE);
        return s;
    }
    // Compares raw bytes, so a field added to the struct and to take() is covered without a change
    // here.
    bool operator==(const GlSnapshot &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

class OpenxrImages : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be tested before the GL calls below.
        if (IsSkipped() || HasFatalFailure()) return;
        s_pass_force_refuse = 0;
        ASSERT_NO_FATAL_FAILURE(up(1));
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        gl_renderer_stereo_reset();
        glGenTextures(1, &image);
        glBindTexture(GL_TEXTURE_2D, image);
        // A linear RGBA8 image with undefined contents: the colours the tests expect in it have to
        // come from the fill.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override {
        if (image) glDeleteTextures(1, &image);
        gl_parity::GlParity::TearDown();
    }
    // Leaves the active unit's 2D binding at 0, so the tests compare snapshots before they read
    // the pixels.
    std::vector<uint8_t> image_pixels() {
        std::vector<uint8_t> px(8 * 8 * 4);
        glBindTexture(GL_TEXTURE_2D, image);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
    // Unusual state for the fills to put back.
    GlSnapshot disturb() {
        // Read and draw framebuffers differ, and viewport, scissor, blend and texture unit leave
        // their usual values, so a fill that resets to defaults instead of restoring is caught.
        // The caller deletes other_fbo.
        p_glGenFramebuffers(1, &other_fbo);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, other_fbo);
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glViewport(3, 4, 20, 10);
        p_glActiveTexture(GL_TEXTURE3);
        return GlSnapshot::take();
    }
    GLuint image = 0, other_fbo = 0;
};

TEST_F(OpenxrImages, NativeRectangleFillsTheImageAndStateIsRestored) {
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    // glClear obeys the scissor box, so the scissor test is switched off to make the whole
    // framebuffer green.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const GlSnapshot before = disturb();
    const OpenxrNativeRequest rect{2, 2, 16, 16};
    ASSERT_EQ(openxr_copy_native(&rect, image, 8, 8), 1);
    EXPECT_TRUE(GlSnapshot::take() == before);
    const std::vector<uint8_t> px = image_pixels();
    // The first pixel, row 3 column 3 (3 x 8 + 3 = 27) and the last pixel, so a fill that misses a
    // corner or the middle fails.
    for (int i : {0, 27, 63}) {
        EXPECT_LT(px[i * 4 + 0], 8) << i;
        EXPECT_GT(px[i * 4 + 1], 247) << i;  // pure green survives the linear conversion
    }
    p_glDeleteFramebuffers(1, &other_fbo);
    const OpenxrNativeRequest empty{0, 0, 0, 4};
    EXPECT_EQ(openxr_copy_native(&empty, image, 8, 8), 0);
}

TEST_F(OpenxrImages, EyeViewFillsTheImageOnlyWithAPublishedPair) {
    EXPECT_EQ(openxr_copy_eye(0, image, 8, 8), 0) << "no pair";
    for (int e = 0; e < 2; ++e) {
        ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 8, 8, 0), 1);
        // The low five bits are red and bits 10 to 14 blue, so the left eye is red and the right
        // eye blue.
        glb_fill_rect(0, 0, 8, 8, e ? 0x7C00 : 0x001F);
        ASSERT_EQ(gl_renderer_stereo_end(e, 1), 1);
    }
    ASSERT_EQ(gl_renderer_stereo_publish(1, 0, nullptr), 1);
    EXPECT_EQ(openxr_surface_draw(1), 0) << "no mod surfaces without an XR frame";
    const GlSnapshot before = disturb();
    ASSERT_EQ(openxr_copy_eye(1, image, 8, 8), 1);
    EXPECT_TRUE(GlSnapshot::take() == before);
    const std::vector<uint8_t> px = image_pixels();
    EXPECT_LT(px[0], 8);
    // The right eye is blue: 5-bit 31 widens to 248, which the sRGB-to-linear
    // conversion of a linear swap chain takes to 255 x ((248/255 + 0.055) /
    // 1.055)^2.4 = 239.4.
    EXPECT_NEAR(px[2], 239, 1);
    EXPECT_EQ(openxr_copy_eye(2, image, 8, 8), 0);
    p_glDeleteFramebuffers(1, &other_fbo);
}

TEST(XrMirror, ModeFromTheEnvironment) {
    struct Case {
        const char *value;
        // Several spellings share a mode: sbs, both and 2 all give 2. The word off gives 1, the
        // same as an unset variable, while 0 and 00 give 0.
        int mode;
    } cases[] = {{nullptr, 1}, {"0", 0}, {"off", 1}, {"sbs", 2}, {"both", 2}, {"2", 2},
                 {"right", 3}, {"r", 3}, {"3", 3},   {"00", 0},  {"", 1}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("PSX_VR_DESKTOP_MIRROR", c.value, 1);
        else
            unsetenv("PSX_VR_DESKTOP_MIRROR");
        // The remembered mode is dropped after each change so that the next call reads the
        // variable again.
        xr_mirror_forget();
        EXPECT_EQ(xr_mirror_mode(), c.mode) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(xr_mirror_active(), 0) << "no session runs";
    }
    // The environment is shared by the whole process, so the variable and the remembered mode are
    // cleared for later tests.
    unsetenv("PSX_VR_DESKTOP_MIRROR");
    xr_mirror_forget();
}

}  // namespace
