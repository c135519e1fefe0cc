// Widescreen extensions of flat quads and textured rectangles: what the
// executors do with packets the game's configuration tagged as screen
// masks, reveal clears, tiled strips, repeat or feedback rectangles, and
// with the host backdrop's 16 x 16 sprites. Every extension that does not
// apply is skipped silently and the primitive is drawn as usual.

#include "gpu/core/gpu_ws_rect_ext.h"

#include <algorithm>

#include "gpu/core/gp0_command_bits.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
// Tiling and repeat reveals give up beyond this many pieces.
constexpr int kMaxPieces = 128;

using gp0_command_bits::cmd;
using gp0_command_bits::raw_bit;
using gp0_command_bits::rect_page;
using gp0_command_bits::semi_bit;

using gpu_ws_helpers::native_wide_now;

// The draw area starts at a display start the guest has used.
bool known_framebuffer() {
    for (int i = 0; i < ws_frame_base_count && i < 4; ++i)
        if (ws_frame_bases[i] == g_gpu.draw_area_left) return true;
    return false;
}

// A tagged packet's entry when it serves the command being executed: the
// first used slot with the key among eight probes, fresh, with the
// command's word count and fingerprint.
template <class T>
const T *match(const T *table, int size, uint32_t key) {
    const uint32_t home = (key >> 2) % uint32_t(size);
    for (uint32_t i = 0; i < 8; ++i) {
        const T &e = table[(home + i) % uint32_t(size)];
        if (!e.used || e.key != key) continue;
        if (!ws_tag_fresh(e.stamp) || !ws_command_matches(e.word_count, e.fingerprint)) return nullptr;
        return &e;
    }
    return nullptr;
}

// Tables keyed by the masked packet address accept only aligned sources in
// guest RAM.
template <class T>
const T *match_by_address(const T *table, int size) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == kUnknownSource || (src & 0x1FFFFFFFu) >= g_psx_ram_size || (src & 3) != 0) return nullptr;
    return match(table, size, src & 0x1FFFFFFFu);
}

// Rounds n / d half away from zero (d > 0).
inline int64_t div_round(int64_t n, int64_t d) { return (n + (n < 0 ? -(d / 2) : d / 2)) / d; }

// A local or display draw target, or a known framebuffer.
bool wide_draw_target() {
    int x = 0;
    return ws_local_viewport_draw_target(&x) || ws_display_viewport_draw_target(&x) || known_framebuffer();
}

bool draw_area_is_display_wide() {
    return int(g_gpu.draw_area_right) - int(g_gpu.draw_area_left) + 1 == ws_disp_w();
}

}  // namespace

int ws_screen_mask_quad(const int xs[4], const int ys[4], uint16_t colour) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (!native_wide_now() || src == kUnknownSource) return 0;
    if (!match(ws_screen_mask_tags, kWsTagSlots, psx_gpu_packet_key(src))) return 0;
    int lx = 0;
    const int o =
        ws_local_viewport_draw_target(&lx) || ws_display_viewport_draw_target(&lx) || known_framebuffer()
            ? ws_nw_offset()
            : 0;
    const int W = ws_disp_w();
    const int Hs = gpu_display_height_or_default();
    if (W <= 0 || o <= 0) return 1;

    struct Piece {
        int x, y, w, h;
    } pieces[2];
    int n = 0;
    const bool band = xs[0] == xs[2] && xs[0] <= 0 && xs[1] == xs[3] && xs[1] >= W && ys[0] == ys[1] &&
                      ys[1] < ys[2] && ys[2] == ys[3] && ((ys[0] <= 0) != (ys[2] >= Hs));
    if (band) {
        if (-o < xs[0]) pieces[n++] = {-o, ys[0], o + xs[0], ys[2] - ys[0]};
        if (xs[1] < W + o) pieces[n++] = {xs[1], ys[0], W + o - xs[1], ys[2] - ys[0]};
    } else if (ys[0] == 0 && ys[1] == 0 && ys[2] == Hs && ys[3] == Hs &&
               !(xs[0] == xs[2] && xs[0] <= 0 && xs[1] == xs[3] && xs[1] >= W)) {
        // A side bar. A quad over the whole screen is none: the full-screen
        // rule handles it, and a second fill would blend a margin twice.
        const bool left = xs[0] == xs[2] && xs[0] <= 0 && xs[0] < xs[1] && xs[0] < xs[3];
        const bool right = xs[1] == xs[3] && xs[1] >= W && xs[0] < xs[1] && xs[2] < xs[1];
        if (left) {
            if (-o < xs[0]) pieces[n++] = {-o, 0, o + xs[0], Hs};
        } else if (right && xs[1] < W + o) {
            pieces[n++] = {xs[1], 0, W + o - xs[1], Hs};
        }
    }
    for (int i = 0; i < n; ++i) {
        gr_set_semi_transparency(semi_bit(), int(g_gpu.semi_transparency));
        gr_draw_flat_rect(pieces[i].x + g_gpu.draw_offset_x, pieces[i].y + g_gpu.draw_offset_y, pieces[i].w,
                          pieces[i].h, colour);
    }
    return 1;
}

