// The software rasteriser's wide side surfaces: one surface per frame
// buffer of the game (at most four), each as tall as VRAM and wider than
// the display by a margin on either side, with the view that shifts and
// clips the wide pass, the clears, the feedback copy between surfaces and
// the 32-bit scan-out and dump.

#include "gpu/core/sw_wide.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/sw_internal.h"

namespace sw_detail {

// Keeps up to four 16-bit surfaces keyed by frame buffer base, each g_scale * g_wide_w pixels wide
// and 512 * g_scale rows tall with no padding. sw_wide_configure sets the width first; choosing a
// target or clearing then allocates a surface on demand, while feedback, scan-out and dump only
// look one up and do nothing without it. Positions arrive in unscaled VRAM pixels and are
// multiplied by g_scale at use. The size of a surface follows the g_scale in force when it was
// allocated, so all of them have to be released before that scale changes.
int32_t g_wide_w = 0;
int32_t g_wide_off = 0;
uint16_t *g_wide_surf[kWideSlots] = {nullptr, nullptr, nullptr, nullptr};
// An entry means something only while the surface pointer in the same slot is non-null.
int32_t g_wide_base[kWideSlots] = {0, 0, 0, 0};
// Borrowed from g_wide_surf, never freed through this pointer; null means that no wide target is
// current.
uint16_t *g_wide_cur = nullptr;
int32_t g_wide_cur_base = 0;
// Shift and pads are in unscaled pixels.
int32_t view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

namespace {

// The surface that already widens `base`, or null.
uint16_t *find_surface(int base) {
    if (g_wide_w <= 0) return nullptr;
    // The pointer is tested before the base because 0 is a valid base: an empty slot still holding
    // its initial 0 would otherwise match.
    for (int i = 0; i < kWideSlots; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == base) return g_wide_surf[i];
    return nullptr;
}

// The surface for `base`, made zero-filled in the first free slot when
// none exists; null when wide mode is off, all slots hold other bases or
// the allocation fails.
uint16_t *surface_for(int base) {
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t *p = find_surface(base)) return p;
    // No slot is ever evicted, so a fifth distinct base gets null until wide_release_all empties
    // the table.
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_wide_surf[i]) continue;
        const size_t s = size_t(g_scale);
        // At scale 2 and width 400 this is 800 x 1024 pixels. The zero fill matters: the feedback
        // copy takes a zero pixel as empty and skips it.
        auto *p = static_cast<uint16_t *>(std::calloc(s * size_t(g_wide_w) * s * 512, sizeof(uint16_t)));
        if (!p) return nullptr;
        g_wide_surf[i] = p;
        g_wide_base[i] = base;
        return p;
    }
    return nullptr;
}

// Surface rows [s * y, s * (y + h)) clipped to the surface.
void scaled_rows(int y, int h, int *r0, int *r1) {
    // At scale 2, y = 500 and h = 20 give rows 1000 to 1024 instead of 1040. A range wholly
    // outside gives r0 >= r1, so the callers' loops run zero times.
    const int s = g_scale;
    *r0 = std::max(0, s * y);
    *r1 = std::min(512 * s, s * (y + h));
}

// One channel of the feedback colour: the source channel scaled by an
// 8-bit component, where 128 leaves it unchanged.
inline int feedback_channel(int c, int component) {
    // With component 128 the factor is 16, so 31 gives 496 >> 4 = 31; with 64, a channel of 10
    // gives 80 >> 4 = 5. Products above 511 saturate, since 512 >> 4 would be 32 and spill into
    // the neighbouring channel's bits.
    const int p = (component >> 3) * c;
    return p > 511 ? 31 : p >> 4;
}

}  // namespace

void wide_release_all() {
    for (int i = 0; i < kWideSlots; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    // The current target pointed at one of the surfaces just freed, so it has to go with them.
    g_wide_cur = nullptr;
}

WideStretch wide_stretch() {
    WideStretch st{false, 0.0f, 1.0f};
    int on = 0, pct = 0;
    g_gpu_renderer_hooks.gl_renderer_bd_stretch(&on, &pct);
    if (!on || g_wide_w <= 0 || !psx_ws_prim_in_backdrop()) return st;
    // The width between the margins. Width 400 and margin 40 give 320; with pct 0 the factor is
    // then 400 / 320 = 1.25, and the centre lies 160 pixels right of the current base. A positive
    // pct overrides the factor, 110 giving 1.1.
    const int c = g_wide_w - 2 * g_wide_off;
    if (c <= 0) return st;
    st.on = true;
    st.f = pct > 0 ? float(pct) / 100.0f : float(g_wide_w) / float(c);
    st.m = float(g_wide_cur_base) + float(c) * 0.5f;
    return st;
}

}  // namespace sw_detail

