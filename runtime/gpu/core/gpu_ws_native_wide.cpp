// Native-wide presentation: the wide target the backend keeps beside the
// VRAM framebuffer, the draw-area bounds widened into its side areas, the
// HUD shift to the wide corners, radial masks enlarged to cover the wide
// frame, full-width backdrops stretched across it, and textured polygons
// handed to the OpenGL renderer's projected-triangle path when their
// vertices left the GPU's 11-bit range. Each routine falls back to the
// native behaviour when its conditions do not hold.

#include "gpu/core/gpu_ws_native_wide.h"

#include <algorithm>
#include <cmath>

#include "devices/pgxp.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_view.h"
#include "psx_memory.h"

// Decides for each primitive how the native frame extends by a per-side offset into the wide
// target. ws_nw_sync_target gives the backend its width and the framebuffer it stands for, and the
// bounds functions use the same draw-area tests, so culling admits what the side areas can show.
// The HUD, mask and backdrop routines then move vertices in place, guided by tags found through
// the current command's source address. native_wide_projective_draw instead consumes the whole
// polygon and returns 1, or returns 0 so that the caller can draw it natively.
int32_t ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;

namespace {

// Marks a command without a known packet address; tag, role and range lookups cannot apply to it.
constexpr uint32_t kNoSourceAddress = 0xFFFFFFFFu;

inline uint32_t source() { return g_gpu.gp0_cmd_source_addr; }

// The draw area's left edge is one of the game's recent display starts
// (another of its framebuffers).
bool draw_area_on_frame_base() {
    const uint32_t left = g_gpu.draw_area_left;
    // The clamp limits the search to the first four entries, whatever the count holds.
    const int n = std::clamp<int>(ws_frame_base_count, 0, 4);
    for (int i = 0; i < n; ++i)
        if (ws_frame_bases[i] == left) return true;
    return false;
}

// The draw area is a wide target: the local half, the displayed buffer or
// another framebuffer of the game.
bool draw_area_is_wide_target() {
    int x = 0;
    // Only the yes or no matters here; the x written by the tests is dropped.
    return ws_local_viewport_draw_target(&x) || ws_display_viewport_draw_target(&x) ||
           draw_area_on_frame_base();
}

// The native width of the bounds: the layout's half, else the display's
// width (320 when it reports none).
int bounds_native_width() {
    int half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr)) return half;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width != 0 ? d.width : 320;
}

// The widened bounds, with the native width of the bounds or, for
// rectangles, the width the game draws at (the same value).
void widened_bounds(bool rect, int *left, int *right) {
    const GpuState &g = g_gpu;
    int l = int(g.draw_area_left), r = int(g.draw_area_right);
    const int o = ws_mode_now() == 2 ? ws_nw_configured_offset() : 0;
    if (o > 0 && ws_native_wide_active() && draw_area_is_wide_target()) {
        const int wv = rect ? ws_disp_w() : bounds_native_width();
        WsView view{};
        const WsView *v = ws_view_packet(&view);
        const int s = v ? v->shift : 0;
        const int base = int(g.draw_area_left);
        // The view shift extends just one side: positive values push the left bound out, negative
        // ones the right. With base 0, width 320, o = 53 and s = 10 the bounds are -63..372; with
        // s = -10 they are -53..382. The min and max ensure that the result is never narrower than
        // the draw area.
        l = std::min(l, base - o - std::max(s, 0));
        r = std::max(r, base + wv + o - 1 - std::min(s, 0));
    }
    *left = l;
    *right = r;
}

// Explicit tags are reduced to a direction, so an anchor of any size moves a primitive by exactly
// one offset.
inline int sign(int v) { return (v > 0) - (v < 0); }

bool in_left_hud_range(uint32_t src) {
    // The range is half-open, and lo >= hi, as in the initial 0 and 0, matches nothing.
    if (!(ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi) || src == kNoSourceAddress) return false;
    const uint32_t a = src & 0x1FFFFFFFu;
    return a >= ws_nw_left_hud_packet_lo && a < ws_nw_left_hud_packet_hi;
}

