// The mod runtime's side of guest execution: plugin activation at each
// session start, the hook entry points the core calls (function entries,
// dispatches, interpreted instructions, load/store addresses), vblank and
// PCM plugin calls, function overrides and replacements, and the boot-time
// writes with their state-load reapply. Everything runs on the emulation
// thread.
#pragma once

#include <stdint.h>

#include "core/core_mod_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The saved hook context (which plugin runs, on which CPU state, whether it
// asked to finish the function); fields in this order.
typedef struct ModHookContext {
    int32_t function_entry_depth;
    int32_t replacement_depth;
    const void *plugin;
    const CPUState *cpu;
    int32_t finish;
} ModHookContext;

// Session start: resets, arms the plan's function overrides, runs the plan
// plugins' activation callbacks and builds the hook tables.
void mod_runtime_activate_plugins(void);
// The last override arming failure, or null when there is none.
const char *mod_runtime_activation_error(void);
void mod_runtime_function_entry_context_save(ModHookContext *out);
void mod_runtime_function_entry_context_restore(const ModHookContext *in);
int psx_mod_function_entry_active(void);

// Registration of compiled-in plugins' guest hooks (static initialisers).
int psx_mod_register_function_entry_plugin(const char *id, uint32_t address,
                                           void (*fn)(CPUState *, uint32_t));
int psx_mod_register_function_filter_plugin(const char *id, uint32_t address,
                                            int (*fn)(CPUState *, uint32_t));
int psx_mod_register_guest_function_plugin(const char *id, uint32_t address,
                                           void (*fn)(CPUState *, uint32_t));
int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t word,
                                        void (*fn)(CPUState *, uint32_t));
int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t word,
                                           uint32_t (*fn)(const CPUState *, uint32_t, uint32_t, uint32_t));

// Guest-side dispatch.
int psx_mod_function_entry(CPUState *cpu, uint32_t address);
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);
void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
int psx_mod_finish_function(const void *token);
int psx_mod_host_output_scope(void);
void mod_runtime_on_vblank(void);
void mix_plugin_pcm(int16_t *samples, uint64_t frames);
int psx_game_register_netplay_function_entry(uint32_t address, void (*fn)(CPUState *, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*fn)(CPUState *, uint32_t));
// Vblanks seen since program start.
uint64_t mod_runtime_vblank_count(void);

// Function overrides (armed at activation) and run-time replacements.
int psx_mod_register_function_override(const char *name, uint32_t address, int (*handler)(CPUState *),
                                       const uint32_t *guard, uint32_t guard_count, int32_t cycles);
int psx_mod_set_function_replacement(uint32_t address, int (*fn)(CPUState *, uint32_t));
int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address);
void psx_mod_clear_function_replacements(void);
int32_t psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int32_t depth);

// Boot-time writes at the boot address and their reapply after a state load.
void mod_runtime_on_dispatch(uint32_t address);
void mod_runtime_on_savestate_loaded(void);

// Puts the mod runtime's entries into the machine's hook tables.
void mod_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif

// Services above the mod runtime that its hooks ask; the defaults answer
// "not inside a local-view render pass".
struct ModHookServices {
    int (*local_view_scope)(void);
};
ModHookServices &mod_hook_services();
