// Precise and projective triangle set-up: nothing extra reaches the
// renderer while the corrections are off; geometry correction hands on the
// precise vertices moved by the executor's shifts, with depths when the
// renderer wants them; the native-wide clamp rescue; perspective weights
// from the vertex depths and the counters of triangles without them.

#include <gtest/gtest.h>

#include "../../devices/pgxp_test_util.h"
#include "core/core_debug_hooks.h"
#include "devices/gte_precision.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/sw_renderer.h"
#include "gpu_words.h"
#include "recording_backend.h"

#include <cstring>
#include <vector>

using namespace gputest;
using pgxp_test::fx;
using pgxp_test::word_of;

namespace {

constexpr uint32_t kSource = 0x80040000u;

struct Floats {
    int enabled = -1;
    float v[3] = {0, 0, 0};
};
Floats g_persp, g_depth;
int g_wanted = 0;
int wanted() { return g_wanted; }

GpuBackendOps spy_ops() {
    GpuBackendOps o = recording_ops();
    o.set_perspective_triangle = [](int e, float a, float b, float c) {
        calls().push_back(Call{"set_perspective_triangle", {e}});
        g_persp = Floats{e, {a, b, c}};
    };
    o.set_depth_triangle = [](int e, float a, float b, float c) {
        calls().push_back(Call{"set_depth_triangle", {e}});
        g_depth = Floats{e, {a, b, c}};
    };
    return o;
}

class TriangleSetup : public ::testing::Test {
protected:
    void SetUp() override {
        reset_with_recorder();
        static GpuBackendOps ops = spy_ops();
        gr_install_backend(&ops, GR_SOFTWARE);
        gp0({0xE3000000u, 0xE4000000u | 1023 | (511u << 10), 0xE5000000u});
        pgxp_test::reset(1);
        g_wanted = 0;
        saved_ = g_gpu_renderer_hooks;
        g_gpu_renderer_hooks.gl_renderer_pgxp_render_wanted = wanted;
        g_persp = g_depth = Floats{};
        calls().clear();
    }
    void TearDown() override {
        g_gpu_renderer_hooks = saved_;
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        psx_mod_set_native_wide_projection_correction(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_set_gp0_source(0xFFFFFFFFu);
        pgxp_test::reset(0);
    }
    // A projected vertex the game stored at word `index` of the packet.
    static void shadow(int index, int x, int y, double px, double py, uint16_t z) {
        pgxp_test::store_shadow(kSource + 4u * uint32_t(index), word_of(x, y), fx(px), fx(py), z);
    }
    GpuRendererHooks saved_;
};

using gpu_words::pos;
using gpu_words::v;

TEST_F(TriangleSetup, CorrectionsOffSendNoExtrasEvenWithShadowsPresent) {
    g_wanted = 1;
    shadow(1, 10, 10, 10.5, 10.5, 300);
    gpu_set_gp0_source(kSource);
    gp0({0x20000000u, v(10, 10), v(20, 10), v(10, 20)});
    const std::vector<Call> want = {
        {"set_semi_transparency", {0, 0}},
        {"set_perspective_triangle", {0}},
        {"set_depth_triangle", {0}},
        {"set_precise_triangle", {0, 0, 0, 0, 0, 0, 0}},
        {"draw_flat_triangle", {10, 10, 20, 10, 10, 20, 0}},
    };
    EXPECT_EQ(calls(), want);
}

TEST_F(TriangleSetup, GeometryCorrectionMovesPreciseVerticesWithTheDrawOffsetAndAddsDepths) {
    ASSERT_EQ(gte_geometry_correction_set(1), 1);
    gp0({0xE5000000u | 5u | (uint32_t(-3 & 0x7FF) << 11)});  // draw offset (5, -3)
    shadow(1, 10, 10, 10.25, 10.5, 300);
    shadow(2, 20, 10, 20.5, 10.25, 600);
    shadow(3, 10, 20, 10.5, 20.25, 1200);
    for (int w : {0, 1}) {
        g_wanted = w;
        calls().clear();
        gpu_set_gp0_source(kSource);
        gp0({0x20000000u, v(10, 10), v(20, 10), v(10, 20)});
        const std::vector<Call> p = named("set_precise_triangle");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0], (Call{"set_precise_triangle",
                              {1, fx(15.25), fx(7.5), fx(25.5), fx(7.25), fx(15.5), fx(17.25)}}));
        if (w) {
            EXPECT_EQ(g_depth.enabled, 1);
            EXPECT_FLOAT_EQ(g_depth.v[0], 300.0f);
            EXPECT_FLOAT_EQ(g_depth.v[2], 1200.0f);
        } else {
            EXPECT_TRUE(named("set_depth_triangle").empty());
        }
    }
    // Without any precise vertex the triangle is drawn as given.
    calls().clear();
    gpu_set_gp0_source(0xFFFFFFFFu);
    gp0({0x20000000u, v(100, 100), v(120, 100), v(100, 120)});
    EXPECT_EQ(named("set_precise_triangle"),
              (std::vector<Call>{{"set_precise_triangle", {0, 0, 0, 0, 0, 0, 0}}}));
}

