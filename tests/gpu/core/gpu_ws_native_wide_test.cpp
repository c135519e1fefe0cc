// Native-wide presentation at 16:9 on a 320 x 240 display (offset 53): the
// wide target the backend is told about, the widened draw-area bounds, the
// HUD shift to the wide corners, the radial mask, the backdrop stretch and
// the present widths.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "core/core_debug_hooks.h"
#include "devices/mdec.h"
#include "devices/pgxp_test_util.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_view.h"
#include "gpu_words.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

uint32_t e3(int left, int top) { return 0xE3000000u | uint32_t(left) | (uint32_t(top) << 10); }
uint32_t e4(int right, int bottom) { return 0xE4000000u | uint32_t(right) | (uint32_t(bottom) << 10); }

class NativeWide : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 10;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        gpu_write_gp1(0x08000001u);                       // 320 wide
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        ASSERT_EQ(ws_native_wide_active(), 1);
        ASSERT_EQ(ws_nw_configured_offset(), 53);
        gp0({e3(0, 0), e4(319, 239)});
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    void TearDown() override {
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        gpu_ws_set_nw_backdrop(0);
        ws_frame_base_count = 0;
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
};

TEST_F(NativeWide, TargetFollowsTheDrawArea) {
    // The display's buffer at x 0: configured 426 wide with 53 per side.
    EXPECT_EQ(named("wide_configure").back(), (Call{"wide_configure", {426, 53}}));
    EXPECT_EQ(named("wide_set_target").back(), (Call{"wide_set_target", {0}}));
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_nw_present_width(), 426);

    // Double buffering: the other buffer at 320 is in the display-start
    // history; an area at 640 is no framebuffer.
    ws_frame_bases[0] = 0;
    ws_frame_bases[1] = 320;
    ws_frame_base_count = 2;
    calls().clear();
    gp0({e3(320, 0), e4(639, 239)});
    EXPECT_EQ(named("wide_set_target").back(), (Call{"wide_set_target", {320}}));
    calls().clear();
    gp0({e3(640, 0), e4(959, 239)});
    EXPECT_TRUE(named("wide_set_target").empty());
    EXPECT_EQ(named("wide_disable_target").size(), 2u);  // E3 and E4 each re-select

    // Widescreen off: no view and no target, no extra columns.
    calls().clear();
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(calls(), (std::vector<Call>{{"wide_set_view", {0, 0, 0, 0}}, {"wide_disable_target", {}}}));
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(NativeWide, PassCheckpointRestoreReselectsTheTarget) {
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gp0({e3(640, 0), e4(959, 239)});  // an off-screen area: no target
    calls().clear();
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(named("wide_configure"), (std::vector<Call>{{"wide_configure", {426, 53}}}));
    EXPECT_EQ(named("wide_set_target"), (std::vector<Call>{{"wide_set_target", {0}}}));
}

