#pragma once
// Widescreen extensions of the flat-quad and textured-rectangle executors:
// screen-mask quads continued into the side margins, margin clears behind
// reveal rectangles, screen-tag tiling, HUD sprite re-centring, repeat and
// feedback reveals into the margins, and the host backdrop's mirrored and
// banked 16 x 16 sprites (HUD sprite re-centring is ws_hud_sprite_recentre). Coordinates are the command's
// decoded ones unless a function says the draw offset is included. Emulation thread only.

#include <stdint.h>

// Screen-mask quad (native-wide, tagged): draws the margin pieces of a
// letterbox band or side bar in the quad's colour and returns 1; the quad
// then continues as a radial-mask quad. 0 when no tag matches.
int ws_screen_mask_quad(const int xs[4], const int ys[4], uint16_t colour);

// Reveal clear: before a tagged textured rectangle of height h at y, clears
// the wide margins of the rows it covers.
void ws_reveal_clear_rect(int y, int h);

// Screen-tag tiling of a textured rectangle: 1 when the tiles replaced the
// rectangle, 0 when it takes the normal path (no tiling tag, or more than
// 128 tiles).
int ws_tile_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page);

// After a textured rectangle is drawn (draw offset included): its texture
// repeated into the margins (repeat tags) and the wide frame feedback
// copies (feedback tags).
int ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y);
void ws_feedback_rect_reveal(int x, int y, int w, int h, int u, int v);

// A 16 x 16 textured sprite (0x7C) of a host backdrop packet: drawn at its
// decoded place (x from all 16 low bits) plus the draw offset, mirrored when the marker says so,
// from a texture bank on the OpenGL renderer only. Returns 1 when the
// command was such a sprite (drawn, culled or dropped).
int ws_host_backdrop_sprite(int x, int y, int u, int v, int clut_x, int clut_y, int page);

#ifdef __cplusplus
extern "C" {
#endif
// Extra pixels revealed on each side in native-wide mode at the configured
// aspect (0 outside native-wide or at 4:3 and narrower); mods call it.
int gpu_ws_configured_x_reveal(void);
#ifdef __cplusplus
}
#endif
