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

// The addresses psx_game_native_entry answered yes most recently, each with
// the text epoch of its answer and the table generation it was found under.
typedef struct NativeEntryCacheSlot {
    uint32_t address, tables_gen;
    uint64_t epoch;
    const GameDispatchEntry *entry;
} NativeEntryCacheSlot;
#define PSX_NATIVE_ENTRY_CACHE_SLOTS 1024u
extern NativeEntryCacheSlot g_native_entry_cache[PSX_NATIVE_ENTRY_CACHE_SLOTS];
extern uint32_t g_native_entry_tables_gen;

// Load/store shadow: a delivery starts.
void ls_note_exception_entry(void);

// Idle-loop skipping.
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
// Guest cycle scale: RAM gates re-evaluated once per vblank.
void psx_guest_cycle_scale_vblank(void);

// Peripheral devices: the vblank period, the DMA controller's next
// interrupt (any, and one DICR would pass on) and CD-ROM channel, and the
// serial port's transfer sequence.
extern int32_t g_psx_vblank_cycles;
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
int dma_cdrom_transfer_active(void);
uint32_t sio_get_seq(void);
int sio_card_protocol_active(void);

// GPU core: the vblank tick and the deferred present of the last vblank.
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}

#include "psx_interrupts.h"

// The text epoch a cached answer holds for.
inline uint64_t psx_native_entry_epoch() {
    return (uint64_t(g_dirty_ram_code_gen) << 32) | g_text_native_gen;
}

// psx_game_native_entry with its cache hit inline.
inline const GameDispatchEntry *psx_game_native_entry_quick(uint32_t address) {
    const NativeEntryCacheSlot &c = g_native_entry_cache[(address >> 2) & (PSX_NATIVE_ENTRY_CACHE_SLOTS - 1)];
    if (c.address == address && c.epoch == psx_native_entry_epoch() &&
        c.tables_gen == g_native_entry_tables_gen && c.entry)
        return c.entry;
    return psx_game_native_entry(address);
}

// psx_check_interrupts_dispatch_entry for a caller that has the current
// cycle count at hand. Answers whether the check did no more than count
// itself (or had nothing to do): nothing can have run in it then.
__attribute__((always_inline)) inline bool psx_check_interrupts_dispatch_entry_at(CPUState *cpu, uint32_t pc,
                                                                                  uint64_t now) {
    if (psx_interrupts_checked_at_cycle(pc, now)) return true;
    if (psx_check_interrupts_limit_quiet()) {
        ++g_psx_irq_quiet_checks;
        return true;
    }
    psx_check_interrupts_at(cpu, pc);
    return false;
}

// The run of a game table entry: the interrupt check at its address, its
// resume point, then its body unless the vertical-blank query shortcut
// answered the call itself. now: the current cycle count. shortcut_off: the
// caller found the shortcut the default one, which never answers, just
// before; only a check that did more than count itself could have run
// anything since.
__attribute__((always_inline)) inline void psx_dispatch_game_entry_at(CPUState *cpu,
                                                                      const GameDispatchEntry *e,
                                                                      uint64_t now,
                                                                      bool shortcut_off = false) {
    const uint32_t address = e->address;
    if (!psx_check_interrupts_dispatch_entry_at(cpu, address, now)) shortcut_off = false;
    cpu->pc = e->resume_pc;
    const CoreNativeHooks &native = g_core_native_hooks;
    if (shortcut_off || native.psx_vsync_query_hle_try == kCoreNativeHookDefaults.psx_vsync_query_hle_try ||
        !native.psx_vsync_query_hle_try(cpu, address))
        e->fn(cpu);
}
__attribute__((always_inline)) inline void psx_dispatch_game_entry_inline(CPUState *cpu,
                                                                          const GameDispatchEntry *e) {
    psx_dispatch_game_entry_at(cpu, e, psx_get_cycle_count());
}
#endif
