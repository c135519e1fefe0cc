// Queries and edits of the saved mod selection: the designated version,
// feature and package switches, option values, resource choices and the
// quick-mods list. Feature edits are tried on a candidate selection and
// committed only when every constraint of the package still holds.
#include "mods/mod_effective.h"
#include "mods/mod_error_text.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_rules.h"
#include "mods/mod_selection_lookup.h"

#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {
namespace {

using mod_selection_lookup::kEmptySelection;

using mod_error_text::fail;

// Decides which setters a package accepts: set_enabled and set_option demand this form, while the
// set_feature_ functions refuse a whole-package feature. A package with two or more features fails
// the test even if the first is marked whole_package.
bool whole_package_only(const ModPackage& package) {
    return package.feature.size() == 1 && package.feature.front().whole_package;
}

// Both spellings mean that the resource is a directory; any other format is treated as a single
// file.
bool folder_format(const std::string& format) { return format == "directory" || format == "folder"; }

}  // namespace

// A package without a saved entry is looked up with the shared empty selection, so a query adds
// nothing to the map. Callers must handle null, which means no installed version fits the
// selection.
const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
    const auto it = selections.find(package_id);
    return find_selected(packages, package_id, it == selections.end() ? kEmptySelection : it->second);
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
    const ModPackage* p = selected_package(package_id);
    return p == nullptr ? nullptr : find_feature(*p, feature_id);
}

// Answers from the saved selection alone. A feature that is on merely because another package
// requires it reads as off here; feature_implicitly_enabled covers that case. An unknown package
// or feature also reads as off.
bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
    const ModPackage* p = selected_package(package_id);
    if (p == nullptr) return false;
    const ModFeature* f = find_feature(*p, feature_id);
    if (f == nullptr) return false;
    const auto it = selections.find(package_id);
    return is_feature_enabled(*p, it == selections.end() ? kEmptySelection : it->second, *f);
}

// A stored choice wins even when it is false, so a user can hide a feature its package marks as
// quick. Without one the package's own flag decides, and an unknown feature is hidden.
bool ModPackageManager::quick_visible(const std::string& package_id, const std::string& feature_id) const {
    const auto stored = quick_mods.find(package_id + "/" + feature_id);
    if (stored != quick_mods.end()) return stored->second;
    const ModFeature* f = selected_feature(package_id, feature_id);
    return f != nullptr && f->quick;
}

// Tests the resource's conditions against the saved selection, so the answer can change with each
// option edit. An unknown package or resource is inactive.
bool ModPackageManager::feature_resource_active(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const {
    const ModPackage* p = selected_package(package_id);
    if (p == nullptr) return false;
    const ModResource* r = find_resource(*p, feature_id, resource_id);
    if (r == nullptr) return false;
    const auto it = selections.find(package_id);
    return conditions_match(*p, it == selections.end() ? kEmptySelection : it->second, feature_id,
                            r->conditions);
}

// An empty string is returned when no package version is selected, so on its own it doesn't prove
// that the option holds an empty value.
std::string ModPackageManager::feature_option_value(const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* p = selected_package(package_id);
    if (p == nullptr) return {};
    const auto it = selections.find(package_id);
    return effective_option_value(*p, it == selections.end() ? kEmptySelection : it->second, feature_id,
                                  option_id);
}

// Reads the option from the selections stored in a resolution, which may differ from the saved
// ones. The package version is still chosen through the saved selection, so both should refer to
// the same version.
std::string ModPackageManager::feature_option_value(const ModResolution& resolution,
                                                    const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* p = selected_package(package_id);
    if (p == nullptr) return {};
    const auto it = resolution.selections.find(package_id);
    return effective_option_value(*p, it == resolution.selections.end() ? kEmptySelection : it->second,
                                  feature_id, option_id);
}

// Switches a whole package. Every check comes before the write, so a refused call leaves the
// selection as it was. The change stays in memory, as save_state isn't called here.
bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* error) {
    const auto installed = packages.find(package_id);
    if (installed == packages.end()) return fail(error, "package is not installed");
    const ModPackage* p = selected_package(package_id);
    if (p == nullptr) return fail(error, "package/version is not installed");
    if (!whole_package_only(*p)) return fail(error, "feature-style packages must be enabled per feature");
    selections[package_id].enabled = enabled;
    return true;
}

