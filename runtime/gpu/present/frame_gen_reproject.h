// Frame-generation reprojection helpers: the raw triangle captures of the
// frame being recorded and their conversion into a frame list's primitives
// (only what overlaps the displayed rectangle), the depth scale of a list's
// precise depths, and the test that tells a self-moving primitive from
// geometry carried by the camera.
#pragma once

#include <cstdint>

#include "gpu/present/frame_gen_geometry.h"

// One drawn triangle as the render thread captured it; positions are VRAM
// pixels.
struct FgRawCapture {
    std::uint32_t id;         // primitive id in the frame
    std::uint32_t hash_word;  // content hash of the non-positional words
    std::uint32_t src_id[3];  // projected-vertex identity per vertex, 0 = none
    float sx[3], sy[3];       // screen vertices
    float vpos[3][3];         // view-space positions
    float proj_h[3];          // projection distances
    float depth[3];           // precise depths, 0 = none
    std::int32_t box[4];      // bounding box x0, y0, x1, y1 (inclusive)
    std::int32_t area[4];     // drawing area x1, y1, x2, y2
};

void fg_capture_reset(void);
// Appends a capture; 0 when the store cannot grow.
int fg_capture_add(const FgRawCapture* c);
// Converts the captures overlapping the rectangle into list primitives,
// relative to its origin; 0 when the list could not grow (it stops there).
int fg_capture_convert(FgPrimList* list, int x, int y, int w, int h);

// Median ratio of precise depth to view depth over the list's vertices
// where both are at least 1; 1.0 with fewer than 16 samples.
double rp_pz_scale(const FgPrimList* list);
// Whether a triangle with all three vertices tracked in `view` moved by
// itself between the frames: its older view positions, carried by the
// view's fitted camera motion, miss the newer ones by more than
// 0.04 x (|z| + 1).
int rp_is_car(const FgCamFit* fit, int view, const float older[3][3], const float newer[3][3]);
// Where a self-moving primitive of the newer frame is at fraction f, for
// redrawing it over a reprojected picture: only when its three vertices
// were placed by their own motion (their first-frame view positions in
// the placements), that motion is not the view's camera motion
// (rp_is_car), and its screen box is at most 96 x 64. Each vertex moves
// perspective-correctly: its view position is interpolated from the first
// frame's and the screen position follows the projection. 1 with the
// positions (relative to the picture); 0 when it is not redrawn, or when
// a depth would fall below 1.
int rp_mover_place(const FgPrim* p, const FgPlacement pl[3], const FgCamFit* fit, double f, float xs[3],
                   float ys[3]);
