// The HD texture session's answer to one textured draw of the OpenGL
// renderer: how the renderer asks for a replacement image and gives it
// back, and the counts the session keeps of its use.
#pragma once

#include <stdint.h>

#include "textures/hd_texture_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero with an image for the draw (limits: u min, v min, u max, v max).
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int limits[4],
                                    uint32_t window_word, int semi_transparent, GpuHdTextureImage *image);
// Empties the record (also after a failed acquire).
void gpu_hd_textures_release_image(GpuHdTextureImage *image);
// A draw used a replacement texture.
void gpu_hd_textures_note_applied(void);
// The renderer uploaded (0) or evicted (1) a replacement texture.
void gpu_hd_textures_note_gl_cache(int kind);

#ifdef __cplusplus
}
#endif