void ws_reveal_clear_rect(int y, int h) {
    if (!native_wide_now() || h <= 0 || !match_by_address(ws_reveal_clear_tags, kWsTagSlots)) return;
    // The surface to clear: the local view's, else (without a local view
    // configured) the display's, else the framebuffer the draw area starts on.
    int target = 0;
    const bool found = ws_local_viewport_draw_target(&target) ||
                       (ws_local_viewport_cfg == 0 && ws_display_viewport_draw_target(&target));
    if (!found) {
        if (!known_framebuffer()) return;
        target = int(g_gpu.draw_area_left);
    }
    const GpuState &g = g_gpu;
    const int first = std::max(int(g.draw_area_top), y + g.draw_offset_y);
    const int end = std::min(y + g.draw_offset_y + h, int(g.draw_area_bottom) + 1);
    if (first < end) gr_wide_clear_margins(target, first, end - first, 0, 3);
}

int ws_tile_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int page) {
    const WsScreenTag *tag = ws_screen_tag();
    if (!tag || tag->tile_width <= 0 || w == 0 || h == 0) return 0;
    const int64_t P = tag->tile_width;
    if (tag->strip_width > 0) {
        x -= u;
        u = 0;
        w = tag->strip_width;
    }
    const int64_t A = tag->anchor_x, num = ws_xnum, den = ws_xden;
    if (num <= 0 || den <= 0) return 0;
    int L0 = 0;
    ws_local_viewport_layout(&L0, nullptr, nullptr, nullptr);
    const int64_t left = A + den * (L0 - A) / num;
    const int64_t right = A + den * (L0 + ws_disp_w() - A) / num;
    const int64_t k0 = (left - x) / P - 1, k1 = (right - x) / P;
    if (k1 - k0 + 1 > kMaxPieces) return 0;
    setup_textured_draw(cmd()[0], semi_bit(), raw_bit());
    const GpuState &g = g_gpu;
    int cull_left = 0, cull_right = 0;
    draw_area_target_x_bounds(1, &cull_left, &cull_right);
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t tx = x + k * P;
        if (!(tx < right && tx + w > left)) continue;
        const int64_t a = div_round(num * (tx - A), den);
        const int64_t sw = div_round(num * (tx + w - A), den) - a;
        if (sw < 1) continue;
        const int sx = int(A + a) + g.draw_offset_x, sy = y + g.draw_offset_y;
        if (cull_left >= sx + sw || cull_right < sx || int(g.draw_area_top) >= sy + h ||
            int(g.draw_area_bottom) < sy)
            continue;
        gr_draw_textured_rect_scaled(sx, sy, int(sw), h, u, v, u + w, v + h, clut_x, clut_y, page);
    }
    return 1;
}

int ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y) {
    if (!native_wide_now() || !wide_draw_target()) return 0;
    const int o = ws_nw_configured_offset();
    const int W = ws_disp_w();
    const GpuState &g = g_gpu;
    const int left = int(g.draw_area_left);
    if (o <= 0 || !draw_area_is_display_wide()) return 0;
    const WsRectTag *tag = match_by_address(ws_repeat_rect_tags, kWsRectTagSlots);
    if (!tag || tag->period < 1 || tag->period > 4096) return 0;
    if (w < 1 || w > 256 || u + w > 256 || x < -8192 || x > 8192) return 0;
    if (W <= 0 || W > 1024 || o > 2048 || left >= 1024) return 0;
    const int P = int(tag->period);
    const int margins[2][2] = {{left - o, left}, {left + W, left + W + o}};
    auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const int k0 = -floor_div(x + w - (left - o) - 1, P);
    const int k1 = floor_div(left + W + o - x - 1, P);
    if (k1 < k0) return 0;
    // Tiles over the display between the margins give no pieces; only the
    // pieces count against the limit.
    struct Piece {
        int x, w, u;
    } pieces[kMaxPieces];
    int n = 0;
    for (int k = k0; k <= k1; ++k) {
        const int tx = x + k * P;
        for (const auto &m : margins) {
            const int px = std::max(tx, m[0]), end = std::min(tx + w, m[1]);
            if (end <= px) continue;
            if (n == kMaxPieces) return 0;
            pieces[n++] = {px, end - px, u + (px - tx)};
        }
    }
    const int page = rect_page();
    for (int i = 0; i < n; ++i) {
        const Piece &p = pieces[i];
        if (left - o >= p.x + p.w || int(g.draw_area_right) + o < p.x) continue;
        if (int(g.draw_area_top) >= y + h || int(g.draw_area_bottom) < y) continue;
        gr_draw_textured_rect(p.x, y, p.w, h, p.u, v, clut_x, clut_y, page);
    }
    return n;
}

void ws_feedback_rect_reveal(int x, int y, int w, int h, int u, int v) {
    if (!native_wide_now() || w == 0) return;
    int tx = 0, o;
    if (ws_local_viewport_draw_target(&tx))
        o = ws_nw_configured_offset();
    else if (ws_display_viewport_draw_target(&tx))
        o = ws_nw_offset();
    else if (known_framebuffer())
        o = ws_nw_configured_offset();
    else
        return;
    if (o <= 0 || !draw_area_is_display_wide()) return;
    const WsRectTag *tag = match_by_address(ws_feedback_rect_tags, kWsRectTagSlots);
    const GpuState &g = g_gpu;
    if (!tag || tag->period == 0 || g.texpage_colors != 2) return;
    const int W = ws_disp_w();
    const int tex_x = int(g.texpage_x) * 64 + u;
    int base = -1;
    for (int i = 0; i < ws_frame_base_count && i < 4; ++i) {
        const int b = int(ws_frame_bases[i]);
        if (b >= 0 && tex_x >= b && tex_x < b + W) {
            base = b;
            break;
        }
    }
    if (base < 0) return;
    const int left = int(g.draw_area_left);
    const uint32_t c = cmd()[0];
    const int r = int(c & 0xFF), gr = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
    const int mode = semi_bit() ? int(g.semi_transparency) : -1;
    const int sy = int(g.texpage_y) * 256 + v;
    if (x <= left && x + w > left) {
        const int dx = left - o;
        gr_wide_feedback_rect(base, tex_x + dx - x, sy, dx, y, o, h, r, gr, b, raw_bit(), mode);
    }
    if (x + w >= left + W) {
        const int dx = left + W;
        gr_wide_feedback_rect(base, tex_x + dx - x, sy, dx, y, o, h, r, gr, b, raw_bit(), mode);
    }
}

int ws_host_backdrop_sprite(int x, int y, int u, int v, int clut_x, int clut_y, int page) {
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == kUnknownSource || !ws_host_backdrop_packet(src)) return 0;
    // A backdrop packet's x has 16 bits, so its sprites can reach far into
    // the wide surface.
    x = int(int16_t(cmd()[1] & 0xFFFF));
    const GpuState &g = g_gpu;
    x += g.draw_offset_x;
    y += g.draw_offset_y;
    if (draw_area_out_rect(x, y, 16, 16)) return 1;
    const uint32_t marker = psx_read_word(src + 24);
    const uint32_t bank =
        (marker & 0x7FFFFFFFu) == kWsBackdropMarkerSigned ? psx_read_word(src + 12) >> 16 : 0;
    if (bank != 0) {
        if (gr_backend() != GR_OPENGL ||
            !g_gpu_renderer_hooks.gl_renderer_select_texture_bank_live_clut(int(bank)))
            return 1;
    }
    setup_textured_draw(cmd()[0], semi_bit(), raw_bit());
    if (marker & 0x80000000u)
        gr_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y, page);
    else
        gr_draw_textured_rect(x, y, 16, 16, u, v, clut_x, clut_y, page);
    if (bank != 0) g_gpu_renderer_hooks.gl_renderer_select_texture_bank_live_clut(0);
    return 1;
}

extern "C" int gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }
