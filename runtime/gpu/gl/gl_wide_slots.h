// The widescreen surfaces' slots as the present and the drawing path see
// them: up to four framebuffers with their colour textures, each shadowing
// the display buffer at one VRAM x (its key) and g_wide_w units wide by 512
// rows at the scale it was made for, and the copy of the native 4:3 centre
// from the full-VRAM surface into a wide surface. Owned by the thread that
// holds the GL context.
#pragma once

#include "gpu/gl/gl_api.h"

namespace gl_detail {

struct GlWideSlot {
    GLuint fbo;  // 0: the slot is free
    GLuint tex;
    int base;   // VRAM x of the display buffer it shadows (-1 when free)
    int scale;  // texels per VRAM unit it was made at
    GLuint rb;  // depth 24 / stencil 8 of the same size
    // Wide-local native pixels whose mask stencil may no longer mirror the
    // alpha (ends exclusive; empty when x0 >= x1 or y0 >= y1).
    int wst_x0, wst_y0, wst_x1, wst_y1;
};
constexpr int kGlWideSlots = 4;
extern GlWideSlot s_wide_slots[kGlWideSlots];

// Width of the wide picture and the margin left of its native centre, in
// VRAM units (0 when no wide surfaces are configured).
extern int g_wide_w, g_wide_off;
// The centre mirror: the wide surface gets its native centre by a copy
// from the full-VRAM surface instead of drawing it (off by default).
extern int s_wide_fast;

// Frees every slot without deleting names (their context is gone);
// g_wide_w and g_wide_off stay.
void wide_slots_forget();
// The slot whose framebuffer exists and whose key is `base`; -1 when none.
int wide_slot_for_key(int base);
// The centre mirror applies: the fast wide path is on, no split view, the
// background needs no full composite and the view window is off.
int wide_mirror_applies();
// Copies the native centre [base, base + c) x [0, 512) of the full-VRAM
// surface into [g_wide_off, g_wide_off + c) of `fbo` (c = g_wide_w -
// 2 g_wide_off), nearest, when the centre mirror applies; in window mode
// from the tile covering it (made when missing), else from the 1x surface
// and what tiles hold.
void wide_blit_center(GLuint fbo, int base);
// Makes a slot's texture, depth/stencil buffer and framebuffer at `scale`
// (g_wide_w x 512 units), cleared; false with all three 0 on failure.
bool wide_alloc_surface(int scale, GlWideSlot *slot);

}  // namespace gl_detail
