// Frame-generation geometry: the per-frame list of projected triangles, the
// robust per-view camera fit between two recorded frames (vertex pairing by
// identity, random sampling with a closed-form quaternion absolute-orientation
// solve), the placement of every vertex at an in-between fraction with
// neighbour attachment and welding, the same motion as a matrix for the
// reprojection shader, and the interpolation of flat (HUD) primitives.
//
// Plain functions over caller-owned records, run on the render thread. The
// only allocations are temporary work arrays freed before return and the
// growth of a primitive list. Failures are reported through the fit's
// message and a zero result.
#pragma once

#include <cstdint>

// One recorded triangle: 31 consecutive 32-bit fields.
struct FgPrim {
    std::uint32_t cmd_index;    // index of the drawing command in the frame's list
    std::uint32_t content_key;  // fg_hash of kind, non-positional words and the relative area
    std::uint32_t view_key;     // fg_hash of the relative drawing area
    float area[4];              // relative drawing area x1, y1, x2, y2
    std::uint32_t src_id[3];    // projected-vertex identity per vertex, 0 = none
    float sx[3];                // screen x relative to the displayed area, guest pixels
    float sy[3];                // screen y
    float vpos[3][3];           // view-space x, y, z per vertex
    float proj_h[3];            // projection distance H per vertex
    float depth[3];             // precise depth, 0 when absent or below 1
};
static_assert(sizeof(FgPrim) == 31 * 4, "FgPrim is 31 words");

// A primitive with no projected vertex (HUD, text, backdrops).
inline bool fg_prim_flat(const FgPrim& p) { return !p.src_id[0] && !p.src_id[1] && !p.src_id[2]; }

struct FgPrimList {
    FgPrim* prims;
    std::uint32_t count;
    std::uint32_t capacity;
};

struct FgCamParams {
    std::int32_t iterations;     // random samples per view
    float inlier_px;             // inlier tolerance, screen pixels
    float min_inlier_share;      // smallest share of pairs that must be inliers
    std::int32_t min_pairs;      // fewest pairs (and inliers) a view needs
    float max_turn;              // largest rotation angle, radians
    float max_shift;             // largest translation as a multiple of the median depth
    float object_tol;            // outlier moved less than |z| x this + 1: placed by its own motion
    std::int32_t allow_partial;  // keep fitted views when another fails
    std::int32_t reproject;      // reprojection mode (small-view rule in placement)
};

// Work item of the gather step: a projected vertex of one frame.
struct FgSourcePoint {
    std::uint32_t id;
    float x, y, z;  // view position
    float h;        // projection distance
};

struct FgViewFit {
    std::int32_t view_key;
    std::uint32_t sources;  // points gathered from the second list
    std::uint32_t pairs;
    std::uint32_t inliers;
    std::int32_t ok;
    float area[4];  // of the first primitive of the second list with this key
    double q[4];    // rotation quaternion w, x, y, z (w >= 0)
    double t[3];    // translation
    const char* message;
};

struct FgCamFit {
    std::int32_t ok;
    std::int32_t reproject;
    const char* message;
    std::uint32_t views;
    std::uint32_t primitives;
    std::uint32_t by_camera;
    std::uint32_t by_object;
    std::uint32_t by_neighbour;
    std::uint32_t unchanged;
    std::uint32_t clamped;  // written by fg_cam_place
    std::uint32_t guessed;  // written by fg_cam_place
    FgViewFit view[4];
};

enum : std::uint8_t {
    kFgUnchanged = 0,
    kFgByCamera = 1,
    kFgByObject = 2,
    kFgByNeighbour = 3,
};

// One per vertex of the second list.
struct FgPlacement {
    std::uint8_t kind;   // kFgUnchanged .. kFgByNeighbour
    std::int8_t view;    // index into the fit's views, -1 none
    std::uint8_t exact;  // 1 when among the second-frame points of the fit's pairs
    float first[3];      // position in the first frame (object-placed vertices)
};

// How far displaced geometry uncovers each edge of a view's area, pixels.
struct FgMargin {
    float left, top, right, bottom;
};

void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);
// Appends a copy; 1, or 0 when growing failed (list unchanged).
std::int32_t fg_prims_add(FgPrimList* list, const FgPrim* prim);

// FNV-1a over the bytes of each word, least significant first.
std::uint32_t fg_hash(std::uint32_t start, const std::uint32_t* words, std::uint32_t count);

void fg_cam_defaults(FgCamParams* p);
// Fits second ~= R x first + t per view; placements holds 3 x second->count.
std::int32_t fg_cam_fit(const FgPrimList* first, const FgPrimList* second, const FgCamParams* params,
                        FgCamFit* fit, FgPlacement* placements);
// Displaced screen positions of the second list at fraction f (0 = first
// frame, 1 = second); margins is four rows or null.
void fg_cam_place(const FgPrimList* list, FgCamFit* fit, const FgPlacement* placements, double f, float* xs,
                  float* ys, FgMargin* margins);
// The kind-1 placement as M x p + v for a second-frame position p.
std::int32_t fg_view_affine(const FgCamFit* fit, std::int32_t view, double f, float* m9, float* v3);
// Carries a first-frame position a to its place at fraction f.
std::int32_t fg_view_affine_older(const FgCamFit* fit, std::int32_t view, double f, float* m9, float* v3);
void fg_hud_lerp(const FgPrimList* list, const FgPrimList* other, double f, float* xs, float* ys, float tol);
void fg_hud_match(const FgPrimList* list, const FgPrimList* other, float tol, std::uint8_t* flags);
// Rotation matrix of a unit quaternion (w, x, y, z), row-major.
void q_to_m(const double q[4], double m[9]);
