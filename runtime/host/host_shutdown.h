// The end of a run: the exit trace written after the guest scheduler
// returns, the service shutdown shared by every way a session ends, and the
// normal end of the program.
#pragma once

#include <cstdint>
#include <string>

#include "core/fntrace.h"
#include "cpu_state.h"

// Records of the per-dispatch function trace, as the trace ring stores them.
using HostTraceEntry = FnTraceRecord;

// Entries in the per-dispatch trace ring (indexed by sequence modulo this).
inline constexpr std::uint64_t kHostTraceRingEntries = PSX_FNTRACE_RING_LEN;

// Writes the exit trace to `path`: final PC, RA and SP, the trace sequence
// counter, the last min(seq, 128) trace entries oldest first, and 40 stack
// words read through the CPU record's read callback from (sp & ~3) - 64
// upward. `ring` holds `ring_entries` records indexed by sequence modulo
// ring_entries. Returns false (writing nothing) when the file cannot be
// opened.
bool host_write_exit_trace(const char* path, const CPUState* cpu, std::uint64_t seq,
                           const HostTraceEntry* ring, std::uint64_t ring_entries);

// Stops the runtime services (memory cards, audio, players, ...). Safe to
// call more than once per process.
void shutdown_runtime();

// The end of a session whose player goes back to the launcher: the match,
// rewind, memory cards, audio, the in-game menu, the watchdog, the renderers
// and the window stop, and the return request is cleared. The process, the
// debug server and the lobby connection stay; the next session brings the
// rest up again.
void host_teardown_session_keep_launcher();

// The exit's time-slice line: the precise slices fired and the interrupts
// they took, the instructions interpreted, and the last slice's exit (pc,
// reason, instructions, and whether its exit address was dispatchable,
// dirty, in the game text and where it wanted to stop).
std::string host_slice_diag_line();

// Normal end after the scheduler returned: exit trace in the working
// folder, the completion lines, shutdown, renderer and SDL teardown.
// Returns the exit code (0). PSX_EXIT_HALT turns it into a fatal halt.
int host_normal_end(const CPUState* cpu);
