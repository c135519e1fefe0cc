// The compiled-in code that mod packages switch on by id: the plugin
// registry (single callbacks and guest hook lists per plugin), the built-in
// resolvers and the media preparers. Static initialisers of the compiled-in
// mods register here before main runs; everything after that only looks up.
#pragma once

#include "cpu_state.h"
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace TessaryV4 {

using ModPluginCallback = void (*)();
using ModPcmCallback = void (*)(std::int16_t* samples, std::uint32_t count);
using ModEntryCallback = void (*)(CPUState* cpu, std::uint32_t value);
using ModFilterCallback = std::int32_t (*)(CPUState* cpu, std::uint32_t value);
using ModMemoryAccessCallback = std::uint32_t (*)(const CPUState* cpu, std::uint32_t a, std::uint32_t b,
                                                  std::uint32_t c);

// Exactly one of entry and filter is set.
struct ModFunctionEntryHook {
    std::uint32_t address = 0;
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
};

// The address is kept masked to its physical form (0x1FFFFFFF).
struct ModInstructionHook {
    std::uint32_t address = 0;
    std::uint32_t instruction = 0;
    ModEntryCallback callback = nullptr;
    ModMemoryAccessCallback memory_access = nullptr;
};

struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback session_reset = nullptr;
    ModPluginCallback vblank = nullptr;
    ModPcmCallback pcm = nullptr;
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override = false;
};

// What a compiled-in resolver may read besides its own package: the
// plan's active packages by id and the effective selections.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& active_packages;
    const std::map<std::string, ModSelection>& selections;
};
// What a media preparer is handed for one enabled feature of its package.
struct ModPrepareContext {
    const ModPackage* package = nullptr;  // valid during the call
    std::string feature_id;
    std::filesystem::path source_path;  // the disc image the game boots
    std::filesystem::path cache_root;
    std::filesystem::path base_dir;  // the folder that holds the mods root
    // Input resource id -> its path; an optional input without one is empty.
    std::map<std::string, std::filesystem::path> inputs;
    // May be empty; a false answer asks the preparer to stop.
    std::function<bool(float fraction, const std::string& message)> progress;
};

using ModBuiltinResolver =
    std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                       std::vector<ModResolution::Write>&, std::vector<std::string>&)>;
using ModPrepareCallback = std::function<bool(const ModPrepareContext&,
                                              std::map<std::string, std::filesystem::path>&, std::string&)>;

struct MediaPreparer {
    ModPrepareCallback prepare;
    ModPrepareCallback probe;  // may be empty
};

// The registries themselves, created on first use from any translation
// unit's static initialiser.
std::map<std::string, RegisteredPlugin>& registered_plugins();
std::map<std::string, ModBuiltinResolver>& builtin_resolvers();
std::map<std::string, MediaPreparer>& media_preparers();

// Registrations: true when stored. An id that breaks the id rule or an
// absent callback is refused without creating an entry; the first
// registration of a single callback wins.
bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback callback);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_function_override_marker(const std::string& id);

// A host function standing in for a guest function at a word address of
// the 0x0F000000 window (no guest memory lives there); unique over all
// plugins by physical address.
bool mod_register_guest_function_plugin(const std::string& id, std::uint32_t address,
                                        ModEntryCallback callback);
// One entry hook or filter per guest function (low 29 bits) and plugin.
bool mod_register_function_entry_plugin(const std::string& id, std::uint32_t address,
                                        ModEntryCallback callback);
bool mod_register_function_filter_plugin(const std::string& id, std::uint32_t address,
                                         ModFilterCallback callback);
// Hooks on one instruction of guest RAM (word aligned, first 8 MiB).
bool mod_register_instruction_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                     ModEntryCallback callback);
// A hook on a load or store instruction: `word` must be one.
bool mod_register_memory_address_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                        ModMemoryAccessCallback callback);

// Queries; an unknown id behaves as an entry with nothing registered and
// no entry is created.
bool mod_plugin_registered(const std::string& id);
// Ids with a callback or a hook, ascending; a marker alone is not listed.
std::vector<std::string> mod_registered_plugin_ids();
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
ModPcmCallback mod_pcm_callback(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Every registered session-reset callback, ascending by id.
void mod_reset_plugin_sessions();

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
bool mod_register_media_preparer(const std::string& id, ModPrepareCallback prepare, ModPrepareCallback probe);

void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace TessaryV4

// The flat forms for C callers: a null id is refused at once.
extern "C" {
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void));
int psx_mod_register_session_reset_plugin(const char* id, void (*callback)(void));
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void));
int psx_mod_register_pcm_plugin(const char* id, void (*callback)(int16_t* samples, uint32_t count));
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void));
}
