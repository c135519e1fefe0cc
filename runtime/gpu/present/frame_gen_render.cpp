// Frame generation joined to the OpenGL render thread: the executor's
// present records pass through the present step, the deadline tick runs
// the schedule, drawing-area records name the buffer the game draws into,
// and source notes are counted. The in-between picture has no drawing path
// here yet (the render thread records no command lists or triangle
// captures to replay or reproject), so the schedule runs without showing
// frames.
#include <SDL.h>

#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"
#include "gpu/present/frame_gen_warp.h"

namespace {

// The record being stepped and the route that shows it.
const RtPresentHead* s_head = nullptr;
GlRthPresentFn s_show = nullptr;

void show_payload(int op, const void*, std::uint32_t) {
    if (s_show && s_head) s_show(op, s_head);
}

int render_scale() { return gl_detail::s_hr_scale > 0 ? gl_detail::s_hr_scale : gl_detail::s_out_scale; }

FgStepEnv env_now() {
    RtStats st{};
    rt_get_stats(&st);
    return FgStepEnv{rt_backpressure_events(), st.frame_wait_ns,           rt_frames_ahead(),
                     gl_detail::s_rthm_wide_w, gl_detail::s_rthm_wide_off, 0};
}

int on_present(int op, const RtPresentHead* head, int stale, GlRthPresentFn show) {
    if (!g_fg.on.load()) return -1;
    s_head = head;
    s_show = show;
    const FgStepResult r = fg_present_step(op, head->params, int(head->count), head, sizeof *head, stale,
                                           rt_now_ns(), env_now());
    s_head = nullptr;
    if (r.deadline) rt_tick_at(r.deadline);
    return r.outcome == kFgDropped ? 0 : 1;
}

std::uint64_t on_tick(void*, std::uint64_t now) { return fg_tick(now, env_now()); }

void on_draw_area(int x1, int y1, int, int) {
    if (g_fg.on.load()) fg_note_draw_target(x1, y1);
}

void on_source_note(const int32_t*) { g_fg.src_triangles.fetch_add(1); }

const GlRthFrameGenHooks kHooks = {on_present, on_tick, on_draw_area, on_source_note};
// Switching off, or leaving reprojection, frees the reprojection's GL
// resources when a context is current.
void release() {
    if (SDL_GL_GetCurrentContext()) rp_free();
}

const FgRenderOps kOps = {show_payload, nullptr, nullptr, release, render_scale};

}  // namespace

void frame_gen_attach_render_thread(void) {
    fg_set_render_ops(&kOps);
    gl_rth_set_frame_gen_hooks(&kHooks);
}
