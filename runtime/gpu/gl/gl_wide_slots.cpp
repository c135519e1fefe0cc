// The widescreen surfaces' slots, their lookup by display-buffer key and
// the centre copy from the full-VRAM surface.

#include "gpu/gl/gl_wide_slots.h"

#include "gpu/gl/gl_state.h"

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

void wide_blit_center(GLuint fbo, int base) {
    const int c = g_wide_w - 2 * g_wide_off;
    if (!s_wide_fast || g_wide_w < 1 || c <= 0 || !fbo || !s_hr_fbo || s_hiw) return;
    const int o = s_out_scale > 0 ? s_out_scale : 1;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(base * o, 0, (base + c) * o, 512 * o, g_wide_off * o, 0, (g_wide_off + c) * o, 512 * o,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace gl_detail
