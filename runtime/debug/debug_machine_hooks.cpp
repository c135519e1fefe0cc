// The debug subsystem's entries in the machine's debug-services table: the
// debug server's poll, pause and RAM read watch, and the crash capture's
// dispatch ring, crash text, report and unknown-dispatch ring. Entries for
// rings this build does not have keep the machine's defaults. The GPU
// core's diagnostics files (the draw census) go to the debug output folder
// under its rules.

#include "debug/debug_machine_hooks.h"

#include "core/core_debug_hooks.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "gpu/core/gpu_hooks.h"

namespace {

FILE *diag_file_open(const char *path) { return debug_out_open(path, nullptr); }

}  // namespace

extern "C" void debug_attach_machine_hooks(void) {
    CoreDebugHooks &h = g_core_debug_hooks;
    h.debug_server_poll = debug_server_poll;
    h.debug_server_wait_if_paused = debug_server_wait_if_paused;
    h.debug_server_trace_ram_read_watch = debug_server_trace_ram_read_watch;
    h.crash_trace_dispatch_ring_get = crash_trace_dispatch_ring_get;
    h.crash_trace_dispatch_seq_get = crash_trace_dispatch_seq_get;
    h.psx_crash_text_write = psx_crash_text_write;
    h.psx_crash_trace_dump = psx_crash_trace_dump;
    h.psx_unknown_dispatch_record = psx_unknown_dispatch_record;
    g_gpu_diagnostics_hooks.diag_file_open = diag_file_open;
    g_gpu_diagnostics_hooks.diag_file_close = debug_out_close;
}
