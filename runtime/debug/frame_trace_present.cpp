// The frame trace's records of plain vblank presents: one record per
// present, timed on the steady clock.

#include <chrono>

#include "core/core_debug_hooks.h"
#include "debug/frame_trace.h"
#include "gpu/core/gpu_diag.h"
#include "psx_cycles.h"

namespace {

struct PresentTraceState {
    uint64_t begin_us;  // start of the present being traced (0 none)
    uint64_t last_end_us;
    uint64_t draws_seen, textured_seen;    // counts at the last present's start
    uint32_t frame_draws, frame_textured;  // drawn since then
};

PresentTraceState s_present_trace;

uint64_t present_trace_now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

void frame_trace_present_begin(void) {
    PresentTraceState &s = s_present_trace;
    s.begin_us = 0;
    if (!psx_frame_trace_enabled() || !psx_frame_trace_open()) return;
    s.begin_us = present_trace_now_us();
    if (s.last_end_us != 0 && s.begin_us > s.last_end_us) psx_frame_trace_add(0, s.begin_us - s.last_end_us);
    psx_frame_trace_ids(s_frame_count, psx_get_cycle_count());
    uint64_t draws = 0, textured = 0;
    gpu_get_draw_counts(&draws, &textured);
    s.frame_draws = uint32_t(draws - s.draws_seen);
    s.frame_textured = uint32_t(textured - s.textured_seen);
    s.draws_seen = draws;
    s.textured_seen = textured;
}

void frame_trace_present_end(int shown) {
    PresentTraceState &s = s_present_trace;
    if (s.begin_us == 0) return;
    const uint64_t now = present_trace_now_us();
    psx_frame_trace_add(1, now > s.begin_us ? now - s.begin_us : 0);
    // The primitives the guest drew for this frame, counted as one eye.
    psx_frame_trace_draw(0, s.frame_draws, s.frame_textured);
    psx_frame_trace_result(shown ? 1 : 0, s_frame_count, 0, nullptr);
    psx_frame_trace_commit();
    s.last_end_us = now;
    s.begin_us = 0;
}
