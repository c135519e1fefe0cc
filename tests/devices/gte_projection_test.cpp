// Projection enhancements: their settings and what each does to a projected
// vertex (and nothing else).

#include <gtest/gtest.h>
#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_projection.h"
#include "devices/gte_projection_state.h"
#include "gte_command_words.h"

using namespace Tessary::GTE;

namespace {

using gte_test::kRtps;

void reset_settings() {
    gte_set_display_aspect(0, 0);
    gte_set_fov_scale(0, 0);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    gte_ws_configure_dome_sites(nullptr, 0);
    GteRenderPose pose = {};
    gte_render_pose_set(&pose);
    gte_dome_probe(0, 4000);
    gte_postfx_projection_enable(0);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    gte_set_caller_ra(0);
    g_gte_hooks = GteHooks{};
}

class GteProjection : public testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }

    // Identity rotation, translation (tx, ty, tz), H = h; q = h / tz in 16.16.
    static CPUState camera(int32_t tx, int32_t ty, int32_t tz, uint32_t h) {
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
        gte_write_ctrl(&cpu, 5, uint32_t(tx));
        gte_write_ctrl(&cpu, 6, uint32_t(ty));
        gte_write_ctrl(&cpu, 7, uint32_t(tz));
        gte_write_ctrl(&cpu, 26, h);
        gte_write_ctrl(&cpu, 27, 0x40);
        gte_write_ctrl(&cpu, 28, 0x2000);
        return cpu;
    }

    static CPUState project(CPUState cpu, uint32_t command = kRtps) {
        psx_hle_gte_execute(&cpu, command);
        return cpu;
    }

    static int32_t sx(const CPUState &cpu) { return int16_t(uint16_t(cpu.gte_data[14])); }
    static int32_t sy(const CPUState &cpu) { return int16_t(uint16_t(cpu.gte_data[14] >> 16)); }

    // Everything but the screen FIFO words 14/15 must match.
    static void expect_same_except_sxy2(const CPUState &a, const CPUState &b) {
        for (int i = 0; i < 32; ++i)
            if (i != 14 && i != 15) EXPECT_EQ(a.gte_data[i], b.gte_data[i]) << "data " << i;
        for (int i = 0; i < 32; ++i) EXPECT_EQ(a.gte_ctrl[i], b.gte_ctrl[i]) << "ctrl " << i;
    }
};

}  // namespace

TEST_F(GteProjection, DisplayAspectGivesTheSqueeze) {
    const struct {
        int32_t num, den, xnum, xden;
    } cases[] = {{16, 9, 3, 4}, {21, 9, 4, 7}, {4, 3, 1, 1}, {0, 9, 1, 1}, {16, -9, 1, 1}};
    for (const auto &c : cases) {
        gte_set_display_aspect(c.num, c.den);
        EXPECT_EQ(s_ws_xnum, c.xnum) << c.num << ":" << c.den;
        EXPECT_EQ(s_ws_xden, c.xden) << c.num << ":" << c.den;
    }
}

TEST_F(GteProjection, DomeExpandAndSiteSettings) {
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(s_ws_dome_on, 1);
    EXPECT_EQ(s_ws_dome_num, 48);
    EXPECT_EQ(s_ws_dome_den, 36);
    gte_ws_set_dome_expand(1, 4, 3);
    EXPECT_EQ(s_ws_dome_on, 1);
    EXPECT_EQ(s_ws_dome_num, 1);
    EXPECT_EQ(s_ws_dome_den, 1);
    gte_ws_set_dome_expand(7, 16, -9);
    EXPECT_EQ(s_ws_dome_on, 1);
    EXPECT_EQ(s_ws_dome_num, 1);

    uint32_t sites[40];
    for (uint32_t i = 0; i < 40; ++i) sites[i] = 0x80010000u + 4 * i;
    gte_ws_configure_dome_sites(sites, 40);
    EXPECT_EQ(s_ws_dome_call_sites_n, 32);
    EXPECT_EQ(s_ws_dome_call_sites[31], 0x0001007Cu);
    gte_ws_configure_dome_sites(sites, 0);
    EXPECT_EQ(s_ws_dome_call_sites_n, 0);
    gte_ws_configure_dome_sites(sites, -3);
    EXPECT_EQ(s_ws_dome_call_sites_n, 0);

    int32_t mn = -1, mx = -1;
    uint32_t n = 9, far = 9;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 0);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(far, 0u);
}

