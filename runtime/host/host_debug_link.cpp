// The host's side of the debug service table: the services of this program
// that the debug commands reach through it.

#include "host/host_debug_link.h"

#include "debug/debug_host_services.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_diag.h"
#include "host/host_disc_tray.h"
#include "host/host_globals.h"
#include "host/host_launch_timing.h"
#include "host/host_osd.h"
#include "host/host_pause.h"
#include "host/mod_controller_source.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"
#include "host/rewind.h"
#include "host/savestate_menu_overlay.h"
#include "host/savestate_requests.h"

#include <cstdio>
#include <new>

namespace {

// The process-wide launch-timing ring as rows of the debug table.
int launch_timing_rows(PsxLaunchTimingRow *out, int max, uint64_t *total, uint64_t *overwritten) {
    // A negative limit becomes 0 here, before the cast to unsigned below could turn it into a huge
    // count. A limit above the ring's slot count is cut to it, so the snapshot cannot be asked for
    // more records than the buffer allocated next can hold.
    if (max <= 0) max = 0;
    if (max > int(TessaryV4::kHostLaunchTimingSlots)) max = int(TessaryV4::kHostLaunchTimingSlots);
    // The buffer has the full ring size whatever the limit is. When the allocation fails the
    // function answers 0 rows and leaves total and overwritten unwritten, so a caller should set
    // both beforehand.
    auto *recs = new (std::nothrow) TessaryV4::HostLaunchTimingRecord[TessaryV4::kHostLaunchTimingSlots];
    if (!recs) return 0;
    const uint32_t n = host_launch_timing_snapshot(recs, uint32_t(max), total, overwritten);
    // With a null out no row is filled, yet the snapshot's count is still returned.
    for (uint32_t i = 0; i < n && out; ++i) {
        const TessaryV4::HostLaunchTimingRecord &r = recs[i];
        PsxLaunchTimingRow &row = out[i];
        // The row is cleared first, so a field that is not assigned below reads as zero instead of
        // whatever the caller's array held before.
        row = PsxLaunchTimingRow{};
        row.seq = r.seq;
        row.scope_id = r.scope_id;
        row.parent_id = r.parent_id;
        row.start_us = r.start_us;
        row.duration_us = r.duration_us;
        row.stage = int32_t(r.stage);
        // The table carries the stage both as a number and as text. The copies into the row's
        // fixed arrays are bounded by sizeof, so a longer name is cut but still ends with a
        // terminator.
        std::snprintf(row.stage_name, sizeof row.stage_name, "%s", host_launch_timing_stage_name(row.stage));
        row.ok = r.ok ? 1 : 0;
        row.labels_truncated = r.labels_truncated ? 1 : 0;
        std::snprintf(row.package, sizeof row.package, "%s", r.package);
        std::snprintf(row.feature, sizeof row.feature, "%s", r.feature);
    }
    delete[] recs;
    return int(n);
}

// Each out pointer may be null, so a caller can ask for a single value. The path is not copied:
// the pointer leads into the global string's own buffer, so it must not be freed and holds only
// until that string changes. An empty path is answered with the text "(null)", not with a null
// pointer.
void fmv_config(uint32_t *auto_skip, uint32_t *total_table, uint32_t *movie_id, uint32_t *no_xa_hold,
                const char **config_path) {
    if (auto_skip) *auto_skip = uint32_t(g_auto_skip_fmv);
    if (total_table) *total_table = g_fmv_skip_total_table;
    if (movie_id) *movie_id = g_fmv_skip_movie_id;
    if (no_xa_hold) *no_xa_hold = uint32_t(g_fmv_skip_no_xa_hold);
    if (config_path) *config_path = g_active_config_path.empty() ? "(null)" : g_active_config_path.c_str();
}

}  // namespace

void host_debug_link_install() {
    // Value-initialised, so an entry that is not assigned below is a null pointer and not garbage.
    // A service added to the table needs its own line here.
    DebugHostServices services{};
    services.savestate_request_save = savestate_request_save;
    services.savestate_request_load = savestate_request_load;
    services.savestate_status_json = savestate_status_json;
    services.psx_host_pause_push = psx_host_pause_push;
    services.psx_host_pause_pop = psx_host_pause_pop;
    services.psx_host_pause_depth = psx_host_pause_depth;
    services.host_osd_image = host_osd_image;
    services.psx_rewind_enabled = psx_rewind_enabled;
    services.psx_rewind_is_open = psx_rewind_is_open;
    services.psx_rewind_title_blocked = psx_rewind_title_blocked;
    services.psx_rewind_snap_count = psx_rewind_snap_count;
    services.psx_debug_push_host_key = psx_debug_push_host_key;
    services.psx_debug_push_host_button = psx_debug_push_host_button;
    services.psx_debug_push_host_mouse = psx_debug_push_host_mouse;
    services.psx_debug_toggle_key = psx_debug_toggle_key;
    services.psx_savestate_menu_get_state = psx_savestate_menu_get_state;
    services.psx_savestate_menu_overlay_image = psx_savestate_menu_overlay_image;
    services.psx_rewind_overlay_image = psx_rewind_overlay_image;
    // The adapter above is installed instead of the host's own snapshot function, because the
    // debug table uses its own row type and a signed limit.
    services.host_launch_timing_snapshot = launch_timing_rows;
    services.psx_disc_tray_cycle = psx_disc_tray_cycle;
    services.psx_disc_tray_log = psx_disc_tray_log;
    services.psx_disc_tray_mounted_disc = psx_disc_tray_mounted_disc;
    services.psx_disc_tray_origin_name = psx_disc_tray_origin_name;
    services.psx_disc_tray_result_name = psx_disc_tray_result_name;
    services.psx_debug_menu_host_json = psx_debug_menu_host_json;
    services.video_apply_resolution = psx_menu_host_apply_resolution;
    services.psx_runtime_menu_open = psx_runtime_menu_open;
    services.psx_runtime_menu_close = psx_runtime_menu_close;
    services.psx_runtime_menu_select_disc = psx_runtime_menu_select_disc;
    services.psx_runtime_menu_insert = psx_runtime_menu_insert;
    services.psx_runtime_menu_input = psx_runtime_menu_input;
    services.psx_runtime_menu_is_open = psx_runtime_menu_is_open;
    services.psx_runtime_menu_selected_disc = psx_runtime_menu_selected_disc;
    // The movie-skip settings are plain globals, so this entry goes through the adapter that
    // gathers them in one call.
    services.debug_get_fmv_config = fmv_config;
    services.mod_controller_source_present = mod_controller_source_present;
    debug_set_host_services(&services);
}