// Finds the entry by key alone. The caller still has to check its age and that the command matches
// before using it.
const WsRadialTag *radial_tag(uint32_t src) {
    const uint32_t key = psx_gpu_packet_key(src);
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    for (int i = 0; i < 8; ++i) {
        const WsRadialTag &e = ws_radial_screen_mask_tags[(home + uint32_t(i)) & uint32_t(kWsTagSlots - 1)];
        if (e.tag.used && e.tag.key == key) return &e;
    }
    return nullptr;
}

inline void count(const char *name) { g_gpu_service_hooks.mod_counter_add(name, 1); }

// Moves bit 10 to the sign position and back, which also discards the bits above it: 0x7FF becomes
// -1 and 0x400 becomes -1024. A packed vertex word can thus be passed without masking.
inline int decode11(uint32_t v) { return int32_t(v << 21) >> 21; }

}  // namespace

extern "C" {

void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = on != 0; }
int gpu_ws_set_nw_hud_tag_rects(int on) {
    ws_nw_hud_tag_rects = on != 0;
    return ws_nw_hud_tag_rects;
}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}

void ws_nw_sync_target(void) {
    if (!ws_native_wide_active()) {
        // Both calls are needed on leaving the mode: the view is reset and the target dropped, so
        // later draws do not reach a stale wide surface.
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int o = ws_nw_configured_offset();
    int width = 0;
    const bool layout = ws_local_viewport_layout(nullptr, nullptr, &width, nullptr) != 0;
    // The size is set before a target is chosen. Without a layout it is the drawn width plus both
    // sides, for example 320 + 2 * 53 = 426.
    gr_wide_configure(layout ? width : ws_disp_w() + 2 * o, o);
    int x = 0;
    if (layout && ws_local_viewport_draw_target(&x)) {
        gr_wide_set_target(x);
        return;
    }
    // A netplay local viewport never widens anything but its own half.
    if (ws_local_viewport_cfg) {
        gr_wide_disable_target();
        return;
    }
    // The displayed buffer is tried before the list of recent display starts; a draw area that is
    // neither, such as an off-screen texture, gets no wide target.
    if (ws_display_viewport_draw_target(&x)) {
        gr_wide_set_target(x);
    } else if (draw_area_on_frame_base()) {
        gr_wide_set_target(int(g_gpu.draw_area_left));
    } else {
        gr_wide_disable_target();
    }
}

int ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

int ws_nw_present_width(void) {
    int width = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &width, nullptr)) return width;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return (d.width != 0 ? d.width : 320) + ws_nw_extra();
}

void draw_area_host_x_bounds(int *left, int *right) { widened_bounds(false, left, right); }

// Unlike draw_area_host_x_bounds, the offset depends on which kind of target matched, and it stays
// 0 when none did, which leaves the draw area's own bounds.
void draw_area_target_x_bounds(int display_offset, int *left, int *right) {
    const GpuState &g = g_gpu;
    const int base = int(g.draw_area_left);
    int l = base, r = int(g.draw_area_right);
    if (ws_native_wide_active()) {
        int x = 0, o = 0;
        if (ws_local_viewport_draw_target(&x))
            o = ws_nw_configured_offset();
        else if (ws_display_viewport_draw_target(&x))
            o = display_offset ? ws_nw_offset() : ws_nw_configured_offset();
        else if (draw_area_on_frame_base())
            o = ws_nw_configured_offset();
        if (o > 0) {
            WsView view{};
            const WsView *v = ws_view_packet(&view);
            const int s = v ? v->shift : 0;
            l = std::min(l, base - o - std::max(s, 0));
            r = std::max(r, base + ws_disp_w() + o - std::min(s, 0) - 1);
        }
    }
    *left = l;
    *right = r;
}

