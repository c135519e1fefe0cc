// A 24-bit picture the CPU uploads (GP0 A0) into the displayed area of a
// 24-bit display, after the renderer has drawn, read back whole by GP0 C0 on
// each renderer (software, OpenGL on llvmpipe, Vulkan on lavapipe): every
// word comes back as uploaded, also when a frame was presented (the CPU
// frame of a 24-bit display reads VRAM) while the upload was half done and
// when it is presented after the upload.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_test_window.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_test_window.h"

namespace {

// The upload: a w x h rectangle of VRAM words at (x, y), words that vary
// from one pixel to the next.
struct Upload {
    int x, y, w, h;
};

std::uint16_t word_at(int col, int row) { return std::uint16_t((col * 7 + row * 131 + 0x1234) & 0x7FFF); }

// The display: 24-bit, at (0, 0), `lines` lines; 640 wide at 24 bits takes
// 960 words of each row.
void show_24bit(bool wide) {
    gpu_write_gp1(0x08000000u | 0x10u | (wide ? 0x03u : 0x01u) | (wide ? 0x24u : 0u));
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
}

// Drawn by the renderer (not by the CPU): a grey rectangle over the area
// the upload will fill.
void draw_over(const Upload& u) {
    gpu_write_gp0(0xE1000000u | 0x400u);                // drawing to the display allowed
    gpu_write_gp0(0xE3000000u);                         // draw area from (0, 0)
    gpu_write_gp0(0xE4000000u | 1023u | (511u << 10));  // to (1023, 511)
    gpu_write_gp0(0xE5000000u);                         // no offset
    gpu_write_gp0(0x60404040u);                         // flat rectangle
    gpu_write_gp0(std::uint32_t(u.x) | (std::uint32_t(u.y) << 16));
    gpu_write_gp0(std::uint32_t(u.w > 1023 ? 1023 : u.w) | (std::uint32_t(u.h) << 16));
    // A copy away from the picture: the drawing is carried out before it.
    gpu_write_gp0(0x80000000u);
    gpu_write_gp0(1000u | (500u << 16));
    gpu_write_gp0(1001u | (500u << 16));
    gpu_write_gp0(1u | (1u << 16));
}

// Sends the upload's words, calling `midway` once when half of them are in.
void upload(const Upload& u, void (*midway)()) {
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(std::uint32_t(u.x) | (std::uint32_t(u.y) << 16));
    gpu_write_gp0(std::uint32_t(u.w) | (std::uint32_t(u.h) << 16));
    const long total = long(u.w) * u.h;
    for (long i = 0; i < total; i += 2) {
        if (midway && i == (total / 4) * 2) midway();
        const std::uint32_t lo = word_at(int(i % u.w), int(i / u.w));
        const std::uint32_t hi = word_at(int((i + 1) % u.w), int((i + 1) / u.w));
        gpu_write_gp0(lo | (hi << 16));
    }
}

// VRAM read back through GP0 C0: the words that differ from the upload.
std::string read_back(const Upload& u) {
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(std::uint32_t(u.x) | (std::uint32_t(u.y) << 16));
    gpu_write_gp0(std::uint32_t(u.w) | (std::uint32_t(u.h) << 16));
    const long total = long(u.w) * u.h;
    long wrong = 0, first = -1;
    for (long i = 0; i < total; i += 2) {
        const std::uint32_t word = gpu_read_gpuread();
        for (int k = 0; k < 2; ++k) {
            const long p = i + k;
            if (std::uint16_t(word >> (16 * k)) != word_at(int(p % u.w), int(p / u.w))) {
                ++wrong;
                if (first < 0) first = p;
            }
        }
    }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " words wrong, the first at column " + std::to_string(first % u.w) +
           " of row " + std::to_string(first / u.w);
}

// The CPU frame of a 24-bit display, as the presenter asks for it.
void present_cpu_frame() {
    static std::vector<std::uint32_t> frame(640 * 480);
    gr_render_display(frame.data(), 640 * 4, 0, 0, 640, 480);
}

// Each case on the installed backend: a 640 x 480 picture (960 words a
// row) and a 320 x 240 one (480 words a row), presented half-way and after.
void every_case() {
    const Upload cases[] = {{0, 0, 960, 480}, {0, 0, 480, 240}};
    for (const Upload& u : cases) {
        SCOPED_TRACE(std::to_string(u.w) + " x " + std::to_string(u.h) + " words");
        gpu_reset_state(0);
        show_24bit(u.w > 480);
        draw_over(u);
        upload(u, present_cpu_frame);
        present_cpu_frame();
        EXPECT_EQ(read_back(u), "");
        // Drawn over and uploaded again, presented only afterwards.
        draw_over(u);
        upload(u, nullptr);
        present_cpu_frame();
        EXPECT_EQ(read_back(u), "");
    }
}

TEST(Depth24Upload, SoftwareReadsBackEveryUploadedWord) {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    gpu_init();
    every_case();
}

class Depth24UploadGl : public gl_test::GlWindow {};

TEST_F(Depth24UploadGl, OpenGlReadsBackEveryUploadedWord) {
    gpu_init();
    glb_init(::vram);
    glb_set_scale(1);
    std::string out;
    ASSERT_NE(bring_up(&out), 0) << out;
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    every_case();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

class Depth24UploadVk : public vk_test::VkWindow {};

TEST_F(Depth24UploadVk, VulkanReadsBackEveryUploadedWord) {
    gpu_init();
    gr_install_backend(vk_backend_get(), GR_VULKAN);
    vkb_init(::vram);
    std::string out;
    ASSERT_EQ(bring_up(&out), 1) << out;
    every_case();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

}  // namespace