using namespace sw_detail;

extern "C" void sw_wide_configure(int width, int margin) {
    if (width <= 0) {
        wide_release_all();
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    // Only a new width changes the allocation size, so a new margin alone keeps the surfaces and
    // their pixels. After a release the current target is null until sw_wide_set_target is called
    // again.
    if (width != g_wide_w) wide_release_all();
    g_wide_w = width;
    g_wide_off = margin;
}

extern "C" void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    // Zeroing the values here lets the feedback copy and the tile use shift and pads without
    // testing view_enabled.
    if (!enabled) shift = pad_left = pad_right = 0;
    view_enabled = enabled != 0;
    view_shift = shift;
    view_pad_left = pad_left;
    view_pad_right = pad_right;
}

extern "C" void sw_wide_set_target(int base) {
    // When no surface can be had the target becomes null, which turns the feedback copy and the
    // tile into no-ops; the base is recorded either way.
    g_wide_cur = surface_for(base);
    g_wide_cur_base = base;
}

extern "C" void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

extern "C" int sw_wide_width(void) { return g_wide_w; }

extern "C" void sw_wide_clear(int base, int y, int h, uint16_t colour) {
    // Allocates when needed, so a clear may come before the first sw_wide_set_target for that
    // base.
    uint16_t *p = surface_for(base);
    if (!p) return;
    const size_t w = size_t(g_scale) * size_t(g_wide_w);
    int r0, r1;
    scaled_rows(y, h, &r0, &r1);
    for (int r = r0; r < r1; ++r) fill_row(p + size_t(r) * w, int(w), colour);
}

extern "C" void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    uint16_t *p = surface_for(base);
    if (!p) return;
    const int m = g_scale * g_wide_off, w = g_scale * g_wide_w;
    // The margins must leave at least one column between them, otherwise nothing is cleared.
    if (m <= 0 || 2 * m >= w) return;
    int r0, r1;
    scaled_rows(y, h, &r0, &r1);
    for (int r = r0; r < r1; ++r) {
        uint16_t *row = p + size_t(r) * size_t(w);
        // Bit 0 selects the left margin and bit 1 the right. At scale 2 with width 400 and margin
        // 40 these are columns 0 to 79 and 720 to 799.
        if (sides & 1) fill_row(row, m, colour);
        if (sides & 2) fill_row(row + (w - m), m, colour);
    }
}

