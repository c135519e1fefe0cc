// The ordering-table pre-pass: before the DMA sends a frame's linked list,
// walk it once, record every node and every polygon or rectangle as a
// candidate HUD item, keep the top-rank items with their backing panels and
// enclosed parts, and join them into groups with a common anchor. While the
// DMA sends the list each node is checked against what the pre-pass saw;
// any difference drops the result for the rest of the transfer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "devices/dma_neighbours.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "psx_memory.h"

// Turns one linked list into a short table of HUD items with anchors, which the drawing code then
// looks up packet by packet. gpu_ws_prepass_linked_list must run before the transfer: it fills the
// item and node tables, then selects, compacts, groups and anchors. During the transfer
// gpu_ws_take_linked_list_header checks nodes and moves the live rank on, and ws_auto_ui_item
// matches the executing command to an item. These steps share the global tables, whose entries
// count only below their counters, and a generation number that tells the sorted node index when
// to rebuild. A mismatch empties the tables, so later lookups find nothing until the next
// pre-pass.
WsUiItem ws_ui_prepass[kWsUiMaxItems];
uint32_t ws_ui_prepass_count = 0;
WsUiNode ws_ui_prepass_nodes[kWsUiMaxNodes];
uint32_t ws_ui_prepass_node_count = 0;
int32_t ws_ui_prepass_gen = 1;
// 0xFFFF means no rank, both here and in gp0_ot_rank: no empty node has been passed yet.
uint16_t ws_ui_prepass_rank = 0xFFFF;
int32_t ws_auto_ui_dense = 0;
uint16_t gp0_ot_rank = 0xFFFF;
// Indexed by the reason given to drop_result: 1 command changed, 2 node not recorded, 3 header
// changed, 4 word count changed, 5 packet words changed. The pre-pass does not reset these, unlike
// s_reject.
uint32_t ws_ui_stale_why[6];
uint32_t ws_ui_stale_addr = 0;

namespace {

// Indexes s_reject. The last two count items that were kept by an exception, not rejected ones.
enum Reject { kOpcode, kNotAxis, kDegenerate, kTooBig, kCap, kRank, kStale, kBackingPanels, kEnclosedParts };
uint32_t s_reject[9];

// An item that compact threw away, remembered only for the JSON report.
struct RankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t op;
};
RankDrop s_rankdrop[8];
uint32_t s_rankdrop_count = 0;

// Node indices sorted by key for ws_ui_prepass_find_node. They hold only while the generation and
// count stored beside them match the node table.
uint16_t s_order[kWsUiMaxNodes];
int32_t s_order_gen = 0;
uint32_t s_order_count = 0;

// Scratch of one pre-pass (not reentrant).
uint8_t s_keep[kWsUiMaxItems];
// Vertical extent of each group, stored at the index of its root item; other slots carry no group
// value.
int32_t s_run_y0[kWsUiMaxItems], s_run_y1[kWsUiMaxItems];
WsUiGroupRecord s_records[kWsUiMaxItems];
// A header holds its word count in eight bits, so a packet has at most 255 words and fits.
uint32_t s_words[256];
// Horizontal extent per group root. ws_ui_group_assign and mark_shared_items both overwrite it, so
// neither may rely on values left by the other.
int64_t s_group_lo[kWsUiMaxItems], s_group_hi[kWsUiMaxItems];

// Upper bound on links followed, so that a list linking back to itself cannot hold the walk
// forever.
constexpr uint32_t kLinkAllowance = 0x40001;
constexpr int kJoinGap = 24;

// State of one walk. The area edges follow the list's own drawing-area commands, rank is that of
// the current node, and top is the highest rank that held a drawing command. disp_h may be 0,
// while H then falls back to 240.
struct Context {
    int vx, dw, H, disp_h;
    int32_t area_left, area_right;
    uint16_t rank, top;
    uint32_t candidates;
};

int display_height() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.height;
}

// The generation moves on as well, otherwise a sorted index built earlier could pass for current.
void clear_result() {
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_gen += 1;
}

