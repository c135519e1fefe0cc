// A hidden SDL window on a private virtual X server with Mesa's software
// OpenGL, for the renderer's tests. One server per test program; each test
// opens its own window and brings the renderer up on it.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_renderer.h"

namespace gl_test {

// Mesa's software OpenGL on the program's shared virtual X server.
inline test_common::Xvfb *server() {
    test_common::Xvfb *s = test_common::shared_x_server();
    if (s->ok()) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return s;
}

class GlWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!server()->ok()) TESSARY_MISSING("Xvfb could not start");
        // The machine's GPU as at power-on, whatever display mode a test
        // before left (a 24-bit display keeps passes and the render thread off).
        gpu_init();
        gl_renderer_prepare_threads();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        configure_core_gl_context_attributes();
        window_ = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        gl_renderer_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Brings the renderer up and returns its result with what it printed.
    int bring_up(std::string *out = nullptr) {
        testing::internal::CaptureStdout();
        const int rc = gl_renderer_init_context(window_);
        const std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return rc;
    }
    SDL_Window *window_ = nullptr;
};

}  // namespace gl_test
