// The post-effects chain on the OpenGL present, in a window on a virtual X
// server with Mesa's software OpenGL: a user preset from the presets folder
// (read back as the inverted frame), a broken preset presenting without
// it, a pass that does not compile, the depth input's guest units, the
// masked bloom with its strength setting and its generated-frame reuse,
// FXAA on an edge, and live uniforms with the diagnostics text.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/temp_dir.h"
#include "common/xvfb.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/present_globals.h"
#include "present_window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictureW = 320, kPictureH = 240;

using presenttest::capture_drawn;
using presenttest::capture_services;
using presenttest::g_drawn;
using presenttest::kCapture;

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

using presenttest::pattern;
uint8_t channel(uint16_t v, int c) { return uint8_t(((v >> (5 * c)) & 31) << 3); }

class GlPostFx : public testing::Test {
protected:
    void SetUp() override {
        test_common::Xvfb* x = test_common::shared_x_server();
        if (!x->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        data_ = std::make_unique<test_common::TempDir>("postfx");
        presets_ = data_->path() / "tessary" / "presets";
        fs::create_directories(presets_);
        setenv("XDG_DATA_HOME", data_->path().c_str(), 1);
        gl_renderer_prepare_threads();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        keep_vsync_ = g_video_vsync;
        g_video_vsync = 0;
        gl_present_set_services(&kCapture);
        ASSERT_NO_FATAL_FAILURE(
            presenttest::open_present_window("postfx", kPictureW, kPictureH, 1, &window_));
    }
    void TearDown() override {
        postfx_reset_for_tests();
        gl_renderer_set_post_aa(0);
        unsetenv("PSX_POST_SHADER");
        unsetenv("PSX_BLOOM");
        unsetenv("XDG_DATA_HOME");
        gl_renderer_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        gl_present_set_services(nullptr);
        g_video_vsync = keep_vsync_;
        sw_renderer_init(vram);
        if (test_common::shared_x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // VRAM 0..319 x 0..239 from f, uploaded and presented once.
    template <class F>
    void show(F f) {
        for (int y = 0; y < kPictureH; ++y)
            for (int x = 0; x < kPictureW; ++x) vram[y * 1024 + x] = f(x, y);
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
        present();
    }
    void present() {
        gl_present_detail::s_force_present_remaining = 1;
        gl_renderer_present_vram(0, 0, kPictureW, kPictureH, 0, 1);
        ASSERT_EQ(g_drawn.size(), size_t(kPictureW) * kPictureH * 3);
    }
    const uint8_t* px(int x, int y) const { return &g_drawn[(size_t(y) * kPictureW + x) * 3]; }
    // Every pixel against the pattern frame, through `want` per channel.
    template <class F>
    int mismatches(F want) const {
        int wrong = 0;
        for (int y = 0; y < kPictureH; ++y)
            for (int x = 0; x < kPictureW; ++x)
                for (int c = 0; c < 3; ++c)
                    if (px(x, y)[c] != want(channel(pattern(x, y), c))) ++wrong;
        return wrong;
    }
    std::string set_user(const char* path) {
        testing::internal::CaptureStdout();
        gl_renderer_set_post_shader(path);
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<test_common::TempDir> data_;
    fs::path presets_;
    SDL_Window* window_ = nullptr;
    int keep_vsync_ = 0;
};

TEST_F(GlPostFx, UserPresetFromThePresetsFolderInvertsTheFrame) {
    write_file(presets_ / "invert.pfx", "pfx 1\npass invert\n  shader invert.glsl\n  input u_tex source\n");
    write_file(presets_ / "invert.glsl", "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n");
    setenv("PSX_POST_SHADER", "invert.pfx", 1);
    EXPECT_EQ(set_user(nullptr), "tessary: post shader 'invert.pfx' (1 passes)\n");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    show(pattern);
    EXPECT_EQ(mismatches([](uint8_t v) { return uint8_t(255 - v); }), 0);

    // Taken from the environment, the preset stays: a later path is ignored.
    unsetenv("PSX_POST_SHADER");
    EXPECT_EQ(set_user("other.pfx"), "");
    char json[512];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    EXPECT_STREQ(json, "\"path\":\"invert.pfx\",\"status\":\"parsed: 1 passes\",\"uniforms\":{}");
    EXPECT_EQ(gl_renderer_post_shader_debug(json, 20), 0);
    EXPECT_STREQ(json, "");
}

TEST_F(GlPostFx, BrokenPresetsPresentWithoutTheirEffect) {
    write_file(presets_ / "broken.pfx", "pfx 1\npass a\n  scale 9\n");
    EXPECT_EQ(set_user("broken.pfx"),
              "tessary: post effect 'broken.pfx' not loaded: line 3: scale must be in (0, 4]\n");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    show(pattern);
    EXPECT_EQ(mismatches([](uint8_t v) { return v; }), 0);

    // A body that declares u_dir as a float while the preset gives two
    // values gets a second, conflicting declaration and does not build.
    write_file(presets_ / "conflict.pfx",
               "pfx 1\npass a\n  shader c.glsl\n  input u_tex source\n  uniform u_dir 1 0\n");
    write_file(presets_ / "c.glsl", "uniform float u_dir;\nvoid main() { o = vec4(u_dir); }\n");
    EXPECT_EQ(set_user("conflict.pfx"), "tessary: post shader 'conflict.pfx' (1 passes)\n");
    testing::internal::CaptureStdout();
    show(pattern);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: post effect 'conflict.pfx' pass 'a' did not compile; effect off\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(mismatches([](uint8_t v) { return v; }), 0);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char json[512];
    gl_renderer_post_shader_debug(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"status\":\"pass 'a' did not compile\""), std::string::npos) << json;
}

TEST_F(GlPostFx, DepthInputIsInGuestDepthUnits) {
    write_file(presets_ / "depth.pfx", "pfx 1\npass d\n  shader d.glsl\n  input u_d depth\n");
    write_file(presets_ / "d.glsl", "void main() { o = vec4(vec3(texture(u_d, v_uv).r / 1024.0), 1.0); }\n");
    set_user("depth.pfx");
    // The picture's surface: depth 0.75 over the top half (256 / 0.25 -
    // 256 = 768 units), 0.5 (a 2D draw) below.
    p_glBindFramebuffer(GL_FRAMEBUFFER, gl_detail::s_hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1024, 120);
    glClearDepth(0.75);
    glClear(GL_DEPTH_BUFFER_BIT);
    glScissor(0, 120, 1024, 392);
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present();
    EXPECT_EQ(px(100, 20)[0], 191);  // 768 / 1024 of 255
    EXPECT_EQ(px(100, 200)[0], 0);
}

// A stencil bit 2 over the left half of the picture marks it as 3D.
void mark_left_half() {
    p_glBindFramebuffer(GL_FRAMEBUFFER, gl_detail::s_hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 160, 512);
    glStencilMask(0xFF);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearStencil(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlPostFx, BloomGlowsOnlyWhereTheMaskIsAndReusesItOnGeneratedFrames) {
    const uint16_t grey = 16 | 16 << 5 | 16 << 10;  // 128 of 255
    const uint64_t runs = gl_detail::s_bloom_passes;
    // Off: nothing runs and the geometry is not marked.
    gl_renderer_set_bloom(0.0f);
    EXPECT_EQ(gl_detail::s_bcls_on, 0);
    show([&](int, int) { return grey; });
    EXPECT_EQ(gl_detail::s_bloom_passes, runs);
    EXPECT_EQ(px(40, 120)[0], 128);

    gl_renderer_set_bloom(3.0f);
    EXPECT_EQ(gl_renderer_get_bloom(), 2.0f);
    EXPECT_EQ(gl_detail::s_bcls_on, 1);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    GlBloomDebug d{};
    gl_renderer_bloom_debug(-1.0f, 0.1f, 0, &d);
    EXPECT_EQ(d.strength, 2.0f);
    EXPECT_FLOAT_EQ(d.threshold, 0.1f);
    EXPECT_EQ(d.real_samples, 0u);
    EXPECT_LT(d.real_us, 0.0);  // not measured
    mark_left_half();
    present();
    EXPECT_EQ(gl_detail::s_bloom_passes, runs + 1);
    // Threshold 0.1 on 0.502: weight 0.402 / 0.502, glow 0.402 x 2 = 0.804
    // (the blurs keep a flat area flat); screen: 0.804 + 0.502 x 0.196 =
    // 0.902 of 255.
    EXPECT_NEAR(px(40, 120)[0], 230, 3);
    EXPECT_EQ(px(280, 120)[0], 128);  // unmasked

    // A generated frame runs only the composite, over its own picture.
    const uint64_t reused = gl_detail::s_pfx_reused;
    const uint64_t builds = gl_detail::s_pfx_builds;
    postfx_present(0, 0, 0, 0, kPictureW, kPictureH);
    EXPECT_EQ(gl_detail::s_pfx_reused - reused, 7u);
    EXPECT_EQ(gl_detail::s_pfx_builds, builds);
    EXPECT_EQ(gl_detail::s_bloom_passes, runs + 2);

    setenv("PSX_BLOOM", "0.5", 1);
    gl_renderer_set_bloom(2.0f);
    EXPECT_EQ(gl_renderer_get_bloom(), 0.5f);
    setenv("PSX_BLOOM", "-4", 1);
    gl_renderer_set_bloom(2.0f);
    EXPECT_EQ(gl_renderer_get_bloom(), 0.0f);

    // The user preset still wants the mask when bloom goes off.
    unsetenv("PSX_BLOOM");
    write_file(presets_ / "m.pfx",
               "pfx 1\npass m\n  shader builtin:blur\n  input u_tex mask\n  uniform u_dir 1 0\n");
    EXPECT_EQ(set_user("m.pfx"), "tessary: post shader 'm.pfx' (1 passes, mask)\n");
    gl_renderer_set_bloom(1.0f);
    gl_renderer_set_bloom(0.0f);
    EXPECT_EQ(gl_detail::s_bcls_on, 1);
    set_user("");
    EXPECT_EQ(gl_detail::s_bcls_on, 0);
}

// A widescreen picture whose native centre is copied from the VRAM surface
// (the fast widescreen path) takes the centre's primitive marks from that
// surface: its own stencil never got them. The 424-unit picture with
// 52-unit margins fills the 320-pixel window, so VRAM columns 64..383 land
// on window columns 39..280 and the marked columns 64..223 on 39..160.
TEST_F(GlPostFx, TheWideCentreTakesItsMaskFromTheVramSurface) {
    write_file(presets_ / "m.pfx", "pfx 1\npass m\n  shader m.glsl\n  input u_m mask\n");
    write_file(presets_ / "m.glsl", "void main() { o = vec4(vec3(texture(u_m, v_uv).r), 1.0); }\n");
    set_user("m.pfx");
    ASSERT_EQ(gl_detail::s_bcls_on, 1);
    gl_renderer_set_display_aspect(4, 3);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gr_wide_configure(424, 52);
    gr_wide_set_target(64);
    gr_wide_disable_target();
    ASSERT_GE(gl_detail::wide_slot_for_key(64), 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, gl_detail::s_hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(64, 0, 160, 512);
    glStencilMask(0xFF);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearStencil(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (const int fast : {0, 1}) {
        gl_detail::s_wide_fast = fast;
        gl_present_detail::s_force_present_remaining = 1;
        ASSERT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
        ASSERT_EQ(g_drawn.size(), size_t(kPictureW) * kPictureH * 3);
        EXPECT_EQ(px(100, 120)[0], fast ? 255 : 0) << "a marked centre column, fast " << fast;
        EXPECT_EQ(px(200, 120)[0], 0) << "an unmarked centre column, fast " << fast;
        EXPECT_EQ(px(20, 120)[0], 0) << "the margin, fast " << fast;
    }
    gl_detail::s_wide_fast = 0;
    gr_wide_configure(0, 0);
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    set_user("");
}

TEST_F(GlPostFx, FxaaSoftensAnEdgeOnRealFramesOnly) {
    // A diagonal black/white edge; FXAA leaves flat areas alone and puts
    // in-between values on the staircase.
    auto edge = [](int x, int y) { return uint16_t(x > y + 40 ? 0x7FFF : 0); };
    show(edge);
    const std::vector<uint8_t> plain = g_drawn;
    gl_renderer_set_post_aa(1);
    const unsigned long long runs = gl_renderer_post_aa_passes();
    present();
    EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 1);
    int between = 0;
    for (int y = 10; y < 200; ++y)
        for (int x = 0; x < kPictureW; ++x) {
            const uint8_t v = px(x, y)[0];
            if (v != 0 && v != 248) ++between;
        }
    EXPECT_GT(between, 50);
    EXPECT_EQ(px(10, 200)[0], 0);
    EXPECT_EQ(px(300, 10)[0], 248);
    EXPECT_NE(g_drawn, plain);
    // Generated frames get no FXAA.
    postfx_present(0, 0, 0, 0, kPictureW, kPictureH);
    EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 1);
}

TEST_F(GlPostFx, LiveUniformsReplacePresetValues) {
    write_file(presets_ / "gain.pfx",
               "pfx 1\npass g\n  shader g.glsl\n  input u_tex source\n  uniform u_gain 1.0\n");
    write_file(presets_ / "g.glsl", "void main() { o = vec4(texture(u_tex, v_uv).rgb * u_gain, 1.0); }\n");
    set_user("gain.pfx");
    const uint16_t white = 0x7FFF;
    show([&](int, int) { return white; });
    EXPECT_EQ(px(100, 100)[0], 248);
    psx_host_set_post_uniform("u_gain", 0.5f, 0.0f, 0.0f, 0.0f);
    psx_host_set_post_uniform("", 9.0f, 0.0f, 0.0f, 0.0f);                            // no name
    psx_host_set_post_uniform("u_bad", NAN, 0.0f, 0.0f, 0.0f);                        // not finite
    psx_host_set_post_uniform(std::string(32, 'n').c_str(), 1.0f, 0.0f, 0.0f, 0.0f);  // too long
    present();
    EXPECT_EQ(px(100, 100)[0], 124);
    char json[512];
    ASSERT_GT(gl_renderer_post_shader_debug(json, sizeof json), 0);
    EXPECT_STREQ(
        json, "\"path\":\"gain.pfx\",\"status\":\"parsed: 1 passes\",\"uniforms\":{\"u_gain\":[0.5,0,0,0]}");
}

}  // namespace
