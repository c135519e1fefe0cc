// The render thread's record executor: decodes each ring record and runs
// it on the direct OpenGL backend, drops a present that arrives while the
// render thread lags two frames behind, runs deferred framebuffer peeks,
// and measures each emulated frame's CPU and GPU cost. Also the render
// thread's context callback.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_frame_fences.h"
#include "gpu/gl/gl_projected.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/gl_wide.h"

using namespace gl_detail;

namespace {

// Both the direct path and the frame generation path in present() show through this. While it is
// null a present is still counted but draws nothing, and the frame generation hook is not asked at
// all.
GlRthPresentFn s_present_fn = nullptr;
GlRthFrameGenHooks s_fg_hooks{};
// Set when the last present was dropped and cleared when one is taken. It is what turns a lasting
// lag into drop, show, drop, show instead of an unbroken run of drops.
int s_prev_present_dropped = 0;
std::atomic<uint64_t> s_presents{0}, s_presents_stale{0};

// Frame accounting (render thread only, except the published totals).
int s_rthf_open = 0, s_rthf_qok = -1, s_rthf_has_q = 0, s_rthf_taint = 0, s_rthf_paused = 0;
// Eight frame slots of up to four timer queries each. A frame needs more than one query when it is
// paused, since each pause ends the running query and each resume begins another.
GLuint s_rthf_q[8][4] = {};
int s_rthf_nseg[8] = {};
// CPU time of a closed frame, held here until its GPU result arrives so that both enter the totals
// together.
uint64_t s_rthf_slot_cpu[8] = {};
// Free-running counters: head is the slot of the open frame, tail the oldest one awaiting its GPU
// time, and a slot index is the counter & 7. With head 10 and tail 7, slots 7, 0 and 1 are
// waiting. Unsigned subtraction keeps head - tail right when the counters wrap.
uint32_t s_rthf_head = 0, s_rthf_tail = 0;
uint64_t s_rthf_t0 = 0, s_rthf_idle0 = 0, s_rthf_excl = 0, s_rthf_pause_t0 = 0;
// Time the render thread spent in buffer swaps, and its value at frame start.
uint64_t s_rthf_swap_ns = 0, s_rthf_swap0 = 0, s_rthf_pause_swap = 0;
// Running totals, atomic because they are added to on the render thread and may be read from
// another one. Nothing here resets them, so a reader wanting a rate takes the difference of two
// readings.
std::atomic<uint64_t> s_rthf_frames{0}, s_rthf_dropped{0}, s_rthf_cpu_ns{0}, s_rthf_gpu_ns{0},
    s_rthf_queries{0};
std::atomic<int> s_rthf_want{0};
// Cost of a measured frame: the longer of its CPU and GPU times.
std::atomic<uint64_t> s_rthf_cost_ns{0}, s_rthf_gpu_frames{0};
std::atomic<uint64_t> s_last_cpu_ns{0}, s_last_gpu_ns{0};

// Reads payload slot i, at byte offset 4 * i. The memcpy avoids any alignment or aliasing demand
// on the payload pointer; callers must already know that the payload reaches past that slot.
inline uint32_t w32(const uint8_t *p, int i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}
// Goes through int32_t so that negative coordinates survive: slot 0xFFFFFFFE reads as -2.
inline int i32(const uint8_t *p, int i) { return int(int32_t(w32(p, i))); }
// Keeps only the low half of the slot, so 0x00017FFF gives 0x7FFF.
inline uint16_t h16(const uint8_t *p, int i) { return uint16_t(w32(p, i) & 0xFFFF); }
inline float f32(const uint8_t *p, int i) {
    float v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// All four entry points are needed, as a measurement begins, ends and reads back queries. With one
// absent, frames are measured by CPU time alone.
bool queries_resolved() {
    return p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v;
}

// Starts measuring a frame, called by the executor on the first record after a boundary. It
// snapshots the clock, idle and swap counters, whose growth frame_close() later subtracts.
void frame_open() {
    // Decided once, on the first measured frame, because it needs a current context. The result
    // outlives rth_exec_reset(), so the names are generated a single time. An environment value
    // starting with '0' turns GPU timing off.
    if (s_rthf_qok < 0) {
        const char *env = std::getenv("PSX_DYNRES_GPU_TIMER");
        s_rthf_qok = (queries_resolved() && !(env && env[0] == '0')) ? 1 : 0;
        if (s_rthf_qok) {
            // One call fills the whole 8 x 4 table, which relies on the rows lying contiguously in
            // memory.
            p_glGenQueries(32, &s_rthf_q[0][0]);
            s_rthf_queries.fetch_add(32);
        }
    }
    s_rthf_open = 1;
    s_rthf_taint = 0;
    s_rthf_paused = 0;
    s_rthf_excl = 0;
    s_rthf_t0 = rt_now_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns;
    s_rthf_has_q = 0;
    // With eight slots still waiting for results the next index would overwrite the oldest, so
    // this frame goes without a query and is accounted by CPU time only.
    if (s_rthf_qok == 1 && s_rthf_head - s_rthf_tail <= 7) {
        const uint32_t slot = s_rthf_head & 7;
        s_rthf_has_q = 1;
        s_rthf_nseg[slot] = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot][0]);
    }
}

