// The freeze watchdog's fatal dump while the watchdog is not part of this
// build: there is no heartbeat, so nothing is written. The freeze watchdog
// replaces this file.

#include "debug/freeze_watchdog.h"

extern "C" void freeze_heartbeat_fatal_dump(const char *) {}
