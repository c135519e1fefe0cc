// Backdrops in native-wide mode: site and value widening, the event ring
// and its JSON, the per-primitive classification, the host backdrop arena
// and the coverage grid that vetoes native-wide frames whose tile layers
// stop short of the side areas.

#include "gpu/core/gpu_ws_backdrop.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/core_debug_hooks.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "psx_memory.h"

// Selects how gpu_ws_backdrop_value changes a value: 0 leaves it, -2 derives the step from the
// current margin, other negatives force the range limit, and positives are a fixed step.
int32_t g_ws_bd_margin = 0;
int32_t ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0;
int32_t g_ws_tex_edge_pct = 0;
// Modes 1 to 8 pick a rule in debug_select. Any nonzero value, even one out of range, also
// switches off the edge and phase rules.
int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0;
uint16_t g_dbg_clut = 0;
// Lowest and highest command source address seen in the current frame, apart from commands settled
// early by a background tag.
uint32_t g_bdg_src_lo = 0, g_bdg_src_hi = 0;
// The base is a physical address; a size of 0 disables the arena.
uint32_t g_bg2d_host_base = 0, g_bg2d_host_size = 0, g_bg2d_host_generation = 0;
WsBackdropCoverage ws_bdx;

// The background phase markers the GP0 dispatcher keeps.
extern uint64_t s_bg_phase_frame;
// Set by the first shaded polygon (0x30 to 0x3F) and cleared lazily by whichever user first
// notices a new frame.
extern int32_t s_bg_phase_over;

namespace {

constexpr int kBackdropSiteCap = 16;
uint32_t ws_backdrop_sites[kBackdropSiteCap];
int32_t ws_backdrop_site_n = 0;

struct RingEntry {
    uint32_t frame, pc, value, result, base, dl, kind, coefficient, ext, cam, cnt;
};
static_assert(sizeof(RingEntry) == 44);
// A power of two, since positions are masked with kRingSize - 1.
constexpr uint32_t kRingSize = 512;
RingEntry s_bd_ring[kRingSize];
// Counts all pushes rather than holding a position, so the reader can tell how many entries are
// filled and where the oldest lies.
uint32_t s_bd_ring_seq = 0;

// Starts at a value that forces a fresh address range on the first classified command.
uint32_t bdg_src_frame = 0xFFFFFFFFu;

// Stamps are 32 bits wide and ages are unsigned differences, so they survive a wrap of the
// counter.
uint32_t frame_now() { return uint32_t(s_frame_count); }
using gpu_ws_helpers::native_wide_now;

void ring_push(const RingEntry &e) {
    s_bd_ring[s_bd_ring_seq & (kRingSize - 1)] = e;
    s_bd_ring_seq += 1;
}

int32_t clamp_row(int64_t v) { return int32_t(v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v)); }

// Floor division by a positive divisor.
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Bit 2 of the opcode is the texture flag. Among rectangles only the variable-size textured ones
// count here, not the fixed 1, 8 and 16 pixel sizes.
bool textured(uint8_t op) { return (op >= 0x20 && op <= 0x3F && (op & 4)) || (op >= 0x64 && op <= 0x67); }

// Debug selector, the classification's fourth rule.
int debug_select(uint32_t source) {
    const int32_t mode = g_dbg_mode;
    if (mode <= 0 || mode > 8) return 0;
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    const uint8_t op = uint8_t(w[0] >> 24);
    const bool tex = textured(op);
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    bool match = false;
    switch (mode) {
        case 1: {
            const uint32_t s = source & 0x1FFFFFFFu;
            // Both ends are inclusive, but lo must be below hi, so the zero defaults match
            // nothing.
            match = g_dbg_lo < g_dbg_hi && s >= g_dbg_lo && s <= g_dbg_hi;
            break;
        }
        case 2:
            match = tex && uint16_t(w[2] >> 16) == g_dbg_clut;
            break;
        case 3:
            // Mode 3 reuses g_dbg_clut as the value to find, comparing its low nine bits with the
            // upper half of word 4.
            match = tex && ((w[4] >> 16) & 0x1FFu) == (g_dbg_clut & 0x1FFu);
            break;
        case 4:
            match = tagged;
            break;
        case 5:
            match = tex && !tagged;
            break;
        case 6:
            match = tex;
            break;
        case 7:
            match = true;
            break;
        default:
            match = !tex;
            break;
    }
    if (!match) return 0;
    s_dbg_match_n += 1;
    if (tagged) s_dbg_match_tagged += 1;
    return 1;
}

