#pragma once
// The overlay cache index (every module file of the running build's tag
// directories) and the lazy manifest index (every function of every indexed
// manifest, by guest address and by code page), with the scan that fills
// them. Emulation thread only.

#include <stdint.h>

#include "native/overlay_manifest.h"

#define OVERLAY_CACHE_IDX_CAP 4096
#define OVERLAY_LAZY_MAN_CAP 65536
#define OVERLAY_LAZY_LINK_CAP 524288
#define OVERLAY_LAZY_PAGES 2048

struct OverlayCacheEntry {
    uint32_t region;
    uint32_t tag;
    uint32_t segment;
    uint64_t write_time;  // last write, 100 ns units since the epoch
    int32_t function_count;
    int32_t indexed_count;
    uint8_t tier;  // 2 "gcc", 1 "tcc"
    uint8_t manifest_indexed;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;
    int32_t loaded_stamp;
    int32_t loaded;
    char path[768];
};

struct OverlayLazyManifest {
    int32_t cache_index;
    OverlayManifestEntry entry;
    int32_t gen_sum;
    uint8_t match_state;  // 255 unknown, 0 matches, 1 does not
    int32_t next_in_bucket;
    int32_t next_in_module;
};

// Where the cache is and which build's modules it reads: the cache root,
// the game id and the game configuration's overlay code-generation hash.
// Set by the overlay loader's initialisation before the first scan.
void overlay_cache_configure(const char *cache_root, const char *game_id, uint32_t config_hash);

// Full scan of the tag directories and rebuild of the lazy index.
void scan_cache_dir(void);
// Rebuilds the lazy manifest index from the cache index.
void rebuild_lazy_manifest_index(void);

int overlay_cache_entry_count(void);
// Index of the entry with that path, or -1.
int overlay_cache_find(const char *path);
// 1 when a module file may be loaded: it lies inside the cache root, is a
// regular file owned by this user that nobody else can write, and so is
// every folder from the root down to it.
int overlay_cache_module_trusted(const char *path);
// The same rule for a module under another cache root (the BIOS modules).
int cache_module_trusted_under(const char *path, const char *cache_root);
// 1 when path is among the loaded module paths.
int overlay_loaded_paths_contains(const char *path);
OverlayCacheEntry *overlay_cache_entry(int index);
// Forgets every indexed module (a new session or a test).
void overlay_cache_reset(void);

// The loader's last message (at most 255 characters) and how it is set.
const char *overlay_loader_last_msg(void);
void overlay_loader_set_msg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Module paths the loader has loaded (or found to duplicate a loaded pair);
// the lazy loader never chooses them again.
void overlay_loaded_paths_add(const char *path);
int overlay_loaded_paths_count(void);
void overlay_loaded_paths_reset(void);

// Lazy index records: count, one record, the overflow flag, and the first
// record whose physical address is the given one (-1 when none).
int overlay_lazy_record_count(void);
OverlayLazyManifest *overlay_lazy_record(int index);
int overlay_loader_lazy_manifest_overflow(void);
int overlay_lazy_find(uint32_t physical);
// Head of an address bucket and of a page's link list, and a link's record
// and successor (for walks by the loader).
int overlay_lazy_bucket_head(uint32_t address);
int overlay_lazy_page_head(uint32_t page);
int overlay_lazy_link_record(int link);
int overlay_lazy_link_next(int link);
int overlay_lazy_bundle_head(int cache_index);
// Bit of the exact-entry bitmap for a physical word address below 8 MiB.
int overlay_exact_entry_bit(uint32_t physical);
void overlay_exact_entry_set(uint32_t physical);

int lazy_man_matches(OverlayLazyManifest *record);
int lazy_is_loadable(int record, uint32_t region, uint32_t segment, uint32_t physical, int need_region);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t tag);
