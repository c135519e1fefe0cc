// Vertical split screens and the netplay local viewport: the draw-area
// trace, split activity, the layout of the local half, its draw targets,
// the divider bar, the projection renderer's width sites and the
// local-view scope.

#include "gpu/core/gpu_ws_split.h"

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_state.h"

namespace {

constexpr int kWidthSiteCap = 16;
uint32_t ws_local_width_sites[kWidthSiteCap];
int32_t ws_local_width_count = 0;

// Both halves were drawn within the last 8 frames of one display geometry.
bool halves_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

// Passes when no gate is configured, that is with address 0 or no values. This has to be tested
// here because ws_gate_matches answers false for an empty list, which would otherwise turn split
// handling off for games that set no gate.
bool state_gate_passes() {
    if (ws_local_viewport_state_addr == 0 || ws_local_viewport_state_value_count == 0) return true;
    return ws_gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_values,
                           ws_local_viewport_state_value_count);
}

bool split_active() { return halves_recent() && state_gate_passes(); }

using gpu_ws_helpers::native_wide_now;

using gpu_ws_helpers::clamp_i32;

}  // namespace

extern "C" {

// The stored PCs are masked to physical addresses so that a site matches whichever segment the
// code runs from; the lookup masks its PC the same way. A null array empties the list. The refresh
// comes last so that it sees the new table.
void gpu_ws_set_local_viewport_width_sites(const uint32_t *pcs, int count) {
    const int n = pcs ? clamp_i32(count, 0, kWidthSiteCap) : 0;
    for (int i = 0; i < n; ++i) ws_local_width_sites[i] = pcs[i] & 0x1FFFFFFFu;
    ws_local_width_count = n;
    gpu_ws_sites_refresh();
}

void gpu_ws_set_local_viewport_native_wide(int on) { ws_local_viewport_native = on != 0; }

// Clearing the gate opens it: with address and count 0, state_gate_passes returns true. Values
// past the sixteenth are dropped, as the array holds 16.
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t *values, int count) {
    if (!values || count <= 0) {
        ws_local_viewport_state_addr = 0;
        ws_local_viewport_state_value_count = 0;
        return;
    }
    const int n = count > 16 ? 16 : count;
    ws_local_viewport_state_addr = addr;
    ws_local_viewport_state_value_count = n;
    for (int i = 0; i < n; ++i) ws_local_viewport_state_values[i] = values[i];
}

void gpu_ws_set_netplay_local_viewport(int enable, int local_port) {
    ws_local_viewport_cfg = enable != 0;
    // Any port other than 1 selects slot 0, the left half.
    ws_local_viewport_slot = local_port == 1 ? 1 : 0;
    ws_nw_sync_target();
}

void gpu_ws_set_local_view_only(int on) { ws_local_view_only = on != 0; }
void gpu_ws_set_local_view_scope(int on) { ws_local_view_scope = on != 0; }
int gpu_ws_local_view_only(void) { return ws_local_view_only; }

int gpu_last_frame_vertical_split_screen(void) { return split_active() ? 1 : 0; }

void gpu_vertical_split_debug(int *active, int *left_age, int *right_age) {
    if (active) *active = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}

// Classifies the current draw area as the left half, the right half or neither, and records that
// in split_trace_this. Both flags can only be set by separate draw areas of one display geometry.
// Areas that fail the checks leave the trace untouched.
void split_trace_note_draw_area(void) {
    const GpuState &g = g_gpu;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int32_t W = d.width;
    int32_t H = 240;
    if (g.v_display_y1 < g.v_display_y2) {
        const bool pal = (g.video_mode & 1) != 0;
        // The clamp bounds the visible lines to 288 for PAL (20 to 308) and 240 otherwise (16 to
        // 256). An empty or inverted range skips this block and keeps the default of 240.
        const int32_t lo = pal ? 20 : 16, hi = pal ? 308 : 256;
        const int32_t a = clamp_i32(int32_t(g.v_display_y1), lo, hi);
        const int32_t b = clamp_i32(int32_t(g.v_display_y2), lo, hi);
        H = b - a > 0 ? b - a : 0;
    }
    if (g.vres) H *= 2;
    // VRAM has 512 lines, so the height is capped for the bounds check and the trace, while the
    // minimum height test below uses the uncapped value.
    const int32_t Hc = H < 512 ? H : 512;
    if ((g.display_depth & 1) || W <= 255 || H <= 127 || (W & 1) || g.display_disabled) return;
    if (int32_t(g.display_area_x) + W > 1024 || int32_t(g.display_area_y) + Hc > 512) return;
    if (g.draw_area_left >= g.draw_area_right || g.draw_area_top >= g.draw_area_bottom) return;

    GpuSplitTrace &t = split_trace_this;
    // A geometry change within the trace drops both flags, so a left half seen at one size can't
    // pair with a right half seen at another.
    if (t.display_w != 0 && (t.display_w != W || t.display_h != Hc)) {
        t.left = 0;
        t.right = 0;
    }
    t.display_w = uint16_t(W);
    t.display_h = uint16_t(Hc);

    // The edge tolerance is 1/32 of the width, with 8 pixels for widths up to 287: 320 gives 10
    // and 640 gives 20.
    const int32_t T = W > 287 ? W >> 5 : 8;
    const int32_t x = int32_t(g.display_area_x);
    const int32_t C = x + W / 2;
    const int32_t L = int32_t(g.draw_area_left), R = int32_t(g.draw_area_right);
    // The right edge of a draw area is inclusive, hence the -1 terms. With x = 0 and W = 320, C is
    // 160 and T is 10: a left half needs L <= 10 and R in 149..169, a right half L in 150..170 and
    // R >= 309. A full-width area 0..319 sets neither flag.
    if (L <= x + T && R >= C - 1 - T && R <= C - 1 + T) t.left = 1;
    if (L >= C - T && L <= C + T && R >= x + W - 1 - T) t.right = 1;
}

