#pragma once
// Where guest execution meets the mod runtime built above the machine:
// per-instruction and memory-address hooks, function-entry hooks and
// replacements, guest functions a mod defines, and the per-dispatch note.
// The counts the dispatcher and the interpreter test inline live here, so
// a run without mods pays one predictable branch. The defaults register
// nothing; the mod runtime replaces them when it attaches.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxModEntryContext {
    uint8_t bytes[32];
} PsxModEntryContext;

typedef struct CoreModHooks {
    void (*psx_mod_instruction)(CPUState *cpu, uint32_t pc, uint32_t insn);
    uint32_t (*psx_mod_memory_address)(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t address);
    int (*psx_mod_function_entry)(CPUState *cpu, uint32_t address);
    int (*psx_mod_try_function_replacement)(CPUState *cpu, uint32_t address);
    void (*mod_runtime_on_dispatch)(uint32_t target);
    int (*psx_mod_dispatch_guest_function)(CPUState *cpu, uint32_t address);
    int (*psx_mod_function_entry_active)(void);
    void (*mod_runtime_function_entry_context_save)(PsxModEntryContext *out);
    void (*mod_runtime_function_entry_context_restore)(const PsxModEntryContext *in);
    // Non-zero while host output code runs on a mod's behalf.
    int (*psx_mod_host_output_scope)(void);
} CoreModHooks;

// Never holds a null entry.
extern CoreModHooks g_core_mod_hooks;
// The defaults the table starts with: hot paths call an entry only when it
// no longer holds its default (a seam that is off costs one comparison).
extern const CoreModHooks kCoreModHookDefaults;

// Registered hook counts, tested inline before the table is called.
extern int g_psx_mod_instruction_hooks;
extern int g_psx_mod_function_entry_hooks;
extern int32_t g_psx_mod_guest_functions;
// Guest functions a mod replaces (kept by the mod runtime).
extern int32_t g_psx_mod_function_replacements;
// The physical address whose dispatch the mod runtime waits for (its boot
// writes go in at the game's entry), valid while g_psx_mod_dispatch_watch is
// nonzero: the mod runtime keeps both up to date, so the dispatcher calls
// mod_runtime_on_dispatch only for that address.
extern int32_t g_psx_mod_dispatch_watch;
extern uint32_t g_psx_mod_dispatch_watch_phys;

#ifdef __cplusplus
}
#endif
