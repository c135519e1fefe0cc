// A render transaction against the real OpenGL renderer with verification
// on: a guest routine that writes RAM, the SPU and a VRAM fill outside the
// pass target through the GPU port is rolled back whole, and both the
// machine hash and the VRAM read-back verify.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "base/psx_sha256.h"
#include "core/guest_runner.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_test_window.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/host_time.h"
#include "gpu/present/render_transaction.h"
#include "render_transaction_guest.h"

namespace {

using render_transaction_test::kCode;

// lui t0,0x8010; ori t1,zero,0x5A; sw t1,0x400(t0); lui t2,0x1F80;
// sh t1,0x1C00(t2) (SPU); GP0 fill at (512,256) 16x16: lui t3,0x0200;
// ori t3,t3,0x00FF; sw t3,0x1810(t2); lui t3,0x0100; ori t3,t3,0x0200;
// sw t3,0x1810(t2); lui t3,0x0010; ori t3,t3,0x0010; sw t3,0x1810(t2); nop.
const uint32_t kRoutine[] = {0x3C088010u, 0x3409005Au, 0xAD090400u, 0x3C0A1F80u, 0xA5491C00u,
                             0x3C0B0200u, 0x356B00FFu, 0xAD4B1810u, 0x3C0B0100u, 0x356B0200u,
                             0xAD4B1810u, 0x3C0B0010u, 0x356B0010u, 0xAD4B1810u, 0x00000000u};
constexpr uint32_t kWords = sizeof kRoutine / sizeof kRoutine[0];

using render_transaction_test::ram_sha;

class RenderTransactionGl : public gl_test::GlWindow {
protected:
    void SetUp() override {
        gl_test::GlWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        render_transaction_settings_forget();
        gl_detail::s_pass_verify = -1;
        m.boot();
        glb_init(vram);
        glb_set_scale(1);
        std::string out;
        ASSERT_NE(bring_up(&out), 0) << out;
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gpu_reset_state(1);
        render_pass_attach_machine_hooks(nullptr);
        render_pass_reset_session();
        // Interpolation of guest flips with one captured frame, not
        // suspended (a native 4:3 frame presented before suspends it).
        gl_renderer_set_interpolation_suspended(0);
        gl_detail::s_interp_enabled = 1;
        gl_present_detail::s_interp_source = 1;
        gl_present_detail::s_interp_source_hz = 60.0;
        gl_present_detail::s_interp_valid = 1;
        gl_present_detail::s_interp_w = 320, gl_present_detail::s_interp_h = 240;
        for (uint32_t i = 0; i < kWords; ++i) core_test::put_ram_word(kCode + 4 * i, kRoutine[i]);
        dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, kWords * 4);
        m.cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override {
        gl_detail::s_interp_enabled = 0;
        gl_present_detail::s_interp_valid = 0;
        gl_present_detail::s_interp_source = 0;
        gl_present_detail::s_interp_source_hz = 0;
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        unsetenv("PSX_RENDER_PASS_VERIFY");
        render_transaction_settings_forget();
        gl_test::GlWindow::TearDown();
    }
    core_test::GuestMachine m;
};

TEST_F(RenderTransactionGl, WritesOutsideTheTargetAreRolledBackAndVerified) {
    ASSERT_EQ(psx_mod_render_pass_status(), 0);
    // One present interval with idle time, and the schedule of a 120 Hz
    // present over 60 Hz guest frames: a plan of one pass.
    const double freq = double(psx_host_frequency());
    FrameInterpolationSchedule &sch = gl_present_detail::s_interp_schedule;
    sch.anchor_end = double(psx_host_counter());
    sch.present_interval = freq / 120.0;
    sch.next_due = sch.anchor_end;
    gl_renderer_pass_note_present_interval(uint64_t(freq / 60.0), uint64_t(freq / 10000.0));
    uint32_t phases[16];
    ASSERT_EQ(psx_mod_render_pass_plan(2, 0, phases, 1), 1u);
    const std::vector<uint16_t> vram_before(vram, vram + 1024 * 512);
    const auto ram_before = ram_sha();
    const RenderPassRequest r{16, phases[0], 0, 0, 320, 240};
    static int span_ok;
    span_ok = -1;
    EXPECT_EQ(psx_mod_render_pass(
                  &m.cpu, &r,
                  [](CPUState *cpu, void *, uint32_t) {
                      span_ok = psx_mod_run_guest_span(cpu, kCode, kCode + 4 * kWords);
                      return 1;
                  },
                  nullptr),
              1);
    EXPECT_EQ(span_ok, 1);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.passes, 1u);
    EXPECT_EQ(st.verify_checks, 1u);
    EXPECT_EQ(st.verify_mismatch, 0u);
    EXPECT_EQ(st.dropped[0], 1u);
    EXPECT_EQ(st.vram_leaks, 0u);
    EXPECT_GE(gl_renderer_pass_journaled(), 1u) << "the fill outside the target was journaled";
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_EQ(ram_sha(), ram_before);
    EXPECT_EQ(std::vector<uint16_t>(vram, vram + 1024 * 512), vram_before);
}

}  // namespace
