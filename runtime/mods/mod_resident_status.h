// What the mod runtime tells the debug server about resident packs: the
// packs as JSON and their recent read events.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The resident packs as a JSON array; 1 when it fitted into size bytes,
// else 0 (buf untouched).
int psx_resident_status_json(char *buf, size_t size);

// Up to count resident read events with frame_lo <= frame <= frame_hi
// (inclusive; -1 converts to no bound), chosen newest first and written
// oldest first as {"total","capacity","entries":[...]}; 1 when it fitted,
// else 0.
int psx_resident_events_json(char *buf, size_t size, uint64_t frame_lo, uint64_t frame_hi, uint32_t count);

#ifdef __cplusplus
}
#endif
