// The HD texture session's answer to one textured draw of the OpenGL
// renderer: the replacement image record, how the renderer asks for it
// and gives it back, and the counts the session keeps of its use.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTextureImageHandle HdTextureImageHandle;

// One replacement image. Texel (u, v) of the draw maps to image pixel
// ((u - origin_u) x width / span_u, (v - origin_v) x height / span_v).
typedef struct GpuHdTextureImage {
    const uint8_t *pixels;  // RGBA8 rows, top first; null when the renderer's cache holds the image
    uint32_t width;
    uint32_t height;
    uint32_t stride;    // bytes per row
    uint64_t key;       // identity inside one revision
    uint64_t revision;  // the session's pack generation
    int32_t origin_u;
    int32_t origin_v;
    uint32_t span_u;
    uint32_t span_v;
    uint32_t source;  // how the pixels are read (1..5); 0 without an image
    HdTextureImageHandle *handle;
} GpuHdTextureImage;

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