TEST_F(NativeWide, BoundsReachIntoTheSideAreasByTheViewShift) {
    struct Case {
        int manual_shift;  // 0: no manual anchor
        int left, right;
    } cases[] = {{0, -53, 372}, {10, -63, 372}, {-10, -53, 382}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.manual_shift);
        gpu_ws_set_manual_view_anchor(c.manual_shift != 0, c.manual_shift);
        int l = 0, r = 0;
        draw_area_host_x_bounds(&l, &r);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
        // The separate executors' target form: the displayed buffer
        // widens by the same offset and shift.
        for (int live : {0, 1}) {
            l = r = 0;
            draw_area_target_x_bounds(live, &l, &r);
            EXPECT_EQ(l, c.left);
            EXPECT_EQ(r, c.right);
        }
    }
    gpu_ws_set_manual_view_anchor(0, 0);
    // A triangle and a rectangle wholly in the left side area are drawn; one
    // past it is culled, and so is an empty rectangle.
    const int in_x[3] = {-50, -40, -45}, past_x[3] = {-60, -54, -57}, ys[3] = {10, 10, 20};
    EXPECT_EQ(draw_area_out_bbox(in_x, ys), 0);
    EXPECT_EQ(draw_area_out_bbox(past_x, ys), 1);
    EXPECT_EQ(draw_area_out_rect(-53, 0, 1, 1), 0);
    EXPECT_EQ(draw_area_out_rect(-54, 0, 1, 1), 1);
    EXPECT_EQ(draw_area_out_rect(0, 0, 0, 5), 1);
    // A single flat pixel is culled as a point with the same bounds, edges
    // included.
    calls().clear();
    for (const int x : {-54, -53, 372, 373}) gp0({0x68FFFFFFu, gpu_words::v(x, 10)});
    const std::vector<Call> dots = named("draw_flat_rect");
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_EQ(dots[0].a[0], -53);
    EXPECT_EQ(dots[1].a[0], 372);

    // An off-screen draw area keeps its own bounds in both forms.
    gp0({e3(640, 0), e4(959, 239)});
    int l = 0, r = 0;
    draw_area_host_x_bounds(&l, &r);
    EXPECT_EQ(l, 640);
    EXPECT_EQ(r, 959);
    draw_area_target_x_bounds(1, &l, &r);
    EXPECT_EQ(l, 640);
    EXPECT_EQ(r, 959);

    // An 8 x 8 textured rectangle whose last column is the side area's
    // first (-53) is drawn; one column further left it is culled.
    gp0({e3(0, 0), e4(319, 239)});
    calls().clear();
    gp0({0x65808080u, 0x000AFFC4u, 0u, 0x00080008u});  // x -60, y 10
    gp0({0x65808080u, 0x000AFFC3u, 0u, 0x00080008u});  // x -61
    ASSERT_EQ(named("draw_textured_rect").size(), 1u);
    EXPECT_EQ(named("draw_textured_rect")[0].a[0], -60);
}

// Vertex x takes all 16 low bits for host backdrop packets and, in
// native-wide mode, for packets with a fresh world role; every other
// command keeps the 11-bit x, so 0x07FF is -1 there and 2047 here.
TEST_F(NativeWide, WorldAndBackdropPacketsDecodeSixteenBitX) {
    constexpr uint32_t kWorld = 0x80120000u, kArena = 0x80150000u;
    gpu_ws_tag_world_primitive(kWorld, 1);
    gpu_ws_bg2d_set_host_arena(kArena, 64);
    psx_write_word(kArena + 4 + 24, kWsBackdropMarker);
    struct Case {
        const char *what;
        uint32_t source;
        bool native_wide;
        int frame;
        int x;
    } cases[] = {
        {"unknown source", 0xFFFFFFFFu, true, 10, -1},
        {"world role", kWorld + 4, true, 10, 2047},
        {"world role two frames on", kWorld + 4, true, 12, 2047},
        {"stale world role", kWorld + 4, true, 13, -1},
        {"world role outside native-wide", kWorld + 4, false, 10, -1},
        {"host backdrop packet", kArena + 4, false, 10, 2047},
        {"untagged packet", kWorld + 0x40, true, 10, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gpu_ws_configure(c.native_wide ? 16 : 4, c.native_wide ? 9 : 3, 0, 0, c.native_wide ? 2 : 0);
        s_frame_count = uint32_t(c.frame);
        g_gpu.gp0_cmd_source_addr = c.source;
        int x = 0, y = 0;
        EXPECT_EQ(parse_vertex(0x0FFA07FFu, &x, &y), c.x);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, -6);  // y is always 11 bits: 0x7FA
    }
    s_frame_count = 10;
    gpu_ws_bg2d_set_host_arena(0, 0);
    psx_write_word(kArena + 4 + 24, 0);
}

// Full-screen fills reach across both margins: a flat quad laid out as a
// rectangle over the screen by the configured offset, a variable flat
// rectangle by the live one (the same at 16:9), anything short of the
// screen stays as it is.
TEST_F(NativeWide, FullScreenFillsCoverBothMargins) {
    auto v = [](int x, int y) { return (uint32_t(y) & 0x7FF) << 16 | (uint32_t(x) & 0x7FF); };
    gp0({0x28000000u | 0x0000F8, v(0, 0), v(320, 0), v(0, 240), v(320, 240)});
    gp0({0x60000000u | 0x00F800, v(0, 0), 240u << 16 | 320u});
    gp0({0x60000000u | 0x00F800, v(0, 10), 230u << 16 | 320u});  // starts below the top
    const auto r = named("draw_flat_rect");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].a, (std::vector<int64_t>{-53, 0, 426, 240, 0x001F}));
    EXPECT_EQ(r[1].a, (std::vector<int64_t>{-53, 0, 426, 240, 0x03E0}));
    EXPECT_EQ(r[2].a, (std::vector<int64_t>{0, 10, 320, 230, 0x03E0}));
}

