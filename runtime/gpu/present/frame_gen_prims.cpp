// Frame-generation primitive lists (growable arrays of recorded triangles),
// the word hash behind their content and view keys, the fit's default
// parameters and the quaternion-to-matrix conversion.
#include <cstdlib>
#include <cstring>

#include "base/fnv1a.h"
#include "gpu/present/frame_gen_geometry.h"

namespace {

constexpr std::uint32_t kFirstCapacity = 1024;

}  // namespace

// Keeps the array and its capacity, so refilling to the earlier size allocates nothing.
void fg_prims_reset(FgPrimList* list) { list->count = 0; }

void fg_prims_free(FgPrimList* list) {
    std::free(list->prims);
    // Null with zero capacity is a valid empty list; the next add allocates afresh.
    list->prims = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// A successful add may move the array, so pointers into prims don't survive it and prim must not
// be one.
std::int32_t fg_prims_add(FgPrimList* list, const FgPrim* prim) {
    if (list->count == list->capacity) {
        if (list->capacity > UINT32_MAX / 2) return 0;
        const std::uint32_t cap = list->capacity ? list->capacity * 2 : kFirstCapacity;
        // Held apart until checked: a failed realloc leaves the old block allocated and still
        // owned by the list.
        void* grown = std::realloc(list->prims, static_cast<std::size_t>(cap) * sizeof(FgPrim));
        if (!grown) return 0;
        list->prims = static_cast<FgPrim*>(grown);
        list->capacity = cap;
    }
    std::memcpy(&list->prims[list->count], prim, sizeof(FgPrim));
    list->count += 1;
    return 1;
}

// Feeds each word low byte first, so the machine's byte order doesn't matter. Passing an earlier
// result as start continues that hash.
std::uint32_t fg_hash(std::uint32_t start, const std::uint32_t* words, std::uint32_t count) {
    std::uint32_t h = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t w = words[i];
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                       static_cast<std::uint8_t>(w >> 16),
                                       static_cast<std::uint8_t>(w >> 24)};
        h = fnv1a32_update(h, bytes, 4);
    }
    return h;
}

void fg_cam_defaults(FgCamParams* p) {
    p->iterations = 64;
    p->inlier_px = 1.0f;
    p->min_inlier_share = 0.5f;
    p->min_pairs = 24;
    p->max_turn = 0.35f;
    p->max_shift = 0.5f;
    p->object_tol = 0.25f;
    p->allow_partial = 0;
    p->reproject = 0;
}

// q is w, x, y, z and must have unit length; m is filled row by row. For (0.7071, 0, 0, 0.7071),
// m[1] is about -1 and m[3] about 1: a quarter turn from x to y.
void q_to_m(const double q[4], double m[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}
