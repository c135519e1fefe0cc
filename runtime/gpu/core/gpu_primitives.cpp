// Drawing command executors: decode a collected GP0 drawing command, reject
// oversized polygons, add the drawing offset, cull against the drawing area
// and hand plain arguments to the renderer front door. Quads are drawn as
// the triangles (P0, P1, P2) and (P2, P1, P3).

#include <algorithm>
#include <cstdlib>

#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "gpu/core/gp0_command_bits.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_rect_ext.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_xfer_history.h"

namespace {

using gp0_command_bits::cmd;
using gp0_command_bits::raw_bit;
using gp0_command_bits::rect_page;
using gp0_command_bits::semi_bit;

inline void vertex(int word_index, int *x, int *y) { parse_vertex(cmd()[word_index], x, y); }

// Vertex word_index of the current command when it is known whether the
// command's x coordinates are 16 bits wide (vertex_wide_x, the same for
// each of its vertices).
inline void vertex_as(bool wide_x, int word_index, int *x, int *y) {
    parse_vertex_as(cmd()[word_index], wide_x, x, y);
}

// HUD re-anchoring runs only while widescreen squeezes the picture.
inline bool hud_squeeze() { return ws_xnum != ws_xden; }

inline void hud_triangle(int *xs, int *ys) {
    if (hud_squeeze()) ws_auto_ui_transform_part(xs, ys);
    ws_nw_hud_shift_vertices(xs, 3);
}

// Flat quads: the automatic transform, then a screen tag's.
inline void hud_quad(int *xs, int *ys) {
    if (!hud_squeeze()) return;
    ws_auto_ui_transform_quad(xs, ys);
    ws_screen_transform_quad(xs);
}

// Gouraud quads, textured or not: a screen tag's transform, then the
// automatic one.
inline void hud_gouraud_quad(int *xs, int *ys) {
    if (!hud_squeeze()) return;
    ws_screen_transform_quad(xs);
    ws_auto_ui_transform_quad(xs, ys);
}

// Textured quads: a screen or sprite tag's anchor, then the automatic
// transform.
inline void hud_textured_quad(int *xs, int *ys) {
    if (!hud_squeeze()) return;
    int ax = 0;
    if (ws_tagged_anchor(&ax)) {
        for (int i = 0; i < 4; ++i) {
            const int d = xs[i] - ax;
            xs[i] = ax + (ws_xnum * d + (d < 0 ? -(ws_xden / 2) : ws_xden / 2)) / ws_xden;
        }
    }
    ws_auto_ui_transform_quad(xs, ys);
}

// The squeezed width of a rectangle scaled about a tag's anchor.
inline int tag_width(int w) {
    const int r = (ws_xden / 2 + w * ws_xnum) / ws_xden;
    return r < 1 ? 1 : r;
}
inline int tag_x(int x, int ax) {
    const int d = x - ax;
    return ax + (ws_xnum * d + (d < 0 ? -(ws_xden / 2) : ws_xden / 2)) / ws_xden;
}

// With precise vertices on, a sprite whose four corners all carry precise
// positions in their packet words is drawn as its two triangles, so that
// it lands where the geometry put it; a sprite with only some precise
// corners stays a rectangle. Both are counted.
bool sprite_goes_precise(const uint32_t *w) {
    if (!gte_geometry_correction_enabled() && !gpu_texture_correction_enabled()) return false;
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (source == 0xFFFFFFFFu) return false;
    static constexpr int k_quad_words[4] = {1, 3, 5, 7};
    int precise = 0;
    for (const int i : k_quad_words) {
        int x, y;
        parse_vertex(w[i], &x, &y);
        if (pgxp_probe_precise_vertex(source + 4u * uint32_t(i), w[i], x, y) == 2) ++precise;
    }
    if (precise == 4) {
        pgxp_note_rect_bypass(1);
        return true;
    }
    if (precise > 0) pgxp_note_rect_bypass(0);
    return false;
}

inline bool span_over(int a, int b, int c, int limit) {
    return std::max(a, std::max(b, c)) - std::min(a, std::min(b, c)) > limit;
}

// Whether vertex k of the current command, decoded as (x, y), has a
// precision word proving that the GTE's clamp at x = -1024 or 1023 is all
// that moved it: y and every unclamped x must match the precise position,
// a clamped x must lie at or beyond its clamp.
bool clamp_proven(uint32_t source, int k, int x, int y) {
    const uint32_t *w = cmd();
    const int stride = 1 + int((w[0] >> 28) & 1) + int((w[0] >> 26) & 1);
    const int index = 1 + k * stride;
    int32_t px = 0, py = 0;
    uint16_t flags = 0;
    if (!gte_precision_load_word(source + 4u * uint32_t(index), w[index], &px, &py, &flags) || flags == 0)
        return false;
    if ((py >> 16) != y || y == -1024 || y == 1023) return false;
    if (px < -0xFFFFFFF || px > 0xFFFFFFE) return false;
    const int whole = px >> 16;
    if (x == -1024) return whole <= -1024;
    if (x == 1023) return whole >= 1023;
    return whole == x;
}

// An oversized triangle drawn anyway: on OpenGL in native-wide mode with
// the projection correction on, when the clamp explains its size.
bool native_wide_rescue(const int *xs, const int *ys, int i, int j) {
    if (!gpu_ws_native_wide_projection_correction(nullptr)) return false;
    if (ws_mode_now() != 2 || gpu_ws_present_native_43() || ws_nw_configured_offset() <= 0) return false;
    if (gr_backend() != GR_OPENGL) return false;
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (source == 0xFFFFFFFFu) return false;
    for (const int k : {i, 1, j})
        if (!clamp_proven(source, k, xs[k], ys[k])) return false;
    return true;
}

}  // namespace

