// The GL sides of fills and VRAM-to-VRAM copies on the full-VRAM surface,
// and the growth of the scratch texture that copies stage through.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"

namespace gl_detail {

// Fills a rectangle that wraps at the VRAM edges, as up to four segments:
// colour and stencil bit 0 from the word (the GPU's fill command gives
// words with a clear mask bit). Grows the dirty boxes and records a "fill"
// event.
void gpu_fill_rect(int x, int y, int w, int h, uint16_t colour);
// One segment of a fill, in native pixels, with the colour in the surface's
// basis and the mask bit.
void fill_segment(int x, int y, int w, int h, float r, float g, float b, int mask);

// Copies a rectangle inside VRAM the way the console does: source and
// destination wrap at the VRAM edges, each row is read before it is
// written, rows already written are read by later rows when the rectangle
// moves down over itself, and the mask settings apply.
void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h);

// The stencil test of one of a copy's two passes (1: source texels without
// the mask bit, 2: with it) under the mask settings: with mask checking
// only pixels whose bit is clear are written; every written pixel's bit
// becomes the source's bit or the set-mask setting.
void copy_stencil_pass(int pass);

// Grows an RGBA8 scratch texture to at least need_w x need_h; refuses (one
// message per flag) above the GPU's limit or on a GL error.
bool stage_tex_grow(GLuint texture, int *width, int *height, int need_w, int need_h, const char *label,
                    int *refused_logged);
extern int s_scratch_refused_logged;

// How a copy of h rows from row sy to row dy is cut into bands that are
// each read whole before they are written (rows wrap at 512): one band
// unless the destination starts inside the source below its first row.
int copy_band_rows(int sy, int dy, int h);

}  // namespace gl_detail
