// Renderer front door: forwards to the current backend table and keeps the
// HD texture service informed about VRAM changes and textured draws.

#include "gpu/core/gpu_render.h"

#include <algorithm>
#include <cstdio>

#include "base/messages.h"
#include "gpu/core/gpu_hd_texels.h"
#include "gpu/core/gpu_neighbours.h"

namespace {

// Sends renderer calls through g_b, the current operation table, with g_effective naming the
// renderer it belongs to; use_ops changes the two together. Around calls that change VRAM it also
// reports the change to the HD texture service, by way of hd_note or, in one copy path, directly.
// Textured draws follow a fixed order: observe the texels about to be sampled, draw, then
// invalidate the touched box clipped to the draw area. Setters such as gr_set_texture_window keep
// a copy of their value here, so that an observation describes the state its draw uses. All of
// this is global state without locking in this code.
const GpuBackendOps *g_b = &SW_BACKEND;
int g_effective = GR_SOFTWARE;

// Whether the software rasteriser's per-triangle precise vertices and
// perspective weights are known to be off: the last set of each through
// here turned it off with zero values, on the table still in use. Only the
// software table counts: its state is set with values through here alone
// (elsewhere it is only cleared), while the other renderers' replays set
// theirs directly.
bool g_precise_off = false;
bool g_perspective_off = false;

// HD texture context of the draw in progress.
int g_hd_semi = 0;
uint32_t g_hd_texture_window = 0;
// Lasts for one triangle: gr_set_perspective_triangle sets it beforehand and every triangle draw
// clears it afterwards, so a later triangle without weights is measured as an affine one.
int g_hd_perspective = 0;

// One HD texture note: to the backend when it takes notes (the render
// thread keeps them in order with its drawing), else straight to the
// service. Only made while the service is active.
void hd_note(int kind, int a, int b, int c, int d, int e, int f, const uint16_t *pixels) {
    if (!g_gpu_hd_texture_hooks.gpu_hd_textures_active()) return;
    // The backend's note carries no pixel pointer, so an upload note sent this way gives only the
    // rectangle; the direct call below passes the pixels on.
    if (g_b->hd_texture_note) {
        g_b->hd_texture_note(kind, a, b, c, d, e, f);
        return;
    }
    switch (kind) {
        case GPU_HD_NOTE_INVALIDATE:
            g_gpu_hd_texture_hooks.gpu_hd_textures_invalidate(a, b, c, d);
            break;
        case GPU_HD_NOTE_UPLOAD_DONE:
            g_gpu_hd_texture_hooks.gpu_hd_textures_track_upload(a, b, c, d, pixels);
            break;
        case GPU_HD_NOTE_UPLOAD_BEGIN:
            g_gpu_hd_texture_hooks.gpu_hd_textures_begin_upload(a, b, c, d);
            break;
        // For a copy, a to d hold the destination rectangle and e, f the source corner, while the
        // service takes the source first, hence the changed order.
        case GPU_HD_NOTE_COPY_BEGIN:
            g_gpu_hd_texture_hooks.gpu_hd_textures_begin_copy(e, f, a, b, c, d);
            break;
        case GPU_HD_NOTE_COPY_END:
            g_gpu_hd_texture_hooks.gpu_hd_textures_end_copy();
            break;
        default:
            break;
    }
}

// Invalidates the part of a draw's box that the draw area lets it change.
void invalidate_box(int x0, int y0, int x1, int y1) {
    if (!g_gpu_hd_texture_hooks.gpu_hd_textures_active()) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    // Coordinates are inclusive on both ends, for the box and the draw area alike. A box from x 10
    // to 400 in an area from 0 to 319 becomes 10 to 319, reported as width 310 by the +1 below. A
    // box wholly outside ends with x0 > x1 or y0 > y1 and sends nothing.
    g_b->get_draw_area(&left, &top, &right, &bottom);
    x0 = std::max(x0, left);
    x1 = std::min(x1, right);
    y0 = std::max(y0, top);
    y1 = std::min(y1, bottom);
    if (x0 <= x1 && y0 <= y1)
        hd_note(GPU_HD_NOTE_INVALIDATE, x0, y0, x1 - x0 + 1, y1 - y0 + 1, 0, 0, nullptr);
}

// Kept out of line so that the inlined check in invalidate_triangle stays small at each draw, with
// the min and max work done only when the service is active.
__attribute__((noinline)) void invalidate_triangle_box(int x0, int y0, int x1, int y1, int x2, int y2) {
    invalidate_box(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                   std::max({y0, y1, y2}));
}

// The box only when a session listens (most triangles find none), the
// question asked where the triangle is drawn.
inline void invalidate_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    if (g_gpu_hd_texture_hooks.gpu_hd_textures_active()) invalidate_triangle_box(x0, y0, x1, y1, x2, y2);
}

