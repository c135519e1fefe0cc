// What stands behind the mod runtime's seams: texture-pack checks, derived
// discs and stock range digests are served by the runtime itself; media
// preparation runs the store's registered preparers; timing is off until
// the host links its launch-timing ring, and there is no HUD callback to
// clear until the host links its own.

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

bool prepare_media(ModPackageManager& store, const std::string& game_id, const std::filesystem::path& disc,
                   const std::filesystem::path& cache_root, std::string* error, bool probe_only,
                   const ModPrepareProgress& progress) {
    return store.prepare_resources(game_id, disc, cache_root, error, probe_only, progress);
}

}  // namespace

ModRuntimeSeams& mod_runtime_seams() {
    static ModRuntimeSeams seams{
        texture_pack_installed, derived_disc, sha256_disc_range, prepare_media, nullptr, nullptr, nullptr};
    return seams;
}

}  // namespace TessaryV4
