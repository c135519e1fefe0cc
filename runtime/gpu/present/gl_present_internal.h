// What the OpenGL present's files share: the present settings and route
// state, the drawing helpers of the present program, the overlays, the
// screenshots and the swap. Only gpu/present's OpenGL files include it
// (it brings in the GL headers).
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/present/gl_present.h"

namespace gl_present_detail {

// Settings.
extern float s_present_gamma;
extern int s_fmv_filter_cfg;
extern int s_fmv_chroma;
extern int s_present_d24;
extern int s_aspect_num, s_aspect_den;
extern GLuint s_bezel_tex;

// Route state and counters.
extern int s_last_present_path;
extern int s_last_dx, s_last_dy, s_last_dw, s_last_dh;
extern int s_force_present_remaining;
// Set while an in-between frame of frame generation is swapped: present
// screenshots tell generated frames from real ones by it.
extern int s_fg_presenting;
extern uint64_t s_probe_swap, s_probe_skip, s_swaps_total, s_swap_errors;
// Performance-counter ticks the last buffer swap spent blocked (written by
// every swap; a present that wants its own swap's share clears it first).
extern uint64_t s_dyn_last_swap_ticks;
extern int s_present_crop_dx, s_present_crop_dy, s_present_crop_w, s_present_crop_h;
// The window size the last VRAM or widescreen present filled.
extern int s_last_ww, s_last_wh;

// Flush causes of the present's own batch flushes.
constexpr int kFlushPresentFlat = 10707, kFlushPresentTextured = 10708;
// A note on the GPU timeline (when the diagnostics hook is filled).
void timeline_note(int kind, int a, int b);
// Whether a fitted picture leaves part of the window uncovered.
bool letterboxed(const GlPresentFit& f, int ww, int wh);
// Adds the present-event ring entry of a route (after drawing, before the
// swap); returns the source-probe valid byte.
int pres_record(int kind, int src_x, int src_y, int src_w, int src_h, int dst_x, int dst_y, int dst_w,
                int dst_h);
// The common end of a route: swap, count, and remember the route.
void finish_present(int path);
// Shows the published stereo or local-player pair instead of a w x h VRAM
// rectangle when it is fresh and of that size; false when it does not apply.
bool present_stereo_pair(int w, int h);

const GlPresentServices* services();
// The widescreen route on the thread that holds the GL context: 0 when no
// wide surface shadows the display buffer at base_x, else 1.
int present_wide_fbo_route(int base_x, int y, int h, int smooth);

// Forgets the GL names of the present (textures die with their context)
// when the renderer's context is not the one seen last (another bring-up);
// false without a context.
bool present_context_ready();

// The present program specialised for one sampling mode (0..3) with or
// without the chroma stage and, for the area resolve, the bound of its tap
// loops (gl_present_area_taps), built on first use in each context (the
// general program when a build fails), made current; its uniforms are the
// ones the setters below use.
struct PresentProgram {
    GLuint prog;
    gl_detail::PresentUniforms u;
};
const PresentProgram& use_present_program(int sharp, int chroma, int area_taps = 8);

// The present program's uniform setters.
void present_set_sharp(int mode, int src_w, int src_h, int dst_w, int dst_h);
void present_set_scanline(GLint loc_scanline, GLint loc_strength, GLint loc_lines, GLint loc_scale, int lines,
                          int src_rows, int dst_h);
// Draws the source rectangle of a texture (tw x th source units at `scale`
// texels per unit) into the viewport of the window.
void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, int linear, int vx,
                         int vy, int vw, int vh, int vram_rows, int gamma_on, int scale);
void present_bezel(int window_w, int window_h);
// Binds a picture's texture to unit 0, clamped at its edges and sampled
// with the given filter, ready for 4-byte aligned rows.
void bind_picture_texture(GLuint tex, GLint filter);
void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dst_w, int dst_h, int x, int y, int window_w,
                       int window_h);
void local_pair_present_shared(int* x, int* y, int* w, int* h);
// Binds the window for drawing with the scissor off and the whole window
// as viewport; clears it to opaque black when `clear`.
void present_begin_window(int ww, int wh, bool clear);
// Latches the per-frame counts a present closes (the widescreen gate's
// debug counts), off the render thread: a recorded present latched them
// when it was queued. Called once per present, skipped presents included.
void present_latch_frame_counts();
// After a present on the thread that holds the GL context (never beside
// the render thread, whose present records take it there): a deferred
// internal-scale step lands between the frame just shown and the next.
void present_take_pending_scale();
// Marks the start of a present's composition for the frame timing samples
// (latching the frame's counts first).
void perf_present_begin();
// The window's size in pixels (0 x 0 without one).
void present_window_size(int* w, int* h);

// Overlays, screenshots and the swap.
int ov_needs_present();
void gl_swap_with_osd();
// The present record the render thread is presenting (null elsewhere):
// the overlays come from its snapshot instead of the host.
extern thread_local const RtPresentHead* t_rth_present;
void gl_swap_now();
void gl_present_swap();
void gl_window_swap();

// Reads PSX_PRESENT_SHOT_GENERATED, PSX_PRESENT_SHOT_BURST and
// PSX_PRESENT_TIMING again on the next present (tests).
void present_env_reset();
// Swap-gap buckets of PSX_PRESENT_TIMING (milliseconds, 63 = 63 or more).
uint64_t swap_gap_bucket(int i);

// Sets a uniform the program has (a location of -1 is skipped).
inline void uniform1i(GLint loc, int v) {
    if (loc >= 0) p_glUniform1i(loc, v);
}
inline void uniform1f(GLint loc, float v) {
    if (loc >= 0) p_glUniform1f(loc, v);
}

}  // namespace gl_present_detail
