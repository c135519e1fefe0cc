// The HD texture session's residency block for save states: which tracked
// VRAM uploads carry replacement textures, handed out with a save and
// handed back on its load so that replacements reappear at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 with a heap block (freed with free) in *blob and its size in *length;
// 0 with *blob null and *length 0 when nothing is resident (or no session).
int gpu_hd_textures_residency_save(uint8_t **blob, size_t *length);
// 1 when the tracking was restored from the block.
int gpu_hd_textures_residency_load(const uint8_t *data, size_t length);

#ifdef __cplusplus
}
#endif
