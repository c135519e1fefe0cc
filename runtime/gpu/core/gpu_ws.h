#pragma once
// Widescreen entry points the GPU core consults. While widescreen is off
// (mode 0) every one of them gives the game's own answer: no widening, no
// offsets, no view.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 off, 1 projection widescreen, 2 native-wide.
extern int32_t ws_mode;

// Width the game draws at, from the display mode and horizontal range.
int ws_disp_w(void);
int ws_disp_x(void);
int ws_nw_configured_offset(void);
int ws_nw_offset(void);
int gpu_ws_present_native_43(void);

// Native-wide frames: the extra columns of the wide frame (0 unless
// native-wide is engaged) and its present width; this seat's viewport in a
// split netplay screen (width 0 when there is none) and its VRAM x.
int ws_nw_extra(void);
int ws_nw_present_width(void);
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);

// 1 when the command being executed carries a widescreen role tag valid now.
int psx_ws_prim_is_tagged(void);

// 1 when the four vertices sit on the four distinct corners of their
// bounding box (zero width or height is not axis-aligned).
int ws_axis_aligned_quad(const int xs[4], const int ys[4]);

#ifdef __cplusplus
}
#endif
