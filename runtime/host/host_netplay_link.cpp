// The host services netplay reaches through its table, and the run's
// netplay start record.

#include "host/host_netplay_link.h"

#include "host/savestate_blob.h"
#include "host/savestate_capture_ring.h"
#include "host/savestate_notices.h"
#include "host/savestate_requests.h"
#include "host/savestate_slots.h"
#include "mods/mod_netplay.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_status.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_rb.h"

void host_netplay_attach_services() {
    PsxNetplayHostServices s{};
    s.psx_capture_ring_save = psx_capture_ring_save;
    s.boot_state_load_buffer = boot_state_load_buffer;
    s.boot_state_last_vram_dirty_rows = boot_state_last_vram_dirty_rows;
    s.boot_state_last_vram_incremental = boot_state_last_vram_incremental;
    s.boot_state_walk_sections = boot_state_walk_sections;
    s.savestate_root_dir = savestate_root_dir;
    s.savestate_dir = savestate_dir;
    s.savestate_get_integrity = savestate_get_integrity;
    s.savestate_bios_token = savestate_bios_token;
    s.savestate_openbios_wordsum = savestate_openbios_wordsum;
    s.savestate_configure = savestate_configure;
    s.savestate_read_slot = savestate_read_slot;
    s.savestate_write_slot = savestate_write_slot;
    s.savestate_slot_compatible = savestate_slot_compatible;
    s.savestate_request_save_protocol = savestate_request_save_protocol;
    s.savestate_request_load_protocol = savestate_request_load_protocol;
    s.savestate_request_load_blob_protocol = savestate_request_load_blob_protocol;
    s.savestate_pending = savestate_pending;
    s.savestate_take_load_completed = savestate_take_load_completed;
    s.savestate_take_load_failed = savestate_take_load_failed;
    s.savestate_take_save_failed = savestate_take_save_failed;
    s.savestate_last_save_pc = savestate_last_save_pc;
    s.savestate_title_blocked = savestate_title_blocked;
    s.boot_state_check_buffer = boot_state_check_buffer;
    s.boot_state_vram_mirror_reset = boot_state_vram_mirror_reset;
    s.overlay_loader_clear_lazy_miss = overlay_loader_clear_lazy_miss;
    // The title netplay profile: whether it was committed, rollback and the
    // title's state digest.
    s.psx_mod_netplay_profile_uncommitted = [] {
        return psx_mod_netplay_profile() && !psx_mod_netplay_is_active() ? 1 : 0;
    };
    s.psx_mod_netplay_rollback_supported = psx_mod_netplay_rollback_supported;
    s.psx_mod_netplay_has_state_digest = psx_mod_netplay_has_state_digest;
    s.psx_mod_netplay_state_digest = psx_mod_netplay_state_digest;
    s.psx_mod_netplay_version = psx_mod_netplay_version;
    netplay_set_host_services(&s);
    // After a rollback load: forget the overlay loader's misses and let the
    // front end re-anchor audio and redraw from the restored state.
    PsxNetplayRbHostHooks rb{};
    rb.after_snap_load = [](CPUState*) {
        overlay_loader_clear_lazy_miss();
        psx_frontend_on_rb_snap_loaded();
    };
    // The self-check keeps overlay modules from loading while it records
    // and replays a window.
    rb.overlay_loader_set_load_freeze = overlay_loader_set_load_freeze;
    rb.overlay_loader_load_frozen = overlay_loader_load_frozen;
    rb.overlay_loader_registered_count = overlay_loader_registered_count;
    psx_netplay_rb_set_host_hooks(&rb);
}

PsxNetplayConfig& host_netplay_config() {
    static PsxNetplayConfig cfg = [] {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        return c;
    }();
    return cfg;
}