// Turns a size into inclusive corners: x 10 with w 16 covers 10 to 25. An empty or negative size
// is dropped first, as it would give a reversed box.
void invalidate_rect(int x, int y, int w, int h) {
    if (w > 0 && h > 0) invalidate_box(x, y, x + w - 1, y + h - 1);
}

// A span [lo, hi] of texel coordinates as bytes: within one 256 block it
// keeps its low bytes, across blocks it covers the whole range.
void span_to_bytes(int lo, int hi, int *out_lo, int *out_hi) {
    // For example 260 to 270 lies in one block and becomes 4 to 14, while 250 to 260 crosses into
    // the next block and becomes 0 to 255. The wide answer keeps lo <= hi, which the low bytes
    // alone (250 and 4) would not.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// Texels sampled along one axis of a rectangle running from s to e.
void rect_span(int s, int e, int *lo, int *hi) {
    // The end e is exclusive and the start s is sampled, in either direction: 0 to 16 gives 0..15,
    // and the mirrored 16 to 0 gives 1..16. Equal ends still yield one texel.
    if (e > s) {
        *lo = s;
        *hi = e - 1;
    } else if (e < s) {
        *lo = e + 1;
        *hi = s;
    } else {
        *lo = *hi = s;
    }
}

// Range of one texture coordinate over a triangle. It starts from the smallest and largest vertex
// values and drops the far end when the coordinate changes along one screen axis only, which
// matches how rect_span treats an exclusive end. With perspective the vertex range is kept whole.
void triangle_span(const int xs[3], const int ys[3], const int t[3], bool perspective, int *lo, int *hi) {
    int mn = std::min({t[0], t[1], t[2]});
    int mx = std::max({t[0], t[1], t[2]});
    if (!perspective) {
        // Twice the signed area; its sign gives the winding, and zero means a degenerate triangle
        // with no gradient, so the range stays as it is. One factor of each product is widened
        // first so the multiplication is done in 64 bits.
        const int64_t area =
            int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (area != 0) {
            // gx and gy are the changes of t per pixel in x and y, each multiplied by area.
            // Leaving out the division keeps them exact, and only their signs and whether they are
            // zero matter below.
            const int64_t gx = int64_t(t[0]) * (ys[1] - ys[2]) + int64_t(t[1]) * (ys[2] - ys[0]) +
                               int64_t(t[2]) * (ys[0] - ys[1]);
            const int64_t gy = int64_t(t[0]) * (xs[2] - xs[1]) + int64_t(t[1]) * (xs[0] - xs[2]) +
                               int64_t(t[2]) * (xs[1] - xs[0]);
            // Trimming applies only if at least one gradient is zero. When t varies along both
            // axes, as on a rotated triangle, the full vertex range is kept.
            if (!(gx != 0 && gy != 0)) {
                const int64_t g = gx != 0 ? gx : gy;
                // Dividing by a negative area would flip the sign, so it is flipped here to make
                // the result independent of winding. Vertices (0,0), (16,0), (0,16) with t 0, 16,
                // 0 give area 256, gx 256 and gy 0, so s > 0 and the range is 0..15. With t 16, 0,
                // 16 gx is -256 and the range is 1..16.
                const int64_t s = area > 0 ? g : -g;
                if (mn < mx) {
                    if (s > 0)
                        mx -= 1;
                    else if (s < 0)
                        mn += 1;
                }
            }
        }
    }
    *lo = mn;
    *hi = mx;
}

// Texel observation is wanted only while dumping is enabled, and is skipped altogether for the
// OpenGL renderer.
bool observing() { return g_effective != GR_OPENGL && g_gpu_hd_texture_hooks.gpu_hd_textures_dump_enabled(); }

void observe(int page, int clut_x, int clut_y, const GpuHdTexelRect &r) {
    // The value read is discarded; the call is made for its effect of bringing the CPU copy of
    // VRAM up to date before the service looks at it, as in gr_copy_rect.
    if (g_effective == GR_VULKAN) g_b->vram_read(0, 0);
    g_gpu_hd_texture_hooks.gpu_hd_textures_observe_draw(page, clut_x, clut_y, &r, g_hd_texture_window,
                                                        g_hd_semi);
}

void observe_triangle(const int xs[3], const int ys[3], const int us[3], const int vs[3], int clut_x,
                      int clut_y, int page) {
    if (!observing()) return;
    GpuHdTexelRect r;
    gpu_hd_triangle_texels(xs, ys, us, vs, g_hd_perspective, &r);
    observe(page, clut_x, clut_y, r);
}

void observe_rect(int us, int ue, int vs, int ve, int clut_x, int clut_y, int page) {
    if (!observing()) return;
    GpuHdTexelRect r;
    gpu_hd_rect_texels(us, ue, vs, ve, &r);
    observe(page, clut_x, clut_y, r);
}

// Every change of table goes through here. The two "off" flags describe state held by the previous
// table, so they are dropped until the setters have been called again.
void use_ops(const GpuBackendOps *ops, int effective) {
    g_b = ops;
    g_effective = effective;
    g_precise_off = g_perspective_off = false;
}

void use_software() { use_ops(&SW_BACKEND, GR_SOFTWARE); }

}  // namespace

