// The drawing path's internal primitive operations, below the backend's
// draw slots: one untextured triangle or line into the flat batch, one
// textured triangle or rectangle into the textured batch.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_vertex.h"
#include "textures/hd_texture_image.h"

namespace gl_detail {

// One untextured triangle (colours 15-bit, semi -1 opaque or the blend
// mode); `precise` marks sub-pixel positions with their PGXP depths.
void gpu_geometry(const float xs[3], const float ys[3], const uint16_t cols[3], int semi, bool precise);
// One untextured line: its quad at scales above 1, else a GL line drawn at
// once.
void gpu_geometry_line(const int xs[2], const int ys[2], const uint16_t cols[2], int semi);
// One textured triangle: integer positions (the precise record replaces
// them when `records` lets it), texel coordinates as given (the limits,
// when the caller gives none, may raise them by 1), colours 0..1 per vertex, the
// page word, CLUT, raw flag and semi mode. `records` lets the one-shot
// precise, perspective, depth and projected records apply (not for
// rectangles). `image_in` is a replacement image the caller already holds;
// otherwise the HD texture session is asked in HD texture mode.
void gpu_textured_triangle(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                           const float cols[3][3], int texpage, int clut_x, int clut_y, int raw, int semi,
                           const UvLimits *given, bool records, const GpuHdTextureImage *image_in);
// A textured rectangle whose texel coordinates run from (u0, v0) at its
// left and top edges to (u1, v1) at its right and bottom edges.
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                       int texpage, int semi);

}  // namespace gl_detail
