// What the mod runtime's hook files share: the hook context, the tables
// built at activation, the override records and the plugin-call bracket.
#pragma once

#include "mods/mod_hooks.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime_detail.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TessaryV4::mod_hooks_detail {

using PlanPlugin = ModResolution::Plugin;

struct ActiveFunctionEntryHook {
    std::uint32_t address;
    ModEntryCallback entry;
    ModFilterCallback filter;
    const PlanPlugin* plugin;
};

struct ActiveInstructionHook {
    std::uint32_t address;
    std::uint32_t instruction_word;
    ModEntryCallback on_instruction;
    const PlanPlugin* plugin;
    ModMemoryAccessCallback on_memory_address;
};

struct PcmHook {
    ModPcmCallback callback;
    const PlanPlugin* plugin;
};

struct HookContext {
    std::int32_t function_entry_depth = 0;
    const PlanPlugin* plugin = nullptr;
    const CPUState* cpu = nullptr;
    bool finish = false;
};

struct HookTables {
    std::vector<ActiveFunctionEntryHook> function_entry;
    std::vector<ActiveFunctionEntryHook> guest_functions;
    std::vector<ActiveInstructionHook> instructions;
    std::vector<PcmHook> pcm;
    std::vector<ActiveFunctionEntryHook> game_netplay;  // never cleared
};

HookContext& context();
HookTables& tables();

// The bracket around every plugin callback: the constructor saves the
// context and makes `plugin` and `cpu` current with the finish flag clear;
// restore() puts the saved context back. Kept trivially destructible so a
// long jump out of a callback skips no destructor.
struct PluginCall {
    ModHookContext saved;
    PluginCall(const PlanPlugin* plugin, const CPUState* cpu);
    void restore() const;
};

// The first entry whose address is not below p (p already physical).
template <typename T>
typename std::vector<T>::const_iterator lower_bound_address(const std::vector<T>& table, std::uint32_t p) {
    auto lo = table.begin();
    auto n = table.end() - lo;
    while (n > 0) {
        const auto half = n / 2;
        if (lo[half].address < p) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

// g_psx_mod_function_entry_hooks = plugin entries + game netplay entries.
void update_function_entry_count();
// Empties every plugin table and removes the PCM overlay.
void clear_function_entry_hooks();
// Drops the offline probe's cached reading (tests set the variable anew).
void forget_offline_probe();

// Function overrides.
struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;
    std::uint32_t address;
    int (*handler)(CPUState*);
    std::uint32_t guard_words[4];
    std::uint32_t guard_count;
    std::int32_t cycles;
    bool armed;
};
std::vector<FunctionOverridePlugin>& function_override_plugins();
// Arms the plan plugins' overrides into the core's table; false with the
// failure message in *error.
bool arm_function_overrides(const mod_runtime_detail::RuntimeMods& mods, std::string* error);
void disarm_function_overrides();

}  // namespace TessaryV4::mod_hooks_detail
