// The mod-runtime table with its defaults (no hook registered, no function
// replaced, no mod guest function, host output never on a mod's behalf)
// and the hook counts. The mod runtime replaces them when it attaches.

#include "core/core_mod_hooks.h"
#include "psx_mod_entry.h"

namespace {

void no_instruction(CPUState *, uint32_t, uint32_t) {}
uint32_t same_address(CPUState *, uint32_t, uint32_t, uint32_t address) { return address; }
int not_taken(CPUState *, uint32_t) { return 0; }
void no_dispatch_note(uint32_t) {}
int mod_hook_none(void) { return 0; }
void empty_context(PsxModEntryContext *out) {
    if (out) *out = PsxModEntryContext{};
}
void no_context(const PsxModEntryContext *) {}

}  // namespace

extern "C" {

extern constexpr CoreModHooks kCoreModHookDefaults = {
    .psx_mod_instruction = no_instruction,
    .psx_mod_memory_address = same_address,
    .psx_mod_function_entry = not_taken,
    .psx_mod_try_function_replacement = not_taken,
    .mod_runtime_on_dispatch = no_dispatch_note,
    .psx_mod_dispatch_guest_function = not_taken,
    .psx_mod_function_entry_active = mod_hook_none,
    .mod_runtime_function_entry_context_save = empty_context,
    .mod_runtime_function_entry_context_restore = no_context,
    .psx_mod_host_output_scope = mod_hook_none,
};
CoreModHooks g_core_mod_hooks = kCoreModHookDefaults;

int g_psx_mod_instruction_hooks;
int g_psx_mod_function_entry_hooks;
int32_t g_psx_mod_guest_functions;
int32_t g_psx_mod_function_replacements;
int32_t g_psx_mod_dispatch_watch;
uint32_t g_psx_mod_dispatch_watch_phys;

// Asked without a gate test: the hook itself returns at once when no
// function-entry hook exists.
int psx_mod_instrumented_entry(CPUState *cpu, uint32_t address) {
    return g_core_mod_hooks.psx_mod_function_entry(cpu, address) ||
           g_core_mod_hooks.psx_mod_try_function_replacement(cpu, address);
}

}  // extern "C"
