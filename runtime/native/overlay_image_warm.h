#pragma once
// Pre-mapping of small boot-time overlay modules on a background thread, so
// that the loader's first loads after boot find their files already mapped
// and do not stall the emulation thread on disk reads.

#include <atomic>
#include <cstdint>

// Modules queued for warm-up and not yet done; modules mapped so far.
extern std::atomic<int32_t> g_overlay_image_warm_pending;
extern std::atomic<int32_t> g_overlay_image_warm_loaded;

// At loader initialisation: reads PSX_OVERLAY_IMAGE_WARM (off when it
// starts with "0", "N" or "n"), sets the earliest warm-up time five seconds
// ahead and queues the small modules of the game's first text region (files
// the loader would trust under the cache root).
void overlay_image_warm_init(const char *cache_root);
// A queued warm-up of the cache entry is no longer wanted.
void overlay_image_warm_cancel(int cache_index);
// The loader has loaded the entry itself (or gave it up): the warm mapping
// goes.
void overlay_image_warm_release(int cache_index);
// The candidate table ran short: every warm mapping is given up, queued
// ones cancelled, and no new ones are made.
void overlay_image_warm_drop_all(void);
// Whether the warm images were dropped for capacity.
int overlay_image_warm_dropped(void);
