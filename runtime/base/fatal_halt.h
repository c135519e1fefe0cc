#pragma once
// The one way an unrecoverable guest fault ends the run. The routine lives
// at the bottom of the tree so every layer can stop the run; the reports
// and the post-mortem hold are services installed from above (the crash
// capture and the debug server).

#ifdef __cplusplus
extern "C" {
#endif

// Never returns. The first call records the reason (null becomes
// "(fatal)"), prints "tessary: FATAL: <msg>", runs the installed report
// service and then the hook. Then the hold service runs (it returns at once
// unless something keeps the process alive for post-mortem queries) and the
// process exits with status 1. A call made while the process is already
// exiting ends it at once.
[[noreturn]] void psx_fatal_halt(const char *msg);

// Formatting convenience over psx_fatal_halt.
[[noreturn]] void psx_fatal_haltf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Hook run once by the first fatal halt after the report is written
// (before the process exits or the post-mortem hold starts). Null removes it.
typedef void (*PsxFatalHaltHook)(const char *reason);
void psx_fatal_halt_set_hook(PsxFatalHaltHook hook);

// What the layers above do when the run stops. Either member may be null.
typedef struct PsxFatalHaltServices {
    // Once, on the first halt: records the reason and writes the reports.
    void (*report)(const char *reason);
    // On every halt, after the hook: keeps the process alive while someone
    // may still inspect it, and returns when the process should exit.
    void (*hold)(const char *reason);
} PsxFatalHaltServices;

// Copies the table; null restores "print and exit" alone.
void psx_fatal_halt_set_services(const PsxFatalHaltServices *services);

#ifdef __cplusplus
}
#endif
