// The debug-services table with its defaults (nothing armed, traced or
// recorded; no crash report is written) and the diagnostic state the
// machine keeps for the debug server. debug_attach_machine_hooks replaces
// the debug server's and the crash capture's entries; the register,
// RAM-store, dispatch and thread traces keep these defaults until the debug
// server starts, the parity and card-write entries while they are unarmed.

#include "core/core_debug_hooks.h"

#include "core/direct_gate.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

// One empty body stands in four fields of the table below. That is harmless, because an entry is
// compared with the default of its own field, not with other entries.
void debug_hook_no_poll(void) {}
void no_trace_dispatch(uint32_t) {}
void no_trace_mmio_read(uint32_t, uint32_t, int) {}
void no_trace_mmio_write(uint32_t, uint32_t, int) {}
void no_trace_ram_read_watch(uint32_t, uint32_t) {}
void no_restore_event(int, uint32_t, int) {}
void no_thread_event(int, CPUState *, uint32_t, uint32_t, uint32_t) {}
void no_event(int, int) {}
void no_event_aux(int, int, int64_t) {}
void no_timeline_note(int, int, int) {}
int not_armed(void) { return 0; }
// The reader callback is dropped without being called, so an unarmed trace reads no guest memory
// through it.
void no_parity_record(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityTraceReader, CPUState *) {}
void no_parity_write(uint32_t, uint32_t, uint32_t) {}
int no_card_write_check(uint32_t, uint32_t, uint8_t) { return 0; }
// Any index is accepted and gives 0; together with a sequence count of 0, the dispatch ring reads
// as empty.
uint32_t no_dispatch_ring_entry(uint32_t) { return 0; }
uint64_t no_dispatch_seq(void) { return 0; }
// Both crash writers answer -1, unlike the other int defaults, which answer 0, so a caller can
// tell that nothing was written.
int no_crash_text(const char *) { return -1; }
int no_crash_dump(const char *, const void *) { return -1; }
void no_unknown_dispatch(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_trace_write(uint32_t, uint32_t, uint32_t, int, uint32_t) {}
void no_call_entry(CPUState *, uint32_t) {}
void no_card_mgr(int) {}
void no_serial_record(uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // namespace

extern "C" {

// Every field needs an initializer here: one left out would be null and break the rule that
// callers need no null test. Being constexpr, the table is also complete before any dynamic
// initializer runs.
extern constexpr CoreDebugHooks kCoreDebugHookDefaults = {
    .debug_server_poll = debug_hook_no_poll,
    .debug_server_wait_if_paused = debug_hook_no_poll,
    .debug_server_trace_dispatch = no_trace_dispatch,
    .debug_server_trace_mmio_read = no_trace_mmio_read,
    .debug_server_trace_mmio_write = no_trace_mmio_write,
    .debug_server_trace_ram_read_watch = no_trace_ram_read_watch,
    .debug_server_log_restore_event = no_restore_event,
    .debug_server_log_thread_event = no_thread_event,
    .event_ring_record = no_event,
    .event_ring_record_aux = no_event_aux,
    .device_trace_note = no_event,
    .gpu_timeline_note = no_timeline_note,
    .parity_trace_is_armed = not_armed,
    .parity_trace_record = no_parity_record,
    .parity_trace_note_write = no_parity_write,
    .card_data_writes_check = no_card_write_check,
    .starvation_ring_pc_sample = debug_hook_no_poll,
    .starvation_watchdog_check = debug_hook_no_poll,
    .starvation_ring_record = no_serial_record,
    .crash_trace_dispatch_ring_get = no_dispatch_ring_entry,
    .crash_trace_dispatch_seq_get = no_dispatch_seq,
    .psx_crash_text_write = no_crash_text,
    .psx_crash_trace_dump = no_crash_dump,
    .psx_unknown_dispatch_record = no_unknown_dispatch,
    .debug_server_trace_write = no_trace_write,
    .debug_server_log_call_entry_cpu = no_call_entry,
    .card_mgr_trace_record = no_card_mgr,
};
// A writable copy; the constant original stays unchanged as the reference that later comparisons
// need.
CoreDebugHooks g_core_debug_hooks = kCoreDebugHookDefaults;

uint64_t s_frame_count;
CPUState *debug_cpu_ptr;
// Zero matches the table's initial state, so no refresh is needed until an entry is replaced.
int32_t g_ram_store_observed;
uint32_t g_async_rfe_resume_pc;
uint64_t g_async_rfe_set_count;
uint64_t g_sentinel_reach_dirty, g_sentinel_reach_traps, g_sentinel_reach_async;
uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

// Recomputes the flag from the whole table instead of counting attachments, so repeated calls are
// harmless and putting a default back can clear it.
void core_debug_hooks_changed(void) {
    const CoreDebugHooks &h = g_core_debug_hooks, &d = kCoreDebugHookDefaults;
    // Function addresses are compared: with only debug_server_trace_write replaced, the terms are
    // 0, 0 and 1, and the flag becomes 1. A different function counts as an observer even if its
    // body is empty.
    g_ram_store_observed = h.parity_trace_note_write != d.parity_trace_note_write ||
                           h.card_data_writes_check != d.card_data_writes_check ||
                           h.debug_server_trace_write != d.debug_server_trace_write;
    // Both refreshes come after the assignment, so a gate derived from the flag would see its new
    // value.
    psx_direct_gate_refresh();
    psx_store_gate_refresh();
}
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
int32_t g_ram_read_watch_active;

}  // extern "C"