// The triangle of vertices i, 1 and j is not drawn when it spans more than
// the console draws (1023 across or 511 down), unless the native-wide
// rescue keeps it.
int gpu_triangle_rejected(const int *xs, const int *ys, int i, int j) {
    if (!span_over(xs[i], xs[1], xs[j], 1023) && !span_over(ys[i], ys[1], ys[j], 511)) return 0;
    return native_wide_rescue(xs, ys, i, j) ? 0 : 1;
}

namespace {

inline void add_offset(int *xs, int *ys, int n) {
    for (int i = 0; i < n; ++i) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
}

// The horizontal bounds a primitive is culled with: the host form, or the
// target form of the separate executors with the live offset for the
// displayed buffer (flat and flat textured quads, textured rectangles) or
// the configured one (the Gouraud textured families).
enum class Cull { kHost, kTargetLive, kTargetConfigured };

void x_bounds(Cull cull, int *left, int *right) {
    // Only native-wide mode widens the area.
    if (ws_mode_now() != 2) {
        *left = int(g_gpu.draw_area_left);
        *right = int(g_gpu.draw_area_right);
        return;
    }
    if (cull == Cull::kHost)
        draw_area_host_x_bounds(left, right);
    else
        draw_area_target_x_bounds(cull == Cull::kTargetLive, left, right);
}

// True when the box of n vertices lies wholly outside the drawing area.
bool bbox_outside(const int *xs, const int *ys, int n, Cull cull = Cull::kHost) {
    int minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < n; ++i) {
        minx = std::min(minx, xs[i]);
        maxx = std::max(maxx, xs[i]);
        miny = std::min(miny, ys[i]);
        maxy = std::max(maxy, ys[i]);
    }
    const GpuState &g = g_gpu;
    int left, right;
    x_bounds(cull, &left, &right);
    return maxx < left || right < minx || maxy < int(g.draw_area_top) || int(g.draw_area_bottom) < miny;
}

// The backdrop stretch of a quad: by its texel u values, or for an
// untextured quad by its x values (screen space is its only space).
void stretch_quad(int *xs, const int *us) {
    if (us) {
        ws_nw_backdrop_stretch_quad(xs, us);
        return;
    }
    const int own[4] = {xs[0], xs[1], xs[2], xs[3]};
    ws_nw_backdrop_stretch_quad(xs, own);
}

// What a quad family does between decoding and drawing.
struct QuadSteps {
    void (*hud)(int *, int *);
    bool radial;   // a radial screen mask takes no HUD transform
    bool stretch;  // the full-width backdrop stretch
    Cull cull;
};

