// The render-thread backend table `GL_RT_BACKEND`: each proxy either queues
// its call as a ring record, takes exclusive GL access and runs the direct
// operation on the emulation thread, or answers a getter from the mirror of
// backend state. Also the present record, the eligibility test and the
// render thread's context callback.

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/gl/openxr_bridge.h"
#include "netplay/netplay_session.h"
#include "textures/hd_texture_session.h"

using namespace gl_detail;

namespace gl_detail {

// Non-zero puts the proxies in this file into queueing mode; at 0 recording_side() is false and
// each call goes straight to the direct backend.
int s_rth_on = 0;
// The two CPU copies of VRAM, 1024 x 512 words each. Entering exclusive access copies private over
// public, unless the caller keeps its own, and binds the public one.
uint16_t *s_rth_vram_pub = nullptr;
uint16_t *s_rth_vram_priv = nullptr;
int s_rth_frames = 2;
// While set, gl_rth_eligible() answers 0.
int s_interp_enabled = 0;
// The widescreen environment last queued by rth_record_mode(). The flags there are 0 or 1, so the
// initial -1 differs from both and the first check with a wide surface configured sends a record.
int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
int s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
int s_rthx_prim = 0, s_rthx_tagged = 0, s_rthx_backdrop = 0;
// The mirror: what the backend's state will be once the queued records have run, kept on the
// emulation thread so that getters need not stop the render thread.
int s_rthm_scale = 1;
int s_rthm_area[4] = {0, 0, 1023, 511};
// Bases that own a wide surface, one entry per slot; -1 marks a free slot.
int s_rthm_base[4] = {-1, -1, -1, -1};
int s_rthm_wide_off = 0, s_rthm_wide_w = 0, s_rthm_cur = 0;

// The renderer, the software renderer and the HD texture session must look at the same copy, so
// the three pointers are switched together here.
void rth_bind_vram(uint16_t *buf) {
    s_vram = buf;
    sw_renderer_rebind_vram(buf);
    // The HD texture session reads the copy that is current; its tracking
    // stays (the two copies hold the same uploads).
    gpu_hd_textures_bind_vram(buf);
}

// Does nothing when the render thread is off, when called on that thread, or when access is
// already held. Otherwise access is still held on return: nothing here gives it back, so a run of
// direct calls pays for the wait once.
void rth_enter_exclusive(const char *label, int keep_public) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return;
    rt_acquire(label);
    // The render thread is parked: the private copy holds every CPU-side
    // write it made (transfers, pixel writes, CPU-authority draws), which
    // the public copy has not seen. A caller that has just written the
    // public copy itself (a state load) keeps it.
    if (!keep_public && s_rth_vram_priv && s_rth_vram_pub)
        std::memcpy(s_rth_vram_pub, s_rth_vram_priv, 1024 * 512 * sizeof(uint16_t));
    // Bound after the copy above, so that readers of the public copy find the render thread's
    // writes already in it.
    rth_bind_vram(s_rth_vram_pub);
}

// Loads the mirror from the backend's real state. Proxies then advance it call by call as they
// queue, so it has to start from values that no pending record is about to change.
void rth_take_mirror(void) {
    s_rthm_scale = s_out_scale;
    s_rthm_area[0] = s_area_x1;
    s_rthm_area[1] = s_area_y1;
    s_rthm_area[2] = s_area_x2;
    s_rthm_area[3] = s_area_y2;
    // A slot without a framebuffer counts as free, whatever base it still names.
    for (int i = 0; i < 4; ++i) s_rthm_base[i] = s_wide_slots[i].fbo ? s_wide_slots[i].base : -1;
    s_rthm_wide_off = g_wide_off;
    s_rthm_wide_w = g_wide_w;
    s_rthm_cur = 0;
}

