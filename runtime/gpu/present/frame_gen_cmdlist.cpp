// Frame-generation command lists: the kept records of the four recorded
// frames and the link from each record to its captured primitive.
#include "gpu/present/frame_gen_cmdlist.h"

#include <cmath>
#include <cstring>
#include <new>

#include "gpu/gl/gl_rth.h"

namespace {

// Static storage zeroes overflow, so a list accepts records even before its first fg_cmd_open. The
// four lists are reused, so a reference from fg_cmd_list shows new contents after the next open.
FgCmdList s_lists[4];

bool valid_index(int li) { return li >= 0 && li < 4; }

}  // namespace

bool fg_cmd_wanted(int op) {
    switch (op) {
        case RT_OP_SEMI:
        case RT_OP_MASK:
        case RT_OP_TEXWIN:
        case RT_OP_MODULATION:
        case RT_OP_PERSPECTIVE:
        case RT_OP_FILL:
        case RT_OP_FLAT_TRI:
        case RT_OP_GOURAUD_TRI:
        case RT_OP_TEX_TRI:
        case RT_OP_SHADED_TEX_TRI:
        case RT_OP_FLAT_RECT:
        case RT_OP_TEX_RECT:
        case RT_OP_TEX_RECT_SCALED:
        case RT_OP_LINE:
        case RT_OP_SHADED_LINE:
        case RT_OP_DRAW_AREA:
        case RT_OP_DRAW_OFFSET:
        case RT_OP_WIDE_VIEW:
        case RT_OP_WIDE_TARGET:
        case RT_OP_WIDE_DISABLE:
        case RT_OP_WIDE_CLEAR:
        case RT_OP_WIDE_CLEAR_MARGINS:
        case RT_OP_PROJECTED_TRI:
        case RT_OP_WS_ENV:
        case RT_OP_DEPTH:
        case RT_OP_DITHER:
            return true;
        default:
            return false;
    }
}

bool fg_cmd_triangle_layout(int op, int at[3], int* words) {
    // Each row holds the x words of the three vertices, then the payload's word count. The row is
    // op - RT_OP_FLAT_TRI, so the four opcodes must stay consecutive and in this order.
    static const int kLayout[4][4] = {{0, 2, 4, 7}, {0, 3, 6, 9}, {0, 4, 8, 15}, {0, 5, 10, 19}};
    if (op < RT_OP_FLAT_TRI || op > RT_OP_SHADED_TEX_TRI) return false;
    const int* l = kLayout[op - RT_OP_FLAT_TRI];
    at[0] = l[0], at[1] = l[1], at[2] = l[2];
    *words = l[3];
    return true;
}

void fg_cmd_open(int li, const FgDrawState& start) {
    if (!valid_index(li)) return;
    FgCmdList& l = s_lists[li];
    // clear() keeps the vectors' capacity, so later frames seldom allocate.
    l.data.clear();
    l.entries.clear();
    l.start = start;
    l.overflow = 0;
}

int fg_cmd_add(int li, int op, int arg, const void* payload, std::uint32_t bytes) {
    if (!valid_index(li)) return -1;
    FgCmdList& l = s_lists[li];
    // Overflow sticks until fg_cmd_open, so a list never resumes after a gap.
    if (l.overflow) return -1;
    // data never exceeds the cap, so the subtraction cannot wrap, whereas a sum with a huge bytes
    // could. With 16 bytes left, a 16-byte record fits and a 17-byte one overflows the list.
    if (bytes > kFgCmdMaxBytes - l.data.size()) {
        l.overflow = 1;
        return -1;
    }
    try {
        const std::size_t at = l.data.size();
        l.data.resize(at + bytes);
        if (bytes) std::memcpy(l.data.data() + at, payload, bytes);
        // The payload is kept as an offset because data may move when it grows.
        l.entries.push_back(FgCmdEntry{std::uint16_t(op), std::uint16_t(arg), std::uint32_t(at), bytes, -1});
    } catch (const std::bad_alloc&) {
        l.overflow = 1;
        return -1;
    }
    return int(l.entries.size() - 1);
}

void fg_cmd_link_prims(int li, const FgPrimList* prims) {
    if (!valid_index(li)) return;
    FgCmdList& l = s_lists[li];
    // Clearing first drops links from an earlier call; null prims leaves every entry at -1.
    for (FgCmdEntry& e : l.entries) e.prim = -1;
    for (std::uint32_t i = 0; prims && i < prims->count; ++i) {
        const std::uint32_t at = prims->prims[i].cmd_index;
        // If two primitives carry the same command index, the later one wins.
        if (at < l.entries.size()) l.entries[at].prim = std::int32_t(i);
    }
}

const FgCmdList& fg_cmd_list(int li) { return s_lists[valid_index(li) ? li : 0]; }

std::uint32_t fg_cmd_word(const FgCmdList& list, const FgCmdEntry& e, int i) {
    // A 28-byte payload has words 0 to 6: word 6 ends at byte 28, word 7 would end at 32 and gives
    // 0.
    if (i < 0 || std::uint32_t(i) * 4 + 4 > e.bytes) return 0;
    std::uint32_t v;
    std::memcpy(&v, list.data.data() + e.offset + std::uint32_t(i) * 4, 4);
    return v;
}

// Needs fg_cmd_link_prims to have run on this list, since entries with prim -1 are skipped.
double fg_unplaced_share(const FgCmdList& list, const FgPrimList& prims, const FgCamFit& fit) {
    double largest = 0.0;
    for (std::uint32_t v = 0; v < fit.views && v < 4; ++v) {
        const float* a = fit.view[v].area;
        if (fit.view[v].ok) largest = std::fmax(largest, double(a[2] - a[0]) * double(a[3] - a[1]));
    }
    if (largest <= 0.0) return 0.0;
    bool scene = false;
    double sum = 0.0;
    for (const FgCmdEntry& e : list.entries) {
        const bool tri =
            (e.op >= RT_OP_FLAT_TRI && e.op <= RT_OP_SHADED_TEX_TRI) || e.op == RT_OP_PROJECTED_TRI;
        if (!tri || e.prim < 0 || std::uint32_t(e.prim) >= prims.count) continue;
        const FgPrim& p = prims.prims[e.prim];
        // One sourced vertex is enough to make a triangle part of the scene.
        if (p.src_id[0] || p.src_id[1] || p.src_id[2]) {
            scene = true;
            continue;
        }
        if (!scene || (p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f)) continue;
        const float w =
            std::fmax(std::fmax(p.sx[0], p.sx[1]), p.sx[2]) - std::fmin(std::fmin(p.sx[0], p.sx[1]), p.sx[2]);
        const float h =
            std::fmax(std::fmax(p.sy[0], p.sy[1]), p.sy[2]) - std::fmin(std::fmin(p.sy[0], p.sy[1]), p.sy[2]);
        // A 200 x 2 strip counts by its width and a 30 x 30 triangle by both sides; 100 x 20 does
        // not count.
        if (!(w > 160.0f || h > 120.0f || (w >= 24.0f && h >= 24.0f))) continue;
        const double cross = double(p.sx[1] - p.sx[0]) * double(p.sy[2] - p.sy[0]) -
                             double(p.sx[2] - p.sx[0]) * double(p.sy[1] - p.sy[0]);
        // Half the absolute cross product is the area for either winding. Overlaps add up and
        // nothing is clipped, so the share can exceed 1.
        sum += std::fabs(cross) * 0.5;
    }
    return sum / largest;
}
