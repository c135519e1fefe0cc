// The copy-out of the OpenGL renderer's scale state for diagnostics.

#include "gpu/gl/gl_scale_info.h"

#include <algorithm>
#include <cstring>

#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_scale.h"
#include "gpu/gl/gl_state.h"

using namespace gl_detail;

// Copies the renderer's scale globals into *out, which must not be null because it is cleared
// before the context check.
extern "C" int gl_renderer_scale_info(GlScaleInfo *out) {
    std::memset(out, 0, sizeof *out);
    if (!s_ctx) return 0;
    out->req_scale = s_req_scale;
    out->out_scale = s_out_scale;
    out->hr_scale = s_hr_scale;
    out->alloc_scale = s_hr_alloc;
    out->max_dim = s_gl_max_dim;
    // Full VRAM is 1024 pixels wide at 1x, so a 16384 limit allows scale 16.
    out->max_scale = s_gl_max_dim > 0 ? std::min(kGlMaxScale, s_gl_max_dim / 1024) : kGlMaxScale;
    out->clamp_reason = s_scale_clamp_reason;
    out->alloc_retries = s_scale_alloc_retries;
    out->budget_mib = int(s_vram_budget / 1048576ull);
    out->fbo_w = 1024 * s_hr_alloc;
    out->fbo_h = 512 * s_hr_alloc;
    out->windowed = s_hiw;
    if (s_hiw) {
        // The tile that holds the span the last present asked for, else the
        // first tile.
        int shown = -1;
        uint64_t bytes = 0;
        for (int i = 0; i < s_hiw_n; ++i) {
            // The first tile containing the whole span wins; the loop still runs on, since bytes
            // must cover every tile.
            if (shown < 0 && s_hiw_t[i].x0 <= s_hiw_last_x0 && s_hiw_last_x1 <= s_hiw_t[i].x1) shown = i;
            bytes += hiw_tile_bytes(s_hiw_t[i].x1 - s_hiw_t[i].x0, s_out_scale);
        }
        // With no tiles, shown stays -1 and the window position and size fields keep their zeros.
        if (shown < 0 && s_hiw_n > 0) shown = 0;
        if (shown >= 0) {
            const GlHiresTile &t = s_hiw_t[shown];
            out->window_x = t.x0;
            out->window_w = t.x1 - t.x0;
            out->window_fbo_w = (t.x1 - t.x0) * s_out_scale;
            out->window_fbo_h = 512 * s_out_scale;
        }
        out->window_grows = int(s_hiw_grows);
        out->window_tiles = s_hiw_n;
        // Dividing after summing keeps the fractions of a MiB that separate tiles would each lose.
        out->window_mib = int(bytes / 1048576ull);
    }
    return 1;
}
