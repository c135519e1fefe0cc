#pragma once
// The folder the run's reports are written to (the last-run report, the
// crash text, the freeze heartbeat and freeze dumps): the working folder,
// unless the host points them elsewhere because the working folder cannot
// be written.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Points the reports at dir; null or "" points them back at the working
// folder. Call before the watchdog starts; a folder name that does not fit
// is refused (0) and the reports stay where they were.
int psx_report_folder_set(const char *dir);

// "<folder>/<name>", or name alone for the working folder, into out; 0 when
// it does not fit. Safe inside a signal handler.
int psx_report_path(const char *name, char *out, size_t size);

#ifdef __cplusplus
}
#endif
