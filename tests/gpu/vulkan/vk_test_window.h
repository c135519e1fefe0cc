// A hidden SDL window made for Vulkan on a private virtual X server, with
// lavapipe as the only Vulkan device and the validation layer loaded, for
// the renderer's tests. Bring-up output (standard output and error, where
// the validation layer reports) is captured whole.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/lavapipe.h"
#include "common/precondition.h"
#include "common/xvfb.h"
#include "gpu/vulkan/vk_backend.h"
#include "gpu/vulkan/vk_renderer.h"

namespace vk_test {

inline test_common::Xvfb *server() { return test_common::shared_x_server(); }

class VkWindow : public testing::Test {
protected:
    void SetUp() override {
        test_common::Xvfb *x = x_server();
        if (!x->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("DISPLAY", x->display().c_str(), 1);
        if (!test_common::use_lavapipe(true)) TESSARY_MISSING("lavapipe (mesa-vulkan-drivers) is not installed");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("vk test", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        vkb_init(vram().data());
    }
    // The X server the window is made on; a suite that needs another
    // screen size returns its own.
    virtual test_common::Xvfb *x_server() { return server(); }
    void TearDown() override {
        capture_begin();
        vk_renderer_shutdown();
        const std::string text = capture_end();
        EXPECT_EQ(text.find("Validation Error"), std::string::npos) << text;
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("VK_INSTANCE_LAYERS");
        unsetenv("VK_DRIVER_FILES");
        unsetenv("VK_ICD_FILENAMES");
    }
    static void capture_begin() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    static std::string capture_end() {
        std::string text = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout() + text;
    }
    // Brings the renderer up and returns its result with what was printed.
    int bring_up(std::string *out) {
        capture_begin();
        const int rc = vk_renderer_init_context(window_);
        *out = capture_end();
        return rc;
    }
    // The CPU copy of VRAM the renderer is given; it outlives every test.
    static std::vector<uint16_t> &vram() {
        static std::vector<uint16_t> v(1024 * 512);
        return v;
    }
    SDL_Window *window_ = nullptr;
};

}  // namespace vk_test