// Moves finished slots into the totals, oldest first, and stops at the first that is not ready, so
// the render thread does not stall on the GPU. A frame's cost therefore usually appears at the
// close of a later frame.
void collect_gpu_times() {
    while (s_rthf_tail != s_rthf_head) {
        const uint32_t slot = s_rthf_tail & 7;
        const int n = std::clamp(s_rthf_nseg[slot], 1, 4);
        GLuint64 avail = 0;
        // Asking about the last segment is enough: queries of one type complete in order, so the
        // earlier segments are ready when it is.
        p_glGetQueryObjectui64v(s_rthf_q[slot][n - 1], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) return;
        uint64_t gpu = 0;
        for (int i = 0; i < n; ++i) {
            GLuint64 v = 0;
            p_glGetQueryObjectui64v(s_rthf_q[slot][i], GL_QUERY_RESULT, &v);
            gpu += v;
        }
        s_rthf_cpu_ns.fetch_add(s_rthf_slot_cpu[slot]);
        s_rthf_gpu_ns.fetch_add(gpu);
        // The maximum is taken per frame, not over the sums. Frames of 4 ms CPU and 7 ms GPU, then
        // 6 and 2, add 7 + 6 = 13 ms of cost.
        s_rthf_cost_ns.fetch_add(std::max(s_rthf_slot_cpu[slot], gpu));
        s_rthf_gpu_frames.fetch_add(1);
        s_last_cpu_ns.store(s_rthf_slot_cpu[slot]);
        s_last_gpu_ns.store(gpu);
        s_rthf_frames.fetch_add(1);
        if (s_fg_hooks.real_cost) s_fg_hooks.real_cost(s_rthf_slot_cpu[slot], gpu);
        ++s_rthf_tail;
    }
}

// Ends the open frame. A frame with a query parks its CPU time in its slot until
// collect_gpu_times() finds the GPU result; one without goes straight into the totals with its CPU
// time as the cost.
void frame_close() {
    if (!s_rthf_open) return;
    // Settles the pause first: its length must be in s_rthf_excl before the sum below, and a query
    // must be running again for the glEndQuery calls that follow.
    if (s_rthf_paused) rthf_resume();
    s_rthf_open = 0;
    // A tainted frame enters no total but the dropped count. Its query is still ended, or the next
    // glBeginQuery on this target would be an error.
    if (s_rthf_taint) {
        if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
        s_rthf_head += s_rthf_has_q ? 1 : 0;
        // Tail jumps to head, so neither this frame's slot nor older ones still waiting are read
        // back.
        s_rthf_tail = s_rthf_head;
        s_rthf_has_q = 0;
        s_rthf_dropped.fetch_add(1);
        return;
    }
    const uint64_t now = rt_now_ns();
    // The frame's own work: not the time paused, swapping or idle.
    const uint64_t spent = s_rthf_excl + (s_rthf_swap_ns - s_rthf_swap0) + (rt_render_idle_ns() - s_rthf_idle0);
    // For example, 16 ms of wall time with 9 idle, 1 swapping and 2 paused leaves 4 ms of CPU
    // time. The comparison guards the unsigned subtraction, which would otherwise wrap to a huge
    // value.
    const uint64_t wall = now - s_rthf_t0;
    const uint64_t cpu = wall > spent ? wall - spent : 0;
    if (s_rthf_has_q) {
        p_glEndQuery(GL_TIME_ELAPSED);
        s_rthf_slot_cpu[s_rthf_head & 7] = cpu;
        ++s_rthf_head;
        s_rthf_has_q = 0;
    } else {
        s_rthf_cpu_ns.fetch_add(cpu);
        s_rthf_cost_ns.fetch_add(cpu);
        s_last_cpu_ns.store(cpu);
        s_rthf_frames.fetch_add(1);
        if (s_fg_hooks.real_cost) s_fg_hooks.real_cost(cpu, 0);
    }
    if (s_rthf_qok == 1) collect_gpu_times();
}

