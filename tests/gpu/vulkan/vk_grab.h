// Reading a window's pixels back from the virtual X server, for the
// Vulkan presenter's tests (the swapchain images cannot be read back).
// Include it last: Xlib defines macros such as None and Status.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vk_test {

struct Grab {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// A pixel shows `want` when each channel is within 7: a 5-bit channel
// widened to 8 bits by shifting alone, or with its top bits repeated below.
inline bool shows(uint32_t px, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((px >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
        if (a - b > 7 || b - a > 7) return false;
    }
    return true;
}

// What the X server shows in the window.
inline Grab grab(SDL_Window *window) {
    Grab g;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return g;
    Display *d = info.info.x11.display;
    const ::Window win = info.info.x11.window;
    XSync(d, False);
    XWindowAttributes a;
    // Showing the window maps it a little later; only a viewable window
    // has contents to read.
    for (int i = 0; i < 100; ++i) {
        if (!XGetWindowAttributes(d, win, &a)) return g;
        if (a.map_state == IsViewable) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SDL_PumpEvents();
        XSync(d, False);
    }
    if (a.map_state != IsViewable) return g;
    // Read from the screen: the window lies wholly on it.
    int rx = 0, ry = 0;
    ::Window child;
    XTranslateCoordinates(d, win, a.root, 0, 0, &rx, &ry, &child);
    XImage *img = XGetImage(d, a.root, rx, ry, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return g;
    g.w = a.width;
    g.h = a.height;
    g.px.resize(size_t(g.w) * size_t(g.h));
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            g.px[size_t(y) * size_t(g.w) + size_t(x)] = XGetPixel(img, x, y) & 0xFFFFFFu;
    XDestroyImage(img);
    return g;
}

// The window once the pixel at x, y shows `want` (presentation may finish
// after the present call returns), or as it is after a second.
inline Grab grab_when(SDL_Window *window, int x, int y, uint32_t want) {
    Grab g;
    for (int i = 0; i < 50; ++i) {
        g = grab(window);
        if (g.w > x && g.h > y && shows(g.at(x, y), want)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return g;
}

}  // namespace vk_test
