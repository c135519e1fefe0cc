// The three process-wide registries of compiled-in mod code, each a map in
// a function-local static so that static initialisers in any translation
// unit may register first, and the checks every registration passes.
#include "mods/mod_registry.h"

namespace TessaryV4 {
namespace {

// Drops the three segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and count as
// one place.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint32_t kHighestGuestAddress = 0xBFFFFFFF;

// Loads and stores by primary opcode: LB LH LWL LW LBU LHU LWR SB SH SWL SW
// SWR LWC2 SWC2.
bool is_load_or_store(std::uint32_t word) {
    // The primary opcode is the top six bits: 0x8FBF0010 shifted right by 26 gives 0x23, a load.
    // Values missing from the list, such as 0x27, are refused.
    switch (word >> 26) {
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2E:
        case 0x32:
        case 0x3A:
            return true;
        default:
            return false;
    }
}

// A word-aligned address in the first 8 MiB of physical space, where guest
// RAM lives, in any segment up to kseg1.
bool ram_instruction_address(std::uint32_t address) {
    // One mask tests two things: bits 0-1 must be clear for word alignment, and bits 23-28 for an
    // offset below 8 MiB. Bits 29-31 are left out, so the segment does not matter: 0x80010000
    // passes, 0x80800000 fails.
    return address <= kHighestGuestAddress && (address & 0x1F800003u) == 0;
}

// True once a plug-in has something that can be called. An entry left empty by a refused
// registration stays hidden this way, and so does one holding just the override marker.
bool visible(const RegisteredPlugin& p) {
    return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm ||
           !p.function_entry_hooks.empty() || !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

const RegisteredPlugin* find_plugin(const std::string& id) {
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    return it == plugins.end() ? nullptr : &it->second;
}

// Shared body of the registrations that allow one callback per plug-in and kind. The member
// pointer picks the slot and must have the callback's type. A second registration is refused and
// the first one stays.
template <typename Callback>
bool set_single(const std::string& id, Callback callback, Callback RegisteredPlugin::*member) {
    if (!valid_id(id) || callback == nullptr) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.*member != nullptr) return false;
    plugin.*member = callback;
    return true;
}

// Entry hooks and filters share one list, with the unused one of the two pointers null. One
// plug-in can therefore have either an entry hook or a filter at an address, not both.
bool add_entry_hook(const std::string& id, std::uint32_t address, ModEntryCallback entry,
                    ModFilterCallback filter) {
    if (!valid_id(id) || (entry == nullptr && filter == nullptr)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (address == 0) return false;
    for (const ModFunctionEntryHook& h : plugin.function_entry_hooks) {
        // XOR leaves the bits that differ, and the mask ignores the segment: 0x80010000 against
        // 0xA0010000 leaves 0x20000000, which masks to 0, a duplicate. Only this plug-in's hooks
        // are compared, so another plug-in may hook the same address.
        if (((h.address ^ address) & kPhysicalMask) == 0) return false;
    }
    // The address is stored as given, segment included, unlike guest functions and instruction
    // hooks, which store the physical form.
    plugin.function_entry_hooks.push_back({address, entry, filter});
    return true;
}

}  // namespace

// The map keeps ids in ascending order, which gives mod_registered_plugin_ids its order, and its
// entries stay in place while others are added, so references to them survive later registrations.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

std::map<std::string, MediaPreparer>& media_preparers() {
    static std::map<std::string, MediaPreparer> preparers;
    return preparers;
}

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback) {
    return set_single(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, ModPluginCallback callback) {
    return set_single(id, callback, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback) {
    return set_single(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, ModPcmCallback callback) {
    return set_single(id, callback, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback) {
    return set_single(id, callback, &RegisteredPlugin::savestate);
}

// Marks the id as registered without giving it a callback: mod_plugin_registered then answers
// true, but mod_registered_plugin_ids does not list it on this ground alone.
bool mod_register_function_override_marker(const std::string& id) {
    if (!valid_id(id)) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (plugin.function_override) return false;
    plugin.function_override = true;
    return true;
}

bool mod_register_guest_function_plugin(const std::string& id, std::uint32_t address,
                                        ModEntryCallback callback) {
    if (!valid_id(id) || callback == nullptr) return false;
    const std::uint32_t physical = address & kPhysicalMask;
    // Guest functions must be word-aligned and fall into the physical window 0x0F000000 to
    // 0x0FFFFFFF; 0x8F000100 is reduced to 0x0F000100 and accepted.
    if ((address & 3) != 0 || address > kHighestGuestAddress || physical < 0x0F000000u ||
        physical > 0x0FFFFFFFu)
        return false;
    // Searches every plug-in, since a guest function address may have one owner in the whole
    // process. The entry for this id is created only after the search, so a refusal leaves nothing
    // behind.
    for (const auto& [other_id, other] : registered_plugins()) {
        for (const ModFunctionEntryHook& h : other.guest_functions) {
            if (h.address == physical) return false;
        }
    }
    registered_plugins()[id].guest_functions.push_back({physical, callback, nullptr});
    return true;
}

bool mod_register_function_entry_plugin(const std::string& id, std::uint32_t address,
                                        ModEntryCallback callback) {
    return add_entry_hook(id, address, callback, nullptr);
}

bool mod_register_function_filter_plugin(const std::string& id, std::uint32_t address,
                                         ModFilterCallback callback) {
    return add_entry_hook(id, address, nullptr, callback);
}

bool mod_register_instruction_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                     ModEntryCallback callback) {
    if (!valid_id(id) || callback == nullptr) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (!ram_instruction_address(address)) return false;
    const std::uint32_t physical = address & kPhysicalMask;
    // Allows one instruction hook per address and plug-in, whatever its word. Memory hooks sit in
    // the same list, so one registered earlier at this address also causes a refusal.
    for (const ModInstructionHook& h : plugin.instruction_hooks) {
        if (h.address == physical) return false;
    }
    plugin.instruction_hooks.push_back({physical, word, callback, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string& id, std::uint32_t address, std::uint32_t word,
                                        ModMemoryAccessCallback callback) {
    if (!valid_id(id) || callback == nullptr) return false;
    RegisteredPlugin& plugin = registered_plugins()[id];
    if (!is_load_or_store(word) || !ram_instruction_address(address)) return false;
    const std::uint32_t physical = address & kPhysicalMask;
    for (const ModInstructionHook& h : plugin.instruction_hooks) {
        // Looser than the instruction check: only another memory hook with the same address and
        // the same word is a duplicate. A hook for a different word, or an instruction hook, may
        // share the address.
        if (h.address == physical && h.instruction == word && h.memory_access != nullptr) return false;
    }
    plugin.instruction_hooks.push_back({physical, word, nullptr, callback});
    return true;
}

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p != nullptr && (visible(*p) || p->function_override);
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : registered_plugins()) {
        if (visible(plugin)) ids.push_back(id);
    }
    return ids;
}

// Hands out a copy, so the caller's list does not follow later registrations. An unknown id gives
// an empty list, the same as a plug-in without guest functions.
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p != nullptr ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p != nullptr ? p->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p != nullptr ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}

// Null both for an unknown id and for a plug-in without a PCM callback, so the caller must test it
// before the call.
ModPcmCallback mod_pcm_callback(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p != nullptr ? p->pcm : nullptr;
}

// An unknown id or an unset callback is passed over silently; the caller learns nothing of it.
void mod_invoke_activation_plugin(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    if (p != nullptr && p->activation != nullptr) p->activation();
}

void mod_invoke_vblank_plugin(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    if (p != nullptr && p->vblank != nullptr) p->vblank();
}

void mod_invoke_savestate_plugin(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    if (p != nullptr && p->savestate != nullptr) p->savestate();
}

// Takes no id: it runs the reset of every registered plug-in that has one, in id order, whether or
// not a package has turned it on.
void mod_reset_plugin_sessions() {
    for (const auto& [id, plugin] : registered_plugins()) {
        if (plugin.session_reset != nullptr) plugin.session_reset();
    }
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    // emplace does not replace an existing entry, so the first resolver stays and a repeated id
    // returns false.
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

bool mod_register_media_preparer(const std::string& id, ModPrepareCallback prepare,
                                 ModPrepareCallback probe) {
    if (!valid_id(id) || !prepare) return false;
    auto& preparers = media_preparers();
    // Tested before the callbacks are moved. The probe is not checked and may be empty, which
    // matters to prepare_resources when it only probes.
    if (preparers.count(id) != 0) return false;
    preparers.emplace(id, MediaPreparer{std::move(prepare), std::move(probe)});
    return true;
}

// Static initialisers do not run again, so after this the compiled-in plug-ins stay absent until
// something registers them anew.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace TessaryV4

extern "C" {

// The null test must come first, because building a std::string from a null pointer is undefined.
// The result is 1 for accepted and 0 for refused, and a null callback is turned down further in,
// by set_single.
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void)) {
    return id != nullptr && TessaryV4::mod_register_activation_plugin(id, callback);
}
int psx_mod_register_session_reset_plugin(const char* id, void (*callback)(void)) {
    return id != nullptr && TessaryV4::mod_register_session_reset_plugin(id, callback);
}
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void)) {
    return id != nullptr && TessaryV4::mod_register_vblank_plugin(id, callback);
}
int psx_mod_register_pcm_plugin(const char* id, void (*callback)(int16_t* samples, uint32_t count)) {
    return id != nullptr && TessaryV4::mod_register_pcm_plugin(id, callback);
}
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void)) {
    return id != nullptr && TessaryV4::mod_register_savestate_plugin(id, callback);
}
}