// Quad vertex words by texture and shading, and the triangle word step.
void polygon_box(const uint32_t *w, uint8_t op, int *minx, int *maxx, int *miny, int *maxy,
                 uint8_t *not_axis) {
    // Bits of the opcode tell the layout. Texture and shading each put one more word between
    // vertices.
    const bool quad = op & 0x08, tex = op & 0x04, gour = op & 0x10;
    int idx[4];
    int n;
    if (quad) {
        // Vertex words are 1, 2, 3, 4 for a plain quad, 1, 3, 5, 7 with either texture or shading,
        // and 1, 4, 7, 10 with both. The last index is why examine_packet must copy up to 12
        // words.
        const int s = tex && gour ? 3 : (tex || gour ? 2 : 1);
        for (int i = 0; i < 4; ++i) idx[i] = 1 + s * i;
        n = 4;
    } else {
        const int s = 1 + (tex ? 1 : 0) + (gour ? 1 : 0);
        for (int i = 0; i < 3; ++i) idx[i] = 1 + s * i;
        n = 3;
    }
    int xs[4], ys[4];
    for (int i = 0; i < n; ++i) parse_vertex11(w[idx[i]], &xs[i], &ys[i]);
    *minx = *maxx = xs[0];
    *miny = *maxy = ys[0];
    for (int i = 1; i < n; ++i) {
        *minx = std::min(*minx, xs[i]);
        *maxx = std::max(*maxx, xs[i]);
        *miny = std::min(*miny, ys[i]);
        *maxy = std::max(*maxy, ys[i]);
    }
    // A triangle is marked but not counted as rejected; only quads that fail the axis test raise
    // the counter. Marked items still get recorded, because select_items may keep them as enclosed
    // parts.
    if (!quad) {
        *not_axis = 1;
    } else if (!ws_axis_aligned_quad(xs, ys)) {
        *not_axis = 1;
        s_reject[kNotAxis] += 1;
    }
}

uint32_t group_key(const uint32_t *w, uint8_t op, int y, int h) {
    const int c = y + h / 2;
    const uint32_t band = c < 0 ? 0 : (uint32_t(c / 24) * 8) & 0xFF;
    const uint32_t clut = w[2] >> 16;
    if (op >= 0x60) {
        const uint32_t v = (clut * 0x9E3779B1u) ^ band;
        // The result is never 0: v ^ 2 is 0 only for v == 2, and that case yields 1. The textured
        // polygon case below does the same with 1.
        return v == 2 ? 1 : v ^ 2;
    }
    if (op & 0x04) {
        // The texture page sits in the second vertex's texture word, one word later when the
        // polygon is shaded. The shift and mask keep its low nine bits.
        const uint32_t texpage = w[(op & 0x10) ? 5 : 4] >> 16;
        const uint32_t v = (clut * 0x9E3779B1u) ^ band ^ ((texpage << 11) & 0xFF800u);
        return v == 1 ? 1 : v ^ 1;
    }
    // Untextured polygons have only the band to go by. It is a multiple of 8, so flipping bit 0
    // cannot give 0.
    return c < 0 ? 1 : band ^ 1;
}

// Measures one command and appends it as an item. The caller must have checked that the table has
// room, and w must hold 12 words with zeros past the command's end. A rejected command returns
// before the counter moves, so no half-filled item becomes visible.
void consider(Context &cx, const uint32_t *w, uint32_t count, uint32_t address) {
    const uint8_t op = uint8_t(w[0] >> 24);
    int minx, maxx, miny, maxy;
    uint8_t not_axis = 0;
    if (op >= 0x20 && op <= 0x3F) {
        polygon_box(w, op, &minx, &maxx, &miny, &maxy, &not_axis);
    } else if (op >= 0x60 && op <= 0x7F) {
        int x, y, bw, bh;
        parse_vertex11(w[1], &x, &y);
        // Bits 3 and 4 of the opcode choose a fixed size of 1, 8 or 16; 0 means the size is in the
        // packet.
        switch ((op >> 3) & 3) {
            case 1:
                bw = bh = 1;
                break;
            case 2:
                bw = bh = 8;
                break;
            case 3:
                bw = bh = 16;
                break;
            default:
                if (op & 0x04) {
                    // Textured sizes wrap through the masks, so a width of 1024 becomes 0 and is
                    // dropped as degenerate below.
                    bw = int(w[3] & 0x3FF);
                    bh = int((w[3] >> 16) & 0x1FF);
                } else {
                    // Untextured sizes clamp instead: a width of 1024 or more becomes 1023, and a
                    // height above 511 becomes 511.
                    bw = (w[2] & 0xFC00) ? 1023 : int(w[2] & 0xFFFF);
                    bh = std::min(int(w[2] >> 16), 511);
                }
        }
        if (bw == 0 || bh == 0) {
            s_reject[kDegenerate] += 1;
            return;
        }
        minx = x;
        maxx = x + bw;
        miny = y;
        maxy = y + bh;
    } else {
        s_reject[kOpcode] += 1;
        return;
    }
    const int bw = maxx - minx, bh = maxy - miny;
    // Background layers and fades are not HUD. With a 320 wide display the tolerance is 5 pixels,
    // so a box from 5 to 315 already spans the screen.
    const bool spans = minx <= cx.vx + cx.dw / 64 && maxx >= cx.vx + cx.dw - cx.dw / 64;
    // A box that does not span is still too big when it exceeds half the width and a quarter of
    // the height, which is 160 by 60 on a 320 by 240 display.
    if (spans || (bw > cx.dw / 2 && bh > cx.H / 4)) {
        s_reject[kTooBig] += 1;
        return;
    }
    WsUiItem &it = ws_ui_prepass[ws_ui_prepass_count];
    it = WsUiItem{};
    it.key = group_key(w, op, miny, bh);
    // x is stored relative to the display's left edge, while y stays as the packet gave it.
    // anchor_items adds the display x back to the anchor only.
    it.x = minx - cx.vx;
    it.w = bw;
    it.y = it.y2 = miny;
    it.h = it.h2 = bh;
    it.root = ws_ui_prepass_count;
    it.src = psx_gpu_packet_key(address);
    it.rank = cx.rank;
    it.op = op;
    // Uses the area in force at this point of the list, not at its end. Both edges are inclusive,
    // hence the + 1.
    it.full_width_area = cx.area_right - cx.area_left + 1 >= cx.dw;
    it.not_axis = not_axis;
    it.word_count = count;
    // Covers just the words passed in, at most 12. ws_auto_ui_item later tests the executing
    // command against this count and fingerprint.
    it.fingerprint = ws_packet_fingerprint(w, count);
    ws_ui_prepass_count += 1;
}