// Edge and phase rules, the classification's last.
int edge_or_phase() {
    const uint8_t op = uint8_t(g_gpu.gp0_cmd_buf[0] >> 24);
    // Comes before the phase test, so textured polygons get the distinct result 2 even after the
    // phase has ended.
    if (ws_nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 4)) return 2;
    if (s_frame_count != s_bg_phase_frame) {
        s_bg_phase_frame = s_frame_count;
        s_bg_phase_over = 0;
    }
    if (s_bg_phase_over) return 0;
    // With the option on, everything ahead of the frame's first shaded polygon is backdrop;
    // otherwise only tagged primitives are.
    return ws_nw_phase_backdrop ? 1 : psx_ws_prim_is_tagged();
}

// For commands without a source address: the rules that look an address up are skipped.
int untagged_source(uint32_t source) { return g_dbg_mode ? debug_select(source) : edge_or_phase(); }

// The background tag of the executing command: 1 on a fresh, matching tag.
bool background_tag_hit(uint32_t source, uint32_t n) {
    // Accepts 1 to 12 words at a word-aligned address within the first 2 MB, the console's main
    // RAM.
    if (n < 1 || n > 12 || (source & 0x1FE00003u) != 0) return false;
    const uint32_t key = source & 0x1FFFFFFFu;
    // The mask works only while kWsTagSlots is a power of two.
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    for (uint32_t i = 0; i < 8; ++i) {
        const WsPacketTag &e = ws_background_tags[(home + i) & uint32_t(kWsTagSlots - 1)];
        // An unused slot is skipped rather than ending the search, so gaps in the probe window do
        // not hide an entry.
        if (!e.used || e.key != key) continue;
        if (frame_now() - e.stamp > 2) {
            ws_background_tag_stats.stale += 1;
            return false;
        }
        // The address alone is not enough because games reuse packet memory; length and contents
        // must match too. The first entry with the key settles the answer either way.
        if (e.word_count == n && e.fingerprint == ws_packet_fingerprint(g_gpu.gp0_cmd_buf, n)) {
            ws_background_tag_stats.hits += 1;
            ws_background_tag_stats.last_hit_frame = frame_now();
            return true;
        }
        ws_background_tag_stats.mismatched += 1;
        return false;
    }
    return false;
}

// A fresh role entry marks the packet as world geometry.
bool world_role(uint32_t source) {
    // Roles are keyed by the word just before the first command word, where a linked-list packet
    // has its header.
    const uint32_t key = psx_gpu_packet_key(source - 4);
    if (key == 0) return false;
    const uint32_t home = (key >> 2) & uint32_t(kWsTagSlots - 1);
    for (uint32_t i = 0; i < 4; ++i) {
        const WsRoleEntry &e = ws_primitive_roles[(home + i) & uint32_t(kWsTagSlots - 1)];
        // Unlike the background tags, a stale entry does not end the search here.
        if (e.key == key && frame_now() - e.stamp <= 2) return e.world != 0;
    }
    return false;
}

// Clears only the percentages and flags; the veto and the short-frame history survive.
void clear_outputs(WsBackdropCoverage &b) {
    b.full = 0;
    b.short_ = 0;
    b.canon_pct = 0;
    b.left_pct = 0;
    b.right_pct = 0;
}

