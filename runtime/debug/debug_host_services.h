// The services the debug server and the crash report ask of the host
// application above them (save-state requests, rewind, the host pause
// stack, injected host events, the menus, the disc tray, the on-screen
// display image). The host fills the table at
// bring-up with the services that exist; every member it leaves null keeps
// its neutral answer: nothing is queued, pushed, open, engaged or recorded.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One disc-tray event of the host's tray log.
typedef struct PsxDiscTrayEvent {
    uint64_t seq;
    uint64_t cycle;
    int32_t origin, requested, from, to, result, rewind_dropped;
} PsxDiscTrayEvent;

// One launch-timing record as the debug server reports it.
typedef struct PsxLaunchTimingRow {
    uint64_t seq, scope_id, parent_id, start_us, duration_us;
    int32_t stage;
    char stage_name[32];
    uint32_t ok, labels_truncated;
    char package[64];
    char feature[64];
} PsxLaunchTimingRow;

typedef struct DebugHostServices {
    // Save states: queue a slot's save or load (1 when queued), and the
    // service's status as JSON members without braces.
    int (*savestate_request_save)(int slot);
    int (*savestate_request_load)(int slot);
    void (*savestate_status_json)(char *buf, size_t size);

    // Rewind.
    int (*psx_rewind_enabled)(void);
    int (*psx_rewind_is_open)(void);
    int (*psx_rewind_title_blocked)(void);
    int (*psx_rewind_snap_count)(void);

    // Injected host events (1 when queued), the host pause stack and the
    // debug toggles.
    int (*psx_debug_push_host_key)(const char *scancode_name, int down);
    int (*psx_debug_push_host_button)(const char *button_name, int down);
    int (*psx_debug_push_host_mouse)(float x, float y, int wheel);
    int (*psx_host_pause_push)(const char *reason);
    void (*psx_host_pause_pop)(void);
    int (*psx_host_pause_depth)(void);
    int (*psx_debug_toggle_key)(char key, char *out, int n);

    // The in-game menu host (JSON members without braces), the runtime
    // disc menu and the disc tray.
    int (*psx_debug_menu_host_json)(char *out, size_t n);
    // The live change of the internal resolution (-2 automatic) and
    // supersampling; returns the restart bits (0x1 renderer, 0x2 scale or
    // resolution not applied, 0x4 threads, 0x8 refused during netplay).
    unsigned (*video_apply_resolution)(int internal_resolution, int supersample);
    int (*psx_runtime_menu_open)(void);
    void (*psx_runtime_menu_close)(void);
    int (*psx_runtime_menu_select_disc)(int n);
    int (*psx_runtime_menu_insert)(void);
    void (*psx_runtime_menu_input)(int button, int flags);
    int (*psx_runtime_menu_is_open)(void);
    int (*psx_runtime_menu_selected_disc)(void);
    uint64_t (*psx_disc_tray_log)(const PsxDiscTrayEvent **out);
    int (*psx_disc_tray_mounted_disc)(void);

    // The on-screen-display text image (0xAARRGGBB); 0 when there is none.
    int (*host_osd_image)(uint32_t **pixels, int *w, int *h);

    // The on-screen panels: the save-state menu's state and the images
    // (0xAARRGGBB) of the save-state menu and the rewind browser, 0 when the
    // panel is closed.
    void (*psx_savestate_menu_get_state)(int *open, int *selected, int *has_unavailable);
    int (*psx_savestate_menu_overlay_image)(uint32_t **pixels, int *w, int *h);
    int (*psx_rewind_overlay_image)(uint32_t **pixels, int *w, int *h);

    // Launch-timing records (newest min(max, held), oldest first); the
    // count copied, with the total ever recorded and the overwritten count.
    int (*host_launch_timing_snapshot)(struct PsxLaunchTimingRow *out, int max, uint64_t *total,
                                       uint64_t *overwritten);

    // The disc tray: switches to roster entry n (0 re-inserts the current
    // disc) for the given origin code and logs the change; returns the
    // result code (0 ok).
    int (*psx_disc_tray_cycle)(int n, int origin);

    // The movie auto-skip settings in force (each pointer may be null): the
    // switch, the skip tables' total and movie id, the hold without XA
    // audio, and the game description's path ("(null)" when none).
    void (*debug_get_fmv_config)(uint32_t *auto_skip, uint32_t *skip_total_table, uint32_t *skip_movie_id,
                                 uint32_t *no_xa_hold, const char **config_path);

    // The names of the disc tray's origin and result codes ("unknown" for
    // any other code).
    const char *(*psx_disc_tray_origin_name)(int code);
    const char *(*psx_disc_tray_result_name)(int code);

    // 1 when a mod's controller source is installed for the port (0 or 1).
    int (*mod_controller_source_present)(int port);
} DebugHostServices;

// Installs the services: each non-null member replaces the neutral one;
// null puts every neutral answer back. Called at bring-up, before the debug
// server starts and before a report can be written.
void debug_set_host_services(const DebugHostServices *services);

// The table in force; never null, every member set.
const DebugHostServices *debug_host_services(void);

#ifdef __cplusplus
}
#endif
