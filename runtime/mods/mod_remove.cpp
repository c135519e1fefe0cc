// Removing one installed package version: refused while the effective
// selection uses it or another enabled package depends on it, refused for
// bundled packages, and confined to real folders under "installed".
#include "mods/mod_error_text.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_paths.h"
#include "mods/mod_rules.h"
#include "mods/mod_selection_lookup.h"
#include "mods/mod_version.h"

#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {
namespace {

using mod_selection_lookup::kEmptySelection;

using mod_error_text::fail;

using mod_selection_lookup::any_feature_on;

// A path whose status cannot be read counts as a link too, so an error leads to a refusal and not
// to a delete.
bool is_link(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return ec || fs::is_symlink(st);
}

}  // namespace

// The checks run from use to place: selected and on, needed by another package, installed,
// bundled, then the folder itself. Nothing changes on disk or in `packages` until all of them have
// passed.
bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit);
    const auto selection_of = [&](const std::string& id) -> const ModSelection& {
        const auto it = effective.find(id);
        return it == effective.end() ? kEmptySelection : it->second;
    };

    const ModSelection& own = selection_of(package_id);
    // Only the version the selection designates is held back here. With 1.0 and 2.0 installed and
    // 2.0 designated, removing 1.0 gets past this check even while features are on.
    const ModPackage* designated = find_selected(packages, package_id, own);
    if (designated != nullptr && designated->version == version && any_feature_on(*designated, own)) {
        // A feature listed in `implicit` was switched on by another package's requirement, so the
        // refusal names that package and feature.
        for (const ModResolution::ImplicitFeature& f : implicit) {
            if (f.package_id == package_id)
                return fail(error, "cannot remove a version required by " + f.required_by_package + "/" +
                                       f.required_by_feature);
        }
        return fail(error, "cannot remove an active package version");
    }
    for (const auto& [id, versions] : packages) {
        (void)versions;
        if (id == package_id) continue;
        const ModSelection& s = selection_of(id);
        const ModPackage* other = find_selected(packages, id, s);
        if (other == nullptr || !any_feature_on(*other, s)) continue;
        // An enabled dependent blocks each version its requirement accepts, whether or not another
        // installed version would also fit.
        for (const ModRequirement& d : other->dependency) {
            if (d.id == package_id && version_satisfies(version, d.version))
                return fail(error, "cannot remove a version required by " + id);
        }
    }

    const auto entry = packages.find(package_id);
    if (entry == packages.end() || entry->second.count(version) == 0)
        return fail(error, "package version is not installed");
    const ModPackage& package = entry->second.at(version);
    if (package.origin == ModPackageOrigin::bundled)
        return fail(error, "cannot remove a bundled package; it ships with the game");

    // A recursive delete follows nothing but the folder it is given: that
    // folder and its id folder must be real folders whose canonical place
    // is inside the installed packages.
    const fs::path directory = package.directory;
    if (directory.empty() || is_link(directory) || is_link(directory.parent_path()) ||
        mod_path_containment(directory, root / "installed") != ModPathContainment::inside)
        return fail(error, "cannot remove package version: its folder is a link or lies outside " +
                               (root / "installed").string());

    std::error_code ec;
    fs::remove_all(directory, ec);
    // The entry is dropped only after the delete succeeded; on an error the version stays listed.
    if (ec) return fail(error, "cannot remove package version: " + ec.message());
    // This destroys the object `package` refers to, so nothing below may read it.
    entry->second.erase(version);
    // An id left without versions goes as well, so no empty version map stays behind.
    if (entry->second.empty()) packages.erase(entry);
    return true;
}

}  // namespace TessaryV4
