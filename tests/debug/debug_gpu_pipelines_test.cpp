// The GPU commands with a real renderer behind them, on the private virtual
// X server: with OpenGL up (Mesa llvmpipe) the scale-step check walks the
// steps it is given and comes back to the level it found with VRAM intact,
// and the OpenGL VRAM peek reads the surface; with Vulkan up (lavapipe) the
// OpenGL readers refuse as they do beside the software rasteriser. The
// render-pass refusal switch makes the renderer's own begin refuse, and
// the pass it then allows shows in the statistics.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "debug/debug_server.h"
#include "debug_server_once.h"
#include "debug_test_util.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_parity.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/render_transaction.h"
#include "gpu/vulkan/vk_test_window.h"
#include "json_check.h"

namespace {

using debug_test::count_of;
using debug_test::field;
using debug_test::num;

int server_port() {
    static CPUState cpu;
    const debug_test::SharedServer &server = debug_test::shared_server();
    if (!server.ok) return 0;
    psx_cpu_state_reset(&cpu);
    debug_server_set_cpu(&cpu);
    return server.port;
}

class DebugGlPipeline : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port_ = server_port();
        ASSERT_GT(port_, 0);
        up(1);
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
        const gl_parity::Image start = gl_parity::noise(0xD1CE);
        std::memcpy(vram, start.data(), sizeof vram);
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
    }
    void TearDown() override {
        gl_renderer_set_dynamic_resolution(0);
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_parity::GlParity::TearDown();
    }
    std::string ask(const std::string &line) { return debug_test::ask_one_json_line(port_, line); }
    int port_ = 0;
};

TEST_F(DebugGlPipeline, ScaleCheckStepsThroughTheListAndRestoresTheLevel) {
    ASSERT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    gl_renderer_set_dynamic_resolution(1);
    const std::string r = ask(R"({"id":1,"cmd":"dynres_check","seq":"2,1"})");
    ASSERT_EQ(field(r, "ok"), "true") << r;
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    EXPECT_EQ(count_of(r, "{\"to\":"), 2u) << r;
    EXPECT_NE(r.find("{\"to\":2,\"ok\":1,\"level\":2,\"same\":1,"), std::string::npos) << r;
    EXPECT_NE(r.find("{\"to\":1,\"ok\":1,\"level\":1,\"same\":1,"), std::string::npos) << r;
    // A live step keeps VRAM, so no hash differed, and the level found is
    // back in force.
    EXPECT_EQ(num(r, "mismatches"), 0);
    EXPECT_EQ(num(r, "restored"), 3);
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    EXPECT_EQ(s.level, 3);
}

TEST_F(DebugGlPipeline, VramPeekReadsTheOpenGlSurface) {
    char want[8 * 4 + 1];
    for (int i = 0; i < 8; ++i) std::snprintf(want + 4 * i, 5, "%04x", vram[300 * 1024 + 1016 + i]);
    std::string r = ask(R"({"id":1,"cmd":"gl_fbo_peek","x":1016,"y":300,"w":8})");
    EXPECT_EQ(field(r, "hex"), want) << r;
    EXPECT_EQ(field(ask(R"({"id":2,"cmd":"gl_fbo_peek","x":1020,"y":300,"w":8})"), "error"),
              "GL pipeline inactive or rect out of range");
    r = ask(R"({"id":3,"cmd":"gl_vram_diff"})");
    EXPECT_EQ(num(r, "mismatches"), 0) << r;
    EXPECT_NE(r.find("\"bbox\":[1024,512,-1,-1]"), std::string::npos) << r;
    EXPECT_EQ(field(ask(R"({"id":4,"cmd":"video_info"})"), "backend"), "opengl");
}

TEST_F(DebugGlPipeline, RenderPassRefusalReachesTheRenderersBegin) {
    // Interpolation of guest flips with a captured 320x240 frame: passes
    // are ready.
    render_pass_reset_session();
    gl_detail::s_interp_enabled = 1;
    gl_present_detail::s_interp_source = 1;
    gl_present_detail::s_interp_source_hz = 60.0;
    gl_present_detail::s_interp_valid = 1;
    gl_present_detail::s_interp_w = 320, gl_present_detail::s_interp_h = 240;
    EXPECT_EQ(psx_mod_render_pass_status(), 0);

    std::string r = ask(R"({"id":1,"cmd":"render_pass_refuse"})");
    EXPECT_EQ(num(r, "on"), 1);
    EXPECT_EQ(num(r, "status"), 2) << "2: the renderer refuses";
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_status");
    EXPECT_EQ(d.status, 2u);
    EXPECT_EQ(num(ask(R"({"id":2,"cmd":"render_pass_stats"})"), "local_status"), 4)
        << "local views wait for netplay first";

    r = ask(R"({"id":3,"cmd":"render_pass_refuse","on":0})");
    EXPECT_EQ(num(r, "on"), 0);
    EXPECT_EQ(num(r, "status"), 0);
    // A pass opening a generation now begins; ending it at a phase keeps
    // its picture beside the generation's base image.
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    gl_renderer_pass_end(0x8000, 1);
    r = ask(R"({"id":4,"cmd":"render_pass_stats"})");
    EXPECT_TRUE(debug_test::well_formed(r)) << r;
    EXPECT_GE(num(r, "image_textures"), 2) << r;
    EXPECT_GT(num(r, "image_bytes"), 0) << r;
    EXPECT_EQ(num(r, "vram_leaks"), 0) << r;

    gl_detail::s_interp_enabled = 0;
    gl_present_detail::s_interp_valid = 0;
    gl_present_detail::s_interp_source = 0;
    gl_present_detail::s_interp_source_hz = 0;
    render_pass_reset_session();
}

class DebugVkPipeline : public vk_test::VkWindow {};

TEST_F(DebugVkPipeline, OpenGlReadersRefuseWhileVulkanDraws) {
    const int port = server_port();
    ASSERT_GT(port, 0);
    std::string out;
    ASSERT_NE(bring_up(&out), 0) << out;
    gr_install_backend(vk_backend_get(), GR_VULKAN);
    auto ask = [port](const char *line) { return debug_test::ask_one_json_line(port, line); };
    EXPECT_EQ(field(ask(R"({"id":1,"cmd":"video_info"})"), "backend"), "vulkan");
    EXPECT_EQ(field(ask(R"({"id":2,"cmd":"gl_fbo_peek","x":0,"y":0,"w":8})"), "error"),
              "GL pipeline inactive or rect out of range");
    EXPECT_EQ(field(ask(R"({"id":3,"cmd":"gl_vram_diff"})"), "error"), "GL pipeline inactive");
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

}  // namespace
