// The millisecond clock of the NAT-traversal objects (port opener, host
// relay, LAN beacon, round-trip probes): the monotonic clock, or one the
// tests install to step through their time-outs.
#pragma once

#include <stdint.h>

typedef uint64_t (*ZNetNatClockFn)(void* user);

// Monotonic milliseconds, or the installed clock's reading.
uint64_t znet_nat_now_ms();
// Installs a clock (null restores the monotonic clock). Not thread-safe:
// install it before the objects are used.
void znet_nat_set_clock(ZNetNatClockFn fn, void* user);
