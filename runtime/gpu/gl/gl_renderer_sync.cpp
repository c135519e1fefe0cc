// The OpenGL renderer's synchronisation services for the debug captures:
// bring the CPU copy of VRAM up to date with GL drawing, and wait for the
// render thread (which this build does not start, so there is nothing to
// wait for).

#include "gpu/gl/gl_renderer_sync.h"

#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_coherence.h"

extern "C" {

// Nothing while another backend draws: the game then draws into the CPU
// copy itself, and a GL surface left from before is older than it.
void gl_renderer_sync_cpu(void) {
    if (gr_backend() == GR_OPENGL) gl_detail::ensure_cpu();
}

void gl_renderer_render_thread_sync(const char *) {}

}  // extern "C"
