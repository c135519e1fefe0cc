// A shown window with the OpenGL renderer up on it for the present tests:
// the picture neither stretched away from 4:3 nor gamma-corrected, so read
// backs compare with VRAM directly.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present.h"

namespace presenttest {

// Fails the test when the window or the renderer does not come up; the
// caller checks for that with ASSERT_NO_FATAL_FAILURE and owns *window.
inline void open_present_window(const char *title, int w, int h, int scale, SDL_Window **window) {
    configure_core_gl_context_attributes();
    *window = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(*window, nullptr) << SDL_GetError();
    glb_init(vram);
    glb_set_scale(scale);
    testing::internal::CaptureStdout();
    const int rc = gl_renderer_init_context(*window);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(rc, 0) << out;
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_present_gamma(1.0f);
}

}  // namespace presenttest
