// The ThreadSanitizer build of the in-game menu host compiles the host's
// menu services, the video settings with their applied-resolution lock and
// the globals they read. Everything else the menu host reaches (window,
// renderer, disc tray, event queue, mods, projection) answers here as if
// absent; the lock test never calls it with a running program.

#include "core/fntrace.h"
#include "devices/gte_projection.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_split.h"
#include "config/user_settings.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/present/dynres.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_neighbours.h"
#include "gpu/present/present_window.h"
#include "gpu/present/vblank_present.h"
#include "gpu/present/video_settings.h"
#include "host/host_disc_tray.h"
#include "host/host_events.h"
#include "host/host_overlay.h"
#include "host/host_pause.h"
#include "host/host_runtime_files.h"
#include "host/host_sdl.h"
#include "host/host_video.h"
#include "host/psx_host_menu.h"
#include "mods/mod_interface.h"

void apply_present_cadence() {}
void cdrom_disc_roster_set(const char* const[8], int, int) {}
bool dynres_enabled() { return false; }
void dynres_set_enabled(bool) {}
int gl_renderer_dynamic_resolution_ceiling(void) { return 0; }
int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_set_frame_generation(int) {}
void host_set_player_files_folder(const std::filesystem::path&) {}
void log_present_cadence() {}
void dynres_setup() {}
std::filesystem::path exe_dir_from_argv(const char*) { return {}; }
int fntrace_is_game_started(void) { return 0; }
int gl_renderer_internal_scale_live_capable(void) { return 0; }
void gl_renderer_set_dynamic_resolution(int) {}
int gl_renderer_set_internal_scale_live(int) { return 0; }
int gl_renderer_set_scanlines(int, float) { return 0; }
int gl_renderer_get_scanlines(float*) { return 0; }
void gpu_get_display_info(GpuDisplayInfo* info) { *info = GpuDisplayInfo{}; }
int gpu_last_frame_vertical_split_screen(void) { return 0; }
void gpu_ws_configure(int, int, uint32_t, int, int) {}
int gpu_ws_local_view_only(void) { return 0; }
void gte_set_display_aspect(int32_t, int32_t) {}
void gte_set_fov_scale(int32_t, int32_t) {}
void host_menu_attach(const HostMenuProvider*) {}
void host_menu_post_disc(int) {}
int host_menu_post_exit(int) { return 0; }
void host_menu_post_pause(int) {}
int host_menu_post_reload_binds() { return 0; }
SDL_Window* host_sdl_window() { return nullptr; }
PsxWindowFullscreen& host_window_fullscreen() {
    static PsxWindowFullscreen none{};
    return none;
}
int present_netplay_active() { return 0; }
SDL_Window* present_window() { return nullptr; }
int psx_disc_tray_disc_count() { return 0; }
const char* psx_disc_tray_disc_path(int) { return nullptr; }
int psx_disc_tray_mounted_disc() { return 0; }
void psx_host_overlay_set_draw_cb(PsxHostDrawFn, void*) {}
void psx_host_set_input_sink(PsxHostInputSinkFn, const void*) {}
void psx_host_set_ui_capture(int) {}
int psx_mod_option_live_capable(const char*, const char*) { return 0; }
int psx_mod_option_live_host_only(const char*, const char*) { return 0; }
int psx_mod_save_selection(void) { return 0; }
int psx_mod_set_option_live(const char*, const char*, const char*, const char*) { return 0; }
int psx_netplay_active(void) { return 0; }
void psx_runtime_menu_set_fallback_enabled(int) {}
// The player files live in the working folder here.
std::filesystem::path host_player_files_folder(const char*) { return std::filesystem::path("."); }

extern "C" int psx_mod_feature_set_option(const char*, const char*, const char*, const char*) { return 0; }
extern "C" int psx_mod_feature_enable(const char*, const char*, int) { return 0; }
extern "C" uint32_t psx_mod_internal_resolution_request(void) { return 0; }
namespace TessaryV4 {
bool mod_runtime_netplay_selection_held() { return false; }
// The player's settings file is not read or written by the lock test.
UserSettings load_user_settings(const std::filesystem::path&, std::string*) { return {}; }
bool save_user_settings(const std::filesystem::path&, const UserSettings&) { return false; }
}  // namespace TessaryV4