uint32_t popcount(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

void grid_start_frame(uint32_t frame) {
    WsBackdropCoverage &b = ws_bdx;
    // A frame number lower than the grid's means the counter went back, so the old history is
    // discarded. Otherwise a frame still pending is graded now, before its geometry and masks are
    // overwritten.
    if (b.active && int32_t(b.frame - frame) > 0) {
        ws_bdx_reset();
    } else if (b.pending) {
        ws_bdx_evaluate();
    }
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int32_t w = ws_disp_w();
    const int32_t o = ws_nw_configured_offset();
    const int32_t span = w + 2 * o;
    b.frame = frame;
    b.active = 1;
    b.pending = 1;
    b.width = w;
    b.height = d.height != 0 ? d.height : 240;
    b.offset = o;
    b.origin_x = span > 8192 ? (w - 8192) / 2 : -o;
    // Columns are 8 pixels wide and capped at 1024; a wider span gets a centred grid of 8192
    // pixels. For width 320 and offset 53 the span is 426, giving 54 columns from x = -53.
    b.columns = span > 8192 ? 1024 : (span < 0 ? 0 : (span + 7) / 8);
    // Rounded up so that 32 bands, one per mask bit, cover the height. A height of 240 gives bands
    // of 8 rows and 30 bands.
    b.band_height = (b.height + 31) >> 5;
    b.bands = b.band_height > 0 ? (b.height + b.band_height - 1) / b.band_height : 0;
    if (b.bands > 32) b.bands = 32;
    // Inverted extremes, so the first rectangle sets both bounds.
    b.min_x = 0x7FFFFFFF;
    b.max_x = int32_t(0x80000000u);
    b.rect_count = 0;
    std::memset(b.column_masks, 0, sizeof b.column_masks);
}

void grid_add_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    WsBackdropCoverage &b = ws_bdx;
    b.rect_count += 1;
    // The bounds are taken before clipping to the grid, because the evaluation compares the true
    // extent with the screen edges.
    if (x < b.min_x) b.min_x = x;
    if (x + w > b.max_x) b.max_x = x + w;
    // Columns whose centre pixel (origin + 8c + 4) lies in [x, x + w).
    int32_t c0 = floor_div(x - b.origin_x - 4 + 7, 8);
    // Adding 7 before the floor division rounds up to the first centre at or past the edge. With
    // the origin at -53, a 16-pixel tile at x = 0 gives c0 = 56 / 8 = 7 and c1 = 72 / 8 = 9, so it
    // fills columns 7 and 8.
    int32_t c1 = floor_div(x + w - b.origin_x - 4 + 7, 8);
    if (c0 < 0) c0 = 0;
    if (c1 > b.columns) c1 = b.columns;
    // Bands whose centre row (band * L + L / 2) lies in [y, y + h).
    const int32_t L = b.band_height;
    uint32_t mask = 0;
    for (int32_t band = 0; band < b.bands; ++band) {
        const int32_t centre = band * L + L / 2;
        if (centre >= y && centre < y + h) mask |= 1u << band;
    }
    // A rectangle that covers no band centre still counts in rect_count and the bounds.
    if (mask == 0) return;
    for (int32_t c = c0; c < c1; ++c) b.column_masks[c] |= mask;
}

}  // namespace

extern "C" {

// Null or a count of zero or less empties the list. Entries past the cap are dropped, and the
// refresh runs on every path, after the count is final.
void psx_ws_set_backdrop_sites(const uint32_t *pcs, int count) {
    ws_backdrop_site_n = 0;
    if (!pcs || count <= 0) return gpu_ws_sites_refresh();
    const int n = count > kBackdropSiteCap ? kBackdropSiteCap : count;
    for (int i = 0; i < n; ++i) ws_backdrop_sites[i] = pcs[i] & 0x1FFFFFFFu;
    ws_backdrop_site_n = n;
    gpu_ws_sites_refresh();
}

void gpu_ws_set_adaptive_backdrop_preload(int on) { g_ws_bd_margin = on ? -2 : 0; }
void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = on != 0; }
// Stored as whole words: the OpenGL render thread reads both options.
void gpu_ws_set_nw_flat_backdrop(int on) {
    std::atomic_ref<int32_t>(ws_nw_flat_backdrop).store(on != 0, std::memory_order_relaxed);
}
void gpu_ws_set_nw_phase_backdrop(int on) {
    std::atomic_ref<int32_t>(ws_nw_phase_backdrop).store(on != 0, std::memory_order_relaxed);
}
void gpu_ws_set_nw_textured_edges(int on, int scale_pct) {
    ws_nw_textured_edges = on != 0;
    g_ws_tex_edge_pct = scale_pct;
}
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }

