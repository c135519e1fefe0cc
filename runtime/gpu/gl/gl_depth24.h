// The 24-bit display policy of the OpenGL backend: while the display scans
// out 24-bit pixels (movies) the CPU copy is authoritative, movie frames are
// not uploaded and the band GL has not seen is remembered; leaving the mode
// brings that band back onto GL and forgets the presented pictures.
#pragma once

#include "gpu/core/gpu.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_state.h"

namespace gl_detail {

extern GlDirtyRect s_d24_skip_fb;

// Enters or leaves the mode by what the display shows now.
void depth24_upload_policy(void);
// The policies the backend's drawing, VRAM and display operations run
// first: the 24-bit policy (one inline test, the work only when the display
// changed depth) and netplay's CPU authority (one test while it is held).
inline void depth24_policy_check() {
    if (s_raster_ok && (s_depth24_skip_up != 0) != ((g_gpu.display_depth & 1) != 0)) depth24_upload_policy();
    netplay_cpu_authority_check();
}
// Adds the current scan-out band (24-bit pixels are 1.5 words wide) to the
// band GL has not seen.
void depth24_mark_scanout_band(void);
// Whether a CPU-to-VRAM transfer is a movie frame over the scan-out band.
bool depth24_is_movie_frame(int x, int y, int w, int h);

}  // namespace gl_detail

#ifdef __cplusplus
extern "C" {
#endif
// Forgets what was presented (after a state load or a backend change):
// every present cell counts as changed, the stereo pair is dropped, and the
// presenter forgets its last picture (through the handler below).
void gl_renderer_invalidate_present(void);
// The presenter's part of forgetting: its last route, held frame and
// interpolation history, and the presents it forces next. Null: none.
void gl_renderer_set_present_forget(void (*forget)(void));
#ifdef __cplusplus
}
#endif
