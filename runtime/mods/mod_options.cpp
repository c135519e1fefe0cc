// The calling plugin's option values and resources, and live option
// changes: the option-changed registry, the live overrides that shadow the
// plan's values, the live and netplay rules, and the call of the callbacks
// with rollback when none of them takes the change.

#include "mods/mod_hooks_detail.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay_commit.h"

#include "base/messages.h"
#include "core/core_session_hooks.h"

#include <cstring>
#include <map>
#include <string>

namespace TessaryV4 {

namespace {

using mod_hooks_detail::PlanPlugin;
using mod_runtime_detail::RuntimeMods;

// Answers a plugin's questions about its options, resources and package folder, and carries option
// changes made while the game runs. Lookups rest on three shared pieces: the installed plan, the
// current plugin in the hook context, and the override table, which is asked before the plan. A
// live change is written to that table, offered to the registered callbacks of the feature's
// plugins, and taken back if all of them decline. Callbacks must therefore be registered before
// their feature counts as live capable.
std::map<std::string, PsxModOptionChangedFn>& option_changed_plugins() {
    static std::map<std::string, PsxModOptionChangedFn> registry;
    return registry;
}

std::map<std::string, std::string>& live_option_values() {
    static std::map<std::string, std::string> values;
    return values;
}

// The separator is a control character that valid ids cannot contain, so "a" with "bc" and "ab"
// with "c" give different keys.
std::string live_option_key(const std::string& package, const std::string& feature,
                            const std::string& option) {
    std::string key = package;
    key += '\x1F';
    key += feature;
    key += '\x1F';
    key += option;
    return key;
}

// Run first by the text queries, so a failed call leaves an empty string and not the caller's old
// buffer content.
void clear_out(char* out, uint32_t size) {
    if (out && size) out[0] = '\0';
}

// Copies `text` with its NUL when it is non-empty and fits.
int copy_text(const std::string& text, char* out, uint32_t size) {
    // The NUL needs room too: "true" fits a size of 5, while 4 gives 0 and copies nothing. Empty
    // text also gives 0, so callers cannot tell an empty value from a missing one.
    if (text.empty() || size < text.size() + 1) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

bool plan_usable(const RuntimeMods& mods) { return mods.initialized && mods.plan.ok; }

// Compares against C strings, so callers rule out null ids first.
bool same_feature(const PlanPlugin& p, const char* package, const char* feature) {
    return p.package_id == package && p.feature_id == feature;
}

// The first plan resource of the current plugin's feature with this id.
template <typename Fn>
int for_current_resources(const char* id, Fn&& visit) {
    const RuntimeMods& mods = mod_runtime_detail::state();
    const PlanPlugin* plugin = mod_hooks_detail::context().plugin;
    // Outside a plugin call there is no current plugin, and the answer is 0.
    if (!id || !*id || !plan_usable(mods) || !plugin) return 0;
    for (const ModResolution::Resource& r : mods.plan.resources) {
        if (r.package_id != plugin->package_id || r.feature_id != plugin->feature_id || r.id != id) continue;
        // A negative result moves on to the next match; zero or more ends the search and becomes
        // the answer.
        if (int result = visit(r); result >= 0) return result;
    }
    return 0;
}

}  // namespace

void reset_live_option_overrides() { live_option_values().clear(); }

// Reads the selected package in the store, not the plan. Unknown ids give false, which during
// netplay means that a live change is refused.
bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id) {
    const RuntimeMods& mods = mod_runtime_detail::state();
    if (!mods.initialized) return false;
    const ModPackage* package = mods.store.selected_package(package_id);
    if (!package) return false;
    for (const ModFeature& f : package->feature)
        if (f.id == feature_id) return f.host_only;
    return false;
}

}  // namespace TessaryV4

using namespace TessaryV4;

extern "C" {

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                         uint32_t out_size) {
    clear_out(out, out_size);
    const RuntimeMods& mods = mod_runtime_detail::state();
    if (!package_id || !feature_id || !option_id || !out || out_size == 0 || !plan_usable(mods)) return 0;
    const auto& overrides = live_option_values();
    const auto it = overrides.find(live_option_key(package_id, feature_id, option_id));
    // An override is final: if it is empty or too long for the buffer the call gives 0 and does
    // not fall back to the plan's value.
    if (it != overrides.end()) return copy_text(it->second, out, out_size);
    return copy_text(mods.store.feature_option_value(mods.plan, package_id, feature_id, option_id), out,
                     out_size);
}

// A null option_id is caught by the call below.
int psx_mod_current_option_value(const char* option_id, char* out, uint32_t out_size) {
    clear_out(out, out_size);
    const PlanPlugin* plugin = mod_hooks_detail::context().plugin;
    if (!plugin) return 0;
    return psx_mod_option_value(plugin->package_id.c_str(), plugin->feature_id.c_str(), option_id, out,
                                out_size);
}

