// What the OpenGL renderer offers the HD texture session: its replacement
// texture cache queried and cleared, and the table that hands the session
// these and the renderer's mode and render-thread calls.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Deletes every replacement texture (after flushing the batches that may
// sample one).
void gl_renderer_clear_hd_texture_cache(void);
// 1 with the texture's size when the cache holds one for (key, revision).
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t revision, uint32_t *width, uint32_t *height);
// Fills the HD texture session's renderer table (bring-up).
void gl_attach_hd_texture_services(void);

#ifdef __cplusplus
}
#endif
