// PGXP depth for precise triangles on OpenGL: which triangles are
// depth-tested against each other in the high-resolution surface's depth
// buffer, the lazy depth clears and their reasons, the GL depth state around
// a batch's colour passes with the depth-only pass after them, and the
// optional triangle log switched on and off by a ".on" file beside it.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "gpu/gl/gl_api.h"

namespace gl_detail {

// Clear reasons.
enum GlDepthClearReason {
    kDepthClearSetting = 0,
    kDepthClearDrawArea = 1,
    kDepthClearFill = 2,
    kDepthClearJump = 3,
    kDepthClearPresent = 4,
};

extern int s_pgxp_depth;
extern float s_pgxp_depth_threshold;
extern int s_depth_need_clear, s_depth_need_reason;
extern int s_depth_used;
extern float s_depth_last_avg;
extern uint64_t s_depth_tris, s_depth_clears, s_depth_clear_reason[5];
extern int s_depth_last_reason;

// The near limit and the colour-pass tolerance, read from the environment
// on first use (PSX_PGXP_DEPTH_NEAR, PSX_PGXP_DEPTH_TOL).
float pgxp_depth_near(void);
float pgxp_depth_tolerance(void);
// Parsing of both: a value that does not start with a number reads as 0;
// unset or empty gives the default; the tolerance is clamped to 0..0.5.
float pgxp_depth_near_from(const char *text);
float pgxp_depth_tolerance_from(const char *text);
// Forgets the values read, so the next use reads the environment again.
void pgxp_depth_settings_reload(void);

// 1 when the triangle about to be emitted (its precise and depth records
// set) is depth-tested: depth on, opaque (semi < 0), precise with depth,
// every depth at least the near limit.
int pgxp_tri_depth_mode(int semi);
// Before a depth-tested triangle: the jump rule, and a due clear drawn
// through the flat batch.
void depth_before_tri(void);
// A depth clear is due before the next depth-tested triangle.
void pgxp_depth_request_clear(int reason);
// The drawing area changed: a clear is due when depth was used.
void pgxp_depth_note_draw_area(int x1, int y1, int x2, int y2);

// GL depth state of a batch's colour passes (mode 0 none, 1 depth-tested,
// 2 clear) and, after them, the depth-only pass and the reset.
void depth_apply_ex(int mode, GLint zbias_location);
void depth_restore_ex(int mode, int count, GLint zbias_location, bool texturing);

// The open triangle log, or null (PSX_PGXP_TRI_LOG, toggled by "<path>.on").
FILE *pgxp_tri_log(void);
// Forgets the log path read and closes the log (tests).
void pgxp_tri_log_reset(void);
// One triangle's line: kind 'G' or 'T', depth mode, semi mode, whether
// PGXP depth was valid, the three vertices and the drawing area.
void pgxp_tri_log_line(char kind, int depth_mode, int semi, const float *xs, const float *ys);

}  // namespace gl_detail

// Depth-tested triangles, depth clears and seam-widened triangles.
extern "C" void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *depth_clears, uint64_t *seam_tris);