// Decides whether a present record is shown or dropped. The payload pointer is passed on as the
// head, with the overlay pixels behind it, so a handler reads them in place.
void present(int op, const uint8_t *payload, uint32_t bytes) {
    if (bytes < sizeof(RtPresentHead)) return;
    // While frame generation is on its present step decides.
    if (s_fg_hooks.present && s_present_fn) {
        // Only advice to the hook, which has the final say. Its answer feeds
        // s_prev_present_dropped, so the alternation stays right if frame generation is switched
        // off between two presents.
        const int stale = rt_frames_ahead() >= 2 && !s_prev_present_dropped;
        const int r =
            s_fg_hooks.present(op, reinterpret_cast<const RtPresentHead *>(payload), stale, s_present_fn);
        // A negative answer means frame generation is off, and the record falls through to the
        // plain path below.
        if (r >= 0) {
            s_prev_present_dropped = r == 0;
            (r == 0 ? s_presents_stale : s_presents).fetch_add(1);
            return;
        }
    }
    // While the render thread lags two frames behind, every second present
    // is dropped so that it catches up without skipping two in a row.
    if (rt_frames_ahead() >= 2 && !s_prev_present_dropped) {
        s_presents_stale.fetch_add(1);
        s_prev_present_dropped = 1;
        return;
    }
    s_prev_present_dropped = 0;
    s_presents.fetch_add(1);
    if (s_present_fn) s_present_fn(op, reinterpret_cast<const RtPresentHead *>(payload));
}

}  // namespace

namespace gl_detail {

// Forgets the open frame and the slots still awaiting GPU results by moving tail up to head. Head
// keeps counting, and the totals, hooks and present handler are kept.
void rth_exec_reset(void) {
    s_prev_present_dropped = 0;
    s_rthf_open = 0;
    s_rthf_has_q = 0;
    s_rthf_taint = 0;
    s_rthf_paused = 0;
    s_rthf_tail = s_rthf_head;
    // Query names belong to the context; they stay valid across starts.
}

}  // namespace gl_detail

extern "C" {

void gl_rth_set_present_handler(GlRthPresentFn fn) { s_present_fn = fn; }
// Copies the table, so the caller's struct need not outlive the call. Null clears every hook,
// which the null checks at the call sites read as absent.
void gl_rth_set_frame_gen_hooks(const GlRthFrameGenHooks *hooks) {
    s_fg_hooks = hooks ? *hooks : GlRthFrameGenHooks{};
}
RtTickFn gl_rth_frame_gen_tick(void) { return s_fg_hooks.tick; }
void gl_rth_frame_gen_stale(void) {
    if (s_fg_hooks.frames_stale) s_fg_hooks.frames_stale();
}
// A plain addition on a counter that frame_open(), frame_close() and the pause pair also use
// without locking, so it belongs on the render thread.
void gl_rth_note_swap(uint64_t ns) { s_rthf_swap_ns += ns; }
void gl_rth_frame_gen_restart(void) {
    if (s_fg_hooks.capture_restart) s_fg_hooks.capture_restart();
}
void gl_rth_frame_gen_boundary(void) {
    if (s_fg_hooks.frame_boundary) s_fg_hooks.frame_boundary();
}

// The exchange stores the new wish and returns the old one in one step, letting a caller restore
// the earlier setting. Any non-zero value is stored as 1.
int gl_renderer_render_thread_measure(int on) { return s_rthf_want.exchange(on ? 1 : 0); }
int gl_renderer_render_thread_measuring(void) {
    // Frame generation plans with the measured real-frame costs.
    return s_rthf_want.load() || (s_fg_hooks.measure_wanted && s_fg_hooks.measure_wanted()) ? 1 : 0;
}

// Each total is loaded on its own, so a call made while a frame is being accounted can see some
// totals with that frame and others without it.
void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_rthf_frames.load();
    out[1] = s_rthf_cost_ns.load();
    out[2] = s_rthf_cpu_ns.load();
    out[3] = s_rthf_gpu_ns.load();
    out[4] = s_rthf_gpu_frames.load();
    out[5] = s_rthf_dropped.load();
}

// Does nothing without an open frame or when already paused, so pauses do not nest: the first
// resume ends the pause. The query is ended because only one GL_TIME_ELAPSED query can run at a
// time and the work in between must not be timed.
void rthf_pause(void) {
    if (!s_rthf_open || s_rthf_paused) return;
    s_rthf_paused = 1;
    s_rthf_pause_t0 = rt_now_ns();
    s_rthf_pause_swap = s_rthf_swap_ns;
    if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
}

// Adds the pause to the excluded time and starts the next query segment in the same slot.
void rthf_resume(void) {
    if (!s_rthf_open || !s_rthf_paused) return;
    s_rthf_paused = 0;
    s_rthf_excl += rt_now_ns() - s_rthf_pause_t0;
    // Swaps made while paused lie inside the excluded time already.
    s_rthf_swap_ns = s_rthf_pause_swap;
    if (!s_rthf_has_q) return;
    const uint32_t slot = s_rthf_head & 7;
    // A slot holds four segments, so a frame can be paused three times. At the fourth resume the
    // last query is reused, which loses its earlier result; the taint keeps the frame out of the
    // totals, while a query still runs for the later glEndQuery.
    if (s_rthf_nseg[slot] > 3) {
        s_rthf_taint = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot][3]);
    } else {
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot][s_rthf_nseg[slot]]);
        ++s_rthf_nseg[slot];
    }
}

// Takes or gives up the GL context for the calling thread. On release the hook runs first, while
// the context is still current, and the flush submits queued commands before another thread can
// take over.
void gl_rth_ctx(void *, int current) {
    if (current) {
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return;
    }
    if (rt_on_render_thread() && s_fg_hooks.context_released) s_fg_hooks.context_released();
    if (SDL_GL_GetCurrentContext()) glFlush();
    SDL_GL_MakeCurrent(s_win, nullptr);
    // The context changes hands: the open frame's GPU time is not trusted.
    if (rt_on_render_thread() && s_rthf_open) s_rthf_taint = 1;
}

