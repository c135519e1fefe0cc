// The OpenGL side of the present thread: the request and statistics, the
// slot framebuffers that framebuffer 0 is redirected to while it runs, and
// the producer swap that queues the current slot.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the request for the next render-thread start; slots are kept in
// 2..4.
void gl_renderer_set_present_thread(int enabled, int slots);
int gl_renderer_present_thread_active(void);
// "present_thread":{...} with the queue statistics; returns the characters
// written, 0 (empty text) when it does not fit.
int gl_renderer_present_thread_json(char *buf, int size);
// The window swap the present thread calls after its blit (the present
// path's swap with its telemetry). Until set, SDL's swap alone.
void gl_pt_set_window_swap(void (*fn)(void));
// The producer swap: queues the current slot when the present thread runs
// and returns 1; 0 means the caller swaps the window itself.
int gl_pt_producer_swap(void);
// Framebuffer of the producer's current slot at the window's size (each
// side at least 1), 0 when the present thread is off.
unsigned gl_pt_target_fbo(void);
// Starts the present thread beside a just-started render thread when it is
// wanted (prints the outcome); stops it and frees its objects. The caller
// has the renderer's context current.
void gl_pt_begin(void);
void gl_pt_end(void);
// Makes the next start fail as a context failure would (tests).
void gl_pt_fail_next_start(void);
// Slot size and generation (tests).
void gl_pt_slot_info(int slot, int *w, int *h, int *gen);

#ifdef __cplusplus
}
#endif
