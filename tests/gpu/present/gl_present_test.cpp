// The OpenGL present: window fit, short CPU frames, the area-resolve
// choice, overlay scale and the split-pair box as numbers; then in windows
// on a virtual X server with Mesa's software OpenGL: a VRAM pattern shown
// at 2x, skipped unchanged frames and forced presents, the present-event
// ring with its probes, scanline darkening, CPU frames, overlays, a black
// frame per disabled-display spell, screenshots (single, failed and in
// bursts) against the window's own pixels, the held picture shown again,
// the bezel, the interpolation captures, and the present thread's window
// frame by frame. The window's pixels are read by the last overlay hook,
// right before each swap.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/psx_sha256.h"
#include "common/precondition.h"
#include "common/temp_dir.h"
#include "common/xvfb.h"
#include "core/fntrace.h"
#include "fake_clock.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/gl/present_thread.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/screenshot.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/vblank_present.h"
#include "gpu/present/video_settings.h"
#include "png_decode.h"
#include "present_window.h"
#include "psx_cycles.h"
#include "textures/fmv_hd.h"

namespace fs = std::filesystem;

namespace {

using presenttest::FakeClock;

TEST(GlPresentGeometry, WindowFitAndShortFrames) {
    struct Case {
        int ww, wh, num, den, short_h;
        GlPresentFit want;
    } cases[] = {
        {1920, 1080, 4, 3, 0, {240, 0, 1440, 1080}},
        {1920, 1200, 16, 9, 0, {0, 60, 1920, 1080}},
        {640, 480, 4, 3, 0, {0, 0, 640, 480}},
        // A 176-line frame keeps 176/240 of the height, centred.
        {640, 480, 4, 3, 176, {0, 64, 640, 352}},
        // 192 lines and more are shown whole; one line never vanishes.
        {640, 480, 4, 3, 192, {0, 0, 640, 480}},
        {640, 200, 4, 3, 1, {187, 99, 266, 1}},
    };
    for (const Case& c : cases) {
        GlPresentFit f = gl_present_fit(c.ww, c.wh, c.num, c.den);
        gl_present_short_frame(c.short_h, &f);
        EXPECT_EQ(f.dx, c.want.dx) << c.ww << "x" << c.wh << " " << c.short_h;
        EXPECT_EQ(f.dy, c.want.dy) << c.ww << "x" << c.wh << " " << c.short_h;
        EXPECT_EQ(f.vw, c.want.vw) << c.ww << "x" << c.wh << " " << c.short_h;
        EXPECT_EQ(f.vh, c.want.vh) << c.ww << "x" << c.wh << " " << c.short_h;
    }
}

TEST(GlPresentGeometry, AreaResolveAndPairBox) {
    struct Area {
        int scale, sw, sh, dw, dh, want;
    } areas[] = {
        {2, 320, 240, 500, 375, 1},  // 640/500 = 1.28
        {2, 320, 240, 520, 390, 0},  // 1.23 both ways
        {4, 320, 240, 320, 240, 1},  // a 4x source in a native viewport
        {2, 320, 240, 512, 384, 0},  // exactly 1.25 is not more than 1.25
        {1, 320, 240, 100, 100, 0},  // never at 1x
        {2, 320, 240, 640, 100, 1},  // the height alone decides
    };
    for (const Area& a : areas)
        EXPECT_EQ(gl_present_area_mode(a.scale, a.sw, a.sh, a.dw, a.dh), a.want) << a.dw << "x" << a.dh;

    // The area program's loop bound covers the taps it takes per axis,
    // clamp(ceil(1 / s / 2), 1, 8) for a footprint scale s: exactly for a
    // power of two, one more where 1 / s lands on (or a rounding step
    // below) a whole number of taps, since a GPU's division may round up.
    struct Taps {
        float sx, sy;
        int want;
    } taps[] = {
        {0.5f, 0.5f, 1},         // a 4x source in a window twice the native size: one tap
        {0.25f, 0.25f, 2},       // a 4x source in a native viewport: 2 x 2
        {0.125f, 0.5f, 4},       // the larger axis decides
        {1.0f / 3.0f, 1.0f, 2},  // 1.5 taps: 2
        {1.0f / 6.0f, 1.0f, 4},  // 3 taps, but 1 / s may round above 6 on a GPU
        {0.2f, 0.2f, 3},         // 2.5 taps
        {2.0f, 1.0f, 1},         // enlarged: one tap
        {0.01f, 0.01f, 8},       // 50 taps are cut to 8
        {0.0f, 0.0f, 8},         // no footprint scale: the most
    };
    for (const Taps& t : taps) EXPECT_EQ(gl_present_area_taps(t.sx, t.sy), t.want) << t.sx << " " << t.sy;

    const GlPresentFit wide = gl_present_pair_box(1920, 1080);
    EXPECT_EQ(wide.dx, 0);
    EXPECT_EQ(wide.dy, 180);
    EXPECT_EQ(wide.vw, 1920);
    EXPECT_EQ(wide.vh, 720);
    const GlPresentFit tall = gl_present_pair_box(1920, 600);  // 600 < 720: full height
    EXPECT_EQ(tall.vh, 600);
    EXPECT_EQ(tall.vw, 1600);
    EXPECT_EQ(tall.dx, 160);
}

using presenttest::capture_drawn;
using presenttest::capture_services;
using presenttest::g_drawn;
using presenttest::kCapture;

// A shown window of a given size with the renderer up at a scale.
class GlPresentWindow : public testing::Test {
protected:
    void SetUp() override {
        test_common::Xvfb* x = test_common::shared_x_server();
        if (!x->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("PSX_GL_PRESENT_PROBE", "1", 1);
        // The machine's GPU as at power-on: a test before may have left the
        // display in 24 bits, which keeps the render thread from starting.
        gpu_init();
        gl_renderer_prepare_threads();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        keep_vsync_ = g_video_vsync;
        keep_scanlines_ = g_video_scanlines;
        keep_strength_ = g_video_scanline_strength;
        g_video_vsync = 0;  // the vsync cadence owner would forbid skips
        g_video_scanlines = 0;
        gl_present_set_services(&kCapture);
    }
    void TearDown() override {
        close();
        gl_present_set_services(nullptr);
        // A test that runs the vblank routine leaves interpolation standing
        // aside for the last frame it presented.
        gl_renderer_set_interpolation_suspended(0);
        g_video_vsync = keep_vsync_;
        g_video_scanlines = keep_scanlines_;
        g_video_scanline_strength = keep_strength_;
        glb_set_scale(1);
        sw_renderer_init(vram);
        if (test_common::shared_x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void open(int w, int h, int scale) {
        close();
        ASSERT_NO_FATAL_FAILURE(presenttest::open_present_window("gl present test", w, h, scale, &window_));
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window_, &dw, &dh);
        ASSERT_EQ(dw, w);
        ASSERT_EQ(dh, h);
        ASSERT_EQ(gl_detail::s_out_scale, scale);
        w_ = w;
        h_ = h;
    }
    void close() {
        gl_renderer_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    // Puts words into VRAM and uploads them to the renderer's surface.
    void upload() {
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
    }
    // The last presented picture, RGB rows top first.
    std::vector<uint8_t> front() {
        EXPECT_EQ(g_drawn.size(), size_t(w_) * h_ * 3);
        return g_drawn;
    }
    GlPresentEvent last_event() {
        GlPresentEvent e{};
        EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &e), 1);
        return e;
    }
    SDL_Window* window_ = nullptr;
    int w_ = 0, h_ = 0;
    int keep_vsync_ = 0, keep_scanlines_ = 0;
    float keep_strength_ = 0.5f;
};

using presenttest::pattern;

TEST_F(GlPresentWindow, VramPatternAt2xReadsBackExactlyScaled) {
    open(640, 480, 2);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[(y + 16) * 1024 + 64 + x] = pattern(x, y);
    upload();
    gl_renderer_present_vram(64, 16, 320, 240, 0, 1);
    const std::vector<uint8_t> px = front();
    int wrong = 0;
    for (int y = 0; y < 480 && wrong < 5; ++y)
        for (int x = 0; x < 640 && wrong < 5; ++x) {
            const uint16_t v = pattern(x / 2, y / 2);
            const uint8_t* p = &px[(size_t(y) * 640 + x) * 3];
            const uint8_t want[3] = {uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3),
                                     uint8_t(((v >> 10) & 31) << 3)};
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << " not " << int(want[0]) << "," << int(want[1]) << ","
                              << int(want[2]);
                ++wrong;
            }
        }
    // The ring recorded it with both probes.
    const GlPresentEvent e = last_event();
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.frame, uint32_t(s_frame_count));
    EXPECT_EQ(e.src_x, 64);
    EXPECT_EQ(e.src_y, 16);
    EXPECT_EQ(e.src_w, 320);
    EXPECT_EQ(e.src_h, 240);
    EXPECT_EQ(e.dst_w, 640);
    EXPECT_EQ(e.dst_h, 480);
    EXPECT_EQ(e.gl_error, 0);
    // The window probe is (320, 240) from the bottom left: row 239 from the top.
    EXPECT_EQ(std::memcmp(e.window_probe, &px[(size_t(239) * 640 + 320) * 3], 3), 0);
    EXPECT_EQ(e.source_probe_valid, 1);
    const uint16_t sv = pattern(160, 120);
    EXPECT_EQ(e.source_probe[0], uint8_t((sv & 31) << 3));
    EXPECT_EQ(e.source_probe[2], uint8_t(((sv >> 10) & 31) << 3));
}

