// The recording backend: each renderer call logged with its arguments, VRAM kept directly, the
// draw and name filters, and the GPU reset that installs it.

#include "recording_backend.h"

#include <algorithm>

namespace gputest {
namespace {

// One log shared by the whole test binary. Every entry that records appends here, in call order,
// until a test or reset_with_recorder clears it.
std::vector<Call> s_calls;
// Null until the table's init entry runs; the VRAM read and write entries use it with no null
// check, so init has to come first.
uint16_t *s_vram = nullptr;
// Left, top, right, bottom as last given to set_draw_area, kept so that the getter in the table
// can return them.
int s_area[4];

// Widens each argument to 64 bits by its own type, so an int of -43 stays -43 while a uint32_t of
// 0x80000000 is logged as 2147483648. A call without arguments gets an empty list.
template <typename... T>
void rec(const char *op, T... args) {
    s_calls.push_back(Call{op, {static_cast<int64_t>(args)...}});
}

// The entries are matched to the struct's members by position alone, so their order has to follow
// GpuBackendOps. Fills, copies, transfers in and draws are logged but change no pixel; only
// vram_write stores one. A transfer in must hold at least one pixel, since its first and last are
// read.
const GpuBackendOps kOps = {
    "recording",
    [](uint16_t *v) {
        // Keeps the pointer, not a copy, so pixels a test puts straight into that memory are what
        // the read entries return.
        s_vram = v;
        rec("init");
    },
    [](int s) { rec("set_scale", s); },
    []() { return 1; },
    [](int m) { rec("set_texture_filter", m); },
    []() { return 0; },
    [](int e, int m) { rec("set_semi_transparency", e, m); },
    [](int s, int c) { rec("set_mask_bits", s, c); },
    [](uint32_t v) { rec("set_texture_window", v); },
    [](int r, int g, int b, int raw) { rec("set_color_modulation", r, g, b, raw); },
    [](int e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        rec("set_precise_triangle", e, x0, y0, x1, y1, x2, y2);
    },
    [](int e, float, float, float) { rec("set_perspective_triangle", e); },
    [](int e) { rec("set_dither", e); },
    [](int x, int y, int w, int h, uint16_t c) { rec("fill_rect", x, y, w, h, c); },
    [](int sx, int sy, int dx, int dy, int w, int h) { rec("copy_rect", sx, sy, dx, dy, w, h); },
    [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
        rec("draw_flat_triangle", x0, y0, x1, y1, x2, y2, c);
    },
    [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
        rec("draw_gouraud_triangle", x0, y0, c0, x1, y1, c1, x2, y2, c2);
    },
    [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2, int cx,
       int cy, int page) {
        rec("draw_textured_triangle", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    },
    [](int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2,
       int y2, int u2, int v2, uint32_t c2, int cx, int cy, int page, int raw) {
        rec("draw_shaded_textured_triangle", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx,
            cy, page, raw);
    },
    [](int x, int y, int w, int h, uint16_t c) { rec("draw_flat_rect", x, y, w, h, c); },
    [](int x, int y, int w, int h, int u, int v, int cx, int cy, int page) {
        rec("draw_textured_rect", x, y, w, h, u, v, cx, cy, page);
    },
    [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int page) {
        rec("draw_textured_rect_scaled", x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    },
    [](int x0, int y0, int x1, int y1, uint16_t c) { rec("draw_line", x0, y0, x1, y1, c); },
    [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
        rec("draw_shaded_line", x0, y0, c0, x1, y1, c1);
    },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](int x, int y, uint16_t v) {
        rec("vram_write", x, y, v);
        // Coordinates wrap at 1024 columns and 512 rows: x 1030, y 513 lands in column 6 of row 1.
        // The log keeps them unwrapped.
        s_vram[(y & 511) * 1024 + (x & 1023)] = v;
    },
    [](int x, int y) -> uint16_t { return s_vram[(y & 511) * 1024 + (x & 1023)]; },
    [](int x, int y, int w, int h, const uint16_t *p) {
        // Records the rectangle and its first and last pixels.
        rec("vram_transfer_in", x, y, w, h, p[0], p[w * h - 1]);
    },
    [](int x, int y, int w, int h, uint16_t *p) {
        // Packs the rows without gaps and wraps each pixel on its own: from x 1022, a width of 4
        // reads columns 1022, 1023, 0 and 1. Reads are not logged.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) p[j * w + i] = s_vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
    },
    [](int l, int t, int r, int b) {
        rec("set_draw_area", l, t, r, b);
        s_area[0] = l, s_area[1] = t, s_area[2] = r, s_area[3] = b;
    },
    [](int *l, int *t, int *r, int *b) { *l = s_area[0], *t = s_area[1], *r = s_area[2], *b = s_area[3]; },
    [](int x, int y) { rec("set_draw_offset", x, y); },
    [](int w, int m) { rec("wide_configure", w, m); },
    [](int e, int a, int b, int c) { rec("wide_set_view", e, a, b, c); },
    [](int base) { rec("wide_set_target", base); },
    []() { rec("wide_disable_target"); },
    [](int x, int y, int h, uint16_t c) { rec("wide_clear", x, y, h, c); },
    [](int x, int t, int h, uint16_t c, int f) { rec("wide_clear_margins", x, t, h, c, f); },
    [](uint32_t *, int, int, int, int) { return 7; },
    [](uint32_t *, int, int *, int *, int) { return 9; },
    [](int e, float, float, float) { rec("set_depth_triangle", e); },
    [](int k, int a, int b, int c, int d, int e, int f) { rec("hd_texture_note", k, a, b, c, d, e, f); },
    [](int open) { rec("vram_upload_open", open); },
    [](int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int mode) {
        rec("wide_feedback_rect", sb, sx, sy, dx, dy, w, h, r, g, b, raw, mode);
    },
};

// rfind with position 0 tests only the start of the name, so "draw_line" counts but
// "set_draw_area" does not.
bool is_draw(const std::string &op) {
    return op.rfind("draw_", 0) == 0 || op == "fill_rect" || op == "copy_rect" || op == "vram_transfer_in";
}

}  // namespace

// The live log, not a copy: tests clear it through this reference, and later commands keep adding
// to it.
std::vector<Call> &calls() { return s_calls; }

// Returns copies in call order, which stay valid after the log is cleared.
std::vector<Call> draws() {
    std::vector<Call> out;
    for (const Call &c : s_calls)
        if (is_draw(c.op)) out.push_back(c);
    return out;
}

// The whole name must match, so "wide_clear" does not find "wide_clear_margins". The result is
// empty when nothing matched; check that before calling back() on it.
std::vector<Call> named(const std::string &op) {
    std::vector<Call> out;
    for (const Call &c : s_calls)
        if (c.op == op) out.push_back(c);
    return out;
}

const GpuBackendOps &recording_ops() { return kOps; }

// The recorder is installed before the reset so that the reset already runs against it. A nonzero
// clear_vram takes the full gpu_init, zero only gpu_reset_state.
void reset_with_recorder(int clear_vram) {
    gr_install_backend(&kOps, GR_SOFTWARE);
    gpu_set_power_on_video_mode(0);
    if (clear_vram)
        gpu_init();
    else
        gpu_reset_state(0);
    // Comes last, so that calls logged during the setup do not show up in a test's expectations.
    s_calls.clear();
}

// Feeds the port one word at a time in list order, so one list may hold several commands.
void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

}  // namespace gputest