// The commands of one packet of n words (already read into s_words).
void examine_packet(Context &cx, uint32_t node, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        // Each word's address is resolved on its own, since the resolver need not map a packet's
        // words as one plain run.
        const uint32_t address = psx_mod_gpu_dma_resolve_address(node + 4 + 4 * i);
        const uint32_t op = psx_read_word(address) >> 24;
        const int count = gpu_gp0_command_word_count(op);
        // Stops at a command of unknown length, at one that runs past the packet, and at an image
        // upload, whose pixel data would otherwise be read as commands.
        if (count < 1 || i + uint32_t(count) > n || (op >= 0xA0 && op <= 0xBF)) return;
        // 0xFFFF has to be replaced explicitly, because std::max would hold on to it. Commands
        // that consider later rejects raise top too.
        if (op >= 0x20 && op <= 0x7F && cx.rank != 0xFFFF)
            cx.top = cx.top == 0xFFFF ? cx.rank : std::max(cx.top, cx.rank);
        uint32_t cmd[12] = {};
        const int copy = std::min(count, 12);
        for (int k = 0; k < copy; ++k) cmd[k] = s_words[i + uint32_t(k)];
        cmd[0] = (cmd[0] & 0x00FFFFFFu) | (op << 24);
        // Commands ahead of the first empty node have no rank and never become candidates.
        if (cx.rank != 0xFFFF) {
            cx.candidates += 1;
            if (ws_ui_prepass_count >= uint32_t(kWsUiMaxItems))
                s_reject[kCap] += 1;
            else
                consider(cx, cmd, uint32_t(copy), address);
        }
        // Done even for unranked nodes, so that items further on see the right drawing area. The
        // low ten bits are the x coordinate.
        if (op == 0xE3) cx.area_left = int32_t(cmd[0] & 0x3FF);
        if (op == 0xE4) cx.area_right = int32_t(cmd[0] & 0x3FF);
        i += uint32_t(count);
    }
}

// Shared edges count as enclosed, so a panel exactly as large as its content qualifies.
bool encloses(const WsUiItem &a, const WsUiItem &b) {
    return a.x <= b.x && a.x + a.w >= b.x + b.w && a.y2 <= b.y2 && a.y2 + a.h2 >= b.y2 + b.h2;
}

bool touches(const WsUiItem &a, const WsUiItem &b) {
    if (!(a.x < b.x + b.w && b.x < a.x + a.w)) return false;
    int gap = 0;
    if (b.y2 >= a.y2 + a.h2)
        gap = b.y2 - (a.y2 + a.h2);
    else if (a.y2 >= b.y2 + b.h2)
        gap = a.y2 - (b.y2 + b.h2);
    return gap <= 4;
}

// Untextured quads, flat or shaded, and untextured rectangles of free size: the shapes that can
// back other items.
bool panel_opcode(uint8_t op) {
    return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
}

