// High-resolution window tiles: when the full VRAM cannot be had at the
// output scale, only bands of displayed VRAM columns are kept at that scale,
// up to four tiles made on demand and only merged or added. Also the PGXP
// seam expansion that grows triangles by a fraction of a pixel so that
// neighbours leave no cracks at high resolution.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"

namespace gl_detail {

struct GlHiresTile {
    int x0, x1;  // VRAM columns, end exclusive
    GLuint tex;  // RGBA8, O (x1 - x0) x 512 O
    GLuint fbo;
    GLuint rb;  // depth 24 / stencil 8
};
constexpr int kGlHiresTiles = 4;
extern int s_hiw_n;
extern GlHiresTile s_hiw_t[kGlHiresTiles];
extern uint64_t s_hiw_grows;
extern int s_hiw_refused_logged;

// Memory of a tile of `columns` VRAM columns at scale `scale`: colour and
// depth/stencil of 512 lines, 4096 x scale x scale bytes per column.
uint64_t hiw_tile_bytes(int columns, int scale);
// A tile covering VRAM columns [x0, x1) (rounded out to the 64-column
// grid when one is made); -1 when window mode is off or no tile fits.
int hiw_ensure(int x0, int x1);
// Makes a tile of [x0, x1), absorbing the tiles whose bit is set in
// `replace`; its index, or -1.
int hiw_alloc_tile(int x0, int x1, unsigned replace);
// Deletes every tile (with the context up) and empties the table.
void hiw_free_all(void);
// Empties the table without deleting names (the context is gone).
void hiw_forget(void);

// Seams: 0 off, 1 fine, 2 wide.
extern int s_pgxp_seam;
extern uint64_t s_seam_tris;
// `PSX_PGXP_SEAM_PX` as the fine expansion in output pixels: unset or
// empty 1, negative 0.
float pgxp_seam_fine_px(const char *text);
// The expansion in native pixels for a mode at an output scale.
float pgxp_seam_width_for(int mode, int scale, float fine_px);
// The same for the current mode and scale (the variable is read once).
float pgxp_seam_width(void);
// Moves each vertex of the triangle `width` away from both its edges and
// stores its barycentric weights relative to the old triangle in
// weights[3k..3k+2]; 0 (nothing changed) for a zero width, a degenerate
// triangle or a vanishing edge.
int seam_expand(float y[3], float x[3], float width, float weights[9]);
// Perspective-correct depths of expanded vertices, clamped to [1, cap].
void seam_sz(const float weights[9], float z[3]);

}  // namespace gl_detail
