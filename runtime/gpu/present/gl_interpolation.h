// Frame interpolation of the OpenGL present: its settings (enabling with
// host, target and source rates, blend mode, suspension), whether it owns
// the present cadence, its diagnostics, and the in-between presents that
// blend the two newest captured guest frames on the present schedule.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Enables interpolation at `target_hz` presents a second (0 or less: the
// host's `host_hz`; never below the source) from `source_hz` guest frames
// a second; mode 0 linear, 1 change-adaptive, 2 hold (in-between frames
// from render passes). Rates outside 1..1000 switch it off. Prints the
// enabled or disabled line on standard output.
void gl_renderer_set_interpolation(int enable, double host_hz, double target_hz, double source_hz, int mode);
// 1 for mode 2 (hold).
int gl_renderer_set_interpolation_blend(int mode);
void gl_renderer_interpolation_source_diag(int* source, int* flip_interval, uint64_t* captures,
                                           uint64_t* duplicates);
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz,
                                    double* target_hz, uint64_t* swaps);

#ifdef __cplusplus
}

#include "gpu/gl/gl_state.h"

namespace gl_present_detail {

extern double s_interp_host_hz, s_interp_target_hz, s_interp_source_hz;
extern int s_interp_blend_mode, s_interp_hold, s_interp_suspended, s_interp_diag;
extern uint64_t s_interp_swaps;

// The history reset: captures, sizes, origins, phases, flip tracker and
// schedule.
void interp_history_reset();
// The VRAM (source_path 0) and widescreen (1) routes hand their frame to
// interpolation: 1 when interpolation took the present (captured, the hold
// frame refreshed and the in-between pictures presented), 0 when the
// route presents normally (off, suspended, no framebuffer, empty).
int interp_take_present(GLuint fbo, int sx, int sy, int w, int h, int smooth, int force_4_3, int source_path,
                        int origin_x, int origin_y, int dirty);
// The VRAM route's form: the capture framebuffer of VRAM rectangle (x, w)
// is the full-VRAM surface's, or in high-resolution window mode the tile's
// that holds it (none when the picture falls back to the whole surface).
int interp_take_vram_present(int x, int y, int w, int h, int smooth, int force_4_3, int dirty);
// The in-between pictures of one source frame on the schedule.
void interp_present_source_interval();
// Draws and swaps one blend of two captured textures: 1 when it did.
int interp_present_pair(GLuint prev_tex, GLuint curr_tex, float alpha, int blend_mode);

}  // namespace gl_present_detail
#endif