// Sets s_keep for each item in three steps: axis-aligned items of the top rank, then parts from
// the next lower rank that back or adjoin them, then rotated or triangular top-rank pieces lying
// within what was kept.
void select_items(const Context &cx) {
    const uint32_t n = ws_ui_prepass_count;
    const uint16_t top = ws_ui_prepass_rank;
    int32_t m = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        s_keep[i] = it.rank == top && !it.not_axis;
        // m becomes the nearest rank below the top that has an axis-aligned item, or stays -1 when
        // there is none.
        if (!it.not_axis && it.rank < top && int32_t(it.rank) > m) m = it.rank;
    }
    if (m >= 0) {
        const int H4 = cx.disp_h != 0 ? cx.disp_h / 4 : 60;
        // Repeats because a newly kept item can itself bring in a neighbour. Each further round
        // needs at least one new mark, so the loop ends.
        for (bool marked = true; marked;) {
            marked = false;
            for (uint32_t q = 0; q < n; ++q) {
                const WsUiItem &it = ws_ui_prepass[q];
                if (s_keep[q] || it.rank != m || it.not_axis) continue;
                const bool panel = panel_opcode(it.op);
                // A wide item that is no panel cannot qualify. A wide panel can, but only by
                // enclosing a kept item, as the touch rule below also demands a narrow one.
                if (it.w > cx.dw / 4 && !panel) continue;
                bool mark = false;
                for (uint32_t k = 0; k < n && !mark; ++k) {
                    if (!s_keep[k]) continue;
                    const WsUiItem &o = ws_ui_prepass[k];
                    if (panel && encloses(it, o))
                        mark = true;
                    else if (it.w <= cx.dw / 4 && it.h2 <= H4 && touches(it, o))
                        mark = true;
                }
                if (mark) {
                    s_keep[q] = 1;
                    s_reject[kBackingPanels] += 1;
                    marked = true;
                }
            }
        }
    }
    for (uint32_t q = 0; q < n; ++q) {
        const WsUiItem &it = ws_ui_prepass[q];
        if (it.rank != top || !it.not_axis) continue;
        bool any = false;
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const WsUiItem &o = ws_ui_prepass[k];
            if (!s_keep[k] || o.not_axis) continue;
            // Only strict overlap counts, and covers must be axis-aligned, so pieces kept by this
            // loop do not help to keep others.
            if (!(o.x < it.x + it.w && it.x < o.x + o.w && o.y2 < it.y2 + it.h2 && it.y2 < o.y2 + o.h2))
                continue;
            if (!any) {
                x0 = o.x, x1 = o.x + o.w, y0 = o.y2, y1 = o.y2 + o.h2;
                any = true;
            } else {
                x0 = std::min(x0, o.x), x1 = std::max(x1, o.x + o.w);
                y0 = std::min(y0, o.y2), y1 = std::max(y1, o.y2 + o.h2);
            }
        }
        // The test uses the box around the overlapping items, not their actual area: kept items at
        // x 0 to 20 and 30 to 50 cover a piece from 10 to 40.
        if (any && x0 <= it.x && x1 >= it.x + it.w && y0 <= it.y2 && y1 >= it.y2 + it.h2) {
            s_keep[q] = 1;
            s_reject[kEnclosedParts] += 1;
        }
    }
}

// Moves kept items down in list order, which the neighbour rule of ws_ui_group_assign depends on.
// Roots still hold positions from before the move until anchor_items replaces them.
void compact(const Context &cx) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        if (s_keep[i]) {
            if (kept != i) ws_ui_prepass[kept] = it;
            kept += 1;
        } else if (s_rankdrop_count < 8) {
            s_rankdrop[s_rankdrop_count++] = RankDrop{it.x, it.y2, it.w, it.h2, it.rank, it.op};
        }
    }
    ws_ui_prepass_count = kept;
    // The difference also contains candidates that consider or the table limit turned away.
    s_reject[kRank] = cx.candidates - kept;
}

int decide_dense() {
    if (ws_ui_prepass_count < 32) return 0;
    if (ws_gte_game_mode_cfg) return 0;
    if (ws_local_viewport_cfg && ws_local_viewport_native) {
        // A split screen seen lately leaves its halves' HUD crowded.
        if (split_recent_left_age > 8 || split_recent_right_age > 8) return 1;
        // Without an address or values the gate cannot be asked and the layout counts as not
        // dense; otherwise a matching gate means not dense and a failing one dense.
        if (ws_local_viewport_state_addr == 0 || ws_local_viewport_state_value_count == 0) return 0;
        return ws_gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_values,
                               ws_local_viewport_state_value_count)
                   ? 0
                   : 1;
    }
    return 1;
}