// Hands out a pointer into the plan's loaded bytes, not a copy: the caller must not free it or
// keep it beyond the life of those bytes.
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** out_data, uint64_t* out_size) {
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size) return 0;
    // A match without loaded bytes is passed over.
    return for_current_resources(resource_id, [&](const ModResolution::Resource& r) {
        if (!r.data) return -1;
        *out_data = r.data->data();
        *out_size = r.data->size();
        return 1;
    });
}

int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t out_size) {
    clear_out(out, out_size);
    if (!out || out_size == 0) return 0;
    // Only the first match decides.
    return for_current_resources(resource_id, [&](const ModResolution::Resource& r) {
        return copy_text(r.path.string(), out, out_size);
    });
}

// Needs only an initialized store, not a usable plan, unlike the option and resource queries.
int psx_mod_current_package_dir(char* out, uint32_t out_size) {
    clear_out(out, out_size);
    const RuntimeMods& mods = mod_runtime_detail::state();
    const PlanPlugin* plugin = mod_hooks_detail::context().plugin;
    if (!out || out_size == 0 || !mods.initialized || !plugin) return 0;
    const ModPackage* package = mods.store.selected_package(plugin->package_id);
    return package ? copy_text(package->directory.string(), out, out_size) : 0;
}

int psx_mod_register_option_changed_plugin(const char* plugin_id, PsxModOptionChangedFn callback) {
    if (!plugin_id || !*plugin_id || !callback) return 0;
    // Registering the same plugin id again replaces its callback.
    option_changed_plugins()[plugin_id] = callback;
    return 1;
}

// One plugin of the feature with a callback is enough.
int psx_mod_option_live_capable(const char* package_id, const char* feature_id) {
    const RuntimeMods& mods = mod_runtime_detail::state();
    if (!package_id || !feature_id || !plan_usable(mods)) return 0;
    const auto& registry = option_changed_plugins();
    for (const PlanPlugin& p : mods.plan.plugins)
        if (same_feature(p, package_id, feature_id) && registry.count(p.id)) return 1;
    return 0;
}

// Every plugin of the feature must be host only: with two plugins, one of them unmarked, the
// answer is 0. A feature with no plugin in the plan also gives 0.
int psx_mod_option_live_host_only(const char* package_id, const char* feature_id) {
    const RuntimeMods& mods = mod_runtime_detail::state();
    if (!package_id || !feature_id || !plan_usable(mods)) return 0;
    bool matched = false;
    for (const PlanPlugin& p : mods.plan.plugins) {
        if (!same_feature(p, package_id, feature_id)) continue;
        if (!p.netplay_host_only) return 0;
        matched = true;
    }
    return matched ? 1 : 0;
}

// Returns 1 when a callback took the change, 0 when it was refused, and -1 when netplay is active
// and the feature is not host only.
int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option_id,
                            const char* value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    if (g_core_netplay_hooks.psx_netplay_active() && !mod_runtime_feature_host_only(package_id, feature_id))
        return -1;
    const RuntimeMods& mods = mod_runtime_detail::state();
    if (!plan_usable(mods)) return 0;
    bool in_plan = false;
    for (const PlanPlugin& p : mods.plan.plugins)
        in_plan = in_plan || same_feature(p, package_id, feature_id);
    if (!in_plan || !psx_mod_option_live_capable(package_id, feature_id)) return 0;

    auto& overrides = live_option_values();
    const std::string key = live_option_key(package_id, feature_id, option_id);
    const auto old = overrides.find(key);
    const bool had_old = old != overrides.end();
    // Copied now, because the assignment below overwrites the text that the iterator refers to.
    const std::string old_value = had_old ? old->second : std::string();
    // Stored before the callbacks run, so one that re-reads its options
    // sees the new value.
    overrides[key] = value;

    const auto& registry = option_changed_plugins();
    bool accepted = false;
    // All callbacks of the feature run, even after one has accepted, so that each plugin hears of
    // the change.
    for (const PlanPlugin& p : mods.plan.plugins) {
        if (!same_feature(p, package_id, feature_id)) continue;
        const auto cb = registry.find(p.id);
        if (cb == registry.end()) continue;
        mod_hooks_detail::PluginCall call(&p, nullptr);
        int result;
        try {
            result = cb->second(option_id, value);
        } catch (...) {
            // Restored on this path as well, so an exception does not leave the plugin call's
            // context in place.
            call.restore();
            throw;
        }
        call.restore();
        accepted = accepted || result != 0;
    }
    if (accepted) return 1;
    // With an earlier override "on" and a refused "off", "on" returns. Without one the key is
    // erased, since an empty override would hide the plan's value.
    if (had_old)
        overrides[key] = old_value;
    else
        overrides.erase(key);
    return 0;
}

// Returns 1 only when the file was written.
int psx_mod_save_selection(void) {
    const RuntimeMods& mods = mod_runtime_detail::state();
    if (!mods.initialized) return 0;
    // The store holds a netplay selection: the player's own one is held
    // aside and comes back when netplay ends, so nothing is written.
    if (TessaryV4::mod_runtime_netplay_selection_held()) return 0;
    std::string error;
    if (!mods.store.save_state(&error)) {
        psx_message("mods: could not save state.toml: %s", error.c_str());
        return 0;
    }
    return 1;
}

}  // extern "C"
