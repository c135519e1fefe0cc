// The debug server's table of host and machine services, with the neutral
// answers it keeps for every member the host leaves unset.

#include "debug/debug_host_services.h"

#include <cstdio>

#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"

namespace {

int refuse_slot(int) { return 0; }

void savestate_status_idle(char *buf, size_t size) {
    if (!buf || !size) return;
    std::snprintf(buf, size,
                  "\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1,"
                  "\"polls\":0,\"wait\":\"\"");
}

int none(void) { return 0; }
void nothing(void) {}
int refuse_name(const char *, int) { return 0; }
int refuse_mouse(float, float, int) { return 0; }
int refuse_pause(const char *) { return 0; }

void copy_answer_text(char *out, size_t n, const char *text) {
    if (!out || !n) return;
    std::snprintf(out, n, "%s", text);
}

int menu_host_unavailable(char *out, size_t n) {
    static const char text[] = "\"available\":false";
    // All or nothing: a cut member would break the reply's JSON.
    if (n < sizeof text) {
        if (out && n) out[0] = '\0';
        return 0;
    }
    copy_answer_text(out, n, text);
    return int(sizeof text - 1);
}

// Without the host: the renderer's live change alone.
unsigned resolution_apply_alone(int internal_resolution, int supersample) {
    const int code = internal_resolution == -2 ? g_video_internal_res : internal_resolution;
    return video_resolution_apply_live(code, internal_resolution == -2, supersample) ? 0u : 2u;
}

int toggles_unavailable(char, char *out, int n) {
    if (n > 0) copy_answer_text(out, size_t(n), "unavailable (debug tools not built)");
    return 0;
}

int refuse_disc(int) { return 0; }
int no_source(int) { return 0; }
const char *unknown_name(int) { return "unknown"; }
void ignore_input(int, int) {}

uint64_t tray_log_empty(const PsxDiscTrayEvent **out) {
    if (out) *out = nullptr;
    return 0;
}

int osd_image_none(uint32_t **pixels, int *w, int *h) {
    if (pixels) *pixels = nullptr;
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
}

void savestate_menu_closed(int *open, int *selected, int *has_unavailable) {
    if (open) *open = 0;
    if (selected) *selected = 0;
    if (has_unavailable) *has_unavailable = 0;
}

int launch_timings_none(PsxLaunchTimingRow *, int, uint64_t *total, uint64_t *overwritten) {
    if (total) *total = 0;
    if (overwritten) *overwritten = 0;
    return 0;
}

// Without a host tray there is no roster: every change is refused as such.
int tray_no_roster(int, int) { return 1; }

void fmv_config_defaults(uint32_t *auto_skip, uint32_t *total_table, uint32_t *movie_id, uint32_t *no_xa_hold,
                         const char **config_path) {
    if (auto_skip) *auto_skip = 0;
    if (total_table) *total_table = 0;
    if (movie_id) *movie_id = 0;
    if (no_xa_hold) *no_xa_hold = 4;
    if (config_path) *config_path = "(null)";
}

const DebugHostServices kNeutral = {
    .savestate_request_save = refuse_slot,
    .savestate_request_load = refuse_slot,
    .savestate_status_json = savestate_status_idle,
    .psx_rewind_enabled = none,
    .psx_rewind_is_open = none,
    .psx_rewind_title_blocked = none,
    .psx_rewind_snap_count = none,
    .psx_debug_push_host_key = refuse_name,
    .psx_debug_push_host_button = refuse_name,
    .psx_debug_push_host_mouse = refuse_mouse,
    .psx_host_pause_push = refuse_pause,
    .psx_host_pause_pop = nothing,
    .psx_host_pause_depth = none,
    .psx_debug_toggle_key = toggles_unavailable,
    .psx_debug_menu_host_json = menu_host_unavailable,
    .video_apply_resolution = resolution_apply_alone,
    .psx_runtime_menu_open = none,
    .psx_runtime_menu_close = nothing,
    .psx_runtime_menu_select_disc = refuse_disc,
    .psx_runtime_menu_insert = none,
    .psx_runtime_menu_input = ignore_input,
    .psx_runtime_menu_is_open = none,
    .psx_runtime_menu_selected_disc = none,
    .psx_disc_tray_log = tray_log_empty,
    .psx_disc_tray_mounted_disc = none,
    .host_osd_image = osd_image_none,
    .psx_savestate_menu_get_state = savestate_menu_closed,
    .psx_savestate_menu_overlay_image = osd_image_none,
    .psx_rewind_overlay_image = osd_image_none,
    .host_launch_timing_snapshot = launch_timings_none,
    .psx_disc_tray_cycle = tray_no_roster,
    .debug_get_fmv_config = fmv_config_defaults,
    .psx_disc_tray_origin_name = unknown_name,
    .psx_disc_tray_result_name = unknown_name,
    .mod_controller_source_present = no_source,
};

// clang-format off
#define DEBUG_HOST_SERVICE_MEMBERS(X) \
    X(savestate_request_save) \
    X(savestate_request_load) \
    X(savestate_status_json) \
    X(psx_rewind_enabled) \
    X(psx_rewind_is_open) \
    X(psx_rewind_title_blocked) \
    X(psx_rewind_snap_count) \
    X(psx_debug_push_host_key) \
    X(psx_debug_push_host_button) \
    X(psx_debug_push_host_mouse) \
    X(psx_host_pause_push) \
    X(psx_host_pause_pop) \
    X(psx_host_pause_depth) \
    X(psx_debug_toggle_key) \
    X(psx_debug_menu_host_json) \
    X(video_apply_resolution) \
    X(psx_runtime_menu_open) \
    X(psx_runtime_menu_close) \
    X(psx_runtime_menu_select_disc) \
    X(psx_runtime_menu_insert) \
    X(psx_runtime_menu_input) \
    X(psx_runtime_menu_is_open) \
    X(psx_runtime_menu_selected_disc) \
    X(psx_disc_tray_log) \
    X(psx_disc_tray_mounted_disc) \
    X(host_osd_image) \
    X(psx_savestate_menu_get_state) \
    X(psx_savestate_menu_overlay_image) \
    X(psx_rewind_overlay_image) \
    X(host_launch_timing_snapshot) \
    X(psx_disc_tray_cycle) \
    X(debug_get_fmv_config) \
    X(psx_disc_tray_origin_name) \
    X(psx_disc_tray_result_name) \
    X(mod_controller_source_present)
// clang-format on

#define COUNT_MEMBER(m) +1
// Every member is a pointer and every one is listed above.
static_assert(sizeof(DebugHostServices) == sizeof(void *) * (0 DEBUG_HOST_SERVICE_MEMBERS(COUNT_MEMBER)));
#undef COUNT_MEMBER

// Written at bring-up, before any reader runs; read by the emulation
// thread's commands and the crash handlers.
DebugHostServices s_services = kNeutral;

}  // namespace

extern "C" void debug_set_host_services(const DebugHostServices *services) {
    s_services = kNeutral;
    if (!services) return;
#define TAKE_MEMBER(m) \
    if (services->m) s_services.m = services->m;
    DEBUG_HOST_SERVICE_MEMBERS(TAKE_MEMBER)
#undef TAKE_MEMBER
}

extern "C" const DebugHostServices *debug_host_services(void) { return &s_services; }
