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

// The window of one kind (OpenGL, Vulkan or plain, by its flags), made once
// per program, so benchmarks of different renderers in one program each get
// theirs: prepare (when given) runs with the display set and before the
// window is made (driver choice, context attributes) and may refuse. Null
// when anything fails.
inline SDL_Window *hidden(const char *title, Uint32 flags, bool (*prepare)() = nullptr) {
    struct Made {
        Uint32 flags;
        SDL_Window *win;
    };
    static Made made[4] = {};
    static int count = 0;
    for (int i = 0; i < count; ++i)
        if (made[i].flags == flags) return made[i].win;
    if (count == 4) return nullptr;
    Made &slot = made[count++];
    slot = {flags, nullptr};
    if (!test_common::shared_x_server()->ok()) return nullptr;
    if (prepare && !prepare()) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    slot.win = SDL_CreateWindow(title, 0, 0, 64, 64, flags | SDL_WINDOW_HIDDEN);
    return slot.win;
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
