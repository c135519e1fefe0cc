// The guest frame-flip tracker of frame interpolation: whether a present
// starts a new guest frame, how many vblanks a guest frame lasts (1..4),
// and the blend weights at the current and the next vblank.
#pragma once

#include <stdint.h>

struct FrameFlipTracker {
    uint32_t vblanks_since_flip;  // saturates at 65535
    uint32_t flip_interval;       // vblanks per guest frame, 1..4
    int32_t flips_seen;
};

void frame_flip_tracker_reset(FrameFlipTracker* t);
// 1 when any flag is set or the display origin moved.
int frame_flip_is_new_frame(int changed, int first, int forced, int x, int y, int prev_x, int prev_y);
// Counts one vblank (a flip or not) and gives the weights now and at the
// next vblank (0..1); returns the vblanks since the last flip before this
// one's update. A null tracker gives 0 and 1 and returns 0.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, double* w_now, double* w_next);