// A quad's common start: each half judged against the size limits, the
// family's transforms, the drawing offset applied, and the whole box
// tested against the drawing area. False when nothing of the quad can be
// drawn.
bool quad_prepare(int *xs, int *ys, bool *rej_a, bool *rej_b, const QuadSteps &q, const int *us = nullptr) {
    *rej_a = gpu_triangle_rejected(xs, ys, 0, 2);
    *rej_b = gpu_triangle_rejected(xs, ys, 2, 3);
    if (*rej_a && *rej_b) return false;
    // Outside native-wide mode its mask, stretch and shift change nothing.
    if (ws_mode_now() != 2) {
        q.hud(xs, ys);
    } else if (!q.radial || !ws_nw_radial_mask_transform(xs, ys)) {
        q.hud(xs, ys);
        if (q.stretch) stretch_quad(xs, us);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    add_offset(xs, ys, 4);
    return !bbox_outside(xs, ys, 4, q.cull);
}

// True when the rectangle is empty or lies wholly outside the drawing area.
bool rect_outside(int x, int y, int w, int h) { return draw_area_out_rect(x, y, w, h) != 0; }

// The same with the target form's horizontal bounds (live offset).
bool rect_outside_target(int x, int y, int w, int h) {
    int left, right;
    draw_area_target_x_bounds(1, &left, &right);
    const GpuState &g = g_gpu;
    return left >= x + w || right < x || int(g.draw_area_top) >= y + h || int(g.draw_area_bottom) < y;
}

// The split-screen divider: drawn opaque into VRAM only (never widened),
// then the wide target is selected again.
void draw_divider_rect(int x, int y, int w, int h, uint16_t colour) {
    gr_wide_disable_target();
    gr_set_semi_transparency(0, int(g_gpu.semi_transparency));
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
    ws_nw_sync_target();
}

// The display height, 240 when the display reports none.
inline int screen_height() { return gpu_display_height_or_default(); }

// A textured polygon's page word sets the texture page state, as E1 would
// (dither, draw-to-display and texture-disable are left alone).
int apply_polygon_page(uint32_t word) {
    const uint32_t page = (word >> 16) & 0x1FF;
    GpuState &g = g_gpu;
    g.texpage_x = page & 0xF;
    g.texpage_y = (page >> 4) & 1;
    g.semi_transparency = (page >> 5) & 3;
    g.texpage_colors = (page >> 7) & 3;
    return int(page);
}

inline void texcoord(uint32_t word, int *u, int *v) {
    *u = int(word & 0xFF);
    *v = int((word >> 8) & 0xFF);
}

inline void clut(uint32_t word, int *cx, int *cy) {
    const uint32_t field = word >> 16;
    *cx = int((field & 0x3F) * 16);
    *cy = int((field >> 6) & 0x1FF);
}

inline void set_semi() { gr_set_semi_transparency(semi_bit(), int(g_gpu.semi_transparency)); }

// Modulation and blending of the current textured command.
inline void set_textured() { setup_textured_draw(cmd()[0], semi_bit(), raw_bit()); }

// Vertices a, b, c of the decoded arrays as a triangle.
struct Tri {
    int x[3], y[3];
};
inline Tri pick(const int *xs, const int *ys, int a, int b, int c) {
    return Tri{{xs[a], xs[b], xs[c]}, {ys[a], ys[b], ys[c]}};
}

}  // namespace

int parse_vertex11(uint32_t word, int *x, int *y) {
    const int vx = int32_t(word << 21) >> 21;
    *x = vx;
    *y = int32_t((word >> 16) << 21) >> 21;
    return vx;
}

bool vertex_wide_x() {
    // Only a host backdrop or native widescreen widens x.
    if (g_bg2d_host_size == 0 && ws_mode_now() != 2) return false;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    return src != 0xFFFFFFFFu &&
           (ws_host_backdrop_packet(src) || (ws_native_wide_active() && ws_role_is_world(src)));
}

int parse_vertex(uint32_t word, int *x, int *y) { return parse_vertex_as(word, vertex_wide_x(), x, y); }

int parse_vertex_as(uint32_t word, bool wide_x, int *x, int *y) {
    if (!wide_x) return parse_vertex11(word, x, y);
    const int vx = int(int16_t(uint16_t(word & 0xFFFF)));
    *x = vx;
    *y = int32_t((word >> 16) << 21) >> 21;
    return vx;
}

