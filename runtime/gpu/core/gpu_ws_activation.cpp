// Per-frame widescreen activation: whether the current frame is widened or
// presented at native 4:3 (menus, 2D screens, movies and 24-bit pictures
// were drawn for exactly 4:3). Combines the mods' scene predicates, the
// game-mode test, the world evidence gathered while the frame is drawn
// (overhanging primitives, GTE projection counts) and a video test, with a
// hold that keeps one decision across a retained scene.

#include <cstdlib>

#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_state.h"

WsSceneLatch ws_scene_latch = {0, 0, 0, 0};
WsSceneHold s_ws_scene_hold = {0, 1, 0, 0};
uint32_t s_ws_fmv_frame_cache = 0xFFFFFFFFu;
int32_t s_ws_fmv_cached = 0;

namespace {

int32_t s_ws_force_2d_env = -1;

bool force_2d() {
    if (s_ws_force_2d_env < 0) {
        const char *v = std::getenv("PSX_WS_FORCE_2D");
        s_ws_force_2d_env = v && v[0] == '1' ? 1 : 0;
    }
    return s_ws_force_2d_env != 0;
}

uint32_t age(uint32_t stamp) { return ws_frame_now() - stamp; }

// A local viewport with native rendering whose two halves were both drawn
// lately, with its state gate absent or matching.
bool local_viewport_game() {
    if (!ws_local_viewport_cfg || !ws_local_viewport_native) return false;
    if (split_recent_left_age > 8 || split_recent_right_age > 8) return false;
    if (ws_local_viewport_state_addr == 0 || ws_local_viewport_state_value_count == 0) return true;
    return ws_gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_values,
                           ws_local_viewport_state_value_count);
}

bool world_predicate() {
    return ws_mode_now() == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate();
}

// 1 during full-motion video or a 24-bit display; computed once per frame.
int video_test() {
    const uint32_t f = ws_frame_now();
    if (f == s_ws_fmv_frame_cache) return s_ws_fmv_cached;
    s_ws_fmv_frame_cache = f;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    s_ws_fmv_cached = d.depth24 ? 1 : (mdec_recently_active(30) ? 1 : 0);
    return s_ws_fmv_cached;
}

void reset_world_evidence() {
    const uint32_t old = ws_frame_now() - 1000;
    ws_scene_latch.world_active = 0;
    ws_ovh_count = 0;
    ws_sust_ovh_stamp = ws_last_ovh_stamp = old;
    ws_sust_world3d_stamp = ws_last_world3d_stamp = old;
    ws_world_scale[0] = ws_world_scale[1] = old;
}

// The world-evidence latch: overhanging primitives on consecutive frames
// start a world scene, heavy projection keeps it, and it lapses 6 frames
// after it was last confirmed.
bool world_latch() {
    WsSceneLatch &l = ws_scene_latch;
    const uint32_t f = ws_frame_now();
    const uint32_t o = age(ws_sust_ovh_stamp);
    if (ws_backdrop_veto_live()) {
        if (o <= 6 && age(ws_world_scale[1]) <= 2) {
            l.latched = 1;
            l.latch_frame = f;
            l.world_active = 1;
            l.world_stamp = f;
            return true;
        }
        l.world_active = 0;
        return false;
    }
    if (l.latched && int32_t(f - l.latch_frame) < 0) l.world_active = 0;
    l.latched = 1;
    l.latch_frame = f;
    if (o <= 6) {
        l.world_active = 1;
        l.world_stamp = f;
        return true;
    }
    if (age(ws_last_world3d_stamp) <= 2) {
        if (!l.world_active) return false;
        l.world_stamp = f;
        return true;
    }
    if (l.world_active && age(l.world_stamp) <= 6) return true;
    l.world_active = 0;
    return false;
}

// The retained-scene hold with candidate c under verdict v.
int hold_step(int32_t v, int32_t key, int c) {
    WsSceneHold &h = s_ws_scene_hold;
    if (v == 1) {
        h.display_key = key;
        h.key_valid = 1;
        if (h.held) return h.held_value;
    } else if (v == 2 && h.key_valid && h.display_key == key) {
        if (h.held) return h.held_value;
    } else {
        h.key_valid = 0;
    }
    h.held = 1;
    h.held_value = c;
    return c;
}

// In retained mode: native during video, else the hold with candidate c.
int retained_result(int32_t v, int32_t key, int c) {
    if (video_test()) {
        s_ws_scene_hold.held = 1;
        s_ws_scene_hold.held_value = 1;
        s_ws_scene_hold.key_valid = 0;
        return 1;
    }
    return hold_step(v, key, c);
}

int decide() {
    if (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) return 1;
    const bool retained = ws_mode_now() == 2 && s_ws_retained_scene_predicate;
    int32_t v = 0, key = 0;
    if (retained) {
        v = s_ws_retained_scene_predicate();
        key = int32_t((g_gpu.display_area_y << 10) | g_gpu.display_area_x);
        const WsSceneHold &h = s_ws_scene_hold;
        if (h.held && h.held_value && h.key_valid && ((v == 2 && key != h.display_key) || (v != 1 && v != 2)))
            reset_world_evidence();
    }
    if (!ws_game_mode()) {
        ws_scene_latch.world_active = 0;
        return retained ? retained_result(v, key, 1) : 1;
    }
    const bool world = world_predicate() || local_viewport_game() || ws_gte_game_mode_cfg || ws_full_2d ||
                       force_2d() || world_latch();
    if (!world) return retained ? retained_result(v, key, 1) : 1;
    return retained ? retained_result(v, key, 0) : video_test();
}

}  // namespace

extern "C" {

int ws_game_mode(void) {
    if (world_predicate()) return 1;
    if (local_viewport_game()) return 1;
    if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count != 0)
        return ws_gate_matches(ws_gameplay_state_addr, ws_gameplay_state_values,
                               ws_gameplay_state_value_count);
    if (force_2d() || ws_full_2d) return 1;
    if (ws_gte_game_mode_cfg && age(ws_last_gte_stamp) <= 45) return 1;
    return age(ws_last_tag_stamp) <= 2;
}

int gpu_ws_present_native_43(void) { return ws_mode_now() == 0 ? 0 : decide(); }

int ws_native_wide_active(void) { return ws_mode_now() == 2 && !decide(); }

}  // extern "C"