TEST_F(TriangleSetup, NativeWideRescueTakesOnlyPrecisionBeyondTheClamp) {
    s_frame_count = 12000;
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    gpu_write_gp1(0x08000001u);                       // 320 wide
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
    gpu_write_gp1(0x03000000u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    ASSERT_GT(ws_nw_configured_offset(), 0);
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    psx_mod_set_native_wide_projection_correction(1);
    ASSERT_EQ(pgxp_enabled(), 1u);

    struct Case {
        double precise;
        bool rescued;
    } cases[] = {{1100.5, true}, {1023.75, false}};
    uint64_t count = 0;
    for (const Case &c : cases) {
        calls().clear();
        shadow(1, 1023, 10, c.precise, 10.0, 500);
        gpu_set_gp0_source(kSource);
        gp0({0x20000000u, v(1023, 10), v(1000, 10), v(1000, 20)});
        const std::vector<Call> d = named("draw_flat_triangle");
        ASSERT_EQ(d.size(), 1u) << c.precise;
        const int64_t shift = d[0].a[0] - 1023;  // what the executor did to x
        const std::vector<Call> p = named("set_precise_triangle");
        ASSERT_EQ(p.size(), 1u);
        if (c.rescued) {
            EXPECT_EQ(p[0].a[0], 1);
            EXPECT_EQ(p[0].a[1], fx(c.precise) + shift * 65536);
            EXPECT_EQ(p[0].a[3], (d[0].a[2]) * 65536);  // the other vertices stay whole
        } else {
            EXPECT_EQ(p[0].a[0], 0);
        }
        const int flag = gpu_ws_native_wide_projection_correction(&count);
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(count, 1u) << c.precise;
    }
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 1);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&count), 0);
    EXPECT_EQ(count, 0u);
}

