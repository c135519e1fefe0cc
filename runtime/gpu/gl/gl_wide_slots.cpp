// The widescreen surfaces' slots, their lookup by display-buffer key and
// the centre copy from the full-VRAM surface.

#include "gpu/gl/gl_wide_slots.h"

#include <algorithm>

#include "gpu/core/gpu_ws.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/render_thread.h"

namespace gl_detail {

GlWideSlot s_wide_slots[kGlWideSlots] = {{0, 0, -1, 0, 0, 0, 0, 0, 0},
                                        {0, 0, -1, 0, 0, 0, 0, 0, 0},
                                        {0, 0, -1, 0, 0, 0, 0, 0, 0},
                                        {0, 0, -1, 0, 0, 0, 0, 0, 0}};
int g_wide_w = 0, g_wide_off = 0;
int s_wide_fast = 0;

void wide_slots_forget() {
    for (GlWideSlot& slot : s_wide_slots) slot = GlWideSlot{0, 0, -1, 0, 0, 0, 0, 0, 0};
}

int wide_slot_for_key(int base) {
    for (int i = 0; i < kGlWideSlots; ++i)
        if (s_wide_slots[i].fbo && s_wide_slots[i].base == base) return i;
    return -1;
}

int wide_mirror_applies() {
    if (!s_wide_fast || s_view_enabled) return 0;
    // On the render thread the widescreen engine (the emulation thread's)
    // is not asked: its answers arrive with the widescreen environment.
    if (rt_on_render_thread()) return s_rths_vp_w <= 0 && !s_rths_bg_full;
    return gpu_ws_netplay_local_viewport_width() <= 0 && !gpu_ws_background_requires_full_composite();
}

void wide_blit_center(GLuint fbo, int base) {
    const int c = g_wide_w - 2 * g_wide_off;
    if (!wide_mirror_applies() || g_wide_w < 1 || c <= 0 || !fbo || !s_hr_fbo) return;
    const int o = s_out_scale > 0 ? s_out_scale : 1;
    for (int i = 0; i < kGlWideSlots; ++i)
        if (s_wide_slots[i].fbo == fbo) wst_add(i, g_wide_off, 0, g_wide_w - g_wide_off, 512);
    // Colour, and the stencil too when the bloom-source bits live in it in
    // window mode.
    const GLbitfield what =
        (s_bloom_src && s_hiw) ? GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // A VRAM column range [a, b) of a source at scale `s` (first column
    // `x0`) to its place in the centre.
    const auto blit = [&](GLuint src, int s, int x0, int a, int b, GLbitfield mask) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        p_glBlitFramebuffer((a - x0) * s, 0, (b - x0) * s, 512 * s, (a - base + g_wide_off) * o, 0,
                            (b - base + g_wide_off) * o, 512 * o, mask, GL_NEAREST);
    };
    if (!s_hiw) {
        blit(s_hr_fbo, o, 0, base, base + c, GL_COLOR_BUFFER_BIT);
    } else {
        const int t = hiw_ensure(base, base + c);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        if (t < 0) {
            // No tile for the whole centre: the 1x surface enlarged, then
            // what tiles hold of it at the output scale.
            blit(s_hr_fbo, 1, 0, base, base + c, GL_COLOR_BUFFER_BIT);
            for (int i = 0; i < s_hiw_n; ++i) {
                const int a = std::max(base, s_hiw_t[i].x0), b = std::min(base + c, s_hiw_t[i].x1);
                if (a < b) blit(s_hiw_t[i].fbo, o, s_hiw_t[i].x0, a, b, what);
            }
        } else {
            blit(s_hiw_t[t].fbo, o, s_hiw_t[t].x0, base, base + c, what);
        }
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace gl_detail
