// The OpenGL present's widescreen route (rows of the wide surface that
// shadows the display buffer at one VRAM x, fitted into the window with the
// display aspect, skipped when unchanged, recorded and swapped).

#include <algorithm>
#include <iterator>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/openxr_mod.h"
#include "textures/fmv_hd.h"

using namespace gl_detail;
using namespace gl_present_detail;

namespace {

// Whole dirty-cell rows of VRAM rows y0..y1 (inclusive), any column.
bool rows_dirty(int y0, int y1) {
    for (int r = y0 >> 4; r <= (y1 >> 4); ++r)
        if (s_present_dirty[r]) return true;
    return false;
}

void clear_rows(int y0, int y1) {
    for (int r = y0 >> 4; r <= (y1 >> 4); ++r) s_present_dirty[r] = 0;
}

}  // namespace

extern "C" int gl_renderer_present_wide_fbo(int base_x, int y, int h, int smooth) {
    // A wide surface is never a movie frame: the HD movie tracking starts
    // afresh, as at a VRAM present.
    gpu_fmv_hd_reset_tracking();
    // Beside the render thread the present is a record it presents in
    // order after the frame's drawing, for a wide surface the render
    // thread keeps; a refused record presents here.
    if (services() && rth_record_mode()) {
        if (!s_ctx || !s_raster_ok || s_rthm_wide_w <= 0) return 0;
        if (std::find(std::begin(s_rthm_base), std::end(s_rthm_base), base_x) == std::end(s_rthm_base))
            return 0;
        const uint32_t p[4] = {uint32_t(base_x), uint32_t(y), uint32_t(h), uint32_t(smooth)};
        if (const int r = rth_record_present(RT_OP_PRESENT_WIDE, 4, p)) return r;
        gl_renderer_render_thread_sync("present_oversize");
    }
    const int r = present_wide_fbo_route(base_x, y, h, smooth);
    present_take_pending_scale();
    return r;
}

namespace gl_present_detail {

int present_wide_fbo_route(int base_x, int y, int h, int smooth) {
    if (!present_context_ready() || !s_raster_ok || g_wide_w < 1) return 0;
    gl_renderer_make_current();
    const int i = wide_slot_for_key(base_x);
    if (i < 0) return 0;
    if (s_alloc_scale && h > 0) {
        // The rows a scale change must keep at high detail.
        const int r0 = std::max(0, y), r1 = std::min(512, y + h);
        if (s_dyn_wide_y0[i] >= s_dyn_wide_y1[i]) {
            s_dyn_wide_y0[i] = r0;
            s_dyn_wide_y1[i] = r1;
        } else {
            s_dyn_wide_y0[i] = std::min(s_dyn_wide_y0[i], r0);
            s_dyn_wide_y1[i] = std::max(s_dyn_wide_y1[i], r1);
        }
    }
    const GlWideSlot& slot = s_wide_slots[i];
    gl_renderer_make_current();
    flush_flat_counted(kFlushPresentFlat);
    flush_tex_counted(kFlushPresentTextured);
    flush_cpu_upload();
    hiw_drain();

    const int y0 = std::max(y, 0), y1 = std::min(y + h - 1, 511);
    const bool empty = y0 > y1;
    const bool dirty = !empty && rows_dirty(y0, y1);
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    if (s_force_present_remaining <= 0 && !openxr_native_surface_enabled() && s_last_present_path == 1 &&
        ww == s_last_ww && wh == s_last_wh &&
        s_last_dx == base_x && s_last_dy == y && s_last_dw == g_wide_w && s_last_dh == h && !dirty &&
        !ov_needs_present() && !psx_present_vsync_owns_cadence() &&
        !gl_renderer_interpolation_owns_cadence()) {
        ++s_probe_skip;
        timeline_note(7, 1, base_x | y << 16);
        present_latch_frame_counts();
        return 1;
    }

    // The display aspect, never forced to 4:3: the wide picture is wider.
    const GlPresentFit f = gl_present_fit(ww, wh, s_aspect_num, s_aspect_den);
    wide_blit_center(slot.fbo, base_x);
    if (interp_take_present(slot.fbo, 0, y, g_wide_w, h, smooth, 0, 1, base_x, y, dirty ? 1 : 0)) {
        if (!empty) clear_rows(y0, y1);
        s_last_dx = base_x, s_last_dy = y, s_last_dw = g_wide_w, s_last_dh = h;
        s_last_ww = ww, s_last_wh = wh;
        return 1;
    }
    perf_present_begin();
    present_begin_window(ww, wh, letterboxed(f, ww, wh));

    // The surface holds g_wide_w x 512 units at its own scale; one made for a
    // higher scale than the output's is larger in output units.
    const int a = slot.scale > 0 ? slot.scale : 1;
    const int s = s_out_scale;
    float tw = float(g_wide_w), th = 512.0f;
    if (s >= 1 && s < a) {
        tw = tw * float(a) / float(s);
        th = th * float(a) / float(s);
    }
    present_target_quad(slot.tex, tw, th, 0, y, g_wide_w, h, smooth, f.dx, f.dy, f.vw, f.vh, 1, 1, s);

    postfx_note_source(slot.fbo, slot.tex, int(tw), int(th), 0, y, g_wide_w, h);
    postfx_note_wide_centre(base_x, y, h);
    pres_record(1, base_x, y, g_wide_w, h, f.dx, f.dy, f.vw, f.vh);
    timeline_note(6, 1, base_x | y << 16);
    finish_present(1);
    if (!empty) clear_rows(y0, y1);
    s_last_dx = base_x;
    s_last_dy = y;
    s_last_dw = g_wide_w;
    s_last_dh = h;
    s_last_ww = ww;
    s_last_wh = wh;
    coh_record(kCohPresent, 0, y, g_wide_w - 1, y + h - 1);
    return 1;
}

}  // namespace gl_present_detail
