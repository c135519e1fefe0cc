#pragma once
// Crash handlers, the exit origin, the last-run report
// "psx_last_run_report.json", the one-line fatal text "psx_crash.txt", the
// exit request that SIGINT, SIGTERM and the debug server's quit raise, and
// the unknown-dispatch ring that feeds the report.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The CPU state bound to diagnostics (null until the guest CPU exists).
extern CPUState *debug_cpu_ptr;
// Reason text of the first fatal event, or null.
extern const char *volatile g_psx_fatal_reason;

// Installs the handlers once: SIGINT/SIGTERM (and the terminal's Ctrl+C,
// Ctrl+\ and hang-up, each with an origin of its own) raise an exit request;
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write the report on an
// alternate signal stack and end the process by the signal; the at-exit
// handler writes the report unless a fatal one exists. Returns 0.
int psx_crash_trace_install_handlers(void);

// Static text naming what started the exit ("unknown" at first); null is ignored.
void psx_crash_trace_set_exit_origin(const char *origin);
const char *psx_crash_trace_exit_origin(void);

// Composes the report and publishes it atomically (twice: before and after
// the host stack is walked). ctx is null except from the signal handler.
// Returns 0 when the last write succeeded, -1 otherwise.
int psx_crash_trace_dump(const char *reason, const void *ctx);

// Publishes "<msg>\n" as psx_crash.txt atomically. Returns 0 on success.
int psx_crash_text_write(const char *msg);

// Exit requests: async-signal-safe; the first origin wins. The host loop
// asks psx_exit_requested() once per frame and, when it is set, takes its
// normal shutdown (memory cards flushed, exit report written). While no
// host loop has ever asked, a SIGINT/SIGTERM request is carried out by a
// plain exit(0) from a helper thread, and the debug server's quit exits on
// the emulation thread after its reply. Only one of the host loop and the
// helper carries a request out: once the helper has begun the exit,
// psx_exit_requested() does not return (the process is ending).
void psx_exit_request(const char *origin);
int psx_exit_requested(void);
int psx_exit_request_honoured(void);

// Copies up to len bytes of guest RAM or scratchpad at addr without side
// effects; returns the count copied (0 for devices, BIOS or no memory).
uint32_t crash_peek_guest(uint32_t addr, void *out, uint32_t len);

typedef struct UnknownDispatchEntry {
    uint64_t seq;
    uint32_t addr;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
} UnknownDispatchEntry;

typedef struct UnknownDispatchUnique {
    uint32_t phys;  // 0 = empty slot
    uint64_t count;
} UnknownDispatchUnique;

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
// The distinct-target table of the unknown dispatches (1024 slots, probed
// from (phys >> 2) mod 1024) and its used-slot count, for readers that
// summarise or rebuild it.
UnknownDispatchUnique *crash_trace_unknown_unique_table(uint32_t **used_count);
UnknownDispatchEntry *crash_trace_unknown_get(UnknownDispatchEntry *out, uint32_t index);
uint64_t crash_trace_unknown_seq_get(void);
uint32_t crash_trace_unknown_unique_count(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);
uint64_t crash_trace_dispatch_seq_get(void);

#ifdef __cplusplus
}
#endif