// Runs one record. The order matters: primitive context, frame boundary, opening the measurement,
// length check, the record hook, then the operation itself.
void gl_rth_exec(void *, const RtCmdHeader *hdr, const void *payload_v) {
    const auto *p = static_cast<const uint8_t *>(payload_v);
    const uint32_t n = hdr->payload_bytes;
    // Unpacks the drawing argument: 13 (binary 1101) gives prim 1, tagged 0, backdrop 3. The prim
    // flag is cleared on every way out, so code running between records does not take itself for
    // part of a primitive.
    s_rthx_prim = hdr->arg & 1;
    s_rthx_tagged = (hdr->arg >> 1) & 1;
    s_rthx_backdrop = (hdr->arg >> 2) & 3;
    // Handled before frame_open() below, so a boundary closes a frame without opening one; the
    // next record of any other kind opens it.
    if (hdr->op == RT_OP_FRAME_BOUNDARY) {
        frame_close();
        gl_frame_fence_mark();
        s_rthx_prim = 0;
        return;
    }
    if (!s_rthf_open && gl_renderer_render_thread_measuring()) frame_open();
    // A record shorter than its opcode's payload is ignored rather than
    // read past its end.
    static const uint8_t kPayload[43] = {0,  8,  8,  4,  16, 28, 16, 20, 24, 28, 36, 60, 76, 20,  36,
                                         44, 20, 24, 12, 16, 16, 8,  8,  16, 4,  4,  16, 20, 216, 4,
                                         4,  80, 80, 12, 24, 0,  24, 4,  84, 16, 28, 4,  48};
    // The opcode is range-checked before it indexes the table. The sizes are minimums of four
    // bytes per slot: a textured triangle has 15 slots and needs 60. Longer payloads pass, as
    // transfers and presents carry pixels after their head.
    if (hdr->op == 0 || hdr->op > RT_OP_WIDE_FEEDBACK || n < kPayload[hdr->op]) {
        s_rthx_prim = 0;
        return;
    }
    if (s_fg_hooks.record) s_fg_hooks.record(hdr, p);
    switch (hdr->op) {
        case RT_OP_SEMI:
            glb_set_semi_transparency(i32(p, 0), i32(p, 1));
            break;
        case RT_OP_MASK:
            glb_set_mask_bits(i32(p, 0), i32(p, 1));
            break;
        case RT_OP_TEXWIN:
            glb_set_texture_window(w32(p, 0));
            break;
        case RT_OP_MODULATION:
            glb_set_color_modulation(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3));
            break;
        case RT_OP_PRECISE:
            glb_set_precise_triangle(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5),
                                     i32(p, 6));
            break;
        case RT_OP_PERSPECTIVE:
            glb_set_perspective_triangle(i32(p, 0), f32(p, 1), f32(p, 2), f32(p, 3));
            break;
        case RT_OP_FILL:
            glb_fill_rect(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), h16(p, 4));
            break;
        case RT_OP_COPY:
            glb_copy_rect(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5));
            break;
        case RT_OP_FLAT_TRI:
            glb_draw_flat_triangle(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5),
                                   h16(p, 6));
            break;
        case RT_OP_GOURAUD_TRI:
            glb_draw_gouraud_triangle(i32(p, 0), i32(p, 1), h16(p, 2), i32(p, 3), i32(p, 4), h16(p, 5),
                                      i32(p, 6), i32(p, 7), h16(p, 8));
            break;
        case RT_OP_TEX_TRI:
            glb_draw_textured_triangle(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5),
                                       i32(p, 6), i32(p, 7), i32(p, 8), i32(p, 9), i32(p, 10), i32(p, 11),
                                       h16(p, 12), h16(p, 13), h16(p, 14));
            break;
        case RT_OP_SHADED_TEX_TRI:
            // Five slots per vertex here: position, texture coordinates and a colour read as a
            // full 32-bit word, unlike the 16-bit colours of the Gouraud triangle.
            glb_draw_shaded_textured_triangle(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), w32(p, 4),
                                              i32(p, 5), i32(p, 6), i32(p, 7), i32(p, 8), w32(p, 9),
                                              i32(p, 10), i32(p, 11), i32(p, 12), i32(p, 13), w32(p, 14),
                                              h16(p, 15), h16(p, 16), h16(p, 17), i32(p, 18));
            break;
        case RT_OP_FLAT_RECT:
            glb_draw_flat_rect(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), h16(p, 4));
            break;
        case RT_OP_TEX_RECT:
            glb_draw_textured_rect(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5),
                                   h16(p, 6), h16(p, 7), h16(p, 8));
            break;
        case RT_OP_TEX_RECT_SCALED:
            glb_draw_textured_rect_scaled(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5),
                                          i32(p, 6), i32(p, 7), h16(p, 8), h16(p, 9), h16(p, 10));
            break;
        case RT_OP_LINE:
            glb_draw_line(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), h16(p, 4));
            break;
        case RT_OP_SHADED_LINE:
            glb_draw_shaded_line(i32(p, 0), i32(p, 1), h16(p, 2), i32(p, 3), i32(p, 4), h16(p, 5));
            break;
        case RT_OP_VRAM_WRITE:
            glb_vram_write(i32(p, 0), i32(p, 1), h16(p, 2));
            break;
        case RT_OP_TRANSFER_IN: {
            // The size limits come first, then the length: 64 x 32 pixels need 16 + 4096 = 4112
            // bytes. If either check fails the transfer is still issued, but with null instead of
            // a pointer past the record's end.
            const int w = i32(p, 2), h = i32(p, 3);
            const bool body = w > 0 && h > 0 && w <= RT_TRANSFER_MAX_W && h <= RT_TRANSFER_MAX_H &&
                              uint64_t(n) >= 16 + uint64_t(w) * uint64_t(h) * 2;
            // The pixels follow the 16-byte head at a 16-byte boundary of
            // the ring, so they are aligned for 16-bit reads.
            glb_vram_transfer_in(i32(p, 0), i32(p, 1), w, h,
                                 body ? reinterpret_cast<const uint16_t *>(p + 16) : nullptr);
            break;
        }
        case RT_OP_DRAW_AREA:
            glb_set_draw_area(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3));
            // Told after the backend has the new area, with the same four values.
            if (s_fg_hooks.draw_area) s_fg_hooks.draw_area(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3));
            break;
        case RT_OP_DRAW_OFFSET:
            glb_set_draw_offset(i32(p, 0), i32(p, 1));
            break;
        case RT_OP_WIDE_CONFIGURE:
            if (s_raster_ok) GL_BACKEND.wide_configure(i32(p, 0), i32(p, 1));
            break;
        case RT_OP_WIDE_VIEW:
            GL_BACKEND.wide_set_view(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3));
            break;
        case RT_OP_WIDE_TARGET:
            // Without a usable rasteriser no wide surface can be current.
            if (s_raster_ok)
                GL_BACKEND.wide_set_target(i32(p, 0));
            else
                g_wide_cur = 0;
            break;
        case RT_OP_WIDE_DISABLE:
            GL_BACKEND.wide_disable_target();
            break;
        case RT_OP_WIDE_CLEAR:
            GL_BACKEND.wide_clear(i32(p, 0), i32(p, 1), i32(p, 2), h16(p, 3));
            break;
        case RT_OP_WIDE_CLEAR_MARGINS:
            GL_BACKEND.wide_clear_margins(i32(p, 0), i32(p, 1), i32(p, 2), h16(p, 3), i32(p, 4));
            break;
        case RT_OP_PRESENT_VRAM:
        case RT_OP_PRESENT_WIDE:
            present(hdr->op, p, n);
            // A scale step waits for the frame drawn at the old scale to be
            // shown, and lands before the next frame's drawing.
            gl_renderer_apply_pending_scale();
            break;
        case RT_OP_WS_ENV:
            s_rths_flat_bd = i32(p, 0);
            s_rths_vp_w = i32(p, 1);
            s_rths_bg_full = i32(p, 2);
            break;
        case RT_OP_FBO_PEEK: {
            // Slots 4 and 5 together hold the destination address as 64 bits. The pixels are
            // written when the record runs, so that buffer must stay alive until then.
            uint64_t ptr;
            std::memcpy(&ptr, p + 16, 8);
            gl_renderer_fbo_peek(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3),
                                 reinterpret_cast<uint16_t *>(uintptr_t(ptr)));
            break;
        }
        case RT_OP_DEPTH:
            glb_set_depth_triangle(i32(p, 0), f32(p, 1), f32(p, 2), f32(p, 3));
            break;
        case RT_OP_HD_NOTE:
            rth_hd_note_direct(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5), i32(p, 6));
            break;
        case RT_OP_FG_SOURCE:
            if (s_fg_hooks.source_note) {
                // Copied into a local array to give the hook properly typed words; 21 words are
                // the 84 bytes the length check has guaranteed.
                int32_t w[21];
                std::memcpy(w, p, sizeof w);
                s_fg_hooks.source_note(w);
            }
            break;
        case RT_OP_DITHER:
            glb_set_dither(i32(p, 0));
            break;
        case RT_OP_WIDE_FEEDBACK:
            GL_BACKEND.wide_feedback_rect(i32(p, 0), i32(p, 1), i32(p, 2), i32(p, 3), i32(p, 4), i32(p, 5),
                                          i32(p, 6), i32(p, 7), i32(p, 8), i32(p, 9), i32(p, 10), i32(p, 11));
            break;
        case RT_OP_PROJECTED_TRI:
            gl_projected_triangle_exec(p);
            break;
        case RT_OP_WIDE_RECOVERY:
            gl_renderer_note_wide_triangle_recovery(i32(p, 0));
            break;
        case RT_OP_SCALE:
            // Slots 1 to 5 are published for dyn_apply() before the valid flag goes up, and the
            // flag comes down right after, so these values count for this one scale change only.
            for (int k = 0; k < 5; ++k) s_dyn_rth_disp[k] = i32(p, k + 1);
            s_dyn_rth_disp_valid = 1;
            dyn_apply(i32(p, 0));
            s_dyn_rth_disp_valid = 0;
            break;
        default:
            // The interpolation switch has no producer (the render thread
            // never runs while interpolation is on); 35 is reserved.
            break;
    }
    s_rthx_prim = 0;
}

// Copies the counters and turns nanoseconds into milliseconds, 4200000 becoming 4.2. The last GPU
// time is that of the latest GPU-timed frame; a frame measured by CPU alone leaves it unchanged,
// so the two times may belong to different frames.
void gl_rth_exec_stats(GlRthExecStats *out) {
    if (!out) return;
    out->presents = s_presents.load();
    out->presents_stale = s_presents_stale.load();
    out->frames_measured = s_rthf_frames.load();
    out->frames_tainted = s_rthf_dropped.load();
    out->queries_created = s_rthf_queries.load();
    out->cpu_ms_last = double(s_last_cpu_ns.load()) / 1e6;
    out->gpu_ms_last = double(s_last_gpu_ns.load()) / 1e6;
}

}  // extern "C"
