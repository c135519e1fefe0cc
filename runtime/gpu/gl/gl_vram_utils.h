// Drivers of the VRAM utility programs: CPU VRAM rectangles uploaded onto
// the full-VRAM surface (mask bit kept in alpha and stencil), the surface
// packed back into 16-bit pixels and read into memory, and the mask-bit
// stencil plane rebuilt from a surface's colour.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"

// The RGBA8 form of 16-bit VRAM pixels: each 5-bit channel times 8, alpha
// 255 for the mask bit. `src_stride` in pixels; `out` holds w x h words.
void gl_vram_encode_rgba8(const uint16_t *src, int src_stride, int w, int h, uint32_t *out);

// The six corners (two triangles) of the native rectangle x..x+w, y..y+h.
void gl_vram_rect_vertices(int x, int y, int w, int h, float out[12]);

// Uploads the rectangle of the CPU VRAM copy onto the full-VRAM surface
// through the copy program, in two passes so that stencil bit 0 ends equal
// to each pixel's mask bit. With `ticks`, adds the performance-counter
// ticks spent converting, uploading the textures and blitting to
// ticks[0], ticks[1] and ticks[2].
void gl_vram_upload_rect(int x, int y, int w, int h, uint64_t *ticks = nullptr);

// Packs the rectangle of the full-VRAM surface into the native 16-bit VRAM
// texture, and reads the native texture's rectangle into `out` (w x h).
void gl_vram_pack_rect(int x, int y, int w, int h);
void gl_vram_read_raw(int x, int y, int w, int h, uint16_t *out);

// Rebuilds stencil bit 0 of the framebuffer `fbo` (colour attachment of
// w x h surface pixels) from the mask bit in its alpha.
void gl_vram_stencil_from_mask(GLuint fbo, int w, int h);
// The same for a rectangle of a target (clipped to it), in tiles of at most
// 2048 x 2048 staged through the scratch texture; returns the tiles drawn.
int gl_vram_stencil_from_mask_rect(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h);
// The full-VRAM surface's stencil made to follow the mask bits again: all of
// it at an output scale of 1, else the region drawn since the last rebuild.
void gl_vram_rebuild_mask_stencils(void);