// Packs the backdrop state of the current primitive into the record's argument, since that state
// may have moved on by the time the record runs. Bit 0 says stretching is on; phase mode puts the
// backdrop value in bits 2-3, otherwise bit 1 is the tag. Backdrop value 2 in phase mode gives 1 |
// (2 << 2) = 9; a tagged primitive outside it gives 3; no wide surface gives 0.
uint16_t rt_prim_arg(void) {
    if (s_rthm_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (g_ws_bd_phase_mode) return uint16_t(1 | ((psx_ws_prim_in_backdrop() & 3) << 2));
    return uint16_t(1 | (psx_ws_prim_is_tagged() ? 2 : 0));
}

}  // namespace gl_detail

namespace {

// Borrowed, not copied: the structure must stay alive while presents are recorded. Null means
// presents carry no overlays.
const GlRthOverlaySources *s_overlays = nullptr;
uint64_t s_rth_presents_queued = 0;

// Negative values travel as their two's complement bits: -1 becomes 0xFFFFFFFF and converts back
// to -1 as a 32-bit int.
inline uint32_t u(int v) { return uint32_t(v); }
// Carries the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000, and fractions
// survive the trip through a word.
inline uint32_t f(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

// The emulation thread records (the render thread runs and the caller
// neither is it nor holds exclusive access).
bool recording_side() { return s_rth_on && !rt_on_render_thread() && !rt_held(); }

// Queues a record whose payload is exactly the words in the braces: N is deduced from the list, so
// seven words make 28 bytes. The reader must take them in the same order. When no room is granted
// nothing is committed, and the caller is not told.
template <size_t N>
void put(uint16_t op, uint16_t arg, const uint32_t (&w)[N]) {
    void *p = rt_cmd_begin(op, arg, uint32_t(N * 4));
    if (!p) return;
    std::memcpy(p, w, N * 4);
    rt_cmd_commit();
}

uint16_t prim_arg() { return rt_prim_arg(); }

// For callers that have not written the public copy themselves: it is refreshed from the private
// one.
void exclusive(const char *label) { rth_enter_exclusive(label, 0); }

// The prediction of how the backend assigns a wide surface to a base.
void slot_claim(int base) {
    // Must agree with the backend's own size test, or the mirror would promise a surface that is
    // never made. With a limit of 4096 and scale 8, a width of 512 just fits (512 * 8 = 4096) and
    // 513 is refused. An unknown limit (0) skips the test.
    if (s_gl_max_dim > 0) {
        // Surfaces are made at the allocation scale when dynamic
        // resolution holds one above the current scale.
        const int s = std::max({1, s_alloc_scale, s_rthm_scale});
        if (int64_t(s_rthm_wide_w) * s > s_gl_max_dim || s_gl_max_dim < s * 512) return;
    }
    // Takes the first free slot. With all four in use nothing changes, so callers that need the
    // outcome ask mirror_has() afterwards.
    for (int &b : s_rthm_base)
        if (b < 0) {
            b = base;
            return;
        }
}

bool mirror_has(int base) {
    for (int b : s_rthm_base)
        if (b == base) return true;
    return false;
}

}  // namespace

extern "C" {

// The gate in front of the queueing proxies: 1 means queue the call, 0 means run it directly. It
// is more than a test, as it may take exclusive access or queue an environment record, so it is
// called before the proxy's own record is begun.
int rth_record_mode(void) {
    if (!recording_side()) return 0;
    // A 24-bit display is not drawn through the ring: access is taken here and the caller falls
    // through to its direct branch.
    if (gpu_display_is_depth24()) {
        exclusive("depth24");
        return 0;
    }
    // The environment is compared only with a wide surface configured; changes made while there is
    // none are picked up by the first call after one is.
    if (s_rthm_wide_w > 0) {
        const int flat = gpu_ws_nw_flat_backdrop_enabled() != 0 ? 1 : 0;
        const int width = gpu_ws_netplay_local_viewport_width();
        const int full = gpu_ws_background_requires_full_composite() != 0 ? 1 : 0;
        if (flat != s_rthe_flat_bd || width != s_rthe_vp_w || full != s_rthe_bg_full) {
            s_rthe_flat_bd = flat;
            s_rthe_vp_w = width;
            s_rthe_bg_full = full;
            // Queued ahead of the caller's record, so the draw that follows replays under the
            // environment it was issued in.
            put(RT_OP_WS_ENV, 0, {u(flat), u(width), u(full)});
        }
    }
    return 1;
}

// X slots: exclusive access, then the direct operation.
static void rtb_init(uint16_t *vram) {
    exclusive("init");
    GL_BACKEND.init(vram);
}
static void rtb_set_scale(int scale) {
    exclusive("set_scale");
    GL_BACKEND.set_scale(scale);
}
// Uses recording_side() rather than rth_record_mode(), so that asking for the scale neither stops
// the render thread nor queues anything.
static int rtb_scale(void) { return recording_side() ? s_rthm_scale : s_out_scale; }
static void rtb_set_texture_filter(int mode) {
    exclusive("texture_filter");
    GL_BACKEND.set_texture_filter(mode);
}
// Needs no mirror: the setter above is never queued, so no pending record can hold a newer value.
static int rtb_texture_filter(void) { return s_tex_filter; }

// This pattern repeats below. State setters and draws share one ring, so a draw replays after the
// state calls that came before it.
static void rtb_set_semi_transparency(int enabled, int mode) {
    if (!rth_record_mode()) return GL_BACKEND.set_semi_transparency(enabled, mode);
    put(RT_OP_SEMI, 0, {u(enabled), u(mode)});
}
static void rtb_set_mask_bits(int set_mask, int check_mask) {
    if (!rth_record_mode()) return GL_BACKEND.set_mask_bits(set_mask, check_mask);
    put(RT_OP_MASK, 0, {u(set_mask), u(check_mask)});
}
static void rtb_set_texture_window(uint32_t word) {
    if (!rth_record_mode()) return GL_BACKEND.set_texture_window(word);
    put(RT_OP_TEXWIN, 0, {word});
}
static void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (!rth_record_mode()) return GL_BACKEND.set_color_modulation(r, g, b, raw);
    put(RT_OP_MODULATION, 0, {u(r), u(g), u(b), u(raw)});
}
static void rtb_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2) {
    if (!rth_record_mode()) return GL_BACKEND.set_precise_triangle(enabled, x0, y0, x1, y1, x2, y2);
    put(RT_OP_PRECISE, 0, {u(enabled), u(x0), u(y0), u(x1), u(y1), u(x2), u(y2)});
}
// The three factors are floats and go through f(); u() would cut 0.5 down to 0.
static void rtb_set_perspective_triangle(int enabled, float q0, float q1, float q2) {
    if (!rth_record_mode()) return GL_BACKEND.set_perspective_triangle(enabled, q0, q1, q2);
    put(RT_OP_PERSPECTIVE, 0, {u(enabled), f(q0), f(q1), f(q2)});
}
static void rtb_set_dither(int enabled) {
    if (!rth_record_mode()) return GL_BACKEND.set_dither(enabled);
    put(RT_OP_DITHER, 0, {u(enabled != 0)});
}
static void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.fill_rect(x, y, w, h, c);
    put(RT_OP_FILL, 0, {u(x), u(y), u(w), u(h), c});
}
static void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!rth_record_mode()) return GL_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
    put(RT_OP_COPY, 0, {u(sx), u(sy), u(dx), u(dy), u(w), u(h)});
}
static void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    put(RT_OP_FLAT_TRI, prim_arg(), {u(x0), u(y0), u(x1), u(y1), u(x2), u(y2), c});
}
// prim_arg() is read here, at record time, on the thread that owns the primitive's backdrop state.
static void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                      int y2, uint16_t c2) {
    if (!rth_record_mode()) return GL_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    put(RT_OP_GOURAUD_TRI, prim_arg(), {u(x0), u(y0), c0, u(x1), u(y1), c1, u(x2), u(y2), c2});
}
static void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                       int y2, int u2, int v2, int cx, int cy, int page) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy,
                                                 page);
    // Coordinates keep their full 32 bits and sign. The palette position and page keep their low
    // 16 bits only, so a negative value there arrives as 0xFFFF-style unsigned.
    put(RT_OP_TEX_TRI, prim_arg(),
        {u(x0), u(y0), u(u0), u(v0), u(x1), u(y1), u(u1), u(v1), u(x2), u(y2), u(u2), u(v2), u(cx) & 0xFFFF,
         u(cy) & 0xFFFF, u(page) & 0xFFFF});
}
static void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                              int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                              uint32_t c2, int cx, int cy, int page, int raw) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2,
                                                        v2, c2, cx, cy, page, raw);
    // Vertex colours are full 32-bit words here, unlike the 16-bit ones of the gouraud record, and
    // each follows its own vertex's coordinates.
    put(RT_OP_SHADED_TEX_TRI, prim_arg(),
        {u(x0), u(y0), u(u0), u(v0), c0, u(x1), u(y1), u(u1), u(v1), c1, u(x2), u(y2), u(u2), u(v2), c2,
         u(cx) & 0xFFFF, u(cy) & 0xFFFF, u(page) & 0xFFFF, u(raw)});
}
static void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_flat_rect(x, y, w, h, c);
    put(RT_OP_FLAT_RECT, prim_arg(), {u(x), u(y), u(w), u(h), c});
}
static void rtb_draw_textured_rect(int x, int y, int w, int h, int tu, int tv, int cx, int cy, int page) {
    if (!rth_record_mode()) return GL_BACKEND.draw_textured_rect(x, y, w, h, tu, tv, cx, cy, page);
    put(RT_OP_TEX_RECT, prim_arg(),
        {u(x), u(y), u(w), u(h), u(tu), u(tv), u(cx) & 0xFFFF, u(cy) & 0xFFFF, u(page) & 0xFFFF});
}
static void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx,
                                          int cy, int page) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    put(RT_OP_TEX_RECT_SCALED, prim_arg(),
        {u(x), u(y), u(w), u(h), u(u0), u(v0), u(u1), u(v1), u(cx) & 0xFFFF, u(cy) & 0xFFFF,
         u(page) & 0xFFFF});
}
static void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_line(x0, y0, x1, y1, c);
    put(RT_OP_LINE, prim_arg(), {u(x0), u(y0), u(x1), u(y1), c});
}
static void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!rth_record_mode()) return GL_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
    put(RT_OP_SHADED_LINE, prim_arg(), {u(x0), u(y0), c0, u(x1), u(y1), c1});
}
// The caller needs the pixels on return, so this cannot be queued. The same holds for the other
// proxies that hand back image or VRAM data.
static int rtb_render_display(uint32_t *out, int pitch, int x, int y, int w, int h) {
    exclusive("render_display");
    return GL_BACKEND.render_display(out, pitch, x, y, w, h);
}
static int rtb_render_display_hires(uint32_t *out, int pitch, int x, int y, int w, int h) {
    exclusive("render_display_hires");
    return GL_BACKEND.render_display_hires(out, pitch, x, y, w, h);
}
static void rtb_vram_write(int x, int y, uint16_t value) {
    if (!rth_record_mode()) return GL_BACKEND.vram_write(x, y, value);
    put(RT_OP_VRAM_WRITE, 0, {u(x), u(y), value});
}
// A single word read stops the render thread unless access is already held, which makes scattered
// reads costly.
static uint16_t rtb_vram_read(int x, int y) {
    exclusive("vram_read");
    return GL_BACKEND.vram_read(x, y);
}
// The pixels are copied into the record, so the caller may reuse its buffer as soon as this
// returns, although the upload runs later.
static void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    if (!rth_record_mode()) return GL_BACKEND.vram_transfer_in(x, y, w, h, pixels);
    // The pixel count is bounded by VRAM and computed in 64 bits; a
    // transfer larger than VRAM has no record form and runs directly.
    const bool body = w > 0 && h > 0 && pixels;
    // Tested before the size is computed, so the byte count below stays small enough for the
    // record's 32-bit length.
    if (body && (w > RT_TRANSFER_MAX_W || h > RT_TRANSFER_MAX_H)) {
        exclusive("oversize_upload");
        return GL_BACKEND.vram_transfer_in(x, y, w, h, pixels);
    }
    // A 256 x 256 upload takes 131072 bytes plus the 16-byte head, 131088 in all. An empty
    // rectangle or null pixels still queues the head alone, with its original width and height.
    const uint64_t bytes = body ? uint64_t(w) * uint64_t(h) * 2 : 0;
    auto *p = static_cast<uint8_t *>(rt_cmd_begin(RT_OP_TRANSFER_IN, 0, uint32_t(16 + bytes)));
    // Unlike put(), a refused record is not dropped: the upload runs directly under exclusive
    // access.
    if (!p) {
        exclusive("oversize_upload");
        return GL_BACKEND.vram_transfer_in(x, y, w, h, pixels);
    }
    const uint32_t head[4] = {u(x), u(y), u(w), u(h)};
    std::memcpy(p, head, 16);
    if (bytes) std::memcpy(p + 16, pixels, size_t(bytes));
    rt_cmd_commit();
}
static void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels) {
    exclusive("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, pixels);
}
static void rtb_set_draw_area(int x0, int y0, int x1, int y1) {
    if (!rth_record_mode()) return GL_BACKEND.set_draw_area(x0, y0, x1, y1);
    // Mirrored before queueing, so rtb_get_draw_area() returns the new area at once, even if the
    // record has yet to run.
    s_rthm_area[0] = x0;
    s_rthm_area[1] = y0;
    s_rthm_area[2] = x1;
    s_rthm_area[3] = y1;
    put(RT_OP_DRAW_AREA, 0, {u(x0), u(y0), u(x1), u(y1)});
}
static void rtb_get_draw_area(int *x0, int *y0, int *x1, int *y1) {
    if (!recording_side()) return GL_BACKEND.get_draw_area(x0, y0, x1, y1);
    *x0 = s_rthm_area[0];
    *y0 = s_rthm_area[1];
    *x1 = s_rthm_area[2];
    *y1 = s_rthm_area[3];
}
static void rtb_set_draw_offset(int x, int y) {
    if (!rth_record_mode()) return GL_BACKEND.set_draw_offset(x, y);
    put(RT_OP_DRAW_OFFSET, 0, {u(x), u(y)});
}
static void rtb_wide_configure(int width, int offset) {
    if (!rth_record_mode()) return GL_BACKEND.wide_configure(width, offset);
    // The mirror follows the configuration only with a working pipeline; the record is queued
    // either way.
    if (s_raster_ok) {
        if (width <= 0) {
            s_rthm_cur = 0;
            // A width of 0 or less switches wide drawing off and frees the four bases.
            s_rthm_wide_w = 0;
            for (int &b : s_rthm_base) b = -1;
            s_rthm_wide_off = 0;
        } else if (width != s_rthm_wide_w) {
            // A new width invalidates the surfaces made for the old one, so the bases are
            // forgotten. Going from 400 to 480 clears them; repeating 480 with another offset
            // takes the branch below and keeps them.
            s_rthm_cur = 0;
            s_rthm_wide_w = width;
            for (int &b : s_rthm_base) b = -1;
            s_rthm_wide_off = offset;
        } else {
            s_rthm_wide_off = offset;
        }
    }
    put(RT_OP_WIDE_CONFIGURE, 0, {u(width), u(offset)});
}
static void rtb_wide_set_view(int enabled, int a, int b, int c) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_view(enabled, a, b, c);
    put(RT_OP_WIDE_VIEW, 0, {u(enabled), u(a), u(b), u(c)});
}
static void rtb_wide_set_target(int base) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_target(base);
    int current = 0;
    // A base counts as current if it already has a slot or can claim one now. A fifth base, with
    // four others in place, leaves the mirror at 0.
    if (s_raster_ok && s_rthm_wide_w > 0) {
        if (mirror_has(base)) {
            current = 1;
        } else {
            slot_claim(base);
            current = mirror_has(base) ? 1 : 0;
        }
    }
    s_rthm_cur = current;
    put(RT_OP_WIDE_TARGET, 0, {u(base)});
}
static void rtb_wide_disable_target(void) {
    if (!rth_record_mode()) return GL_BACKEND.wide_disable_target();
    s_rthm_cur = 0;
    // The word is a filler: put() takes an array, which cannot be empty.
    put(RT_OP_WIDE_DISABLE, 0, {0u});
}
static void rtb_wide_clear(int x, int y, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.wide_clear(x, y, h, c);
    // Clearing a base can give it a surface without making it the target, so a slot is claimed but
    // s_rthm_cur stays as it was.
    if (s_raster_ok && s_rthm_wide_w > 0 && !mirror_has(x)) slot_claim(x);
    put(RT_OP_WIDE_CLEAR, 0, {u(x), u(y), u(h), c});
}
static void rtb_wide_clear_margins(int x, int top, int height, uint16_t c, int flags) {
    if (!rth_record_mode()) return GL_BACKEND.wide_clear_margins(x, top, height, c, flags);
    // Without a positive offset there are no margins to clear, so no slot is claimed.
    if (s_raster_ok && s_rthm_wide_w > 0 && s_rthm_wide_off > 0 && !mirror_has(x)) slot_claim(x);
    put(RT_OP_WIDE_CLEAR_MARGINS, 0, {u(x), u(top), u(height), c, u(flags)});
}
static int rtb_render_wide_display(uint32_t *out, int pitch, int base, int y, int h) {
    exclusive("render_wide_display");
    return GL_BACKEND.render_wide_display(out, pitch, base, y, h);
}
static int rtb_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int base) {
    exclusive("wide_dump_full");
    return GL_BACKEND.wide_dump_full(out, capacity, w, h, base);
}
static void rtb_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    if (!rth_record_mode()) return GL_BACKEND.set_depth_triangle(enabled, z0, z1, z2);
    put(RT_OP_DEPTH, 0, {u(enabled), f(z0), f(z1), f(z2)});
}

