// Projected triangles on the OpenGL renderer: triangles given as vertices
// in homogeneous clip space (X, Y, W, U, V, R, G, B each), clipped against
// the near plane and the screen and drawn as a fan with perspective-correct
// texturing. On the emulation thread while the render thread runs they are
// queued as ring records.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The ring record's payload: the 192-byte vertex block, then the texture
// page, CLUT x and CLUT y (u16 each in the low half of a word), the raw
// flag, the semi-transparency mode and the perspective flag.
#define GL_PROJECTED_RECORD_BYTES 216

// 1 when projected triangles can be drawn now (see the definition for the
// rule on each thread).
int gl_renderer_projective_supported(void);
// texpage: 9 bits of the page word; clut_x in pixels; semi: 0..3, or -1
// when opaque; perspective: the perspective weights apply.
void gl_renderer_draw_projected_triangle(const double vertices[3][8], int texpage, int clut_x, int clut_y,
                                         int raw, int semi, int perspective);
// The direct draw, on the thread that holds the GL context (the render
// thread's executor runs records through it).
void gl_projected_triangle_direct(const double vertices[3][8], int texpage, int clut_x, int clut_y, int raw,
                                  int semi, int perspective);
// The record's payload decoded and drawn (bytes at least the record size).
void gl_projected_triangle_exec(const uint8_t *payload);

// A triangle too large for the GPU's own set-up that native-wide projection
// correction redraws (n non-zero): counted while a wide target is active.
// On the emulation thread while the render thread runs it is a record.
void gl_renderer_note_wide_triangle_recovery(int n);
uint64_t gl_renderer_wide_triangle_recovery_count(void);

#ifdef __cplusplus
}
#endif