TEST_F(GteProjection, WidescreenSqueezeChangesOnlyScreenX) {
    // IR1 x q = 0x100 x 0x10000 = 0x01000000: SX 0x100, squeezed 3/4 -> 0xC0.
    const CPUState plain = project(camera(0x100, 0x40, 1000, 1000));
    EXPECT_EQ(sx(plain), 0x100);
    gte_set_display_aspect(16, 9);
    const CPUState wide = project(camera(0x100, 0x40, 1000, 1000));
    EXPECT_EQ(sx(wide), 0xC0);
    EXPECT_EQ(sy(wide), 0x40);
    expect_same_except_sxy2(plain, wide);
    // Truncation toward zero before the offset, then the arithmetic shift.
    EXPECT_EQ(sx(project(camera(-0x101, 0, 1000, 1000))), -0xC1);

    // Presented as native 4:3: no squeeze.
    g_gte_hooks.present_native_43 = [] { return 1; };
    EXPECT_EQ(sx(project(camera(0x100, 0, 1000, 1000))), 0x100);
    g_gte_hooks.present_native_43 = nullptr;

    // A configured dome call site is exempt (the call lies 8 bytes before
    // the return address).
    const uint32_t site = 0x80023450u;
    gte_ws_configure_dome_sites(&site, 1);
    gte_set_caller_ra(site + 8);
    EXPECT_EQ(sx(project(camera(0x100, 0, 1000, 1000))), 0x100);
    gte_set_caller_ra(site + 12);
    EXPECT_EQ(sx(project(camera(0x100, 0, 1000, 1000))), 0xC0);
}

// The guest's own projections name their call site through $ra: a dome
// site keeps its projection unsqueezed, the probe files far vertices under
// it, and a host-issued command leaves the call site as it was.
TEST_F(GteProjection, GuestProjectionsTakeTheirCallSiteFromRa) {
    gte_set_display_aspect(16, 9);
    const uint32_t site = 0x80023450u;
    gte_ws_configure_dome_sites(&site, 1);
    const auto guest = [](CPUState cpu, uint32_t ra) {
        cpu.gpr[31] = ra;
        gte_execute(&cpu, kRtps);
        return cpu;
    };
    EXPECT_EQ(sx(guest(camera(0x100, 0, 1000, 1000), site + 8)), 0x100);     // the dome's call
    EXPECT_EQ(sx(guest(camera(0x100, 0, 1000, 1000), site + 12)), 0xC0);     // another call
    EXPECT_EQ(sx(guest(camera(0x100, 0, 1000, 1000), 0xA0023458u)), 0x100);  // KSEG1 form
    gte_set_caller_ra(site + 8);
    CPUState host = camera(0x100, 0, 1000, 1000);
    host.gpr[31] = site + 12;
    EXPECT_EQ(sx(project(host)), 0x100) << "a host-issued command keeps the call site";

    gte_ws_configure_dome_sites(nullptr, 0);
    gte_set_display_aspect(0, 0);
    gte_dome_probe(1, 950);
    guest(camera(0, 0, 1000, 100), 0x80041238u);
    guest(camera(0, 0, 1200, 100), 0x80041300u);
    uint32_t addr[4], hits[4], maxz[4];
    ASSERT_EQ(gte_dome_probe_dump(addr, hits, maxz, 4), 2);
    EXPECT_EQ(addr[0], 0x00041238u);
    EXPECT_EQ(addr[1], 0x00041300u);
    EXPECT_EQ(maxz[1], 1200u);
}

TEST_F(GteProjection, SuppressionExemptsFarGeometryAndCountsDepths) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_far_threshold(900);
    EXPECT_EQ(sx(project(camera(0x100, 0, 800, 800))), 0xC0);     // near: squeezed
    EXPECT_EQ(sx(project(camera(0x100, 0, 1000, 1000))), 0x100);  // far: left alone
    int32_t mn, mx;
    uint32_t n, far;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(mn, 800);
    EXPECT_EQ(mx, 1000);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(far, 1u);

    // Far geometry under suppression takes the dome factor when dome is on.
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(sx(project(camera(0x300, 0, 1000, 1000))), 0x3FF);  // 0x400 after 48/36, clamped
    EXPECT_EQ(sx(project(camera(0x90, 0, 1000, 1000))), 0xC0);    // 0x90 x 48 / 36
    // Each of those far vertices is counted once, not once per test it passes.
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(far, 2u);
}

TEST_F(GteProjection, DomeExpansionWidensFarGeometryOnly) {
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36, no squeeze
    gte_ws_set_far_threshold(900);
    // Far: 0x01000000 x 48 / 36 = 0x01555555 -> SX 0x155.
    const CPUState far = project(camera(0x100, 0, 1000, 1000));
    EXPECT_EQ(sx(far), 0x155);
    reset_settings();
    expect_same_except_sxy2(project(camera(0x100, 0, 1000, 1000)), far);
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(sx(project(camera(0x100, 0, 800, 800))), 0x100);  // near
}

TEST_F(GteProjection, DomeProbeFilesFarVerticesByCallSite) {
    gte_dome_probe(1, 950);
    gte_set_caller_ra(0x80041238u);
    project(camera(0, 0, 1000, 100));
    project(camera(0, 0, 1200, 100));
    project(camera(0, 0, 900, 100));  // below the threshold
    gte_set_caller_ra(0x80041300u);
    project(camera(0, 0, 2000, 100));
    uint32_t addr[4], hits[4], maxz[4];
    ASSERT_EQ(gte_dome_probe_dump(addr, hits, maxz, 4), 2);
    EXPECT_EQ(addr[0], 0x00041238u);
    EXPECT_EQ(hits[0], 2u);
    EXPECT_EQ(maxz[0], 1200u);
    EXPECT_EQ(addr[1], 0x00041300u);
    EXPECT_EQ(maxz[1], 2000u);
    EXPECT_EQ(gte_dome_probe_dump(addr, hits, maxz, 1), 1);
    EXPECT_EQ(gte_dome_probe_dump(addr, hits, maxz, 0), 0);
    gte_dome_probe(0, 0);
    project(camera(0, 0, 3000, 100));
    ASSERT_EQ(gte_dome_probe_dump(addr, hits, maxz, 4), 2);
    EXPECT_EQ(hits[1], 1u);
    gte_dome_probe(1, 0);  // switching on clears
    EXPECT_EQ(gte_dome_probe_dump(addr, hits, maxz, 4), 0);
}

TEST_F(GteProjection, FieldOfViewScalesH) {
    // H = 1000 scaled by 1000/1250 -> 800; with SZ3 = 800 that is q = 1.0.
    EXPECT_EQ(sx(project(camera(0x100, 0, 800, 1000))), 0x140);
    gte_set_fov_scale(1000, 1250);
    const CPUState scaled = project(camera(0x100, 0, 800, 1000));
    EXPECT_EQ(sx(scaled), 0x100);
    EXPECT_EQ(scaled.gte_ctrl[26], 1000u);  // the register keeps its value
    // Depth cue follows the scaled division: MAC0 = DQA x 0x10000 + DQB.
    EXPECT_EQ(scaled.gte_data[24], 0x40u * 0x10000u + 0x2000u);

    // Ignored under netplay, with one warning per process.
    g_gte_hooks.netplay_active = [] { return 1; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(sx(project(camera(0x100, 0, 800, 1000))), 0x140);
    EXPECT_EQ(sx(project(camera(0x100, 0, 800, 1000))), 0x140);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tessary: fov_scale ignored while netplay is active\n");
    g_gte_hooks.netplay_active = nullptr;

    // The scaled value stays within 1..0xFFFF.
    gte_set_fov_scale(1, 1000);
    EXPECT_EQ(gte_h_scaled(GTEState{.h = 5}), 1u);
    gte_set_fov_scale(1000, 1);
    EXPECT_EQ(gte_h_scaled(GTEState{.h = 100}), 0xFFFFu);
    EXPECT_EQ(gte_h_scaled(GTEState{.h = 0}), 0u);
}

TEST_F(GteProjection, RenderPoseRotationAndViewOffset) {
    // Identity rotation with enabled = 1 does not rotate, but the view offset
    // still shifts the translation.
    GteRenderPose pose = {};
    pose.enabled = 1;
    pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
    pose.view_offset[0] = 5;
    gte_render_pose_set(&pose);
    EXPECT_EQ(s_render_rotate, 0);
    CPUState cpu = project(camera(0x100, 0x200, 1000, 1000));
    EXPECT_EQ(cpu.gte_data[25], 0x105u);

    // A quarter turn about Z: X' = -Y, Y' = X, then the view offset.
    const int32_t quarter[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    std::memcpy(pose.rotation, quarter, sizeof quarter);
    pose.view_offset[0] = 1;
    pose.view_offset[1] = 2;
    pose.view_offset[2] = 3;
    gte_render_pose_set(&pose);
    EXPECT_EQ(s_render_rotate, 1);
    cpu = project(camera(0x100, 0x200, 1000, 1000));
    EXPECT_EQ(int32_t(cpu.gte_data[25]), -0x1FF);
    EXPECT_EQ(int32_t(cpu.gte_data[26]), 0x102);
    EXPECT_EQ(int32_t(cpu.gte_data[27]), 1003);

    GteRenderPose back;
    gte_render_pose_get(&back);
    EXPECT_EQ(std::memcmp(&back, &pose, sizeof pose), 0);
    const GteRenderView view = {7, 8, 9};
    gte_render_view_set(&view);
    GteRenderView got;
    gte_render_view_get(&got);
    EXPECT_EQ(got.y, 8);
    EXPECT_EQ(s_render_rotate, 1);
    pose.enabled = 0;
    gte_render_pose_set(&pose);
    EXPECT_EQ(s_render_rotate, 0);
}

TEST_F(GteProjection, ProjectivePoseIntegerAndExactForms) {
    // Integer form: SX = OFX + screen_offset + IR1 x focal_x / SZ3 (16.16).
    GteRenderPose pose = {};
    pose.projective = 1;
    pose.focal_x = 1000 << 16;
    pose.focal_y = 500 << 16;
    pose.screen_offset_x = 5 << 16;
    gte_render_pose_set(&pose);
    gte_set_display_aspect(16, 9);  // discarded by the pose
    CPUState cpu = project(camera(0x100, 0x40, 1000, 1000));
    EXPECT_EQ(sx(cpu), 0x105);
    EXPECT_EQ(sy(cpu), 0x20);
    pose.reference_h = 500;  // focal values hold at H = 500; H is 1000
    gte_render_pose_set(&pose);
    cpu = project(camera(0x100, 0x40, 1000, 1000));
    EXPECT_EQ(sx(cpu), 0x205);

    // Exact form (renderer draws projectively, sf = 1, lm = 0): uses the
    // unshifted view-space X. RT11 = 0.5, VX = 1 gives X = 0x800 (MAC1 = 0).
    pose.reference_h = 0;
    pose.screen_offset_x = 0;
    pose.focal_x = 1000 << 20;
    gte_render_pose_set(&pose);
    cpu = camera(0, 0, 1000, 1000);
    gte_write_ctrl(&cpu, 0, 0x800);
    gte_write_data(&cpu, 0, 1);
    EXPECT_EQ(sx(project(cpu)), 0);  // integer form: IR1 = 0
    g_gte_hooks.projective_enabled = [] { return 1; };
    EXPECT_EQ(sx(project(cpu)), 8);  // 2^30 x 0x800 / 0x3E8000 = 0x80000
    // sf = 0: integer form again, now with IR1 = MAC1 = 0x800 (SX clamps).
    EXPECT_EQ(sx(project(cpu, 0x00000001u)), 0x3FF);

    // Double-precision matrix: identity with translation 1.5 in X; the view
    // offset is not added in this mode.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(pose.matrix, identity, sizeof identity);
    pose.translation[0] = 1.5;
    pose.use_double_matrix = 1;
    pose.view_offset[0] = 100;
    gte_render_pose_set(&pose);
    cpu = project(camera(0x10, 0, 1000, 1000));
    EXPECT_EQ(cpu.gte_data[25], 0x11u);  // (0x10 x 4096 + 6144) >> 12
}

TEST_F(GteProjection, PostEffectsPublication) {
    int32_t out[3] = {0, 0, 0};
    EXPECT_EQ(gte_postfx_projection_read(out), 0);  // capture off
    EXPECT_EQ(gte_postfx_projection_enable(1) & 1u, 0u);
    EXPECT_EQ(gte_postfx_projection_read(out), 0);  // nothing published yet
    CPUState cpu = camera(0, 0, 1000, 321);
    gte_write_ctrl(&cpu, 24, 0x00A00000u);
    gte_write_ctrl(&cpu, 25, 0x00780000u);
    gte_set_fov_scale(1, 2);  // the published H is the register, not H'
    project(cpu);
    ASSERT_EQ(gte_postfx_projection_read(out), 1);
    EXPECT_EQ(out[0], 321);
    EXPECT_EQ(out[1], 0x00A00000);
    EXPECT_EQ(out[2], 0x00780000);
    EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);

    // Off and on again: a new generation, the old triple is not accepted.
    const uint32_t before = gte_postfx_projection_enable(0);
    EXPECT_EQ(gte_postfx_projection_read(out), 0);
    EXPECT_EQ(gte_postfx_projection_enable(1), ((before + 2) & ~1u));
    EXPECT_EQ(gte_postfx_projection_read(out), 0);
    project(cpu);
    EXPECT_EQ(gte_postfx_projection_read(out), 1);
}
