// Frame interpolation of the OpenGL present: the settings (rates, blend
// mode, suspension), the cadence ownership test, the diagnostics, and the
// presenter that shows in-between pictures blended from the two newest
// captured guest frames on the present schedule. Runs on the thread that
// holds the GL context; the render thread stays parked while interpolation
// is on, so the captures and presents happen on the emulation thread.

#include "gpu/present/gl_interpolation.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/openxr_bridge.h"
#include "gpu/present/gl_pass_generations.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/host_ledger.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"

using namespace gl_detail;

namespace gl_present_detail {

double s_interp_host_hz = 0.0, s_interp_target_hz = 0.0, s_interp_source_hz = 0.0;
int s_interp_blend_mode = 0, s_interp_hold = 0, s_interp_suspended = 0, s_interp_diag = 0;
uint64_t s_interp_swaps = 0;

namespace {

const char* mode_text(int mode) {
    return mode == 1   ? "change-adaptive blend"
           : mode == 2 ? "hold, in-between frames from render passes"
                       : "linear blend";
}

bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

void bind_linear(GLuint tex, bool linear) {
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// Waits for a deadline of the present schedule (at most a second ahead).
uint64_t wait_until(uint64_t deadline, uint64_t freq) { return psx_host_wait_until(deadline, freq, freq); }

}  // namespace

void interp_history_reset() {
    interp_reset();
    frame_interpolation_schedule_reset(&s_interp_schedule);
}

namespace {

int s_interp_xr_gated = 0;

// A headset session owns the cadence while it runs; its start or end
// leaves history that belongs to the other presenter, so it is dropped.
bool xr_session_gates() {
    const int xr = psx_openxr_session_active() ? 1 : 0;
    if (xr != s_interp_xr_gated) {
        s_interp_xr_gated = xr;
        interp_history_reset();
    }
    return xr != 0;
}

}  // namespace

int interp_take_present(GLuint fbo, int sx, int sy, int w, int h, int smooth, int force_4_3, int source_path,
                        int origin_x, int origin_y, int dirty) {
    if (!s_interp_enabled) return 0;
    if (xr_session_gates() || s_interp_suspended || !fbo || w <= 0 || h <= 0) return 0;
    present_latch_frame_counts();
    const int r =
        interp_capture(fbo, sx, sy, w, h, smooth, force_4_3, source_path, origin_x, origin_y, dirty);
    if (r == 2) {
        // The new capture is what a held screen shows again.
        s_hold_kind = 2;
        s_hold_image = {int32_t(s_interp_tex[s_interp_cur]), s_interp_w, s_interp_h};
        s_hold_force_4_3 = force_4_3 ? 1 : 0;
        s_hold_linear = smooth ? 1 : 0;
    } else {
        hold_capture_native_fbo(fbo, sx, sy, w, h, force_4_3, smooth);
    }
    interp_present_source_interval();
    if (s_force_present_remaining > 0) --s_force_present_remaining;
    s_last_present_path = source_path == 1 ? 1 : 0;
    return 1;
}

int interp_take_vram_present(int x, int y, int w, int h, int smooth, int force_4_3, int dirty) {
    if (!s_interp_enabled || s_interp_suspended) return 0;
    GLuint fbo = s_hiw ? 0 : s_hr_fbo;
    int sx = x;
    if (s_hiw) {
        GLuint tex = s_hr_tex;
        float tw = 0, th = 0;
        int scale = 1;
        hiw_present_source(x, w, &tex, &tw, &th, &sx, &scale);
        for (int i = 0; i < s_hiw_n; ++i)
            if (s_hiw_t[i].tex == tex && tex != s_hr_tex) fbo = s_hiw_t[i].fbo;
    }
    return interp_take_present(fbo, sx, y, w, h, smooth, force_4_3, 0, x, y, dirty);
}

void interp_present_source_interval() {
    const uint64_t freq = psx_host_frequency();
    if (!frame_interpolation_schedule_begin_phase(&s_interp_schedule, double(psx_host_counter()),
                                                  double(freq), s_interp_source_hz, s_interp_target_hz,
                                                  s_interp_phase_lo, s_interp_phase_hi))
        return;
    // A render-pass generation rendered for this frame is shown from here.
    pass_gen_promote();
    uint64_t deadline = 0;
    float alpha = 0.0f;
    // The time this source frame spent waiting and presenting, for the
    // render-pass planner's budget.
    uint64_t idle = 0, present = 0;
    while (frame_interpolation_schedule_next(&s_interp_schedule, double(psx_host_counter()), &deadline,
                                             &alpha)) {
        idle += wait_until(deadline, freq);
        g_present_diag_hooks.latency_ring_mark(2);
        const uint64_t pair_t0 = psx_host_counter();
        const bool drawn = pass_gen_present(deadline) ||
                           interp_present_pair(s_interp_tex[s_interp_prev], s_interp_tex[s_interp_cur],
                                               s_interp_hold ? 1.0f : alpha, s_interp_blend_mode);
        if (drawn) present += psx_host_counter() - pair_t0;
        g_present_diag_hooks.latency_ring_mark(3);
    }
    idle += wait_until(frame_interpolation_schedule_end(&s_interp_schedule), freq);
    // Only the waits: the blended presents between them are counted each
    // on its own, without the time their swaps were blocked.
    host_ledger_add(kLedgerInterpWaitTicks, idle);
    gl_renderer_pass_note_present_interval(idle, present);

    // The cadence line of PSX_GL_INTERP_DIAG, every five seconds or more.
    static bool started = false;
    static uint64_t t0 = 0, captures0 = 0, swaps0 = 0;
    const uint64_t now = psx_host_counter();
    if (!started) {
        started = true;
    } else if (!s_interp_diag || freq == 0 || now - t0 < 5 * freq) {
        return;
    } else {
        const double secs = double(now - t0) / double(freq);
        psx_message_out("GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)",
                        double(s_interp_captures - captures0) / secs, double(s_interp_swaps - swaps0) / secs);
    }
    t0 = now;
    captures0 = s_interp_captures;
    swaps0 = s_interp_swaps;
}

int interp_present_pair(GLuint prev_tex, GLuint curr_tex, float alpha, int blend_mode) {
    if (!s_ctx || !s_interp_enabled || !gl_renderer_interpolation_owns_cadence() || s_interp_valid <= 0 ||
        !s_interp_prog)
        return 0;
    const uint64_t t0 = psx_host_counter();
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const GlPresentFit f = s_interp_force_4_3 ? gl_present_fit(ww, wh, 4, 3)
                                              : gl_present_fit(ww, wh, s_aspect_num, s_aspect_den);
    const bool boxed = letterboxed(f, ww, wh);
    present_begin_window(ww, wh, boxed);
    if (s_bezel_tex && ww > 0 && wh > 0 && boxed) present_bezel(ww, wh);

    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(f.dx, f.dy, f.vw, f.vh);
    const bool linear = s_interp_linear == 1;
    p_glActiveTexture(GL_TEXTURE0);
    bind_linear(prev_tex, linear);
    p_glActiveTexture(GL_TEXTURE1);
    bind_linear(curr_tex, linear);
    p_glUseProgram(s_interp_prog);
    const InterpUniforms& u = s_interp_u;
    uniform1i(u.prev, 0);
    uniform1i(u.curr, 1);
    uniform1f(u.alpha, alpha);
    uniform1i(u.blend_mode, blend_mode);
    uniform1f(u.gamma, s_present_gamma);
    // Captures keep VRAM row 0 in texture row 0: the top of the picture.
    if (u.uv_rect >= 0) p_glUniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, s_interp_src_h,
                         s_interp_src_h, f.vh);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);

