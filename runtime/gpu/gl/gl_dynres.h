// Changing the OpenGL renderer's internal scale while a game runs: the
// statistics record of the changes, the renderer's control surface (live
// change, dynamic resolution on/off, a step now or at the next present,
// statistics copy-out) and, inside the renderer, the change itself
// (`dyn_apply`) with the small programs it is built from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlDynresStats {
    int32_t level;    // scale in force as the caller sees it
    int32_t ceiling;  // allocated ceiling while dynamic resolution is on, else 0
    int32_t pending;  // scale waiting for the next present (0 none)
    int32_t reserved0;
    uint64_t steps;     // changes applied
    uint64_t deferred;  // changes deferred because a render pass was active
    uint64_t refused;   // changes refused
    int32_t last_from, last_to;
    double last_ms;        // whole change
    double last_drain_ms;  // pending work drawn
    double last_seed_ms;   // native copy, carried areas and reseed
    double last_rects_ms;  // carried areas back
    double last_wide_ms;   // wide surfaces
    int32_t last_areas;    // carried areas (0..2)
    int32_t reserved1;
    uint64_t hr_reallocs;
    uint64_t wide_reallocs;
} GlDynresStats;

// 1 when the scale can be changed in place now (context, pipeline, no
// window tiles, no dual raster).
int gl_renderer_internal_scale_live_capable(void);
// The scale now in force (also the new ceiling), or 0 when not changed.
int gl_renderer_set_internal_scale_live(int scale);
void gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
// 1 when the step was made or handed to the render thread.
int gl_renderer_step_internal_scale_now(int scale);
// 1 when the step was handed on or deferred to the next present.
int gl_renderer_request_internal_scale(int scale);
void gl_renderer_dynres_stats(GlDynresStats *out);
// Called by the present paths on the GL thread: applies the scale waiting
// for the next present.
void gl_renderer_apply_pending_scale(void);
// The largest live scale up to `scale` (below 2 gives 1, at most 32) whose
// surfaces fit the size limit and the memory budget (0 = no limit).
int gl_live_scale_clamp(int scale, int max_dim, uint64_t budget);

#ifdef __cplusplus
}

static_assert(sizeof(GlDynresStats) == 112, "GlDynresStats is 112 bytes");
static_assert(offsetof(GlDynresStats, steps) == 16 && offsetof(GlDynresStats, refused) == 32 &&
                  offsetof(GlDynresStats, last_from) == 40 && offsetof(GlDynresStats, last_ms) == 48 &&
                  offsetof(GlDynresStats, last_wide_ms) == 80 && offsetof(GlDynresStats, last_areas) == 88 &&
                  offsetof(GlDynresStats, hr_reallocs) == 96 && offsetof(GlDynresStats, wide_reallocs) == 104,
              "GlDynresStats field offsets");

namespace gl_detail {

// Dynamic resolution in the renderer: on, the ceiling whose surfaces may
// exist (0 = no resources), the scale waiting for the next present.
extern int s_dyn_on;
extern int s_alloc_scale;
extern int s_dyn_pending;
// The display as the emulation thread saw it when it queued a scale step
// (disabled, x, y, w, h), valid while the render thread applies it.
extern int s_dyn_rth_disp[5];
extern int s_dyn_rth_disp_valid;
// Rows of each wide slot to carry over (native, end exclusive; empty means
// all 512): reset when the slot is made, grown by the wide present to the
// rows it has shown while dynamic resolution is available.
extern int s_dyn_wide_y0[4], s_dyn_wide_y1[4];

// The areas a change keeps at high detail, clipped to VRAM, at most two:
// the display rectangle (disp: disabled, x, y, w, h) and then the draw area
// (inclusive corners) when that is not inside it; the draw area alone when
// the display is off or empty. Returns how many.
struct GlDynArea {
    int x, y, w, h;
};
int dyn_carried_areas(const int disp[5], int ax1, int ay1, int ax2, int ay2, GlDynArea out[2]);
// Builds the programs and the native-size texture the change needs; 1
// when all exist.
int dyn_resources(void);
// Deletes them (their names only when the context is gone).
void dyn_resources_forget(int delete_names);
// Applies the internal scale: 1 when it is now in force, 0 when refused
// or deferred.
int dyn_apply(int scale);
// Copies the statistics record under its lock.
void dyn_stats_copy(GlDynresStats *out);

}  // namespace gl_detail
#endif