// On a split screen drawn by a projection mode, a small group that only
// the full-width drawing area reaches and that straddles the middle of the
// screen is drawn once for each half, anchored at the middle.
void mark_shared_items(const Context &cx) {
    // Must run after anchor_items, since it needs the final roots and overwrites the anchors of
    // the groups it accepts.
    if (!ws_local_viewport_cfg || ws_mode_now() == 2 || !gpu_last_frame_vertical_split_screen()) return;
    const uint32_t n = ws_ui_prepass_count;
    for (uint32_t i = 0; i < n; ++i) {
        s_group_lo[i] = cx.dw, s_group_hi[i] = 0;
        s_run_y0[i] = cx.H, s_run_y1[i] = 0;
        // s_keep is reused here as a flag per root that stays 1 only while each member had a
        // full-width drawing area.
        s_keep[i] = 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        const uint32_t r = it.root < n ? it.root : i;
        s_group_lo[r] = std::min<int64_t>(s_group_lo[r], it.x);
        s_group_hi[r] = std::max<int64_t>(s_group_hi[r], int64_t(it.x) + it.w);
        s_run_y0[r] = std::min(s_run_y0[r], it.y);
        s_run_y1[r] = std::max(s_run_y1[r], it.y + it.h);
        s_keep[r] &= it.full_width_area;
    }
    const int64_t half = cx.dw / 2;
    for (uint32_t i = 0; i < n; ++i) {
        WsUiItem &it = ws_ui_prepass[i];
        const uint32_t r = it.root < n ? it.root : i;
        const int64_t left = s_group_lo[r], right = s_group_hi[r];
        // With a width of 320 a group from 130 to 190 straddles 160 and passes. One that merely
        // ends or starts at 160 does not.
        if (!s_keep[r] || left >= half || right <= half) continue;
        if (right - left > half || int64_t(s_run_y1[r]) - s_run_y0[r] > cx.H / 4) continue;
        it.shared = 1;
        it.anchor = ws_disp_x() + int32_t(half);
    }
}

void anchor_items(const Context &cx) {
    const uint32_t n = ws_ui_prepass_count;
    for (uint32_t i = 0; i < n; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        // Grouping works on copies in display-relative x; the display's x is added when the
        // anchors are copied back.
        s_records[i] = WsUiGroupRecord{it.key, it.x, it.w, it.y, it.h, it.anchor, it.root};
    }
    ws_ui_group_assign(s_records, n, cx.dw, ws_auto_ui_dense, ws_auto_ui_in_place);
    const int dx = ws_disp_x();
    for (uint32_t i = 0; i < n; ++i) {
        ws_ui_prepass[i].anchor = dx + s_records[i].anchor;
        ws_ui_prepass[i].root = s_records[i].root;
        s_run_y0[i] = 0x7FFFFFFF;
        s_run_y1[i] = int32_t(0x80000000u);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        // ws_ui_group_assign leaves the records alone when the width is not positive, so a root
        // may lie outside the compacted table; the item then stands for itself.
        const uint32_t r = it.root < n ? it.root : i;
        s_run_y0[r] = std::min(s_run_y0[r], it.y);
        s_run_y1[r] = std::max(s_run_y1[r], it.y + it.h);
    }
    const int half = cx.disp_h != 0 ? cx.disp_h / 2 : 120;
    for (uint32_t i = 0; i < n; ++i) {
        WsUiItem &it = ws_ui_prepass[i];
        const uint32_t r = it.root < n ? it.root : i;
        int32_t top = s_run_y0[r], bottom = s_run_y1[r];
        if (top > bottom) top = it.y, bottom = it.y + it.h;
        // A group in the upper half holds on to its top edge, one in the lower half to its bottom.
        // On 240 lines, 10 to 30 gives 10 and 200 to 220 gives 220.
        it.anchor_y = (top + bottom) / 2 < half ? top : bottom;
    }
}

// Follows parents to the root and shortens the path on the way, which keeps later searches quick.
// It needs parent chains without loops, and linking root to root ensures that.
uint32_t find_root(uint64_t *parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = uint32_t(parent[i]);
    }
    return i;
}

// Picks left edge, middle or right edge by the third holding the centre, multiplied out to avoid
// rounding. For width 320, x 20 and w 40 give 240, below 640, so 0; x 150 and w 20 give 960, so
// 160; x 280 and w 30 give 1770, above 1280, so 320.
int thirds(int64_t x, int64_t w, int disp_w) {
    const int64_t t = 3 * (2 * x + w);
    return t < 2 * int64_t(disp_w) ? 0 : t > 4 * int64_t(disp_w) ? disp_w : disp_w / 2;
}

// Gap between two ranges, 0 when they touch or overlap.
int32_t range_gap(int32_t a, int32_t aw, int32_t b, int32_t bw) {
    if (b >= a + aw) return b - (a + aw);
    if (a >= b + bw) return a - (b + bw);
    return 0;
}

void drop_result(uint32_t reason, uint32_t key) {
    ws_ui_stale_why[reason] += 1;
    s_reject[kStale] += 1;
    ws_ui_stale_addr = key;
    ws_ui_drop_result();
}

}  // namespace

// Also clears the item count, which the validators test first, so one mismatch is counted once and
// the rest of the transfer skips the checks.
void ws_ui_drop_result(void) {
    ws_ui_prepass_gen += 1;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
    ws_auto_ui_dense = 0;
}

int ws_ui_anchor_for_bounds(int x, int w, int disp_w) { return thirds(x, w, disp_w); }

