// Wide surfaces of the OpenGL renderer driven through the GPU core's front
// door: the column mapping and backdrop stretch, surfaces made per base and
// released on a width change, batches drawn into the selected target,
// margin clears, feedback sprites, the full read-out, the wide display
// read-back, the refusal of a surface over the GPU limit and the
// native-wide scene against the software reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../core/replay_stream.h"
#include "../core/wide_reference.h"
#include "gl_parity.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"

namespace {

using namespace gl_detail;
using gl_parity::GlParity;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// 0x001F (red 31) cleared on the 8-bit basis: 31 x 8 = 248 in the red byte.
constexpr uint32_t kRedPixel = 0xFFF80000u;
constexpr uint32_t kGreenPixel = 0xFF00F800u;

struct WideGeometry {
    int keep_w, keep_off, keep_base, keep_shift;
    WideGeometry()
        : keep_w(g_wide_w), keep_off(g_wide_off), keep_base(g_wide_cur_base), keep_shift(s_view_shift) {}
    ~WideGeometry() {
        g_wide_w = keep_w;
        g_wide_off = keep_off;
        g_wide_cur_base = keep_base;
        s_view_shift = keep_shift;
        g_ws_bd_stretch_pct = 0;
        gpu_ws_set_nw_textured_edges(0, 0);
        g_ws_bd_stretch_on = 1;
    }
};

TEST(WideMapping, ColumnsLandPastTheLeftMargin) {
    WideGeometry keep;
    g_wide_w = 432;
    g_wide_off = 56;
    s_view_shift = 0;
    // A framebuffer at 320: its first column is the first centre column.
    EXPECT_EQ(wide_column(320, 320), 56);
    // Column 320 of a framebuffer at 264 lies 56 columns into the centre.
    EXPECT_EQ(wide_column(320, 264), 112);
    EXPECT_EQ(wide_column(264 + 319, 264), 432 - 56 - 1);
    s_view_shift = -8;
    EXPECT_EQ(wide_column(320, 320), 48);
}

TEST(WideMapping, BackdropStretch) {
    WideGeometry keep;
    g_wide_w = 432;
    g_wide_off = 56;
    g_wide_cur_base = 0;
    struct Case {
        int gate, on, pct, edge_pct;
        float scale, centre;
    } cases[] = {
        {0, 1, 0, 0, 1.0f, 0.0f},       // no gate: no stretch
        {1, 0, 0, 0, 1.0f, 0.0f},       // stretch switched off
        {1, 1, 0, 0, 1.35f, 160.0f},    // automatic: 432 / 320
        {1, 1, 120, 0, 1.2f, 160.0f},   // a set percentage wins
        {2, 1, 0, 150, -1.5f, 160.0f},  // edge stretch by its own percentage
        {2, 1, 0, 0, -1.35f, 160.0f},   // edge stretch falls back to the scale
    };
    for (const Case &c : cases) {
        g_ws_bd_stretch_on = c.on;
        g_ws_bd_stretch_pct = c.pct;
        gpu_ws_set_nw_textured_edges(c.edge_pct > 0, c.edge_pct);  // the engine's setting
        float s = 0, centre = -1;
        wide_bd_scale(c.gate, &s, &centre);
        EXPECT_FLOAT_EQ(s, c.scale) << "gate " << c.gate << " pct " << c.pct;
        EXPECT_FLOAT_EQ(centre, c.centre) << "gate " << c.gate;
    }
    g_wide_w = 0;
    float s = 0, centre = 0;
    wide_bd_scale(1, &s, &centre);
    EXPECT_FLOAT_EQ(s, 1.0f);
}

// The backdrop gate from the widescreen engine's answers or the x range,
// and the centre-only test of the fast path.
TEST(WideMapping, BackdropGateAndCentreOnly) {
    WideGeometry keep;
    const int keep_fast = s_wide_fast, keep_phase = g_ws_bd_phase_mode;
    g_wide_w = 432;
    g_wide_off = 56;
    g_wide_cur_base = 320;
    g_ws_bd_phase_thresh = 24;
    struct Case {
        float x0, x1, x2;
        int textured, phase, stretch, flat_backdrop, gate;
    } cases[] = {
        {296, 500, 664, 1, 0, 1, 0, 1},  // within the centre plus the threshold
        {295, 500, 600, 1, 0, 1, 0, 0},  // one corner beyond it
        {300, 500, 665, 0, 0, 1, 0, 0}, {300, 400, 500, 1, 1, 1, 0, 0},  // the engine's phase answer (none)
        {300, 400, 500, 1, 0, 0, 0, 0},                                  // stretch off
        {0, 10, 20, 0, 1, 1, 1, 1},  // flat backdrops: every untextured primitive
        {0, 10, 20, 1, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        g_ws_bd_phase_mode = c.phase;
        g_ws_bd_stretch_on = c.stretch;
        gpu_ws_set_nw_flat_backdrop(c.flat_backdrop);
        const float xs[3] = {c.x0, c.x1, c.x2};
        EXPECT_EQ(bd_prim_gate(xs, c.textured), c.gate) << c.x0 << " " << c.x2 << " textured " << c.textured;
    }
    gpu_ws_set_nw_flat_backdrop(0);
    s_wide_fast = 1;
    EXPECT_TRUE(mirror_x_center_only(320, 640));
    EXPECT_TRUE(mirror_x_center_only(400, 410));
    EXPECT_FALSE(mirror_x_center_only(319, 330));
    EXPECT_FALSE(mirror_x_center_only(630, 641));
    s_wide_fast = 0;
    EXPECT_FALSE(mirror_x_center_only(400, 410));
    s_wide_fast = keep_fast;
    g_ws_bd_phase_mode = keep_phase;
}

class GlWide : public GlParity {
protected:
    void up_wide(int scale, int width, int margin) {
        up(scale);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        gpu_reset_state(0);
        gr_wide_configure(width, margin);
    }
    void TearDown() override {
        if (s_raster_ok) gr_wide_configure(0, 0);
        GlParity::TearDown();
    }
    // The first surface row of native row y of the wide surface of `base`.
    std::vector<uint32_t> row(int base, int y) {
        const int w = g_wide_w * s_out_scale;
        std::vector<uint32_t> out(size_t(w) * s_out_scale, 0u);
        EXPECT_EQ(gr_render_wide_display(out.data(), w * 4, base, y, 1), w * s_out_scale);
        out.resize(size_t(w));
        return out;
    }
    // Texel (x, y) of the wide surface of `base` as it is, without the
    // centre copy that a read-out makes first, opaque as a read-out gives
    // it (0 without a surface).
    uint32_t surface_px(int base, int x, int y) {
        const int i = wide_slot_for_key(base);
        if (i < 0) return 0;
        uint8_t p[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_slots[i].fbo);
        glReadPixels(x * s_out_scale, y * s_out_scale, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, p);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) | 0xFF000000u;
    }
};

TEST_F(GlWide, SurfacesPerBaseAndWidthChanges) {
    up_wide(1, 432, 56);
    gr_wide_set_target(0);
    gr_wide_set_target(320);
    const int a = wide_slot_for_key(0), b = wide_slot_for_key(320);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(g_wide_cur, s_wide_slots[b].fbo);
    // The same width keeps both; a different width releases all of them.
    gr_wide_configure(432, 56);
    EXPECT_EQ(wide_slot_for_key(0), a);
    gr_wide_configure(400, 40);
    EXPECT_EQ(wide_slot_for_key(0), -1);
    EXPECT_EQ(wide_slot_for_key(320), -1);
    EXPECT_EQ(g_wide_cur, 0u);
    // Four bases at most: the fifth stays on the VRAM surfaces.
    for (int base : {0, 256, 512, 768}) gr_wide_set_target(base);
    EXPECT_NE(g_wide_cur, 0u);
    gr_wide_set_target(100);
    EXPECT_EQ(g_wide_cur, 0u);
    EXPECT_EQ(wide_slot_for_key(100), -1);
    // A base without a surface reads nothing.
    uint32_t px[400];
    EXPECT_EQ(gr_render_wide_display(px, sizeof px, 100, 0, 1), 0);
}

TEST_F(GlWide, BatchesLandAtTheWideColumns) {
    up_wide(1, 432, 56);
    gr_wide_set_target(320);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(320, 10, 4, 2, 0x001F);
    gr_draw_flat_rect(640 - 2, 10, 2, 2, 0x03E0);
    gr_wide_disable_target();
    const std::vector<uint32_t> r = row(320, 10);
    EXPECT_EQ(r[55], kOpaqueBlack);
    EXPECT_EQ(r[56], kRedPixel);
    EXPECT_EQ(r[59], kRedPixel);
    EXPECT_EQ(r[60], kOpaqueBlack);
    EXPECT_EQ(r[374], kGreenPixel);
    EXPECT_EQ(r[375], kGreenPixel);
    EXPECT_EQ(r[376], kOpaqueBlack);
    EXPECT_EQ(row(320, 12)[56], kOpaqueBlack);
    // Drawn after the target was dropped: VRAM only, so the surface's left
    // margin (VRAM x 264..319) stays empty.
    gr_draw_flat_rect(300, 20, 2, 2, 0x001F);
    flush_batches(kFlushReadback);
    EXPECT_EQ(row(320, 20)[36], kOpaqueBlack);
}

// With the wide queue switched off a batch is drawn again straight into the
// wide surface, which keeps the batch's depth test against its own depth
// buffer: a farther triangle drawn after a nearer one stays behind it in
// the wide surface as in VRAM. The centre is drawn into the wide surface
// here (no centre copy) and read as it is. (The switch is read once per
// process.)
TEST_F(GlWide, DirectRedrawsKeepTheBatchDepthTest) {
    setenv("PSX_GL_WIDE_QUEUE", "0", 1);
    const int queue_on = hiw_wide_queue_on();
    unsetenv("PSX_GL_WIDE_QUEUE");
    if (queue_on) GTEST_SKIP() << "PSX_GL_WIDE_QUEUE was read before this test in this process";
    const int keep_fast = s_wide_fast;
    s_wide_fast = 0;
    up_wide(1, 432, 56);
    std::memset(vram, 0, sizeof vram);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    gr_wide_set_target(320);
    gr_set_draw_area(0, 0, 1023, 511);
    const auto precise = [](int x0, int y0, int x1, int y1, int x2, int y2, float z, uint16_t colour) {
        gr_set_precise_triangle(1, x0 * 65536, y0 * 65536, x1 * 65536, y1 * 65536, x2 * 65536, y2 * 65536);
        gr_set_depth_triangle(1, z, z, z);
        gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    };
    gl_renderer_set_pgxp_depth(1);
    precise(340, 10, 400, 10, 340, 40, 2000.0f, 0x001F);
    flush_batches(kFlushSettings);
    precise(330, 5, 420, 5, 330, 50, 3000.0f, 0x03E0);
    flush_batches(kFlushReadback);
    gl_renderer_set_pgxp_depth(0);
    gr_wide_disable_target();
    // Row 12: red spans x 340..395, green 330..405; wide column = x - 320 + 56.
    EXPECT_EQ(surface_px(320, 345 - 320 + 56, 12), kRedPixel) << "the nearer triangle stays in front";
    EXPECT_EQ(surface_px(320, 402 - 320 + 56, 12), kGreenPixel);
    EXPECT_EQ(surface_px(320, 335 - 320 + 56, 12), kGreenPixel);
    const gl_parity::Image v = gl_parity::read_gl_vram();
    EXPECT_EQ(v[12 * 1024 + 345] & 0x7FFF, 0x001F);
    s_wide_fast = keep_fast;
}

// With the wide queue on (the default) the batches reach the wide surface
// when the queue is drawn, with their depth tests and depth clears against
// the surface's own depth buffer: a farther triangle stays behind a nearer
// one, unless a depth clear came between them. The centre is drawn into the
// wide surface here (no centre copy) and read as it is.
TEST_F(GlWide, QueuedBatchesKeepTheirDepthTestsAndClears) {
    if (!hiw_wide_queue_on()) GTEST_SKIP() << "PSX_GL_WIDE_QUEUE=0 was read before this test in this process";
    const int keep_fast = s_wide_fast;
    s_wide_fast = 0;
    const auto precise = [](int x0, int y0, int x1, int y1, int x2, int y2, float z, uint16_t colour) {
        gr_set_precise_triangle(1, x0 * 65536, y0 * 65536, x1 * 65536, y1 * 65536, x2 * 65536, y2 * 65536);
        gr_set_depth_triangle(1, z, z, z);
        gr_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    };
    struct Case {
        bool clear_between;
        uint32_t inner;  // where both triangles cover row 12
    } cases[] = {{false, kRedPixel}, {true, kGreenPixel}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.clear_between ? "depth clear between" : "no depth clear between");
        up_wide(1, 432, 56);
        std::memset(vram, 0, sizeof vram);
        up_add(0, 0, 1023, 511);
        flush_cpu_upload();
        gr_wide_set_target(320);
        gr_set_draw_area(0, 0, 1023, 511);
        gl_renderer_set_pgxp_depth(1);
        const uint64_t queued = s_hq_cmds;
        precise(340, 10, 400, 10, 340, 40, 2000.0f, 0x001F);
        flush_batches(kFlushSettings);
        // Switching the depth mode on again starts from a clean depth buffer.
        if (k.clear_between) gl_renderer_set_pgxp_depth(1);
        precise(330, 5, 420, 5, 330, 50, 3000.0f, 0x03E0);
        flush_batches(kFlushSettings);
        EXPECT_GT(s_hq_cmds, queued + 1) << "the batches went through the queue";
        hiw_drain();
        gl_renderer_set_pgxp_depth(0);
        // Row 12: red spans x 340..395, green 330..405; wide column = x - 320 + 56.
        EXPECT_EQ(surface_px(320, 345 - 320 + 56, 12), k.inner);
        EXPECT_EQ(surface_px(320, 402 - 320 + 56, 12), kGreenPixel);
        EXPECT_EQ(surface_px(320, 335 - 320 + 56, 12), kGreenPixel);
        gr_wide_disable_target();
        gr_wide_configure(0, 0);
    }
    s_wide_fast = keep_fast;
}

