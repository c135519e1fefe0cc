// The OpenGL present routes: CPU pixels, a black frame and the displayed
// VRAM rectangle from the renderer's surface, each fitted into the window,
// recorded in the present-event ring and swapped; an unchanged VRAM frame
// is skipped. Also the present's settings and counters.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/core_debug_hooks.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_frame_perf.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/openxr_mod.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/vblank_present.h"
#include "textures/fmv_hd.h"

using namespace gl_detail;

namespace gl_present_detail {

float s_present_gamma = 1.0f;
int s_fmv_filter_cfg = 0;
int s_fmv_chroma = 0;
int s_present_d24 = 0;
int s_aspect_num = 4, s_aspect_den = 3;
GLuint s_bezel_tex = 0;

int s_last_present_path = -1;
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int s_force_present_remaining = 0;
uint64_t s_probe_swap = 0, s_probe_skip = 0, s_swaps_total = 0, s_swap_errors = 0;
int s_present_crop_dx = 0, s_present_crop_dy = 0, s_present_crop_w = 0, s_present_crop_h = 0;
int s_last_ww = 0, s_last_wh = 0;

namespace {

const GlPresentServices* s_services = nullptr;
GlPresentEvent s_gl_pres_events[kGlPresentRing];
uint64_t s_pres_seq = 0;
int s_probe = -1;
int s_fmv_chroma_frames = 0;

uint16_t u16(int v) { return uint16_t(v); }

// The dirty-cell mask of VRAM columns x0..x1 (inclusive).
uint64_t column_mask(int x0, int x1) {
    return (~uint64_t(0) >> (63 - (x1 >> 4))) & (~uint64_t(0) << (x0 >> 4));
}

}  // namespace

void timeline_note(int kind, int a, int b) {
    if (g_core_debug_hooks.gpu_timeline_note) g_core_debug_hooks.gpu_timeline_note(kind, a, b);
}

bool letterboxed(const GlPresentFit& f, int ww, int wh) {
    return f.dx != 0 || f.dy != 0 || f.vw != ww || f.vh != wh;
}

// Called by every route after drawing and before the swap; returns the
// source-probe valid byte.
int pres_record(int kind, int src_x, int src_y, int src_w, int src_h, int dst_x, int dst_y, int dst_w,
                int dst_h) {
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    g_present_diag_hooks.video_telemetry_compose(2, s_out_scale, src_w, src_h, ww, wh, dst_w, dst_h);
    // Post-effects on real frames; an interpolation blend has no mask of its
    // own. They run on the picture as composed, before the local pair copies
    // it, so that both copies carry them and the mask lines up.
    if ((kind == 0 || kind == 1 || kind == 4) && postfx_wanted())
        postfx_present(kind != 4, 1, dst_x, dst_y, dst_w, dst_h);
    if (kind != 5) local_pair_present_shared(&dst_x, &dst_y, &dst_w, &dst_h);
    openxr_native_surface_note(kind, dst_x, dst_y, dst_w, dst_h);
    if (s_probe < 0) {
        const char* p = std::getenv("PSX_GL_PRESENT_PROBE");
        s_probe = (p && p[0] == '1') ? 1 : 0;
    }
    GlPresentEvent& e = s_gl_pres_events[s_pres_seq % kGlPresentRing];
    std::memset(&e, 0, sizeof e);
    e.frame = uint32_t(s_frame_count);
    e.ticks = SDL_GetTicks();
    e.kind = uint8_t(kind);
    e.src_x = u16(src_x);
    e.src_y = u16(src_y);
    e.src_w = u16(src_w);
    e.src_h = u16(src_h);
    e.dst_x = u16(dst_x);
    e.dst_y = u16(dst_y);
    e.dst_w = u16(dst_w);
    e.dst_h = u16(dst_h);
    if (s_probe) {
        e.gl_error = uint16_t(glGetError());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (dst_w > 0 && dst_h > 0) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
            glReadPixels(dst_x + dst_w / 2, dst_y + dst_h / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE,
                         e.window_probe);
        }
        if (kind == 0 && src_w > 0 && src_h > 0 && s_hr_fbo) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glReadPixels((src_x + src_w / 2) * s_hr_scale, (src_y + src_h / 2) * s_hr_scale, 1, 1, GL_RGB,
                         GL_UNSIGNED_BYTE, e.source_probe);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            e.source_probe_valid = 1;
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    ++s_pres_seq;
    return e.source_probe_valid;
}

void present_take_pending_scale() {
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) return;
    if (!present_context_ready()) return;
    gl_renderer_apply_pending_scale();
}

