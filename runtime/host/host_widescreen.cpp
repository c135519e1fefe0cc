// Applies the [widescreen] block of the game description to the widescreen
// engine at bring-up (with its backdrops and the netplay own view of split
// screens), and hands presentation the HUD anchor it passes on whenever it
// reconfigures the aspect.

#include "host/host_widescreen.h"

#include "devices/gte_projection.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_bg2d.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"

void host_apply_widescreen(const HostConfig& cfg) {
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);

    const TessaryV4::GameConfig defaults;
    const TessaryV4::GameConfig& gc = cfg.has_game ? cfg.game : defaults;
    g_ws_anchor_addr = gc.sprite_anchor_addr;
    g_ws_hud_sprt = gc.hud_sprt_squash ? 1 : 0;
    gpu_ws_configure(g_video_aspect_num, g_video_aspect_den, gc.sprite_anchor_addr,
                     gc.hud_sprt_squash ? 1 : 0, 0);
    gpu_ws_set_full_2d(gc.full_2d ? 1 : 0);
    gpu_ws_set_gte_game_mode(gc.gte_game_mode ? 1 : 0);
    gpu_ws_set_precise_nclip(gc.precise_nclip ? 1 : 0);
    gpu_ws_set_gameplay_state_gate(gc.gameplay_state_addr, gc.gameplay_state_values.data(),
                                   static_cast<int>(gc.gameplay_state_values.size()));
    gpu_ws_set_cull_guard_pixels(gc.guard_pixels);
    gpu_ws_set_activation_guard_pixels(gc.activation_guard_pixels);
    gpu_ws_set_auto_ui_squash(gc.auto_ui_squash ? 1 : 0);
    gpu_ws_set_auto_ui_in_place(gc.auto_ui_anchor_in_place ? 1 : 0);
    gpu_ws_set_auto_ui_proportional(gc.auto_ui_size_proportional ? 1 : 0);
    gpu_ws_set_clear_reveal(gc.clear_reveal ? 1 : 0);
    // Whether the game draws the wide picture itself (the projection is
    // chosen from it when the aspect is applied).
    g_ws_native_wide = gc.native_wide ? 1 : 0;
    host_apply_widescreen_sites(gc);

    // Backdrops: the x sites and the native-wide backdrop options.
    psx_ws_set_backdrop_sites(gc.backdrop_x_sites.data(), static_cast<int>(gc.backdrop_x_sites.size()));
    gpu_ws_set_nw_backdrop(gc.nw_backdrop ? 1 : 0);
    gpu_ws_set_nw_flat_backdrop(gc.nw_flat_backdrop ? 1 : 0);
    gpu_ws_set_nw_phase_backdrop(gc.nw_phase_backdrop ? 1 : 0);
    gpu_ws_set_nw_textured_edges(gc.nw_textured_edges ? 1 : 0, gc.nw_textured_edge_scale);
    // The calls whose projections draw the sky dome: the GTE keeps the
    // widescreen squeeze off them (their far geometry takes the dome's
    // expansion instead).
    gte_ws_configure_dome_sites(gc.dome_call_sites.data(), static_cast<int>(gc.dome_call_sites.size()));
    // The 2D background the column streaming hooks widen (refused with a
    // message, keeping the description in force, when unusable).
    gpu_ws_bg2d_configure(
        gc.bg2d_layer_base, gc.bg2d_ring_base, gc.bg2d_map_size_addr, gc.bg2d_layer_stride_addr,
        static_cast<int>(gc.bg2d_ring_cols), static_cast<int>(gc.bg2d_layer_count),
        static_cast<int>(gc.bg2d_layer_struct_stride), static_cast<int>(gc.bg2d_packet_cap));
    // Native-wide HUD: the corner rule and the packet range that takes it.
    gpu_ws_set_nw_hud_corners(gc.nw_hud_corners ? 1 : 0);
    gpu_ws_set_nw_left_hud_packet_range(gc.nw_left_hud_packet_lo, gc.nw_left_hud_packet_hi);

    // The netplay own view of a split-screen game ([netplay] local_viewport):
    // its renderer, the projection renderer's width sites and the state gate.
    const bool split = gc.netplay_local_viewport == "vertical_split";
    const bool projection = gc.netplay_local_viewport_renderer == "projection";
    g_netplay_local_viewport = split ? 1 : 0;
    g_netplay_local_viewport_projection = projection ? 1 : 0;
    // The aspect of this seat's own view (given to it when a match starts).
    const std::string& aspect = gc.netplay_local_viewport_aspect;
    g_netplay_local_viewport_aspect = aspect == "16:9"       ? 1
                                      : aspect == "21:9"     ? 2
                                      : aspect == "adaptive" ? 3
                                      : aspect == "fixed"    ? 4
                                                             : 0;
    gpu_ws_set_local_viewport_native_wide(split && !projection ? 1 : 0);
    gpu_ws_set_local_viewport_width_sites(gc.netplay_local_viewport_width_sites.data(),
                                          static_cast<int>(gc.netplay_local_viewport_width_sites.size()));
    gpu_ws_set_local_viewport_state_gate(gc.netplay_local_viewport_state_addr,
                                         gc.netplay_local_viewport_state_values.data(),
                                         static_cast<int>(gc.netplay_local_viewport_state_values.size()));
}