// Widens the local half to the width the whole display would have at the configured aspect, with
// equal padding on both sides. A 320-wide display at 16:9 gives h = 160 and target = 427, so extra
// is 267, p is 133 and the width is 426; the odd pixel is dropped to keep the padding symmetric.
int ws_local_viewport_layout(int *base_x, int *half, int *width, int *pad) {
    int W = 0, h = 0, target = 0;
    if (!ws_local_split_view(&W, &h, &target)) return 0;
    const int extra = (target > h ? target : h) - h;
    const int p = extra / 2;
    const int local = h + 2 * p;
    if (!(h < local && extra > 1)) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // The base is the left edge of the half as the game draws it; the padding is not subtracted.
    if (base_x) *base_x = d.display_x + (ws_local_viewport_slot == 1 ? h : 0);
    if (half) *half = h;
    if (width) *width = local;
    if (pad) *pad = p;
    return 1;
}

int gpu_ws_netplay_local_viewport_width(void) {
    int width = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &width, nullptr) ? width : 0;
}

int gpu_ws_netplay_local_viewport_base_x(void) {
    int base = 0;
    return ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

// While the local layout applies this is the unwidened half, for example 160 of 320, not the
// padded width.
int gpu_ws_display_width(void) {
    int half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width;
}

int ws_local_viewport_draw_target(int *x) {
    int base = 0, half = 0;
    if (!ws_local_viewport_layout(&base, &half, nullptr, nullptr)) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.height <= 0 || d.width <= 0) return 0;
    const GpuState &g = g_gpu;
    // This is an overlap test, so an area that only partly covers the half counts too. The right
    // edge is inclusive and base + half is exclusive. Vertically only an inverted area is refused;
    // the displayed rows are not compared.
    if (!(int32_t(g.draw_area_right) >= base && int32_t(g.draw_area_left) < base + half &&
          int32_t(g.draw_area_top) <= int32_t(g.draw_area_bottom)))
        return 0;
    if (x) *x = base;
    return 1;
}

int ws_display_viewport_draw_target(int *x) {
    if (!native_wide_now()) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.depth24 || d.disabled || d.width <= 0 || d.height <= 0) return 0;
    const GpuState &g = g_gpu;
    const int32_t l = int32_t(g.draw_area_left), r = int32_t(g.draw_area_right);
    const int32_t t = int32_t(g.draw_area_top), b = int32_t(g.draw_area_bottom);
    // Both axes must overlap the displayed rectangle, so drawing into a buffer that is not on
    // screen gives 0: an area starting at y = 256 misses a display at y = 0 with height 240.
    if (!(r >= d.display_x && l < d.display_x + d.width && b >= d.display_y && t < d.display_y + d.height))
        return 0;
    if (x) *x = d.display_x;
    return 1;
}

// Accepts an opaque black primitive that stays within one pixel of the display's centre and spans
// its full height. On a 320-wide display at x = 0 that means x between 159 and 161. The draw
// offset is added to x only; y is compared as given, from 0 or above down to the display height.
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, int16_t colour, int semi) {
    if (colour != 0 || (semi & 1) != 0) return 0;
    if (!native_wide_now() || !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int C = d.display_x + d.width / 2;
    const int ox = g_gpu.draw_offset_x;
    if (!(x0 + ox >= C - 1 && x1 + ox <= C + 1)) return 0;
    return x0 < x1 && y0 <= 0 && y1 >= d.height ? 1 : 0;
}

int gpu_ws_is_local_viewport_width_site(uint32_t pc) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int32_t i = 0; i < ws_local_width_count; ++i)
        if (ws_local_width_sites[i] == key) return 1;
    return 0;
}

// Applies in mode 1 only, and only if the loaded value is exactly half the display width; other
// values pass through unchanged. The width is divided by the squash ratio and rounded up: at 16:9
// the ratio is 3/4, so 160 becomes (640 + 2) / 3 = 214.
uint32_t gpu_ws_local_viewport_width(uint32_t loaded) {
    if (!ws_local_viewport_cfg || ws_mode_now() != 1 || !split_active()) return loaded;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int64_t v = int32_t(loaded);
    if (v <= 0 || int64_t(d.width) != 2 * v || ws_xnum <= 0) return loaded;
    return uint32_t((v * ws_xden + ws_xnum - 1) / ws_xnum);
}

// Hands out the live table, not a copy, so the next setter call changes what the pointer shows.
int gpu_ws_local_width_sites(const uint32_t **pcs) {
    if (pcs) *pcs = ws_local_width_sites;
    return ws_local_width_count;
}

}  // extern "C"