void present_latch_frame_counts() {
    if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
}

// The common end of a route: hold, swap, count, and remember the route.
void perf_present_begin() {
    present_latch_frame_counts();
    wide_backdrop_publish();
    // Frame generation times its own GPU work with the same kind of query.
    if (!g_frame_generation) gl_frame_perf_present_begin();
}

void finish_present(int path) {
    // The picture without the overlays is held for presenting it again; a
    // black frame (display off) makes any held picture stale.
    if (path == 3)
        hold_clear();
    else
        hold_capture_drawable();
    gl_swap_with_osd();
    gl_frame_perf_present_end(path == 1 ? 1 : 0);
    ++s_probe_swap;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
    s_last_present_path = path;
}

const GlPresentServices* services() { return s_services; }

// Binds a picture's texture to unit 0, clamped at its edges and sampled
// with the given filter, ready for 4-byte aligned rows.
void bind_picture_texture(GLuint tex, GLint filter) {
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace gl_present_detail

using namespace gl_present_detail;

namespace {

GlRthOverlaySources s_rth_sources{};

void present_vram_route(int x, int y, int w, int h, int smooth, int force_4_3);

// An HD movie frame in place of the CPU pixels, fitted with its own
// aspect and drawn with linear filtering; the texture is uploaded again only
// when the frame's size or serial changes.
void present_hd_movie_frame(const FmvHdFrame& hd) {
    interp_history_reset();
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    present_begin_window(ww, wh, true);
    const int fw = int(hd.width), fh = int(hd.height);
    const GlPresentFit f = gl_present_fit(ww, wh, fw, fh);
    if (!s_fmvhd_tex) glGenTextures(1, &s_fmvhd_tex);
    bind_picture_texture(s_fmvhd_tex, GL_LINEAR);
    if (fw != s_fmvhd_w || fh != s_fmvhd_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fw, fh, 0, GL_RGBA, GL_UNSIGNED_BYTE, hd.pixels);
        s_fmvhd_w = fw;
        s_fmvhd_h = fh;
        s_fmvhd_serial = hd.serial;
    } else if (hd.serial != s_fmvhd_serial) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, hd.pixels);
        s_fmvhd_serial = hd.serial;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(f.dx, f.dy, f.vw, f.vh);
    const PresentUniforms& u = use_present_program(0, false).u;
    if (u.tex >= 0) p_glUniform1i(u.tex, 0);
    if (u.gamma >= 0) p_glUniform1f(u.gamma, s_present_gamma);
    present_set_sharp(0, fw, fh, f.vw, f.vh);
    present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, fh, fh, f.vh);
    if (u.uv_rect >= 0)
        p_glUniform4f(u.uv_rect, 0.5f / float(fw), 0.5f / float(fh), 1.0f - 0.5f / float(fw),
                      1.0f - 0.5f / float(fh));
    if (u.chroma >= 0) p_glUniform1i(u.chroma, 0);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(2, 0, 0, fw, fh, f.dx, f.dy, f.vw, f.vh);
    finish_present(2);
}

// A present invalidation: the next 8 presents draw whatever they show, and
// nothing of the last picture is shown again or blended with.
void present_forget() {
    gl_present_force(8);
    hold_clear();
    interp_history_reset();
}

// A present record on the render thread: the VRAM or the widescreen
// route with the overlays of its snapshot.
void rth_present(int op, const RtPresentHead* head) {
    const uint32_t* p = head->params;
    if (op == RT_OP_PRESENT_VRAM && head->count >= 6) {
        gpu_fmv_hd_reset_tracking();
        t_rth_present = head;
        present_vram_route(int(p[0]), int(p[1]), int(p[2]), int(p[3]), int(p[4]), int(p[5]));
        t_rth_present = nullptr;
    } else if (op == RT_OP_PRESENT_WIDE && head->count >= 4) {
        gpu_fmv_hd_reset_tracking();
        t_rth_present = head;
        present_wide_fbo_route(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
        t_rth_present = nullptr;
    }
}

void take_route(gl_detail::GlPresentRouteState* out) {
    *out = {s_force_present_remaining, s_last_present_path, s_last_dx, s_last_dy, s_last_dw, s_last_dh};
}

void put_route(const gl_detail::GlPresentRouteState* in) {
    s_force_present_remaining = in->forced;
    s_last_present_path = in->path;
    s_last_dx = in->dx, s_last_dy = in->dy, s_last_dw = in->dw, s_last_dh = in->dh;
}

const gl_detail::GlPresentRouteHooks kRouteHooks = {take_route, put_route};

}  // namespace