int draw_area_out_bbox(const int x[3], const int y[3]) {
    int l, r;
    draw_area_host_x_bounds(&l, &r);
    const GpuState &g = g_gpu;
    const int minx = std::min({x[0], x[1], x[2]}), maxx = std::max({x[0], x[1], x[2]});
    const int miny = std::min({y[0], y[1], y[2]}), maxy = std::max({y[0], y[1], y[2]});
    // The bounds are inclusive, so a box that only touches an edge counts as inside. A triangle
    // can still miss the area when its box overlaps it.
    return maxx < l || r < minx || maxy < int(g.draw_area_top) || int(g.draw_area_bottom) < miny;
}

int draw_area_out_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 1;
    int l, r;
    widened_bounds(true, &l, &r);
    const GpuState &g = g_gpu;
    // Here x + w and y + h lie one past the last pixel, hence the strict comparisons on that side:
    // with l = 0, x = -10 and w = 10 is outside, and w = 11 is inside.
    return !(l < x + w && r >= x && int(g.draw_area_top) < y + h && int(g.draw_area_bottom) >= y);
}

// Sources are asked from the most specific to the least: the packet's role, its explicit tag, then
// its position on screen. The first one that answers decides, even when its answer is 0.
int ws_nw_hud_shift(int x, int w) {
    if (!ws_native_wide_active()) return 0;
    const uint32_t src = source();
    const WsRoleEntry *role = src != kNoSourceAddress ? ws_role_lookup(src) : nullptr;
    // A world-role packet of the host backdrop arena stays put.
    if (g_bg2d_host_size != 0 && role && role->world) return 0;
    const int o = ws_nw_configured_offset();
    if (o <= 0) return 0;
    if (role && role->hud_anchor != 0) {
        WsView view{};
        const WsView *v = ws_view_current(&view);
        // The anchor byte is read as signed, so 0xFF means -1, the left side. Subtracting the view
        // shift keeps the HUD from following the view.
        return o * int(int8_t(role->hud_anchor)) - (v ? v->shift : 0);
    }
    int anchor = 0;
    if (ws_explicit_hud_anchor_ex(&anchor, nullptr)) return o * sign(anchor);
    // Without the corners option, guessing by position is limited to packets in the registered
    // left-HUD range.
    if (!ws_nw_hud_corners && !in_left_hud_range(src)) return 0;
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    // Six times the primitive's centre relative to the viewport, against
    // the thirds of the native width.
    const int64_t n = ws_disp_w();
    // With n = 320 and the viewport at 0, x = 0 and w = 64 give k = 192, below 640, so the
    // primitive moves left by o; x = 256 and w = 48 give 1680, above 1280, so it moves right. The
    // middle third stays.
    const int64_t k = 3 * (int64_t(w) + 2 * (int64_t(x) - ws_disp_x()));
    if (k < 2 * n) return -o;
    if (k > 4 * n) return o;
    return 0;
}

void ws_nw_hud_shift_vertices(int *xs, int n) {
    // Nothing moves outside native-wide mode (and a primitive's own
    // shift is 0 there).
    if (n < 2 || n > 4 || ws_mode_now() != 2) return;
    int anchor = 0;
    // Explicit tags are handled before the ws_anchor_addr test below, because they must work even
    // when that address turns off the automatic shift.
    if (ws_native_wide_active() && ws_explicit_hud_anchor_ex(&anchor, nullptr)) {
        const int o = ws_nw_configured_offset();
        if (o <= 0 || anchor == 0) return;
        for (int i = 0; i < n; ++i) xs[i] += o * sign(anchor);
        return;
    }
    if (ws_anchor_addr != 0) return;
    const int minx = *std::min_element(xs, xs + n), maxx = *std::max_element(xs, xs + n);
    // One shift is computed from the full extent and applied to every vertex; a shift per vertex
    // could tear a primitive that crosses a third boundary.
    const int s = ws_nw_hud_shift(minx, maxx - minx);
    if (s == 0) return;
    for (int i = 0; i < n; ++i) xs[i] += s;
}

