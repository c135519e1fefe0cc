// How far OpenGL work may run ahead of the driver: each emulated frame's
// work ends with a fence, and a frame that finds GL_FRAMES_IN_FLIGHT fences
// unsignalled waits for the oldest first. Without it a run that does not
// present every frame (a hidden context, fast-forward) queues work faster
// than the driver finishes it, and the driver's memory for that queue grows
// without a bound.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { GL_FRAMES_IN_FLIGHT = 2 };

// The end of one frame's work, on the thread that holds the context: waits
// (at most a few seconds, then gives the oldest fence up) while the bound is
// reached, then fences this frame and hands its work to the driver.
void gl_frame_fence_mark(void);
// Fences not yet waited for (0..GL_FRAMES_IN_FLIGHT), and waits the bound
// made so far (for diagnostics and tests).
int gl_frame_fences_pending(void);
uint64_t gl_frame_fence_waits(void);
// The context went away, and its fences with it.
void gl_frame_fences_forget(void);

#ifdef __cplusplus
}
#endif