// A backdrop primitive (every untextured one in flat-backdrop mode) is
// stretched about the centre of the wide surface (VRAM x 480): at 200 % the
// rectangle over x 380..399 covers 280..319, wide columns 16..55 of the
// left margin. The centre shows the VRAM surface, which keeps the native
// rectangle (wide columns 116..135).
TEST_F(GlWide, BackdropTrianglesAreStretchedInTheWideSurface) {
    WideGeometry keep;
    const int keep_phase = g_ws_bd_phase_mode;
    up_wide(1, 432, 56);
    std::memset(vram, 0, sizeof vram);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    gr_wide_set_target(320);
    gr_set_draw_area(0, 0, 1023, 511);
    g_ws_bd_phase_mode = 0;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 200;
    gpu_ws_set_nw_flat_backdrop(1);
    gr_draw_flat_rect(380, 10, 20, 2, 0x001F);
    flush_batches(kFlushReadback);
    gpu_ws_set_nw_flat_backdrop(0);
    gr_wide_disable_target();
    const std::vector<uint32_t> r = row(320, 10);
    EXPECT_EQ(r[15], kOpaqueBlack);
    EXPECT_EQ(r[16], kRedPixel);
    EXPECT_EQ(r[55], kRedPixel);
    EXPECT_EQ(r[56], kOpaqueBlack);
    EXPECT_EQ(r[115], kOpaqueBlack);
    EXPECT_EQ(r[116], kRedPixel);
    EXPECT_EQ(r[135], kRedPixel);
    EXPECT_EQ(r[136], kOpaqueBlack);
    const gl_parity::Image v = gl_parity::read_gl_vram();
    EXPECT_EQ(v[10 * 1024 + 379] & 0x7FFF, 0);
    EXPECT_EQ(v[10 * 1024 + 380] & 0x7FFF, 0x001F);
    g_ws_bd_phase_mode = keep_phase;
}

