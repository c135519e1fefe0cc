// The vertex records of the two drawing programs (the 24-byte geometry
// vertex and the 108-byte textured vertex), the codes packed into their
// colour alpha, and the pure geometry of primitives: line-to-quad expansion
// and the sampling limits of textured triangles and rectangles.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace gl_detail {

// Geometry program input: position in native VRAM pixels, colour 0..1 and
// the packed code in a.
struct GeoVertex {
    float x, y;
    float r, g, b, a;
};

// Textured program input, 27 floats in attribute order.
struct TexVertex {
    float x, y;              // location 0
    float u, v;              // 1
    float r, g, b, a;        // 2: modulation colour, a = depth code
    float tpage_x, tpage_y;  // 3
    float clut_x, clut_y;    // 4
    float depth;             // 5: 0 4-bit, 1 8-bit, 2 15-bit
    float raw;               // 6
    float limits[4];         // 7: u min, v min, u max, v max
    float semi;              // 8: semi mode + 1 (0 opaque), + 8 when dither-eligible
    float q;                 // 9: perspective weight, 0 affine
    float twin;              // 10: GP0(E2h) word
    float hd_source[4];      // 11: origin u, v, span u, v
    float hd_mode;           // 12
    float filter;            // 13: filter mode, + 16 for level of detail
};

static_assert(sizeof(GeoVertex) == 24, "geometry vertex is 24 bytes");
static_assert(sizeof(TexVertex) == 108, "textured vertex is 108 bytes");
static_assert(offsetof(TexVertex, tpage_x) == 32 && offsetof(TexVertex, limits) == 56 &&
                  offsetof(TexVertex, semi) == 72 && offsetof(TexVertex, hd_source) == 84 &&
                  offsetof(TexVertex, hd_mode) == 100 && offsetof(TexVertex, filter) == 104,
              "textured vertex layout");

// The dither flag's place in a geometry code (before the doubling of the
// depth part: 131072 x 2).
constexpr float kGeoDitherCode = 262144.0f;
// A geometry vertex drawn on the far plane by a depth clear.
constexpr float kGeoDepthClearCode = -1.0f;

// The packed code of a geometry vertex: mask bit, dither flag and, for a
// PGXP vertex (sz > 0), its depth with the perspective-colour flag; SZ
// above 65535 travels in the far form.
float geo_vertex_code(int mask, int dither, float sz, int cp);
// The depth code of a textured vertex: 1.0 without depth.
float tex_depth_code(float sz, int cp);

// The six vertices (two triangles) that cover a line from a to b: each end
// extended by half a pixel along the major axis, half a pixel to each side.
void line_to_quad(const GeoVertex &a, const GeoVertex &b, GeoVertex out[6]);

// Inclusive sampling limits: u min, v min, u max, v max, each 0..255.
struct UvLimits {
    int u0, v0, u1, v1;
};

// The block rule of one axis: the low bytes when both ends lie in one
// 256-texel block, else the whole range.
void uv_block_rule(int lo, int hi, int *out_lo, int *out_hi);

// Limits of a triangle from its positions and texel coordinates. An affine
// triangle whose coordinate changes along one screen axis only loses the
// texel at its far end; when that coordinate falls along the axis, *bump
// (u, v) is set and the caller raises the three coordinates by 1.
UvLimits triangle_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                            bool perspective, int bump[2]);
// Limits of a rectangle whose texel coordinates run from (u0, v0) to
// (u1, v1) across it.
UvLimits rect_uv_limits(int u0, int v0, int u1, int v1);
// Limits of a nearest-sampled triangle: the block rule on the smallest and
// largest coordinate (its rounded coordinates never leave that range).
UvLimits triangle_uv_range(const int us[3], const int vs[3]);

// Polygons drawn with nearest texels take the console's rounded texel
// coordinates (gpu_round_texel_coords) and are marked with kRoundedTexels in
// the filter word; the textured program then moves each pixel's coordinate
// to the console's sample point (at scale 1 the pixel's corner, above it
// the corner of a native pixel centred on the pixel, so that texels keep
// their places at every scale).
constexpr int kRoundedTexels = 32;

}  // namespace gl_detail