void gpu_hd_rect_texels(int us, int ue, int vs, int ve, GpuHdTexelRect *out) {
    int lo, hi;
    rect_span(us, ue, &lo, &hi);
    span_to_bytes(lo, hi, &out->u_lo, &out->u_hi);
    rect_span(vs, ve, &lo, &hi);
    span_to_bytes(lo, hi, &out->v_lo, &out->v_hi);
}

void gpu_hd_triangle_texels(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                            int perspective, GpuHdTexelRect *out) {
    int lo, hi;
    triangle_span(xs, ys, us, perspective != 0, &lo, &hi);
    span_to_bytes(lo, hi, &out->u_lo, &out->u_hi);
    triangle_span(xs, ys, vs, perspective != 0, &lo, &hi);
    span_to_bytes(lo, hi, &out->v_lo, &out->v_hi);
}

// A choice other than OpenGL or Vulkan selects software without a message. If the hook returns no
// table, software is used instead, so gr_backend reports what is running and not what was asked
// for.
extern "C" void gr_set_backend(int choice) {
    if (choice == GR_OPENGL || choice == GR_VULKAN) {
        const bool gl = choice == GR_OPENGL;
        const GpuBackendOps *ops =
            gl ? g_gpu_renderer_hooks.gl_backend_get() : g_gpu_renderer_hooks.vk_backend_get();
        const char *what = gl ? "opengl" : "vulkan";
        if (ops) {
            use_ops(ops, choice);
            psx_message_out("renderer = %s (%s)", what, ops->name ? ops->name : "");
        } else {
            psx_message_out("renderer = %s requested but unavailable \xE2\x80\x94 falling back to software",
                            what);
            use_software();
        }
        std::fflush(stdout);
        return;
    }
    use_software();
}

extern "C" int gr_backend(void) { return g_effective; }

// Fetches the OpenGL table again while that renderer is in use. A null result leaves the current
// table in place, and other renderers are unaffected.
extern "C" void gr_refresh_backend(void) {
    if (g_effective != GR_OPENGL) return;
    if (const GpuBackendOps *ops = g_gpu_renderer_hooks.gl_backend_get()) use_ops(ops, g_effective);
}

extern "C" const GpuBackendOps *gr_current_ops(void) { return g_b; }

// A null table selects software whatever effective says. Otherwise effective must fit the table,
// since the Vulkan read-backs and the observation test go by that number.
extern "C" void gr_install_backend(const GpuBackendOps *ops, int effective) {
    if (!ops) {
        use_software();
        return;
    }
    use_ops(ops, effective);
}

// The service receives the VRAM pointer before the backend is initialised with it, and the draw
// context kept for observations returns to zero.
extern "C" void gr_init(uint16_t *vram) {
    g_gpu_hd_texture_hooks.gpu_hd_textures_set_vram(vram);
    g_b->init(vram);
    g_hd_semi = 0;
    g_hd_texture_window = 0;
    g_hd_perspective = 0;
}

