// What the mod runtime offers the debug server: plugin debug commands by
// name, the plugins' counters, and the resident packs with their read
// events.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs the debug command a plugin registered under name with the argument
// text; the command writes a text reply of at most reply_size bytes.
// Returns the command's result, or -1 when no command has that name.
int psx_mod_run_command(const char *name, const char *args, char *reply, size_t reply_size);

// Copies up to max counter rows (names point at text the runtime keeps) and
// the number of rows not copied; returns the number of counters.
int psx_mod_counters_snapshot(const char **names, uint64_t *counts, uint64_t *last_frames, int max,
                              int *overflow);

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