// A triangle wider than the console draws is kept on OpenGL in native-wide
// mode only when every vertex's precision word shows that the GTE's clamp at
// x = -1024 is the whole reason for its width.
TEST_F(TriangleSetup, OversizedTriangleIsDrawnOnlyWhenPrecisionProvesTheClamp) {
    s_frame_count = 12000;
    mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
    gpu_write_gp1(0x08000001u);                       // 320 wide
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
    gpu_write_gp1(0x03000000u);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    ASSERT_GT(ws_nw_configured_offset(), 0);
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    static GpuBackendOps ops = spy_ops();
    // The precise position beside packet word `index`, which holds the
    // screen position as the GTE gave it (x clamped to -1024).
    auto precise = [](int index, int x, int y, double px, double py) {
        pgxp_test::store_shadow(kSource + 4u * uint32_t(index), word_of(x, y), fx(px), fx(py), 500);
    };

    struct Case {
        const char *what;
        int backend, correction;
        double p0, p1;   // precise x of the clamped vertex and of the next one
        double py0;      // precise y of the clamped vertex
        bool drawn;
    } cases[] = {
        {"clamp explains the width", GR_OPENGL, 1, -1500.0, 100.25, 10.5, true},
        {"precise x exactly at the clamp", GR_OPENGL, 1, -1024.0, 100.0, 10.0, true},
        {"precise x inside the clamp", GR_OPENGL, 1, -1000.0, 100.0, 10.0, false},
        {"an unclamped vertex moved", GR_OPENGL, 1, -1500.0, 101.0, 10.0, false},
        {"precise y differs", GR_OPENGL, 1, -1500.0, 100.0, 11.0, false},
        {"software renderer", GR_SOFTWARE, 1, -1500.0, 100.0, 10.0, false},
        {"correction off", GR_OPENGL, 0, -1500.0, 100.0, 10.0, false},
    };
    for (const Case &c : cases) {
        gr_install_backend(&ops, c.backend);
        psx_mod_set_native_wide_projection_correction(c.correction);
        pgxp_invalidate_all();
        precise(1, -1024, 10, c.p0, c.py0);
        precise(2, 100, 10, c.p1, 10.0);
        precise(3, 100, 20, 100.0, 20.0);
        calls().clear();
        gpu_set_gp0_source(kSource);
        gp0({0x20000000u, word_of(-1024, 10), v(100, 10), v(100, 20)});
        EXPECT_EQ(named("draw_flat_triangle").size(), c.drawn ? 1u : 0u) << c.what;
    }

    // Without a source address there is no precision to prove anything.
    gr_install_backend(&ops, GR_OPENGL);
    psx_mod_set_native_wide_projection_correction(1);
    calls().clear();
    gpu_set_gp0_source(0xFFFFFFFFu);
    gp0({0x20000000u, word_of(-1024, 10), v(100, 10), v(100, 20)});
    EXPECT_TRUE(named("draw_flat_triangle").empty());

    // A quad's halves (P0, P1, P2) and (P2, P1, P3) are judged apart: here
    // only P3's precision word disagrees, so only the first half is drawn.
    pgxp_invalidate_all();
    precise(1, -1024, 10, -1500.0, 10.0);
    precise(2, 100, 10, 100.0, 10.0);
    precise(3, -1024, 20, -1600.0, 20.0);
    precise(4, 100, 20, 102.0, 20.0);
    calls().clear();
    gpu_set_gp0_source(kSource);
    gp0({0x28000000u, word_of(-1024, 10), v(100, 10), word_of(-1024, 20), v(100, 20)});
    const std::vector<Call> d = named("draw_flat_triangle");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].a[1], 10);
    EXPECT_EQ(d[0].a[5], 20);
}

TEST_F(TriangleSetup, PerspectiveWeightsComeFromVertexDepthsNormalisedToTheNearest) {
    gpu_texture_correction_set(1);
    ASSERT_EQ(pgxp_enabled(), 1u);
    // Textured triangle: vertex words 1, 3, 5.
    shadow(1, 10, 10, 10.0, 10.0, 100);
    shadow(3, 20, 10, 20.0, 10.0, 200);
    shadow(5, 10, 20, 10.0, 20.0, 400);
    gpu_set_gp0_source(kSource);
    gp0({0x24808080u, v(10, 10), 0, v(20, 10), 0, v(10, 20), 0});
    EXPECT_EQ(g_persp.enabled, 1);
    EXPECT_FLOAT_EQ(g_persp.v[0], 1.0f);
    EXPECT_FLOAT_EQ(g_persp.v[1], 0.5f);
    EXPECT_FLOAT_EQ(g_persp.v[2], 0.25f);

    // One vertex without a precision word: no perspective, counted.
    uint64_t calls_n = 0, corrected = 0, off = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&calls_n, &corrected, &off, &no_source, &no_depth);
    pgxp_invalidate_word(kSource + 20);
    gpu_set_gp0_source(kSource);
    gp0({0x24808080u, v(10, 10), 0, v(20, 10), 0, v(10, 20), 0});
    EXPECT_EQ(g_persp.enabled, 0);
    uint64_t c2 = 0, corrected2 = 0, off2 = 0, no_source2 = 0, no_depth2 = 0;
    gpu_texture_correction_stats(&c2, &corrected2, &off2, &no_source2, &no_depth2);
    EXPECT_EQ(c2, calls_n + 1);
    EXPECT_EQ(corrected2, corrected);
    EXPECT_EQ(no_depth2, no_depth + 1);

    // Without a source address, and with the correction off.
    gpu_set_gp0_source(0xFFFFFFFFu);
    gp0({0x24808080u, v(10, 10), 0, v(20, 10), 0, v(10, 20), 0});
    gpu_texture_correction_set(0);
    gpu_set_gp0_source(kSource);
    gp0({0x24808080u, v(10, 10), 0, v(20, 10), 0, v(10, 20), 0});
    uint64_t c3 = 0, off3 = 0, no_source3 = 0;
    gpu_texture_correction_stats(&c3, nullptr, &off3, &no_source3, nullptr);
    EXPECT_EQ(c3, c2 + 2);
    EXPECT_EQ(no_source3, no_source2 + 1);
    EXPECT_EQ(off3, off2 + 1);
    EXPECT_EQ(pgxp_enabled(), 0u);  // nothing else needs PGXP
}

