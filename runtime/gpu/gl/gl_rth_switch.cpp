// The render thread's switch: start and stop with the two CPU copies of
// VRAM, the exclusive-access guard, the per-frame boundary that hands
// exclusive access back when the thread may run again, the statistics as
// JSON, and the operation table the GPU front door uses for OpenGL.

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_frame_fences.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"

using namespace gl_detail;

namespace {

constexpr size_t kVramBytes = 1024 * 512 * sizeof(uint16_t);
uint64_t s_ring_bytes = 33554432;  // 32 MiB

// Appends to a JSON text while it fits; once something does not fit the
// whole text is refused.
struct JsonOut {
    char *buf;
    int size, len = 0;
    bool ok = true;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!ok) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size_t(size - len), fmt, ap);
        va_end(ap);
        if (n < 0 || n >= size - len) {
            ok = false;
            return;
        }
        len += n;
    }
};

// JSON text of a label: quotes and backslashes escaped, control
// characters left out.
void add_label(JsonOut &j, const char *s) {
    j.add("\"");
    for (; s && *s && j.ok; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\')
            j.add("\\%c", c);
        else if (c >= 0x20)
            j.add("%c", c);
    }
    j.add("\"");
}

}  // namespace

extern "C" {

const GpuBackendOps *gl_backend_get_current(void) { return s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }

void gl_renderer_render_thread_set_ring_bytes(uint64_t bytes) { s_ring_bytes = bytes; }

int gl_renderer_render_thread_start(int frames) {
    if (s_rth_on) return 1;
    if (!s_ctx || !s_raster_ok || !s_vram || !gl_rth_eligible()) return 0;
    auto *priv = static_cast<uint16_t *>(std::malloc(kVramBytes));
    if (!priv) return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    gl_renderer_make_current();
    flush_batches(kFlushSettings);
    flush_cpu_upload();

    std::memcpy(priv, s_vram, kVramBytes);
    s_rth_vram_pub = s_vram;
    s_rth_vram_priv = priv;
    rth_bind_vram(priv);
    rth_take_mirror();
    s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1;
    s_rth_frames = std::clamp(frames, 1, 8);
    s_rth_on = 1;
    rth_exec_reset();
    gl_rth_frame_gen_restart();

    RtConfig cfg{};
    cfg.ring_bytes = s_ring_bytes;
    cfg.frames_ahead = s_rth_frames;
    cfg.execute = gl_rth_exec;
    cfg.context_cb = gl_rth_ctx;
    cfg.context = nullptr;
    cfg.tick = gl_rth_frame_gen_tick();
    gl_pt_begin();
    if (rt_start(&cfg)) {
        gr_refresh_backend();
        return 1;
    }
    s_rth_on = 0;
    rth_bind_vram(s_rth_vram_pub);
    s_rth_vram_priv = nullptr;
    std::free(priv);
    gl_renderer_make_current();
    gl_pt_end();
    return 0;
}

void gl_renderer_render_thread_stop(void) {
    if (!s_rth_on) return;
    const int held = rt_held();
    rt_stop();
    gl_renderer_make_current();
    gl_pt_end();
    // Not held: the private copy holds the render thread's CPU-side
    // writes. Held: the public copy is in use and current already.
    if (!held) std::memcpy(s_rth_vram_pub, s_rth_vram_priv, kVramBytes);
    rth_bind_vram(s_rth_vram_pub);
    s_rth_on = 0;
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    gr_refresh_backend();
}

int gl_renderer_render_thread_active(void) { return s_rth_on; }

void gl_renderer_render_thread_sync(const char *label) { rth_enter_exclusive(label, 0); }

void gl_renderer_render_thread_sync_keep_public(const char *label) { rth_enter_exclusive(label, 1); }

void gl_renderer_render_thread_frame_boundary(void) {
    if (!s_rth_on) return;
    gl_rth_frame_gen_boundary();
    if (rt_held()) {
        if (gl_rth_eligible()) {
            // Drawing made directly while held is in the public copy; the
            // render thread goes on from there.
            std::memcpy(s_rth_vram_priv, s_rth_vram_pub, kVramBytes);
            rth_bind_vram(s_rth_vram_priv);
            rth_take_mirror();
            rt_release();
        }
    } else if (!gl_rth_eligible()) {
        rth_enter_exclusive("ineligible", 0);
    }
    // The render thread closes the frame: its measurement, and the fence
    // that bounds the frames in flight.
    if (!rt_held()) {
        if (void *p = rt_cmd_begin(RT_OP_FRAME_BOUNDARY, 0, 4)) {
            const float zero = 0.0f;
            std::memcpy(p, &zero, 4);
            rt_cmd_commit();
        }
    }
    rt_frame_end();
}

void gl_renderer_frame_end(void) {
    if (!s_ctx || SDL_GL_GetCurrentContext() != s_ctx) return;
    if (s_rth_on && !rt_held()) return;
    gl_frame_fence_mark();
}

int gl_renderer_render_thread_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    RtStats st{};
    rt_get_stats(&st);
    GlRthExecStats ex{};
    gl_rth_exec_stats(&ex);
    const auto ms = [](uint64_t ns) { return double(ns) / 1e6; };
    JsonOut j{buf, size};
    j.add("\"active\":%d,\"held\":%d,\"max_frames\":%d,", s_rth_on, rt_held(), s_rth_frames);
    j.add("\"records\":%llu,\"bytes\":%llu,", (unsigned long long)st.records, (unsigned long long)st.bytes);
    j.add("\"frames_produced\":%llu,\"frames_consumed\":%llu,", (unsigned long long)st.frames_produced,
          (unsigned long long)st.frames_consumed);
    j.add("\"presents\":%llu,\"presents_stale\":%llu,", (unsigned long long)ex.presents,
          (unsigned long long)ex.presents_stale);
    j.add("\"acquires\":%llu,\"releases\":%llu,\"oversize\":%llu,", (unsigned long long)st.acquires,
          (unsigned long long)st.releases, (unsigned long long)st.oversize_drops);
    j.add("\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,", (unsigned long long)st.frame_waits,
          ms(st.frame_wait_ns));
    j.add("\"ring_full_waits\":%llu,\"ring_full_ms\":%.3f,", (unsigned long long)st.ring_full_waits,
          ms(st.ring_full_wait_ns));
    j.add("\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,\"render_idle_ms\":%.3f,", ms(st.acquire_wait_ns),
          ms(st.execute_ns), ms(st.idle_ns));
    j.add("\"ring_high_water\":%llu,\"recent_acquires\":[", (unsigned long long)st.max_queued_bytes);
    RtAcquireEvent ev[16];
    const int n = rt_acquire_events(ev, 16);
    for (int i = 0; i < n; ++i) {
        j.add("%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":", i ? "," : "", (unsigned long long)ev[i].frame,
              double(ev[i].wait_ns) / 1e3);
        add_label(j, ev[i].label);
        j.add("}");
    }
    j.add("]");
    char pt[320];
    if (gl_renderer_present_thread_json(pt, int(sizeof pt)) > 0) j.add(",%s", pt);
    if (!j.ok) {
        buf[0] = '\0';
        return 0;
    }
    return j.len;
}

}  // extern "C"
