// The widescreen state record: configuration from the player's aspect and
// the game description, the setters start-up, mods and the debug server
// call, the native-wide offset and x margin every widened test uses, the
// scene-state reset and checkpoint copies, and the diagnostic record.


#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_helpers.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/core/gpu_ws_view.h"
#include "psx_memory.h"

std::atomic<int32_t> ws_mode{0};
std::atomic<int32_t> ws_cfg_num{4}, ws_cfg_den{3};
// Horizontal squash ratio in lowest terms. Equal values mean no squash, and ws_x_margin relies on
// that test outside mode 2.
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;

int32_t ws_full_2d = 0;
int32_t ws_gte_game_mode_cfg = 0;
int32_t ws_precise_nclip_cfg = 0;
uint32_t ws_gameplay_state_addr = 0;
uint32_t ws_gameplay_state_values[16];
int32_t ws_gameplay_state_value_count = 0;
int32_t ws_cull_guard_pixels = 0;
int32_t ws_activation_guard_pixels = 0;

// A negative value means no override. 0 is a real override that forces the margin to 0.
int32_t ws_margin_override = -1;
GpuWsScenePredicate s_ws_native_scene_predicate = nullptr;
GpuWsScenePredicate s_ws_world_scene_predicate = nullptr;
GpuWsScenePredicate s_ws_retained_scene_predicate = nullptr;

uint32_t ws_gte_frame = 0xFFFFFFFFu, ws_gte_count = 0, ws_gte_prev_verts = 0;
// Stamps start 1000 frames before frame 0 in wrapping unsigned arithmetic, so "now - stamp" is
// 1000 at frame 0 and nothing counts as recent before it has been seen.
uint32_t ws_last_gte_stamp = uint32_t(-1000);
uint32_t ws_last_world3d_stamp = uint32_t(-1000), ws_sust_world3d_stamp = uint32_t(-1000);
uint32_t ws_world_scale[2] = {uint32_t(-1000), uint32_t(-1000)};
uint32_t ws_last_tag_stamp = uint32_t(-1000);
uint32_t ws_last_3d_stamp = uint32_t(-1000);

int32_t ws_local_viewport_cfg = 0, ws_local_viewport_native = 0;
uint32_t ws_local_viewport_state_addr = 0;
uint32_t ws_local_viewport_state_values[16];
int32_t ws_local_viewport_state_value_count = 0;
int32_t ws_local_viewport_slot = 0;
int32_t ws_local_view_only = 0, ws_local_view_scope = 0;
uint32_t ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0, ws_view_active_addr = 0;
int32_t ws_view_manual = 0;

