// The residency block while the HD texture session keeps none in this
// build: a save hands out nothing and a block is never restored. The
// session's diagnostics and residency replace this file.

#include "textures/hd_texture_residency.h"

extern "C" {

int gpu_hd_textures_residency_save(uint8_t **blob, size_t *length) {
    if (blob) *blob = nullptr;
    if (length) *length = 0;
    return 0;
}

int gpu_hd_textures_residency_load(const uint8_t *, size_t) { return 0; }

}  // extern "C"
