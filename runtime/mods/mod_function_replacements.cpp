// Whole-function takeovers by compiled-in code: package function overrides
// (recorded at registration, armed into the core's override table for the
// plan's plugins at activation) and the run-time table of up to 64
// function replacements that instrumented entries and the interpreter ask.

#include "mods/mod_hooks_detail.h"

#include "core/core_mod_hooks.h"
#include "core/func_override.h"

#include <cstring>

namespace TessaryV4::mod_hooks_detail {

namespace {

// One takeover: `address` holds the physical form, with the segment bits masked off, so a function
// entered through any of its mirrors finds the same record.
struct FunctionReplacement {
    std::uint32_t address;
    int (*callback)(CPUState*, std::uint32_t);
};

constexpr std::uint32_t kMaxReplacements = 64;
// Only the first `s_replacement_count` slots are live, each with a different address. Removal
// fills the hole from the end, so the order of the slots means nothing.
FunctionReplacement s_replacements[kMaxReplacements];
std::uint32_t s_replacement_count = 0;
// How many replacement callbacks are running at this moment, one inside another; it is not the
// number of records.
std::int32_t s_replacement_depth = 0;

// The core's trampoline: runs the handler with its plan plugin current.
int invoke_package_override(CPUState* cpu, FuncOverrideHandler handler, void* plugin) {
    PluginCall call(static_cast<const PlanPlugin*>(plugin), cpu);
    int handled;
    try {
        handled = handler(cpu);
    } catch (...) {
        // The plugin context is put back before the exception travels on, so outer code does not
        // run with this plugin still current.
        call.restore();
        throw;
    }
    call.restore();
    return handled ? 1 : 0;
}

}  // namespace

// The list is built on the first call, so a registration made while other files are still running
// their static constructors already finds it ready.
std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> records;
    return records;
}

// Empties the core's side and clears the flags but keeps the records, so a later activation can
// arm them again without a new registration.
void disarm_function_overrides() {
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& r : function_override_plugins()) r.armed = false;
}

// Gives each record whose plugin is in the plan to the core. The first refusal ends the loop with
// false, and overrides armed before it stay armed until disarm_function_overrides runs.
bool arm_function_overrides(const mod_runtime_detail::RuntimeMods& mods, std::string* error) {
    for (FunctionOverridePlugin& r : function_override_plugins()) {
        const PlanPlugin* owner = nullptr;
        for (const PlanPlugin& p : mods.plan.plugins) {
            if (p.id == r.plugin_id) {
                owner = &p;
                break;
            }
        }
        // A record of a plugin outside the plan is no error; it just stays unarmed.
        if (!owner) continue;
        // This starting value stands when only own-view features run: nothing is added to the core
        // then, and a record whose owner is in the plan makes activation fail.
        int code = FUNC_OVERRIDE_INVALID;
        // The core receives a pointer into `mods.plan.plugins` and hands it back to
        // invoke_package_override, so that vector must neither move nor be rebuilt while overrides
        // are armed.
        if (!mods.own_features_only)
            code = func_override_add_package_scoped(
                r.name.c_str(), r.address, r.handler, r.guard_count ? r.guard_words : nullptr, r.guard_count,
                r.cycles, invoke_package_override, const_cast<PlanPlugin*>(owner));
        if (code != FUNC_OVERRIDE_OK) {
            if (error)
                *error = "Cannot arm function override " + r.name + " (registration error " +
                         std::to_string(code) + ")";
            return false;
        }
        r.armed = true;
    }
    return true;
}

}  // namespace TessaryV4::mod_hooks_detail

using namespace TessaryV4::mod_hooks_detail;

extern "C" {

int psx_mod_register_function_override(const char* name, uint32_t address, int (*handler)(CPUState*),
                                       const uint32_t* guard, uint32_t guard_count, int32_t cycles) {
    // The address must be word aligned and not zero once its segment bits are gone. Up to four
    // guard words are taken, and -1 is the lowest cycle value allowed.
    if (!name || !*name || (address & 0x1FFFFFFFu) == 0 || (address & 3u) != 0 || !handler ||
        guard_count > 4 || (guard_count && !guard) || cycles < -1)
        return 0;
    const std::string full(name);
    std::string plugin_id = full;
    const std::size_t colon = full.find(':');
    if (colon != std::string::npos) {
        // "pack:jump" belongs to the plugin "pack", and a name without a colon is itself the
        // plugin id. ":jump" and "pack:" are refused because one half is empty.
        if (colon == 0 || colon + 1 == full.size()) return 0;
        plugin_id = full.substr(0, colon);
    }
    auto& records = function_override_plugins();
    // Only the same name at the same address is a duplicate; one name may cover several addresses.
    for (const FunctionOverridePlugin& r : records)
        if (r.name == full && r.address == address) return 0;
    FunctionOverridePlugin record{full,         plugin_id,   address, handler,
                                  {0, 0, 0, 0}, guard_count, cycles,  false};
    for (uint32_t i = 0; i < guard_count; ++i) record.guard_words[i] = guard[i];
    records.push_back(std::move(record));
    TessaryV4::mod_register_function_override_marker(plugin_id);
    return 1;
}

// Sets, exchanges or, with a null `fn`, removes the callback for an address. Removing one that is
// not there still answers 1; 0 means a bad address or a full table.
int psx_mod_set_function_replacement(uint32_t address, int (*fn)(CPUState*, uint32_t)) {
    if (address == 0 || (address & 3u) != 0) return 0;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < s_replacement_count; ++i) {
        if (s_replacements[i].address != p) continue;
        if (fn) {
            s_replacements[i].callback = fn;
        } else {
            // The last record moves into the freed slot: removing slot 0 of three copies slot 2
            // there and leaves two. The published count must follow at once.
            s_replacements[i] = s_replacements[--s_replacement_count];
            g_psx_mod_function_replacements = int32_t(s_replacement_count);
        }
        return 1;
    }
    if (!fn) return 1;
    if (s_replacement_count == kMaxReplacements) return 0;
    s_replacements[s_replacement_count++] = {p, fn};
    g_psx_mod_function_replacements = int32_t(s_replacement_count);
    return 1;
}

int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address) {
    if (!cpu || s_replacement_count == 0) return 0;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < s_replacement_count; ++i) {
        if (s_replacements[i].address != p) continue;
        // The return address is taken before the callback runs, since the callback may overwrite
        // gpr[31].
        const uint32_t ra = cpu->gpr[31];
        // The old depth is kept and written back, not counted down, so whatever nested calls left
        // in the counter is undone as well.
        const int32_t depth = s_replacement_depth++;
        int handled;
        try {
            handled = s_replacements[i].callback(cpu, address);
        } catch (...) {
            s_replacement_depth = depth;
            throw;
        }
        s_replacement_depth = depth;
        // A callback that declines leaves pc alone here, and the 0 tells the caller that the
        // function was not replaced.
        if (!handled) return 0;
        cpu->pc = ra;
        return 1;
    }
    return 0;
}

void psx_mod_clear_function_replacements(void) {
    s_replacement_count = 0;
    g_psx_mod_function_replacements = 0;
}

int32_t psx_mod_function_replacement_depth(void) { return s_replacement_depth; }

// Lets a caller that noted the depth earlier put it back when control left a callback by neither a
// return nor a C++ exception.
void psx_mod_function_replacement_restore_depth(int32_t depth) { s_replacement_depth = depth; }

}  // extern "C"
