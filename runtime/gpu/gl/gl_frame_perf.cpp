// Per-frame performance samples of the OpenGL renderer (timer queries and
// steady-clock stamps) and their aggregates.

#include "gpu/gl/gl_frame_perf.h"

#include <chrono>
#include <cstring>

#include "gpu/core/gpu_diag.h"
#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"

namespace {

constexpr uint32_t kInFlight = 8;  // frames whose timestamps may be pending

struct GlPerfSample {
    double total_ms, emu_ms, present_ms, scene_gpu_ms, present_gpu_ms;
    uint32_t prims, tex_prims, batches;
    uint8_t wide;
};

struct GlPerfFrame {
    GlPerfSample s;
    bool has_scene;  // the frame before was sampled: its end starts this scene
};

// Each sampled present writes two GPU timestamps, at its start and after
// its swap: the present's GPU time lies between them, the scene's between
// the previous present's end and this one's start. Timestamps are never
// "active" queries, so they stay clear of the render thread's and frame
// generation's elapsed-time queries and leave nothing open when the
// context changes hands or goes.
struct GlPerfState {
    int qok = -1;  // timer queries: -1 not asked yet, 0 unavailable, 1 usable
    GLuint begin_q[kInFlight], end_q[kInFlight];
    GlPerfFrame frames[kInFlight];
    uint64_t head = 0, tail = 0;   // frames sampled, frames collected
    bool open = false;             // a present's start was stamped
    bool chained = false;          // the last present was sampled to its end
    uint64_t last_end_gpu_ns = 0;  // end stamp of the newest collected frame
    uint64_t last_end_ns = 0, begin_ns = 0;
    uint64_t draws_seen = 0, textured_seen = 0, batches_seen = 0;
    GlPerfSample ring[GL_FRAME_PERF_SAMPLES];
    uint64_t total = 0;
};

GlPerfState s_glperf;

uint64_t glperf_now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

double glperf_ms(uint64_t ns) { return double(ns) / 1e6; }

bool glperf_queries_usable() {
    GlPerfState &p = s_glperf;
    if (p.qok < 0) {
        p.qok = (p_glGenQueries && p_glQueryCounter && p_glGetQueryObjectui64v) ? 1 : 0;
        if (p.qok) {
            p_glGenQueries(GLsizei(kInFlight), p.begin_q);
            p_glGenQueries(GLsizei(kInFlight), p.end_q);
        }
    }
    return p.qok == 1;
}

// Moves the frames whose timestamps arrived into the sample ring, oldest
// first; stops at the first one still pending.
void glperf_collect() {
    GlPerfState &p = s_glperf;
    while (p.tail != p.head) {
        const uint32_t slot = uint32_t(p.tail % kInFlight);
        GlPerfFrame &f = p.frames[slot];
        GLuint64 avail = 0;
        p_glGetQueryObjectui64v(p.end_q[slot], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) return;
        GLuint64 begin_ts = 0, end_ts = 0;
        p_glGetQueryObjectui64v(p.begin_q[slot], GL_QUERY_RESULT, &begin_ts);
        p_glGetQueryObjectui64v(p.end_q[slot], GL_QUERY_RESULT, &end_ts);
        f.s.present_gpu_ms = end_ts > begin_ts ? glperf_ms(end_ts - begin_ts) : 0;
        f.s.scene_gpu_ms =
            f.has_scene && begin_ts > p.last_end_gpu_ns ? glperf_ms(begin_ts - p.last_end_gpu_ns) : 0;
        p.last_end_gpu_ns = end_ts;
        p.ring[p.total % GL_FRAME_PERF_SAMPLES] = f.s;
        ++p.total;
        ++p.tail;
    }
}

// The frame in flight is given up (its times are not trusted); the next
// present starts a fresh chain.
void glperf_abandon() {
    GlPerfState &p = s_glperf;
    p.open = false;
    p.chained = false;
    p.last_end_ns = 0;
}

bool glperf_threads_running() {
    return gl_renderer_render_thread_active() || gl_renderer_present_thread_active();
}

}  // namespace

extern "C" {

void gl_frame_perf_present_begin(void) {
    GlPerfState &p = s_glperf;
    if (glperf_threads_running() || !glperf_queries_usable()) return glperf_abandon();
    const uint64_t now = glperf_now_ns();
    // A present that never finished: its frame is dropped.
    if (p.open) glperf_abandon();
    if (p.head - p.tail >= kInFlight) {
        glperf_collect();
        if (p.head - p.tail >= kInFlight) return glperf_abandon();  // results late: no sample
    }
    const uint32_t slot = uint32_t(p.head % kInFlight);
    GlPerfFrame &f = p.frames[slot];
    std::memset(&f, 0, sizeof f);
    f.has_scene = p.chained;
    f.s.emu_ms = p.last_end_ns ? glperf_ms(now - p.last_end_ns) : 0;
    p_glQueryCounter(p.begin_q[slot], GL_TIMESTAMP);
    p.open = true;
    p.begin_ns = now;
}

void gl_frame_perf_present_end(int wide) {
    GlPerfState &p = s_glperf;
    if (!p.open) return;
    if (glperf_threads_running()) return glperf_abandon();
    p_glQueryCounter(p.end_q[p.head % kInFlight], GL_TIMESTAMP);
    const uint64_t now = glperf_now_ns();
    GlPerfFrame &f = p.frames[p.head % kInFlight];
    f.s.total_ms = p.last_end_ns ? glperf_ms(now - p.last_end_ns) : glperf_ms(now - p.begin_ns);
    f.s.present_ms = glperf_ms(now - p.begin_ns);
    uint64_t draws = 0, textured = 0;
    gpu_get_draw_counts(&draws, &textured);
    f.s.prims = uint32_t(draws - p.draws_seen);
    f.s.tex_prims = uint32_t(textured - p.textured_seen);
    f.s.batches = uint32_t(gl_detail::s_batch_total - p.batches_seen);
    f.s.wide = wide ? 1 : 0;
    p.draws_seen = draws;
    p.textured_seen = textured;
    p.batches_seen = gl_detail::s_batch_total;
    ++p.head;
    p.last_end_ns = now;
    p.open = false;
    p.chained = true;
    glperf_collect();
}

void gl_frame_perf_reset(void) {
    GlPerfState &p = s_glperf;
    // Queries belong to the context that made them; a new context asks again.
    p.qok = -1;
    p.head = p.tail = 0;
    p.open = p.chained = false;
    p.last_end_gpu_ns = 0;
    p.last_end_ns = 0;
    p.total = 0;
}

uint32_t gl_renderer_perf_aggregate(int kind, GlPerfAggregate *out) {
    // The render thread writes the samples while it runs.
    gl_renderer_render_thread_sync("perf_aggregate");
    GlPerfAggregate a{};
    const GlPerfState &p = s_glperf;
    const uint64_t held = p.total < GL_FRAME_PERF_SAMPLES ? p.total : GL_FRAME_PERF_SAMPLES;
    for (uint64_t i = p.total - held; i < p.total; ++i) {
        const GlPerfSample &s = p.ring[i % GL_FRAME_PERF_SAMPLES];
        if (kind >= 0 && int(s.wide) != kind) continue;
        ++a.n;
        a.total_ms_avg += s.total_ms;
        a.emu_cpu_ms_avg += s.emu_ms;
        a.present_wall_ms_avg += s.present_ms;
        a.scene_gpu_ms_avg += s.scene_gpu_ms;
        a.present_gpu_ms_avg += s.present_gpu_ms;
        a.prims_avg += s.prims;
        a.batches_avg += s.batches;
        if (s.total_ms > a.total_ms_max) a.total_ms_max = s.total_ms;
        if (s.scene_gpu_ms > a.scene_gpu_ms_max) a.scene_gpu_ms_max = s.scene_gpu_ms;
        if (s.present_gpu_ms > a.present_gpu_ms_max) a.present_gpu_ms_max = s.present_gpu_ms;
    }
    if (a.n) {
        const double n = a.n;
        a.total_ms_avg /= n;
        a.emu_cpu_ms_avg /= n;
        a.present_wall_ms_avg /= n;
        a.scene_gpu_ms_avg /= n;
        a.present_gpu_ms_avg /= n;
        a.prims_avg /= n;
        a.batches_avg /= n;
    }
    if (out) *out = a;
    return a.n;
}

uint64_t gl_renderer_perf_prim_split(double *tex_share) {
    gl_renderer_render_thread_sync("perf_prim_split");
    const GlPerfState &p = s_glperf;
    const uint64_t held = p.total < GL_FRAME_PERF_SAMPLES ? p.total : GL_FRAME_PERF_SAMPLES;
    uint64_t prims = 0, tex = 0;
    for (uint64_t i = p.total - held; i < p.total; ++i) {
        prims += p.ring[i % GL_FRAME_PERF_SAMPLES].prims;
        tex += p.ring[i % GL_FRAME_PERF_SAMPLES].tex_prims;
    }
    if (tex_share) *tex_share = prims ? double(tex) / double(prims) : 0.0;
    return prims;
}

void gl_renderer_scene_prim_counts(uint64_t *prims, uint64_t *tex_prims) {
    gl_renderer_render_thread_sync("scene_prim_counts");
    if (prims) *prims = gl_detail::s_scene_prims;
    if (tex_prims) *tex_prims = gl_detail::s_scene_prims_tex;
}

void gl_renderer_batch_diag(uint64_t out[9]) {
    if (!out) return;
    out[0] = gl_detail::s_batch_total;
    for (int i = 0; i < 8; ++i) out[1 + i] = gl_detail::s_batch_reason[i];
}

}  // extern "C"