namespace {

using gpu_ws_helpers::clamp_i32;

// Euclid's algorithm; with b = 0 it returns a. The caller passes two positive numbers, so the
// result is a usable divisor.
uint32_t gcd_u32(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The stamps and counters of the scene evidence, in the order the
// checkpoint copy keeps them.
uint32_t *const kSceneWords[] = {&ws_ovh_frame,          &ws_ovh_count,          &ws_ovh_prev,
                                 &ws_last_ovh_stamp,     &ws_sust_ovh_stamp,     &ws_gte_frame,
                                 &ws_gte_count,          &ws_gte_prev_verts,     &ws_last_gte_stamp,
                                 &ws_last_world3d_stamp, &ws_sust_world3d_stamp, &ws_world_scale[0],
                                 &ws_world_scale[1],     &ws_last_tag_stamp,     &ws_last_3d_stamp};
constexpr int kSceneWordCount = int(sizeof kSceneWords / sizeof kSceneWords[0]);
// Save and restore index the copy by position in kSceneWords. A new entry must fit the copy's
// array, and reordering the entries changes what an already saved copy means.
static_assert(kSceneWordCount <= int(sizeof(GpuWsSceneCopy::words) / sizeof(uint32_t)));

}  // namespace

uint32_t ws_frame_now(void) { return uint32_t(s_frame_count); }

// An empty list never matches, and guest memory is not read for it. Callers for whom "no gate"
// should mean "allowed" must test that themselves, as ws_local_split_view does. The bound of 16 is
// the size of the value arrays.
bool ws_gate_matches(uint32_t addr, const uint32_t *values, int32_t count) {
    if (count <= 0) return false;
    const uint32_t word = psx_read_word(addr);
    for (int32_t i = 0; i < count && i < 16; ++i)
        if (values[i] == word) return true;
    return false;
}

// Decides whether the local half is to be widened in mode 2. The three outputs are written only on
// success and must not be null. It reads the live display and split ages, so the answer can change
// between calls.
bool ws_local_split_view(int *W, int *h, int *wide) {
    if (ws_local_viewport_cfg == 0 || ws_mode_now() != 2) return false;
    const int64_t num = ws_cfg_num.load(std::memory_order_relaxed);
    const int64_t den = ws_cfg_den.load(std::memory_order_relaxed);
    // Cross-multiplied test for an aspect wider than 4:3, which avoids a division: 16:9 compares
    // 48 with 36, while 4:3 compares 12 with 12 and fails.
    if (!(3 * num > 4 * den)) return false;
    if (split_recent_left_age > 8 || split_recent_right_age > 8) return false;
    if (ws_local_viewport_state_addr != 0 && ws_local_viewport_state_value_count != 0 &&
        !ws_gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_values,
                         ws_local_viewport_state_value_count))
        return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.depth24 || d.width <= 1 || d.height == 0 || (d.width & 1)) return false;
    const int64_t width = d.width, half = width / 2;
    // The full display width scaled by aspect / (4/3), rounded to nearest by adding half the
    // divisor. For 320 at 16:9: (320 * 48 + 18) / 36 = 427.
    const int64_t widened = (width * 3 * num + 2 * den) / (4 * den);
    // A gain of at least 2 pixels is required, so that each side can receive at least one.
    if ((widened > half ? widened : half) - half <= 1) return false;
    *W = int(width);
    *h = int(half);
    *wide = int(widened);
    return true;
}

extern "C" {

// Stores the whole configuration before the refresh and the target sync at the end, since both act
// on the current settings. Calling them earlier would leave them working from the previous aspect
// or mode.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    ws_mode.store(mode, std::memory_order_relaxed);
    // Each non-positive term is replaced, so the divisions by den and by the reduced ratio
    // elsewhere have positive divisors.
    if (num <= 0) num = 4;
    if (den <= 0) den = 3;
    ws_cfg_num.store(num, std::memory_order_relaxed);
    ws_cfg_den.store(den, std::memory_order_relaxed);
    if (mode == 1) {
        // The ratio is (4/3) / (num/den). 16:9 gives 36 and 48, whose divisor 12 leaves 3/4; 4:3
        // gives 12 and 12, which reduces to 1/1, meaning no squash. Other modes also get 1/1.
        const uint32_t a = 4u * uint32_t(den), b = 3u * uint32_t(num);
        const uint32_t g = gcd_u32(a, b);
        ws_xnum = int32_t(a / g);
        ws_xden = int32_t(b / g);
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt;
    gpu_ws_sites_refresh();
    ws_nw_sync_target();
}

void gpu_ws_set_full_2d(int on) { ws_full_2d = on != 0; }
void gpu_ws_set_gte_game_mode(int on) { ws_gte_game_mode_cfg = on != 0; }
void gpu_ws_set_precise_nclip(int on) {
    ws_precise_nclip_cfg = on != 0;
    gpu_pgxp_rederive_enable();  // precise NCLIP needs PGXP
}
// The setting alone is not enough: without a positive margin the answer is 0.
int gpu_ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg != 0 && ws_x_margin() > 0 ? 1 : 0; }

