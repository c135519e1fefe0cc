// The wide view of native-wide mode: camera sampling within the level
// bounds, the manual anchor, the global and per-command views, and the
// views of independently scrolling background layers.

#include "gpu/core/gpu_ws_view.h"

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_state.h"
#include "psx_memory.h"

// Works out how the wide window lies around the native picture for the frame, for a background
// layer and for a single GP0 packet. The manual anchor or the camera sample fills the one global
// view, and beginning and ending a layer records a packet address range with that layer's view.
// ws_view_packet later finds the view again from the packet's address. Stored views carry a frame
// stamp and stop counting after the following frame, when queries fall back to the centred view.
// Setting the camera anchor clears the bounds override, so an override has to be set after it.
uint32_t ws_view_bounds_override = 0;
int32_t ws_view_bounds_min = 0, ws_view_bounds_max = 0;
WsView ws_view = {0, 0, 0, {0, 0}};
uint32_t ws_view_frame = 0xFFFFFFFFu;
WsViewLayer ws_view_layers[8] = {};
int32_t ws_view_layer = -1;
int32_t ws_view_independent_mask = 0;
uint32_t g_bg2d_layer_base = 0x800971F8u;
int32_t g_bg2d_layer_struct_stride = 84;

namespace {

// Compared with the word at offset 24 of a backdrop packet, top bit ignored. On a match the shift
// is a signed halfword: 0x0000FFF0 then reads as -16, otherwise as 65520.
constexpr uint32_t kMarkerSigned = 0x51364248u;

using gpu_ws_helpers::guest_i16;

int32_t min_i32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max_i32(int32_t a, int32_t b) { return a > b ? a : b; }

WsView centred(int32_t o) { return WsView{o, o, 0, {0, 0}}; }

using gpu_ws_helpers::nw_active;

// Anchoring applies only to native-wide frames of a display at most 384
// pixels wide (high-resolution modes keep the centred window).
bool anchorable() { return nw_active() && ws_disp_w() <= 384; }

// True for a stamp from this frame or the one before. The difference is unsigned, so a stamp ahead
// of the current frame wraps to a huge value and is not fresh.
bool fresh(uint32_t frame) { return ws_frame_now() - frame <= 1u; }

// Zero outside native-wide, which makes the centred fallback an all-zero view there.
int32_t active_offset() { return nw_active() ? ws_nw_configured_offset() : 0; }

uint32_t view_layer_struct(uint32_t layer) {
    return g_bg2d_layer_base + layer * uint32_t(g_bg2d_layer_struct_stride);
}

}  // namespace

extern "C" {

int ws_view_camera_complete(void) {
    return ws_view_camera_addr != 0 && ws_view_min_addr != 0 && ws_view_max_addr != 0 &&
           ws_view_active_addr != 0;
}

int ws_view_configured(void) { return ws_view_manual != 0 || ws_view_camera_complete(); }

void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr,
                            uint32_t active_addr) {
    ws_view_manual = 0;
    ws_view_bounds_override = 0;
    ws_view = WsView{};
    ws_view_frame = 0xFFFFFFFFu;
    ws_view_camera_addr = camera_addr;
    ws_view_min_addr = min_addr;
    ws_view_max_addr = max_addr;
    ws_view_active_addr = active_addr;
    gr_wide_set_view(0, 0, 0, 0);
}

// The bounds are stored even when they are refused, but ws_view_sample reads them only while the
// flag is set.
int gpu_ws_set_view_bounds_override(int enable, int min, int max) {
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    ws_view_bounds_override = enable != 0 && min <= max;
    return int(ws_view_bounds_override);
}

// Needs the complete camera configuration, which the caller checks. The result is stamped in every
// case, even when it is only the centred or the all-zero view.
void ws_view_sample(void) {
    int32_t lo, hi;
    if (ws_view_bounds_override) {
        lo = ws_view_bounds_min;
        hi = ws_view_bounds_max;
    } else {
        lo = guest_i16(ws_view_min_addr);
        hi = guest_i16(ws_view_max_addr);
    }
    const int32_t cam = guest_i16(ws_view_camera_addr);
    WsView v{};
    if (nw_active()) {
        const int32_t o = ws_nw_configured_offset();
        v = centred(o);
        // A camera outside its bounds, or bounds in the wrong order, keeps the centred view.
        if (o > 0 && lo <= hi && cam >= lo && cam <= hi) {
            // The side towards a near bound gets only what the level still
            // has there; the other side takes the rest as far as the level
            // allows; what neither can take is padding, the odd pixel right.
            const int32_t dl = cam - lo, e = 2 * o;
            // With o = 40, bounds 0..1000 and the camera at 10, right becomes 70, left 10 and
            // shift -30. With bounds 0..50, right is 40 and left 10, and the remaining 30 pixels
            // become paddings of 15 each. Both sides and both paddings together make 2 * o.
            v.right = min_i32(e - min_i32(o, dl), hi - cam);
            v.left = min_i32(e - v.right, dl);
            const int32_t slack = e - v.left - v.right;
            v.padding[0] = slack / 2;
            v.padding[1] = slack - v.padding[0];
            v.shift = v.left + v.padding[0] - o;
        }
        if (psx_read_byte(ws_view_active_addr) == 0) v = centred(o);
    }
    ws_view = v;
    ws_view_frame = ws_frame_now();
}

