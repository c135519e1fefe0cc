// Per-triangle set-up with every precision enhancement off (no geometry
// correction, no perspective texturing, no native-wide rescue): each
// triangle is drawn from its integer vertices. The precise set-up replaces
// this file when it is built.

#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_render.h"

void prepare_precise_triangle(int, int, int, const int *, const int *) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (g_gpu_renderer_hooks.gl_renderer_pgxp_render_wanted()) gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle(int, int, int) {}