void setup_textured_draw(uint32_t colour_word, int semi, int raw) {
    gr_set_color_modulation(int(colour_word & 0xFF), int((colour_word >> 8) & 0xFF),
                            int((colour_word >> 16) & 0xFF), raw);
    gr_set_semi_transparency(semi, int(g_gpu.semi_transparency));
}

void gp0_exec_flat_triangle(void) {
    int xs[3], ys[3];
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 3; ++k) vertex_as(wide, 1 + k, &xs[k], &ys[k]);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    hud_triangle(xs, ys);
    add_offset(xs, ys, 3);
    if (draw_area_out_bbox(xs, ys)) return;
    set_semi();
    prepare_precise_triangle(1, 2, 3, xs, ys);
    gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_colour15(cmd()[0]));
}

void gp0_exec_textured_triangle(void) {
    if (native_wide_projective_draw()) return;
    const uint32_t *w = cmd();
    int xs[3], ys[3];
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 3; ++k) vertex_as(wide, 1 + 2 * k, &xs[k], &ys[k]);
    const int page = apply_polygon_page(w[4]);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    hud_triangle(xs, ys);
    add_offset(xs, ys, 3);
    if (draw_area_out_bbox(xs, ys)) return;
    set_textured();
    int us[3], vs[3], cx, cy;
    for (int k = 0; k < 3; ++k) texcoord(w[2 + 2 * k], &us[k], &vs[k]);
    clut(w[2], &cx, &cy);
    prepare_precise_triangle(1, 3, 5, xs, ys);
    prepare_texture_triangle(1, 3, 5);
    gr_draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2], us[2],
                              vs[2], cx, cy, page);
}

void gp0_exec_mono_quad(void) {
    const uint32_t *w = cmd();
    const uint16_t colour = gpu_colour15(w[0]);
    int xs[4], ys[4];
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 4; ++k) vertex_as(wide, 1 + k, &xs[k], &ys[k]);
    const bool rect_layout = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
    if (rect_layout && ws_local_viewport_divider(xs[0], ys[0], xs[1], ys[2], int16_t(colour), semi_bit())) {
        draw_divider_rect(xs[0], ys[0], xs[1] - xs[0], ys[2] - ys[0], colour);
        return;
    }
    const bool rej_a = gpu_triangle_rejected(xs, ys, 0, 2);
    const bool rej_b = gpu_triangle_rejected(xs, ys, 2, 3);
    if (rej_a && rej_b) return;
    // A radial mask is enlarged for the wide frame; a tagged screen mask
    // continues into the margins. Either takes only the screen transform.
    int radial = ws_nw_radial_mask_transform(xs, ys);
    if (ws_screen_mask_quad(xs, ys, colour)) radial = 1;
    if (!radial)
        hud_quad(xs, ys);
    else if (hud_squeeze())
        ws_screen_transform_quad(xs);

    // A quad laid out as a rectangle covering the whole screen is drawn as
    // one rectangle, in native-wide mode across both margins (under a local
    // viewport only when it covers the local half).
    if (xs[0] == xs[2] && xs[0] <= 0 && xs[1] == xs[3] && xs[1] >= ws_disp_w() && ys[0] == ys[1] &&
        ys[0] <= 0 && ys[2] == ys[3] && ys[2] >= screen_height() && xs[0] < xs[1] && ys[0] < ys[2]) {
        int x0 = xs[0], rw = xs[1] - xs[0];
        if (ws_native_wide_active()) {
            int lx = 0;
            const bool layout = ws_local_viewport_layout(&lx, nullptr, nullptr, nullptr) != 0;
            if (!layout || (xs[0] <= lx && xs[1] >= lx + ws_disp_w())) {
                const int o = ws_nw_configured_offset();
                x0 -= o;
                rw += 2 * o;
            }
        }
        set_semi();
        gr_draw_flat_rect(x0 + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, rw, ys[2] - ys[0], colour);
        return;
    }

    if (!radial) {
        stretch_quad(xs, nullptr);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    add_offset(xs, ys, 4);
    if (bbox_outside(xs, ys, 4, Cull::kTargetLive)) return;
    set_semi();
    if (semi_bit() && ws_axis_aligned_quad(xs, ys)) {
        const int minx = std::min({xs[0], xs[1], xs[2], xs[3]});
        const int maxx = std::max({xs[0], xs[1], xs[2], xs[3]});
        const int miny = std::min({ys[0], ys[1], ys[2], ys[3]});
        const int maxy = std::max({ys[0], ys[1], ys[2], ys[3]});
        gr_draw_flat_rect(minx, miny, maxx - minx, maxy - miny, colour);
        return;
    }
    if (!rej_a) {
        Tri t = pick(xs, ys, 0, 1, 2);
        prepare_precise_triangle(1, 2, 3, t.x, t.y);
        gr_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], colour);
    }
    if (!rej_b) {
        Tri t = pick(xs, ys, 2, 1, 3);
        prepare_precise_triangle(3, 2, 4, t.x, t.y);
        gr_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], colour);
    }
}

