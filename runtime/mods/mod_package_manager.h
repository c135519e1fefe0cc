// The mod package store: the mods root with its bundled and installed
// packages, the user's selection records kept beside them and their file
// state.toml, and the manifest reader that turns a package folder's
// manifest.toml into a ModPackage.
#pragma once

#include "mods/mod_package.h"
#include "mods/mod_resolution.h"
#include "mods/mod_selection.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace TessaryV4 {

// Installed versions of one package, by version text; and the store's
// packages by id.
using ModPackageVersions = std::map<std::string, ModPackage>;
using ModPackageTable = std::map<std::string, ModPackageVersions>;

// (package id, feature id, resource id).
using ModResourceKey = std::tuple<std::string, std::string, std::string>;

class ModPackageManager {
public:
    ModPackageManager() = default;
    explicit ModPackageManager(std::filesystem::path mods_root) : root(std::move(mods_root)) {}

    // Reads and validates one manifest. On failure returns false and sets
    // `error` (when given) to the manifest path, ": " and one line naming
    // the first fault; `out` is then partly filled and must be discarded.
    // Never throws.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out,
                              std::string* error = nullptr);

    // A new mods root: the packages and the selection of the old one go.
    void set_root(const std::filesystem::path& new_root);

    // Rebuilds `packages` from "bundled" and "installed" under the root
    // (after moving an older "packages" layout into "installed"). Manifests
    // that cannot be used become notes in `ignored_manifests`; only a
    // folder that cannot be listed fails the scan.
    bool scan(std::string* error = nullptr);
    bool scan_root(const std::filesystem::path& directory, ModPackageOrigin origin,
                   std::string* error = nullptr);
    void migrate_legacy_root();
    // Removes the developer-channel features and everything they own;
    // false when no feature remains.
    static bool strip_developer_features(ModPackage& package);

    // state.toml under the root: the selection, quick-mods list and shared
    // sources. Saving publishes the file atomically and never changes the
    // records; loading replaces them only when the whole file reads.
    bool save_state(std::string* error = nullptr) const;
    bool load_state(std::string* error = nullptr);

    // The saved selection completed by other packages' feature
    // requirements; the store itself is not changed. Each list that is
    // given receives appended entries.
    std::map<std::string, ModSelection> effective_selections(
        std::vector<ModResolution::ImplicitFeature>* implicit_features = nullptr,
        std::vector<ModResolution::Diagnostic>* diagnostics = nullptr,
        std::vector<std::string>* messages = nullptr) const;
    // Off in the saved selection but switched on by another package's
    // requirement.
    bool feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const;
    // Ids with a selection but no installed version, ascending.
    std::vector<std::string> dormant_selections() const;

    // Queries of the saved selection; unknown ids give the neutral answer.
    const ModPackage* selected_package(const std::string& package_id) const;
    const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;
    bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
    bool quick_visible(const std::string& package_id, const std::string& feature_id) const;
    bool feature_resource_active(const std::string& package_id, const std::string& feature_id,
                                 const std::string& resource_id) const;
    std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                     const std::string& option_id) const;
    // The value under the selection a plan was built from.
    std::string feature_option_value(const ModResolution& resolution, const std::string& package_id,
                                     const std::string& feature_id, const std::string& option_id) const;

    // Edits of the saved selection. Only set_quick_visible saves
    // state.toml; the others change memory and leave saving to the caller.
    bool set_enabled(const std::string& package_id, bool enabled, std::string* error = nullptr);
    bool select_version(const std::string& package_id, const std::string& version,
                        std::string* error = nullptr);
    bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                    std::string* error = nullptr);
    bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                             std::string* error = nullptr);
    bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                            const std::string& option_id, const std::string& value,
                            std::string* error = nullptr);
    bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                   const std::string& resource_id, const std::filesystem::path& path,
                                   std::string* error = nullptr);
    bool set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                           std::string* error = nullptr);

    // Installs one package from a ZIP archive into installed/<id>/<version>
    // through a staging folder under ".staging"; nothing is published and
    // the catalogue is unchanged on failure. The selection is not touched.
    bool install_archive(const std::filesystem::path& archive, std::string* id = nullptr,
                         std::string* version = nullptr, std::string* error = nullptr);
    std::filesystem::path installed_root() const { return root / "installed"; }

    // Deletes one installed version that nothing uses; the selections stay.
    bool remove_version(const std::string& package_id, const std::string& version,
                        std::string* error = nullptr);

    // The path a feature resource uses (chosen, bound, donated, shipped or
    // generated), empty when it has none.
    std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const;
    std::filesystem::path generated_resource_default(const std::string& package_id,
                                                     const std::string& feature_id,
                                                     const std::string& resource_id) const;
    // Records a default under the mods root for a resource without a
    // shipped default; `relative_path` must stay below the root.
    bool set_generated_feature_resource_default(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id,
                                                const std::filesystem::path& relative_path,
                                                std::string* error = nullptr);

    // Runs the media preparers of the enabled features of the selected
    // packages that target `game_id` (only their probe step with
    // `probe_only`) and records the outputs, each checked against its
    // declared SHA-256, as the chosen paths of the output resources. On
    // failure the selections are unchanged. `progress` may be empty; a false
    // answer cancels with "Preparation canceled.".
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& source_path,
                           const std::filesystem::path& cache_root, std::string* error, bool probe_only,
                           const std::function<bool(float, const std::string&)>& progress);

    // The plan of the current selection for one game image. Never fails:
    // problems are the plan's errors. With `preview`, packages that
    // prepare media resolve without their resources.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256, bool preview) const;

    std::map<ModResourceKey, std::filesystem::path> generated_defaults;
    std::filesystem::path root;
    bool allow_developer_features = true;
    std::vector<std::string> ignored_manifests;
    ModPackageTable packages;
    std::vector<std::string> excluded_package_ids;

    std::map<std::string, ModSelection> selections;
    // "<package id>/<feature id>" -> shown in the quick-mods list.
    std::map<std::string, bool> quick_mods;
    // Shared-source id -> the path bound to it.
    std::map<std::string, std::filesystem::path> sources;
};

// `text` as a TOML basic string: quotes around it, backslash, double quote,
// line feed and carriage return escaped as \\ \" \n \r, every other control
// byte as \uXXXX, all other bytes copied.
std::string quote_toml(std::string_view text);

}  // namespace TessaryV4
