// The renderer front door: backend choice and operations a backend lacks.

#include <gtest/gtest.h>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

TEST(GpuFrontDoor, UnavailableRenderersFallBackToSoftware) {
    testing::internal::CaptureStdout();
    gr_set_backend(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "tessary: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(gr_current_ops(), &SW_BACKEND);

    testing::internal::CaptureStdout();
    gr_set_backend(2);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "tessary: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");

    gr_install_backend(&recording_ops(), GR_OPENGL);
    testing::internal::CaptureStdout();
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(gr_current_ops(), &SW_BACKEND);
}

TEST(GpuFrontDoor, SoftwareTableShape) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    EXPECT_EQ(SW_BACKEND.set_dither, nullptr);
    EXPECT_EQ(SW_BACKEND.set_depth_triangle, nullptr);
    EXPECT_EQ(SW_BACKEND.hd_texture_note, nullptr);
    EXPECT_EQ(SW_BACKEND.vram_upload_open, nullptr);
    // Every other operation is present.
    const void *const *slots = reinterpret_cast<const void *const *>(&SW_BACKEND);
    for (int i = 1; i < GPU_BACKEND_SLOTS; ++i) {
        if (i == 12 || i == 41 || i == 42 || i == 43) continue;
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    gr_set_backend(0);
    EXPECT_EQ(gr_wide_supported(), 1);
}

TEST(GpuFrontDoor, EmptyOptionalSlotsAreTolerated) {
    GpuBackendOps ops = recording_ops();
    ops.set_precise_triangle = nullptr;
    ops.set_perspective_triangle = nullptr;
    ops.set_dither = nullptr;
    ops.set_depth_triangle = nullptr;
    ops.wide_configure = nullptr;
    ops.wide_set_view = nullptr;
    ops.wide_set_target = nullptr;
    ops.wide_disable_target = nullptr;
    ops.wide_clear = nullptr;
    ops.wide_clear_margins = nullptr;
    ops.render_wide_display = nullptr;
    ops.wide_dump_full = nullptr;
    ops.hd_texture_note = nullptr;
    ops.vram_upload_open = nullptr;
    ops.wide_feedback_rect = nullptr;
    gr_install_backend(&ops, GR_VULKAN);
    gpu_init();
    calls().clear();
    gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    gr_set_perspective_triangle(1, 1, 1, 1);
    gr_set_dither(1);
    gr_set_depth_triangle(1, 0, 0, 0);
    gr_wide_configure(1, 2);
    gr_wide_set_view(1, 2, 3, 4);
    gr_wide_set_target(0);
    gr_wide_disable_target();
    gr_wide_clear(0, 0, 1, 0);
    gr_wide_clear_margins(0, 0, 1, 0, 3);
    gr_wide_feedback_rect(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, -1);
    EXPECT_EQ(gr_render_wide_display(nullptr, 0, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(nullptr, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(gr_wide_supported(), 0);
    // A whole upload and a textured triangle go through without the bracket.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(0x00010001u);
    gpu_write_gp0(0x12345678u);
    gpu_write_gp0(0xE4000000u | 100 | (100u << 10));
    for (uint32_t w : {0x24808080u, 0u, 0u, 8u, 0u, 8u << 16, 0u}) gpu_write_gp0(w);
    std::vector<std::string> ops_seen;
    for (const Call &c : calls()) ops_seen.push_back(c.op);
    EXPECT_EQ(ops_seen, (std::vector<std::string>{"vram_transfer_in", "set_draw_area", "set_color_modulation",
                                                  "set_semi_transparency", "draw_textured_triangle"}));
    // Present entries with results are forwarded.
    gr_install_backend(&recording_ops(), GR_SOFTWARE);
    EXPECT_EQ(gr_render_wide_display(nullptr, 0, 0, 0, 1), 7);
    EXPECT_EQ(gr_wide_dump_full(nullptr, 0, nullptr, nullptr, 0), 9);
}

}  // namespace