// The arena consists of 32-byte slots. A size below one slot or a base not aligned to 32 leaves
// the size at 0, which disables ws_host_backdrop_packet.
uint32_t gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    g_bg2d_host_base = base & 0x1FFFFFFFu;
    if (size < 32) {
        g_bg2d_host_size = 0;
        return g_bg2d_host_base;
    }
    g_bg2d_host_size = (g_bg2d_host_base & 31u) == 0 ? size : 0;
    return 0;
}

int ws_host_backdrop_packet(uint32_t source) {
    const uint32_t s = source & 0x1FFFFFFFu;
    if (s == 4 || g_bg2d_host_size == 0) return 0;
    // Checked first so that the unsigned subtraction below cannot wrap.
    if (s < g_bg2d_host_base + 4) return 0;
    const uint32_t off = s - g_bg2d_host_base - 4;
    // A command source lies 4 bytes into its slot and the whole slot must fit. With the base at
    // 0x100000, source 0x100024 gives offset 0x20, the second slot.
    if ((off & 31u) != 0 || off > g_bg2d_host_size - 32) return 0;
    // This is the last word of the slot (slot + 28); its top bit is ignored.
    const uint32_t marker = psx_read_word(s + 24) & 0x7FFFFFFFu;
    return marker == kWsBackdropMarker || marker == kWsBackdropMarkerSigned;
}

int gpu_ws_is_backdrop_site(uint32_t pc) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int32_t i = 0; i < ws_backdrop_site_n; ++i)
        if (ws_backdrop_sites[i] == key) return 1;
    return 0;
}

// Scales x away from the screen centre, rounding halves away from zero. In native-wide mode with
// width 320 and offset 53, x = 0 becomes 160 + (426 * -160 - 160) / 320 = -53 and x = 320 becomes
// 373, the two outer edges.
int gpu_ws_backdrop_x(int x) {
    const int64_t x16 = int16_t(uint16_t(x));
    if (native_wide_now()) {
        const int64_t d = ws_disp_w();
        if (d <= 0) return int(x16);
        const int64_t e = d + 2 * int64_t(ws_nw_configured_offset());
        const int64_t h = d / 2;
        int base = 0;
        // A local viewport shifts the centre by its base, so its contents stretch around their own
        // middle.
        const int64_t c = h + (ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0);
        const int64_t s = x16 - c >= 0 ? h : -h;
        return int(c + (e * (x16 - c) + s) / d);
    }
    // Outside native-wide mode the factor is ws_xnum / ws_xden; a ratio of one or a frame shown at
    // 4:3 leaves x unchanged.
    if (ws_xnum == ws_xden || (ws_mode_now() != 0 && gpu_ws_present_native_43())) return int(x16);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int64_t c = info.width != 0 ? info.width / 2 : 160;
    const int64_t s = x16 - c >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return int(c + (int64_t(ws_xnum) * (x16 - c) + s) / ws_xden);
}

int gpu_ws_backdrop_preload(void) { return gpu_ws_auto_backdrop_configured() && native_wide_now() ? 1 : 0; }

