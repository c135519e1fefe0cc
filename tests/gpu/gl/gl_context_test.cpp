// OpenGL bring-up and shutdown on Mesa's software driver: the readiness
// lines, the scale and its clamp from the environment, the fall-back when an
// entry point is missing or a program does not link, the retry of a
// surface that cannot be allocated, the swap interval, shader errors and
// the semi-transparency blend mapping.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_test_window.h"
#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_scale.h"
#include "gpu/gl/gl_state.h"

namespace {

using namespace gl_detail;
using gl_test::GlWindow;

// A hex escape takes in every hex digit that follows it, so the space after the dash bytes
// matters: without it the "f" of "falling" would join the escape.
const char kFallback[] = "tessary: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n";

// The driver's lookup with one entry point changed by the test.
const char *g_replace_name = nullptr;
// Null here makes the lookup report the named entry point as missing; a function pointer makes the
// loader take that function instead.
void *g_replacement = nullptr;
// One exact name is diverted and every other name gets the driver's own answer. With no name set,
// nothing is diverted.
void *lookup_with_replacement(const char *name) {
    if (g_replace_name && std::strcmp(name, g_replace_name) == 0) return g_replacement;
    return SDL_GL_GetProcAddress(name);
}

// Must be alive while bring_up loads the entry points. The name and pointer are set before the
// lookup is installed and the lookup is removed before the name is cleared. Both live in globals,
// so two of these cannot overlap.
struct ScopedLookup {
    ScopedLookup(const char *name, void *replacement) {
        g_replace_name = name;
        g_replacement = replacement;
        glapi_set_proc_lookup(lookup_with_replacement);
    }
    ~ScopedLookup() {
        glapi_set_proc_lookup(nullptr);
        g_replace_name = nullptr;
    }
};

// The destructor removes the variable and does not bring back an earlier value. Only the name's
// pointer is kept, so the string must outlive the object; the tests pass literals.
struct ScopedEnv {
    ScopedEnv(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(name_); }
    const char *name_;
};

// Reports every link as failed.
void APIENTRY failing_get_programiv(GLuint prog, GLenum what, GLint *out) {
    // The real function is fetched straight from SDL, because going through the replaced lookup
    // would come back to this function without end.
    reinterpret_cast<PFNGLGETPROGRAMIVPROC>(SDL_GL_GetProcAddress("glGetProgramiv"))(prog, what, out);
    // Only the link status is forced to fail. Other queries keep the driver's values.
    if (what == GL_LINK_STATUS) *out = 0;
}

// Refuses depth-stencil storage of the 4x surface (4096 pixels wide).
void APIENTRY storage_failing_at_4x(GLenum target, GLenum format, GLsizei w, GLsizei h) {
    // VRAM is 1024 pixels wide, so a width of 4096 means 4x. That width becomes 2^30, far past
    // what the driver accepts, and the driver itself raises the error. The 3x retry is 3072 wide
    // and passes through unchanged.
    auto real =
        reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glRenderbufferStorage"));
    real(target, format, w == 4096 ? 1 << 30 : w, h);
}

class GlContext : public GlWindow {
protected:
    // The requested scale outlives the window and the context, so it goes back to 1 to keep one
    // test's 4x or 8x out of the next.
    void TearDown() override {
        GlWindow::TearDown();
        glb_set_scale(1);
    }
};

TEST_F(GlContext, BringsThePipelineUpAtTheRequestedScaleAndShutsDown) {
    glb_set_scale(4);
    std::string out;
    ASSERT_NE(bring_up(&out), 0) << out;
    // rfind limited to position 0 matches only a prefix, so this must be the very first thing
    // printed.
    EXPECT_EQ(out.rfind("tessary: OpenGL context created (", 0), 0u) << out;
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_NE(first.find("; "), std::string::npos) << first;
    EXPECT_NE(first.find("llvmpipe"), std::string::npos) << first;
    // The leading newline ties the text to the start of a line, and the single string demands that
    // the two lines follow each other directly.
    EXPECT_NE(
        out.find("\ntessary: GL GPU pipeline ready (internal scale 4x, mask-bit stencil, texture window, "
                 "GPU copy/upload)\ntessary: GL textured batching = HLE\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
    EXPECT_EQ(gl_renderer_ready(), 1);
    EXPECT_EQ(glb_scale(), 4);
    EXPECT_EQ(s_hr_scale, 4);
    EXPECT_EQ(s_hr_alloc, 4);
    // Half a surface pixel in native units less 1/64: at 4x, 0.125 - 0.015625 = 0.109375.
    EXPECT_FLOAT_EQ(s_shift_hr, 0.5f / 4.0f - 0.015625f);
    EXPECT_EQ(up_pending(), 1);  // all of VRAM waits for its first upload
    for (GLuint prog : {s_present_prog, s_interp_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog,
                        s_pack_prog, s_stencil_prog})
        EXPECT_NE(prog, 0u);
    EXPECT_EQ(s_scratch_w, 2048);
    EXPECT_EQ(s_scratch_h, 2048);
    // -2 is the answer while no context exists, as the check after shutdown shows; a live context
    // must give something else.
    EXPECT_NE(gl_renderer_get_swap_interval(), -2);

    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_ready(), 0);
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_conv, nullptr);
    EXPECT_EQ(s_hr_fbo, 0u);
    // The loaded entry points are cleared along with the context, so GL calls through them need a
    // new bring-up first.
    EXPECT_EQ(p_glCreateShader, nullptr);
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
    gl_renderer_shutdown();  // a second shutdown changes nothing
    EXPECT_EQ(s_ctx, nullptr);

    // A new session builds everything again.
    glb_set_scale(1);
    ASSERT_NE(bring_up(&out), 0) << out;
    EXPECT_NE(out.find("(internal scale 1x, "), std::string::npos) << out;
}

TEST_F(GlContext, ALimitFromTheEnvironmentClampsTheScale) {
    // 4096 / 1024 gives 4x as the widest full-VRAM surface; 8x would need 8192. The budget "12a"
    // is not a plain number and is ignored: the messages below report 2048 MiB, not 12.
    ScopedEnv dim("PSX_GL_MAX_DIM", "4096");
    ScopedEnv budget("PSX_GL_VRAM_BUDGET_MB", "12a");
    glb_set_scale(8);
    std::string out;
    {
        // 8x fits only as the high-resolution window: the VRAM surfaces
        // run at 1x and the output at 8x, with no clamp.
        ASSERT_NE(bring_up(&out), 0) << out;
        EXPECT_NE(out.find("\ntessary: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max "
                           "texture 4096, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 8x "
                           "(high-resolution window)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("(internal scale 8x windowed, "), std::string::npos) << out;
        EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
        EXPECT_EQ(s_hiw, 1);
        EXPECT_EQ(s_hr_scale, 1);
        EXPECT_EQ(glb_scale(), 8);
        // The request is still 8x after this shutdown, so the second bring-up starts from the same
        // scale and differs only in the window variable set next.
        gl_renderer_shutdown();
    }
    ScopedEnv no_window("PSX_GL_HIRES_WINDOW", "0");
    ASSERT_NE(bring_up(&out), 0) << out;
    // Without the window mode the full-VRAM surface stops at 4x.
    EXPECT_NE(out.find("\ntessary: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, "
                       "budget 2048 MiB)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("(internal scale 4x, "), std::string::npos) << out;
    EXPECT_EQ(s_scale_clamp_reason, GL_CLAMP_TEXTURE_LIMIT);
    EXPECT_EQ(s_hiw, 0);
    // A real clamp is written back to the requested scale, whereas the window mode above left it
    // at 8 and lowered only the VRAM surfaces.
    EXPECT_EQ(glb_scale(), 4);
}

// Dynamic resolution wanted before bring-up: its steps are allocated at the
// full-VRAM scale and announced before the ready line; in the
// high-resolution window mode there are none, and nothing is said.
TEST_F(GlContext, DynamicResolutionStepsAreAllocatedAtBringUp) {
    gl_renderer_set_dynamic_resolution(1);
    glb_set_scale(3);
    std::string out;
    ASSERT_NE(bring_up(&out), 0) << out;
    const size_t levels = out.find(
        "\ntessary: GL dynamic resolution: levels 1x..3x (surfaces allocated at the level, ceiling 3x)\n");
    EXPECT_NE(levels, std::string::npos) << out;
    EXPECT_LT(levels, out.find("pipeline ready")) << out;
    EXPECT_EQ(s_alloc_scale, 3);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 3);
    // Both the 3x scale and the wish for dynamic resolution stay set across the shutdown, so the
    // next session meets the same request with the window mode forced on.
    gl_renderer_shutdown();
    {
        // The inner scope ends before the last bring-up, which therefore runs without the forced
        // window mode. There the silence comes from the setting being off.
        ScopedEnv window("PSX_GL_HIRES_WINDOW", "1");
        ASSERT_NE(bring_up(&out), 0) << out;
        EXPECT_EQ(s_hiw, 1);
        EXPECT_EQ(out.find("dynamic resolution"), std::string::npos) << out;
        EXPECT_EQ(s_alloc_scale, 0);
        gl_renderer_shutdown();
    }
    gl_renderer_set_dynamic_resolution(0);
    ASSERT_NE(bring_up(&out), 0) << out;
    EXPECT_EQ(out.find("dynamic resolution"), std::string::npos) << out;
}

// Shutdown takes the mods' HUD hook away with the context it draws with.
void (*g_hud_fn)(int, int, void *) = nullptr;
void *g_hud_user = nullptr;
int g_hud_sets = 0;
void record_hud_cb(void (*fn)(int, int, void *), void *user) {
    g_hud_fn = fn;
    g_hud_user = user;
    ++g_hud_sets;
}

TEST_F(GlContext, ShutdownClearsTheHudHook) {
    // Static because the renderer is handed its address; it has to stay valid until the services
    // are set back to null below.
    static const GlHostServices services = {record_hud_cb};
    gl_renderer_set_host_services(&services);
    ASSERT_NE(bring_up(), 0);
    // A hook is planted after bring-up and the counter zeroed, so the single call counted below
    // can only come from the shutdown. The user pointer is just some non-null address.
    g_hud_fn = [](int, int, void *) {};
    g_hud_user = &g_hud_sets;
    g_hud_sets = 0;
    gl_renderer_shutdown();
    // Detached only after the shutdown, which needs the services to clear the hook.
    gl_renderer_set_host_services(nullptr);
    EXPECT_EQ(g_hud_sets, 1);
    EXPECT_EQ(g_hud_fn, nullptr);
    EXPECT_EQ(g_hud_user, nullptr);
}

TEST_F(GlContext, MissingEntryPointOrFailedLinkFallsBack) {
    struct Case {
        const char *name;
        void *replacement;
        const char *before;  // printed before the fall-back line
    };
    // The two cases fail at different stages: a missing entry point after the context line, and a
    // link failure once the programs are built. Each must print its own cause before the fall-back
    // line.
    const Case cases[] = {
        {"glBlitFramebuffer", nullptr, "tessary: OpenGL context created ("},
        {"glGetProgramiv", reinterpret_cast<void *>(failing_get_programiv),
         "tessary: GL program link failed: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLookup lookup(c.name, c.replacement);
        std::string out;
        EXPECT_EQ(bring_up(&out), 0) << out;
        const size_t before = out.find(c.before);
        const size_t fallback = out.find(kFallback);
        ASSERT_NE(before, std::string::npos) << out;
        ASSERT_NE(fallback, std::string::npos) << out;
        EXPECT_LT(before, fallback);
        EXPECT_EQ(out.find("pipeline ready"), std::string::npos) << out;
        EXPECT_EQ(s_ctx, nullptr);
        EXPECT_EQ(gl_renderer_ready(), 0);
        EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
        // The failed bring-up has already released the context, so a shutdown after it must find
        // nothing to do and print nothing.
        testing::internal::CaptureStdout();
        gl_renderer_shutdown();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(s_ctx, nullptr);
    }
}

TEST_F(GlContext, SurfaceThatCannotBeAllocatedIsRetriedOneScaleLower) {
    ScopedLookup lookup("glRenderbufferStorage", reinterpret_cast<void *>(storage_failing_at_4x));
    glb_set_scale(4);
    std::string out;
    ASSERT_NE(bring_up(&out), 0) << out;
    const std::string retry = "tessary: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n";
    const size_t at = out.find(retry);
    ASSERT_NE(at, std::string::npos) << out;
    // Searching again from one character further on proves that the retry line appears once.
    EXPECT_EQ(out.find(retry, at + 1), std::string::npos) << out;
    EXPECT_NE(out.find("(internal scale 3x, "), std::string::npos) << out;
    // Unlike the window mode, a failed allocation lowers the output scale together with the
    // surface scale.
    EXPECT_EQ(s_out_scale, 3);
    EXPECT_EQ(s_hr_scale, 3);
    EXPECT_EQ(s_hr_alloc, 3);
    EXPECT_EQ(s_scale_alloc_retries, 1);
}

TEST_F(GlContext, SwapIntervalAndShaderErrors) {
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
    // Compared relative to its starting value, since earlier tests may have moved the counter.
    const int gen = s_pt_interval_gen;
    gl_renderer_set_swap_interval(0);
    EXPECT_EQ(s_pt_interval_gen, gen + 1);
    ASSERT_NE(bring_up(), 0);
    EXPECT_NE(gl_renderer_get_swap_interval(), -2);
    // An adaptive interval the driver refuses becomes vsync.
    gl_renderer_set_swap_interval(-1);
    // Either outcome is valid: the driver accepts -1 and reports it, or refuses it and 1 is
    // stored.
    EXPECT_TRUE(s_swap_interval == 1 || gl_renderer_get_swap_interval() == -1) << s_swap_interval;
    // Two set calls, two steps: the bring-up between them must not advance the counter.
    EXPECT_EQ(s_pt_interval_gen, gen + 2);

    testing::internal::CaptureStdout();
    EXPECT_EQ(compile_shader(GL_FRAGMENT_SHADER, "#version 330\nvoid main() { undeclared = 1; }\n"), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("tessary: GL shader compile failed: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');

    testing::internal::CaptureStdout();
    // The vertex shader is valid and the fragment text is not, so the failure must be reported as
    // a compile error before any link is tried.
    EXPECT_EQ(build_program_ex("#version 330\nvoid main() { gl_Position = vec4(0.0); }\n", "not glsl", 0),
              0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("tessary: GL shader compile failed: ", 0), 0u);
}

TEST_F(GlContext, SemiTransparencyModesMapOntoBlending) {
    ASSERT_NE(bring_up(), 0);
    struct Case {
        int mode, accurate;
        GLint eq_rgb, src_rgb, dst_rgb;
        float constant;  // -1: not used
    };
    // The accurate constants are whole 8-bit levels, 128/255 (about 0.502) and 64/255 (about
    // 0.251), against plain 0.5 and 0.25. Mode 2 computes destination minus source. Mode 7 shows
    // that a value above 3 is treated as mode 3.
    const Case cases[] = {
        {0, 1, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, 128.0f / 255.0f},
        {0, 0, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, 0.5f},
        {1, 1, GL_FUNC_ADD, GL_ONE, GL_ONE, -1.0f},
        {2, 1, GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE, -1.0f},
        {3, 1, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_ONE, 64.0f / 255.0f},
        {7, 0, GL_FUNC_ADD, GL_CONSTANT_COLOR, GL_ONE, 0.25f},
    };
    const int keep = s_accurate_blend;
    for (const Case &c : cases) {
        // The trace number joins both fields: 31 is mode 3 with accurate blending, 70 is mode 7
        // without.
        SCOPED_TRACE(c.mode * 10 + c.accurate);
        s_accurate_blend = c.accurate;
        apply_psx_blend(c.mode);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint v = 0;
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &v);
        EXPECT_EQ(v, c.eq_rgb);
        // Alpha is added with factors one and zero in each mode, so the incoming alpha replaces
        // the stored one even where colour is subtracted.
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &v);
        EXPECT_EQ(v, GL_FUNC_ADD);
        glGetIntegerv(GL_BLEND_SRC_RGB, &v);
        EXPECT_EQ(v, c.src_rgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &v);
        EXPECT_EQ(v, c.dst_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &v);
        EXPECT_EQ(v, GL_ONE);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &v);
        EXPECT_EQ(v, GL_ZERO);
        if (c.constant >= 0.0f) {
            float k[4] = {};
            glGetFloatv(GL_BLEND_COLOR, k);
            for (float f : k) EXPECT_FLOAT_EQ(f, c.constant);
        }
    }
    // The blend setting is global and outlives the context, so later tests need the old value
    // back.
    s_accurate_blend = keep;
    glDisable(GL_BLEND);
}

}  // namespace