// Runs a note at once through the hook table. Only the start of a copy uses a and b, which go
// ahead of x and y; the end of a copy ignores the rectangle. An unlisted kind invalidates the
// rectangle.
void rth_hd_note_direct(int kind, int x, int y, int w, int h, int a, int b) {
    const GpuHdTextureHooks &hd = g_gpu_hd_texture_hooks;
    switch (kind) {
        case GPU_HD_NOTE_UPLOAD_DONE:
            hd.gpu_hd_textures_track_upload(x, y, w, h, nullptr);
            break;
        case GPU_HD_NOTE_UPLOAD_BEGIN:
            hd.gpu_hd_textures_begin_upload(x, y, w, h);
            break;
        case GPU_HD_NOTE_COPY_BEGIN:
            hd.gpu_hd_textures_begin_copy(a, b, x, y, w, h);
            break;
        case GPU_HD_NOTE_COPY_END:
            hd.gpu_hd_textures_end_copy();
            break;
        default:
            hd.gpu_hd_textures_invalidate(x, y, w, h);
            break;
    }
}

static void rtb_hd_texture_note(int kind, int x, int y, int w, int h, int a, int b) {
    if (!rth_record_mode()) return rth_hd_note_direct(kind, x, y, w, h, a, b);
    // Sent through the same ring as uploads and copies, so a begin or end note keeps its place
    // around the operation it brackets.
    put(RT_OP_HD_NOTE, 0, {u(kind), u(x), u(y), u(w), u(h), u(a), u(b)});
}
static void rtb_vram_upload_window(int open) {
    // Access is taken before the window is marked open. Closing needs no such step here: it may
    // apply a pending authority switch, which synchronises by itself.
    if (open && s_hd_native_authority) exclusive("hd_upload");
    rtb_vram_upload_open(open);
}
static void rtb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                                   int b, int raw, int blend_mode) {
    if (!rth_record_mode())
        return GL_BACKEND.wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, blend_mode);
    put(RT_OP_WIDE_FEEDBACK, 0,
        {u(src_base), u(sx), u(sy), u(dx), u(dy), u(w), u(h), u(r), u(g), u(b), u(raw), u(blend_mode)});
}