uint32_t gpu_ws_backdrop_value(uint32_t v, int add, int coefficient) {
    if (!gpu_ws_backdrop_preload()) return v;
    const int from_interp = g_ws_bd_from_interp;
    // The flag is consumed here, so it applies to a single call.
    g_ws_bd_from_interp = 0;
    const int32_t mode = g_ws_bd_margin;
    // Negated in 64 bits because the lowest int has no positive 32-bit counterpart.
    const uint32_t magnitude = coefficient < 0 ? uint32_t(-int64_t(coefficient)) : uint32_t(coefficient);
    uint32_t result = v;
    if (mode == -2) {
        const int64_t m = ws_x_margin(), w = ws_disp_w();
        int64_t d = 0;
        if (m > 0 && magnitude != 0 && w > 0) {
            // The margin converted to the value's units, rounded up so the side area is not left
            // short. With m = 53, magnitude 20 and width 320, 1379 / 320 gives 4: a value of 10
            // becomes 14 or 6, and subtracting from 2 stops at 0.
            d = (m * int64_t(magnitude) + w - 1) / w;
            if (d > 0x3FFF) d = 0x3FFF;
        }
        const int64_t sv = int32_t(v);
        result = uint32_t(clamp_row(add ? sv + d : sv - d));
    } else if (mode < 0) {
        // Forces the far end of the signed 16-bit non-negative range, whatever the input was.
        result = add ? 0x7FFFu : 0u;
    } else if (mode > 0) {
        result = add ? v + uint32_t(mode) : v - uint32_t(mode);
    }
    // Flagged calls return without a ring entry; the others are logged with pc 0.
    if (from_interp) return result;
    ring_push(RingEntry{frame_now(), 0, v, result, 0, 0, add ? 2u : 1u, magnitude, 0, 0, 0});
    return result;
}

void gpu_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t coefficient, uint32_t value,
                               uint32_t result, uint32_t ext, uint32_t cam, uint32_t cnt, uint32_t base,
                               uint32_t dl) {
    ring_push(RingEntry{frame_now(), pc, value, result, base, dl, kind, coefficient, ext, cam, cnt});
}

// Writes a JSON fragment without outer braces, oldest entry first. The n field counts the entries
// in the ring, so the array can be shorter when the buffer fills up.
int psx_ws_backdrop_ring_json(char *buf, int cap) {
    // Room for the header, one entry and the closing bracket; below that
    // the stop mark of cap - 200 would leave no bound at all.
    if (!buf || cap < 256) {
        if (buf && cap > 0) buf[0] = '\0';
        return 0;
    }
    const uint32_t seq = s_bd_ring_seq;
    const uint32_t n = seq < kRingSize ? seq : kRingSize;
    int len = std::snprintf(buf, size_t(cap), "\"seq\":%u,\"n\":%d,\"ents\":[", seq, int(n));
    const int stop = cap - 200;
    for (uint32_t i = 0; i < n && len < stop; ++i) {
        const RingEntry &e = s_bd_ring[(seq - n + i) & (kRingSize - 1)];
        // The comma belongs to the entry and one byte is withheld, leaving room for the closing
        // bracket and terminator.
        const int w = std::snprintf(
            buf + len, size_t(cap - len - 1),
            "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
            "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
            i == 0 ? "" : ",", e.frame, e.pc, int32_t(e.kind), int32_t(e.coefficient), int(int16_t(e.value)),
            int(int16_t(e.result)), int32_t(e.ext), int32_t(e.cam), int32_t(e.cnt), e.base, e.dl);
        // A truncated entry is cut off whole, so the array stays well formed.
        if (w < 0 || w >= cap - len - 1) {
            buf[len] = '\0';
            break;
        }
        len += w;
    }
    buf[len++] = ']';
    buf[len] = '\0';
    return len;
}

// Returns the current frame number as a stamp for the caller.
uint32_t ws_bg_phase_note(uint8_t opcode) {
    if (s_frame_count != s_bg_phase_frame) {
        s_bg_phase_frame = s_frame_count;
        s_bg_phase_over = 0;
    }
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = frame_now();
    }
    return frame_now();
}

