// The GPU-side copies of the presented picture: the hold copy (the last
// shown frame, presented again while the guest stands still) and the three
// interpolation textures that keep the current and previous source frames.
// Only gpu/present's OpenGL files include it.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_state.h"
#include "gpu/present/frame_interpolation.h"

namespace gl_present_detail {

// The hold texture (RGBA8, nearest, clamped) and its framebuffer.
extern GLuint s_hold_tex, s_hold_fbo;
extern int s_hold_tw, s_hold_th;
// What is held: 0 nothing, 1 a copy of the window, 2 a copy of a renderer
// framebuffer (its rows as the framebuffer keeps them, VRAM row 0 first).
struct GlHoldImage {
    int32_t tex, w, h;
};
extern GlHoldImage s_hold_image;
extern int s_hold_kind, s_hold_force_4_3, s_hold_linear;

// Interpolation capture state.
extern GLuint s_interp_fbo;
extern int s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h;
extern int s_interp_cur, s_interp_prev, s_interp_valid;
extern int s_interp_linear, s_interp_force_4_3, s_interp_source_path;
extern int s_interp_origin_x, s_interp_origin_y;
extern uint64_t s_interp_captures, s_interp_duplicates;
extern double s_interp_phase_lo, s_interp_phase_hi;
extern FrameFlipTracker s_interp_flip;
extern int s_interp_source;  // 0 every present is new, 1 guest flips only
extern FrameInterpolationSchedule s_interp_schedule;

// The size a capture of w x h texels gets: the size itself, or the window
// fitted to the picture's aspect (4:3 or the display aspect) when
// high-resolution window mode is on and that has fewer pixels.
void capture_size(int w, int h, int force_4_3, int* cw, int* ch);

void hold_ensure_tex(int w, int h);
// Copies the whole window (the present slot while the present thread
// runs) into the hold texture: kind 1.
void hold_capture_drawable();
// Copies native rectangle (x, y, w, h) of `fbo` at the output scale into
// the hold texture: kind 2.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);
// Nothing held any more (what it shows would be stale).
void hold_clear();
// Forgets the copies and their GL names when the renderer's context is
// not the one they were made in (names die with their context).
void hold_note_context();

// Captures native rectangle (x, y, w, h) of `fbo` as the newest source
// frame: 2 when captured, 1 when recognised as a repeat (flip-tracked
// source), 0 when skipped (no context, framebuffer or size).
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path,
                   int origin_x, int origin_y, int forced);
// Sizes 0, path and origins -1, phases 0 and 1, nothing valid, the flip
// tracker and the present schedule reset.
void interp_reset();

}  // namespace gl_present_detail
