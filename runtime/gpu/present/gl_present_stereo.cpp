// The stereo route of the OpenGL present: a fresh published pair of the
// displayed rectangle is shown instead of VRAM, both eyes side by side
// (stereo pair or local-player pair), or one eye while a headset's desktop
// mirror asks for it.

#include <algorithm>

#include "devices/video_timing.h"
#include "gpu/core/render_pass_plan.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/openxr_images.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"
#include "psx_cycles.h"

using namespace gl_detail;

namespace gl_present_detail {

bool present_stereo_pair(int w, int h) {
    if (!s_stereo_valid || (s_stereo_mode != 1 && s_stereo_mode != 2) || s_pass_active) return false;
    const StereoSlot &p = s_stereo_pair[s_stereo_current];
    if (!render_pass_stereo_pair_fresh(p.guest_cycle, psx_cycle_count, uint32_t(g_psx_vblank_cycles)))
        return false;
    if (p.pass_rect[2] != w || p.pass_rect[3] != h || p.eye_w[0] != w * s_hr_scale) return false;
    if ((s_stereo_mode == 2 ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable()) != 0)
        return false;

    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const int mirror = s_stereo_mode == 1 && xr_mirror_active() ? xr_mirror_mode() : 0;
    GlPresentFit f{};
    if (mirror == 1 || mirror == 3) {
        // One eye, fitted to its own aspect.
        const int eye = mirror == 3 ? 1 : 0;
        f = gl_present_fit(ww, wh, p.eye_w[eye], p.eye_h[eye]);
        present_begin_window(ww, wh, true);
        present_target_quad(p.eye_tex[eye], float(p.eye_w[eye]), float(p.eye_h[eye]), 0, 0, p.eye_w[eye],
                            p.eye_h[eye], 0, f.dx, f.dy, f.vw, f.vh, 1, 1, 1);
    } else {
        // Two pictures side by side.
        f = s_stereo_mode == 2 ? gl_present_fit(ww, wh, 8, 3)
                               : gl_present_fit(ww, wh, 2 * s_aspect_num, s_aspect_den);
        present_begin_window(ww, wh, true);
        const int half = f.vw / 2;
        for (int e = 0; e < 2; ++e)
            present_target_quad(p.eye_tex[e], float(p.eye_w[e]), float(p.eye_h[e]), 0, 0, p.eye_w[e],
                                p.eye_h[e], 0, f.dx + e * half, f.dy, e ? f.vw - half : half, f.vh, 1, 1, 1);
    }
    pres_record(5, p.pass_rect[0], p.pass_rect[1], w, h, f.dx, f.dy, f.vw, f.vh);
    finish_present(5);
    gl_renderer_stereo_note_present();
    // The pair's rectangle is shown: its dirty cells are clean.
    const int x0 = std::max(p.pass_rect[0], 0), y0 = std::max(p.pass_rect[1], 0);
    const int x1 = std::min(p.pass_rect[0] + w - 1, 1023), y1 = std::min(p.pass_rect[1] + h - 1, 511);
    if (x0 <= x1 && y0 <= y1) {
        const uint64_t cols = (~uint64_t(0) >> (63 - (x1 >> 4))) & (~uint64_t(0) << (x0 >> 4));
        for (int r = y0 >> 4; r <= (y1 >> 4); ++r) s_present_dirty[r] &= ~cols;
    }
    return true;
}

}  // namespace gl_present_detail