// Joins records into groups with union-find and writes a common root and anchor to each member.
// Records must be in list order. Null, empty or zero-width input leaves them unchanged.
void ws_ui_group_assign(WsUiGroupRecord *records, uint32_t count, int disp_w, int dense, int in_place) {
    if (!records || count == 0 || disp_w <= 0) return;
    // In a dense layout nothing is joined and each record is anchored at the middle.
    if (dense) {
        for (uint32_t i = 0; i < count; ++i) {
            records[i].root = i;
            records[i].anchor = disp_w >> 1;
        }
        return;
    }
    uint64_t *parent = new (std::nothrow) uint64_t[count];
    // Without memory each record becomes its own group, anchored by its own box.
    if (!parent) {
        for (uint32_t i = 0; i < count; ++i) {
            records[i].root = i;
            records[i].anchor =
                in_place ? records[i].x + records[i].w / 2 : thirds(records[i].x, records[i].w, disp_w);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) parent[i] = i;
    for (uint32_t i = 0; i < count; ++i) {
        const WsUiGroupRecord &r = records[i];
        for (uint32_t j = i + 1; j < count; ++j) {
            const WsUiGroupRecord &s = records[j];
            const bool x_overlap = r.x < s.x + s.w && s.x < r.x + r.w;
            const int32_t hgap = range_gap(r.x, r.w, s.x, s.w);
            const int32_t vgap = range_gap(r.y, r.h, s.y, s.h);
            const bool same = r.key == s.key;
            // Items stacked in the same column join when close or of equal key, however far apart.
            // Side by side, equal keys join across up to 24 pixels, while different keys also need
            // to be direct neighbours in the list and within 4 lines.
            bool join;
            if (x_overlap)
                join = vgap <= 4 || same;
            else if (same)
                join = hgap <= kJoinGap;
            else
                join = j == i + 1 && hgap <= kJoinGap && vgap <= 4;
            if (!join) continue;
            const uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
            if (ri != rj) parent[rj] = ri;
        }
    }
    // Every record's root, then each group's x extent gathered at its root.
    for (uint32_t i = 0; i < count; ++i) parent[i] = find_root(parent, i);
    // Up to kWsUiMaxItems records read extents gathered once below. Larger inputs do not fit the
    // scratch arrays and scan the records for each call.
    const auto extent = [&](uint32_t i, int64_t *lo, int64_t *hi) {
        if (count <= uint32_t(kWsUiMaxItems)) {
            *lo = s_group_lo[parent[i]];
            *hi = s_group_hi[parent[i]];
            return;
        }
        *lo = records[i].x, *hi = int64_t(records[i].x) + records[i].w;
        for (uint32_t k = 0; k < count; ++k) {
            if (parent[k] != parent[i]) continue;
            *lo = std::min<int64_t>(*lo, records[k].x);
            *hi = std::max<int64_t>(*hi, int64_t(records[k].x) + records[k].w);
        }
    };
    if (count <= uint32_t(kWsUiMaxItems)) {
        for (uint32_t i = 0; i < count; ++i) s_group_lo[i] = INT64_MAX, s_group_hi[i] = INT64_MIN;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t r = uint32_t(parent[i]);
            s_group_lo[r] = std::min<int64_t>(s_group_lo[r], records[i].x);
            s_group_hi[r] = std::max<int64_t>(s_group_hi[r], int64_t(records[i].x) + records[i].w);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        int64_t lo, hi;
        extent(i, &lo, &hi);
        // A group from 20 to 80 on a 320 wide display gets 50 in place, otherwise 0, as its centre
        // lies in the left third.
        records[i].anchor = in_place ? int32_t(lo + (hi - lo) / 2) : thirds(lo, hi - lo, disp_w);
        records[i].root = uint32_t(parent[i]);
    }
    delete[] parent;
}

// Finds a node by binary search, sorting first if the table changed since the last call. Returns
// null for an unknown key, else a pointer into the node table that the next pre-pass overwrites.
const WsUiNode *ws_ui_prepass_find_node(uint32_t key) {
    const uint32_t n = ws_ui_prepass_node_count;
    if (s_order_gen != ws_ui_prepass_gen || s_order_count != n) {
        for (uint32_t i = 0; i < n; ++i) s_order[i] = uint16_t(i);
        std::sort(s_order, s_order + n, [](uint16_t a, uint16_t b) {
            const uint32_t ka = ws_ui_prepass_nodes[a].key, kb = ws_ui_prepass_nodes[b].key;
            // Equal keys stay in recorded order, so the search returns the node seen first.
            return ka != kb ? ka < kb : a < b;
        });
        s_order_gen = ws_ui_prepass_gen;
        s_order_count = n;
    }
    const uint16_t *it = std::lower_bound(
        s_order, s_order + n, key, [](uint16_t a, uint32_t k) { return ws_ui_prepass_nodes[a].key < k; });
    if (it == s_order + n || ws_ui_prepass_nodes[*it].key != key) return nullptr;
    return &ws_ui_prepass_nodes[*it];
}

// Returns the item for the command being executed, or null when squeezing is off, the source is
// unknown or no item has its key. If the key fits but the words differ, memory changed after the
// pre-pass and the whole result is dropped.
const WsUiItem *ws_auto_ui_item(void) {
    if (!ws_auto_ui_squash || !ws_squeeze_active()) return nullptr;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu) return nullptr;
    const uint32_t key = psx_gpu_packet_key(src);
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        if (it.src != key) continue;
        if (ws_command_matches(it.word_count, it.fingerprint)) {
            ws_auto_ui_candidate_count += 1;
            return &it;
        }
        drop_result(1, key);
        return nullptr;
    }
    return nullptr;
}