TEST_F(GlWide, MarginClearsBySide) {
    up_wide(1, 432, 56);
    gr_wide_clear_margins(320, 0, 512, 0x001F, 2);
    std::vector<uint32_t> r = row(320, 100);
    EXPECT_EQ(r[0], kOpaqueBlack);
    EXPECT_EQ(r[55], kOpaqueBlack);
    EXPECT_EQ(r[375], kOpaqueBlack);
    EXPECT_EQ(r[376], kRedPixel);
    EXPECT_EQ(r[431], kRedPixel);
    gr_wide_clear_margins(320, 0, 512, 0x03E0, 1);
    r = row(320, 100);
    EXPECT_EQ(r[55], kGreenPixel);
    EXPECT_EQ(r[56], kOpaqueBlack);
    EXPECT_EQ(r[376], kRedPixel);
    // Rows outside [y, y + h) keep their colour; a full clear takes the
    // whole width.
    gr_wide_clear(320, 50, 10, 0x001F);
    EXPECT_EQ(row(320, 49)[200], kOpaqueBlack);
    EXPECT_EQ(row(320, 50)[0], kRedPixel);
    EXPECT_EQ(row(320, 59)[431], kRedPixel);
    EXPECT_EQ(row(320, 60)[200], kOpaqueBlack);
    // Without margins the margin clear does nothing (the surface itself is
    // read: all of it is centre now, which a read-out takes from VRAM).
    gr_wide_configure(432, 0);
    gr_wide_clear_margins(320, 0, 512, 0x001F, 3);
    EXPECT_EQ(surface_px(320, 0, 100), kGreenPixel);
}