void gp0_exec_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    const uint32_t *w = cmd();
    int xs[4], ys[4], us[4], vs[4], cx, cy;
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 4; ++k) {
        vertex_as(wide, 1 + 2 * k, &xs[k], &ys[k]);
        texcoord(w[2 + 2 * k], &us[k], &vs[k]);
    }
    const int page = apply_polygon_page(w[4]);
    clut(w[2], &cx, &cy);
    bool rej_a, rej_b;
    if (!quad_prepare(xs, ys, &rej_a, &rej_b, {hud_textured_quad, false, true, Cull::kTargetLive}, us))
        return;
    set_textured();

    // An axis-aligned quad whose texture runs along its edges is a sprite:
    // drawn as a rectangle, scaled when the texels do not match the size one
    // to one (mirrored or stretched sprites).
    const bool sprite = ys[0] == ys[1] && ys[2] == ys[3] && xs[0] == xs[2] && xs[1] == xs[3] &&
                        us[0] == us[2] && us[1] == us[3] && vs[0] == vs[1] && vs[2] == vs[3];
    if (sprite && !sprite_goes_precise(w)) {
        const int rw = std::abs(xs[1] - xs[0]);
        const int rh = std::abs(ys[2] - ys[0]);
        if (rw != 0 && rh != 0) {
            const bool left0 = xs[0] < xs[1];
            const bool top0 = ys[0] < ys[2];
            const int ua = left0 ? us[0] : us[1], ub = left0 ? us[1] : us[0];
            const int va = top0 ? vs[0] : vs[2], vb = top0 ? vs[2] : vs[0];
            const int x = std::min(xs[0], xs[1]), y = std::min(ys[0], ys[2]);
            if (ub - ua == rw && vb - va == rh)
                gr_draw_textured_rect(x, y, rw, rh, ua, va, cx, cy, page);
            else
                gr_draw_textured_rect_scaled(x, y, rw, rh, ua, va, ub, vb, cx, cy, page);
            return;
        }
    }
    if (!rej_a) {
        Tri t = pick(xs, ys, 0, 1, 2);
        prepare_precise_triangle(1, 3, 5, t.x, t.y);
        prepare_texture_triangle(1, 3, 5);
        gr_draw_textured_triangle(t.x[0], t.y[0], us[0], vs[0], t.x[1], t.y[1], us[1], vs[1], t.x[2], t.y[2],
                                  us[2], vs[2], cx, cy, page);
    }
    if (!rej_b) {
        Tri t = pick(xs, ys, 2, 1, 3);
        prepare_precise_triangle(5, 3, 7, t.x, t.y);
        prepare_texture_triangle(5, 3, 7);
        gr_draw_textured_triangle(t.x[0], t.y[0], us[2], vs[2], t.x[1], t.y[1], us[1], vs[1], t.x[2], t.y[2],
                                  us[3], vs[3], cx, cy, page);
    }
}

void gp0_exec_gouraud_triangle(void) {
    const uint32_t *w = cmd();
    int xs[3], ys[3];
    uint16_t cs[3];
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 3; ++k) {
        cs[k] = gpu_colour15(w[2 * k]);
        vertex_as(wide, 1 + 2 * k, &xs[k], &ys[k]);
    }
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    hud_triangle(xs, ys);
    add_offset(xs, ys, 3);
    if (draw_area_out_bbox(xs, ys)) return;
    set_semi();
    prepare_precise_triangle(1, 3, 5, xs, ys);
    gr_draw_gouraud_triangle(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1], xs[2], ys[2], cs[2]);
}

