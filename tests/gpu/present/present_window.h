// A shown window with the OpenGL renderer up on it for the present tests:
// the picture neither stretched away from 4:3 nor gamma-corrected, so read
// backs compare with VRAM directly.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The window as the present leaves it right before the swap, rows top
// first: read by the last overlay hook, after everything else is drawn.
inline std::vector<uint8_t> g_drawn;
inline void capture_drawn(int w, int h) {
    std::vector<uint8_t> up(size_t(w) * h * 3);
    g_drawn.assign(up.size(), 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, up.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const size_t row = size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::memcpy(&g_drawn[row * y], &up[row * (h - 1 - y)], row);
}
inline GlPresentServices capture_services() {
    GlPresentServices sv{};
    sv.overlay_draw = capture_drawn;
    return sv;
}
inline const GlPresentServices kCapture = capture_services();

// A VRAM test picture: every pixel differs from its neighbours in each
// channel.
inline uint16_t pattern(int x, int y) {
    return uint16_t((x * 7 + y * 13) & 31) | uint16_t(((x ^ y) & 31) << 5) | uint16_t((y & 31) << 10);
}

}  // namespace presenttest
