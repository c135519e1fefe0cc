// The OpenGL renderer's high-resolution display read-back while that
// capture is not part of this build: nothing is read. The renderer's
// high-resolution display capture replaces this file.

#include "gpu/gl/gl_renderer_sync.h"

extern "C" int gl_renderer_read_display_hires(int, int, int, int, uint32_t *, int, int *, int *) { return 0; }
