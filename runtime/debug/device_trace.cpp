// The device trace: one record per interrupt request while armed.

#include "debug/device_trace.h"

#include "core/core_debug_hooks.h"
#include "debug/diag_ring_memory.h"
#include "psx_cycles.h"

namespace {

DeviceEvent *const s_device_ring = diag_ring_map_array<DeviceEvent>(DEVICE_TRACE_CAPACITY);
int s_device_armed;
uint64_t s_seq;

}  // namespace

extern "C" {

void device_trace_arm(int on) { s_device_armed = on != 0; }
int device_trace_is_armed(void) { return s_device_armed; }
uint64_t device_trace_total(void) { return s_seq; }

void device_trace_reset(void) {
    s_seq = 0;
    diag_ring_zero(s_device_ring, sizeof(DeviceEvent) * DEVICE_TRACE_CAPACITY);
}

uint32_t device_trace_note(uint32_t source, uint32_t value) {
    if (__builtin_expect(!s_device_armed, 1)) return 0;
    const uint32_t frame = uint32_t(s_frame_count);
    DeviceEvent &e = s_device_ring[s_seq & (DEVICE_TRACE_CAPACITY - 1)];
    e.seq = s_seq;
    e.cycle = psx_get_cycle_count();
    e.frame = frame;
    e.source = source;
    e.value = value;
    ++s_seq;
    return frame;
}

uint32_t device_trace_get(DeviceEvent *out, uint32_t count) {
    if (!out || count == 0) return 0;
    uint64_t n = s_seq < DEVICE_TRACE_CAPACITY ? s_seq : DEVICE_TRACE_CAPACITY;
    if (n > count) n = count;
    for (uint64_t i = 0; i < n; ++i) out[i] = s_device_ring[(s_seq - n + i) & (DEVICE_TRACE_CAPACITY - 1)];
    return uint32_t(n);
}

const char *device_source_str(uint32_t source) {
    static const char *const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};
    return source < 11 ? names[source] : "?";
}

}  // extern "C"
