// The host overlays' places in a window (see overlay_layout.h).

#include "gpu/core/overlay_layout.h"

// Turns window and image sizes into target rectangles, with a whole-number scale and margin shared
// by the message and volume images: 1080 lines give 2 and 16.
void overlay_scale_margin(int window_h, int* k, int* m) {
    int kk = 1, mm = 8;
    if (window_h > 4319) {
        kk = 8;
        mm = 64;
    } else if (window_h >= 480) {
        kk = window_h / 480;
        mm = 8 * kk;
    }
    if (k) *k = kk;
    if (m) *m = mm;
}

OverlayRect overlay_message_rect(int, int H, int w, int h) {
    int k = 1, m = 8;
    overlay_scale_margin(H, &k, &m);
    return {m, m, k * w, k * h};
}

OverlayRect overlay_volume_rect(int W, int H, int w, int h) {
    int k = 1, m = 8;
    overlay_scale_margin(H, &k, &m);
    const int dw = k * w, dh = k * h;
    return {dw + m >= W ? m : W - dw - m, H > dh ? (H - dh) / 2 : m, dw, dh};
}

OverlayRect overlay_rewind_rect(int W, int H, int, int h, float slide) {
    // 3840 is 8 * 480, so the test asks whether the scaled height reaches 8 lines. For H = 1080, a
    // 10-line strip becomes 22 high; a 3-line one stays 3.
    const long long scaled = (long long)H * h;
    const int d = scaled >= 3840 ? int(scaled / 480) : h;
    return {0, H - int(float(d) * slide + 0.5f), W, d};
}

OverlayRect overlay_menu_rect(int W, int H) { return {0, 0, W, H}; }