// Clamping to -o..o keeps both sides within 0..2 * o: for o = 40 an anchor of 100 gives left 80
// and right 0. Disabling leaves the view and its stamp alone when a camera address is set, so the
// next sample replaces them.
void gpu_ws_set_manual_view_anchor(int enable, int anchor) {
    ws_view_manual = enable != 0;
    if (enable) {
        const int32_t o = ws_nw_configured_offset();
        const int32_t shift = anchor < -o ? -o : (anchor > o ? o : anchor);
        ws_view = WsView{o + shift, o - shift, shift, {0, 0}};
        ws_view_frame = ws_frame_now();
        gr_wide_set_view(anchorable() ? 1 : 0, shift, 0, 0);
        return;
    }
    if (ws_view_camera_addr == 0) {
        ws_view_frame = 0xFFFFFFFFu;
        gr_wide_set_view(0, 0, 0, 0);
    }
}

WsView *ws_view_current(WsView *out) {
    if (!out) return out;
    if (ws_view_configured() && anchorable() && fresh(ws_view_frame))
        *out = ws_view;
    else
        *out = centred(active_offset());
    return out;
}

// Looks from the most specific source to the least: the packet's own values, then a layer range
// holding its address, then the global view.
WsView *ws_view_packet(WsView *out) {
    if (!out) return out;
    // Drops the segment bits, as the layer ranges do, so that addresses of the same memory compare
    // equal.
    const uint32_t s = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (ws_host_backdrop_packet(s)) {
        // The packet carries its own shift and paddings.
        const uint32_t xw = psx_read_word(s + 12);
        const int32_t f = int32_t(psx_read_word(s + 16));
        const int32_t g = int32_t(psx_read_word(s + 20));
        const bool sign16 = (psx_read_word(s + 24) & 0x7FFFFFFFu) == kMarkerSigned;
        const int32_t x = sign16 ? int32_t(int16_t(uint16_t(xw))) : int32_t(xw);
        if (nw_active()) {
            const int32_t o = ws_nw_configured_offset();
            out->left = x + o - f;
            out->right = 2 * o - out->left - f - g;
        } else {
            out->left = x - f;
            out->right = -out->left - f - g;
        }
        out->shift = x;
        out->padding[0] = f;
        out->padding[1] = g;
        return out;
    }
    if (ws_view_configured() && anchorable()) {
        for (const WsViewLayer &l : ws_view_layers) {
            if (fresh(l.frame) && l.start <= s && s < l.end) {
                *out = l.view;
                return out;
            }
        }
    }
    return ws_view_current(out);
}

void gpu_ws_bg2d_begin_view_layer(uint32_t layer, uint32_t first_packet_addr, uint32_t independent_mask) {
    if (g_bg2d_host_size != 0) {
        if (!ws_view_manual && ws_view_camera_complete() && anchorable()) ws_view_sample();
        if (layer == 0) ++g_bg2d_host_generation;
    }
    if (!(ws_view_configured() && anchorable() && layer <= 7)) return;
    ws_view_layer = int32_t(layer);
    ws_view_independent_mask = int32_t(independent_mask);
    WsViewLayer &l = ws_view_layers[layer];
    // The range stays empty, and matches no packet, until the end call sets its end.
    l.start = l.end = first_packet_addr & 0x1FFFFFFFu;
    l.frame = ws_frame_now();
}

void gpu_ws_bg2d_end_view_layer(uint32_t layer, uint32_t end_addr) {
    if (!(ws_view_configured() && anchorable() && layer <= 7)) return;
    WsViewLayer &l = ws_view_layers[layer];
    l.end = end_addr & 0x1FFFFFFFu;
    // Uses the mask stored by the begin call, so the begin call has to come first.
    ws_bg2d_layer_view(&l.view, layer);
    ws_view_layer = -1;
}

int gpu_ws_bg2d_get_view(uint32_t layer, WsView *out) {
    if (!out || !nw_active() || ws_disp_w() > 384) return 0;
    ws_bg2d_layer_view(out, layer);
    return ws_disp_w();
}

// Starts from the global view and replaces it only for a layer marked independent in the mask
// whose struct has bit 7 of byte 82 set.
WsView *ws_bg2d_layer_view(WsView *out, uint32_t layer) {
    if (!out) return out;
    WsView v{};
    ws_view_current(&v);
    *out = v;
    // The test for layers above 7 comes before the shift, which also keeps the shift count in
    // range.
    if (!(ws_view_configured() && anchorable()) || layer > 7 ||
        ((uint32_t(ws_view_independent_mask) >> layer) & 1u) == 0)
        return out;
    const uint32_t base = view_layer_struct(layer);
    if ((psx_read_byte(base + 82) & 0x80u) == 0) return out;
    const int32_t o = ws_nw_configured_offset();
    const int32_t g = ws_disp_w(), j = g + 2 * o;
    const int32_t m = guest_i16(base + 10);
    const int32_t first = int32_t(psx_read_byte(base + 77)), last = int32_t(psx_read_byte(base + 78));
    // The map's horizontal extent in pixels, from blocks of 256 with the last one included: blocks
    // 0 to 1 give 0..512.
    const int32_t lm = first * 256, km = (last + 1) * 256;
    // A map with first above last has no positive width, so it lands here and keeps the global
    // view. A scroll position outside a wide enough map takes neither branch and keeps it too.
    if (km - lm < j) {
        // A map narrower than the wide window: centre it in the window,
        // which only a host-drawn backdrop can fill.
        if (g_bg2d_host_size == 0 || first > last) return out;
        const int32_t slack = j - (km - lm);
        out->padding[0] = slack >> 1;
        out->padding[1] = slack - out->padding[0];
        out->shift = out->padding[0] + (m - lm) - o;
        out->left = m > lm ? m - lm : 0;
        out->right = m + g < km ? km - m - g : 0;
    } else if (lm <= m && m + g <= km) {
        // Follow the camera's shift as far as the layer's own map allows.
        out->left = max_i32(min_i32(v.shift + o, m - lm), j - (km - m));
        out->right = 2 * o - out->left;
        out->shift = out->left - o;
    }
    return out;
}

}  // extern "C"
