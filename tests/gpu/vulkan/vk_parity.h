// The parity harness of the Vulkan renderer: one stream of front-door calls
// runs from the same VRAM image into the software rasteriser and into the
// Vulkan backend at a given internal scale; the Vulkan side's VRAM comes
// back through the pack pass and the whole-VRAM read-back, and the two
// 1024 x 512 images are compared word for word.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../core/vram_parity.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_draw_entry.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"
#include "vk_test_window.h"

namespace vk_parity {

using vram_parity::Diff;
using vram_parity::diff;
using vram_parity::Image;
using vram_parity::noise;
using vram_parity::run_software;

inline std::string describe(const Diff &d) { return vram_parity::describe(d, "vulkan"); }

// The Vulkan backend installed and its images restaged from `start`.
inline void start_vulkan(const Image &start) {
    gr_install_backend(vk_backend_get(), GR_VULKAN);
    vkb_init(vram);
    std::memcpy(vram, start.data(), sizeof vram);
    gpu_reset_state(0);
    vk_renderer_restage_vram_after_savestate();
}

// VRAM read back whole from the GPU into the CPU copy. The CPU copy is
// cleared first so that every word comes from the GPU.
inline Image read_back() {
    vk_flush_batches();
    vk_flush_cpu_upload();
    s_gpu_dirty = 1;
    std::memset(vram, 0, sizeof vram);
    vk_renderer_sync_cpu();
    return Image(vram, vram + 1024 * 512);
}

inline Image run_vulkan(const Image &start, const std::function<void()> &stream) {
    start_vulkan(start);
    stream();
    Image out = read_back();
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    return out;
}

// A window with the Vulkan renderer up at a scale, for parity runs.
class VkParity : public vk_test::VkWindow {
protected:
    void up(int scale) {
        vkb_init(::vram);
        vkb_set_scale(scale);
        std::string out;
        ASSERT_EQ(bring_up(&out), 1) << out;
        ASSERT_EQ(s_img_scale, scale);
    }
    void down() {
        capture_begin();
        vk_renderer_shutdown();
        const std::string text = capture_end();
        EXPECT_EQ(text.find("Validation Error"), std::string::npos) << text;
    }
    void TearDown() override {
        gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
        vk_test::VkWindow::TearDown();
        vkb_set_scale(1);
        sw_renderer_init(::vram);
    }
    // The Vulkan side at internal scale `scale`, packed, against the first
    // pixel of each block of the software rasteriser's enlarged surface at
    // the same scale.
    Diff compare_enlarged(const Image &start, const std::function<void()> &stream, int scale) {
        const Image sw = vram_parity::run_software_enlarged(start, stream, scale);
        capture_begin();
        const Image vk = run_vulkan(start, stream);
        const std::string text = capture_end();
        EXPECT_EQ(text.find("Validation Error"), std::string::npos) << text;
        return diff(vk, sw);
    }
    Diff compare(const Image &start, const std::function<void()> &stream) {
        const Image sw = run_software(start, stream);
        capture_begin();
        const Image vk = run_vulkan(start, stream);
        const std::string text = capture_end();
        EXPECT_EQ(text.find("Validation Error"), std::string::npos) << text;
        return diff(vk, sw);
    }
};

}  // namespace vk_parity