// A sprite (a flat textured quad laid out as a rectangle) with precise
// vertices on: all four corners precise takes it through its two triangles
// (so they land where the geometry put them), some of them precise keeps
// it a rectangle; each is counted. Without a correction, or without its
// packet's address, no corner is asked about.
TEST_F(TriangleSetup, SpritesWithEveryCornerPreciseAreDrawnAsTriangles) {
    const int corner[4][2] = {{10, 20}, {26, 20}, {10, 36}, {26, 36}};
    // Texture coordinates with the CLUT or page field above them.
    auto uv = [](uint32_t u, uint32_t vv, uint32_t field = 0) { return u | (vv << 8) | (field << 16); };
    struct Case {
        const char *name;
        int geometry, texture, precise_corners;
        uint32_t source;
        int triangles;  // else one rectangle
        uint64_t bypass, partial;
    } cases[] = {
        {"all corners, geometry", 1, 0, 4, kSource, 2, 1, 0},
        {"all corners, perspective texturing", 0, 1, 4, kSource, 2, 1, 0},
        {"three corners", 1, 0, 3, kSource, 0, 0, 1},
        {"no corner", 1, 0, 0, kSource, 0, 0, 0},
        {"no packet address", 1, 0, 4, 0xFFFFFFFFu, 0, 0, 0},
        {"corrections off", 0, 0, 4, kSource, 0, 0, 0},
    };
    for (const Case &c : cases) {
        pgxp_test::reset(1);
        gte_geometry_correction_set(c.geometry);
        gpu_texture_correction_set(c.texture);
        for (int k = 0; k < c.precise_corners; ++k)
            shadow(1 + 2 * k, corner[k][0], corner[k][1], corner[k][0] + 0.25, corner[k][1] + 0.25, 500);
        PgxpStats before{}, after{};
        pgxp_get_stats(&before);
        calls().clear();
        gpu_set_gp0_source(c.source);
        gp0({0x2C808080u, v(10, 20), uv(0, 0, 0x7FFF), v(26, 20), uv(16, 0, 0x0105), v(10, 36), uv(0, 16),
             v(26, 36), uv(16, 16)});
        pgxp_get_stats(&after);
        EXPECT_EQ(named("draw_textured_triangle").size(), size_t(c.triangles)) << c.name;
        EXPECT_EQ(named("draw_textured_rect").size(), c.triangles ? 0u : 1u) << c.name;
        EXPECT_EQ(after.rect_bypass - before.rect_bypass, c.bypass) << c.name;
        EXPECT_EQ(after.rect_partial - before.rect_partial, c.partial) << c.name;
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
    }
}

// The software renderer at scale 2 draws the console's picture into native
// VRAM from the integer vertices and the enlarged picture from the precise
// ones: with geometry correction only the enlarged picture changes.
struct Pictures {
    std::vector<uint16_t> native, enlarged;
};

Pictures draw_at_scale_2(bool correction) {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    sw_renderer_set_scale(2);
    std::memset(vram, 0, sizeof vram);
    gpu_reset_state(1);
    gp0({0xE3000000u, 0xE4000000u | 1023 | (511u << 10), 0xE5000000u});
    gte_geometry_correction_set(correction ? 1 : 0);
    // The game's projected vertices, half a pixel right of and below the
    // integers it hands the GPU.
    const int xy[3][2] = {{40, 30}, {90, 35}, {60, 80}};
    for (int k = 0; k < 3; ++k)
        pgxp_test::store_shadow(kSource + 4u * uint32_t(k + 1), word_of(xy[k][0], xy[k][1]),
                                fx(xy[k][0] + 0.5), fx(xy[k][1] + 0.5), 1000);
    gpu_set_gp0_source(kSource);
    gp0({0x200000FFu, v(40, 30), v(90, 35), v(60, 80)});
    Pictures p;
    p.native.assign(vram, vram + GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT);
    int w = 0, h = 0;
    const uint16_t *hr = sw_hires_surface(&w, &h);
    if (hr) p.enlarged.assign(hr, hr + size_t(w) * size_t(h));
    return p;
}

