#pragma once
// The freeze watchdog: a thread ("psx-watchdog") that samples the emulation
// every 100 ms without stopping it, keeps the last 64 samples, publishes
// them with the guest CPU state in "psx_freeze_heartbeat.json", classifies
// the newest two seconds into a wedge kind and, when a wedge starts, writes
// one freeze dump "psx_freeze_dump_<label>_<epoch>_<seq>.json" with the
// heartbeat ring, the trace rings, stack captures of the emulation thread
// and the CPU state. The fatal paths write one more dump of kind "fatal".

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the calling thread as the emulation thread, keeps the label (at
// most 31 characters; empty or null keeps "psx-runtime") and starts the
// watchdog thread. Returns 1 when running (also when it already was), 0
// when the thread could not be created.
int freeze_heartbeat_start(const char *label);
// Stops and joins the watchdog thread (normal shutdown and exit); the
// emulation thread stays bound for a later fatal dump.
void freeze_heartbeat_stop(void);
// While paused (the host holds the emulation at the user's request) the
// classification window restarts and nothing is classified.
void freeze_heartbeat_set_paused(int paused);
// Writes the fatal dump once per process while the watchdog is bound; the
// reason itself shows in the heartbeat's "fatal" member, not in the dump.
void freeze_heartbeat_fatal_dump(const char *reason);

// The pieces the watchdog thread runs, for a caller that drives it itself
// (tests run ticks with their own clock and their own emulation thread).
// Binding records the calling thread and the label without starting the
// watchdog thread.
void freeze_heartbeat_bind_emulation_thread(const char *label);
// One watchdog tick: sample, classify, maybe dump, publish the heartbeat.
void freeze_heartbeat_tick(void);
// Wall clock in seconds since 1970 for the samples and the dump names
// (null restores the system clock).
void freeze_heartbeat_set_wall_clock(int64_t (*seconds)(void));
uint32_t freeze_heartbeat_last_wedge_kind(void);
// 1 while the watchdog thread runs.
int freeze_heartbeat_running(void);
const char *freeze_heartbeat_label(void);
// Back to the state before the first start (stops the thread first).
void freeze_heartbeat_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
