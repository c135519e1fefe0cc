// Render-pass generations as the OpenGL present shows them: a new guest
// frame picks the generation rendered for it (by its flip identity) for
// promotion, the next source interval promotes it, and in-between presents
// come from its images where they cover the present's due time. Runs on
// the thread that holds the GL context. Only gpu/present's OpenGL files
// include it.
#pragma once

#include <stdint.h>

namespace gl_present_detail {

// A flip-tracked capture saw a new guest frame (display origin, source
// path 0 VRAM or 1 widescreen, capture size): drops the generations that
// are too old or from the future, and marks the oldest one whose flip
// identity matches for promotion; with none, the generation on screen is
// dropped as unmatched.
void pass_gen_note_new_frame(int origin_x, int origin_y, int source_path, int cw, int ch);
// A presented source interval began: the marked generation becomes the
// one on screen, spanning its plan period from the interval's start (its
// base image taken from the picture when it was not rendered for the flip
// already shown), and is dumped while dumps are armed.
void pass_gen_promote();
// Presents the in-between picture of the generation on screen for the due
// time `deadline` (host counter ticks): 1 when presented. A generation
// whose images no longer cover the time is dropped as expired.
int pass_gen_present(uint64_t deadline);
// Every generation's valid and active flags and the pending promotion are
// forgotten (interpolation was reset).
void pass_gen_reset();

struct PassGenCounters {
    uint64_t promotions, presents, blends, expired, unmatched, late;
};
PassGenCounters pass_gen_counters();

}  // namespace gl_present_detail