void gl_present_set_services(const GlPresentServices* services) {
    s_services = services;
    gl_renderer_set_present_forget(present_forget);
    // A render pass's backup keeps the route state, and its restore puts
    // it back.
    gl_detail::gl_set_present_route_hooks(&kRouteHooks);
    // PSX_GL_PRESENT_PROBE is read again at the next present of this
    // bring-up, and nothing has been presented yet: no crop of a last one.
    s_probe = -1;
    s_present_crop_dx = s_present_crop_dy = s_present_crop_w = s_present_crop_h = 0;
    // The overlays a present record snapshots are the same host images.
    s_rth_sources = GlRthOverlaySources{};
    if (services) {
        s_rth_sources.needs_present = services->osd_needs_present;
        s_rth_sources.image[0] = services->osd_image;
        s_rth_sources.image[1] = services->osd_volume_image;
        s_rth_sources.image[2] = services->rewind_overlay_image;
        s_rth_sources.image[3] = services->menu_overlay_image;
        s_rth_sources.rewind_slide = services->rewind_slide;
        s_rth_sources.present_done = services->osd_present_done;
    }
    gl_rth_set_overlay_sources(&s_rth_sources);
    gl_rth_set_present_handler(rth_present);
}

GlPresentCounters gl_present_counters() {
    return {s_probe_swap,  s_probe_skip,        s_swaps_total,
            s_swap_errors, s_last_present_path, s_force_present_remaining};
}

void gl_present_force(int count) {
    s_last_present_path = -1;
    s_force_present_remaining = count;
}

extern "C" {

void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int force_4_3, int visible_w,
                         uint64_t guest_cycles, uint64_t host_frame, uint64_t fmv_epoch,
                         uint64_t stream_generation, uint32_t stream_start, uint32_t delivered_sector,
                         uint32_t mdec_decodes) {
    gl_renderer_render_thread_sync("present");
    if (!present_context_ready() || !pixels || w <= 0 || h <= 0) return;
    gl_renderer_make_current();
    // A 24-bit movie frame with a remastered copy in the HD movie folder is
    // shown as that copy.
    FmvHdFrame hd{};
    if (s_present_d24) {
        const FmvHdQuery query{guest_cycles,
                               host_frame,
                               fmv_epoch,
                               stream_generation,
                               int32_t(stream_start),
                               int32_t(delivered_sector),
                               mdec_decodes};
        if (gpu_fmv_hd_lookup(pixels, w, h, visible_w, &query, &hd) && hd.pixels && hd.width > 0 &&
            hd.height > 0) {
            present_hd_movie_frame(hd);
            return;
        }
    } else {
        gpu_fmv_hd_reset_tracking();
    }
    interp_history_reset();
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    perf_present_begin();
    present_begin_window(ww, wh, true);
    GlPresentFit f =
        force_4_3 ? gl_present_fit(ww, wh, 4, 3) : gl_present_fit(ww, wh, s_aspect_num, s_aspect_den);
    gl_present_short_frame(h, &f);
    float u_right = 1.0f - 0.5f / float(w);
    if (visible_w >= 1 && visible_w < w) {
        f.vw = std::max(1, int((long long)visible_w * f.vw / w));
        u_right = float(visible_w) / float(w) - 0.5f / float(w);
    }

    int mode = -1;
    if (smooth) mode = s_fmv_filter_cfg - 1;
    bind_picture_texture(s_present_tex, mode >= 0 ? GL_LINEAR : GL_NEAREST);
    if (w != s_present_w || h != s_present_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_present_w = w;
        s_present_h = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }

    const bool chroma = s_fmv_chroma && s_present_d24;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(f.dx, f.dy, f.vw, f.vh);
    const int area_taps =
        mode == 3 ? gl_present_area_taps(float(f.vw) / float(w), float(f.vh) / float(h)) : 8;
    const PresentUniforms& u = use_present_program(mode > 0 ? mode : 0, chroma, area_taps).u;
    if (u.tex >= 0) p_glUniform1i(u.tex, 0);
    if (u.gamma >= 0) p_glUniform1f(u.gamma, s_present_gamma);
    present_set_sharp(mode, w, h, f.vw, f.vh);
    if (u.tex_size >= 0) p_glUniform2f(u.tex_size, float(w), float(h));
    present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, h, h, f.vh);
    if (u.uv_rect >= 0)
        p_glUniform4f(u.uv_rect, 0.5f / float(w), 0.5f / float(h), u_right, 1.0f - 0.5f / float(h));
    p_glBindVertexArray(s_present_vao);
    if (chroma && u.chroma >= 0) {
        p_glUniform1i(u.chroma, 1);
        ++s_fmv_chroma_frames;
        glDrawArrays(GL_TRIANGLES, 0, 3);
        p_glUniform1i(u.chroma, 0);
    } else {
        if (u.chroma >= 0) p_glUniform1i(u.chroma, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(2, 0, 0, w, h, f.dx, f.dy, f.vw, f.vh);
    finish_present(2);
}

void gl_renderer_present_blank(void) {
    gl_renderer_render_thread_sync("present_blank");
    if (!present_context_ready()) return;
    gl_renderer_make_current();
    interp_history_reset();
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    perf_present_begin();
    present_begin_window(ww, wh, true);
    pres_record(3, 0, 0, 0, 0, 0, 0, ww, wh);
    finish_present(3);
}

void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3) {
    gpu_fmv_hd_reset_tracking();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    s_present_crop_w = w;
    s_present_crop_h = h;
    s_present_crop_dx = x - info.display_x;
    s_present_crop_dy = y - info.display_y;
    // Beside the render thread the present is a record it presents in
    // order after the frame's drawing; a refused record presents here.
    if (s_services && rth_record_mode()) {
        const uint32_t p[6] = {uint32_t(x), uint32_t(y),      uint32_t(w),
                               uint32_t(h), uint32_t(smooth), uint32_t(force_4_3)};
        if (rth_record_present(RT_OP_PRESENT_VRAM, 6, p)) return;
        gl_renderer_render_thread_sync("present_oversize");
    }
    present_vram_route(x, y, w, h, smooth, force_4_3);
    present_take_pending_scale();
}

}  // extern "C"

