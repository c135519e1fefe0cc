// HUD re-anchoring in projection widescreen: the squeeze arithmetic, the
// anchor sources (explicit HUD tags, screen and sprite tags, the pre-pass
// items, the HUD-sprite thirds rule) and the transforms the executors apply
// to decoded vertices, so that HUD elements keep their proportions and stay
// at the screen edges.

#include <cmath>

#include "core/mod_arenas.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "psx_memory.h"

// Narrows or shifts HUD geometry in place about an anchor x that stays fixed, using the fraction
// ws_xnum / ws_xden. The rectangle, triangle and quad transforms share one order: the packet's
// explicit tag is tried first, other tags then stop the automatic path, and what remains takes its
// anchor from ws_auto_ui_item. ws_sprt_fixed_transform puts ws_tagged_anchor ahead of that order
// and the thirds rule after it, while ws_screen_transform_quad uses only its screen tag. A step
// that does not apply leaves the coordinates untouched, so the next one can still start from the
// decoded values.
int32_t ws_auto_ui_squash = 0, ws_auto_ui_in_place = 0, ws_auto_ui_proportional = 0, ws_clear_reveal = 0;
uint64_t ws_auto_ui_transform_count = 0, ws_auto_ui_candidate_count = 0;
int32_t ws_shared_ui_copy = -1;

namespace {

// v x squeeze, rounded to nearest with halves away from zero.
int32_t scale(int32_t v) {
    // Division truncates toward zero, so the half divisor takes the sign of v: at 3/4, 10 gives
    // (30 + 2) / 4 = 8 and -10 gives (-30 - 2) / 4 = -8. Both sides of an anchor therefore shrink
    // alike.
    const int64_t half = ws_xden / 2;
    return int32_t((int64_t(v) * ws_xnum + (v < 0 ? -half : half)) / ws_xden);
}

int32_t width(int32_t w) {
    const int32_t r = int32_t((int64_t(ws_xnum) * w + ws_xden / 2) / ws_xden);
    // A thin element must not vanish: at 1/3 a width of 1 gives (1 + 1) / 3 = 0 and is raised to
    // 1.
    return r <= 0 ? 1 : r;
}

// The distance to a is scaled, not x itself, so a point on the anchor does not move. At 3/4 with a
// = 320, x = 300 becomes 320 - 15 = 305.
int32_t squeeze_about(int32_t x, int32_t a) { return a + scale(x - a); }

int display_width_or(int fallback) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width != 0 ? d.width : fallback;
}

int viewport_x() { return ws_disp_x(); }

// Distance from the middle of the frame to the middle of one half. For W = 320, copy 1 gives 240 -
// 160 = 80, other non-negative copies give 80 - 160 = -80, and a negative copy means no offset.
int32_t shared_offset(int W) {
    if (ws_shared_ui_copy < 0) return 0;
    return (ws_shared_ui_copy == 1 ? (3 * W) / 4 : W / 4) - W / 2;
}

// Scale factor d of proportional scaling, or 0 when it does not apply.
double proportional_factor() {
    if (!ws_auto_ui_proportional || ws_mode_now() == 2 || ws_xden <= 0) return 0;
    // The 4/3 cancels a 3/4 squeeze, so only stronger squeezes qualify: 3/4 gives e = 1 and
    // returns 0, while 9/16 gives e = 0.75 and d = 0.866. Elements then shrink by d in height, and
    // by d on top of the squeeze in width.
    const double e = 1.3333333333333333 * ws_xnum / ws_xden;
    if (!(e < 1)) return 0;
    const double d = std::sqrt(e);
    return d < 1 ? d : 0;
}

int32_t prop_x(int32_t x, int32_t ax, double d) {
    return ax + int32_t(std::lround(double(x - ax) * ws_xnum / ws_xden * d));
}
int32_t prop_y(int32_t y, int32_t ay, double d) { return ay + int32_t(std::lround(double(y - ay) * d)); }

// Squeezes n vertices about the item's anchors, with the shared copy offset.
void apply_item(const WsUiItem *it, int *xs, int *ys, int n, int32_t offset) {
    const double d = proportional_factor();
    for (int i = 0; i < n; ++i) {
        if (d > 0) {
            xs[i] = prop_x(xs[i], it->anchor, d) + offset;
            ys[i] = prop_y(ys[i], it->anchor_y, d);
        } else {
            xs[i] = squeeze_about(xs[i], it->anchor) + offset;
        }
    }
    ws_auto_ui_transform_count += 1;
}

// Applies an explicit HUD tag to n vertices; true when one applied.
bool apply_explicit(int *xs, int n) {
    int a = 0, projected = 0;
    if (!ws_projection_hud_anchor_ex(&a, &projected)) return false;
    // A projected tag moves the whole primitive by one amount and keeps its width; other tags
    // squeeze each vertex about the anchor.
    const int32_t shift = projected ? ws_projected_hud_shift(a) : 0;
    for (int i = 0; i < n; ++i) xs[i] = projected ? xs[i] + shift : squeeze_about(xs[i], a);
    return true;
}

