// The OpenGL backend table and its state setters without a GPU: the table's
// shape, the attach function reaching the GPU core's front door, and the
// clamps and masks of the setters with what the CPU rasteriser is told.

#include "gpu/gl/gl_backend.h"

#include <gtest/gtest.h>

#include <vector>

#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"

namespace {

using namespace gl_detail;

TEST(GlBackend, TableIsTheOpenGlBackendWithTheDirectTableGaps) {
    EXPECT_STREQ(GL_BACKEND.name, "opengl");
    // Reads the table as a plain array of pointers. Slot 0 is the name checked above, so the loop
    // starts at 1; this holds only while every member is pointer-sized.
    const void *const *slots = reinterpret_cast<const void *const *>(&GL_BACKEND);
    for (int i = 1; i < GPU_BACKEND_SLOTS; ++i) {
        SCOPED_TRACE(i);
        // The two gaps are fixed by position, so inserting or moving a table entry ahead of them
        // makes this test fail.
        if (i == 42 || i == 43)
            EXPECT_EQ(slots[i], nullptr);
        else
            EXPECT_NE(slots[i], nullptr);
    }

    // The hooks are shared by the whole process, so the copy is put back at the end, after the
    // software backend is selected again.
    const GpuRendererHooks keep = g_gpu_renderer_hooks;
    gl_attach_machine_hooks();
    EXPECT_EQ(g_gpu_renderer_hooks.gl_backend_get(), &GL_BACKEND);
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tessary: renderer = opengl (opengl)\n");
    EXPECT_EQ(gr_backend(), GR_OPENGL);
    EXPECT_EQ(gr_current_ops(), &GL_BACKEND);
    gr_set_backend(GR_SOFTWARE);
    g_gpu_renderer_hooks = keep;
}

TEST(GlBackend, SettersClampAndKeepTheCpuRasteriserInStep) {
    // Static because glb_init keeps the address, not a copy: s_vram still points here once the
    // test has returned.
    static std::vector<uint16_t> vram(1024 * 512);
    glb_init(vram.data());
    EXPECT_EQ(s_vram, vram.data());

    // Requests are held to 1..32, so 0 gives 1 and 40 gives 32, while the CPU rasteriser stays at
    // scale 1.
    glb_set_scale(0);
    EXPECT_EQ(glb_requested_scale(), 1);
    glb_set_scale(40);
    EXPECT_EQ(glb_requested_scale(), 32);
    EXPECT_EQ(sw_renderer_scale(), 1);
    glb_set_scale(4);
    EXPECT_EQ(glb_requested_scale(), 4);

    // The two sides can hold different values: after 7 the OpenGL filter reads 0 and the CPU
    // rasteriser's reads 1.
    glb_set_texture_filter(7);
    EXPECT_EQ(glb_texture_filter(), 0);
    EXPECT_EQ(sw_texture_filter(), 1);
    glb_set_texture_filter(2);
    EXPECT_EQ(glb_texture_filter(), 2);
    glb_set_texture_filter(0);
    EXPECT_EQ(sw_texture_filter(), 0);

    // Mode 6 comes back as 2, its low two bits.
    glb_set_semi_transparency(1, 6);
    EXPECT_EQ(s_semi_en, 1);
    EXPECT_EQ(s_semi_mode, 2);

    // Four five-bit fields, lowest first: mask x 31, mask y 5, offset x 17, offset y 3.
    glb_set_texture_window((3u << 15) | (17u << 10) | (5u << 5) | 31u);
    EXPECT_EQ(s_tw_mask_x, 31);
    EXPECT_EQ(s_tw_mask_y, 5);
    EXPECT_EQ(s_tw_off_x, 17);
    EXPECT_EQ(s_tw_off_y, 3);

    // One zero among the three values is enough to mark the triangle invalid, even with the flag
    // set; the depth setter below likewise turns down a negative one.
    glb_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(s_pq_valid, 0);
    glb_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(s_pq_valid, 1);
    glb_set_perspective_triangle(0, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(s_pq_valid, 0);
    glb_set_depth_triangle(1, 3.0f, -1.0f, 2.0f);
    EXPECT_EQ(s_pz_valid, 0);
    glb_set_depth_triangle(1, 3.0f, 1.0f, 2.0f);
    EXPECT_EQ(s_pz_valid, 1);

    // After the flag come x, y pairs in 16.16 fixed point: 0x18000 / 65536 = 1.5 and -0x8000 /
    // 65536 = -0.5. 0x7FFF0000 gives 32767, near the top of the signed range.
    glb_set_precise_triangle(1, 0x18000, -0x8000, 0, 0x10000, 0x7FFF0000, 3);
    EXPECT_EQ(s_pc_valid, 1);
    EXPECT_FLOAT_EQ(s_pc_x[0], 1.5f);
    EXPECT_FLOAT_EQ(s_pc_y[0], -0.5f);
    EXPECT_FLOAT_EQ(s_pc_y[1], 1.0f);
    EXPECT_FLOAT_EQ(s_pc_x[2], 32767.0f);

    glb_set_dither(5);
    EXPECT_EQ(s_dither_bit, 1);
    glb_set_mask_bits(7, 0);
    EXPECT_EQ(s_mask_set, 1);
    EXPECT_EQ(s_mask_check, 0);

    glb_set_draw_area(10, 20, 300, 200);
    int a[4] = {};
    glb_get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], 20);
    EXPECT_EQ(a[2], 300);
    EXPECT_EQ(a[3], 200);
    glb_set_draw_offset(-5, 7);
    EXPECT_EQ(s_off_x, -5);
    EXPECT_EQ(s_off_y, 7);
    // The setters write state that outlives the test, so from here on neutral values go back in
    // for whatever runs later in the process.
    glb_set_draw_area(0, 0, 1023, 511);
    glb_set_scale(1);
    // The next triangle's precise values would otherwise reach whatever
    // the process draws next.
    glb_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    glb_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    glb_set_semi_transparency(0, 0);
    glb_set_texture_window(0);
    glb_set_mask_bits(0, 0);
}

}  // namespace
