// The host's calls into the execution core's session services, each behind
// one function so that the bring-up reads the same whether or not a service
// is part of this build.
#pragma once

#include <cstdint>

#include "cpu_state.h"

// Fills the machine's service tables with the services built above it: the
// debug server and crash capture, save states and netplay, and the GTE's
// view of the frame counter and the last store's guest address. Called once, as
// early as the crash handlers are installed and before any guest code runs.
void host_core_attach_services();
// Resets the interrupt controller (status, mask, vblank phase).
void host_core_interrupts_init();
// Resets the instruction-cache model.
void host_core_icache_reset();
// Binds the CPU record's status and cause registers to the memory layer and
// the interrupt controller.
void host_core_bind_cpu(CPUState* cpu);
// The game description's thread-scheduler default (PSX_HLE_SCHEDULER
// overrides it) and the effective choice: 1 deterministic (HLE), 0 fibers.
void host_core_hle_scheduler_set_default(bool on);
int host_core_hle_scheduler_enabled();
// Marks the game's entry point for the per-dispatch trace.
void host_core_set_game_range(std::uint32_t entry);
// Runs the guest until the scheduler returns.
void host_core_run(CPUState* cpu);