int ws_nw_radial_mask_transform(int x[4], int y[4]) {
    const uint32_t src = source();
    if (!ws_native_wide_active() || ws_x_margin() <= 0 || src == kNoSourceAddress) return 0;
    const WsRadialTag *e = radial_tag(src);
    // Packet memory is reused, so an old tag or one whose command has changed must not enlarge an
    // unrelated quad.
    if (!e || !ws_tag_fresh(e->tag.stamp) || !ws_command_matches(e->tag.word_count, e->tag.fingerprint))
        return 0;
    const int n = ws_disp_w();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // From here on the quad is known to be a tagged mask, so the result is 1 even when unusable
    // sizes or factors leave its vertices unchanged.
    if (n <= 0 || d.height < 0) return 1;
    const double h = d.height == 0 ? 240.0 : double(d.height);
    const double f = double(e->radius_factor);
    // The finite test comes first because NaN would pass both comparisons.
    if (!std::isfinite(f) || f < 1.0 || f > 64.0) return 1;
    const double cx = double(n) / 2.0, cy = h / 2.0;
    for (int i = 0; i < 4; ++i) {
        // Distances from the centre grow by f: with n = 320 and f = 2, x = 0 becomes -160 and x =
        // 320 becomes 480.
        x[i] = int(std::llround((double(x[i]) - cx) * f + cx));
        y[i] = int(std::llround((double(y[i]) - cy) * f + cy));
    }
    return 1;
}

void ws_nw_backdrop_stretch_quad(int x[4], const int u[4]) {
    if (!ws_nw_backdrop || !ws_native_wide_active()) return;
    int anchor = 0;
    // A tagged HUD element may be as wide as a backdrop, but it already has its own placement.
    if (ws_explicit_hud_anchor_ex(&anchor, nullptr)) return;
    const int o = ws_nw_configured_offset();
    if (o <= 0) return;
    const int X = ws_disp_x(), N = ws_disp_w();
    if (N <= 0) return;
    const int minx = std::min({x[0], x[1], x[2], x[3]}), maxx = std::max({x[0], x[1], x[2], x[3]});
    const int minu = std::min({u[0], u[1], u[2], u[3]}), maxu = std::max({u[0], u[1], u[2], u[3]});
    // Both edges may fall up to 24 pixels short of the viewport, and the texture must span at
    // least 64 units, which keeps flat-coloured or barely textured covers out.
    if (!(minx <= X + 24 && maxx >= X + N - 24 && maxu - minu >= 64)) return;
    for (int i = 0; i < 4; ++i) {
        // Every corner must lie near an extreme in both x and u. A skewed quad, or one whose
        // texture does not run edge to edge, would be distorted by the stretch.
        const bool x_edge = x[i] - minx <= 24 || maxx - x[i] <= 24;
        const bool u_edge = u[i] - minu <= 24 || maxu - u[i] <= 24;
        if (!x_edge || !u_edge) return;
    }
    // Scales about the viewport's centre by wide / N. With X = 0, N = 320 and o = 53, x = 0
    // becomes 160 - 213 = -53 and x = 320 becomes 373, exactly the wide frame's edges.
    const int64_t c = X + N / 2, wide = int64_t(N) + 2 * o;
    for (int i = 0; i < 4; ++i) {
        const int64_t d = x[i] - c;
        const int64_t round = d < 0 ? -(N / 2) : N / 2;
        x[i] = int(c + (wide * d + round) / N);
    }
}

