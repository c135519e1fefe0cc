// Wide surfaces of the OpenGL renderer: the front door's wide operations
// (configure, view, target, clears, feedback sprites, read-outs), the
// current target the drawing path sends batches to, the column mapping and
// backdrop stretch, and the counters of this path.
#pragma once

#include <stdint.h>

#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/gl/gl_api.h"

extern "C" {
void glb_wide_configure(int width, int margin);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t *out, int pitch, int base, int y, int h);
int glb_wide_dump_full(uint32_t *out, int capacity, int *out_w, int *out_h, int base);
void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                            int raw, int blend_mode);
// Diagnostic ablation of the wide path (0..3, any other value is 0) and
// the centre-mirror fast path (0 or 1); the setters answer the value now
// in force.
int gl_renderer_set_ws_ablate(int mode);
int gl_renderer_get_ws_ablate(void);
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
}

namespace gl_detail {

// The selected surface's framebuffer (0: draw to the VRAM surfaces only)
// and its base.
extern GLuint g_wide_cur;
extern int g_wide_cur_base;
// The view window: extra x translation and columns at each side that
// draws leave alone (all 0 when disabled).
extern int s_view_enabled, s_view_shift, s_view_pad_left, s_view_pad_right;
// Diagnostics: 1 skips wide clears, 2 skips the wide draws, 3 never binds
// a wide target.
extern int s_ws_ablate;
// Backdrop stretch tunables and the gate of the batch being drawn (0 none,
// 1 stretch, 2 edge stretch).
// The edge stretch's percentage is the widescreen engine's
// g_ws_tex_edge_pct (gpu_ws_set_nw_textured_edges).
extern int g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_mode, g_ws_bd_phase_thresh;
extern int s_bd_gate;
extern int s_wide_refused_logged;

struct GlWideCounters {
    uint64_t cfgs, sets, clears, fbo_creates, bdg_applied;
    double ms;
};
extern GlWideCounters s_wide_counters;

// The backdrop stretches and the drawn primitives of the frame being made,
// and, published by each present, those of the last presented frame with
// the wide target it ended on (current flag, base, width, offset).
extern int s_bdg_frame_applied, s_bdg_prims;
extern int g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
// Publishes the frame's backdrop counts and restarts them.
void wide_backdrop_publish(void);

// The wide column a VRAM column x lands on in the surface of `base`.
int wide_column(int x, int base);
// Scale and centre of the backdrop stretch for a gate (1 and 0 when none
// applies); a negative scale -s stretches only beyond u_xhalf / s.
void wide_bd_scale(int gate, float *scale, float *centre);
// The slot index of the surface for `base`, made when missing; -1 when
// wide mode is off, the surface would exceed the GPU limit (printed once
// per configuration), all four slots are taken or allocation failed.
int wide_fbo_for(int base);
// Releases every surface (the configuration stays).
void wide_free_all(void);
// Adds a wide-local rectangle to a slot's written bounds.
void wst_add(int slot, int x0, int y0, int x1, int y1);
// Around a batch drawn a second time into the current target: binds it
// with the band scissor and the given program's x offset and half width;
// the end puts the offset back and binds the full-VRAM surface again.
void wide_target_begin(int xoff, GLint xoff_loc, GLint xhalf_loc);
void wide_target_end(GLint xoff_loc, GLint xhalf_loc);
// Loads the stretch for s_bd_gate into a program's locations.
void wide_set_bd_scale(GLint xscale_loc, GLint xcenter_loc);
// The primitive's columns [x0, x1) lie in the current target's centre and
// the centre mirror applies: the centre copy brings them, no draw needed.
bool mirror_x_center_only(int x0, int x1);
// The wide surface a batch is drawn into besides VRAM: the current target,
// or 0 without one, with ablation 1, or when the fast path leaves the
// batch (x coordinates every `stride` floats) to the centre copy.
GLuint wide_replica_target(const float *verts, int count, int stride, bool textured, int gate);
// Backdrop gate of a primitive from its three x coordinates: 0 none, 1
// stretch, 2 edge stretch.
int bd_prim_gate(const float xs[3], int textured);
// Rebuilds a slot's mask stencil from its alpha over its written bounds;
// with `defer_centre` and margins only the margin parts, keeping the
// centre part pending.
void wst_rebuild(int slot, int defer_centre);
extern uint64_t s_wst_rebuilds, s_wst_px, s_wst_deferred;
// Before a masked draw into the current wide target: its stencil rebuilt
// over what was written since (unless PSX_GL_WIDE_STENCIL_FULL begins with
// '1' or the centre mirror applies).
void wide_stencil_ready(void);
// The x offset of the current target for the drawing path.
int wide_cur_xoff(void);
// The feedback program and its context generation (made on first use).
void wide_forget_program(void);

}  // namespace gl_detail
