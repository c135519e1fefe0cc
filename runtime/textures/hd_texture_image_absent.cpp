// The HD texture session's draw service while the session is not part of
// this build: no draw has a replacement image. The HD texture session
// replaces this file.

#include <cstring>

#include "textures/hd_texture_image.h"

extern "C" {

int gpu_hd_textures_acquire_gl_draw(uint16_t, uint16_t, uint16_t, const int *, uint32_t, int,
                                    GpuHdTextureImage *image) {
    if (image) std::memset(image, 0, sizeof *image);
    return 0;
}

void gpu_hd_textures_release_image(GpuHdTextureImage *image) {
    if (image) std::memset(image, 0, sizeof *image);
}

void gpu_hd_textures_note_applied(void) {}

void gpu_hd_textures_note_gl_cache(int) {}

}  // extern "C"