TEST_F(GlWide, FeedbackSamplesAnotherSurfaceOnly) {
    up_wide(1, 432, 56);
    gr_wide_clear(0, 0, 512, 0x001F);
    gr_wide_set_target(320);
    // Into the left margin (VRAM x 280 lands at wide column 16). From the
    // current target: nothing is drawn.
    gr_wide_feedback_rect(320, 0, 0, 280, 0, 16, 16, 128, 128, 128, 1, -1);
    EXPECT_EQ(row(320, 5)[20], kOpaqueBlack);
    // From the other framebuffer's surface, raw: its colour, cut to 5 bits.
    gr_wide_feedback_rect(0, 0, 0, 280, 0, 16, 16, 128, 128, 128, 1, -1);
    const std::vector<uint32_t> r = row(320, 5);
    EXPECT_EQ(r[15], kOpaqueBlack);
    EXPECT_EQ(r[16], kRedPixel);
    EXPECT_EQ(r[31], kRedPixel);
    EXPECT_EQ(r[32], kOpaqueBlack);
    EXPECT_EQ(row(320, 16)[20], kOpaqueBlack);
    // Modulation 64 halves the cut colour without cutting it again:
    // 248 x 64 / 255 x 2 = 124.5 of 255, stored as 124.
    gr_wide_feedback_rect(0, 0, 0, 300, 0, 4, 4, 64, 64, 64, 0, -1);
    EXPECT_EQ(row(320, 1)[36], 0xFF7C0000u);
}

