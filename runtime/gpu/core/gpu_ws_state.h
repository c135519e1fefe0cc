#pragma once
// The widescreen engine's process-wide state inside the GPU core: its
// configuration, the game description's tuning, the overrides and
// predicates, the per-frame scene evidence and the decision caches. Every
// frame stamp is the low 32 bits of the host frame counter; an age is
// (frame - stamp) in unsigned arithmetic, and every stamp starts 1000
// frames in the past.

#include <stdint.h>

#include <atomic>

#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"

// Configuration. The configured aspect is read by the OpenGL render thread
// as well, hence atomic words.
extern std::atomic<int32_t> ws_cfg_num, ws_cfg_den;
extern int32_t ws_xnum, ws_xden;
extern uint32_t ws_anchor_addr;
extern int32_t ws_hud_sprt;

// Tuning from the game description.
extern int32_t ws_full_2d;
extern int32_t ws_gte_game_mode_cfg;
extern int32_t ws_precise_nclip_cfg;
extern uint32_t ws_gameplay_state_addr;
extern uint32_t ws_gameplay_state_values[16];
extern int32_t ws_gameplay_state_value_count;
extern int32_t ws_cull_guard_pixels;
extern int32_t ws_activation_guard_pixels;

// Overrides and predicates.
extern int32_t ws_margin_override;
extern GpuWsScenePredicate s_ws_native_scene_predicate;
extern GpuWsScenePredicate s_ws_world_scene_predicate;
extern GpuWsScenePredicate s_ws_retained_scene_predicate;

// Per-frame scene evidence (the overhang fields live with the decoder).
extern uint32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts;
extern uint32_t ws_last_gte_stamp;
extern uint32_t ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern uint32_t ws_world_scale[2];
extern uint32_t ws_last_tag_stamp;
extern uint32_t ws_last_3d_stamp;

// Decision caches: the world-scene latch, the retained-scene hold and the
// once-per-frame video test.
struct WsSceneLatch {
    uint32_t latch_frame, world_stamp, latched, world_active;
};
struct WsSceneHold {
    int32_t held, held_value, key_valid, display_key;
};
extern WsSceneLatch ws_scene_latch;
extern WsSceneHold s_ws_scene_hold;
extern uint32_t s_ws_fmv_frame_cache;
extern int32_t s_ws_fmv_cached;

// Local viewport and view fields that the margin and width rules read;
// their own settings come with the split-view and view-anchoring code.
extern int32_t ws_local_viewport_cfg, ws_local_viewport_native;
extern uint32_t ws_local_viewport_state_addr;
extern uint32_t ws_local_viewport_state_values[16];
extern int32_t ws_local_viewport_state_value_count;
extern int32_t ws_local_viewport_slot;
extern int32_t ws_local_view_only, ws_local_view_scope;
extern uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern int32_t ws_view_manual;

// The current frame stamp.
uint32_t ws_frame_now(void);

// A netplay split screen shown as one local viewport: fills the display
// width W, its half h and the widened half w' when it holds.
bool ws_local_split_view(int *W, int *h, int *wide);

// 1 when the guest word at addr equals one of the first count values.
bool ws_gate_matches(uint32_t addr, const uint32_t *values, int32_t count);

// The backdrop evaluator's veto after repeated short backdrops (never live
// until backdrops are evaluated).
int ws_backdrop_veto_live(void);

// The scene evidence, the latch, the hold and the video cache back at their
// start: stamps 1000 frames before now, frames unknown, counts 0. Run by
// the GPU reset and by every GPU state load.
void gpu_ws_reset_scene_state(void);
// The retained-scene hold at its start (nothing held, native, no key).
void ws_scene_hold_reset(void);

// The scene scalars and the backdrop coverage record a render-pass
// checkpoint keeps.
struct GpuWsSceneCopy {
    uint32_t words[16];
    WsSceneLatch latch;
    WsSceneHold hold;
    uint32_t fmv_frame_cache;
    int32_t fmv_cached;
    WsBackdropCoverage backdrop;
};
void gpu_ws_scene_save(GpuWsSceneCopy *out);
void gpu_ws_scene_restore(const GpuWsSceneCopy *in);

// Census recording switch, and one record for the drawing command in the
// command buffer (the decoder calls it while recording is on); the first
// record allocates the ring, and a failed allocation switches recording
// off.
extern int32_t ws_census_on;
void gpu_ws_census_record(uint8_t opcode);
