#pragma once
// Where the machine meets the debug server, the diagnostics rings and the
// crash capture, all built above it. The machine calls them through one
// table; the defaults answer "nothing armed, nothing recorded", and the
// debug subsystem fills the table at start-up (debug_attach_machine_hooks).
// Also the diagnostic state the machine keeps and those services read.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*ParityTraceReader)(CPUState *cpu, uint32_t addr);

typedef struct CoreDebugHooks {
    // Debug server.
    void (*debug_server_poll)(void);
    void (*debug_server_wait_if_paused)(void);
    void (*debug_server_trace_dispatch)(uint32_t key);
    void (*debug_server_trace_mmio_read)(uint32_t address, uint32_t value, int width);
    void (*debug_server_trace_mmio_write)(uint32_t address, uint32_t value, int width);
    void (*debug_server_trace_ram_read_watch)(uint32_t address, uint32_t value);
    void (*debug_server_log_restore_event)(int kind, uint32_t pc, int status);
    void (*debug_server_log_thread_event)(int kind, CPUState *cpu, uint32_t from, uint32_t to, uint32_t pc);

    // Diagnostics rings: the execution event ring (kind 9 armed, 10 fired),
    // the device trace, the GPU timeline, the parity trace, the memory-card
    // data-write check and the starvation watchdog.
    void (*event_ring_record)(int kind, int value);
    void (*event_ring_record_aux)(int kind, int value, int64_t aux);
    void (*device_trace_note)(int source, int aux);
    void (*gpu_timeline_note)(int kind, int a, int b);
    int (*parity_trace_is_armed)(void);
    void (*parity_trace_record)(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value,
                                ParityTraceReader reader, CPUState *cpu);
    void (*parity_trace_note_write)(uint32_t address, uint32_t width, uint32_t pc);
    int (*card_data_writes_check)(uint32_t address, uint32_t value, uint8_t width);
    void (*starvation_ring_pc_sample)(void);
    void (*starvation_watchdog_check)(void);
    // The serial port's protocol recorder: an event code (1 register read,
    // 2 register write, 3 byte shifted, 4 acknowledge), two words of the
    // event and the control register.
    void (*starvation_ring_record)(uint32_t code, uint32_t a, uint32_t b, uint32_t ctrl);

    // Crash capture: the dispatch ring, the one-line crash text, the
    // report and the unknown-dispatch ring.
    uint32_t (*crash_trace_dispatch_ring_get)(uint32_t index);
    uint64_t (*crash_trace_dispatch_seq_get)(void);
    int (*psx_crash_text_write)(const char *msg);
    int (*psx_crash_trace_dump)(const char *reason, const void *ctx);
    void (*psx_unknown_dispatch_record)(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);

    // Debug server traces placed while the server runs.
    // A guest RAM store (physical address, the value there before, the
    // value stored, width in bytes, the storing pc); called only while
    // g_ram_store_observed is set.
    void (*debug_server_trace_write)(uint32_t address, uint32_t old_value, uint32_t value, int width,
                                     uint32_t pc);
    // A guest function entered through the dispatcher, with the CPU state
    // at its entry.
    void (*debug_server_log_call_entry_cpu)(CPUState *cpu, uint32_t func);
    // The serial port's memory-card transactions: 1 opened, 2 closed.
    void (*card_mgr_trace_record)(int source);
} CoreDebugHooks;

// Never holds a null entry; an owner replaces entries, it never clears them.
extern CoreDebugHooks g_core_debug_hooks;
// The defaults the table starts with: hot paths call an entry only when it
// no longer holds its default (a seam that is off costs one comparison).
extern const CoreDebugHooks kCoreDebugHookDefaults;

// Host frame counter: frames presented since boot (advanced by the present
// routine and the debug server's frame record; the machine stamps its
// diagnostics with it).
extern uint64_t s_frame_count;
// The CPU state bound to diagnostics (null until the guest CPU exists).
extern CPUState *debug_cpu_ptr;

// Set while any RAM-store entry (parity_trace_note_write,
// card_data_writes_check, debug_server_trace_write) holds something other
// than its default: the store path tests this one flag. Whoever replaces
// one of those entries calls core_debug_hooks_changed afterwards.
extern int32_t g_ram_store_observed;
void core_debug_hooks_changed(void);

// Counters the machine keeps for the freeze check.
// An interrupt delivered at a pump boundary of the dirty-RAM interpreter
// arms an asynchronous return to the interpreted code: its resume address
// and how often one was armed (g_async_rfe_fire_count counts those that
// came back).
extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_async_rfe_set_count;
// The exception-return sentinel reached: dispatched into the dirty-RAM
// interpreter, caught by the unknown-dispatch trap, or handed out as the
// return address of a delivery that found no resumable address.
extern uint64_t g_sentinel_reach_dirty, g_sentinel_reach_traps, g_sentinel_reach_async;
// Nested deliveries held back by the re-entry gate, by what closed it: the
// nesting depth, a pending exception-return escape, an escape reason, or
// interrupts disabled in the handler.
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
// g_debug_last_store_pc, g_debug_current_func_addr and
// g_ram_read_watch_active are declared with the memory interface
// (psx_memory.h) and defined beside this table.

#ifdef __cplusplus
}
#endif
