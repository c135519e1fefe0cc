#pragma once
// Widescreen entry points the GPU core, presentation, the host and the
// debug tools consult. While widescreen is off (mode 0) every one of them
// gives the game's own answer: no widening, no offsets, no view.

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>

// 0 off, 1 projection widescreen, 2 native-wide. The OpenGL render thread
// reads it too, so it is kept as an atomic word (relaxed loads and stores).
extern std::atomic<int32_t> ws_mode;
inline int32_t ws_mode_now() { return ws_mode.load(std::memory_order_relaxed); }

extern "C" {
#endif

// Configuration: display aspect num:den (non-positive parts fall back to
// 4 and 3), the HUD sprite anchor word, the HUD sprite squash flag and the
// mode. In mode 1 the horizontal squeeze becomes (4*den)/(3*num) reduced.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);

// Tuning from the game description; flags are stored as 0 or 1.
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
int gpu_ws_precise_nclip_enabled(void);
// Address stored as given; count clamped to 0..16 and that many values kept.
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int count);
// Both clamped to 0..256.
void gpu_ws_set_cull_guard_pixels(int n);
void gpu_ws_set_activation_guard_pixels(int n);
// v >= 0 forces the x margin to v native pixels; a negative v computes it.
void gpu_ws_set_margin_override(int v);

// Scene predicates installed by mods (null removes one). Installing a
// retained-scene predicate restarts the retained-scene evidence.
typedef int (*GpuWsScenePredicate)(void);
void gpu_ws_set_native_scene_predicate(GpuWsScenePredicate fn);
void psx_mod_set_world_scene_predicate(GpuWsScenePredicate fn);
void psx_mod_set_retained_scene_predicate(GpuWsScenePredicate fn);

// Width the game draws at, from the display mode and horizontal range (or
// half the display in a local split view), and the half width its screen
// culls assume.
int ws_disp_w(void);
int ws_cull_half_width(void);
int ws_disp_x(void);
// Native-wide side extension in native pixels, and that extension only
// while native-wide is engaged for this frame.
int ws_nw_configured_offset(void);
int ws_nw_offset(void);
// The x margin M (native pixels the visible area extends beyond 4:3 on each
// side), M on a 320-pixel screen, and the activation margin.
int ws_x_margin(void);
int ws_x_margin_320(void);
int ws_activation_margin(void);

// Per-frame activation: 1 when this frame is presented at native 4:3 (0 in
// mode 0), 1 when native-wide is engaged for this frame, and 1 when the
// frame counts as a game frame.
int gpu_ws_present_native_43(void);
int ws_native_wide_active(void);
int ws_game_mode(void);

// Draw census: recording switch (returns the stored flag), the number of
// records ever written, and a CSV dump of the frames first..last. The dump
// returns the rows written, 0 without touching any file when nothing was
// ever recorded, and 0xFFFFFFFF when the file cannot be created.
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path);

// The GTE reports each perspective projection: 1 vertex for RTPS, 3 for
// RTPT.
void psx_ws_note_gte_project(int vertices);

// Native-wide frames: the extra columns of the wide frame (0 unless
// native-wide is engaged) and its present width; this seat's viewport in a
// split netplay screen (width 0 when there is none) and its VRAM x.
int ws_nw_extra(void);
int ws_nw_present_width(void);
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);

// 1 when the command being executed carries a widescreen role tag valid now.
int psx_ws_prim_is_tagged(void);

// 1 when the four vertices sit on the four distinct corners of their
// bounding box (zero width or height is not axis-aligned).
int ws_axis_aligned_quad(const int xs[4], const int ys[4]);

// Diagnostic snapshot of the widescreen state.
typedef struct GpuWsDebugInfo {
    int32_t configured;
    int32_t active;
    int32_t game_mode;
    int32_t present_native_43;
    int32_t x_margin;
    int32_t activation_margin;
    int32_t squash_num, squash_den;
    int32_t mode;
    int32_t nw_extra;
    int32_t view_anchor;
    int32_t view_left, view_right, view_shift;
    int32_t view_padding[2];
    uint64_t cur_frame;
    uint32_t bg2d_generations;
    uint32_t last_tag_frame, last_3d_frame, gte_verts;
    uint32_t last_world3d_frame;
    uint32_t ovh_prims, last_ovh_frame;
    int32_t auto_ui_configured, auto_ui_in_place, auto_ui_dense, auto_ui_ot_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    struct {
        uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
            queue_reject;
        uint32_t queue_highwater[3];
    } aspect_cone;
    struct {
        uint64_t calls, identity_43;
        int32_t max_vanilla, max_widened;
    } terrain_angle;
    struct {
        int32_t veto;
        uint32_t eval_frame, rects, last_short;
        int32_t full[2], short_[2], x[2];
        uint32_t reveal, canon_pct, left_pct, right_pct;
        uint64_t evaluations, short_frames;
    } backdrop;
} GpuWsDebugInfo;

// Fills info (nothing when info is null).
void gpu_ws_get_debug(GpuWsDebugInfo *info);

#ifdef __cplusplus
}
#endif