// A null array or a count of 0 or less leaves an empty list, for which ws_gate_matches answers
// false whatever the address is.
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int count) {
    ws_gameplay_state_addr = addr;
    const int32_t n = values ? clamp_i32(count, 0, 16) : 0;
    ws_gameplay_state_value_count = n;
    for (int32_t i = 0; i < n; ++i) ws_gameplay_state_values[i] = values[i];
}

void gpu_ws_set_cull_guard_pixels(int n) { ws_cull_guard_pixels = clamp_i32(n, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int n) { ws_activation_guard_pixels = clamp_i32(n, 0, 256); }
void gpu_ws_set_margin_override(int v) { ws_margin_override = v; }

void gpu_ws_set_native_scene_predicate(GpuWsScenePredicate fn) { s_ws_native_scene_predicate = fn; }
void psx_mod_set_world_scene_predicate(GpuWsScenePredicate fn) { s_ws_world_scene_predicate = fn; }

// Clears the scene hold and ages both world-scale stamps by 1000 frames, so evidence gathered
// under the previous predicate does not carry over to the new one.
void psx_mod_set_retained_scene_predicate(GpuWsScenePredicate fn) {
    ws_scene_hold_reset();
    s_ws_retained_scene_predicate = fn;
    const uint32_t old = ws_frame_now() - 1000;
    ws_world_scale[0] = ws_world_scale[1] = old;
}

// The left edge of the local half in VRAM. Without a local split view the result is 0, not the
// display's own x.
int ws_disp_x(void) {
    int W, h, wide;
    if (!ws_local_split_view(&W, &h, &wide)) return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.display_x + (ws_local_viewport_slot != 0 ? W / 2 : 0);
}

// Extra pixels on each side in mode 2, regardless of whether the picture is currently presented in
// 4:3. In a local split view it is half the gain of the half: (427 - 160) >> 1 = 133, the same as
// the layout's padding. Otherwise, with a width of 320 at 16:9, it is (12 * 320 + 36) / 72 = 53.
int ws_nw_configured_offset(void) {
    const int64_t num = ws_cfg_num.load(std::memory_order_relaxed);
    const int64_t den = ws_cfg_den.load(std::memory_order_relaxed);
    if (ws_mode_now() != 2 || 4 * den >= 3 * num) return 0;
    int W, h, wide;
    if (ws_local_split_view(&W, &h, &wide)) return ((wide > h ? wide : h) - h) >> 1;
    return int(((3 * num - 4 * den) * ws_disp_w() + 4 * den) / (8 * den));
}

// Unlike ws_nw_configured_offset, this drops to 0 while the picture is presented in 4:3.
int ws_nw_offset(void) {
    if (ws_mode_now() != 2 || gpu_ws_present_native_43()) return 0;
    return ws_nw_configured_offset();
}

// Pixels added on each side of widened tests. The order of the checks is the precedence: the
// local-view scope beats the override, and the override beats the computed value and is returned
// without the guard pixels. The guard is added only after the early exits, so it can't widen
// anything at 4:3.
int ws_x_margin(void) {
    if (ws_local_view_only && ws_local_view_scope == 0) return 0;
    if (ws_margin_override >= 0) return ws_margin_override;
    const int32_t mode = ws_mode_now();
    if (mode == 2) {
        const int32_t num = ws_cfg_num.load(std::memory_order_relaxed);
        const int32_t den = ws_cfg_den.load(std::memory_order_relaxed);
        if (!(3 * num > 4 * den)) return 0;
        // Uses the configured offset, so in mode 2 the margin stays in force while the picture is
        // presented in 4:3; mode 1 returns 0 in that case.
        const int o = ws_nw_configured_offset();
        const bool doubled = ws_view_camera_addr != 0 || ws_view_manual != 0;
        // With a view camera address or the manual view set, the margin covers both sides' extra
        // pixels: 106 instead of 53 for 320 at 16:9.
        return (doubled ? 2 * o : o) + ws_cull_guard_pixels;
    }
    if (ws_xnum == ws_xden) return 0;
    if (mode == 1 && gpu_ws_present_native_43()) return 0;
    const int32_t h = ws_cull_half_width();
    // Rounded (xden / xnum - 1) * h. With 3/4 and a half width of 160: (1 * 160 + 1) / 3 = 53.
    return ((ws_xden - ws_xnum) * h + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

// Rescales the margin to a 320-wide screen, whose half width is 160. A margin of 85 at half width
// 256 becomes (85 * 160 + 128) / 256 = 53.
int ws_x_margin_320(void) {
    const int64_t m = ws_x_margin();
    const int64_t h = ws_cull_half_width();
    if (h == 160) return int(m);
    return int((m * 160 + h / 2) / h);
}

// The guard only extends an existing margin; a margin of 0 stays 0 so that activation remains the
// game's own.
int ws_activation_margin(void) {
    const int m = ws_x_margin();
    return m > 0 ? m + ws_activation_guard_pixels : 0;
}

// Starts from a cleared record, so fields not assigned below read as zero. A null pointer is
// ignored.
void gpu_ws_get_debug(GpuWsDebugInfo *info) {
    if (!info) return;
    *info = GpuWsDebugInfo{};
    const int32_t mode = ws_mode_now();
    const int native43 = mode == 0 ? 0 : gpu_ws_present_native_43();
    info->configured = ws_xnum != ws_xden;
    info->active = info->configured && (mode == 0 || !native43);
    info->game_mode = ws_game_mode();
    info->present_native_43 = native43;
    info->x_margin = ws_x_margin();
    info->activation_margin = info->x_margin >= 1 ? info->x_margin + ws_activation_guard_pixels : 0;
    info->squash_num = ws_xnum;
    info->squash_den = ws_xden;
    info->mode = mode;
    // The total for both sides, hence twice the offset: 106 for 320 at 16:9.
    info->nw_extra = mode == 2 && !native43 ? 2 * ws_nw_configured_offset() : 0;
    info->view_anchor = ws_view_configured() && mode == 2 && !native43 && ws_disp_w() < 385;
    WsView view{};
    ws_view_current(&view);
    info->view_left = view.left;
    info->view_right = view.right;
    info->view_shift = view.shift;
    info->view_padding[0] = view.padding[0];
    info->view_padding[1] = view.padding[1];
    info->cur_frame = s_frame_count;
    info->last_tag_frame = ws_last_tag_stamp;
    info->last_3d_frame = ws_last_3d_stamp;
    info->gte_verts = ws_gte_prev_verts;
    info->last_world3d_frame = ws_sust_world3d_stamp;
    info->ovh_prims = ws_ovh_prev;
    info->last_ovh_frame = ws_sust_ovh_stamp;
    info->auto_ui_configured = ws_auto_ui_squash;
    info->auto_ui_in_place = ws_auto_ui_in_place;
    info->auto_ui_dense = ws_auto_ui_dense;
    info->auto_ui_ot_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : int32_t(ws_ui_prepass_rank);
    info->auto_ui_candidates = ws_auto_ui_candidate_count;
    info->auto_ui_transforms = ws_auto_ui_transform_count;
    info->backdrop.veto = ws_backdrop_veto_live();
    info->backdrop.eval_frame = ws_bdx.eval_frame;
    info->backdrop.rects = ws_bdx.rects;
    info->backdrop.last_short = ws_bdx.last_short;
    info->backdrop.full[0] = ws_bdx.full;
    info->backdrop.short_[0] = ws_bdx.short_;
    // The x bounds are reported only if rectangles were counted; otherwise both read 0 in place of
    // leftover bounds.
    info->backdrop.x[0] = ws_bdx.rects != 0 ? ws_bdx.x[0] : 0;
    info->backdrop.x[1] = ws_bdx.rects != 0 ? ws_bdx.x[1] : 0;
    info->backdrop.reveal = uint32_t(ws_bdx.reveal);
    info->backdrop.canon_pct = ws_bdx.canon_pct;
    info->backdrop.left_pct = ws_bdx.left_pct;
    info->backdrop.right_pct = ws_bdx.right_pct;
    info->backdrop.evaluations = ws_bdx.evaluations;
    info->backdrop.short_frames = ws_bdx.short_frames;
    info->bg2d_generations = g_bg2d_host_generation;
    GpuWsAngleConeCounters c{};
    gpu_ws_angle_cone_counters(&c);
    info->terrain_angle = {c.angle_calls, c.angle_43_identity, c.angle_max_vanilla, c.angle_max_widened};
    // The order must follow the counter indices of GpuWsAngleConeCounters::cone, because the loop
    // below copies by position. Swapping two entries would silently swap two diagnostics.
    uint64_t *cone[8] = {&info->aspect_cone.calls,          &info->aspect_cone.identity_43,
                         &info->aspect_cone.vanilla_keep,   &info->aspect_cone.visible_keep,
                         &info->aspect_cone.guard_keep,     &info->aspect_cone.hysteresis_keep,
                         &info->aspect_cone.outside_reject, &info->aspect_cone.queue_reject};
    for (int i = 0; i < 8; ++i) *cone[i] = c.cone[i];
    for (int q = 0; q < 3; ++q) info->aspect_cone.queue_highwater[q] = c.queue_highwater[q];
}

}  // extern "C"

// The resting state is not all zero: the second field starts at 1, so clearing the record with
// zeros is not equivalent.
void ws_scene_hold_reset(void) { s_ws_scene_hold = WsSceneHold{0, 1, 0, 0}; }

// Makes all scene evidence look 1000 frames old and clears the latch, hold, tags and backdrop
// state. Configuration and predicates are left alone.
void gpu_ws_reset_scene_state(void) {
    const uint32_t old = ws_frame_now() - 1000;
    // The table also holds counters and frame markers, which this loop fills with a frame number.
    // The assignments below put them right, so they must stay after it.
    for (uint32_t *w : kSceneWords) *w = old;
    ws_ovh_frame = ws_gte_frame = 0xFFFFFFFFu;
    ws_ovh_count = ws_ovh_prev = 0;
    ws_gte_count = ws_gte_prev_verts = 0;
    ws_scene_latch = WsSceneLatch{0, 0, 0, 0};
    ws_scene_hold_reset();
    // An impossible-looking frame number marks the cache as not belonging to the current frame, so
    // the cleared result beside it is not taken for a fresh one.
    s_ws_fmv_frame_cache = 0xFFFFFFFFu;
    s_ws_fmv_cached = 0;
    gpu_ws_tags_reset();
    ws_bdx_reset();
}

// Copies the scene evidence only; configuration, gates and predicates are not part of it. The
// pointer must not be null.
void gpu_ws_scene_save(GpuWsSceneCopy *out) {
    for (int i = 0; i < kSceneWordCount; ++i) out->words[i] = *kSceneWords[i];
    out->latch = ws_scene_latch;
    out->hold = s_ws_scene_hold;
    out->fmv_frame_cache = s_ws_fmv_frame_cache;
    out->fmv_cached = s_ws_fmv_cached;
    out->backdrop = ws_bdx;
}

// The restored stamps are absolute frame numbers. Their ages are right only if the frame counter
// also returns to its value at the time of the save.
void gpu_ws_scene_restore(const GpuWsSceneCopy *in) {
    for (int i = 0; i < kSceneWordCount; ++i) *kSceneWords[i] = in->words[i];
    ws_scene_latch = in->latch;
    s_ws_scene_hold = in->hold;
    s_ws_fmv_frame_cache = in->fmv_frame_cache;
    s_ws_fmv_cached = in->fmv_cached;
    ws_bdx = in->backdrop;
}