    pres_record(4, 0, 0, s_interp_w, s_interp_h, f.dx, f.dy, f.vw, f.vh);
    s_dyn_last_swap_ticks = 0;
    gl_swap_with_osd();
    ++s_interp_swaps;
    // The host cost of the blend for dynamic resolution: the swap's blocked
    // time is the swap's own, counted there.
    const uint64_t cost = psx_host_counter() - t0;
    gl_renderer_pass_note_present_cost(cost);
    host_ledger_add(kLedgerInterpPairs, 1);
    if (s_dyn_last_swap_ticks < cost) host_ledger_add(kLedgerInterpPairTicks, cost - s_dyn_last_swap_ticks);
    return 1;
}

}  // namespace gl_present_detail

using namespace gl_present_detail;

extern "C" {

void gl_renderer_set_interpolation(int enable, double host_hz, double target_hz, double source_hz, int mode) {
    gl_renderer_render_thread_sync("set_interpolation");
    double target = target_hz > 0 ? target_hz : host_hz;
    if (target < source_hz) target = source_hz;
    const bool on = enable && std::isfinite(source_hz) && std::isfinite(target) && source_hz >= 1 &&
                    source_hz <= 1000 && target >= source_hz && target <= 1000;
    s_interp_diag = env_flag("PSX_GL_INTERP_DIAG") ? 1 : 0;
    const double new_target = on ? target : 0.0, new_source = on ? source_hz : 0.0;
    if ((on ? 1 : 0) != s_interp_enabled || new_target != s_interp_target_hz ||
        new_source != s_interp_source_hz)
        interp_history_reset();
    gl_rth_set_interpolation(on ? 1 : 0);
    s_interp_host_hz = host_hz;
    s_interp_blend_mode = mode == 1 ? 1 : 0;
    s_interp_hold = mode == 2 ? 1 : 0;
    s_interp_target_hz = new_target;
    s_interp_source_hz = new_source;
    if (on) {
        psx_message_out(
            "GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render "
            "thread "
            "(%s; no motion vectors)",
            target, source_hz, mode_text(mode));
    } else {
        psx_message_out("GL temporal frame blending disabled (host %.1f Hz)", host_hz);
    }
}

int gl_renderer_set_interpolation_blend(int mode) {
    gl_renderer_render_thread_sync("set_interpolation_blend");
    s_interp_blend_mode = mode == 1 ? 1 : 0;
    s_interp_hold = mode == 2 ? 1 : 0;
    return s_interp_hold;
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    // Only CPU state changes here, and the render thread never reads it
    // (it stays parked while interpolation is on), so no access is taken.
    const int s = suspended ? 1 : 0;
    if (s != s_interp_suspended) interp_history_reset();
    s_interp_suspended = s;
}

int gl_renderer_interpolation_owns_cadence(void) {
    if (!s_ctx || !s_interp_enabled) return 0;
    if (xr_session_gates()) return 0;
    return s_interp_suspended ? 0 : 1;
}

void gl_renderer_interpolation_source_diag(int* source, int* flip_interval, uint64_t* captures,
                                           uint64_t* duplicates) {
    gl_renderer_render_thread_sync("interpolation_source_diag");
    if (source) *source = s_interp_source;
    if (flip_interval) *flip_interval = int(s_interp_flip.flip_interval);
    if (captures) *captures = s_interp_captures;
    if (duplicates) *duplicates = s_interp_duplicates;
}

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz,
                                    double* target_hz, uint64_t* swaps) {
    gl_renderer_render_thread_sync("interpolation_diag");
    if (enabled) *enabled = s_interp_enabled;
    if (suspended) *suspended = s_interp_suspended;
    if (valid) *valid = s_interp_valid;
    if (host_hz) *host_hz = s_interp_host_hz;
    if (target_hz) *target_hz = s_interp_target_hz;
    if (swaps) *swaps = s_interp_swaps;
}

}  // extern "C"