extern "C" {

void gpu_ws_begin_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = 0xFFFF; }
// The narrowing turns -1 into 0xFFFF, that is, no rank.
void gpu_ws_restore_linked_list_rank(int32_t rank) { gp0_ot_rank = uint16_t(rank); }

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count) {
    if (word_count != 0) return;
    // Must count as the pre-pass does, where only empty nodes advance the rank.
    gp0_ot_rank = gp0_ot_rank == 0xFFFF ? 0 : uint16_t(gp0_ot_rank + 1);
}

void gpu_ws_prepass_linked_list(uint32_t start) {
    // The old result is cleared before the activity test, so turning the feature off cannot leave
    // items from an earlier list.
    ws_ui_prepass_gen += 1;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_auto_ui_dense = 0;
    ws_ui_prepass_rank = 0xFFFF;
    for (uint32_t &r : s_reject) r = 0;
    s_rankdrop_count = 0;
    if (!ws_auto_ui_squash || !ws_squeeze_active()) return;

    Context cx{};
    cx.vx = ws_disp_x();
    cx.dw = ws_disp_w();
    cx.disp_h = display_height();
    cx.H = cx.disp_h != 0 ? cx.disp_h : 240;
    cx.area_left = int32_t(g_gpu.draw_area_left);
    cx.area_right = int32_t(g_gpu.draw_area_right);
    cx.rank = cx.top = 0xFFFF;

    uint32_t address = start;
    for (uint32_t links = 0;; ++links) {
        if (ws_ui_prepass_node_count >= uint32_t(kWsUiMaxNodes)) {
            s_reject[kCap] += 1;
            // An unrecorded node would fail validation during the transfer, so a full node table
            // discards the result instead of keeping part of it.
            clear_result();
            return;
        }
        const uint32_t header = psx_read_word(address);
        const uint32_t n = header >> 24;
        for (uint32_t i = 0; i < n; ++i)
            s_words[i] = psx_read_word(psx_mod_gpu_dma_resolve_address(address + 4 + 4 * i));
        ws_ui_prepass_nodes[ws_ui_prepass_node_count++] =
            WsUiNode{psx_gpu_packet_key(address), header, n, ws_packet_fingerprint(s_words, n)};
        // Moves on with each node, so a lookup index built before this node is not reused.
        ws_ui_prepass_gen += 1;
        if (n == 0)
            cx.rank = cx.rank == 0xFFFF ? 0 : uint16_t(cx.rank + 1);
        else
            examine_packet(cx, address, n);
        const uint32_t next = header & 0xFFFFFF;
        // 0xFFFFFF is the end mark of the list. The last node was already recorded and examined
        // above.
        if (next == 0xFFFFFF) break;
        if (links + 1 >= kLinkAllowance) {
            clear_result();
            return;
        }
        address = psx_mod_gpu_dma_resolve_address(next);
    }

    if (ws_ui_prepass_count == 0) return;
    // Set before selection, as select_items reads the rank from here. If the top rank holds only
    // rejected commands, no item is kept.
    ws_ui_prepass_rank = cx.top;
    select_items(cx);
    compact(cx);
    ws_auto_ui_dense = decide_dense();
    if (ws_ui_prepass_count == 0) return;
    anchor_items(cx);
    mark_shared_items(cx);
}

void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    if (ws_ui_prepass_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WsUiNode *node = ws_ui_prepass_find_node(key);
    // The header carries both link and word count, so one comparison catches a relinked as well as
    // a resized node.
    if (node && node->header == header) return;
    drop_result(node ? 3 : 2, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t word_count) {
    if (ws_ui_prepass_count == 0) return;
    const uint32_t resolved = psx_mod_gpu_dma_resolve_address(address);
    const uint32_t key = psx_gpu_packet_key(resolved);
    const WsUiNode *node = ws_ui_prepass_find_node(key);
    if (!node) return drop_result(2, key);
    if (node->word_count != word_count) return drop_result(4, key);
    // The same limit as in the pre-pass; the fingerprint must cover the same words to be
    // comparable.
    const uint32_t n = std::min<uint32_t>(word_count, 255);
    for (uint32_t i = 0; i < n; ++i)
        s_words[i] = psx_read_word(psx_mod_gpu_dma_resolve_address(resolved + 4 + 4 * i));
    if (ws_packet_fingerprint(s_words, n) != node->fingerprint) drop_result(5, key);
}

// The two checks of a taken header, made only while the pre-pass holds a
// result (both pass over an empty one), out of the common path.
__attribute__((noinline)) static void check_taken_header(uint32_t address, uint32_t header) {
    gpu_ws_validate_linked_list_header(address, header);
    // If the header check has just dropped the result, this call sees a zero count and returns at
    // once.
    gpu_ws_validate_linked_list_node(address, header >> 24);
}

void gpu_ws_take_linked_list_header(uint32_t address, uint32_t header) {
    if (ws_ui_prepass_count != 0) check_taken_header(address, header);
    gpu_set_gp0_linked_list_node(address, header >> 24);
}

// With no pre-pass result each empty node only moves the rank on by one
// (from none to 0 and on, modulo 65536 as one at a time).
int gpu_ws_take_empty_linked_list_nodes(uint32_t count) {
    // Returning 0 tells the caller that the nodes were not taken, because each one still has to be
    // checked against the result.
    if (ws_ui_prepass_count != 0) return 0;
    gp0_ot_rank = uint16_t(gp0_ot_rank + count);
    return 1;
}

// Writes the fields without enclosing braces and returns the length. Null or a size of 0 or less
// gives 0.
int psx_ws_ui_groups_json(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int len = 0;
    const auto room = [&] { return size - len; };
    const auto put = [&](int written) {
        // snprintf reports the length it wanted, not what fitted. The clamp keeps len inside the
        // buffer and leaves at least one byte of room for the next call.
        if (written > 0) len = std::min(len + written, size - 1);
    };
    const int mode = ws_mode_now();
    const int active = ws_xnum != ws_xden && (mode == 0 || !gpu_ws_present_native_43());
    int W = 0, h = 0, wide = 0;
    const bool split = ws_local_viewport_cfg != 0 && ws_local_split_view(&W, &h, &wide);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int disp_x = split ? ws_disp_x() : 0;
    const int disp_w = split ? ws_disp_w() : (d.width != 0 ? d.width : 320);
    put(std::snprintf(buffer + len, size_t(room()),
                      "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
                      "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,"
                      "\"too_big\":%u,\"cap\":%u,\"rank\":%u,\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],"
                      "\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,\"enclosed_parts\":%u,\"n\":%u,",
                      active, ws_auto_ui_squash, ws_auto_ui_dense,
                      ws_ui_prepass_rank == 0xFFFF ? -1 : int(ws_ui_prepass_rank), disp_x, disp_w, kJoinGap,
                      s_reject[kOpcode], s_reject[kNotAxis], s_reject[kDegenerate], s_reject[kTooBig],
                      s_reject[kCap], s_reject[kRank], s_reject[kStale], ws_ui_stale_why[1],
                      ws_ui_stale_why[2], ws_ui_stale_why[3], ws_ui_stale_why[4], ws_ui_stale_why[5],
                      ws_ui_stale_addr, s_reject[kBackingPanels], s_reject[kEnclosedParts],
                      ws_ui_prepass_count));
    put(std::snprintf(buffer + len, size_t(room()), "\"rank_dropped\":["));
    // An entry starts only with 120 bytes left, so it is not cut in the middle; the longer item
    // entries below ask for 220.
    for (uint32_t i = 0; i < s_rankdrop_count && room() >= 120; ++i) {
        const RankDrop &r = s_rankdrop[i];
        put(std::snprintf(buffer + len, size_t(room()),
                          "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
                          r.op, unsigned(r.rank), r.x, r.w, r.y, r.h));
    }
    put(std::snprintf(buffer + len, size_t(room()), "],\"items\":["));
    for (uint32_t i = 0; i < ws_ui_prepass_count && room() >= 220; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        const int c = it.y2 + it.h2 / 2;
        put(std::snprintf(
            buffer + len, size_t(room()),
            "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,"
            "\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
            i ? "," : "", i, it.op, it.key, it.root, it.x, it.w, it.y2, it.h2,
            c < 0 ? 0u : unsigned(c / 24) & 0x1F, it.op < 0x60 ? 1u : 2u, it.anchor, it.src));
    }
    put(std::snprintf(buffer + len, size_t(room()), "]"));
    return len;
}

}  // extern "C"
