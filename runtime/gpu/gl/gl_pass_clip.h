// The render pass that drawing is narrowed to: while a pass runs, draws on
// the high-resolution VRAM surface and the band rows of the wide surfaces
// keep inside the pass's VRAM rectangle. The render-pass code reports the
// rectangle when a pass begins and ends.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A pass over VRAM [x, x + w) x [y, y + h) begins (active 1) or the pass
// ends (active 0; the rectangle is then ignored).
void gl_render_pass_clip(int active, int x, int y, int w, int h);

#ifdef __cplusplus
}

namespace gl_detail {

// Narrows an inclusive VRAM area (x1..x2, y1..y2) to the active pass's
// rectangle; unchanged when no pass runs. An area outside the pass comes
// back empty (x2 < x1 or y2 < y1).
void pass_clip_area(int *x1, int *y1, int *x2, int *y2);
// The same for the rows alone.
void pass_clip_rows(int *y1, int *y2);

}  // namespace gl_detail
#endif
