#pragma once
// The device trace: when armed, every interrupt request a device raises is
// recorded with the guest cycle and host frame. Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEVICE_TRACE_CAPACITY 1048576u

typedef struct DeviceEvent {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;  // interrupt number
    uint32_t value;
} DeviceEvent;

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
// Empties the ring; the armed state stays.
void device_trace_reset(void);
// Records one event when armed and returns its frame; 0 when not armed.
uint32_t device_trace_note(uint32_t source, uint32_t value);
// Newest min(total, capacity, count) records, oldest first.
uint32_t device_trace_get(DeviceEvent *out, uint32_t count);
const char *device_source_str(uint32_t source);

#ifdef __cplusplus
}
#endif
