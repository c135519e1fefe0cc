// The in-between frame on OpenGL: the generation surface, the replay of a
// recorded frame's drawing with its triangles moved to the in-between
// positions (or the reprojection of the last shown picture), and the
// present of the result with the real frame's overlays.
#pragma once

#include <cstdint>

#include "gpu/gl/gl_api.h"
#include "gpu/present/frame_gen_cmdlist.h"

struct RtPresentHead;

// Makes and shows one in-between frame between lists older and newer at
// the phase of the guest frame; 1 when a frame was shown.
int fg_gl_make_frame(int older, int newer, double phase);
// Frees the generation surface, the last-shown copies and the
// reprojection resources (GL context current).
void fg_gl_release(void);
// The drawing state now, as a recorded list starts from it.
FgDrawState fg_gl_draw_state(void);
// After a real present that armed in-between frames: keeps the present
// record (its overlays go on the in-between frames) and, in reprojection
// mode, a copy of the picture list li shows.
void fg_gl_real_shown(const RtPresentHead* head, int li);
// While on, the next real frame shown is kept back: the swap path calls
// fg_gl_keep_real_instead_of_swap, which copies the window's picture and
// sets real_kept instead of swapping.
void fg_gl_capture_real(int on);
// True when the picture drawn in the window was kept back (not swapped).
bool fg_gl_keep_real_instead_of_swap(void);
// Shows the kept real frame: its copy goes to the window (cleared to black
// first when the window changed size) and is swapped.
void fg_gl_present_real(void);
// The generation surface (read back by tests): VRAM-sized at `scale`.
void fg_gl_surface(GLuint* tex, GLuint* fbo, int* scale);
// The in-between wide surface (read back by tests): g_wide_w x 512 units
// at `scale`; 0s when there is none.
void fg_gl_wide_surface(GLuint* tex, GLuint* fbo, int* scale);
