// HD textures for plugins: starting a session on the current plugin's pack
// folder resource, switching dumping, and reloading the active pack.

#include "mods/host_enhancements.h"

#include "base/messages.h"
#include "mods/mod_hooks_detail.h"

#include <string>

extern "C" {

// Looks up the pack folder among the plan's resources and starts a session on it. It works only
// during a plugin call, because the current plugin decides which resources count.
int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping) {
    using namespace TessaryV4;
    const auto& mods = mod_runtime_detail::state();
    const mod_hooks_detail::PlanPlugin* plugin = mod_hooks_detail::context().plugin;
    std::string folder;
    if (resource_id && *resource_id && mods.initialized && mods.plan.ok && plugin) {
        // Package, feature and id must all match, so an id used by another feature or package is
        // not picked up.
        for (const ModResolution::Resource& r : mods.plan.resources) {
            if (r.package_id == plugin->package_id && r.feature_id == plugin->feature_id &&
                r.id == resource_id) {
                folder = r.path.string();
                break;
            }
        }
    }
    // Every failed lookup ends here with an empty folder, whether there was no id, no active plan,
    // no current plugin or no matching resource.
    if (folder.empty() || folder.size() > 4095) {
        psx_message("HD textures require a selected pack folder");
        return 0;
    }
    // Starts as an empty string, so the message below has valid text even if the setter writes
    // none.
    char error[512] = "";
    if (!mod_builtin_setters().hd_textures_configure(folder.c_str(), replacements, dumping, error,
                                                     sizeof error)) {
        psx_message("HD textures: %s", error);
        return 0;
    }
    psx_message_out("HD textures: %s (replacements %s, dumping %s)", folder.c_str(),
                    replacements ? "on" : "off", dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int on) {
    // Dumping can be switched only while a session has a root folder.
    if (!mod_builtin_setters().hd_textures_session_root()) return 0;
    mod_builtin_setters().hd_textures_set_dump(on);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char error[512] = "";
    const int result = mod_builtin_setters().hd_textures_reload(error, sizeof error);
    // A nonzero result is handed on unchanged; only 0 is reported as an error.
    if (result) return result;
    psx_message("HD textures: %s", error);
    return 0;
}

}  // extern "C"
