// The stand-ins behind the mod runtime's seams: each refuses, in one line,
// a plan that needs a service this build does not have yet, and timing is
// off until the host links its launch-timing ring.

#include "mods/mod_runtime_seams.h"

namespace TessaryV4 {

namespace {

bool no_texture_pack_check(const ModPackageManager&, const ModPackage& package, const std::string& feature,
                           std::string* message) {
    if (message) *message = package.id + "/" + feature + ": texture packs cannot be checked by this build";
    return false;
}

bool no_derived_disc(const ModPackageManager&, const ModResolution& plan, std::filesystem::path& out,
                     std::string* error) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    if (error) *error = plan.derived_discs.front().package_id + ": derived disc images are not supported by this build";
    return false;
}

bool no_range_digest(const std::filesystem::path&, ModPatchTarget, std::uint64_t, std::uint64_t, std::string& hex,
                     std::string* error) {
    hex.clear();
    if (error) *error = "stock disc ranges cannot be checked by this build";
    return false;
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
    static ModRuntimeSeams seams{no_texture_pack_check, no_derived_disc, no_range_digest, no_media_preparers,
                                 nullptr, nullptr};
    return seams;
}

}  // namespace TessaryV4
