// What a virtual X server's screen shows in a rectangle, for the program's
// window pictures (a renderer's swapchain cannot be read back, the screen
// can). Kept apart from Xlib's macros, which clash with the tests' names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace x_grab {

// RGB pixels, 0xRRGGBB, rows top down.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The w x h pixels at x, y of display's screen; empty when the display
// cannot be opened or the rectangle read.
Picture screen_rect(const std::string& display, int x, int y, int w, int h);

}  // namespace x_grab