int native_wide_projective_draw(void) {
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    const uint32_t op = w[0] >> 24;
    if ((op & 0xE4) != 0x24) return 0;  // textured polygons only
    const uint32_t src = source();
    if (src == kNoSourceAddress || gr_backend() != GR_OPENGL) return 0;
    const GpuRendererHooks &gl = g_gpu_renderer_hooks;
    // There are two ways in: a projective pass takes every textured polygon that has projection
    // data, while native-wide correction takes only those that turn out to need it.
    const bool pass = gpu_render_projective_enabled() && gl.gl_renderer_projective_supported();
    if (pass) {
        count("vr.projective.packet");
    } else if (!(pgxp_projection_tracking() && gpu_ws_native_wide_projection_correction(nullptr) &&
                 ws_native_wide_active() && ws_nw_configured_offset() > 0 &&
                 gl.gl_renderer_projective_supported())) {
        return 0;
    }

    const bool gouraud = (op & 0x10) != 0, quad = (op & 0x08) != 0;
    const int stride = gouraud ? 3 : 2, n = quad ? 4 : 3;
    double rec[4][8];
    bool needed = false;
    for (int k = 0; k < n; ++k) {
        // Index of the vertex's position word: 1, 3, 5, 7 for flat polygons and 1, 4, 7, 10 for
        // Gouraud ones. The texture word follows it, and a Gouraud colour precedes it.
        const int wi = 1 + stride * k;
        float p[4];
        // One vertex without projection data rejects the whole polygon. No GPU state has been
        // changed yet, so the native path can take over.
        if (!pgxp_load_projection(src + 4u * uint32_t(wi), w[wi], p)) {
            if (pass)
                count(k == 0   ? "vr.projective.miss0"
                      : k == 1 ? "vr.projective.miss1"
                               : "vr.projective.miss2");
            return 0;
        }
        const int gx = decode11(w[wi]), gy = decode11(w[wi] >> 16);
        // A coordinate at either end of the 11-bit range, -1024 or 1023, may have been clamped
        // there, so the packet's position cannot be relied on.
        if (p[3] > p[2] || gx == -1024 || gx == 1023 || gy == -1024 || gy == 1023) needed = true;
        const uint32_t colour = gouraud ? w[stride * k] : w[0];
        const uint32_t tex = w[wi + 1];
        // The offset is multiplied by p[2] because the position is kept undivided; after division
        // by p[2] it is again a plain pixel offset.
        rec[k][0] = double(p[0]) + double(g_gpu.draw_offset_x) * double(p[2]);
        rec[k][1] = double(p[1]) + double(g_gpu.draw_offset_y) * double(p[2]);
        rec[k][2] = double(p[2]);
        rec[k][3] = double(tex & 0xFF);
        rec[k][4] = double((tex >> 8) & 0xFF);
        rec[k][5] = double(colour & 0xFF) / 255.0;
        rec[k][6] = double((colour >> 8) & 0xFF) / 255.0;
        rec[k][7] = double((colour >> 16) & 0xFF) / 255.0;
    }
    if (!pass && !needed) return 0;
    if (pass) count("vr.projective.draw");

    // The texture page comes from the second vertex's texture word, w[5] for Gouraud and w[4] for
    // flat polygons. It is stored in the GPU state because a textured polygon also sets the page
    // for later commands.
    const uint32_t page = (w[gouraud ? 5 : 4] >> 16) & 0x1FF;
    GpuState &g = g_gpu;
    g.texpage_x = page & 0xF;
    g.texpage_y = (page >> 4) & 1;
    g.semi_transparency = (page >> 5) & 3;
    g.texpage_colors = (page >> 7) & 3;
    const uint32_t clut = w[2] >> 16;
    // The low six bits count 16-pixel steps in x and the next nine give the row: 0x0042 yields x =
    // 32, y = 1.
    const int clut_x = int((clut << 4) & 0x3F0), clut_y = int((clut >> 6) & 0x1FF);
    const int raw = int(op & 1);
    const int semi = (op & 2) ? int((page >> 5) & 3) : -1;
    const int correct = pass || gpu_texture_correction_enabled() ? 1 : 0;
    gl.gl_renderer_draw_projected_triangle(rec, int(page), clut_x, clut_y, raw, semi, correct);
    if (quad) {
        double tri_b[3][8];
        for (int c = 0; c < 8; ++c) {
            // The second triangle uses vertices 2, 1, 3, sharing the 1-2 edge with the first and
            // keeping its winding.
            tri_b[0][c] = rec[2][c];
            tri_b[1][c] = rec[1][c];
            tri_b[2][c] = rec[3][c];
        }
        gl.gl_renderer_draw_projected_triangle(tri_b, int(page), clut_x, clut_y, raw, semi, correct);
    }
    return 1;
}

}  // extern "C"
