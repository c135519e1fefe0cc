// The guest frame-flip tracker: flips are new display origins (or forced
// frames); the interval between two flips, in vblanks, sets the weight
// steps between them.

#include "gpu/present/frame_interpolation.h"

#include <algorithm>

void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (!t) return;
    t->vblanks_since_flip = 0;
    t->flip_interval = 1;
    t->flips_seen = 0;
}

int frame_flip_is_new_frame(int changed, int first, int forced, int x, int y, int prev_x, int prev_y) {
    return (changed || first || forced || x != prev_x || y != prev_y) ? 1 : 0;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, double* w_now, double* w_next) {
    if (!t) {
        if (w_now) *w_now = 0.0;
        if (w_next) *w_next = 1.0;
        return 0;
    }
    if (t->flip_interval == 0) t->flip_interval = 1;
    uint32_t p = t->vblanks_since_flip;
    if (flipped) {
        if (t->flips_seen > 0) t->flip_interval = std::clamp<uint32_t>(t->vblanks_since_flip, 1, 4);
        ++t->flips_seen;
        p = 0;
    }
    const double n = double(t->flip_interval);
    if (w_now) *w_now = std::clamp(double(p) / n, 0.0, 1.0);
    if (w_next) *w_next = std::clamp(double(p + 1) / n, 0.0, 1.0);
    if (p < 65535) t->vblanks_since_flip = p + 1;
    return p;
}
