#pragma once
// Operations that the dispatcher, the interrupt check point, the scheduler
// and the traps call in other parts of the core and in the rest of the
// machine. The services built above the machine (save states, netplay,
// rewind, the self-check, the mod runtime, native code providers, the debug
// server and the crash capture) are reached through the tables included
// here.

#include <stdint.h>

#include "core/core_debug_hooks.h"
#include "core/core_mod_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_savestate_hooks.h"
#include "core/core_session_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "core/interpreter.h"
#include "core/memory_timing.h"
#include "cpu_state.h"
#include "psx_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

// The game table's entry for exactly this address when its code is intact
// (what psx_game_text_native_ok answers), else null; and the entry's run as
// psx_dispatch_game_compiled makes it, for a caller that has the entry.
const GameDispatchEntry *psx_game_native_entry(uint32_t address);
void psx_dispatch_game_entry(CPUState *cpu, const GameDispatchEntry *entry);

// Load/store shadow: a delivery starts.
void ls_note_exception_entry(void);

// Idle-loop skipping.
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
// Guest cycle scale: RAM gates re-evaluated once per vblank.
void psx_guest_cycle_scale_vblank(void);

// Peripheral devices: the vblank period, the DMA controller's next
// interrupt and CD-ROM channel, and the serial port's transfer sequence.
extern int32_t g_psx_vblank_cycles;
uint32_t dma_cycles_to_irq(uint32_t i_mask);
int dma_cdrom_transfer_active(void);
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);

// GPU core: the vblank tick and the deferred present of the last vblank.
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif
