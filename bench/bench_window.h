// A hidden SDL window on a virtual X server for the renderer benchmarks,
// and a guard that keeps the renderers' readiness lines out of the report.
#pragma once

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tests/common/xvfb.h"

namespace bench_window {

// The window, made once per program: prepare (when given) runs with the
// display set and before SDL's video starts (driver choice, context
// attributes) and may refuse. Null when anything fails.
inline SDL_Window *hidden(const char *title, Uint32 flags, bool (*prepare)() = nullptr) {
    static bool tried = false;
    static SDL_Window *win = nullptr;
    if (tried) return win;
    tried = true;
    if (!test_common::shared_x_server()->ok()) return nullptr;
    if (prepare && !prepare()) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    win = SDL_CreateWindow(title, 0, 0, 64, 64, flags | SDL_WINDOW_HIDDEN);
    return win;
}

// A whole VRAM image of a fixed pattern for the renderers' bring-up and
// read-back benchmarks.
inline std::vector<uint16_t> &pattern_vram() {
    static std::vector<uint16_t> v = [] {
        std::vector<uint16_t> img(1024 * 512);
        for (size_t i = 0; i < img.size(); ++i) img[i] = uint16_t(i * 40503u);
        return img;
    }();
    return v;
}

// Standard output goes to /dev/null while this lives.
struct QuietStdout {
    QuietStdout() {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;
    int saved;
};

}  // namespace bench_window