// With the backdrop option, untextured quads spanning the display are
// stretched like textured backdrops (their x values stand for u): flat and
// Gouraud quads from 0..319 reach -53..372; a narrower one is left alone.
TEST_F(NativeWide, UntexturedFullWidthQuadsAreStretched) {
    gpu_ws_set_nw_backdrop(1);
    auto v = [](int x, int y) { return (uint32_t(y) & 0x7FF) << 16 | (uint32_t(x) & 0x7FF); };
    gp0({0x28000000u | 0x0000F8, v(0, 20), v(319, 20), v(0, 100), v(319, 100)});
    gp0({0x380000F8u, v(0, 20), 0x0000F8u, v(319, 20), 0x0000F8u, v(0, 100), 0x0000F8u, v(319, 100)});
    gp0({0x28000000u | 0x0000F8, v(100, 20), v(200, 20), v(100, 100), v(200, 100)});
    const auto flat = named("draw_flat_triangle");
    const auto shaded = named("draw_gouraud_triangle");
    ASSERT_EQ(flat.size(), 4u);
    ASSERT_EQ(shaded.size(), 2u);
    // Triangle (P0, P1, P2): x at arguments 0, 2, 4 (flat) and 0, 3, 6
    // (Gouraud).
    EXPECT_EQ(flat[0].a[0], -53);
    EXPECT_EQ(flat[0].a[2], 372);
    EXPECT_EQ(shaded[0].a[0], -53);
    EXPECT_EQ(shaded[0].a[3], 372);
    EXPECT_EQ(flat[2].a[0], 100);
    EXPECT_EQ(flat[2].a[2], 200);
}

TEST_F(NativeWide, HudShiftMovesCornerElementsToTheWideCorners) {
    struct Case {
        int x0, x1, want;
    } cases[] = {{8, 40, -53}, {150, 170, 0}, {280, 312, 53}};
    EXPECT_EQ(ws_nw_hud_shift(8, 32), 0);  // corners off
    gpu_ws_set_nw_hud_corners(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x0);
        EXPECT_EQ(ws_nw_hud_shift(c.x0, c.x1 - c.x0), c.want);
        int xs[4] = {c.x0, c.x1, c.x0, c.x1};
        ws_nw_hud_shift_vertices(xs, 4);
        EXPECT_EQ(xs[0], c.x0 + c.want);
        EXPECT_EQ(xs[3], c.x1 + c.want);
    }
    // A packet of the left HUD range follows the corner rule with corners
    // off; one outside it does not.
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_left_hud_packet_range(0x80050000u, 0x80050100u);
    g_gpu.gp0_cmd_source_addr = 0x80050010u;
    EXPECT_EQ(ws_nw_hud_shift(8, 32), -53);
    g_gpu.gp0_cmd_source_addr = 0x80050100u;
    EXPECT_EQ(ws_nw_hud_shift(8, 32), 0);
    // Outside native-wide nothing moves.
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(ws_nw_hud_shift(8, 32), 0);
}

TEST_F(NativeWide, RadialMaskGrowsAboutTheScreenCentre) {
    // A flat quad at 0x80060004 tagged with factor 1.5, being executed.
    constexpr uint32_t kHeader = 0x80060000u;
    const uint32_t words[5] = {0x28000000u, 0x00000000u, 0x0000013Fu, 0x00EF0000u, 0x00EF013Fu};
    for (int i = 0; i < 5; ++i) psx_write_word(kHeader + 4 + 4 * uint32_t(i), words[i]);
    gpu_ws_tag_radial_screen_mask_quad(kHeader, 1.5f);
    std::memcpy(g_gpu.gp0_cmd_buf, words, sizeof words);
    g_gpu.gp0_words_needed = 5;
    g_gpu.gp0_cmd_source_addr = kHeader + 4;
    int x[4] = {0, 319, 0, 319}, y[4] = {0, 0, 239, 239};
    ASSERT_EQ(ws_nw_radial_mask_transform(x, y), 1);
    EXPECT_EQ(x[0], -80);
    EXPECT_EQ(y[0], -60);
    EXPECT_EQ(x[3], 399);  // (319 - 160) x 1.5 + 160 = 398.5
    EXPECT_EQ(y[3], 299);  // (239 - 120) x 1.5 + 120 = 298.5

    // Another command at the same address no longer matches the tag.
    g_gpu.gp0_cmd_buf[1] = 0x00010001u;
    int x2[4] = {0, 319, 0, 319}, y2[4] = {0, 0, 239, 239};
    EXPECT_EQ(ws_nw_radial_mask_transform(x2, y2), 0);
    EXPECT_EQ(x2[0], 0);
}

