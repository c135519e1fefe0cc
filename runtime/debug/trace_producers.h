#pragma once
// The debug server's recorders on the machine's seams: while the server
// runs, guest RAM stores feed the write-trace stores, dispatcher entries the
// function entry ring and the dispatch-address table, I/O register reads
// and writes the read and I/O write traces (and, by register, the GP1 trace
// and the serial control-register trace), thread switches and exception
// escapes the thread and restore traces, memory-card transactions the
// card-manager trace, and all of them the frame fingerprint; the GPU core's
// GP0 ring and the GTE's traces run too. Not for use outside runtime/debug
// and its tests.

#include <stdint.h>

#include "cpu_state.h"

// Places the recorders in the machine's debug table and starts the
// machine's own rings; called by server start after the stores are reset.
void debug_trace_producers_install(void);
// Takes the recorders out again (the entries return to their defaults) and
// stops the machine's rings.
void debug_trace_producers_remove(void);

// The recorders themselves (also what a test calls to feed the stores).
void debug_trace_write(uint32_t address, uint32_t old_value, uint32_t value, int width, uint32_t pc);
void debug_trace_mmio_read(uint32_t address, uint32_t value, int width);
void debug_trace_mmio_write(uint32_t address, uint32_t value, int width);
void debug_trace_thread_event(int kind, CPUState *cpu, uint32_t from, uint32_t to, uint32_t pc);
void debug_trace_restore_event(int kind, uint32_t pc, int status);