// The entries are positional and must follow the member order of GpuBackendOps; swapping two of
// the same signature would still compile. The explicit extern is needed because a const object at
// namespace scope is otherwise private to its file in C++.
extern const GpuBackendOps GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_window,
    rtb_wide_feedback_rect,
};

void gl_rth_set_overlay_sources(const GlRthOverlaySources *sources) { s_overlays = sources; }

// Queues a present as one record: the head, then the pixels of each overlay named in head.mask, in
// index order. Sizes are gathered first because the record's length must be known before it is
// begun. Returns 0 when nothing was queued.
int rth_record_present(int op, int count, const uint32_t *words) {
    if (op != RT_OP_PRESENT_VRAM && op != RT_OP_PRESENT_WIDE) return 0;
    // Limits the words copied into head.params; the caller must supply at least this many.
    count = std::clamp(count, 0, 8);
    RtPresentHead head{};
    const GlRthOverlaySources *ov = s_overlays;
    head.osd_needs_present = (ov && ov->needs_present && ov->needs_present()) ? 1u : 0u;
    uint32_t *pix[4] = {};
    uint64_t bytes = sizeof head;
    for (int i = 0; i < 4 && ov; ++i) {
        if (!ov->image[i]) continue;
        int w = 0, h = 0;
        if (!ov->image[i](&pix[i], &w, &h) || !pix[i]) {
            pix[i] = nullptr;
            if (i == 3) break;
            continue;
        }
        // An image of unusable size is left out of the mask and the present goes on without it. At
        // the limit one image is 8192 * 8192 * 4 = 268435456 bytes, hence the 64-bit sum.
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192) continue;
        head.mask |= 1u << i;
        head.w[i] = w;
        head.h[i] = h;
        bytes += uint64_t(w) * uint64_t(h) * 4;
    }
    head.rewind_slide = (ov && ov->rewind_slide) ? ov->rewind_slide() : 0.0f;
    for (int i = 0; i < count; ++i) head.params[i] = words[i];
    head.count = uint32_t(count);
    if (bytes > UINT32_MAX) return 0;
    auto *p = static_cast<uint8_t *>(rt_cmd_begin(uint16_t(op), 0, uint32_t(bytes)));
    if (!p) return 0;
    std::memcpy(p, &head, sizeof head);
    p += sizeof head;
    // Repeats the order of the first loop and packs without gaps: with mask 5, image 2 starts
    // right after the last byte of image 0. The reader finds each start from the widths and
    // heights in the head.
    for (int i = 0; i < 4; ++i) {
        if (!(head.mask & (1u << i))) continue;
        const size_t n = size_t(head.w[i]) * size_t(head.h[i]) * 4;
        std::memcpy(p, pix[i], n);
        p += n;
    }
    rt_cmd_commit();
    // Called once the pixels are in the committed record, which no longer depends on the sources'
    // buffers. A present that was refused returns earlier and does not reach this.
    if (ov && ov->present_done) ov->present_done();
    // The frame's widescreen gate counts belong to this present.
    psx_ws_dbg_gate_frame_snapshot();
    ++s_rth_presents_queued;
    return 1;
}

// Whether the render thread may be used in the present state. Each term rules out a mode that
// needs direct drawing or another owner of the frame: CPU authority, 24-bit display, an open
// upload window under HD-native authority, interpolation, an active pass, netplay, an OpenXR
// session or another backend. The answer holds for this moment only, as these can change between
// frames.
int gl_rth_eligible(void) {
    return s_raster_ok && s_ctx && !s_cpu_auth_dual && !s_depth24_skip_up &&
           !(s_hd_native_authority && s_rth_a0_open) && !gpu_display_is_depth24() && !s_interp_enabled &&
           !s_pass_active && !psx_netplay_active() && !psx_openxr_session_active() && gr_backend() == GR_OPENGL;
}

// Only stores the choice; a running render thread is not stopped here.
void gl_rth_set_interpolation(int on) { s_interp_enabled = on ? 1 : 0; }

}  // extern "C"
