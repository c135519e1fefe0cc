#pragma once
// Native-wide presentation rules, primitive by primitive: which VRAM
// framebuffer the backend's wide target stands for and how wide it is, the
// draw area's horizontal bounds widened into the side areas, the HUD shift
// to the wide corners, the radial mask enlargement, the full-width
// backdrop stretch and the projective draw of textured polygons whose
// vertices left the GPU's coordinate range. Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Options from the game description (stored as 0 or 1; the range masked
// with 0x1FFFFFFF). The debug server's HUD-mode command flips the tag-rect
// flag.
void gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);  // returns the stored flag
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
extern int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;

// Re-selects the backend's wide target for the current draw area: the
// target's width and per-side offset, and the VRAM x it stands for (or no
// target outside native-wide mode and for off-screen draw areas).
void ws_nw_sync_target(void);

// The draw area's horizontal bounds, widened for the wide target, in VRAM
// space (inclusive). The outside tests apply them to a triangle's bounding
// box or to a rectangle (an empty rectangle is outside).
void draw_area_host_x_bounds(int *left, int *right);
int draw_area_out_bbox(const int x[3], const int y[3]);
int draw_area_out_rect(int x, int y, int w, int h);
// The target form of the horizontal bounds that the flat-quad, textured-
// quad, Gouraud-textured and textured-rectangle executors cull with:
// widened in native-wide mode when the draw area is the local half (by the
// configured offset), the displayed buffer (by the live offset when
// display_offset is set, else the configured one) or another framebuffer
// of the game (configured offset), plus the packet's view shift.
void draw_area_target_x_bounds(int display_offset, int *left, int *right);

// The HUD shift for a primitive spanning [x, x + w), and its application
// to the x values of n vertices (2 for lines, 3 for triangles, 4 for
// quads) in place.
int ws_nw_hud_shift(int x, int w);
void ws_nw_hud_shift_vertices(int *xs, int n);

// 1 when the quad is a tagged radial screen mask (its vertices scaled about
// the screen centre when the tag's factor allows).
int ws_nw_radial_mask_transform(int x[4], int y[4]);
// Widens the x values of a full-width backdrop quad across the wide frame.
void ws_nw_backdrop_stretch_quad(int x[4], const int u[4]);
// 1 when the textured polygon being executed was drawn through the
// OpenGL renderer's projected-triangle path.
int native_wide_projective_draw(void);

#ifdef __cplusplus
}
#endif
