// The render-pass rectangle that narrows the drawing-area scissor and the
// wide surfaces' band rows while a pass runs.

#include "gpu/gl/gl_pass_clip.h"

#include <algorithm>

namespace {

struct PassClip {
    int active, x, y, w, h;
};
PassClip s_pass_clip = {0, 0, 0, 0, 0};

}  // namespace

extern "C" void gl_render_pass_clip(int active, int x, int y, int w, int h) {
    s_pass_clip = active ? PassClip{1, x, y, std::max(w, 0), std::max(h, 0)} : PassClip{0, 0, 0, 0, 0};
}

namespace gl_detail {

void pass_clip_rows(int *y1, int *y2) {
    if (!s_pass_clip.active) return;
    *y1 = std::max(*y1, s_pass_clip.y);
    *y2 = std::min(*y2, s_pass_clip.y + s_pass_clip.h - 1);
}

void pass_clip_area(int *x1, int *y1, int *x2, int *y2) {
    if (!s_pass_clip.active) return;
    *x1 = std::max(*x1, s_pass_clip.x);
    *x2 = std::min(*x2, s_pass_clip.x + s_pass_clip.w - 1);
    pass_clip_rows(y1, y2);
}

}  // namespace gl_detail
