// The OpenGL renderer's internal-scale controls: the live change (which
// also moves the ceiling), dynamic resolution on and off, a step below the
// ceiling now or at the next present (as a ring record while the render
// thread runs), and the statistics copy-out.

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/render_thread.h"

using namespace gl_detail;

namespace {

constexpr uint64_t kScale2Bytes = 4194304ull;

bool away_from_render_thread() { return s_rth_on && !rt_on_render_thread() && !rt_held(); }

// Queues the step for the render thread with the display as the emulation
// thread sees it; false when the ring did not take it.
bool queue_step(int scale) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    void *p = rt_cmd_begin(RT_OP_SCALE, 0, 24);
    if (!p) return false;
    const uint32_t words[6] = {uint32_t(scale),          info.disabled ? 1u : 0u, uint32_t(info.display_x),
                               uint32_t(info.display_y), uint32_t(info.width),    uint32_t(info.height)};
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    return true;
}

// Clamps to 1 .. ceiling and, away from the render thread, either queues
// the step (1 or 0 in *done) or takes exclusive access; returns the
// clamped scale.
int step_prepare(int scale, bool queue, int *done) {
    *done = -1;
    const int s = std::clamp(scale, 1, s_alloc_scale);
    if (!away_from_render_thread()) return s;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (info.depth24) {
        rth_enter_exclusive("depth24", 0);
        return s;
    }
    if (s == s_rthm_scale) {
        *done = 1;
        return s;
    }
    if (queue && queue_step(s)) {
        s_rthm_scale = s;
        *done = 1;
        return s;
    }
    if (queue) rth_enter_exclusive("dyn_step", 0);
    return s;
}

}  // namespace

extern "C" {

int gl_live_scale_clamp(int scale, int max_dim, uint64_t budget) {
    int n = scale < 2 ? 1 : std::min(scale, 32);
    while (n > 1) {
        const bool dim_ok = max_dim <= 0 || 1024LL * n <= max_dim;
        const bool budget_ok = budget == 0 || uint64_t(n) * n * kScale2Bytes <= budget;
        if (dim_ok && budget_ok) break;
        --n;
    }
    return n;
}

int gl_renderer_internal_scale_live_capable(void) {
    return (s_ctx && s_raster_ok && !s_hiw && !s_cpu_auth_dual) ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale) {
    if (!s_ctx) return 0;
    rth_enter_exclusive("set_internal_scale_live", 0);
    if (!s_ctx || !s_raster_ok || s_hiw || s_cpu_auth_dual || s_pass_active) return 0;
    const int n = gl_live_scale_clamp(scale, s_gl_max_dim, s_vram_budget);
    int prev = s_alloc_scale;
    if (prev == 0) {
        if (!dyn_resources()) return 0;
        prev = s_hr_scale;
    }
    s_alloc_scale = n;
    if (!dyn_apply(n) || s_hr_scale != n) {
        s_alloc_scale = prev;
        return 0;
    }
    s_dyn_pending = 0;
    s_rthm_scale = n;
    s_req_scale = n;
    return n;
}

void gl_renderer_set_dynamic_resolution(int on) {
    if (!s_ctx) {
        s_dyn_on = on ? 1 : 0;
        return;
    }
    rth_enter_exclusive("set_dynamic_resolution", 0);
    s_dyn_on = on ? 1 : 0;
    if (!s_raster_ok) return;
    if (on) {
        if (s_alloc_scale == 0 && !s_hiw && !s_cpu_auth_dual && s_hr_scale >= 2 && dyn_resources())
            s_alloc_scale = s_hr_scale;
    } else if (s_alloc_scale) {
        s_dyn_pending = s_alloc_scale;
    }
}

int gl_renderer_dynamic_resolution_ceiling(void) { return (s_dyn_on && s_raster_ok) ? s_alloc_scale : 0; }

int gl_renderer_step_internal_scale_now(int scale) {
    if (!s_alloc_scale || !s_raster_ok) return 0;
    int done = -1;
    const int s = step_prepare(scale, true, &done);
    if (done >= 0) return done;
    s_dyn_pending = 0;
    return (dyn_apply(s) && s_hr_scale == s) ? 1 : 0;
}

int gl_renderer_request_internal_scale(int scale) {
    if (!s_alloc_scale || !s_raster_ok) return 0;
    int done = -1;
    const int s = step_prepare(scale, true, &done);
    if (done >= 0) return done;
    s_dyn_pending = s == s_hr_scale ? 0 : s;
    return 1;
}

void gl_renderer_apply_pending_scale(void) {
    if (!s_dyn_pending) return;
    const int s = s_dyn_pending;
    s_dyn_pending = 0;
    dyn_apply(s);
}

void gl_renderer_dynres_stats(GlDynresStats *out) {
    if (!out) return;
    dyn_stats_copy(out);
    const int ceiling = s_dyn_on ? s_alloc_scale : 0;
    if (away_from_render_thread()) {
        out->level = s_raster_ok ? s_rthm_scale : 0;
        out->ceiling = s_raster_ok ? ceiling : 0;
        out->pending = 0;
    } else {
        out->level = s_raster_ok ? s_hr_scale : 0;
        out->ceiling = s_raster_ok ? ceiling : 0;
        out->pending = s_dyn_pending;
    }
}

}  // extern "C"
