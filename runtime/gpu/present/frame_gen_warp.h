// Reprojection of a real frame on OpenGL: the newer frame's projected
// triangles are classified into a depth-and-class target, then a mesh of
// one cell per native pixel is carried by each view's fitted camera motion
// to the in-between fraction and textured from the real picture, and a
// resolve pass fills what the mesh left by class. PSX_RP_DEBUG (1: the
// mesh coloured by position, 2: the classes painted) and PSX_RP_NOPREV
// (never the previous picture) are read when frame generation is switched.
#pragma once

#include <cstdint>

#include "gpu/present/frame_gen_geometry.h"

// What the reprojection may also use: the older frame's list (flat
// primitives found unchanged in it are HUD that stays in place), the
// placements of the newer list's vertices (objects that move by
// themselves are left to be drawn again), and the previous picture (same
// size and scale as the base) that HUD areas the warp does not cover take
// their texels from. Any member may be null or 0. `needle`, when given,
// receives one flag per primitive of the newer list: 1 for the small flat
// primitives (HUD parts) that moved since the older frame, which the warp
// leaves for the caller to draw again at their interpolated places.
// `rect`, when given, flags the newer list's primitives that are
// rectangles (three corners: top left, top right, bottom left): they are
// classified as a whole quad. `x_offset` is where the list's x = 0 lies in
// the picture (the margin of a wide picture, else 0).
struct FgReprojectExtra {
    const FgPrimList* older;
    const FgPlacement* placements;
    unsigned prev_tex;
    std::uint8_t* needle;
    const std::uint8_t* rect;
    int x_offset;
};
// Draws the in-between picture of `newer` (its triangles relative to the
// picture's origin) at fraction f of the fit into target_fbo, with what
// `extra` (may be null) adds. The picture is w x h native pixels at scale
// S in base_tex/base_fbo and in the target, both at their origin. 1 on
// success; 0 when the resources could not be made or the size is empty
// (nothing drawn).
int fg_reproject(const FgPrimList* newer, const FgCamFit* fit, double f, unsigned base_tex, unsigned base_fbo,
                 int w, int h, int S, unsigned target_fbo, const FgReprojectExtra* extra = nullptr);
// Appends the two triangles covering (x0, y0)-(x1, y1) to the
// classification vertices (inverse depth 0, class 0, view 0) and adds
// their 6 vertices to *count; 0 when the vertex list cannot grow.
int rp_push_quad(std::uint32_t* count, float x0, float y0, float x1, float y1);
// Creates the programs and buffers once; 1 when they exist.
int rp_resources(void);
// Releases them and the classification target.
void rp_free(void);
