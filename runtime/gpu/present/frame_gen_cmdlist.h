// Frame-generation command lists: the drawing records of each of the four
// recorded frames, copied as the render thread executes them, with the
// drawing state the frame started from, so that an in-between frame can
// replay the base frame's drawing with its triangles moved.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/present/frame_gen_geometry.h"

// The drawing state at the start of a recorded frame.
struct FgDrawState {
    std::int32_t semi_en, semi_mode;
    std::int32_t mask_set, mask_check;
    std::int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    std::int32_t mod_r, mod_g, mod_b, mod_raw;
    std::int32_t area[4];
    std::int32_t off_x, off_y;
    std::int32_t ws_env[3];  // flat backdrop, local viewport width, full composite
    std::int32_t wide_cur, wide_base;  // drawing into a wide surface, and its key
    std::int32_t view[4];              // split view: enabled, shift, left and right padding
};

struct FgCmdEntry {
    std::uint16_t op, arg;
    std::uint32_t offset, bytes;  // payload in the list's data
    std::int32_t prim;            // index of the entry's primitive, -1 none
};

struct FgCmdList {
    std::vector<std::uint8_t> data;
    std::vector<FgCmdEntry> entries;
    FgDrawState start;
    std::int32_t overflow;  // a record could not be kept: the list is not replayable
};

// The largest payload a list keeps in all (a frame beyond it is not
// replayed).
constexpr std::uint32_t kFgCmdMaxBytes = 16u << 20;

// Whether records of this opcode are kept (drawing and the state it reads).
bool fg_cmd_wanted(int op);
// Empties list li (0..3) and sets its start state.
void fg_cmd_open(int li, const FgDrawState& start);
// Appends a record; its entry index, or -1 when it could not be kept (the
// list then overflows).
int fg_cmd_add(int li, int op, int arg, const void* payload, std::uint32_t bytes);
// Points each entry at its primitive in `prims` (by the primitives'
// command index); entries without one get -1.
void fg_cmd_link_prims(int li, const FgPrimList* prims);
const FgCmdList& fg_cmd_list(int li);
// Reads 32-bit word i of an entry's payload (0 past its end).
std::uint32_t fg_cmd_word(const FgCmdList& list, const FgCmdEntry& e, int i);
// The position words (x; y follows) of the three vertices of a triangle
// record (ops 9 to 12) and its payload words; false for other ops.
bool fg_cmd_triangle_layout(int op, int at[3], int* words);

// The share of the largest fitted view's area covered by flat (sourceless)
// triangles drawn after the frame's first sourced (3D) triangle: those the
// camera cannot place, such as menus over the scene. Triangles whose three
// depths are all 1 or more, and small ones (at most 160 x 120 and under 24
// pixels in either direction), do not count. 0 without a fitted area.
double fg_unplaced_share(const FgCmdList& list, const FgPrimList& prims, const FgCamFit& fit);