// Plain forwards.
extern "C" void gr_set_scale(int scale) { g_b->set_scale(scale); }
extern "C" int gr_scale(void) { return g_b->scale(); }
extern "C" void gr_set_texture_filter(int mode) { g_b->set_texture_filter(mode); }
extern "C" int gr_texture_filter(void) { return g_b->texture_filter(); }
extern "C" void gr_set_mask_bits(int set_mask, int check_mask) { g_b->set_mask_bits(set_mask, check_mask); }
extern "C" void gr_set_color_modulation(int r, int g, int b, int raw) {
    g_b->set_color_modulation(r, g, b, raw);
}
extern "C" int gr_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display(out, pitch, x, y, w, h);
}
extern "C" int gr_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h) {
    return g_b->render_display_hires(out, pitch, x, y, w, h);
}
extern "C" uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }
extern "C" void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels) {
    g_b->vram_transfer_out(x, y, w, h, pixels);
}
extern "C" void gr_set_draw_area(int left, int top, int right, int bottom) {
    g_b->set_draw_area(left, top, right, bottom);
}
extern "C" void gr_get_draw_area(int *left, int *top, int *right, int *bottom) {
    g_b->get_draw_area(left, top, right, bottom);
}
extern "C" void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

// Forwards to operations a backend may lack.
extern "C" void gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                        int32_t x2, int32_t y2) {
    // Zero only if every argument is zero, so disabling with leftover coordinates (enabled 0, x0
    // 5) does not count as off.
    g_precise_off = (uint32_t(enabled) | uint32_t(x0) | uint32_t(y0) | uint32_t(x1) | uint32_t(y1) |
                     uint32_t(x2) | uint32_t(y2)) == 0;
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
}
extern "C" void gr_set_dither(int enabled) {
    if (g_b->set_dither) g_b->set_dither(enabled);
}
extern "C" void gr_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    if (g_b->set_depth_triangle) g_b->set_depth_triangle(enabled, z0, z1, z2);
}
extern "C" void gr_wide_configure(int width, int margin) {
    if (g_b->wide_configure) g_b->wide_configure(width, margin);
}
extern "C" void gr_wide_set_view(int enabled, int a, int b, int c) {
    if (g_b->wide_set_view) g_b->wide_set_view(enabled, a, b, c);
}
extern "C" void gr_wide_set_target(int base) {
    if (g_b->wide_set_target) g_b->wide_set_target(base);
}
extern "C" void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}
extern "C" void gr_wide_clear(int x, int y, int h, uint32_t colour) {
    if (g_b->wide_clear) g_b->wide_clear(x, y, h, uint16_t(colour));
}
extern "C" void gr_wide_clear_margins(int x, int top, int height, uint32_t colour, int flags) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(x, top, height, uint16_t(colour), flags);
}
extern "C" int gr_render_wide_display(uint32_t *out, int pitch, int base, int y, int h) {
    return g_b->render_wide_display ? g_b->render_wide_display(out, pitch, base, y, h) : 0;
}
extern "C" int gr_wide_dump_full(uint32_t *out, int capacity, int *out_w, int *out_h, int base) {
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity, out_w, out_h, base) : 0;
}
// Support is judged by render_wide_display alone; the other wide operations are tested one by one
// and are skipped when a table lacks them.
extern "C" int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }
extern "C" void gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r,
                                      int g, int b, int raw, int blend_mode) {
    if (g_b->wide_feedback_rect)
        g_b->wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend_mode);
}

// State the HD texture context follows.
extern "C" void gr_set_semi_transparency(int enabled, int mode) {
    g_b->set_semi_transparency(enabled, mode);
    g_hd_semi = enabled;
}
extern "C" void gr_set_texture_window(uint32_t value) {
    g_b->set_texture_window(value);
    g_hd_texture_window = value;
}
extern "C" void gr_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    // One weight that is zero or negative makes the triangle count as affine for texel ranges,
    // though the backend still gets the values unchanged.
    g_hd_perspective = enabled && q0 > 0 && q1 > 0 && q2 > 0;
    g_perspective_off = enabled == 0 && q0 == 0.0f && q1 == 0.0f && q2 == 0.0f;
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(enabled, q0, q1, q2);
}
// Returns 1 only after both setters have been given all zeros since the software table was last
// selected, so it starts as 0 after each switch.
extern "C" int gr_triangle_extras_off(void) {
    return g_b == &SW_BACKEND && g_effective == GR_SOFTWARE && g_precise_off && g_perspective_off ? 1 : 0;
}
extern "C" void gr_clear_perspective_triangle(void) {
    // Skipping is possible because g_perspective_off is true only if the last set was all zeros,
    // which also left g_hd_perspective at 0. Other tables always get the call, as their state can
    // change elsewhere.
    if (g_b == &SW_BACKEND && g_effective == GR_SOFTWARE && g_perspective_off) return;
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
}

// Fills and copies.
extern "C" void gr_fill_rect(int x, int y, int w, int h, uint32_t colour15) {
    g_b->fill_rect(x, y, w, h, uint16_t(colour15));
    hd_note(GPU_HD_NOTE_INVALIDATE, x, y, w, h, 0, 0, nullptr);
}

extern "C" void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!g_gpu_hd_texture_hooks.gpu_hd_textures_active()) {
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    // The begin and end notes must enclose the copy in the backend's own order. Calling the
    // service directly here could put them out of step with drawing that is still queued.
    if (g_b->hd_texture_note) {
        hd_note(GPU_HD_NOTE_COPY_BEGIN, dx, dy, w, h, sx, sy, nullptr);
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        hd_note(GPU_HD_NOTE_COPY_END, 0, 0, 0, 0, 0, 0, nullptr);
        return;
    }
    // The Vulkan backend brings its CPU copy of VRAM up to date on a read,
    // so the service sees current pixels before and after the copy.
    const bool vk = g_effective == GR_VULKAN;
    if (vk) g_b->vram_read(0, 0);
    g_gpu_hd_texture_hooks.gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
    g_b->copy_rect(sx, sy, dx, dy, w, h);
    if (vk) g_b->vram_read(0, 0);
    g_gpu_hd_texture_hooks.gpu_hd_textures_end_copy();
}

// Triangles.
extern "C" void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

extern "C" void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                         int y2, uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

extern "C" void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                          int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // Observed before the draw, because the draw may overwrite the very texels or palette it
    // samples; invalidation follows once the pixels have been written.
    observe_triangle(xs, ys, us, vs, clut_x, clut_y, page);
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

extern "C" void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                                 int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                                 uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    observe_triangle(xs, ys, us, vs, clut_x, clut_y, page);
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                       clut_y, page, raw);
    invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

// Rectangles.
extern "C" void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    g_b->draw_flat_rect(x, y, w, h, c);
    invalidate_rect(x, y, w, h);
}

extern "C" void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                                      int page) {
    // The end coordinates are exclusive. With u 240 and w 32 the texels run from 240 to 271, cross
    // a 256 boundary and are reported as 0 to 255.
    observe_rect(u, u + w, v, v + h, clut_x, clut_y, page);
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    invalidate_rect(x, y, w, h);
}

extern "C" void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                             int clut_x, int clut_y, int page) {
    // Here the texture ends are independent of w and h and may run backwards: u0 31 with u1 -1
    // covers texels 0 to 31.
    observe_rect(u0, u1, v0, v1, clut_x, clut_y, page);
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    invalidate_rect(x, y, w, h);
}

// Lines.
extern "C" void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    // Both end points belong to the line, so the box takes them as they are, without the -1 that
    // rectangles need.
    g_b->draw_line(x0, y0, x1, y1, c);
    invalidate_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

extern "C" void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    invalidate_box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// VRAM writes and the upload bracket.
extern "C" void gr_vram_write(int x, int y, uint16_t value) {
    g_b->vram_write(x, y, value);
    hd_note(GPU_HD_NOTE_INVALIDATE, x, y, 1, 1, 0, 0, nullptr);
}

// A complete upload in one call: the pixels are written first, then reported as done, with no
// begin note.
extern "C" void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    g_b->vram_transfer_in(x, y, w, h, pixels);
    hd_note(GPU_HD_NOTE_UPLOAD_DONE, x, y, w, h, 0, 0, pixels);
}

// Opens the bracket that gr_vram_upload_commit closes. The backend is told first, so the begin
// note falls inside the open bracket.
extern "C" void gr_vram_upload_begin(int x, int y, int w, int h) {
    if (g_b->vram_upload_open) g_b->vram_upload_open(1);
    hd_note(GPU_HD_NOTE_UPLOAD_BEGIN, x, y, w, h, 0, 0, nullptr);
}

// The write and its done note both come before the bracket closes, mirroring the order in
// gr_vram_upload_begin.
extern "C" void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *pixels) {
    g_b->vram_transfer_in(x, y, w, h, pixels);
    hd_note(GPU_HD_NOTE_UPLOAD_DONE, x, y, w, h, 0, 0, pixels);
    if (g_b->vram_upload_open) g_b->vram_upload_open(0);
}

// Changes the bracket state alone, without a note to the service; any nonzero value is passed on
// as 1.
extern "C" void gr_vram_upload_set_open(int open) {
    if (g_b->vram_upload_open) g_b->vram_upload_open(open != 0);
}