void gp0_exec_shaded_textured_tri(void) {
    if (native_wide_projective_draw()) return;
    const uint32_t *w = cmd();
    int xs[3], ys[3], us[3], vs[3], cx, cy;
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 3; ++k) {
        vertex_as(wide, 1 + 3 * k, &xs[k], &ys[k]);
        texcoord(w[2 + 3 * k], &us[k], &vs[k]);
    }
    const int page = apply_polygon_page(w[5]);
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return;
    hud_triangle(xs, ys);
    add_offset(xs, ys, 3);
    if (bbox_outside(xs, ys, 3, Cull::kTargetConfigured)) return;
    clut(w[2], &cx, &cy);
    // A mod may bind a texture bank to the packet; banked primitives exist
    // only on the OpenGL renderer.
    const uint32_t bank =
        g_gpu_service_hooks.mod_texture_packet_bank(g_gpu.gp0_cmd_source_addr, w, 9) & 0xFFFF;
    if (bank != 0) {
        if (gr_backend() != GR_OPENGL || !g_gpu_renderer_hooks.gl_renderer_select_texture_bank(int(bank)))
            return;
    }
    set_semi();
    prepare_precise_triangle(1, 4, 7, xs, ys);
    prepare_texture_triangle(1, 4, 7);
    if (bank != 0) prepare_mod_packet_precision();
    gr_draw_shaded_textured_triangle(xs[0], ys[0], us[0], vs[0], w[0] & 0xFFFFFF, xs[1], ys[1], us[1], vs[1],
                                     w[3] & 0xFFFFFF, xs[2], ys[2], us[2], vs[2], w[6] & 0xFFFFFF, cx, cy,
                                     page, raw_bit());
    if (bank != 0) g_gpu_renderer_hooks.gl_renderer_select_texture_bank(0);
}

void gp0_exec_gouraud_quad(void) {
    const uint32_t *w = cmd();
    int xs[4], ys[4];
    uint16_t cs[4];
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 4; ++k) {
        cs[k] = gpu_colour15(w[2 * k]);
        vertex_as(wide, 1 + 2 * k, &xs[k], &ys[k]);
    }
    bool rej_a, rej_b;
    if (!quad_prepare(xs, ys, &rej_a, &rej_b, {hud_gouraud_quad, true, true, Cull::kHost})) return;
    if (sq_cap_armed) {
        const uint32_t colours[4] = {w[0], w[2], w[4], w[6]};
        gpu_xfer_capture_quad(xs, ys, colours);
    }
    set_semi();
    if (!rej_a) {
        Tri t = pick(xs, ys, 0, 1, 2);
        prepare_precise_triangle(1, 3, 5, t.x, t.y);
        gr_draw_gouraud_triangle(t.x[0], t.y[0], cs[0], t.x[1], t.y[1], cs[1], t.x[2], t.y[2], cs[2]);
    }
    if (!rej_b) {
        Tri t = pick(xs, ys, 2, 1, 3);
        prepare_precise_triangle(5, 3, 7, t.x, t.y);
        gr_draw_gouraud_triangle(t.x[0], t.y[0], cs[2], t.x[1], t.y[1], cs[1], t.x[2], t.y[2], cs[3]);
    }
}

void gp0_exec_shaded_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    const uint32_t *w = cmd();
    int xs[4], ys[4], us[4], vs[4], cx, cy;
    uint32_t cs[4];
    const bool wide = vertex_wide_x();
    for (int k = 0; k < 4; ++k) {
        cs[k] = w[3 * k] & 0xFFFFFF;
        vertex_as(wide, 1 + 3 * k, &xs[k], &ys[k]);
        texcoord(w[2 + 3 * k], &us[k], &vs[k]);
    }
    const int page = apply_polygon_page(w[5]);
    clut(w[2], &cx, &cy);
    bool rej_a, rej_b;
    if (!quad_prepare(xs, ys, &rej_a, &rej_b, {hud_gouraud_quad, false, false, Cull::kTargetConfigured}))
        return;
    set_semi();
    const int raw = raw_bit();
    if (!rej_a) {
        Tri t = pick(xs, ys, 0, 1, 2);
        prepare_precise_triangle(1, 4, 7, t.x, t.y);
        prepare_texture_triangle(1, 4, 7);
        gr_draw_shaded_textured_triangle(t.x[0], t.y[0], us[0], vs[0], cs[0], t.x[1], t.y[1], us[1], vs[1],
                                         cs[1], t.x[2], t.y[2], us[2], vs[2], cs[2], cx, cy, page, raw);
    }
    if (!rej_b) {
        Tri t = pick(xs, ys, 2, 1, 3);
        prepare_precise_triangle(7, 4, 10, t.x, t.y);
        prepare_texture_triangle(7, 4, 10);
        gr_draw_shaded_textured_triangle(t.x[0], t.y[0], us[2], vs[2], cs[2], t.x[1], t.y[1], us[1], vs[1],
                                         cs[1], t.x[2], t.y[2], us[3], vs[3], cs[3], cx, cy, page, raw);
    }
}

