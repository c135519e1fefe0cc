// The OpenGL renderer's synchronisation services for the debug captures:
// bring the CPU copy of VRAM up to date with GL drawing, and wait for the
// render thread (which this build does not start, so there is nothing to
// wait for).

#include "gpu/gl/gl_renderer_sync.h"

#include "gpu/gl/gl_coherence.h"

extern "C" {

void gl_renderer_sync_cpu(void) { gl_detail::ensure_cpu(); }

void gl_renderer_render_thread_sync(const char *) {}

}  // extern "C"