// Returns 0 for no backdrop, 1 for backdrop and 2 for a textured edge polygon. A matching
// background tag wins; then an active debug mode replaces the remaining rules; then a fresh world
// role vetoes the edge and phase rules.
int psx_ws_prim_in_backdrop(void) {
    const uint32_t F = frame_now();
    const uint32_t S = g_gpu.gp0_cmd_source_addr;
    const bool tag_path = ws_background_tags_used.load(std::memory_order_relaxed) != 0 && native_wide_now() &&
                          F - ws_background_tag_frame <= 2;
    if (S == 0xFFFFFFFFu) return untagged_source(S);
    if (tag_path && background_tag_hit(S, g_gpu.gp0_words_needed)) return 1;

    if (F != bdg_src_frame) {
        bdg_src_frame = F;
        // Zeroed so that the comparison below sets it to S, starting the range at a single
        // address.
        g_bdg_src_hi = 0;
        g_bdg_src_lo = S;
    } else if (S < g_bdg_src_lo) {
        g_bdg_src_lo = S;
    }
    if (S > g_bdg_src_hi) g_bdg_src_hi = S;
    if (g_dbg_mode) return debug_select(S);
    if (world_role(S)) return 0;
    return edge_or_phase();
}

int gpu_ws_background_stretch_active(void) {
    return ws_background_tags_used.load(std::memory_order_relaxed) != 0 && native_wide_now() &&
                   frame_now() - ws_background_tag_frame <= 2
               ? 1
               : 0;
}

// Grades the collected tiles. The 4:3 centre must be nearly full before the sides are judged, and
// only the bands that are full in the centre are expected to continue outwards.
void ws_bdx_evaluate(void) {
    WsBackdropCoverage &b = ws_bdx;
    const int32_t W = b.width, O = b.offset, X0 = b.origin_x, N = b.columns, B = b.bands;
    // Returns with the earlier results untouched, for instance when the frame drew no counted
    // tiles or there is no side area.
    if (!b.active || b.rect_count == 0 || O <= 0 || W <= 0 || b.height <= 0) return;
    // Columns whose centres fall inside the 4:3 picture. With origin -53 and width 320 these are 7
    // to 46, leaving seven columns on each side of a 54-column grid.
    int32_t cs = floor_div(3 - X0, 8), ce = floor_div(W - X0 + 3, 8);
    if (cs < 0) cs = 0;
    if (ce > N) ce = N;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    const uint32_t band_mask = B >= 32 ? 0xFFFFFFFFu : (1u << B) - 1u;
    const uint32_t F = frame_now();
    b.evaluations += 1;
    b.eval_frame = b.frame;
    b.rects = uint32_t(b.rect_count);
    b.x[0] = b.min_x;
    b.x[1] = b.max_x;
    b.reveal = O;
    if (cs >= ce) return clear_outputs(b);
    uint64_t total = 0;
    uint32_t count[32] = {};
    for (int32_t i = cs; i < ce; ++i) {
        const uint32_t m = b.column_masks[i] & band_mask;
        total += popcount(m);
        for (int32_t band = 0; band < B && band < 32; ++band) count[band] += (m >> band) & 1u;
    }
    const uint64_t span = uint64_t(ce - cs);
    const uint64_t K = span * uint64_t(B);
    if (K == 0) return clear_outputs(b);
    b.canon_pct = uint32_t(total * 100 / K);
    // With 40 centre columns and 30 bands, 1080 of the 1200 cells must be covered. Below that no
    // side verdict is given, though canon_pct is still reported.
    if (total * 100 < K * 90) {
        const uint32_t canon = b.canon_pct;
        clear_outputs(b);
        b.canon_pct = canon;
        return;
    }
    b.full = 1;
    b.short_ = 0;
    b.right_pct = 0;
    // A band qualifies on its own coverage, 36 of 40 columns in that example, so a partly filled
    // row is not demanded of the sides.
    uint32_t selected = 0, nsel = 0;
    for (int32_t band = 0; band < B && band < 32; ++band)
        if (uint64_t(count[band]) * 100 >= span * 90) {
            selected |= 1u << band;
            nsel += 1;
        }
    const int32_t left_end = cs < N ? cs : N;
    uint64_t lcov = 0, rcov = 0;
    for (int32_t i = 0; i < left_end; ++i) lcov += popcount(b.column_masks[i] & selected);
    for (int32_t i = ce; i < N; ++i) rcov += popcount(b.column_masks[i] & selected);
    const uint64_t lposs = uint64_t(left_end > 0 ? left_end : 0) * nsel;
    const uint64_t rposs = uint64_t(N > ce ? N - ce : 0) * nsel;
    const int32_t lo = b.min_x < X0 ? b.min_x : X0;
    const int64_t grid_right = int64_t(X0) + 8 * int64_t(N);
    const int64_t hi = grid_right > b.max_x ? grid_right : b.max_x;
    // True when neither the grid nor any tile reaches an outer screen edge; this matters for the
    // capped grid, which can end before the screen does.
    const bool grid_edge = lo > -O || int64_t(W) + O > hi;
    b.left_pct = lposs == 0 ? 100 : uint32_t(lcov * 100 / lposs);
    b.right_pct = rposs == 0 ? 100 : uint32_t(rcov * 100 / rposs);
    // One missing side cell is enough, even where the rounded-down percentage would look harmless.
    if (lcov < lposs || rcov < rposs || grid_edge) {
        b.short_frames += 1;
        b.short_ = 1;
        // A single short frame only starts the history; a second within 6 frames raises the veto.
        if (b.short_seen && F - b.last_short <= 6) {
            b.veto = 1;
            b.veto_frame = F;
        }
        b.short_seen = 1;
        b.last_short = F;
    }
}

