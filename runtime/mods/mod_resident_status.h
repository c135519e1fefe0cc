// What the mod runtime tells the debug server about resident packs: the
// packs as JSON and their recent read events.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The resident packs as a JSON array; 1 when it fitted into size bytes,
// else 0 (buf untouched).
int psx_resident_status_json(char *buf, size_t size);

// Up to count resident read events with frame_lo <= frame <= frame_hi
// (frame_hi -1: no bound), chosen newest first and written oldest first as
// {"total","capacity","entries":[...]}; 1 when it fitted, else 0.
int psx_resident_events_json(char *buf, size_t size, int frame_lo, int frame_hi, int count);

#ifdef __cplusplus
}
#endif
