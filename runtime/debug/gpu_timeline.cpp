// The GPU timeline ring and its kind names.

#include "debug/gpu_timeline.h"

#include "core/core_debug_hooks.h"
#include "psx_cycles.h"

namespace {

GpuTimelineEntry s_timeline_ring[GPU_TIMELINE_SIZE];
uint64_t s_total;
int s_timeline_frozen;

const char *const kNames[] = {"?",      "vblank",  "disp_start",   "draw_area",    "ll_start",
                              "ll_end", "present", "present_skip", "disp_capture", "fill"};

}  // namespace

extern "C" {

void gpu_timeline_note(uint8_t kind, uint32_t a, uint32_t b) {
    if (s_timeline_frozen) return;
    GpuTimelineEntry &e = s_timeline_ring[s_total & (GPU_TIMELINE_SIZE - 1)];
    e.cycle = psx_get_cycle_count();
    e.frame = uint32_t(s_frame_count);
    e.a = a;
    e.b = b;
    e.kind = kind;
    ++s_total;
}

void gpu_timeline_set_frozen(int frozen) { s_timeline_frozen = frozen ? 1 : 0; }

int gpu_timeline_frozen(void) { return s_timeline_frozen; }

uint64_t gpu_timeline_total(void) { return s_total; }

int gpu_timeline_get(uint64_t seq, GpuTimelineEntry *out) {
    if (!out || seq >= s_total || s_total - seq > GPU_TIMELINE_SIZE) return 0;
    *out = s_timeline_ring[seq & (GPU_TIMELINE_SIZE - 1)];
    return 1;
}

const char *gpu_timeline_kind_name(uint8_t kind) {
    return kind >= 1 && kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void gpu_timeline_reset(void) {
    s_total = 0;
    s_timeline_frozen = 0;
}

}  // extern "C"