// A 4x surface shown in a viewport of the native size is resolved by area
// (a quarter of a window pixel per texel); the picture is
// still each VRAM pixel's colour, every window pixel covering one 4 x 4
// block.
TEST_F(GlPresentWindow, FourTimesSourceInANativeViewportIsAreaResolved) {
    open(320, 240, 4);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = pattern(x, y);
    upload();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // The area-resolve program drew it, a quarter of a pixel per texel.
    auto get_fv = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(SDL_GL_GetProcAddress("glGetUniformfv"));
    ASSERT_TRUE(get_fv);
    const gl_present_detail::PresentProgram area =
        gl_present_detail::use_present_program(3, 0, gl_present_area_taps(0.25f, 0.25f));
    p_glUseProgram(0);
    GLfloat scale[2] = {0, 0};
    get_fv(area.prog, area.u.sharp_scale, scale);
    EXPECT_FLOAT_EQ(scale[0], 0.25f);
    EXPECT_FLOAT_EQ(scale[1], 0.25f);
    const std::vector<uint8_t> px = front();
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint16_t v = pattern(x, y);
            const uint8_t* p = &px[(size_t(y) * 320 + x) * 3];
            wrong += p[0] != uint8_t((v & 31) << 3) || p[2] != uint8_t(((v >> 10) & 31) << 3);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(GlPresentWindow, UnchangedFramesAreSkippedUnlessForced) {
    open(320, 240, 1);
    std::fill(vram, vram + 1024 * 512, uint16_t(0x1234));
    upload();
    const GlPresentCounters a = gl_present_counters();
    const uint64_t events = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // nothing drawn in between
    GlPresentCounters b = gl_present_counters();
    EXPECT_EQ(b.probe_swap - a.probe_swap, 1u);
    EXPECT_EQ(b.probe_skip - a.probe_skip, 1u);
    EXPECT_EQ(gl_renderer_pres_total() - events, 1u);  // a skip records nothing

    gl_present_force(2);
    for (int i = 0; i < 3; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const GlPresentCounters c = gl_present_counters();
    EXPECT_EQ(c.probe_swap - b.probe_swap, 2u);
    EXPECT_EQ(c.probe_skip - b.probe_skip, 1u);

    // A write inside the rectangle, another rectangle or another route all
    // present again.
    vram[5 * 1024 + 300] = 0x7FFF;
    gl_detail::up_add(300, 5, 300, 5);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 239, 0, 1);
    gl_renderer_present_blank();
    gl_renderer_present_vram(0, 0, 320, 239, 0, 1);
    const GlPresentCounters d = gl_present_counters();
    EXPECT_EQ(d.probe_swap - c.probe_swap, 4u);
    EXPECT_EQ(d.probe_skip, c.probe_skip);
    EXPECT_EQ(d.swap_errors, a.swap_errors);

    // A write outside it does not: x = -8 reaches columns 0..327 only.
    gl_renderer_present_vram(-8, 0, 336, 240, 0, 1);
    vram[338] = 1;
    gl_detail::up_add(336, 0, 340, 0);
    gl_renderer_present_vram(-8, 0, 336, 240, 0, 1);
    EXPECT_EQ(gl_present_counters().probe_skip - d.probe_skip, 1u);

    // A window that changed size is fitted again, unchanged VRAM or not.
    SDL_SetWindowSize(window_, 400, 300);
    SDL_PumpEvents();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    ASSERT_EQ(dw, 400);
    ASSERT_EQ(dh, 300);
    const GlPresentCounters e = gl_present_counters();
    gl_renderer_present_vram(-8, 0, 336, 240, 0, 1);
    EXPECT_EQ(gl_present_counters().probe_swap - e.probe_swap, 1u);
    EXPECT_EQ(last_event().dst_w, 400);
}

// A test-made wide surface at 2x, 424 units wide with 52-unit margins:
// red left, green centre, blue right in the top half, white centre below.
// Its rows fill a 16:9 window at the display aspect; a key with no surface
// leaves the present to the caller; an unchanged picture is skipped; the
// centre mirror (on unless switched off) brings the native centre from the
// VRAM surface, and without it the surface's own centre is shown.
// A 2x wide surface of 424 columns shadowing the display buffer at VRAM x
// 64 (slot 1): red, green over white, blue from left to right.
void make_wide_surface(GLuint* tex, GLuint* fbo) {
    gl_detail::g_wide_w = 424;
    gl_detail::g_wide_off = 52;
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 424 * 2, 512 * 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    ASSERT_EQ(p_glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Surface rows follow VRAM rows: VRAM row y is texel row 2y.
    glEnable(GL_SCISSOR_TEST);
    auto fill = [](int x0, int x1, int y0, int y1, float r, float g, float b) {
        glScissor(x0 * 2, y0 * 2, (x1 - x0) * 2, (y1 - y0) * 2);
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    fill(0, 52, 0, 240, 1, 0, 0);
    fill(52, 372, 0, 120, 0, 1, 0);
    fill(52, 372, 120, 240, 1, 1, 1);
    fill(372, 424, 0, 240, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_detail::s_wide_slots[1] = {*fbo, *tex, 64, 2, 0, 0, 0, 0, 0};
}

// A render pass runs the frame's drawing again and puts VRAM back; the
// presents it forced and the route it showed last are put back too, so the
// presents after it decide as they would have without it.
TEST_F(GlPresentWindow, ARenderPassPutsBackTheForcedPresentsAndTheLastRoute) {
    open(320, 240, 1);
    std::fill(vram, vram + 1024 * 512, uint16_t(0x1234));
    upload();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_present_force(2);
    for (const int keep : {0, 1}) {
        gl_detail::GlPassCaptureInfo cap{};
        cap.capture_w = 64, cap.capture_h = 64;
        for (auto& g : gl_detail::s_pgen) g = gl_detail::RenderPassGeneration{};
        ASSERT_EQ(gl_detail::transaction_begin(0, 0, 0, 256, 64, 64, 1, 1, 0, &cap), 1) << keep;
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        ASSERT_EQ(gl_present_counters().force_remaining, 0);
        ASSERT_EQ(gl_present_counters().last_path, 0);
        gl_detail::transaction_restore_ex(keep);
        const GlPresentCounters c = gl_present_counters();
        EXPECT_EQ(c.force_remaining, 2) << keep;
        EXPECT_EQ(c.last_path, -1) << keep;
    }
    // Two forced presents of the unchanged frame, then a skip.
    const GlPresentCounters a = gl_present_counters();
    for (int i = 0; i < 3; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const GlPresentCounters b = gl_present_counters();
    EXPECT_EQ(b.probe_swap - a.probe_swap, 2u);
    EXPECT_EQ(b.probe_skip - a.probe_skip, 1u);
}

// Each present publishes the backdrop stretches and drawn primitives of
// the frame it shows, and the wide target the frame ended on; the counts
// start again for the next frame.
TEST_F(GlPresentWindow, EachPresentPublishesItsFramesBackdropStretch) {
    open(640, 360, 1);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    const int keep_phase = gl_detail::g_ws_bd_phase_mode, keep_on = gl_detail::g_ws_bd_stretch_on,
              keep_pct = gl_detail::g_ws_bd_stretch_pct;
    gr_wide_configure(432, 56);
    gr_wide_set_target(320);
    gr_set_draw_area(0, 0, 1023, 511);
    gl_detail::g_ws_bd_phase_mode = 0;
    gl_detail::g_ws_bd_stretch_on = 1;
    gl_detail::g_ws_bd_stretch_pct = 200;
    gpu_ws_set_nw_flat_backdrop(1);
    gr_draw_flat_rect(470, 10, 20, 2, 0x001F);
    gr_draw_flat_rect(470, 20, 20, 2, 0x001F);
    gpu_ws_set_nw_flat_backdrop(0);
    gl_present_force(2);
    ASSERT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 1);
    EXPECT_EQ(gl_detail::g_bdg_prims, 4) << "two rectangles of two triangles";
    EXPECT_GT(gl_detail::g_bdg_applied, 0);
    EXPECT_EQ(gl_detail::g_bdg_cur, 1);
    EXPECT_EQ(gl_detail::g_bdg_base, 320);
    EXPECT_EQ(gl_detail::g_bdg_w, 432);
    EXPECT_EQ(gl_detail::g_bdg_off, 56);
    ASSERT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 1);
    EXPECT_EQ(gl_detail::g_bdg_prims, 0);
    EXPECT_EQ(gl_detail::g_bdg_applied, 0);
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    gl_detail::g_ws_bd_phase_mode = keep_phase;
    gl_detail::g_ws_bd_stretch_on = keep_on;
    gl_detail::g_ws_bd_stretch_pct = keep_pct;
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

TEST_F(GlPresentWindow, WideSurfaceRowsFillAWideWindow) {
    open(640, 360, 2);
    gl_renderer_set_display_aspect(16, 9);
    GLuint tex = 0, fbo = 0;
    ASSERT_NO_FATAL_FAILURE(make_wide_surface(&tex, &fbo));
    auto at = [&](const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(size_t(y) * 640 + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // The framebuffer's own columns (VRAM x 64..383): green over white.
    for (int y = 0; y < 240; ++y)
        std::fill(vram + y * 1024 + 64, vram + y * 1024 + 384, uint16_t(y < 120 ? 0x03E0 : 0x7FFF));
    upload();
    const GlPresentCounters a = gl_present_counters();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);  // no surface for VRAM x 0
    EXPECT_EQ(gl_present_counters().probe_swap, a.probe_swap);
    ASSERT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
    std::vector<uint8_t> px = front();
    EXPECT_EQ(at(px, 20, 40), 0xFF0000);
    EXPECT_EQ(at(px, 320, 40), 0x00F800);
    EXPECT_EQ(at(px, 320, 320), 0xF8F8F8);
    EXPECT_EQ(at(px, 620, 320), 0x0000FF);
    const GlPresentEvent e = last_event();
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.src_x, 64);
    EXPECT_EQ(e.src_w, 424);
    EXPECT_EQ(e.src_h, 240);
    EXPECT_EQ(e.dst_x, 0);
    EXPECT_EQ(e.dst_y, 0);
    EXPECT_EQ(e.dst_w, 640);
    EXPECT_EQ(e.dst_h, 360);
    EXPECT_EQ(gl_present_counters().last_path, 1);

    EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
    GlPresentCounters b = gl_present_counters();
    EXPECT_EQ(b.probe_swap - a.probe_swap, 1u);
    EXPECT_EQ(b.probe_skip - a.probe_skip, 1u);

    // A VRAM change (yellow) reaches the centre at the next present.
    std::fill(vram, vram + 1024 * 512, uint16_t(0x03FF));
    upload();
    ASSERT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
    px = front();
    EXPECT_EQ(at(px, 320, 40), 0xF8F800);
    EXPECT_EQ(at(px, 320, 320), 0xF8F800);
    EXPECT_EQ(at(px, 20, 40), 0xFF0000);
    EXPECT_EQ(at(px, 620, 320), 0x0000FF);
    EXPECT_EQ(gl_present_counters().probe_swap - b.probe_swap, 1u);
    // Without the mirror the surface's centre stays as it was drawn.
    std::fill(vram, vram + 1024 * 512, uint16_t(0x7C00));
    upload();
    gl_detail::s_wide_fast = 0;
    ASSERT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
    gl_detail::s_wide_fast = 1;
    EXPECT_EQ(gl_present_counters().probe_swap - b.probe_swap, 2u);
    px = front();
    EXPECT_EQ(at(px, 320, 40), 0xF8F800);
    EXPECT_EQ(at(px, 20, 40), 0xFF0000);

    p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    gl_detail::g_wide_w = gl_detail::g_wide_off = 0;
    close();
    EXPECT_EQ(gl_detail::s_wide_slots[1].fbo, 0u);  // the slots went with the context
}

// The VRAM pixel's colour as the present shows it (5 bits to 8, no gamma).
void expect_vram_colour(const uint8_t* p, uint16_t v, const char* where) {
    EXPECT_EQ(p[0], uint8_t((v & 31) << 3)) << where;
    EXPECT_EQ(p[1], uint8_t(((v >> 5) & 31) << 3)) << where;
    EXPECT_EQ(p[2], uint8_t(((v >> 10) & 31) << 3)) << where;
}

// While the guest stands still the last picture is shown again from its
// copy, never from VRAM: a VRAM change after the present does not reach
// it, and it is swapped with the overlays of the moment. After a black
// frame, or before any frame, nothing is held.
TEST_F(GlPresentWindow, HeldPictureIsShownAgainWithoutReadingVram) {
    open(320, 240, 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[(y + 8) * 1024 + 32 + x] = pattern(x, y);
    upload();
    gl_renderer_present_vram(32, 8, 320, 240, 0, 1);
    const std::vector<uint8_t> shown = front();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = 0x7FFF;
    upload();
    const GlPresentCounters a = gl_present_counters();
    const uint64_t events = gl_renderer_pres_total();
    g_drawn.clear();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(gl_present_counters().probe_swap - a.probe_swap, 1u);
    EXPECT_EQ(gl_renderer_pres_total(), events);  // not a route present
    EXPECT_TRUE(front() == shown);
    gl_renderer_present_blank();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// While netplay waits, the OpenGL presenter shows its held picture again at
// the hold rate, and interpolation makes no in-between frames meanwhile.
TEST_F(GlPresentWindow, TheNetplayHoldReshowsTheHeldPictureAtItsRate) {
    open(320, 240, 1);
    upload();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const int keep_active = g_gl_active;
    const double keep_period = g_frame_period_ms;
    g_gl_active = 1;
    g_frame_period_ms = 20.0;
    FakeClock::install();
    FakeClock::now += 100000000;  // well past any earlier hold
    const GlPresentCounters a = gl_present_counters();
    EXPECT_EQ(netplay_hold_last_present_tick(), 1);
    EXPECT_EQ(gl_present_counters().probe_swap - a.probe_swap, 1u);
    EXPECT_EQ(gl_present_detail::s_interp_suspended, 1);
    FakeClock::now += 19000;  // within the 20 ms hold interval
    EXPECT_EQ(netplay_hold_last_present_tick(), 0);
    FakeClock::now += 1000;
    EXPECT_EQ(netplay_hold_last_present_tick(), 1);
    EXPECT_EQ(gl_present_counters().probe_swap - a.probe_swap, 2u);
    FakeClock::remove();
    gl_renderer_set_interpolation_suspended(0);
    g_gl_active = keep_active;
    g_frame_period_ms = keep_period;
}

// A present invalidation (a state load) forgets the last picture: nothing
// is held, the next present is not skipped, and the next 8 are forced.
TEST_F(GlPresentWindow, AnInvalidationForgetsTheLastPictureAndForcesEightPresents) {
    open(320, 240, 1);
    upload();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(gl_present_counters().force_remaining, 0);
    gl_renderer_invalidate_present();
    const GlPresentCounters a = gl_present_counters();
    EXPECT_EQ(a.last_path, -1);
    EXPECT_EQ(a.force_remaining, 8);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    for (int i = 0; i < 8; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const GlPresentCounters b = gl_present_counters();
    EXPECT_EQ(b.probe_swap - a.probe_swap, 8u);
    EXPECT_EQ(b.probe_skip, a.probe_skip);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(gl_present_counters().probe_skip, b.probe_skip + 1) << "the ninth unchanged frame is skipped";
}

// A held renderer frame (kind 2) is fitted at 4:3 with VRAM row 0 on top,
// then becomes a window copy (kind 1) that keeps its own aspect when the
// window changes shape.
TEST_F(GlPresentWindow, HeldRendererFrameIsFittedThenHeldAsTheWindow) {
    open(400, 240, 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[(y + 8) * 1024 + 32 + x] = pattern(x, y);
    upload();
    gl_renderer_render_thread_sync("test");
    gl_present_detail::hold_capture_native_fbo(gl_detail::s_hr_fbo, 32, 8, 320, 240, 1, 0);
    ASSERT_EQ(gl_present_detail::s_hold_kind, 2);
    EXPECT_EQ(gl_present_detail::s_hold_image.w, 320);
    EXPECT_EQ(gl_present_detail::s_hold_image.h, 240);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = 0;
    upload();
    g_drawn.clear();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    {
        const std::vector<uint8_t> px = front();
        auto at = [&](int x, int y) { return &px[(size_t(y) * 400 + x) * 3]; };
        // 4:3 in 400 x 240 is 320 wide from column 40.
        EXPECT_EQ(at(39, 100)[0] | at(39, 100)[1] | at(39, 100)[2], 0);
        expect_vram_colour(at(40, 0), pattern(0, 0), "top left");
        expect_vram_colour(at(40 + 100, 50), pattern(100, 50), "inside");
        expect_vram_colour(at(40 + 319, 239), pattern(319, 239), "bottom right");
        EXPECT_EQ(at(360, 100)[0] | at(360, 100)[1] | at(360, 100)[2], 0);
    }
    EXPECT_EQ(gl_present_detail::s_hold_kind, 1);
    EXPECT_EQ(gl_present_detail::s_hold_image.w, 400);
    EXPECT_EQ(gl_present_detail::s_hold_image.h, 240);
    // The same copy shown again is the same picture.
    const std::vector<uint8_t> first = g_drawn;
    g_drawn.clear();
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_TRUE(front() == first);
}

// The bezel fills the bars around a letterboxed picture, top row of the
// image at the top; clearing it leaves black bars. Without OpenGL an image
// is refused and a clear still succeeds.
TEST_F(GlPresentWindow, BezelFillsTheBarsAroundTheFittedPicture) {
    open(400, 240, 1);
    // One column: red on top, blue below.
    const uint8_t bezel[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_EQ(gl_renderer_set_bezel(bezel, 1, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = pattern(x, y);
    upload();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    {
        const std::vector<uint8_t> px = front();
        auto at = [&](int x, int y) { return &px[(size_t(y) * 400 + x) * 3]; };
        EXPECT_EQ(at(5, 2)[0], 255);
        EXPECT_EQ(at(5, 2)[2], 0);
        EXPECT_EQ(at(395, 237)[0], 0);
        EXPECT_EQ(at(395, 237)[2], 255);
        expect_vram_colour(at(40 + 100, 50), pattern(100, 50), "picture");
    }
    ASSERT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    {
        const std::vector<uint8_t> px = front();
        const uint8_t* p = &px[(size_t(2) * 400 + 5) * 3];
        EXPECT_EQ(p[0] | p[1] | p[2], 0);
    }
    close();
    EXPECT_EQ(gl_renderer_set_bezel(bezel, 1, 2), 0);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 1, 2), 1);
}

// A capture's size: the source itself, or with high-resolution window mode
// the window fitted to 4:3 or to the display aspect when that is smaller.
TEST_F(GlPresentWindow, CaptureSizeFitsTheWindowOnlyInWindowModeAndWhenSmaller) {
    open(400, 240, 1);
    gl_renderer_set_display_aspect(16, 9);
    struct Case {
        int hiw, w, h, force_4_3, cw, ch;
    } cases[] = {
        {0, 1280, 960, 1, 1280, 960},  // window mode off: the source size
        {1, 1280, 960, 1, 320, 240},   // 4:3 in 400 x 240
        {1, 1280, 960, 0, 400, 225},   // 16:9 in 400 x 240
        {1, 160, 120, 1, 160, 120},    // the fitted size is not smaller
    };
    const int keep = gl_detail::s_hiw;
    for (const Case& c : cases) {
        gl_detail::s_hiw = c.hiw;
        int cw = 0, ch = 0;
        gl_present_detail::capture_size(c.w, c.h, c.force_4_3, &cw, &ch);
        EXPECT_EQ(cw, c.cw) << c.hiw << " " << c.w << "x" << c.h << " " << c.force_4_3;
        EXPECT_EQ(ch, c.ch) << c.hiw << " " << c.w << "x" << c.h << " " << c.force_4_3;
    }
    gl_detail::s_hiw = keep;
}

// The texels of interpolation texture i, RGBA rows bottom first.
std::vector<uint8_t> interp_texels(int i, int* w, int* h) {
    glBindTexture(GL_TEXTURE_2D, gl_detail::s_interp_tex[i]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> out(size_t(*w) * size_t(*h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!out.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Flip-tracked capture: the same display origin again is a repeat (1,
// nothing captured, the valid count kept); a new origin is captured into
// the other texture and the older frame becomes the previous one.
TEST_F(GlPresentWindow, FlipTrackedCaptureSkipsRepeatsAndKeepsTwoFrames) {
    namespace d = gl_present_detail;
    open(320, 240, 1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = y < 240 ? 0x001F : 0x7C00;  // red, then blue
    upload();
    gl_renderer_set_interpolation_source(1);
    const uint64_t dup0 = d::s_interp_duplicates, cap0 = d::s_interp_captures;
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 320, 240, 0, 1, 0, 0, 0, 0), 2);
    EXPECT_EQ(d::s_interp_valid, 1);
    const int first = d::s_interp_cur;
    EXPECT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 320, 240, 0, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(d::s_interp_valid, 1);
    EXPECT_EQ(d::s_interp_duplicates - dup0, 1u);
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 240, 320, 240, 0, 1, 0, 0, 240, 0), 2);
    EXPECT_EQ(d::s_interp_valid, 2);
    EXPECT_EQ(d::s_interp_prev, first);
    EXPECT_NE(d::s_interp_cur, first);
    EXPECT_EQ(d::s_interp_captures - cap0, 2u);
    // A forced present at the same origin counts as new.
    EXPECT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 240, 320, 240, 0, 1, 0, 0, 240, 1), 2);
    int w = 0, h = 0;
    const std::vector<uint8_t> prev = interp_texels(d::s_interp_prev, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const std::vector<uint8_t> cur = interp_texels(d::s_interp_cur, &w, &h);
    for (size_t at : {size_t(0), (size_t(120) * 320 + 160) * 4, prev.size() - 4}) {
        EXPECT_EQ(prev[at + 2], 248) << at;  // both textures hold the blue frame now
        EXPECT_EQ(cur[at + 2], 248) << at;
        EXPECT_EQ(cur[at], 0) << at;
    }
    gl_renderer_set_interpolation_source(0);
}

// Every present is a source frame when not flip-tracked; an output scale
// change re-specifies all three textures and starts again from one frame.
TEST_F(GlPresentWindow, ScaleChangeRespecifiesTheInterpolationTextures) {
    namespace d = gl_present_detail;
    open(320, 240, 1);
    gl_renderer_set_interpolation_source(0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = 0x03E0;  // green
    upload();
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 160, 120, 0, 1, 0, 0, 0, 0), 2);
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 160, 120, 0, 1, 0, 0, 0, 0), 2);
    EXPECT_EQ(d::s_interp_valid, 2);
    for (int i = 0; i < 3; ++i) {
        int w = 0, h = 0;
        interp_texels(i, &w, &h);
        EXPECT_EQ(w, 160) << i;
    }
    // The same rectangle at twice the output scale (the 1x surface is
    // sampled over twice the texels).
    gl_detail::s_out_scale = 2;
    const int got = d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 160, 120, 0, 1, 0, 0, 0, 0);
    gl_detail::s_out_scale = 1;
    ASSERT_EQ(got, 2);
    EXPECT_EQ(d::s_interp_valid, 1);
    EXPECT_EQ(d::s_interp_w, 320);
    EXPECT_EQ(d::s_interp_h, 240);
    for (int i = 0; i < 3; ++i) {
        int w = 0, h = 0;
        const std::vector<uint8_t> t = interp_texels(i, &w, &h);
        EXPECT_EQ(w, 320) << i;
        EXPECT_EQ(h, 240) << i;
        if (i == d::s_interp_cur) {
            EXPECT_EQ(t[(size_t(120) * 320 + 160) * 4 + 1], 248);
        }
    }
}

// A render pass rendered the next guest frame (the blue buffer at y = 240)
// again at phase 0.5 (green): when the guest flips to that buffer, the
// interpolation capture marks its generation, the next source interval
// promotes it (dumping its images while dumps are armed), and the
// in-between presents come from its images. After a later pass, an
// in-between already due is presented early.
TEST_F(GlPresentWindow, RenderPassGenerationIsPromotedAtItsFlipAndPresented) {
    namespace d = gl_present_detail;
    open(320, 240, 1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = y < 240 ? 0x001F : 0x7C00;  // red, then blue
    upload();
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 120.0, 120.0, 60.0, 0);
    gl_renderer_set_interpolation_source(1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 320, 240, 0, 1, 0, 0, 0, 0), 2);

    // The generation: its base image, then a pass drawing green at phase 0.5.
    gl_detail::GlPassCaptureInfo cap{};
    cap.capture_w = 320, cap.capture_h = 240;
    cap.guest_cycle = psx_cycle_count;
    for (auto& g : gl_detail::s_pgen) g = gl_detail::RenderPassGeneration{};
    ASSERT_EQ(gl_detail::transaction_begin(0, 0, 0, 240, 320, 240, 1, 1, 0, &cap), 1);
    const int slot = gl_detail::s_pgen_write;
    for (int y = 240; y < 480; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = 0x03E0;
    gl_detail::up_add(0, 240, 319, 479);
    gl_detail::pass_end(32768, 1);
    ASSERT_EQ(gl_detail::s_pgen[slot].image_count, 2u);

    const std::string dumps = "pass_gen_dump_" + std::to_string(getpid());
    fs::create_directories(dumps);
    ASSERT_EQ(gl_renderer_pass_dump_arm(dumps.c_str(), 1), 1);
    GlPassDiag before{};
    gl_renderer_pass_diag(&before);
    // The flip to the buffer the pass rendered.
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 240, 320, 240, 0, 1, 0, 0, 240, 0), 2);
    d::interp_present_source_interval();
    GlPassDiag after{};
    gl_renderer_pass_diag(&after);
    EXPECT_EQ(gl_detail::s_pgen_cur, slot);
    EXPECT_EQ(gl_detail::s_pgen[slot].active, 1);
    EXPECT_EQ(after.promotions - before.promotions, 1u);
    EXPECT_GE(after.pass_presents - before.pass_presents, 1u);
    const std::vector<uint8_t> px = front();
    const uint8_t* mid = &px[(size_t(120) * 320 + 160) * 3];
    EXPECT_EQ(mid[1], 248) << "green: the pass's picture";
    EXPECT_EQ(mid[2], 0);
    EXPECT_TRUE(fs::exists(fs::path(dumps) / "g000_00_a00000.png"));
    EXPECT_TRUE(fs::exists(fs::path(dumps) / "g000_01_a32768.png"));
    fs::remove_all(dumps);

    // A present due a millisecond ago, at the end of the source frame after
    // the interval's source time and half-way through the generation's
    // span, is taken from the generation right away, and only that one (the
    // times are set here so that a slow machine keeps them).
    ASSERT_EQ(gl_detail::s_pgen[slot].valid, 1);
    const double freq = double(SDL_GetPerformanceFrequency());
    const double now = double(SDL_GetPerformanceCounter());
    d::s_interp_schedule.next_due = now - freq / 1000.0;
    d::s_interp_schedule.src_start = d::s_interp_schedule.next_due - freq / d::s_interp_source_hz + 1.0;
    gl_detail::s_pgen[slot].start = now - gl_detail::s_pgen[slot].period / 2;
    gl_renderer_pass_service_presents();
    GlPassDiag early{};
    gl_renderer_pass_diag(&early);
    EXPECT_EQ(early.early_presents - after.early_presents, 1u);
    EXPECT_GT(early.pass_presents, after.pass_presents);

    // A new guest frame with no generation rendered for it drops the one on
    // screen as unmatched.
    ASSERT_EQ(d::interp_capture(gl_detail::s_hr_fbo, 0, 0, 320, 240, 0, 1, 0, 0, 0, 0), 2);
    GlPassDiag dropped{};
    gl_renderer_pass_diag(&dropped);
    EXPECT_EQ(dropped.unmatched_flips - early.unmatched_flips, 1u);
    EXPECT_EQ(gl_detail::s_pgen[slot].valid, 0);

    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(0, 0, 0, 0, 0);
    gl_renderer_set_interpolation_source(0);
    testing::internal::GetCapturedStdout();
}

TEST_F(GlPresentWindow, RingKeepsTheNewest4096Entries) {
    open(32, 24, 1);
    const uint64_t first = gl_renderer_pres_total();
    for (int i = 0; i < kGlPresentRing + 2; ++i) gl_renderer_present_blank();
    const uint64_t total = gl_renderer_pres_total();
    ASSERT_EQ(total - first, uint64_t(kGlPresentRing + 2));
    GlPresentEvent e{};
    EXPECT_EQ(gl_renderer_pres_get(total, &e), 0);                       // not written yet
    EXPECT_EQ(gl_renderer_pres_get(total - kGlPresentRing - 1, &e), 0);  // overwritten
    ASSERT_EQ(gl_renderer_pres_get(total - kGlPresentRing, &e), 1);
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.dst_w, 32);
    EXPECT_EQ(e.dst_h, 24);
    EXPECT_EQ(e.window_probe[0], 0);
}

// White VRAM at 1x with scanlines of full strength: each window row is
// darkened by strength x gate x (1 - sin(pi p)), p the row's position in
// its source line, gate = shown height / 240 - 1 clamped to 0..1.
TEST_F(GlPresentWindow, ScanlinesDarkenByTheEnlargement) {
    const int heights[] = {480, 360, 240};
    for (int wh : heights) {
        SCOPED_TRACE(wh);
        open(wh * 4 / 3, wh, 1);
        std::fill(vram, vram + 1024 * 512, uint16_t(0x7FFF));
        upload();
        g_video_scanlines = 1;
        g_video_scanline_strength = 1.0f;
        gl_present_force(1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        g_video_scanlines = 0;
        const std::vector<uint8_t> px = front();
        const double gate = std::min(1.0, std::max(0.0, wh / 240.0 - 1.0));
        double darkest = 255;
        for (int r = 0; r < wh; ++r) {
            // v at the row centre: VRAM rows 0.5 .. 239.5 over the height.
            const double v = 0.5 + (r + 0.5) / wh * 239.0;
            const double p = v - std::floor(v);
            const double want = 248.0 * (1.0 - gate * (1.0 - std::sin(3.14159265 * p)));
            EXPECT_NEAR(px[(size_t(r) * (wh * 4 / 3) + 10) * 3], want, 3.0) << "row " << r;
            darkest = std::min(darkest, double(px[(size_t(r) * (wh * 4 / 3) + 10) * 3]));
        }
        if (wh == 240) {
            EXPECT_EQ(darkest, 248);
        }
        if (wh == 480) {
            EXPECT_LT(darkest, 190);
        }
    }
}

// The CPU pixels of a 176-line frame in a 640 x 480 window: drawn 352 high
// from row 64, the rest black.
TEST_F(GlPresentWindow, ShortCpuFrameIsLetterboxed) {
    open(640, 480, 1);
    std::vector<uint32_t> frame(320 * 176);
    for (int y = 0; y < 176; ++y)
        for (int x = 0; x < 320; ++x) frame[size_t(y) * 320 + x] = y < 88 ? 0xFFFF0000u : 0xFF0000FFu;
    gl_renderer_present(frame.data(), 320, 176, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const GlPresentEvent e = last_event();
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.src_w, 320);
    EXPECT_EQ(e.src_h, 176);
    EXPECT_EQ(e.dst_y, 64);
    EXPECT_EQ(e.dst_h, 352);
    const std::vector<uint8_t> px = front();
    auto at = [&](int x, int y) { return &px[(size_t(y) * 640 + x) * 3]; };
    EXPECT_EQ(at(100, 63)[0], 0);     // black band above
    EXPECT_EQ(at(100, 64)[0], 255);   // red top half
    EXPECT_EQ(at(100, 415)[2], 255);  // blue bottom half
    EXPECT_EQ(at(100, 416)[2], 0);    // black band below
    EXPECT_EQ(gl_present_counters().last_path, 2);
}

// An HD movie folder with one movie of one source frame whose luminance
// signature (4 x 4 cells) is `luma` everywhere over a 320 x 240 picture,
// and its HD image: 64 x 48 pixels of `rgb`.
void write_hd_movie(const std::filesystem::path& root, uint8_t luma, const uint8_t rgb[3]) {
    namespace fs = std::filesystem;
    fs::create_directories(root / "movie" / "frames");
    { std::ofstream(root / "liste.txt") << "movie\n"; }
    std::string index = "FMVHD003";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) index.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // Frames, grid, images per frame, frame rate (none), picture size,
    // reference size (the display's), centred, stream sectors 0..100000.
    for (uint32_t v : {1u, 4u, 4u, 1u, 0u, 1u, 320u, 240u, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 100000u})
        put32(v);
    index.append(16, char(luma));
    put32(0);  // the frame is delivered from sector 0 on
    { std::ofstream(root / "movie" / "index.bin", std::ios::binary) << index; }
    std::vector<uint8_t> image;
    for (int i = 0; i < 64 * 48; ++i) image.insert(image.end(), rgb, rgb + 3);
    ASSERT_TRUE(
        screenshot_write_rgb((root / "movie" / "frames" / "000000.png").c_str(), image.data(), 64, 48));
}

// A 24-bit movie frame that the HD movie folder has a remastered copy of is
// shown as that copy (decoded on the module's threads: the presents repeat
// until it is ready), fitted with its own aspect; a 15-bit frame is shown as
// it is.
TEST_F(GlPresentWindow, HdMovieFrameReplacesAMatchingMovieFrame) {
    test_common::TempDir dir("fmvhd");
    const uint8_t green[3] = {0, 255, 0};
    ASSERT_NO_FATAL_FAILURE(write_hd_movie(dir.path(), 128, green));
    setenv("PSX_FMV_HD_DIR", dir.path().c_str(), 1);
    gpu_fmv_hd_shutdown();  // the next lookup reads the folder
    open(640, 480, 1);
    // Grey 0x808080: luminance (77 + 150 + 29) x 128 / 256 = 128 in every cell.
    const std::vector<uint32_t> frame(320 * 240, 0xFF808080u);
    gl_renderer_note_present_depth24(1);
    uint64_t vblank = 0;  // the movie's time goes on from present to present
    const auto show_hd = [&] {
        bool shown = false;
        for (int i = 0; i < 300 && !shown; ++i, ++vblank) {
            gl_renderer_present(frame.data(), 320, 240, 0, 1, 0, vblank * 564480, vblank, 0, 1, 10, 20, 1);
            shown = last_event().src_w == 64;
            if (!shown) SDL_Delay(10);
        }
        return shown;
    };
    ASSERT_TRUE(show_hd()) << "the HD frame was never shown";
    const GlPresentEvent e = last_event();
    EXPECT_EQ(e.src_h, 48);
    EXPECT_EQ(e.dst_w, 640);
    EXPECT_EQ(e.dst_h, 480);
    std::vector<uint8_t> px = front();
    EXPECT_EQ(px[(size_t(240) * 640 + 320) * 3 + 0], 0);
    EXPECT_EQ(px[(size_t(240) * 640 + 320) * 3 + 1], 255);
    uint64_t hd_frames = 0;
    gpu_fmv_hd_stats(&hd_frames, nullptr, nullptr);
    EXPECT_GE(hd_frames, 1u);
    // The shown image is kept while the movie goes on; a wide present (even
    // one with no surface to show) forgets it, so it is taken anew.
    const uint64_t serial = gl_detail::s_fmvhd_serial;
    ASSERT_TRUE(show_hd());
    EXPECT_EQ(gl_detail::s_fmvhd_serial, serial);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
    ASSERT_TRUE(show_hd());
    EXPECT_EQ(gl_detail::s_fmvhd_serial, serial + 1);

    gl_renderer_note_present_depth24(0);
    gl_renderer_present(frame.data(), 320, 240, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(last_event().src_w, 320);
    px = front();
    EXPECT_EQ(px[(size_t(240) * 640 + 320) * 3 + 1], 128);
    gpu_fmv_hd_shutdown();
    unsetenv("PSX_FMV_HD_DIR");
}

// The on-screen display image over the picture at the margin, scaled by
// the window height; an image running past the edge is clipped.
TEST_F(GlPresentWindow, OverlaysAreDrawnAtTheirScaleAndMargin) {
    static std::vector<uint32_t> text(20 * 10, 0xFF00FF00u);
    static std::vector<uint32_t> bar(32, 0xFFFFFF00u);
    GlPresentServices sv{};
    sv.osd_image = [](uint32_t** p, int* w, int* h) {
        *p = text.data();
        *w = 20;
        *h = 10;
        return 1;
    };
    sv.osd_volume_image = [](uint32_t** p, int* w, int* h) {
        *p = bar.data();
        *w = 4;
        *h = 8;
        return 1;
    };
    sv.overlay_draw = capture_drawn;
    gl_present_set_services(&sv);
    open(640, 960, 1);  // k = 2, margin 16
    gl_renderer_present_blank();
    const std::vector<uint8_t> px = front();
    auto at = [&](int x, int y) { return &px[(size_t(y) * 640 + x) * 3]; };
    EXPECT_EQ(at(16, 16)[1], 255);
    EXPECT_EQ(at(55, 35)[1], 255);  // 40 x 20 from (16, 16)
    EXPECT_EQ(at(56, 16)[1], 0);
    EXPECT_EQ(at(16, 36)[1], 0);
    EXPECT_EQ(at(15, 16)[1], 0);
    // The volume bar: 8 x 16 at the right margin, centred vertically.
    EXPECT_EQ(at(640 - 16 - 8, 472)[0], 255);
    EXPECT_EQ(at(640 - 16 - 1, 487)[0], 255);
    EXPECT_EQ(at(640 - 16, 480)[0], 0);
}

TEST_F(GlPresentWindow, DisabledDisplayShowsOneBlackFramePerSpellThroughOpenGl) {
    open(320, 240, 1);
    FakeClock::install();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gpu_init();
    gpu_write_gp1(0x08000001);                       // 320 wide, NTSC
    gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
    const int keep_headless = g_headless, keep_active = g_gl_active;
    g_headless = 0;
    g_gl_active = 1;
    present_session_reset();
    const uint64_t start = gl_renderer_pres_total();
    auto blanks = [start] {
        int n = 0;
        GlPresentEvent e{};
        for (uint64_t i = start; i < gl_renderer_pres_total(); ++i)
            if (gl_renderer_pres_get(i, &e) && e.kind == 3) ++n;
        return n;
    };
    const int before = 0;
    gpu_write_gp1(0x03000001);  // off
    for (int i = 0; i < 4; ++i) sdl_vblank_present();
    EXPECT_EQ(blanks() - before, 1);
    gpu_write_gp1(0x03000000);  // on: the VRAM route
    sdl_vblank_present();
    EXPECT_EQ(last_event().kind, 0);
    gpu_write_gp1(0x03000001);
    for (int i = 0; i < 3; ++i) sdl_vblank_present();
    EXPECT_EQ(blanks() - before, 2);
    g_headless = keep_headless;
    g_gl_active = keep_active;
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    FakeClock::remove();
}

// A native-wide frame at 16:9 is shown from the wide surface of the
// displayed buffer (the widescreen route, 426 columns); a displayed buffer
// without a wide surface falls back to a canonical CPU frame, and the
// present ring records the fallback.
TEST_F(GlPresentWindow, NativeWideFramesUseTheWideSurfaceOrFallBackToCanonical) {
    open(640, 360, 1);
    FakeClock::install();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gpu_init();
    gpu_write_gp1(0x08000001);                       // 320 wide, NTSC
    gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
    gpu_write_gp1(0x03000000);
    gpu_write_gp0(0xE3000000u);                        // draw area 0,0 ..
    gpu_write_gp0(0xE4000000u | 319u | (239u << 10));  // .. 319,239: the displayed buffer
    const int keep[6] = {g_headless,         g_gl_active,        g_gl_fbo_present,
                         g_video_aspect_num, g_video_aspect_den, g_ws_native_wide};
    g_headless = 0;
    g_gl_active = 1;
    g_gl_fbo_present = 1;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_native_wide = 1;
    gpu_ws_set_full_2d(1);
    fntrace_restore_game_started(1);
    present_session_reset();
    auto ring = [] {
        PresentRingEntry e{};
        EXPECT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
        return e;
    };

    sdl_vblank_present();  // engages native-wide: the target is the buffer at x 0
    gl_present_force(1);
    sdl_vblank_present();
    EXPECT_EQ(ring().mode, PRESENT_MODE_WIDE);
    EXPECT_EQ(ring().present_width, 426);
    GlPresentEvent e = last_event();
    EXPECT_EQ(e.kind, 1);
    EXPECT_EQ(e.src_x, 0);
    EXPECT_EQ(e.src_w, 426);
    EXPECT_EQ(e.src_h, 240);

    // The display moves to x 640, where no wide surface was ever drawn.
    gpu_write_gp1(0x05000000u | 640u);
    gl_present_force(1);
    sdl_vblank_present();
    EXPECT_EQ(ring().mode, PRESENT_MODE_CANONICAL);
    EXPECT_EQ(ring().wide_fallback, 1);
    EXPECT_EQ(ring().present_width, 320);
    e = last_event();
    EXPECT_EQ(e.kind, 2);  // CPU pixels
    EXPECT_EQ(e.src_w, 320);

    fntrace_restore_game_started(0);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    glb_wide_configure(0, 0);  // the renderer's wide surface width back to none
    g_ws_engaged = 0;
    g_headless = keep[0];
    g_gl_active = keep[1];
    g_gl_fbo_present = keep[2];
    g_video_aspect_num = keep[3];
    g_video_aspect_den = keep[4];
    g_ws_native_wide = keep[5];
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    FakeClock::remove();
}

// A netplay seat sees only its own part of the frame: its half of a split
// screen (port 1: the right half) or the local view the session published.
// The session is a fake; the picture is read back from the window.
std::uint32_t s_fake_port = 0;
int s_fake_view = 0;
// Red and green give the column (0..1023), blue the row modulo 32.
uint16_t seat_pattern(int x, int y) { return uint16_t((x & 31) | (((x >> 5) & 31) << 5) | ((y & 31) << 10)); }
const PresentNetplayView kFakeSeat = {
    [] { return 1; },
    [](std::uint32_t fw, std::uint32_t fh, std::uint32_t* x, std::uint32_t* y, std::uint32_t* w,
       std::uint32_t* h) {
        if (!s_fake_view || fw != 320 || fh != 240) return 0;
        *x = 40, *y = 20, *w = 160, *h = 120;
        return 1;
    },
    [] { return int(s_fake_port); },
};

TEST_F(GlPresentWindow, NetplaySeatIsShownItsHalfOrItsLocalView) {
    open(640, 480, 1);
    FakeClock::install();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gpu_init();
    gpu_write_gp1(0x08000001);                       // 320 wide, NTSC
    gpu_write_gp1(0x07000000 | 16u | (256u << 10));  // 240 lines
    gpu_write_gp1(0x03000000);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = seat_pattern(x, y);
    upload();
    const int keep[5] = {g_headless, g_gl_active, g_gl_fbo_present, g_netplay_local_viewport, g_video_aa};
    g_video_aa = 0;  // nearest: every window pixel is one source pixel's colour
    g_headless = 0;
    g_gl_active = 1;
    g_gl_fbo_present = 1;
    g_netplay_local_viewport = 1;
    present_set_netplay_view(&kFakeSeat);
    present_session_reset();
    split_recent_left_age = split_recent_right_age = 0;  // both halves drawn lately
    // The window shows the sw x sh source at (sx0, sy0) over its whole
    // area: the pixel a quarter block in from each source block's top-left
    // corner is that source pixel or, where the sampler's rounding drifts,
    // a neighbour of it. Every column and row of the display has its own
    // colour, so a wrong half or crop matches nowhere.
    auto shows = [&](int sx0, int sy0, int sw, int sh) {
        const std::vector<uint8_t> px = front();
        int wrong = 0;
        for (int sy = 0; sy < sh; sy += 7)
            for (int sx = 0; sx < sw; sx += 5) {
                const int wx = sx * 640 / sw + 640 / sw / 4, wy = sy * 480 / sh + 480 / sh / 4;
                const uint8_t* p = &px[(size_t(wy) * 640 + wx) * 3];
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const uint16_t v = seat_pattern(sx0 + sx + dx, sy0 + sy + dy);
                        near = p[0] == uint8_t((v & 31) << 3) && p[1] == uint8_t(((v >> 5) & 31) << 3) &&
                               p[2] == uint8_t(((v >> 10) & 31) << 3);
                    }
                wrong += !near;
            }
        return wrong;
    };
    for (std::uint32_t port : {1u, 0u}) {
        SCOPED_TRACE(port);
        s_fake_port = port;
        gl_present_force(1);
        sdl_vblank_present();
        const GlPresentEvent e = last_event();
        EXPECT_EQ(e.src_x, port == 1 ? 160 : 0);
        EXPECT_EQ(e.src_w, 160);
        EXPECT_EQ(e.src_h, 240);
        EXPECT_EQ(shows(port == 1 ? 160 : 0, 0, 160, 240), 0);
    }
    // A seat without a half of its own (a spectator) sees the whole frame.
    s_fake_port = uint32_t(-1);
    gl_present_force(1);
    sdl_vblank_present();
    EXPECT_EQ(last_event().src_w, 320);
    // The published local view wins over the split.
    s_fake_view = 1;
    gl_present_force(1);
    sdl_vblank_present();
    const GlPresentEvent e = last_event();
    EXPECT_EQ(e.src_x, 40);
    EXPECT_EQ(e.src_y, 20);
    EXPECT_EQ(e.src_w, 160);
    EXPECT_EQ(e.src_h, 120);
    EXPECT_EQ(shows(40, 20, 160, 120), 0);

    s_fake_view = 0;
    present_set_netplay_view(nullptr);
    g_headless = keep[0];
    g_gl_active = keep[1];
    g_gl_fbo_present = keep[2];
    g_netplay_local_viewport = keep[3];
    g_video_aa = keep[4];
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    FakeClock::remove();
}

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("tessary_gl_present_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// A screenshot is the window's picture: the file, decoded by Python's
// zlib, equals what GL reads back from the window before the swap.
TEST_F(GlPresentWindow, ScreenshotEqualsTheWindowPixels) {
    open(320, 240, 1);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) vram[y * 1024 + x] = pattern(x, y);
    upload();
    const fs::path shot = scratch("single.png");
    fs::remove(shot);
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    gl_present_force(1);
    gl_renderer_present_vram(0, 0, 320, 240, 1, 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    std::string rgb, err;
    int w = 0, h = 0;
    ASSERT_TRUE(presenttest::png_decode_python(shot.string(), &rgb, &w, &h, &err)) << err;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    const std::vector<uint8_t> px = front();
    ASSERT_EQ(rgb.size(), px.size());
    EXPECT_TRUE(std::memcmp(rgb.data(), px.data(), px.size()) == 0);

    // A path blocked by a folder: nothing is left there, and it says so.
    const fs::path blocked = scratch("blocked.png");
    fs::create_directories(blocked);
    ASSERT_EQ(present_shot_request(blocked.c_str()), 1);
    testing::internal::CaptureStderr();
    gl_renderer_present_blank();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(present_shot_seq(), seq + 2);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_NE(said.find("tessary: screenshot " + blocked.string() + " not written"), std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_directory(blocked));
    int left = 0;
    for (const auto& e : fs::directory_iterator(blocked.parent_path()))
        left += e.path().filename().string().find("blocked.png") != std::string::npos;
    EXPECT_EQ(left, 1);  // the folder itself, no temporary file beside it
}

// PSX_PRESENT_SHOT_BURST above 240 captures 240 consecutive presents,
// written as <path>_NN_r_f<flips>.png once the last is captured, with the
// guest flips frame generation has seen.
TEST_F(GlPresentWindow, BurstOf500Captures240Presents) {
    open(32, 24, 1);
    const std::uint64_t keep_flips = g_fg.flips;
    g_fg.flips = 7;
    setenv("PSX_PRESENT_SHOT_BURST", "500", 1);
    gl_present_detail::present_env_reset();
    const fs::path dir = scratch("burst");
    fs::create_directories(dir);
    const std::string base = (dir / "b").string();
    ASSERT_EQ(present_shot_request(base.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    for (int i = 0; i < 239; ++i) gl_renderer_present_blank();
    EXPECT_EQ(present_shot_seq(), seq);  // still capturing
    gl_renderer_present_blank();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 240);
    EXPECT_TRUE(fs::exists(dir / "b_00_r_f7.png"));
    EXPECT_TRUE(fs::exists(dir / "b_99_r_f7.png"));
    EXPECT_TRUE(fs::exists(dir / "b_239_r_f7.png"));
    g_fg.flips = keep_flips;
    gl_renderer_present_blank();  // no request: nothing more
    EXPECT_EQ(present_shot_seq(), seq + 1);
    unsetenv("PSX_PRESENT_SHOT_BURST");
    gl_present_detail::present_env_reset();
    fs::remove_all(dir);
}

}  // namespace

// Beside the render thread a VRAM present is one record carrying the
// overlay snapshot; the render thread presents the same picture after the
// frame's drawing, and the host hears of the present once, when queued.
uint32_t g_osd_px[4 * 2];
int g_osd_done = 0;
int small_osd(uint32_t** px, int* w, int* h) {
    *px = g_osd_px;
    *w = 4;
    *h = 2;
    return 1;
}
int count_osd_done() { return ++g_osd_done; }

// SHA-256 of the window's back buffer right before each buffer swap, in
// swap order; filled by whichever thread swaps.
std::vector<std::string> g_window_digests;
void digest_window() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(gl_detail::s_win, &w, &h);
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint8_t d[32];
    psx_sha256_compute(px.data(), px.size(), d);
    g_window_digests.push_back(psx_sha256_hex(d));
}
// The direct swap: the window is read by the last overlay hook.
void digest_drawn(int, int) { digest_window(); }
// The present thread's swap: the window is read after the slot's blit.
void digest_then_swap() {
    digest_window();
    gl_present_detail::gl_window_swap();
}

// Twelve different frames presented as render-thread records reach the
// window identically, frame by frame, whether the render thread swaps or
// the present thread blits its slots and swaps.
TEST_F(GlPresentWindow, PresentThreadShowsEveryFrameAsTheDirectSwap) {
    std::vector<std::string> digests[2];
    for (int on = 0; on < 2; ++on) {
        SCOPED_TRACE(on);
        GlPresentServices sv{};
        if (!on) sv.overlay_draw = digest_drawn;
        gl_present_set_services(&sv);
        gl_pt_set_window_swap(on ? digest_then_swap : nullptr);
        g_window_digests.clear();
        open(320, 240, 1);
        gl_attach_machine_hooks();
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_renderer_set_present_thread(on, 3);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        const std::string text =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(text.find("tessary: present thread on (3 slots)") != std::string::npos, on == 1) << text;
        for (int f = 0; f < 12; ++f) {
            gl_renderer_render_thread_sync("test frame");
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) vram[(y + 16) * 1024 + 64 + x] = pattern(x + 3 * f, y + f);
            upload();
            gl_renderer_render_thread_frame_boundary();
            gl_renderer_present_vram(64, 16, 320, 240, 0, 1);
        }
        rt_drain();
        if (on) pt_drain();
        digests[on] = g_window_digests;
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 3);
        gl_pt_set_window_swap(nullptr);
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    }
    ASSERT_EQ(digests[0].size(), 12u);
    EXPECT_TRUE(digests[0] == digests[1]);
    EXPECT_EQ(std::set<std::string>(digests[0].begin(), digests[0].end()).size(), 12u);
}

// The present thread's swap, slowed down so that frames wait in its queue.
void slow_swap() {
    SDL_Delay(30);
    gl_present_detail::gl_window_swap();
}

// After the window changed size, the frames still queued at the old size
// are all shown before the render thread draws the first one at the new
// size (its slot is made again only then).
TEST_F(GlPresentWindow, PresentThreadShowsTheQueueBeforeANewWindowSize) {
    gl_pt_set_window_swap(slow_swap);
    open(320, 240, 1);
    gl_attach_machine_hooks();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_renderer_set_present_thread(1, 3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    testing::internal::GetCapturedStdout();
    const auto frame = [&](int f) {
        gl_renderer_render_thread_sync("test frame");
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) vram[(y + 16) * 1024 + 64 + x] = pattern(x + f, y);
        upload();
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_present_vram(64, 16, 320, 240, 0, 1);
    };
    for (int f = 0; f < 3; ++f) frame(f);
    rt_drain();
    SDL_SetWindowSize(window_, 400, 300);
    SDL_PumpEvents();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    ASSERT_EQ(dw, 400);
    frame(3);
    rt_drain();
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_GE(st.presents, 3u) << "the three frames of the old size were shown first";
    pt_drain();
    gl_renderer_render_thread_stop();
    gl_renderer_set_present_thread(0, 3);
    gl_pt_set_window_swap(nullptr);
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

TEST_F(GlPresentWindow, RenderThreadPresentsARecordWithItsOverlaySnapshot) {
    GlPresentServices sv = capture_services();
    sv.osd_image = small_osd;
    sv.osd_present_done = count_osd_done;
    gl_present_set_services(&sv);
    g_osd_done = 0;
    open(320, 240, 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[(y + 16) * 1024 + 64 + x] = pattern(x, y);
    upload();
    gl_attach_machine_hooks();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RtStats before{};
    rt_get_stats(&before);
    const uint64_t swaps = gl_present_counters().probe_swap;
    gl_renderer_present_vram(64, 16, 320, 240, 0, 1);
    RtStats after{};
    rt_get_stats(&after);
    EXPECT_EQ(after.records - before.records, 1u);
    EXPECT_EQ(after.bytes - before.bytes, 16u + 80u + 32u);  // head, 4 x 2 OSD pixels
    EXPECT_EQ(g_osd_done, 1);
    rt_drain();
    EXPECT_EQ(rt_held(), 0);  // presented by the render thread
    gl_renderer_render_thread_sync("test read-back");
    EXPECT_EQ(gl_present_counters().probe_swap, swaps + 1);
    EXPECT_EQ(g_osd_done, 1);
    const std::vector<uint8_t> px = front();
    ASSERT_EQ(px.size(), size_t(320) * 240 * 3);
    int wrong = 0;
    for (int y = 40; y < 240; ++y)  // below the OSD image
        for (int x = 0; x < 320; ++x) {
            const uint16_t v = pattern(x, y);
            const uint8_t* p = &px[(size_t(y) * 320 + x) * 3];
            wrong += p[0] != uint8_t((v & 31) << 3) || p[2] != uint8_t(((v >> 10) & 31) << 3);
        }
    EXPECT_EQ(wrong, 0);
    gl_renderer_render_thread_stop();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

// Beside the render thread the widescreen route is a record that the
// render thread presents: only for a wide surface the render thread keeps
// (its mirror taken at start), with the overlays of the moment.
TEST_F(GlPresentWindow, RenderThreadPresentsAWideSurfaceRecord) {
    open(640, 360, 2);
    gl_renderer_set_display_aspect(16, 9);
    GLuint tex = 0, fbo = 0;
    ASSERT_NO_FATAL_FAILURE(make_wide_surface(&tex, &fbo));
    gl_attach_machine_hooks();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    RtStats before{};
    rt_get_stats(&before);
    const uint64_t swaps = gl_present_counters().probe_swap;
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "no wide surface at VRAM x 0";
    EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
    RtStats after{};
    rt_get_stats(&after);
    EXPECT_EQ(after.records - before.records, 2u) << "the widescreen state, then the present";
    rt_drain();
    EXPECT_EQ(rt_held(), 0) << "presented by the render thread";
    gl_renderer_render_thread_sync("test read-back");
    EXPECT_EQ(gl_present_counters().probe_swap, swaps + 1);
    EXPECT_EQ(gl_present_counters().last_path, 1);
    const std::vector<uint8_t> px = front();
    ASSERT_EQ(px.size(), size_t(640) * 360 * 3);
    const uint8_t* left = &px[(size_t(40) * 640 + 20) * 3];
    const uint8_t* right = &px[(size_t(320) * 640 + 620) * 3];
    EXPECT_EQ((left[0] << 16) | (left[1] << 8) | left[2], 0xFF0000);
    EXPECT_EQ((right[0] << 16) | (right[1] << 8) | right[2], 0x0000FF);
    gl_renderer_render_thread_stop();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    gl_detail::g_wide_w = gl_detail::g_wide_off = 0;
}

// Each present closes the widescreen gate's debug counts of its frame
// (what the debug server's backdrop command reports): a drawn present, a
// skipped unchanged one, and a present the render thread is handed.
TEST_F(GlPresentWindow, EveryPresentLatchesTheWidescreenGateCounts) {
    open(320, 240, 1);
    std::fill(vram, vram + 1024 * 512, uint16_t(0x1234));
    upload();
    const auto latched = [] {
        uint32_t matched = 0, tagged = 0;
        gpu_ws_dbg_matches(&matched, &tagged);
        return std::make_pair(matched, tagged);
    };
    s_dbg_match_n = 5, s_dbg_match_tagged = 2;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(latched(), std::make_pair(5u, 2u));
    EXPECT_EQ(s_dbg_match_n, 0u);
    const uint64_t skips = gl_present_counters().probe_skip;
    s_dbg_match_n = 3;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(gl_present_counters().probe_skip, skips + 1);
    EXPECT_EQ(latched(), std::make_pair(3u, 0u));

    gl_attach_machine_hooks();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    s_dbg_match_n = 7, s_dbg_match_tagged = 1;
    gl_renderer_present_vram(0, 0, 320, 239, 0, 1);
    EXPECT_EQ(latched(), std::make_pair(7u, 1u)) << "latched when the present was queued";
    rt_drain();
    EXPECT_EQ(latched(), std::make_pair(7u, 1u)) << "and not again by the render thread";
    gl_renderer_render_thread_stop();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

// A live internal-resolution change steps the OpenGL surface: it says so,
// and the next present shows the same picture at the new scale.
TEST_F(GlPresentWindow, LiveResolutionChangeStepsTheGlScale) {
    open(640, 480, 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[(y + 16) * 1024 + 64 + x] = pattern(x, y);
    upload();
    const int keep_active = g_gl_active, keep_applies = g_video_scale_applies, keep_ir = g_video_internal_res;
    g_gl_active = 1;
    g_video_scale_applies = 1;
    testing::internal::CaptureStdout();
    const int rc = video_resolution_apply_live(-102, 0, 1000);
    const std::string out = testing::internal::GetCapturedStdout();
    g_gl_active = keep_active;
    g_video_scale_applies = keep_applies;
    g_video_internal_res = keep_ir;
    ASSERT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("tessary: internal scale 2x (live)\n"), std::string::npos) << out;
    EXPECT_EQ(gl_detail::s_hr_scale, 2);
    gl_renderer_present_vram(64, 16, 320, 240, 0, 1);
    const std::vector<uint8_t> px = front();
    int wrong = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const uint16_t v = pattern(x / 2, y / 2);
            const uint8_t* p = &px[(size_t(y) * 640 + x) * 3];
            wrong += p[0] != uint8_t((v & 31) << 3) || p[2] != uint8_t(((v >> 10) & 31) << 3);
        }
    EXPECT_EQ(wrong, 0);
}

std::vector<std::int32_t> g_gl_composed;

// Each present reports its composition to the cadence telemetry as OpenGL,
// the scale the frame was drawn at, the source size, the window and the
// fitted picture. A deferred scale step waits for that frame to be shown
// and lands before the next one.
TEST_F(GlPresentWindow, APresentIsComposedAtItsFramesScaleBeforeADeferredStep) {
    open(800, 480, 2);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[(y + 16) * 1024 + 64 + x] = pattern(x, y);
    upload();
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_detail::s_alloc_scale, 2);
    const PresentDiagHooks keep = g_present_diag_hooks;
    g_present_diag_hooks.video_telemetry_compose = [](std::int32_t path, std::int32_t v1, std::int32_t v2,
                                                      std::int32_t v3, std::int32_t v4, std::int32_t v5,
                                                      std::int32_t v6, std::int32_t v7) {
        g_gl_composed = {path, v1, v2, v3, v4, v5, v6, v7};
    };
    ASSERT_EQ(gl_renderer_request_internal_scale(1), 1);
    EXPECT_EQ(gl_detail::s_hr_scale, 2) << "deferred to the next present";
    g_gl_composed.clear();
    gl_renderer_present_vram(64, 16, 320, 240, 0, 1);
    const std::vector<std::int32_t> first = g_gl_composed;
    const int after = gl_detail::s_hr_scale;
    g_gl_composed.clear();
    gl_renderer_present_vram(66, 16, 320, 240, 0, 1);  // another rectangle: never skipped
    const std::vector<std::int32_t> second = g_gl_composed;
    g_present_diag_hooks = keep;
    // 4:3 in 800 x 480: 640 x 480 with bars of 80.
    EXPECT_EQ(first, (std::vector<std::int32_t>{2, 2, 320, 240, 800, 480, 640, 480}));
    EXPECT_EQ(after, 1);
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(second[1], 1);
    gl_renderer_set_dynamic_resolution(0);
}

static std::uint64_t s_boundary_now = 0;
static std::uint64_t boundary_now() { return s_boundary_now; }

// With frame generation on the render thread, each emulated frame boundary
// is timed against the guest's rate: one more than two guest frames late
// raises the flag the render thread turns into a "guest late" trip; on-time
// boundaries, and any boundary while frame generation is off, do not.
TEST_F(GlPresentWindow, ALateGuestFrameBoundaryRaisesTheGuestLateFlag) {
    open(320, 240, 1);
    gl_attach_machine_hooks();
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    frame_gen_attach_render_thread();
    fg_set_clock(boundary_now);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(100.0, 50.0);  // a guest frame every 20 ms
    g_fg.late.store(0);
    struct Step {
        std::uint64_t at_ms;
        int late;
    } steps[] = {{1000, 0}, {1020, 0}, {1045, 0}, {1060, 0}, {1150, 1}, {1170, 0}};
    for (const Step& s : steps) {
        s_boundary_now = s.at_ms * 1000000ull;
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(g_fg.late.exchange(0), s.late) << s.at_ms << " ms";
    }
    gl_renderer_set_frame_generation(0);
    s_boundary_now += 500000000ull;
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(g_fg.late.load(), 0) << "frame generation off";

    gl_renderer_render_thread_stop();
    fg_set_clock(nullptr);
    gl_rth_set_frame_gen_hooks(nullptr);
    fg_set_render_ops(nullptr);
    unsetenv("PSX_FRAME_GEN_FORCE");
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}
