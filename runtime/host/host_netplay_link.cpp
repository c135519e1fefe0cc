// The host services netplay reaches through its table, and the run's
// netplay start record.

#include "host/host_netplay_link.h"

#include "host/savestate_blob.h"
#include "host/savestate_capture_ring.h"
#include "netplay/netplay_host_services.h"

void host_netplay_attach_services() {
    PsxNetplayHostServices s{};
    s.psx_capture_ring_save = psx_capture_ring_save;
    s.boot_state_load_buffer = boot_state_load_buffer;
    s.boot_state_last_vram_dirty_rows = boot_state_last_vram_dirty_rows;
    s.boot_state_last_vram_incremental = boot_state_last_vram_incremental;
    s.boot_state_walk_sections = boot_state_walk_sections;
    // No title netplay profile exists: the absent answers (rollback
    // allowed, no title digest) stay.
    netplay_set_host_services(&s);
}

PsxNetplayConfig& host_netplay_config() {
    static PsxNetplayConfig cfg = [] {
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        return c;
    }();
    return cfg;
}
