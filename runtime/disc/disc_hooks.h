#pragma once
// Where the disc code meets services built above the machine: a mod plan's
// extra extent, patched sectors and CD-DA tracks (mod runtime), host timing
// spans (diagnostics) and the save-state slot naming that follows the
// selected disc (save states). The defaults stand for "no mod plan, no
// spans, one disc scope"; the owners replace their entries when they
// attach (the host's save states at start-up).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DiscHooks {
    // Mod runtime: the plan's appended extent (start 0 = none) and sectors,
    // patches over image sectors, and its own CD-DA tracks (count 0 = the
    // image's).
    uint32_t (*mod_runtime_disc_extent_start)(void);
    uint32_t (*mod_runtime_disc_sector_count)(uint32_t base);
    int (*mod_runtime_read_disc_extent)(uint32_t lba, int raw, uint8_t *out, uint32_t out_size);
    void (*mod_runtime_patch_disc_sector)(uint32_t lba, int raw, uint8_t *sector, uint32_t len);
    int (*mod_runtime_cdda_track_count)(void);
    uint32_t (*mod_runtime_cdda_track_start)(int track);
    int (*mod_runtime_read_cdda_sector)(uint32_t lba, uint8_t *out, uint32_t out_size, uint32_t *image_lba);

    // Diagnostics: host timing spans (kind 16 is a disc read).
    uint64_t (*host_span_begin)(void);
    void (*host_span_end)(int kind, uint64_t start, uint32_t argument);

    // Save states: the disc whose slots are in use.
    void (*savestate_set_disc_scope)(int disc);

    // Netplay: whether CD bisection lines are wanted, the simulation tick
    // and whether the tick is being re-simulated.
    int (*psx_netplay_cd_bisect_active)(void);
    uint32_t (*psx_netplay_sim_tick)(void);
    int (*psx_netplay_is_resimulating)(void);
} DiscHooks;

// Never holds a null entry.
extern DiscHooks g_disc_hooks;

#ifdef __cplusplus
}
#endif