TEST_F(TriangleSetup, AtScaleTwoCorrectionMovesOnlyTheEnlargedPicture) {
    const Pictures off = draw_at_scale_2(false);
    const Pictures on = draw_at_scale_2(true);
    gte_geometry_correction_set(0);
    sw_renderer_set_scale(1);
    ASSERT_FALSE(off.enlarged.empty());
    ASSERT_EQ(on.enlarged.size(), off.enlarged.size());
    EXPECT_TRUE(on.native == off.native);
    size_t drawn = 0;
    for (uint16_t p : off.native) drawn += p != 0;
    EXPECT_GT(drawn, 1000u);  // the triangle is there
    size_t moved = 0;
    for (size_t i = 0; i < on.enlarged.size(); ++i) moved += on.enlarged[i] != off.enlarged[i];
    EXPECT_GT(moved, 0u);
}

// On the software renderer a triangle with nothing to correct leaves the
// extras alone once they are off; precise vertices turned on between two
// triangles (as a mod's packet precision does) must still be turned off
// for the next one, whose enlarged picture then lies where its integer
// vertices put it rather than where the stale precise ones point.
TEST_F(TriangleSetup, ExtrasTurnedOnBetweenTrianglesAreTurnedOffForTheNext) {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    sw_renderer_set_scale(2);
    gpu_reset_state(1);
    gp0({0xE3000000u, 0xE4000000u | 1023 | (511u << 10), 0xE5000000u});
    int w = 0, h = 0;
    const uint16_t *hr = sw_hires_surface(&w, &h);
    ASSERT_NE(hr, nullptr);
    auto at = [&](int x, int y) { return hr[size_t(2 * y) * size_t(w) + size_t(2 * x)]; };
    for (int stale : {0, 1}) {
        SCOPED_TRACE(stale);
        gp0({0x02000000u, pos(0, 0), pos(1023, 511)});              // clear
        gp0({0x2000001Fu, v(300, 300), v(310, 300), v(300, 310)});  // leaves the extras off
        if (stale) gr_set_precise_triangle(1, fx(240), fx(30), fx(290), fx(35), fx(260), fx(80));
        gp0({0x2000001Fu, v(40, 30), v(90, 35), v(60, 80)});
        EXPECT_NE(at(63, 48), 0) << "inside the triangle's own vertices";
        EXPECT_EQ(at(263, 48), 0) << "inside the stale precise vertices";
    }
    sw_renderer_set_scale(1);
}

// The front door knows the software renderer's extras are off only after
// both were set off with zero values through it, on the table in use.
TEST(TriangleExtras, OffOnlyAfterBothClearedOnTheSoftwareTable) {
    auto clear = [] {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    };
    struct Case {
        const char *name;
        void (*after_clear)();
        int off;
    } cases[] = {
        {"cleared", [] {}, 1},
        {"precise on", [] { gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6); }, 0},
        {"precise off with values", [] { gr_set_precise_triangle(0, 0, 0, 0, 0, 7, 0); }, 0},
        {"perspective on", [] { gr_set_perspective_triangle(1, 1.0f, 0.5f, 1.0f); }, 0},
        {"perspective off with weights", [] { gr_set_perspective_triangle(0, 0.0f, 0.25f, 0.0f); }, 0},
        {"table changed", [] { gr_install_backend(&SW_BACKEND, GR_SOFTWARE); }, 0},
        {"perspective cleared again", [] { gr_clear_perspective_triangle(); }, 1},
    };
    for (const Case &c : cases) {
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        clear();
        c.after_clear();
        EXPECT_EQ(gr_triangle_extras_off(), c.off) << c.name;
    }
    gr_install_backend(&recording_ops(), GR_SOFTWARE);
    clear();
    EXPECT_EQ(gr_triangle_extras_off(), 0) << "another table";
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_clear_perspective_triangle();
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gr_triangle_extras_off(), 1) << "perspective cleared after being on";
}

}  // namespace
