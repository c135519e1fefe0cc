// Thin forwarders through which plugins reach the GPU's widescreen tags,
// the display size and the game-started marker; arguments pass unchanged.

#include "mods/mod_commands.h"

#include "core/fntrace.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_rect_ext.h"
#include "gpu/core/gpu_ws_view.h"
#include "psx_ws_sites.h"

extern "C" {

// This margin and the view margin below come from two different GPU queries, so one cannot stand
// in for the other.
int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int on, int anchor) { gpu_ws_set_manual_view_anchor(on, anchor); }
// Tagging and anchoring lead to two GPU functions whose names differ only in their ending,
// gpu_ws_tag_hud_primitive here and gpu_ws_tag_hud_prim for the anchor call. Mixing them up would
// still compile, as both take the same arguments.
void psx_mod_tag_hud_primitive(uint32_t packet, int flag) { gpu_ws_tag_hud_primitive(packet, flag); }
void psx_mod_anchor_hud_primitive(uint32_t packet, int flag) { gpu_ws_tag_hud_prim(packet, flag); }
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int flag) {
    gpu_ws_tag_hud_prim_projected(packet, flag);
}
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(int x, int y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float radius_factor) {
    gpu_ws_tag_radial_screen_mask_quad(packet, radius_factor);
}
void psx_mod_tag_world_primitive(uint32_t packet, int flag) { gpu_ws_tag_world_primitive(packet, flag); }
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }

int psx_mod_display_width(void) {
    // Zeroed first, so a field the query does not fill reads as 0.
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

// Takes its own snapshot, separate from the width's. A plug-in that reads both makes two queries,
// which can disagree if the display changes in between.
int psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height;
}

// The answer comes from the function trace module, not from the GPU side like the others.
int psx_mod_game_started(void) { return fntrace_is_game_started(); }

}  // extern "C"
