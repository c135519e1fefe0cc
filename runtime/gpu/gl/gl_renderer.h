// The OpenGL renderer's public face: context bring-up on the game window
// and its shutdown, the swap interval, the vendor check, and the attach
// function that hands the GPU core the renderer's backend table. No GL
// header is needed to use it.
#pragma once

#include <stddef.h>

struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

// Makes Xlib safe for use from several threads (the render thread takes
// the GL context over); called before SDL opens the X display. Nothing
// where Xlib is not present.
void gl_renderer_prepare_threads(void);
// Asks SDL for an OpenGL 3.3 core, double-buffered context with an 8-bit
// stencil; called before the window is created.
void configure_core_gl_context_attributes(void);
// Brings the renderer up on the window: non-zero when ready, 0 when OpenGL
// is not available for this session (a message has said why).
int gl_renderer_init_context(SDL_Window *window);
// Returns every GL resource and makes the CPU copy of VRAM authoritative;
// harmless when bring-up failed or already shut down.
void gl_renderer_shutdown(void);
// 1 once the pipeline is ready.
int gl_renderer_ready(void);
// Makes the renderer's context current on the calling thread again, after
// something else (SDL's own renderer on the same window) made another one
// current; nothing without a context.
void gl_renderer_make_current(void);

// The end of an emulated frame, on the emulation thread, whether it was
// presented or not: the frame's OpenGL work is fenced and, with
// GL_FRAMES_IN_FLIGHT frames still unfinished, the oldest is waited for
// (gl_frame_fences.h). While the render thread runs, its own frame boundary
// does this on that thread. Nothing without a context current here.
void gl_renderer_frame_end(void);

void gl_renderer_set_swap_interval(int interval);
// -2 without a context.
int gl_renderer_get_swap_interval(void);
int gl_renderer_vendor_is_nvidia(void);
// PGXP seam widening of depth-tested triangles: 0 off, 1 fine, 2 wide
// (clamped to 0..2); the fine width is read from PSX_PGXP_SEAM_PX each
// time. Returns the PGXP render flag.
int gl_renderer_set_pgxp_seam(int mode);
int gl_renderer_pgxp_seam(void);

// The HD movie module's state as a JSON fragment (under exclusive GL
// access while the render thread runs); the length written.
int gl_renderer_fmv_hd_debug_json(char *buf, size_t size);

// Fills the GPU core's renderer table with the OpenGL backend.
void gl_attach_machine_hooks(void);

// What the renderer asks of the host, filled by the host (null members are
// absent): the HUD draw hook that mods install, cleared at shutdown.
typedef struct GlHostServices {
    void (*psx_host_set_hud_draw_cb)(void (*fn)(int width, int height, void *user), void *user);
} GlHostServices;
void gl_renderer_set_host_services(const GlHostServices *services);

#ifdef __cplusplus
}
#endif
