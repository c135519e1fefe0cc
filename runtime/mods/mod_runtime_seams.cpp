// What stands behind the mod runtime's seams: texture-pack checks, derived
// discs and stock range digests are served by the runtime itself; media
// preparation refuses, in one line, a plan that needs a preparer this build
// does not have yet, and timing is off until the host links its
// launch-timing ring.

#include "mods/mod_runtime_seams.h"

#include "mods/mod_disc.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_texture_install.h"

namespace TessaryV4 {

namespace {

// Plan installation validates afresh, whatever the launcher cached.
bool texture_pack_installed(const ModPackageManager& store, const ModPackage& package, const std::string& feature,
                            std::string* message) {
    std::string error;
    if (texture_install_check(store, package, feature, error, true)) return true;
    if (message) *message = error;
    return false;
}

bool derived_disc(const ModPackageManager& store, const ModResolution& plan, std::filesystem::path& out,
                  std::string* error) {
    return materialize_derived_disc(store.root, mod_runtime_detail::state().stock_disc_path, plan, out,
                                    error);
}

// Without media preparers only a selection that prepares nothing succeeds.
bool no_media_preparers(const ModPackageManager& store, const std::string&, const std::filesystem::path&,
                        const std::filesystem::path&, std::string* error, bool, const ModPrepareProgress&) {
    for (const auto& [id, versions] : store.packages) {
        (void)versions;
        const ModPackage* package = store.selected_package(id);
        if (!package || package->prepare.empty()) continue;
        auto sel = store.selections.find(id);
        bool enabled = sel != store.selections.end() && sel->second.enabled;
        for (const ModFeature& f : package->feature) enabled = enabled || store.feature_enabled(id, f.id);
        if (!enabled) continue;
        if (error) *error = id + ": media preparation is not supported by this build";
        return false;
    }
    return true;
}

}  // namespace

ModRuntimeSeams& mod_runtime_seams() {
    static ModRuntimeSeams seams{texture_pack_installed, derived_disc, sha256_disc_range,
                                 no_media_preparers,    nullptr,      nullptr};
    return seams;
}

}  // namespace TessaryV4
