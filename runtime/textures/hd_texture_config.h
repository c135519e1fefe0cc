// Configuring the HD texture session from a texture pack folder (which pack
// kind it is, preloading, carrying the tracking over a reload) and the
// session's diagnostics for the debug server and the mod runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Preloading: byte cap shared by both packs and threads used.
#define HD_TEXTURES_PRELOAD_CAP 536870912ull
#define HD_TEXTURES_PRELOAD_THREADS 4u

// Opens root (UTF-8) as a Hashes.ini or DuckStation-layout pack, preloads
// it when replacements are on, carries the upload tracking over when the
// active session has the same root, and makes it the active session. An
// empty root with both flags off ends the session. 1 success; 0 with the
// reason in message (when given), the active session untouched.
int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *message,
                              size_t message_size);
// Configures the active session's root and flags again.
int gpu_hd_textures_reload(char *message, size_t message_size);

// The session's state; the texts stay valid until the session ends.
typedef struct GpuHdTextureDiag {
    const char *root;
    int active;
    int replacements;
    int dump;    // 0 while a dump failure is latched
    int format;  // 1 Hashes.ini pack, 2 DuckStation layout only, 0 no session
    uint64_t draw_queries;
    uint64_t matched_draws;
    uint64_t ready_draws;
    uint64_t applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char *diagnostic;
    uint64_t pending_dump_sources;
    uint64_t composition_hits;
    uint64_t composition_builds;
    uint64_t composition_pixels;
    uint64_t gl_uploads;
    uint64_t gl_evictions;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
} GpuHdTextureDiag;

void gpu_hd_textures_get_diag(GpuHdTextureDiag *diag);
// The tracked uploads still covering VRAM word (x, y) as JSON objects.
int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char *out, size_t out_size);

#ifdef __cplusplus
}
#endif