namespace {
// Shared tail of both line kinds; false when the line is not drawn. A
// flat vertical line may be the split-screen divider, drawn here.
bool line_prepare(int *xs, int *ys, bool divider_test) {
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return false;
    if (divider_test && xs[0] == xs[1]) {
        const uint16_t colour = gpu_colour15(cmd()[0]);
        if (ws_local_viewport_divider(xs[0], std::min(ys[0], ys[1]), xs[0] + 1, std::max(ys[0], ys[1]) + 1,
                                      int16_t(colour), semi_bit())) {
            gr_wide_disable_target();
            gr_set_semi_transparency(0, int(g_gpu.semi_transparency));
            const int ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
            gr_draw_line(xs[0] + ox, ys[0] + oy, xs[1] + ox, ys[1] + oy, colour);
            ws_nw_sync_target();
            return false;
        }
    }
    ws_nw_hud_shift_vertices(xs, 2);
    add_offset(xs, ys, 2);
    if (bbox_outside(xs, ys, 2)) return false;
    set_semi();
    return true;
}
}  // namespace

void gp0_exec_line(void) {
    int xs[2], ys[2];
    const bool wide = vertex_wide_x();
    vertex_as(wide, 1, &xs[0], &ys[0]);
    vertex_as(wide, 2, &xs[1], &ys[1]);
    if (!line_prepare(xs, ys, true)) return;
    gr_draw_line(xs[0], ys[0], xs[1], ys[1], gpu_colour15(cmd()[0]));
}

void gp0_exec_gouraud_line(void) {
    int xs[2], ys[2];
    const bool wide = vertex_wide_x();
    vertex_as(wide, 1, &xs[0], &ys[0]);
    vertex_as(wide, 3, &xs[1], &ys[1]);
    if (!line_prepare(xs, ys, false)) return;
    gr_draw_shaded_line(xs[0], ys[0], gpu_colour15(cmd()[0]), xs[1], ys[1], gpu_colour15(cmd()[2]));
}

void gp0_exec_flat_rect(void) {
    const uint32_t *w = cmd();
    int x, y;
    vertex(1, &x, &y);
    const uint32_t size = w[2];
    int rw = (size & 0xFC00) ? 1023 : int(size & 0xFFFF);
    int rh = std::min(int(size >> 16), 511);
    const uint16_t colour = gpu_colour15(w[0]);
    if (ws_local_viewport_divider(x, y, x + rw, y + rh, int16_t(colour), semi_bit())) {
        draw_divider_rect(x, y, rw, rh, colour);
        return;
    }
    // A full-screen rectangle in native-wide mode covers both margins.
    if (ws_native_wide_active() && x <= ws_disp_x() && x + rw >= ws_disp_x() + ws_disp_w() && y <= 0 &&
        y + rh >= screen_height()) {
        const int o = ws_nw_offset();
        x -= o;
        rw += 2 * o;
    }
    if (hud_squeeze() && ws_squeeze_active() && rw > 0) {
        const WsScreenTag *tag = ws_screen_tag();
        if (tag) {
            rw = tag_width(rw);
            x = tag_x(x, tag->anchor_x);
        } else {
            ws_auto_ui_transform_rect(&x, &y, &rw, &rh);
        }
    }
    x += ws_nw_hud_shift(x, rw) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (rect_outside(x, y, rw, rh)) return;
    set_semi();
    gr_draw_flat_rect(x, y, rw, rh, colour);
}

