// Feature resource paths: the precedence of chosen paths, shared-source
// bindings and donors, shipped defaults and generated defaults under the
// mods root.
#include "mods/mod_resource_paths.h"

#include "mods/mod_error_text.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_paths.h"
#include "mods/mod_rules.h"

#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {
namespace {

// Decides which path a feature's resource uses, and records generated fallbacks for resources that
// have nothing better. A lookup enters through feature_resource_path, which takes the selected
// package, follows a shared source to its binding or a donor, and otherwise hands the selection
// and the generated default to effective_resource_path; that one asks package_default_path for the
// shipped file. The generated_defaults map links the two halves, so a default must be registered
// before a lookup can return it. An empty path means "no path" throughout.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

using mod_error_text::fail;

}  // namespace

fs::path package_default_path(const ModPackage& package, const ModResource& resource) {
    const fs::path joined = package.directory / from_utf8(resource.default_path);
    // Both spellings demand a directory; every other format text demands a regular file.
    const bool folder = resource.format == "directory" || resource.format == "folder";
    std::error_code ec;
    const fs::file_status st = fs::status(joined, ec);
    if (ec || (folder ? !fs::is_directory(st) : !fs::is_regular_file(st))) return {};
    // fs::status follows links, so a link inside the package that points elsewhere has passed the
    // test above. This check is what refuses it.
    if (mod_path_containment(joined, package.directory) != ModPathContainment::inside) return {};
    return joined;
}

fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 std::string_view feature_id, std::string_view resource_id,
                                 const fs::path& fallback) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (feature == nullptr || feature->whole_package) return {};
    const auto fs_it = selection.features.find(std::string(feature_id));
    if (fs_it != selection.features.end()) {
        const auto chosen = fs_it->second.resources.find(std::string(resource_id));
        // An empty stored choice counts as no choice and falls through to the defaults.
        if (chosen != fs_it->second.resources.end() && !chosen->second.empty())
            return from_utf8(chosen->second);
    }
    const ModResource* resource = find_resource(package, feature_id, resource_id);
    // Without a package folder there is nothing to join the default to, so the fallback is used
    // instead.
    if (resource != nullptr && !resource->default_path.empty() && !package.directory.empty())
        return package_default_path(package, *resource);
    return fallback;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package_id,
                                                       const std::string& feature_id,
                                                       const std::string& resource_id) const {
    const auto it = generated_defaults.find({package_id, feature_id, resource_id});
    return it == generated_defaults.end() ? fs::path() : it->second;
}

fs::path ModPackageManager::feature_resource_path(const std::string& package_id,
                                                  const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return {};
    const ModResource* resource = find_resource(*package, feature_id, resource_id);
    if (resource != nullptr && !resource->shared_source.empty()) {
        // A source bound by the user ends the search before any package is asked.
        const auto bound = sources.find(resource->shared_source);
        if (bound != sources.end()) return bound->second;
        // Donors: the first package, by ascending id, whose resource for
        // the same source has a path.
        for (const auto& [id, versions] : packages) {
            (void)versions;
            const auto chosen = selections.find(id);
            if (chosen == selections.end()) continue;
            const ModPackage* donor = find_selected(packages, id, chosen->second);
            if (donor == nullptr) continue;
            // The asking package is in this table too, so its own choice counts, but only at its
            // place in the id order. Whether the donor's feature is switched on plays no part.
            for (const ModResource& r : donor->resource) {
                if (r.shared_source != resource->shared_source) continue;
                const fs::path path = effective_resource_path(
                    *donor, chosen->second, r.feature, r.id, generated_resource_default(id, r.feature, r.id));
                if (!path.empty()) return path;
            }
        }
        return {};
    }
    const auto chosen = selections.find(package_id);
    // A package with no stored selection is resolved against this empty one, which leaves the
    // shipped and generated defaults in force. Being static, it can be bound by reference without
    // copying a selection.
    static const ModSelection empty{};
    return effective_resource_path(*package, chosen == selections.end() ? empty : chosen->second, feature_id,
                                   resource_id,
                                   generated_resource_default(package_id, feature_id, resource_id));
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id,
                                                               const fs::path& relative_path,
                                                               std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModResource* resource =
        package == nullptr ? nullptr : find_resource(*package, feature_id, resource_id);
    // Both root tests are needed: on Windows "C:x" has a root name but no root directory, and "/x"
    // the reverse. Either would make the join below discard part or all of the mods root.
    if (resource == nullptr || !resource->shared_source.empty() || relative_path.empty() ||
        relative_path.has_root_name() || relative_path.has_root_directory())
        return fail(error, "invalid generated resource default");
    for (const fs::path& element : relative_path) {
        // A trailing separator yields an empty last element, so "packs/" is refused while "packs"
        // is accepted.
        if (element.empty() || element == "." || element == "..")
            return fail(error, "generated resource default must stay relative to mods root");
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(root / relative_path, ec);
    if (ec) return fail(error, ec.message());
    // The target need not exist yet. Registering the same triple again replaces the earlier path.
    generated_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
}

}  // namespace TessaryV4
