// The in-game menu host: the registry for one menu provider, the overlay
// set-up that attaches a provider to the game window, and the table of host
// services (`PsxMenuHost`) through which the menu reads and changes the
// running program. The services only record requests under `g_ovl_mu`; the
// host's menu service carries them out on the main thread between frames.
// Lock order: `g_ovl_mu` before the applied-resolution mutex of the video
// settings; neither is held while the provider is called.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/host_video_bits.h"

extern "C" {

struct PsxMenuHost;

// A menu provider's table; the provider owns it for the whole run.
struct PsxMenuProvider {
    std::int32_t version;  // 1
    const char* name;
    void* user;
    int (*attach)(void* user, void* window, void* gl_context, const PsxMenuHost* host);
    int (*event)(void* user, const void* sdl_event);  // non-zero: consumed
    int (*is_open)(void* user);
    int (*set_open)(void* user, int open);
    int (*draw)(void* user, int width, int height);
    int (*detach)(void* user);
};

// The host's services as the menu sees them.
struct PsxMenuHost {
    std::int32_t version;  // 1
    // 0 when a pause is refused (netplay).
    int (*set_paused)(int paused);
    int (*netplay_active)();
    void (*video_get)(PsxHostVideoSettings* out);
    // Restart bits (0x1 renderer, 0x2 scale or resolution, 0x4 threads),
    // 0x80000000 when the change cannot be made during netplay; 0 live.
    int (*video_apply)(const PsxHostVideoSettings* settings);
    // Option id null: enable/disable the feature. 1 when it takes effect live.
    int (*mod_set)(const char* package_id, const char* feature_id, const char* option_id, const char* value);
    int (*reload_bindings)();
    // 0 quit, 1 return to the launcher, 2 quick restart; the previous request.
    int (*request_exit)(int how);
    int (*disc_count)();
    int (*disc_mounted)();
    const char* (*disc_path)(int disc);
    // 0 posted, -1 out of range, 3 refused during netplay.
    int (*disc_insert)(int disc);
    // The launcher records live above the host: the program fills these
    // three when it can (null: not offered).
    int (*launcher_game_info)(void* info);
    int (*launcher_settings_get)(void* settings);
    int (*launcher_settings_apply)(const void* settings);
    const char* assets_dir;
    // 1 when the host fell back to the built-in provider.
    std::int32_t builtin_provider;
};

// Registry: null or a version-1 table is stored (1); another version is
// refused (0) and the stored one stays.
int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider();
// An opaque disc-operations table kept for plug-ins and providers.
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops();

}  // extern "C"

// The launcher library's own provider, filled in by the program (the
// launcher sits above the host); used when none is registered.
void psx_menu_set_builtin_provider(const PsxMenuProvider* (*get)());

// Session bring-up, once the renderer's context exists: attaches the
// registered (else the built-in) provider to the game window when the
// OpenGL renderer presents, the run is not headless and PSX_OVERLAY does
// not begin with '0'. A second call does nothing once one is attached.
void dodero_overlay_setup(const char* argv0, const char* game_name);
// Session teardown: detaches the provider and gives the runtime disc menu
// its fallback role back.
void dodero_overlay_teardown();
int dodero_overlay_attached();

// The host's services table.
const PsxMenuHost* psx_menu_host();

// The menu host as the debug server shows it, copied under `g_ovl_mu`:
// the attached provider's name (else the registered one's, else empty),
// whether one is attached, whether the built-in provider stands in, the
// attached provider's open state (0 without one), netplay and the video
// settings now in effect.
struct PsxMenuHostView {
    char provider[64];
    int attached;
    int builtin_provider;
    int open;
    int netplay;
    PsxHostVideoSettings video;
};
PsxMenuHostView psx_menu_host_view();

// The mutex that guards the menu's shared settings and posts.
std::mutex& psx_menu_host_mutex();

// Refreshes the menu's view of the video settings and netplay, then
// applies the posted video, launcher-settings and mod changes; the host's
// menu service calls it once per pass.
void psx_menu_host_serve_posts();

// The launcher-settings services work on the launcher's settings record,
// which lives above the host: the program fills them in (null: absent).
void psx_menu_host_set_launcher_services(int (*game_info)(void* info), int (*settings_get)(void* settings),
                                         int (*settings_apply)(const void* settings));
// The video side of a launcher-settings change: fullscreen 0 is windowed,
// else the current mode (1, borderless, when windowed); the others as
// posted. Posts the record for the menu service and returns its restart
// bits.
int psx_menu_host_post_launcher_video(int fullscreen, int frame_generation, int renderer, int render_thread,
                                      int present_thread);

// The debug server's live change of the internal resolution (-2 automatic)
// and supersampling: applied at once unless a netplay match is on (then
// only fullscreen changes live, and 0x8 says so); returns what still needs
// a restart, compared with what the renderer started with: 0x1 renderer,
// 0x2 scale, or a resolution or supersampling not applied, 0x4 threads.
unsigned psx_menu_host_apply_resolution(int internal_res, int ss_milli);

// The current video settings as the menu sees them, gathered from the
// renderer's globals.
PsxHostVideoSettings psx_menu_host_gather_video();
// A game session's start: the video the renderer starts with is taken
// again when the menu is set up, and nothing is recorded as applied.
void psx_menu_host_video_session_reset();

// Tests: sets the netplay flag the services read, and the video records
// (current and boot) with the live-resolution capability.
void psx_menu_host_set_state_for_tests(int netplay, const PsxHostVideoSettings* current,
                                       const PsxHostVideoSettings* boot, int live_capable);
// Tests: the pending launcher-settings video record (1 when one is pending).
int psx_menu_host_posted_launcher_video_for_tests(PsxHostVideoSettings* out);
// Tests: the pending posted video settings (1 when one is pending).
int psx_menu_host_posted_video_for_tests(PsxHostVideoSettings* out);