extern "C" void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r,
                                      int g, int b, int raw, int blend_mode) {
    if (g_wide_w < 1) return;
    const uint16_t *src = find_surface(src_base);
    // Source and target must differ, so the copy never reads pixels it has just written. Every
    // early return comes before the blend state is changed, so none of them has to restore it.
    if (!src || !g_wide_cur || g_wide_cur == src || w <= 0 || h <= 0) return;
    const int saved_on = g_semi_trans_enabled, saved_mode = g_semi_trans_mode;
    g_semi_trans_enabled = blend_mode >= 0;
    if (blend_mode >= 0) g_semi_trans_mode = blend_mode;
    const int s = g_scale, W = s * g_wide_w, H = 512 * s;
    // The base column sits one margin in from the left edge: at scale 2, sx = 330 with base 320,
    // margin 40 and no shift starts at column 2 * 50 = 100.
    const int src_col0 = s * (sx + g_wide_off + view_shift - src_base);
    const int dst_col0 = s * (dx + g_wide_off + view_shift - g_wide_cur_base);
    // The clip limits are inclusive, hence the + 1 before scaling and the - 1 after: clip rows 10
    // to 19 at scale 2 become 20 to 39.
    const int dst_row_lo = std::max(0, s * g_clip_y1), dst_row_hi = std::min(H - 1, s * (g_clip_y2 + 1) - 1);
    const int dst_col_lo = std::max(0, s * view_pad_left);
    const int dst_col_hi = std::min(W - 1, s * (g_wide_w - view_pad_right) - 1);
    const bool blend_on = g_semi_trans_enabled != 0;
    const int mode = g_semi_trans_mode;
    const bool check = g_mask_check_bit != 0;
    // Walks scaled pixels, not VRAM pixels, so detail drawn at a higher scale survives the copy.
    for (int k = 0; k < s * h; ++k) {
        const int srow = s * sy + k, drow = s * dy + k;
        if (srow < 0 || srow >= H || drow < dst_row_lo || drow > dst_row_hi) continue;
        const uint16_t *sp = src + size_t(srow) * size_t(W);
        uint16_t *dp = g_wide_cur + size_t(drow) * size_t(W);
        for (int c = 0; c < s * w; ++c) {
            const int scol = src_col0 + c, dcol = dst_col0 + c;
            if (scol < 0 || scol >= W || dcol < dst_col_lo || dcol > dst_col_hi) continue;
            const uint16_t px = sp[scol];
            // Only an all-zero pixel is empty; black with bit 15 set (0x8000) is still copied.
            if (px == 0) continue;
            if (check && (dp[dcol] & 0x8000)) continue;
            uint16_t colour;
            if (raw) {
                colour = uint16_t(px & 0x7FFF);
            } else {
                colour = uint16_t(feedback_channel(px & 31, r) | (feedback_channel((px >> 5) & 31, g) << 5) |
                                  (feedback_channel((px >> 10) & 31, b) << 10));
            }
            if (blend_on) colour = blend(dp[dcol], colour, mode);
            // Bit 15 is set on every written pixel, so a black result is not taken for empty by a
            // later feedback copy, and a later mask check protects it.
            dp[dcol] = uint16_t(colour | 0x8000);
        }
    }
    g_semi_trans_enabled = saved_on;
    g_semi_trans_mode = saved_mode;
}

extern "C" void sw_wide_emit_tile(int top, int x, int y, int u, int v, int clut_x, int clut_y, int page,
                                  uint32_t colour, int blend_on, int blend_mode, int raw) {
    if (!g_wide_cur || !g_vram) return;
    // Keeps the top five bits of each 8-bit component, red lowest: 0x808080 gives 16 for all
    // three.
    g_mod_r = uint8_t((colour >> 3) & 0x1F);
    g_mod_g = uint8_t((colour >> 11) & 0x1F);
    g_mod_b = uint8_t((colour >> 19) & 0x1F);
    g_raw_texture = raw;
    g_semi_trans_enabled = blend_on != 0;
    g_semi_trans_mode = blend_mode & 3;
    const int s = g_scale;
    // The row limits are inclusive: top = 240 at scale 2 allows rows 480 to 959.
    const SwTarget t{g_wide_cur, s * g_wide_w, 512 * s, s, 0, s * top, s * g_wide_w - 1, s * (top + 240) - 1};
    raster_sprite(t, s * (g_wide_off + view_shift + x - g_wide_cur_base), s * y, 16, 16, u, v,
                  tex_source(page, clut_x, clut_y));
}

extern "C" int sw_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h) {
    const uint16_t *p = find_surface(base);
    const int s = g_scale;
    if (!out || !p || g_wide_w <= 0 || s * h <= 0) return 0;
    const int w = s * g_wide_w, last = 512 * s - 1;
    // Rows narrower than the surface (a caller sized for another width)
    // would be overrun: no picture then.
    if (pitch_bytes / 4 < w) return 0;
    for (int j = 0; j < s * h; ++j) {
        // Rows past the surface repeat its edge row: at scale 1, y = 500 and h = 20 show row 511
        // for the last eight lines as well.
        const int row = std::clamp(s * y + j, 0, last);
        auto *dst =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + size_t(j) * size_t(pitch_bytes));
        to_argb_row(p + size_t(row) * size_t(w), dst, w);
    }
    return w * s * h;
}

extern "C" int sw_wide_dump_full(uint32_t *out, int capacity, int *out_w, int *out_h, int base) {
    const uint16_t *p = find_surface(base);
    if (!out || !p || g_wide_w <= 0) return 0;
    const int w = g_scale * g_wide_w, h = 512 * g_scale;
    // The capacity counts pixels. The product is taken in 64 bits so it cannot wrap and pass; once
    // it passes, w * h is known to fit in an int.
    if (int64_t(capacity) < int64_t(w) * h) return 0;
    // Rows follow each other without padding, so the whole surface converts as one long row.
    to_argb_row(p, out, w * h);
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return w * h;
}
