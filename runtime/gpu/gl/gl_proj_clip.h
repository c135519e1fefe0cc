// Homogeneous clipping of projected triangles: the screen rectangle a
// projected triangle is clipped to, and the clip of one triangle against
// the near plane W = 1 and that rectangle. Pure arithmetic (no GL), so the
// drawing path and its tests share it.
#pragma once

namespace gl_detail {

// A projected vertex: clip-space X and Y (screen position times W), W,
// texel U and V, and colour R, G, B in 0..1.
enum { kProjX = 0, kProjY, kProjW, kProjU, kProjV, kProjR, kProjG, kProjB, kProjComponents };
// A triangle clipped by five planes has at most 8 vertices.
constexpr int kProjClipMaxVerts = 8;

struct GlProjClipRect {
    double x_min, x_max, y_min, y_max;
};

// The rectangle, in screen pixels, from the inclusive drawing area and the
// wide target's columns [wide_left, wide_right): one pixel of slack on
// every side, and at least the target's width.
GlProjClipRect gl_proj_clip_rect(int x1, int y1, int x2, int y2, int wide_left, int wide_right);

// Clips the triangle against W >= 1 and the rectangle (in that order: near,
// left, right, top, bottom) into `out`; returns the vertex count, 0 when
// fewer than 3 remain. Every component is interpolated linearly along the
// cut edges.
int gl_proj_clip(const double in[3][kProjComponents], const GlProjClipRect &rect,
                 double out[kProjClipMaxVerts][kProjComponents]);

}  // namespace gl_detail
