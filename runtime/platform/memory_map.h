#pragma once
// The process's own memory: its mapped regions as the kernel lists them
// (read with plain system calls into the caller's storage, so a fatal-signal
// handler can use it), and the code section of the executable image that
// holds a given function.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLAT_REGION_READ = 1,
    PLAT_REGION_WRITE = 2,
    PLAT_REGION_EXEC = 4,
    PLAT_REGION_FILE = 8,  // mapped from a file (an image or data file)
};

typedef struct PlatMemoryRegion {
    uintptr_t start, end;  // [start, end)
    uint32_t path_offset;  // into the map's path text; 0 for none
    uint16_t path_length;
    uint8_t flags;  // PLAT_REGION_*
} PlatMemoryRegion;

#define PLAT_MEMORY_MAP_REGIONS 16384
#define PLAT_MEMORY_MAP_PATH_BYTES (1u << 20)
#define PLAT_MEMORY_MAP_READ_BYTES 65536

// Storage for one reading of the map: large, meant to be static. Regions are
// in address order; consecutive regions of one file share their path text.
typedef struct PlatMemoryMap {
    uint32_t count;
    uint32_t path_used;
    PlatMemoryRegion regions[PLAT_MEMORY_MAP_REGIONS];
    char paths[PLAT_MEMORY_MAP_PATH_BYTES];
    char read_buffer[PLAT_MEMORY_MAP_READ_BYTES];
} PlatMemoryMap;

// Reads the current regions into map (regions past the capacity are left
// out). Allocates nothing, takes no lock; returns the count, 0 when the map
// cannot be read.
uint32_t plat_memory_map_read(PlatMemoryMap *map);

// The region holding addr, or null.
const PlatMemoryRegion *plat_memory_map_find(const PlatMemoryMap *map, uintptr_t addr);

// The region's path (NUL-terminated), "" for an anonymous region.
const char *plat_memory_map_path(const PlatMemoryMap *map, const PlatMemoryRegion *region);

// Where the file of a file-backed region is mapped from: the start of its
// lowest region. The region's own start for an anonymous region.
uintptr_t plat_memory_map_image_base(const PlatMemoryMap *map, const PlatMemoryRegion *region);

// The executable image (the program or a shared library) that holds
// function: its load address (addresses minus it are the image's own
// addresses) and its first section named ".text*", as offsets from the load
// address. When the file's section headers cannot be read, its executable
// segment stands in. Returns 1, or 0 when no image holds function. Reads the
// file: not for signal handlers.
int plat_image_text_range(const void *function, uintptr_t *load_address, uintptr_t *text_lo,
                          uintptr_t *text_hi);

#ifdef __cplusplus
}
#endif