// Changes the version and nothing else: switches, option values and resource choices stay in the
// selection and are then read against the new version. Package constraints aren't tested at this
// point.
bool ModPackageManager::select_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
    const auto installed = packages.find(package_id);
    if (installed == packages.end() || version.empty() || installed->second.count(version) == 0)
        return fail(error, "package version is not installed");
    selections[package_id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
    const ModPackage* p = selected_package(package_id);
    if (p == nullptr) return fail(error, "package/version is not installed");
    if (!whole_package_only(*p)) return fail(error, "feature-style package options must name a feature");
    // Options of a whole package are looked up under the feature id "legacy", but the value is
    // stored in the selection's own map and not under a feature.
    const ModOption* option = find_option(*p, "legacy", option_id);
    if (option == nullptr) return fail(error, "unknown package option");
    if (!valid_option_value(*option, value)) return fail(error, "invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
}

namespace {

// Commits `candidate` when the package's constraints hold under it.
bool commit_candidate(std::map<std::string, ModSelection>& selections, const ModPackage& package,
                      const std::string& package_id, const std::string& feature_id, ModSelection candidate,
                      std::string* error) {
    std::string failing;
    std::string message;
    if (!package_constraints_satisfied(package, candidate, failing, message))
        return fail(error, package_id + "/" + (failing.empty() ? feature_id : failing) + ": " + message);
    selections[package_id] = std::move(candidate);
    return true;
}

}  // namespace

// Keeps requirements inside the package consistent in both directions. If A requires B, enabling A
// also switches B on, and disabling B switches A off. All of this happens on a candidate, so a
// refusal undoes the side effects too.
bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p == nullptr ? nullptr : find_feature(*p, feature_id);
    if (f == nullptr || f->whole_package) return fail(error, "unknown package feature");
    ModSelection candidate = selections[package_id];
    if (enabled) {
        std::set<std::string> visiting;
        // Requirements are applied first because they can fail. This call switches on what the
        // feature needs, so the feature itself still has to be set below.
        if (!apply_feature_requirements(*p, candidate, feature_id, visiting, error)) return false;
        ModFeatureSelection& fs = candidate.features[feature_id];
        fs.enabled = true;
        fs.enabled_set = true;
    } else {
        ModFeatureSelection& fs = candidate.features[feature_id];
        fs.enabled = false;
        fs.enabled_set = true;
        // Dependents are switched off before the constraints are checked; otherwise their broken
        // requirement could make the commit refuse the disabling.
        cascade_unsatisfied_feature_requirements(*p, candidate);
    }
    return commit_candidate(selections, *p, package_id, feature_id, std::move(candidate), error);
}

// A requirement may demand a certain option value as well as a feature. If A needs B with mode
// "x", setting B's mode to "y" is accepted and switches A off, provided the remaining constraints
// hold.
bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p == nullptr ? nullptr : find_feature(*p, feature_id);
    const ModOption* option = p == nullptr ? nullptr : find_option(*p, feature_id, option_id);
    if (f == nullptr || f->whole_package || option == nullptr) return fail(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return fail(error, "invalid feature option value");
    // The value is checked against the option before this copy is made, so the candidate never
    // holds a value the option doesn't allow.
    ModSelection candidate = selections[package_id];
    candidate.features[feature_id].values[option_id] = value;
    cascade_unsatisfied_feature_requirements(*p, candidate);
    return commit_candidate(selections, *p, package_id, feature_id, std::move(candidate), error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package_id,
                                                  const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModFeature* f = p == nullptr ? nullptr : find_feature(*p, feature_id);
    const ModResource* r = p == nullptr ? nullptr : find_resource(*p, feature_id, resource_id);
    if (f == nullptr || f->whole_package || r == nullptr) return fail(error, "unknown feature resource");
    if (path.empty()) return fail(error, "resource path is empty");
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path through ec or the file type and
    // doesn't throw. It follows symbolic links, so a link to a suitable target is accepted.
    const fs::file_status st = fs::status(path, ec);
    if (folder_format(r->format)) {
        if (ec || !fs::is_directory(st)) return fail(error, "selected resource path is not a directory");
    } else if (ec || !fs::is_regular_file(st)) {
        return fail(error, "selected resource path is not a file");
    }
    // A shared source is stored once for the manager, so the new path applies to every resource
    // that names this source. Otherwise the path belongs to this one feature and resource.
    if (!r->shared_source.empty()) {
        sources[r->shared_source] = path;
    } else {
        // The path is kept as UTF-8 bytes, which makes the stored text independent of the
        // platform's native path encoding. u8string may yield char8_t, hence the copy by
        // iterators.
        const std::u8string text = path.u8string();
        selections[package_id].features[feature_id].resources[resource_id] =
            std::string(text.begin(), text.end());
    }
    return true;
}

// Unlike the other setters here, this one saves at once. The whole map is copied beforehand, so a
// failed save also removes an entry that this call had just added, and memory stays as it was.
bool ModPackageManager::set_quick_visible(const std::string& package_id, const std::string& feature_id,
                                          bool visible, std::string* error) {
    if (selected_feature(package_id, feature_id) == nullptr)
        return fail(error, "unknown feature: " + package_id + "/" + feature_id);
    const std::map<std::string, bool> previous = quick_mods;
    quick_mods[package_id + "/" + feature_id] = visible;
    if (!save_state(error)) {
        quick_mods = previous;
        return false;
    }
    return true;
}

}  // namespace TessaryV4