TEST_F(GlWide, FullReadOutIsCutToCapacity) {
    up_wide(1, 432, 56);
    gr_wide_clear(320, 0, 1, 0x001F);
    std::vector<uint32_t> out(1000, 0x12345678u);
    int w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(out.data(), 1000, &w, &h, 320), 864);
    EXPECT_EQ(w, 432);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(out[0], kRedPixel);
    EXPECT_EQ(out[432], kOpaqueBlack);
    EXPECT_EQ(out[864], 0x12345678u);
    EXPECT_EQ(gr_wide_dump_full(out.data(), 100, &w, &h, 320), 0);
    EXPECT_EQ(gr_wide_dump_full(out.data(), 1000, &w, &h, 16), 0);
}

TEST_F(GlWide, WideReadBackStopsAtTheLastRow) {
    up_wide(2, 432, 56);
    gr_wide_clear(320, 500, 12, 0x001F);
    const int w = 2 * 432;
    std::vector<uint32_t> out(size_t(w) * 80, 0x12345678u);
    EXPECT_EQ(gr_render_wide_display(out.data(), w * 4, 320, 500, 40), 24 * w);
    EXPECT_EQ(out[0], kRedPixel);
    EXPECT_EQ(out[size_t(w) * 23 + w - 1], kRedPixel);
    EXPECT_EQ(out[size_t(w) * 24], 0x12345678u);
    EXPECT_EQ(gr_render_wide_display(out.data(), w * 4, 320, 512, 4), 0);
    // Rows one pixel narrower than the surface are refused untouched.
    std::fill(out.begin(), out.end(), 0x12345678u);
    EXPECT_EQ(gr_render_wide_display(out.data(), (w - 1) * 4, 320, 500, 4), 0);
    EXPECT_EQ(out[0], 0x12345678u);
}

