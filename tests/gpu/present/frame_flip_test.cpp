// The guest frame-flip tracker: which presents start a new guest frame, and
// the blend weights it gives across the vblanks of one guest frame.

#include <gtest/gtest.h>

#include "gpu/present/frame_interpolation.h"

namespace {

TEST(FrameFlip, NewFrameWhenAFlagIsSetOrTheOriginMoved) {
    struct Case {
        int changed, first, forced, x, y, px, py, want;
    } cases[] = {
        {0, 0, 0, 0, 240, 0, 240, 0}, {1, 0, 0, 0, 240, 0, 240, 1}, {0, 1, 0, 0, 240, 0, 240, 1},
        {0, 0, 1, 0, 240, 0, 240, 1}, {0, 0, 0, 0, 0, 0, 240, 1},   {0, 0, 0, 320, 240, 0, 240, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_flip_is_new_frame(c.changed, c.first, c.forced, c.x, c.y, c.px, c.py), c.want)
            << c.changed << c.first << c.forced << " " << c.x << "," << c.y;
}

// Each step: flipped, then the weights now and next and the vblanks since
// the last flip that the call returns.
struct Step {
    int flipped;
    double now, next;
    uint32_t since;
};

void run(const Step* steps, int n, const char* what) {
    FrameFlipTracker t{};
    frame_flip_tracker_reset(&t);
    for (int i = 0; i < n; ++i) {
        double now = -1, next = -1;
        EXPECT_EQ(frame_flip_tracker_vblank(&t, steps[i].flipped, &now, &next), steps[i].since) << what << i;
        EXPECT_DOUBLE_EQ(now, steps[i].now) << what << i;
        EXPECT_DOUBLE_EQ(next, steps[i].next) << what << i;
    }
}

TEST(FrameFlip, WeightsFollowTheMeasuredFlipInterval) {
    // A game drawing every second vblank: 0 -> 0.5, then 0.5 -> 1, once the
    // interval between two flips is known (the first flip assumes 1).
    const Step every_second[] = {{1, 0, 1, 0},   {0, 1, 1, 1},   {1, 0, 0.5, 0},
                                 {0, 0.5, 1, 1}, {1, 0, 0.5, 0}, {0, 0.5, 1, 1}};
    run(every_second, 6, "every second vblank, step ");
    // Six vblanks between flips count as four.
    const Step slow[] = {{1, 0, 1, 0}, {0, 1, 1, 1}, {0, 1, 1, 2},    {0, 1, 1, 3},
                         {0, 1, 1, 4}, {0, 1, 1, 5}, {1, 0, 0.25, 0}, {0, 0.25, 0.5, 1}};
    run(slow, 8, "flips six vblanks apart, step ");
}

TEST(FrameFlip, NullTrackerGivesTheWholeInterval) {
    double now = -1, next = -1;
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &now, &next), 0u);
    EXPECT_EQ(now, 0.0);
    EXPECT_EQ(next, 1.0);
}

}  // namespace
