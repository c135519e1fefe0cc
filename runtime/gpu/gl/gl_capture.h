// The OpenGL counterpart of the software renderer's high-resolution display
// conversion: a rectangle of VRAM at the output scale into caller rows.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes (h x S) rows of (w x S) BGRA pixels with alpha 255, `stride` bytes
// apart, S the output scale; returns the pixel count, 0 for a bad request
// (null buffer, empty size, stride below S x w x 4). Rectangles OpenGL
// cannot supply come from the software conversion.
int gl_renderer_capture_display_hires(uint32_t *out, int stride, int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif
