// The freeze watchdog's part in a fatal end: its freeze dump.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes the watchdog's dump after a fatal event (the reason itself shows
// in the heartbeat's "fatal" member, not in the dump).
void freeze_heartbeat_fatal_dump(const char *reason);

#ifdef __cplusplus
}
#endif
