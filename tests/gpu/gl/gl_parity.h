// The parity harness of the OpenGL renderer: one stream of front-door calls
// (or GP0/GP1 port words) runs from the same VRAM image into the software
// rasteriser and into the OpenGL backend at a given internal scale; the GL
// side's VRAM is packed into 16-bit words and read back, and the two
// 1024 x 512 images are compared word for word. Dithering is off on the GL
// side (the software rasteriser has none).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../core/vram_parity.h"
#include "gl_test_window.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"

namespace gl_parity {

using vram_parity::Diff;
using vram_parity::diff;
using vram_parity::Image;
using vram_parity::noise;
using vram_parity::run_software;

inline std::string describe(const Diff &d) { return vram_parity::describe(d, "gl"); }

// Every GL drawing setting back to the renderer's reset values, dithering
// off, nothing pending or dirty.
inline void reset_gl_side() {
    gl_detail::s_dither_mode = 0;
    gl_detail::s_accurate_blend = 1;
    gl_detail::dither_apply_uniforms();
    gl_detail::accurate_apply_uniforms();
    gl_detail::s_gpu_dirty = 0;
    gl_detail::s_cpu_dirty.valid = 0;
    gl_detail::s_tex_filter = 0;
    gl_detail::s_tex_lod = 0;
}

// Runs `stream` from `start` through the front door into one backend and
// returns its VRAM. The GPU core's state is reset (VRAM kept) first.
// The GL surface packed into native words and read back.
inline Image read_gl_vram() {
    gl_detail::flush_batches(gl_detail::kFlushReadback);
    gl_detail::flush_cpu_upload();
    gl_vram_pack_rect(0, 0, 1024, 512);
    Image out(1024 * 512);
    gl_vram_read_raw(0, 0, 1024, 512, out.data());
    return out;
}

inline Image run_gl(const Image &start, const std::function<void()> &stream) {
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    reset_gl_side();
    std::memcpy(vram, start.data(), sizeof vram);
    gpu_reset_state(0);
    gl_detail::up_add(0, 0, 1023, 511);
    gl_detail::flush_cpu_upload();
    gl_detail::s_stencil_valid = 1;
    stream();
    Image out = read_gl_vram();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    return out;
}

// A window with the renderer up at a scale, for parity runs.
class GlParity : public gl_test::GlWindow {
protected:
    void up(int scale) {
        glb_init(vram);
        glb_set_scale(scale);
        std::string out;
        ASSERT_NE(bring_up(&out), 0) << out;
        ASSERT_EQ(gl_detail::s_hr_scale, scale);
    }
    void TearDown() override {
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        gl_test::GlWindow::TearDown();
        glb_set_scale(1);
        sw_renderer_init(vram);
    }
    // Both sides of one stream; the number of differing words.
    Diff compare(const Image &start, const std::function<void()> &stream) {
        const Image sw = run_software(start, stream);
        const Image gl = run_gl(start, stream);
        return diff(gl, sw);
    }
    // The GL side at internal scale `scale`, packed, against the first
    // pixel of each block of the software rasteriser's enlarged surface at
    // the same scale.
    Diff compare_enlarged(const Image &start, const std::function<void()> &stream, int scale) {
        const Image sw = vram_parity::run_software_enlarged(start, stream, scale);
        const Image gl = run_gl(start, stream);
        return diff(gl, sw);
    }
};

}  // namespace gl_parity