// Native-wide explicit tags and screen or sprite tags keep a primitive out
// of the automatic path.
bool automatic_blocked() {
    int a = 0;
    if (ws_mode_now() == 2 && !gpu_ws_present_native_43() && ws_explicit_hud_anchor_ex(&a, nullptr))
        return true;
    return psx_ws_prim_is_tagged() != 0;
}

}  // namespace

extern "C" {

// Each call restarts both counters, even when the setting does not change.
void gpu_ws_set_auto_ui_squash(int on) {
    ws_ui_drop_result();
    ws_auto_ui_transform_count = ws_auto_ui_candidate_count = 0;
    ws_auto_ui_squash = on != 0;
}
void gpu_ws_set_auto_ui_in_place(int on) { ws_auto_ui_in_place = on != 0; }
void gpu_ws_set_auto_ui_proportional(int on) { ws_auto_ui_proportional = on != 0; }
void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = on != 0; }

int ws_explicit_hud_anchor_ex(int *anchor, int *projected) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    const uint32_t need = g_gpu.gp0_words_needed;
    if (src == 0xFFFFFFFFu || need < 1 || need > 12 || (src & 3) != 0) return 0;
    const uint32_t p = src & 0x1FFFFFFFu;
    if (p >= g_psx_ram_size && !psx_mod_gpu_dma_memory_contains(p, 4)) return 0;
    const uint32_t key = psx_gpu_packet_key(p);
    // The mask works as a modulo only while kWsTagSlots is a power of two. The probe covers eight
    // slots and does not stop at an unused one, so a freed slot cannot hide an entry behind it.
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    const WsPacketTag *e = nullptr;
    for (int i = 0; i < 8 && !e; ++i) {
        const WsPacketTag &s = ws_hud_anchor_tags[(home + uint32_t(i)) & uint32_t(kWsTagSlots - 1)];
        if (s.used && s.key == key) e = &s;
    }
    if (!e) return 0;
    if (!ws_tag_fresh(e->stamp)) {
        ws_hud_tag_stats.stale += 1;
        return 0;
    }
    // A fresh tag at the same address is not enough, since the packet memory may by now hold
    // another command; the word count and fingerprint must match too.
    if (!ws_command_matches(e->word_count, e->fingerprint)) {
        ws_hud_tag_stats.mismatched += 1;
        return 0;
    }
    ws_hud_tag_stats.hits += 1;
    ws_hud_tag_stats.last_hit_frame = ws_frame_now();
    if (anchor) *anchor = e->anchor;
    if (projected) *projected = e->projected;
    return 1;
}

// Turns the tag's anchor sign into an x: negative is the viewport's left edge, 0 its middle,
// positive its right edge. Both outputs stay unwritten when 0 is returned.
int ws_projection_hud_anchor_ex(int *x, int *projected) {
    if (!ws_squeeze_active()) return 0;
    int anchor = 0, proj = 0;
    if (!ws_explicit_hud_anchor_ex(&anchor, &proj)) return 0;
    if (projected) *projected = proj;
    if (x) {
        const int vx = viewport_x(), dw = ws_disp_w();
        *x = anchor < 0 ? vx : anchor == 0 ? vx + dw / 2 : vx + dw;
    }
    return 1;
}

// Difference between squeezing about a and squeezing about the screen centre c, so a vertex
// already squeezed about c lands where a squeeze about a would put it. At 3/4 and width 320, a =
// 320 gives 80 - 40 = 40 and a = 0 gives -40.
int32_t ws_projected_hud_shift(int32_t a) {
    const int32_t c = display_width_or(320) / 2;
    return (a - scale(a)) - (c - scale(c));
}

int32_t ws_shared_ui_delta(void) { return shared_offset(display_width_or(320)); }

int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h) {
    if (*w <= 0) return 0;
    int a = 0, projected = 0;
    if (ws_projection_hud_anchor_ex(&a, &projected)) {
        if (projected) {
            *x += ws_projected_hud_shift(a);
        } else {
            *x = squeeze_about(*x, a);
            *w = width(*w);
        }
        return 1;
    }
    if (automatic_blocked()) return 0;
    const int dx = ws_disp_x(), dw = ws_disp_w(), H = gpu_display_height_or_default();
    // Rectangles that cover the whole viewport keep their size, and so do large panels: with a
    // 320x240 viewport, 200x80 is left alone but 200x40 can still be squeezed.
    if (*x <= dx && *x + *w >= dx + dw && *y <= 0 && *y + *h >= H) return 0;
    if (*w > dw / 2 && *h > H / 4) return 0;
    const WsUiItem *it = ws_auto_ui_item();
    if (!it) return 0;
    const int32_t offset = ws_shared_ui_delta();
    const double d = proportional_factor();
    if (d > 0) {
        // Both edges are transformed and the size is taken from their difference, so rectangles
        // that share an edge and an item still meet after rounding.
        const int32_t E = prop_x(*x, it->anchor, d), F = prop_x(*x + *w, it->anchor, d);
        const int32_t G = prop_y(*y, it->anchor_y, d), I = prop_y(*y + *h, it->anchor_y, d);
        *x = E + offset;
        *w = F - E < 1 ? 1 : F - E;
        *y = G;
        *h = I - G < 1 ? 1 : I - G;
    } else {
        *x = squeeze_about(*x, it->anchor) + offset;
        *w = width(*w);
    }
    ws_auto_ui_transform_count += 1;
    return 1;
}

