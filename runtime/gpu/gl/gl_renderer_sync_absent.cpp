// The OpenGL renderer's read-back services while that renderer is not part
// of this build: there is nothing to synchronise or read. The OpenGL
// renderer replaces this file.

#include "gpu/gl/gl_renderer_sync.h"

extern "C" {
void gl_renderer_sync_cpu(void) {}
void gl_renderer_render_thread_sync(const char *) {}
int gl_renderer_read_display_hires(int, int, int, int, uint32_t *, int, int *, int *) { return 0; }
}
