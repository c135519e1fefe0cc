// 2D background column streaming for native-wide frames: the hooks that
// widen the game's column ring arithmetic by whole 16-pixel columns, the
// once-per-frame camera sample and refill of the widened columns from the
// chunk map, the stage wipe of the side margins, and the ring check.

#include "gpu/core/gpu_ws_bg2d.h"

#include <algorithm>

#include "base/messages.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/core/gpu_ws_view.h"
#include "psx_memory.h"
#include "psx_ws_bg2d.h"

uint32_t g_bg2d_ring_base = 0x800A21B8u;
uint32_t g_bg2d_map_size_addr = 0x800CD338u;
uint32_t g_bg2d_layer_stride_addr = 0x8008EC10u;
int32_t g_bg2d_ring_cols = 64;
int32_t g_bg2d_layer_count = 3;
int32_t g_bg2d_packet_cap = 1000;
int32_t g_bg2d_native_cols = 21;
int32_t g_bg2d_parent_links = 1;
int32_t g_qvd6_freshfix = 1;
int32_t g_qvd6_refill_cols = 0;
uint32_t g_qvd6_refill_frame = 0xFFFFFFFFu;

namespace {

// Scratchpad words the game keeps its chunk map and chunk data pointers in.
constexpr uint32_t kMapPointerAddr = 0x1F800004u;
constexpr uint32_t kChunkPointerAddr = 0x1F800008u;
// Ring rows per layer, and the main RAM window with its smallest mirror.
constexpr uint32_t kRingRows = 32;
constexpr uint64_t kRamWindow = 0x800000u, kRamMirror = 0x200000u;
// The fixed title's ring mask and packet cap.
constexpr int32_t kQvd6Mask = 0x3F, kQvd6Cap = 1000;

uint32_t s_stage_init_frame = 0xFFFFFFFFu;

using gpu_ws_helpers::guest_i16;

using gpu_ws_helpers::nw_active;

// The hooks widen only native-wide frames of a display at most 384 pixels
// wide, and only while no host arena draws the backdrop instead.
bool widening() { return g_bg2d_host_size == 0 && nw_active() && ws_disp_w() <= 384; }

// Whole columns revealed on each side by the open layer's view (the global
// view outside a layer): the left rounded up, a partly visible column
// still counting.
struct Reveal {
    int32_t lc, rc;
};

Reveal reveal() {
    WsView v{};
    ws_bg2d_layer_view(&v, uint32_t(ws_view_layer));
    return {v.left > 0 ? (v.left + 15) / 16 : 0, (v.right + 15) / 16};
}

uint32_t layer_struct(int32_t layer) {
    return g_bg2d_layer_base + uint32_t(layer) * uint32_t(g_bg2d_layer_struct_stride);
}

// A layer's scroll, with its parent's added when the link byte names one.
struct Scroll {
    int32_t sx, sy;
};

Scroll layer_scroll(int32_t layer) {
    const uint32_t base = layer_struct(layer);
    Scroll s{guest_i16(base + 10), guest_i16(base + 14)};
    const uint32_t link = psx_read_byte(base + 82);
    if (g_bg2d_parent_links && (link & 0x80u) == 0 && int32_t(link) < g_bg2d_layer_count) {
        const uint32_t parent = layer_struct(int32_t(link));
        s.sx += guest_i16(parent + 10);
        s.sy += guest_i16(parent + 14);
    }
    return s;
}

// The rows a column refill covers: one tile row above the screen and the
// screen's 17 below it, clipped at the map's top.
struct Rows {
    int32_t y0, first_ring_row, count;
};

Rows rows_for(int32_t sy) {
    if (sy - 16 < 0) return {0, 0, 17};
    const int32_t y0 = sy - 16;
    return {y0, (y0 & 0x1FF) >> 4, 18};
}

uint32_t ring_entry(int32_t layer, int32_t row, int32_t col) {
    const uint32_t cols = uint32_t(g_bg2d_ring_cols);
    return g_bg2d_ring_base + uint32_t(layer) * cols * 64u +
           ((uint32_t(row) & (kRingRows - 1)) * cols + (uint32_t(col) & (cols - 1))) * 2u;
}

// The map chunk column a column at x >= 0 reads, or -1 when the column
// lies left of the layer's first chunk or the layer has scrolled past its
// last one (such columns count as handled but are not written). Columns
// just past the last chunk wrap to the first.
int32_t map_column(int32_t layer, int32_t sx, int32_t x) {
    const uint32_t base = layer_struct(layer);
    const int32_t first = int32_t(psx_read_byte(base + 77)), last = int32_t(psx_read_byte(base + 78));
    if (x < first * 256) return -1;
    int32_t mc = x >> 8;
    if (mc > last) {
        if (sx >= (last + 1) * 256) return -1;
        mc = first + (mc - last - 1);
    }
    return mc;
}

// The map values every copy needs; usable only when none is 0.
struct MapData {
    uint32_t width, map, chunks, layer_stride;
    bool usable() const { return width != 0 && map != 0 && chunks != 0; }
};

MapData map_data() {
    return {psx_read_byte(g_bg2d_map_size_addr), psx_read_word(kMapPointerAddr),
            psx_read_word(kChunkPointerAddr), psx_read_half(g_bg2d_layer_stride_addr)};
}

// Walks the tiles of map column mc for the given rows and ring column rc,
// handing each tile entry and its ring entry address to f.
template <typename F>
void for_each_tile(const MapData &m, int32_t layer, int32_t mc, int32_t rc, const Rows &rows, F &&f) {
    uint32_t chunk_row = uint32_t(rows.y0) >> 8;
    uint32_t ty = (uint32_t(rows.y0) >> 4) & 15u;
    const uint32_t column_base = m.map + uint32_t(layer) * m.layer_stride + uint32_t(mc);
    uint32_t chunk = psx_read_byte(column_base + chunk_row * m.width);
    for (int32_t r = 0; r < rows.count; ++r) {
        const uint32_t tile = psx_read_half(m.chunks + chunk * 512u + ty * 32u + (uint32_t(rc) & 15u) * 2u);
        f(ring_entry(layer, rows.first_ring_row + r, rc), tile);
        if (++ty > 15) {
            ty = 0;
            ++chunk_row;
            chunk = psx_read_byte(column_base + chunk_row * m.width);
        }
    }
}

int32_t ring_column(int32_t x) { return (x % (16 * g_bg2d_ring_cols)) / 16; }

void refill_layer(int32_t layer) {
    const Scroll s = layer_scroll(layer);
    WsView v{};
    ws_bg2d_layer_view(&v, uint32_t(layer));
    const int32_t lc = (v.left + 15) / 16, rc_extra = (v.right + 15) / 16;
    const int32_t k_first = -lc;
    // The count comes from the game; a ring holds g_bg2d_ring_cols columns,
    // so a larger count would only overwrite the columns just written.
    const int32_t k_last = int32_t(std::min<int64_t>(int64_t(rc_extra) + g_bg2d_native_cols - 1,
                                                     int64_t(k_first) + g_bg2d_ring_cols - 1));
    if (k_first > k_last) return;
    const Rows rows = rows_for(s.sy);
    for (int32_t k = k_first; k <= k_last; ++k) {
        const int32_t x = s.sx + 16 * k;
        if (x < 0) {
            // Left of the map: the whole ring column holds tile 0.
            const int32_t rc = s.sx / 16 + k;
            for (uint32_t r = 0; r < kRingRows; ++r)
                psx_host_write_half(ring_entry(layer, int32_t(r), rc), 0);
            continue;
        }
        const int32_t mc = map_column(layer, s.sx, x);
        if (mc < 0) {
            ++g_qvd6_refill_cols;
            continue;
        }
        const MapData m = map_data();
        if (!m.usable()) continue;
        for_each_tile(m, layer, mc, ring_column(x), rows,
                      [](uint32_t entry, uint32_t tile) { psx_host_write_half(entry, tile); });
        ++g_qvd6_refill_cols;
    }
}

void refill() {
    g_qvd6_refill_cols = 0;
    for (int32_t i = 0; i < g_bg2d_layer_count; ++i) refill_layer(i);
}

bool refill_enabled() {
    return g_bg2d_host_size == 0 && g_qvd6_freshfix && nw_active() && ws_disp_w() <= 384 &&
           ws_nw_configured_offset() > 0;
}

// The first start-column or column-count hook of a frame samples the
// camera (without a manual anchor) and refills the widened columns.
void per_frame() {
    const uint32_t frame = ws_frame_now();
    if (frame == g_qvd6_refill_frame) return;
    g_qvd6_refill_frame = frame;
    if (!ws_view_manual && ws_view_camera_complete() && nw_active() && ws_disp_w() <= 384) ws_view_sample();
    if (refill_enabled()) refill();
}

int32_t widened_cols(int32_t n) {
    g_bg2d_native_cols = n;
    per_frame();
    if (!widening()) return n;
    const Reveal r = reveal();
    return n + r.lc + r.rc;
}

int32_t widened_startcol(int32_t col, int32_t mask) {
    per_frame();
    if (!widening()) return col;
    return (col - reveal().lc) & mask;
}

int32_t widened_left(int32_t x) { return widening() ? x - 16 * reveal().lc : x; }

int32_t widened_right(int32_t x) { return widening() ? x + 16 * reveal().rc : x; }

int32_t under_cap(int32_t count, int32_t cap) {
    if (widening()) {
        const Reveal r = reveal();
        if (r.lc + r.rc > 0) return count < g_bg2d_packet_cap;
    }
    return count < cap;
}

bool is_power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

extern "C" {

int gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                          uint32_t layer_stride_addr, int ring_cols, int layer_count, int layer_struct_stride,
                          int packet_cap) {
    if (!is_power_of_two(ring_cols)) {
        psx_message("widescreen.bg2d refused: ring_cols %d is not a positive power of two", ring_cols);
        return 0;
    }
    if (layer_count <= 0 || layer_struct_stride <= 0 || packet_cap <= 0) {
        psx_message(
            "widescreen.bg2d refused: layer_count %d, layer_struct_stride %d and packet_cap %d must "
            "be positive",
            layer_count, layer_struct_stride, packet_cap);
        return 0;
    }
    // Every layer's ring must lie wholly in main RAM and inside one 2 MiB
    // mirror, so that the refill's stores land in the rings whatever the
    // RAM size.
    const uint64_t phys = ring_base & 0x1FFFFFFFu;
    const uint64_t bytes = uint64_t(layer_count) * uint64_t(ring_cols) * 64u;
    if ((ring_base & 1u) != 0 || phys + bytes > kRamWindow ||
        phys / kRamMirror != (phys + bytes - 1) / kRamMirror) {
        psx_message("widescreen.bg2d refused: %d rings of %d columns at 0x%08X do not fit in main RAM",
                    layer_count, ring_cols, ring_base);
        return 0;
    }
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
    return 1;
}

int gpu_ws_bg2d_set_parent_links(int on) {
    g_bg2d_parent_links = on != 0;
    return g_bg2d_parent_links;
}

int gpu_ws_qvd6_set_freshfix(int on) {
    g_qvd6_freshfix = on != 0;
    return g_qvd6_freshfix;
}

int gpu_ws_qvd6_freshfix_get(void) { return g_qvd6_freshfix; }

int gpu_ws_qvd6_refill_cols(void) { return g_qvd6_refill_cols; }

int gpu_ws_qvd6_validate(int *mismatches) {
    int total = 0, bad = 0;
    for (int32_t i = 0; i < g_bg2d_layer_count; ++i) {
        const Scroll s = layer_scroll(i);
        const Rows rows = rows_for(s.sy);
        for (int32_t k = 0; k < g_bg2d_native_cols && k < g_bg2d_ring_cols; ++k) {
            const int32_t x = s.sx + 16 * k;
            if (x < 0) continue;
            const int32_t mc = map_column(i, s.sx, x);
            if (mc < 0) continue;
            const MapData m = map_data();
            if (!m.usable()) continue;
            for_each_tile(m, i, mc, ring_column(x), rows, [&](uint32_t entry, uint32_t tile) {
                ++total;
                if (psx_read_half(entry) != tile) ++bad;
            });
        }
    }
    if (mismatches) *mismatches = bad;
    return total;
}

int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask) { return widened_startcol(col, mask); }
int32_t psx_ws_qvd6_bg_startcol(int32_t col) { return widened_startcol(col, kQvd6Mask); }
int32_t psx_ws_bg2d_cols(int32_t n) { return widened_cols(n); }
int32_t psx_ws_qvd6_bg_cols(int32_t n) { return widened_cols(n); }
int32_t psx_ws_bg2d_startx(int32_t x) { return widened_left(x); }
int32_t psx_ws_qvd6_bg_startx(int32_t x) { return widened_left(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return widened_left(x); }
int32_t psx_ws_qvd6_bg_stream_left(int32_t x) { return widened_left(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return widened_right(x); }
int32_t psx_ws_qvd6_bg_stream_right(int32_t x) { return widened_right(x); }
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return under_cap(count, cap); }
int32_t psx_ws_qvd6_bg_undercap(int32_t count) { return under_cap(count, kQvd6Cap); }
uint32_t psx_ws_qvd6_bg_bufbase(uint32_t address) { return address; }

void psx_ws_qvd6_bg_refill_all(void) {
    if (refill_enabled()) refill();
}

void psx_ws_qvd6_bg_stage_init(void) {
    if (!ws_clear_reveal || ws_mode_now() != 2) return;
    const uint32_t frame = ws_frame_now();
    if (frame == s_stage_init_frame) return;
    s_stage_init_frame = frame;
    if (g_bg2d_host_size != 0) return;
    for (int32_t i = 0; i < ws_frame_base_count && i < 4; ++i)
        gr_wide_clear_margins(int(ws_frame_bases[i]), 0, 512, 0, 3);
}

}  // extern "C"