// Returns the new width, or 0 when nothing applied. The two cannot be confused, because every path
// that applies returns at least 1.
int ws_sprt_fixed_transform(int *x, int *y, int w, int *h) {
    if (!ws_squeeze_active()) return 0;
    int a = 0;
    if (ws_tagged_anchor(&a)) {
        *x = squeeze_about(*x, a);
        return width(w);
    }
    int copy = w;
    if (ws_auto_ui_transform_rect(x, y, &copy, h)) return copy;
    return ws_hud_sprite_recentre(x, &copy) ? copy : 0;
}

int ws_hud_sprite_recentre(int *x, int *w) {
    if (!ws_hud_sprt) return 0;
    const int vx = viewport_x();
    int dw = ws_disp_w();
    if (dw == 0) dw = 320;
    // Thirds compared as 6x + 3w against 2 and 4 viewport widths.
    const int64_t t = 3 * (2 * int64_t(*x - vx) + *w);
    // t is six times the sprite's centre relative to the viewport. With dw = 320, x - vx = 20 and
    // w = 32 give 216, below 640, so the left edge anchors; a centre exactly on a third boundary
    // goes to the middle.
    const int anchor = t < 2 * int64_t(dw) ? vx : t > 4 * int64_t(dw) ? vx + dw : vx + dw / 2;
    *x = squeeze_about(*x, anchor);
    *w = width(*w);
    return 1;
}

void ws_auto_ui_transform_part(int xs[3], int ys[3]) {
    if (apply_explicit(xs, 3)) return;
    if (automatic_blocked()) return;
    const WsUiItem *it = ws_auto_ui_item();
    if (!it) return;
    apply_item(it, xs, ys, 3, shared_offset(ws_disp_w()));
}

void ws_auto_ui_transform_quad(int xs[4], int ys[4]) {
    if (apply_explicit(xs, 4)) return;
    if (automatic_blocked()) return;
    // The size limits are meaningful only for upright rectangles; rotated or skewed quads go
    // straight to the item lookup below.
    if (ws_axis_aligned_quad(xs, ys)) {
        int minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
        for (int i = 1; i < 4; ++i) {
            minx = xs[i] < minx ? xs[i] : minx;
            maxx = xs[i] > maxx ? xs[i] : maxx;
            miny = ys[i] < miny ? ys[i] : miny;
            maxy = ys[i] > maxy ? ys[i] : maxy;
        }
        const int vx = viewport_x(), dw = ws_disp_w(), H = gpu_display_height_or_default();
        if (minx <= vx && maxx >= vx + dw && miny <= 0 && maxy >= H) return;
        if (maxx - minx > dw / 2 && maxy - miny > H / 4) return;
        const WsUiItem *it = ws_auto_ui_item();
        if (it) apply_item(it, xs, ys, 4, shared_offset(dw));
        return;
    }
    const WsUiItem *it = ws_auto_ui_item();
    if (it) apply_item(it, xs, ys, 4, ws_shared_ui_delta());
}

void ws_screen_transform_quad(int xs[4]) {
    const WsScreenTag *t = ws_screen_tag();
    if (!t) return;
    if (t->stretch_x0 < t->stretch_x1) {
        // Maps stretch_x0 to L and stretch_x1 to R and interpolates between them, so the range
        // spans two anchors. At 3/4 with range 20..300 and anchors 0 and 320, L = 15 and R = 305,
        // and x = 160 stays at 160. The enclosing test keeps the divisor q above 0.
        const int64_t L = squeeze_about(t->stretch_x0, t->left_anchor);
        const int64_t R = squeeze_about(t->stretch_x1, t->right_anchor);
        const int64_t span = R - L, q = int64_t(t->stretch_x1) - t->stretch_x0;
        for (int i = 0; i < 4; ++i) {
            const int64_t num = (int64_t(xs[i]) - t->stretch_x0) * span;
            xs[i] = int(L + (num + (num < 0 ? -(q / 2) : q / 2)) / q);
        }
        return;
    }
    for (int i = 0; i < 4; ++i) xs[i] = squeeze_about(xs[i], t->anchor_x);
}

}  // extern "C"
