// Reads a rectangle of a virtual X server's screen (x_screen_grab.h).

#include "program/x_screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x_grab {

// Opens its own connection to the named display, copies the rectangle from the root window one
// pixel at a time and closes the connection again. A size of zero or less, a refused connection or
// a null image gives a 0 x 0 Picture with no pixels, so callers check w before at().
Picture screen_rect(const std::string& display, int x, int y, int w, int h) {
    Picture p;
    if (w <= 0 || h <= 0) return p;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return p;
    XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (img) {
        p.w = w;
        p.h = h;
        p.px.resize(size_t(w) * size_t(h));
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                p.px[size_t(row) * size_t(w) + size_t(col)] = uint32_t(XGetPixel(img, col, row)) & 0xFFFFFFu;
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return p;
}

}  // namespace x_grab
