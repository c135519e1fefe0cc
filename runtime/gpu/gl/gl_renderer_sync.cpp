// The OpenGL renderer's synchronisation service for the debug captures and
// state saves: bring the CPU copy of VRAM up to date with GL drawing, with
// exclusive GL access first while the render thread runs.

#include "gpu/gl/gl_renderer_sync.h"

#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_coherence.h"

namespace {
// The batch-flush sites of this read-back.
constexpr int kSiteSyncFlat = 3258, kSiteSyncTex = 3259;
}  // namespace

extern "C" {

// Nothing while another backend draws: the game then draws into the CPU
// copy itself, and a GL surface left from before is older than it.
void gl_renderer_sync_cpu(void) {
    if (gr_backend() != GR_OPENGL) return;
    gl_renderer_render_thread_sync("sync_cpu");
    gl_detail::ensure_cpu_at(kSiteSyncFlat, kSiteSyncTex);
}

}  // extern "C"