void gp0_exec_textured_rect(void) {
    const uint32_t *w = cmd();
    int x, y, u, v, cx, cy;
    vertex(1, &x, &y);
    texcoord(w[2], &u, &v);
    clut(w[2], &cx, &cy);
    const int rw = int(w[3] & 0x3FF);
    const int rh = int((w[3] >> 16) & 0x1FF);
    ws_reveal_clear_rect(y, rh);
    if (rw == 0 || rh == 0) return;
    if (ws_tile_textured_rect(x, y, rw, rh, u, v, cx, cy, rect_page())) return;
    int sw = rw, sh = rh;
    if (hud_squeeze() && ws_squeeze_active()) {
        int ax = 0;
        if (ws_tagged_anchor(&ax)) {
            sw = tag_width(rw);
            x = tag_x(x, ax);
        } else if (!ws_auto_ui_transform_rect(&x, &y, &sw, &sh)) {
            ws_hud_sprite_recentre(&x, &sw);
        }
        if (sw < 1 || sh < 1) return;
    }
    x += ws_nw_hud_shift(x, sw) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (rect_outside_target(x, y, sw, sh)) return;
    set_textured();
    if (sw == rw && sh == rh)
        gr_draw_textured_rect(x, y, rw, rh, u, v, cx, cy, rect_page());
    else
        gr_draw_textured_rect_scaled(x, y, sw, sh, u, v, u + rw, v + rh, cx, cy, rect_page());
    ws_repeat_textured_rect_reveal(x, y, rw, rh, u, v, cx, cy);
    ws_feedback_rect_reveal(x, y, rw, rh, u, v);
}

void gp0_exec_fixed_rect(uint8_t op) {
    const uint32_t *w = cmd();
    const int sizes[4] = {0, 1, 8, 16};
    const int size = sizes[(op >> 3) & 3];
    const bool textured = op & 0x04;
    int x, y, h = size;
    vertex(1, &x, &y);
    // The host backdrop's 16 x 16 sprites keep their place and may mirror.
    if (textured && size == 16) {
        int u, v, cx, cy;
        texcoord(w[2], &u, &v);
        clut(w[2], &cx, &cy);
        if (ws_host_backdrop_sprite(x, y, u, v, cx, cy, rect_page())) return;
    }
    // A squeezed HUD sprite keeps its height; 0 means the nominal width.
    const int squeezed = hud_squeeze() ? ws_sprt_fixed_transform(&x, &y, size, &h) : 0;
    const int sw = squeezed == 0 ? size : squeezed;
    x += ws_nw_hud_shift(x, size) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    const uint16_t colour = gpu_colour15(w[0]);
    int u = 0, v = 0, cx = 0, cy = 0;
    if (textured) {
        texcoord(w[2], &u, &v);
        clut(w[2], &cx, &cy);
    }
    const GpuState &g = g_gpu;
    switch (size) {
        case 1:
            if (!textured) {
                int left, right;
                x_bounds(Cull::kHost, &left, &right);
                if (x < left || x > right || y < int(g.draw_area_top) || y > int(g.draw_area_bottom)) return;
                set_semi();
                gr_draw_flat_rect(x, y, 1, 1, colour);
            } else {
                set_textured();
                gr_draw_textured_rect(x, y, 1, 1, u, v, cx, cy, rect_page());
            }
            return;
        case 8:
            if (h < 1 || squeezed < 0 || rect_outside(x, y, sw, h)) return;
            if (textured) {
                set_textured();
                if (sw == 8 && h == 8)
                    gr_draw_textured_rect(x, y, 8, 8, u, v, cx, cy, rect_page());
                else
                    gr_draw_textured_rect_scaled(x, y, sw, h, u, v, u + 8, v + 8, cx, cy, rect_page());
            } else {
                set_semi();
                gr_draw_flat_rect(x, y, sw, h, colour);
            }
            return;
        default:  // 16 x 16
            if (!textured) {
                set_semi();
                gr_draw_flat_rect(x, y, sw, h, colour);
                return;
            }
            if (rect_outside(x, y, sw, h)) return;
            set_textured();
            if (sw == 16 && h == 16)
                gr_draw_textured_rect(x, y, 16, 16, u, v, cx, cy, rect_page());
            else
                gr_draw_textured_rect_scaled(x, y, sw, h, u, v, u + 16, v + 16, cx, cy, rect_page());
            return;
    }
}