// Stencil rebuilds of the written bounds: with deferral only the margin
// parts, the centre part kept for later; without, everything.
TEST_F(GlWide, StencilRebuildDefersTheCentre) {
    up_wide(1, 432, 56);
    gr_wide_set_target(320);
    const int i = wide_slot_for_key(320);
    ASSERT_GE(i, 0);
    GlWideSlot &sl = s_wide_slots[i];
    const uint64_t rebuilds = s_wst_rebuilds, px = s_wst_px, deferred = s_wst_deferred;
    sl.wst_x0 = 10, sl.wst_y0 = 0, sl.wst_x1 = 400, sl.wst_y1 = 20;
    wst_rebuild(i, 1);
    EXPECT_EQ(s_wst_rebuilds - rebuilds, 2u);
    EXPECT_EQ(s_wst_px - px, uint64_t(46 + 24) * 20u);
    EXPECT_EQ(s_wst_deferred - deferred, 1u);
    EXPECT_EQ(sl.wst_x0, 56);
    EXPECT_EQ(sl.wst_x1, 376);
    wst_rebuild(i, 0);
    EXPECT_EQ(s_wst_px - px, uint64_t(46 + 24 + 320) * 20u);
    EXPECT_GE(sl.wst_x0, sl.wst_x1);
    // Bounds only in a margin: nothing left pending.
    sl.wst_x0 = 0, sl.wst_y0 = 0, sl.wst_x1 = 30, sl.wst_y1 = 4;
    wst_rebuild(i, 1);
    EXPECT_GE(sl.wst_x0, sl.wst_x1);
    EXPECT_EQ(s_wst_deferred - deferred, 1u);
}

// In window mode at 2x a wide surface gets margin batches through the
// queue and its centre from the tile of the framebuffer's columns; with the
// fast path a batch inside the centre is not drawn into it twice.
TEST_F(GlWide, WindowModeCentreComesFromTheTile) {
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    glb_init(vram);
    glb_set_scale(2);
    std::string text;
    ASSERT_NE(bring_up(&text), 0) << text;
    unsetenv("PSX_GL_HIRES_WINDOW");
    ASSERT_EQ(s_hiw, 1);
    const int keep_fast = s_wide_fast;
    s_wide_fast = 1;
    g_ws_bd_stretch_on = 0;  // flat batches take the fast path only without backdrop stretching
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    std::memset(vram, 0, sizeof vram);
    gpu_reset_state(0);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    gr_wide_configure(432, 56);
    gr_wide_set_target(320);
    gr_set_draw_area(0, 0, 1023, 511);
    const uint64_t cmds = s_hq_cmds;
    testing::internal::CaptureStdout();
    gr_draw_flat_rect(310, 10, 4, 2, 0x001F);  // left margin: wide columns 46..49
    flush_batches(kFlushReadback);
    gr_draw_flat_rect(330, 10, 2, 2, 0x03E0);  // centre: wide columns 66..67
    gr_wide_disable_target();
    const std::vector<uint32_t> r = row(320, 10);
    text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_hq_cmds - cmds, 1u);  // only the margin batch was queued
    EXPECT_NE(text.find("tessary: GL high-resolution window x=[320,640) at 2x"), std::string::npos) << text;
    EXPECT_EQ(r[2 * 45 + 1], kOpaqueBlack);
    EXPECT_EQ(r[2 * 46], kRedPixel);
    EXPECT_EQ(r[2 * 49 + 1], kRedPixel);
    EXPECT_EQ(r[2 * 50], kOpaqueBlack);
    EXPECT_EQ(r[2 * 66], kGreenPixel);
    EXPECT_EQ(r[2 * 67 + 1], kGreenPixel);
    EXPECT_EQ(r[2 * 68], kOpaqueBlack);
    s_wide_fast = keep_fast;
    g_ws_bd_stretch_on = 1;
}

