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

// Role tags. Each call names a GPU packet by its header address (its
// command starts 4 bytes later) during the frame the game builds it; a tag
// serves that frame and the two after it. A call that does not fit stores
// nothing.
void *gpu_ws_tag_screen_prim(uint32_t header, int32_t anchor_x);
void gpu_ws_tag_tiled_strip(uint32_t header, int32_t anchor_x, int32_t strip_width, int32_t tile_width);
void gpu_ws_tag_stretched_prim(uint32_t header, int32_t x0, int32_t x1, int32_t left_anchor, int32_t right_anchor);
void gpu_ws_tag_hud_prim(uint32_t header, int anchor);
void gpu_ws_tag_hud_prim_projected(uint32_t header, int anchor);
void gpu_ws_tag_background_prim(uint32_t header);
void gpu_ws_tag_black_reveal_rect(uint32_t header);
void gpu_ws_tag_repeat_rect(uint32_t header, uint32_t period);
void gpu_ws_tag_feedback_rect(uint32_t header);
void gpu_ws_tag_screen_mask_quad(uint32_t header);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float radius_factor);
void *gpu_ws_tag_hud_primitive(uint32_t header, int anchor);
void gpu_ws_tag_world_primitive(uint32_t header, int world);
// Sprite-routine hook: tags the packet at a0 with the anchor x held in the
// low half of the word at the configured anchor address.
struct CPUState;
void psx_ws_sprite_tag(struct CPUState *cpu);

// Screen tag and anchor x of the command being executed.
const struct WsScreenTag *ws_screen_tag(void);
int ws_tagged_anchor(int *anchor_x);
// 1 when the background must be composited across the whole wide width.
// The render thread calls it too.
int gpu_ws_background_requires_full_composite(void);

// GTE screen positions of the last 8 frames (while tracking is on). Once
// attached, the GTE hands each projected vertex to gpu_ws_note_gte_sxy
// exactly while tracking is on (the switch fills and clears its entry).
int gpu_ws_set_gte_sxy_tracking(int on);
void gpu_ws_note_gte_sxy(int sx, int sy);
int gpu_ws_gte_sxy_recent(int x, int y);
void gpu_ws_attach_gte_sxy_note(void);

// Tag statistics: HUD anchor and background tags, and the HUD and world
// roles (role calls, calls without a key, and role lookups that found a
// fresh or an old entry).
typedef struct WsTagStats {
    uint64_t calls, rejected, hits, stale, mismatched;
    uint32_t last_tag_frame, last_hit_frame;
} WsTagStats;
void gpu_ws_get_tag_stats(WsTagStats *hud, WsTagStats *background);
void gpu_ws_get_role_stats(WsTagStats *hud_roles, WsTagStats *world_roles);
// Latches the backdrop gate's per-frame counts; returns the tagged count.
uint32_t psx_ws_dbg_gate_frame_snapshot(void);
// The counts the last snapshot latched: matched and matched tagged.
void gpu_ws_dbg_matches(uint32_t *matched, uint32_t *tagged);

// HUD re-anchoring options (stored as 0 or 1). Switching the squash option
// drops the current ordering-table result.
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_clear_reveal(int on);

// HUD anchors of the command being executed: the explicit tag's edge code
// (-1, 0, 1) and that edge as a screen x.
int ws_explicit_hud_anchor_ex(int *anchor, int *projected);
int ws_projection_hud_anchor_ex(int *x, int *projected);
int32_t ws_projected_hud_shift(int32_t a);
int32_t ws_shared_ui_delta(void);

// HUD transforms applied to decoded vertices; each leaves a primitive that
// is no HUD alone.
int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h);
int ws_sprt_fixed_transform(int *x, int *y, int w, int *h);
// With the HUD sprite option on, squeezes a sprite that no tag or pre-pass
// item placed about the viewport's left edge, centre or right edge (the
// third its centre lies in); 1 when it applied.
int ws_hud_sprite_recentre(int *x, int *w);
void ws_auto_ui_transform_part(int xs[3], int ys[3]);
void ws_auto_ui_transform_quad(int xs[4], int ys[4]);
void ws_screen_transform_quad(int xs[4]);

// The ordering-table pre-pass result as members of a JSON object; returns
// the characters written.
int psx_ws_ui_groups_json(char *buffer, int size);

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
