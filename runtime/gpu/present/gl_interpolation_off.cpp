// Frame interpolation of the OpenGL present is not part of this build:
// suspending it does nothing and it never owns the present cadence. The
// frame interpolation replaces this file.

#include "gpu/present/gl_present.h"

extern "C" {
void gl_renderer_set_interpolation_suspended(int on) { (void)on; }
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
}