// A read-back packs the VRAM surface into the native texture: the window
// primitives still queued are drawn first, against the texture they were
// drawn with.
TEST_F(GlWide, APackDrawsTheQueuedWindowPrimitivesFirst) {
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    glb_init(vram);
    glb_set_scale(2);
    std::string text;
    ASSERT_NE(bring_up(&text), 0) << text;
    unsetenv("PSX_GL_HIRES_WINDOW");
    ASSERT_EQ(s_hiw, 1);
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    gpu_reset_state(0);
    gr_wide_configure(432, 56);
    gr_wide_set_target(320);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(310, 10, 4, 2, 0x001F);  // the left margin: queued
    flush_batches(kFlushReadback);
    ASSERT_GT(s_hq_n, 0);
    ASSERT_TRUE(s_pack_dirty.valid);
    gr_vram_read(311, 10);
    EXPECT_FALSE(s_pack_dirty.valid);
    EXPECT_EQ(s_hq_n, 0);
    gr_wide_disable_target();
}

TEST_F(GlWide, SurfaceOverTheLimitPresentsFourByThree) {
    setenv("PSX_GL_MAX_DIM", "1024", 1);
    up(1);
    unsetenv("PSX_GL_MAX_DIM");
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gr_wide_configure(1100, 38);
    testing::internal::CaptureStdout();
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 512, 0x001F);
    gr_wide_set_target(320);
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string line =
        "tessary: GL native-wide surface 1100x512 at 1x exceeds the GPU limit 1024; presenting 4:3\n";
    EXPECT_EQ(text, line);
    EXPECT_EQ(g_wide_cur, 0u);
    uint32_t px[1100];
    EXPECT_EQ(gr_render_wide_display(px, sizeof px, 0, 0, 1), 0);
    // A new width allows the message again.
    gr_wide_configure(1200, 88);
    testing::internal::CaptureStdout();
    gr_wide_set_target(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("1200x512"), std::string::npos);
}

// The native-wide GP0 scene through the engine into the OpenGL renderer at
// 1x: the wide surface the present shows matches the hand-made reference
// that the software surface matches exactly, up to the pixels where GL's
// sample point differs from the software rasteriser's edge walk on the
// scene's two triangles (the flat-triangle parity lock, 77 at 1x). Colours
// are compared at the 5-bit depth both renderers keep.
TEST_F(GlWide, NativeWideSceneMatchesTheSoftwareReference) {
    WideGeometry keep;
    up_wide(1, 0, 0);
    std::memset(vram, 0, sizeof vram);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    g_ws_bd_stretch_on = 0;  // the reference has no backdrop stretch
    const std::string dir = std::string(TESSARY_FIXTURE_DIR) + "/gpu/";
    const auto stream = replay::load(dir + "wide_scene.txt");
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    replay::run(stream);
    flush_batches(kFlushReadback);
    gpu_ws_set_full_2d(0);
    int rw = 0, rh = 0;
    const auto want = wideref::load(dir + "wide_scene_ref.txt", 1, &rw, &rh);
    ASSERT_EQ(g_wide_w, rw);
    std::vector<uint32_t> got(size_t(rw) * size_t(rh), 0u);
    int w = 0, h = 0;
    ASSERT_EQ(gr_wide_dump_full(got.data(), int(got.size()), &w, &h, 0), rw * rh);
    gpu_ws_configure(4, 3, 0, 0, 0);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    auto five_bits = [](uint32_t c) { return c & 0x00F8F8F8u; };
    int diffs = 0, first = -1;
    for (size_t i = 0; i < got.size(); ++i)
        if (five_bits(got[i]) != five_bits(want[i]) && diffs++ == 0) first = int(i);
    EXPECT_LE(diffs, 77) << "first at (" << first % rw << ", " << first / rw << "): " << std::hex
                         << (first >= 0 ? got[size_t(first)] : 0u) << ", reference "
                         << (first >= 0 ? want[size_t(first)] : 0u);
    // The parts that are no triangle edge are exact: the band across the
    // whole width and the rectangles reaching into both margins.
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{425, 15}, std::pair{33, 40}, std::pair{92, 59},
                               std::pair{412, 70}, std::pair{32, 40}, std::pair{413, 70}})
        EXPECT_EQ(five_bits(got[size_t(y) * size_t(rw) + size_t(x)]),
                  five_bits(want[size_t(y) * size_t(rw) + size_t(x)]))
            << x << "," << y;
}

}  // namespace