namespace {

void present_vram_route(int x, int y, int w, int h, int smooth, int force_4_3) {
    if (!present_context_ready() || !s_raster_ok) return;
    gl_renderer_make_current();

    flush_flat_counted(kFlushPresentFlat);
    flush_tex_counted(kFlushPresentTextured);
    flush_cpu_upload();
    if (present_stereo_pair(w, h)) return;

    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w - 1, 1023), y1 = std::min(y + h - 1, 511);
    const bool empty = x0 > x1 || y0 > y1;
    const uint64_t cols = empty ? 0 : column_mask(x0, x1);
    bool dirty = false;
    if (!empty)
        for (int r = y0 >> 4; r <= (y1 >> 4) && !dirty; ++r) dirty = (s_present_dirty[r] & cols) != 0;

    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    // A window that changed size needs the picture fitted again even when
    // VRAM did not change.
    if (s_force_present_remaining <= 0 && !openxr_native_surface_enabled() && s_last_present_path == 0 &&
        ww == s_last_ww && wh == s_last_wh &&
        x == s_last_dx && y == s_last_dy && w == s_last_dw && h == s_last_dh && !dirty &&
        !ov_needs_present() && !psx_present_vsync_owns_cadence() &&
        !gl_renderer_interpolation_owns_cadence()) {
        ++s_probe_skip;
        timeline_note(7, 2, x | y << 16);
        present_latch_frame_counts();
        return;
    }
    if (interp_take_vram_present(x, y, w, h, smooth, force_4_3, dirty ? 1 : 0)) {
        if (!empty)
            for (int r = y0 >> 4; r <= (y1 >> 4); ++r) s_present_dirty[r] &= ~cols;
        s_last_dx = x, s_last_dy = y, s_last_dw = w, s_last_dh = h, s_last_ww = ww, s_last_wh = wh;
        return;
    }

    const GlPresentFit f =
        force_4_3 ? gl_present_fit(ww, wh, 4, 3) : gl_present_fit(ww, wh, s_aspect_num, s_aspect_den);
    perf_present_begin();
    present_begin_window(ww, wh, letterboxed(f, ww, wh));
    if (s_bezel_tex && ww > 0 && wh > 0 && letterboxed(f, ww, wh)) present_bezel(ww, wh);