TEST_F(NativeWide, BackdropStretchSpansOnlyFullWidthBackdrops) {
    const int u_full[4] = {0, 255, 0, 255}, u_narrow[4] = {0, 40, 0, 40};
    int x[4] = {0, 319, 0, 319};
    ws_nw_backdrop_stretch_quad(x, u_full);
    EXPECT_EQ(x[0], 0);  // the option is off
    gpu_ws_set_nw_backdrop(1);
    ws_nw_backdrop_stretch_quad(x, u_full);
    EXPECT_EQ(x[0], -53);
    EXPECT_EQ(x[1], 372);
    int narrow[4] = {0, 319, 0, 319};
    ws_nw_backdrop_stretch_quad(narrow, u_narrow);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(narrow[1], 319);
    int panel[4] = {100, 200, 100, 200};  // not the full width
    ws_nw_backdrop_stretch_quad(panel, u_full);
    EXPECT_EQ(panel[0], 100);
}

}  // namespace

namespace {

struct Drawn {
    double v[3][8];
    int page, clut_x, clut_y, raw, semi, perspective;
};
std::vector<Drawn> s_drawn;

int supported() { return 1; }
void capture(const double v[3][8], int page, int cx, int cy, int raw, int semi, int perspective) {
    Drawn d{};
    std::memcpy(d.v, v, sizeof d.v);
    d.page = page, d.clut_x = cx, d.clut_y = cy, d.raw = raw, d.semi = semi, d.perspective = perspective;
    s_drawn.push_back(d);
}

// The correction path on an OpenGL backend whose projected draws are
// captured, with PGXP tracking projections.
class NativeWideProjective : public NativeWide {
protected:
    void SetUp() override {
        NativeWide::SetUp();
        if (HasFatalFailure()) return;
        saved_ = g_gpu_renderer_hooks;
        g_gpu_renderer_hooks.gl_renderer_projective_supported = supported;
        g_gpu_renderer_hooks.gl_renderer_draw_projected_triangle = capture;
        gr_install_backend(&recording_ops(), GR_OPENGL);
        pgxp_test::reset(1);
        psx_mod_set_native_wide_projection_correction(1);
        s_drawn.clear();
    }
    void TearDown() override {
        psx_mod_set_native_wide_projection_correction(0);
        pgxp_test::reset(0);
        g_gpu_renderer_hooks = saved_;
        NativeWide::TearDown();
    }
    // Puts the command at kSource with a projection record (x, y, w, h)
    // beside each vertex word, and makes it the command being executed.
    void command(const std::vector<uint32_t> &words, const std::vector<int> &vertex_words,
                 const std::vector<std::array<float, 4>> &records) {
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(kSource + 4 * uint32_t(i), words[i]);
        for (size_t k = 0; k < vertex_words.size(); ++k) {
            const int wi = vertex_words[k];
            const uint32_t word = words[size_t(wi)];
            const int x = int32_t(word << 21) >> 21, y = int32_t((word >> 16) << 21) >> 21;
            pgxp_gte_push_sxy(pgxp_test::fx(x), pgxp_test::fx(y), 100, word);
            pgxp_gte_set_projection(records[k].data());
            pgxp_store_gte_reg(kSource + 4 * uint32_t(wi), 14);
        }
        std::memcpy(g_gpu.gp0_cmd_buf, words.data(), words.size() * 4);
        g_gpu.gp0_words_needed = uint32_t(words.size());
        g_gpu.gp0_cmd_source_addr = kSource;
    }
    static constexpr uint32_t kSource = 0x80070000u;
    GpuRendererHooks saved_{};
};

// A semi-transparent, raw flat textured triangle (0x27): CLUT word 0x7FC1
// (x 16, y 511), page word 0x01A8 (page x 8, blend mode 1, 15-bit).
std::vector<uint32_t> flat_triangle(uint32_t v0) {
    return {0x27406080u, v0, 0x7FC10000u | 0x0201u, 0x00000064u, 0x01A80000u | 0x0403u, 0x00640000u, 0x0605u};
}

TEST_F(NativeWideProjective, OnlyAVertexThatNeedsItSendsThePolygon) {
    g_gpu.draw_offset_x = 10;
    const std::array<float, 4> near{5.0f, 6.0f, 2.0f, 1.0f}, deep{5.0f, 6.0f, 2.0f, 3.0f};
    // Inside the range, depth at least half the projection distance: the
    // normal path draws it.
    command(flat_triangle(0x00000000u), {1, 3, 5}, {near, near, near});
    EXPECT_EQ(native_wide_projective_draw(), 0);
    EXPECT_TRUE(s_drawn.empty());

    // One vertex clamped at x = 1023, or one record with h > w.
    for (const auto &c : {std::make_pair(0x000003FFu, near), std::make_pair(0x00000000u, deep)}) {
        s_drawn.clear();
        command(flat_triangle(c.first), {1, 3, 5}, {c.second, near, near});
        ASSERT_EQ(native_wide_projective_draw(), 1);
        ASSERT_EQ(s_drawn.size(), 1u);
        const Drawn &d = s_drawn[0];
        EXPECT_EQ(d.v[0][0], 5.0 + 10 * 2.0);  // x + draw offset x times w
        EXPECT_EQ(d.v[0][1], 6.0);
        EXPECT_EQ(d.v[0][2], 2.0);
        EXPECT_EQ(d.v[0][3], 1.0);  // u, v of word 2
        EXPECT_EQ(d.v[0][4], 2.0);
        EXPECT_EQ(d.v[1][3], 3.0);
        EXPECT_EQ(d.v[2][4], 6.0);
        EXPECT_DOUBLE_EQ(d.v[2][5], 0x80 / 255.0);  // flat: word 0's colour for every vertex
        EXPECT_DOUBLE_EQ(d.v[2][7], 0x40 / 255.0);
        EXPECT_EQ(d.page, 0x1A8);
        EXPECT_EQ(d.clut_x, 16);
        EXPECT_EQ(d.clut_y, 511);
        EXPECT_EQ(d.raw, 1);
        EXPECT_EQ(d.semi, 1);
        EXPECT_EQ(d.perspective, 0);
        EXPECT_EQ(g_gpu.semi_transparency, 1u);  // the page reached the E1 state
        EXPECT_EQ(g_gpu.texpage_x, 8u);
    }

    // A missing record falls back to the normal path.
    s_drawn.clear();
    pgxp_invalidate_all();
    command(flat_triangle(0x000003FFu), {1, 3}, {near, near});
    EXPECT_EQ(native_wide_projective_draw(), 0);
    EXPECT_TRUE(s_drawn.empty());
}

TEST_F(NativeWideProjective, AQuadDrawsItsSecondHalfFromVertices213) {
    const std::array<float, 4> r0{0, 0, 1, 1}, r1{1, 0, 1, 1}, r2{2, 0, 1, 1}, r3{3, 0, 1, 1};
    // Opaque Gouraud textured quad (0x3C): vertices at words 1, 4, 7, 10.
    command({0x3C000001u, 0x000003FFu, 0x00000000u, 0x00000002u, 0x00000010u, 0x00000000u, 0x00000003u,
             0x00000020u, 0x00000000u, 0x00000004u, 0x00000030u, 0x00000000u},
            {1, 4, 7, 10}, {r0, r1, r2, r3});
    ASSERT_EQ(native_wide_projective_draw(), 1);
    ASSERT_EQ(s_drawn.size(), 2u);
    EXPECT_EQ(s_drawn[1].v[0][0], 2.0);
    EXPECT_EQ(s_drawn[1].v[1][0], 1.0);
    EXPECT_EQ(s_drawn[1].v[2][0], 3.0);
    EXPECT_DOUBLE_EQ(s_drawn[1].v[2][5], 4 / 255.0);  // vertex 3's own colour (word 9)
    EXPECT_EQ(s_drawn[0].semi, -1);
}

}  // namespace
