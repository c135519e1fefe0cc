// State blobs across the OpenGL renderer and the software backend: a state
// taken while GL holds drawing the CPU copy lacks carries that drawing
// (tracked raw captures and compressed ones alike) and loads word for word
// into the software backend and back into GL; a state taken under the
// software backend loads into GL over drawing of GL's own and is restaged
// there.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gl_parity.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "host/savestate_test_util.h"

namespace {

using gl_parity::Image;
using savestate_test::capture;
using savestate_test::kBios;
using savestate_test::kEntry;

class GlStates : public gl_parity::GlParity {
protected:
    void SetUp() override {
        GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m.boot_all();
        m.cpu.pc = kEntry;
        up(2);
        to_gl();
        std::memcpy(vram, gl_parity::noise(0xD00Du).data(), sizeof vram);
        gpu_reset_state(0);
        gl_detail::up_add(0, 0, 1023, 511);
        gl_detail::flush_cpu_upload();
        gpu_vram_dirty_set_tracking(1);
    }
    void TearDown() override {
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        GlParity::TearDown();
    }
    static void to_gl() {
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_parity::reset_gl_side();
    }
    static void to_software() { gr_install_backend(&SW_BACKEND, GR_SOFTWARE); }
    bool load(const std::vector<uint8_t> &blob) {
        return boot_state_load_buffer(blob.data(), blob.size(), kBios, kEntry, &m.cpu) == 1;
    }
    static Image cpu_vram() { return Image(vram, vram + 1024 * 512); }
    // Fills, copies (one wrapping) and drawing with the mask bit set.
    static void draw(uint16_t colour) {
        gr_fill_rect(1000, 500, 100, 20, colour);
        gr_copy_rect(10, 10, 300, 200, 64, 48);
        gr_copy_rect(1000, 100, 0, 100, 100, 10);
        gr_set_mask_bits(1, 0);
        gr_draw_flat_triangle(200, 100, 260, 100, 200, 180, uint16_t(colour ^ 0x7C00));
        gr_set_mask_bits(0, 0);
        gr_draw_flat_rect(600, 300, 32, 16, uint16_t(colour ^ 0x03E0));
    }
    savestate_test::Machine m;
};

TEST_F(GlStates, StateTakenDuringGlPlayLoadsIntoEitherBackend) {
    capture(m.cpu, true);  // the tracked capture's mirror is current from here
    draw(0x1234);
    ASSERT_EQ(gl_detail::s_gpu_dirty, 1);  // the drawing is on GL only
    const struct {
        const char *name;
        std::vector<uint8_t> blob;
    } blobs[] = {{"raw", capture(m.cpu, true)}, {"compressed", capture(m.cpu, false)}};
    const Image gl = gl_parity::read_gl_vram();
    for (const auto &b : blobs) {
        SCOPED_TRACE(b.name);
        to_software();
        std::memcpy(vram, gl_parity::noise(0x0BADu).data(), sizeof vram);
        ASSERT_TRUE(load(b.blob));
        gl_parity::Diff d = gl_parity::diff(cpu_vram(), gl);
        EXPECT_EQ(d.count, 0) << "software: " << gl_parity::describe(d);

        // Back into GL over drawing of GL's own.
        to_gl();
        gr_fill_rect(0, 0, 1024, 512, 0x7FFF);
        ASSERT_TRUE(load(b.blob));
        gl_renderer_restage_vram_after_savestate();
        d = gl_parity::diff(gl_parity::read_gl_vram(), gl);
        EXPECT_EQ(d.count, 0) << "GL: " << gl_parity::describe(d);
        gl_renderer_sync_cpu();
        d = gl_parity::diff(cpu_vram(), gl);
        EXPECT_EQ(d.count, 0) << "CPU copy under GL: " << gl_parity::describe(d);
    }
}

TEST_F(GlStates, StateTakenUnderSoftwareLoadsIntoGl) {
    to_software();
    draw(0x2461);
    const Image sw = cpu_vram();
    const std::vector<uint8_t> blob = capture(m.cpu, true);
    to_gl();
    draw(0x7001);
    gr_draw_flat_rect(0, 0, 64, 64, 0x0001);  // still batched when the state loads
    ASSERT_TRUE(load(blob));
    gl_renderer_restage_vram_after_savestate();
    uint32_t count = 99;
    int box[4];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0u);
    const gl_parity::Diff d = gl_parity::diff(gl_parity::read_gl_vram(), sw);
    EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
}

}  // namespace