    // The full-VRAM surface: 1024 x 512 units at the output scale, larger
    // when it was allocated for a higher scale than the one in use.
    float tw = 1024.0f, th = 512.0f;
    if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        tw = tw * float(s_hr_alloc) / float(s_hr_scale);
        th = th * float(s_hr_alloc) / float(s_hr_scale);
    }
    // In high-resolution window mode the picture comes from a tile.
    GLuint src = s_hr_tex;
    int sx = x, sscale = s_out_scale;
    hiw_present_source(x, w, &src, &tw, &th, &sx, &sscale);
    present_target_quad(src, tw, th, sx, y, w, h, smooth, f.dx, f.dy, f.vw, f.vh, 1, 1, sscale);

    postfx_note_source(postfx_fbo_of(src), src, int(tw), int(th), sx, y, w, h);
    pres_record(0, x, y, w, h, f.dx, f.dy, f.vw, f.vh);
    timeline_note(6, 2, x | y << 16);
    finish_present(0);
    if (!empty)
        for (int r = y0 >> 4; r <= (y1 >> 4); ++r) s_present_dirty[r] &= ~cols;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
    s_last_ww = ww;
    s_last_wh = wh;
    coh_record(kCohPresent, x, y, x + w - 1, y + h - 1);
}

}  // namespace

extern "C" {

void gl_renderer_set_fmv_filter(int mode) {
    gl_renderer_render_thread_sync("set_fmv_filter");
    if (mode >= 0 && mode <= 3) s_fmv_filter_cfg = mode;
}
int gl_renderer_note_present_depth24(int on) {
    gl_renderer_render_thread_sync("present_d24");
    s_present_d24 = on ? 1 : 0;
    return s_present_d24;
}

void gl_renderer_set_fmv_chroma_smoothing(int on) {
    gl_renderer_render_thread_sync("fmv_chroma");
    s_fmv_chroma = on ? 1 : 0;
}
int gl_renderer_fmv_chroma_smoothing(void) { return s_fmv_chroma; }
int gl_renderer_fmv_chroma_frames(void) {
    gl_renderer_render_thread_sync("fmv_chroma_stats");
    return s_fmv_chroma_frames;
}

void gl_renderer_set_display_aspect(int num, int den) {
    gl_renderer_render_thread_sync("set_display_aspect");
    if (num <= 0 || den <= 0) num = 4, den = 3;
    if (num == s_aspect_num && den == s_aspect_den) return;
    s_aspect_num = num;
    s_aspect_den = den;
    s_last_present_path = -1;
}

void gl_renderer_set_post_gamma(float gamma) {
    gl_renderer_render_thread_sync("set_post_gamma");
    float g = std::isfinite(gamma) ? std::clamp(gamma, 0.5f, 3.0f) : 1.0f;
    if (std::fabs(g - 1.0f) <= 0.005f) g = 1.0f;
    if (g == s_present_gamma) return;
    s_present_gamma = g;
    // The next present is composed afresh with the new gamma.
    s_last_present_path = -1;
    hold_clear();
    for (uint64_t& row : s_present_dirty) row = ~uint64_t(0);
    gl_present_force(2);
}

float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

int gl_renderer_set_scanlines(int on, float strength) {
    gl_renderer_render_thread_sync("set_scanlines");
    g_video_scanlines = on ? 1 : 0;
    g_video_scanline_strength = std::isnan(strength) ? 0.5f : std::clamp(strength, 0.0f, 1.0f);
    return g_video_scanlines;
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = g_video_scanline_strength;
    return g_video_scanlines;
}

void gl_renderer_set_present_gamma(float gamma) { gl_renderer_set_post_gamma(gamma); }

void gl_renderer_present_probe_reset(void) {
    gl_renderer_render_thread_sync("present_probe_reset");
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced) {
    gl_renderer_render_thread_sync("present_probe_take");
    if (skips) *skips = s_probe_skip;
    if (swaps) *swaps = s_probe_swap;
    if (marks) *marks = s_probe_dirty_marks;
    if (forced) *forced = s_force_present_remaining;
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

uint64_t gl_renderer_pres_total(void) {
    gl_renderer_render_thread_sync("pres_total");
    return s_pres_seq;
}

int gl_renderer_pres_get(uint64_t n, GlPresentEvent* out) {
    gl_renderer_render_thread_sync("pres_get");
    if (!out || n >= s_pres_seq || s_pres_seq - n > uint64_t(kGlPresentRing)) return 0;
    *out = s_gl_pres_events[n % kGlPresentRing];
    return 1;
}

}  // extern "C"
