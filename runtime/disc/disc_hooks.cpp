// The disc code's table of services above the machine, with its defaults:
// no mod plan (no extent, patches or CD-DA tracks), no timing spans, and a
// disc change that leaves the save-state slots alone.
// savestate_attach_machine_hooks fills the slot scope, the mod runtime will
// replace its entries, and debug_attach_machine_hooks fills the timing spans.

#include "disc/disc_hooks.h"

namespace {

uint32_t no_extent(void) { return 0; }
uint32_t image_sectors(uint32_t base) { return base; }
int no_extent_read(uint32_t, int, uint8_t *, uint32_t) { return 0; }
void no_patch(uint32_t, int, uint8_t *, uint32_t) {}
int no_tracks(void) { return 0; }
uint32_t no_track_start(int) { return 0; }
int no_cdda_read(uint32_t, uint8_t *, uint32_t, uint32_t *) { return 0; }
uint64_t no_span(void) { return 0; }
void no_span_end(int, uint64_t, uint32_t) {}
void same_scope(int) {}
int no_bisect(void) { return 0; }
uint32_t no_tick(void) { return 0; }

}  // namespace

extern "C" {

DiscHooks g_disc_hooks = {
    .mod_runtime_disc_extent_start = no_extent,
    .mod_runtime_disc_sector_count = image_sectors,
    .mod_runtime_read_disc_extent = no_extent_read,
    .mod_runtime_patch_disc_sector = no_patch,
    .mod_runtime_cdda_track_count = no_tracks,
    .mod_runtime_cdda_track_start = no_track_start,
    .mod_runtime_read_cdda_sector = no_cdda_read,
    .host_span_begin = no_span,
    .host_span_end = no_span_end,
    .savestate_set_disc_scope = same_scope,
    .psx_netplay_cd_bisect_active = no_bisect,
    .psx_netplay_sim_tick = no_tick,
    .psx_netplay_is_resimulating = no_bisect,
};

}  // extern "C"