// Must see the commands in drawing order: only textured rectangles ahead of the frame's first
// polygon or line count as its tile layer, and that command triggers the grading.
void ws_bdx_note_command(uint8_t op) {
    WsBackdropCoverage &b = ws_bdx;
    const uint32_t F = frame_now();
    if (!b.active || b.frame != F) grid_start_frame(F);
    if (op >= 0x20 && op < 0x60) {
        if (b.pending) {
            // Cleared before grading so that the frame is graded once and later tiles are ignored.
            b.pending = 0;
            ws_bdx_evaluate();
        }
        return;
    }
    if (op < 0x60 || op > 0x7F || !(op & 4)) return;
    // Primitives already recognised as tagged or backdrop are kept out of the coverage. The
    // classifier also updates the source address range as a side effect.
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop()) return;
    if (ws_host_backdrop_packet(g_gpu.gp0_cmd_source_addr)) return;
    if (!b.active || !b.pending) return;
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    int32_t width = 0, height = 0;
    // Bits 3 and 4 of the opcode give the rectangle size; 0 means the size follows in word 3.
    switch ((op >> 3) & 3) {
        case 1:
            width = height = 1;
            break;
        case 2:
            width = height = 8;
            break;
        case 3:
            width = height = 16;
            break;
        default:
            width = int32_t(w[3] & 0x3FFu);
            height = int32_t((w[3] >> 16) & 0x1FFu);
            break;
    }
    if (width <= 0 || height <= 0) return;
    int x = 0, y = 0;
    parse_vertex(w[1], &x, &y);
    grid_add_rect(x, y, width, height);
}

// Unlike the start of a new frame, this also drops the veto and the short-frame history.
void ws_bdx_reset(void) { std::memset(&ws_bdx, 0, sizeof ws_bdx); }

int gpu_ws_backdrop_sites_present(void) { return ws_backdrop_site_n > 0 ? 1 : 0; }

}  // extern "C"

int ws_backdrop_veto_live(void) {
    const WsBackdropCoverage &b = ws_bdx;
    // Evaluation does not clear the veto flag; it lapses here. It also stops when a later short
    // frame arrives more than 6 frames after the last, since that moves last_short but not
    // veto_frame.
    return b.veto && b.veto_frame == b.last_short && frame_now() - b.last_short <= 6 ? 1 : 0;
}
