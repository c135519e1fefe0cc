// The package store's catalogue: the scan of "bundled" and "installed"
// under the mods root, the one-way move of the older "packages" layout into
// "installed", and the removal of developer-channel features.
#include "mods/mod_package_manager.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {
namespace {

// A folder entry counts as a directory when it is one or is a link that
// reaches one; the two-level walk never descends further, so a link cannot
// make it loop.
bool entry_is_directory(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !ec;
}

// Calls `visit(name, path)` for every directory entry of `folder`; false
// when the folder cannot be listed or stepped, with the system's text.
template <typename Visit>
bool for_each_directory(const fs::path& folder, std::error_code& ec, Visit&& visit) {
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (entry_is_directory(*it)) {
            if (!visit(it->path().filename().string(), it->path())) return true;
        }
        if (ec) return false;
    }
    return !ec;
}

bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

}  // namespace

void ModPackageManager::set_root(const fs::path& new_root) {
    root = new_root;
    packages.clear();
    selections.clear();
    sources.clear();
    generated_defaults.clear();
}

bool ModPackageManager::scan(std::string* error) {
    packages.clear();
    ignored_manifests.clear();
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error)) return false;
    return scan_root(root / "installed", ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const fs::path& directory, ModPackageOrigin origin, std::string* error) {
    {
        std::error_code ec;
        const fs::file_status st = fs::status(directory, ec);
        if (ec || !fs::exists(st)) return true;
    }
    const auto add_version = [&](const std::string& id_name, const std::string& version_name,
                                 const fs::path& version_dir) {
        const fs::path manifest = version_dir / "manifest.toml";
        if (!exists_quietly(manifest)) return;
        ModPackage package;
        std::string message;
        if (!read_manifest(manifest, package, &message)) {
            ignored_manifests.push_back(manifest.string() + ": " + message);
            return;
        }
        if (package.id != id_name || package.version != version_name) {
            ignored_manifests.push_back(manifest.string() +
                                        ": package path does not match manifest id/version");
            return;
        }
        if (std::find(excluded_package_ids.begin(), excluded_package_ids.end(), package.id) !=
            excluded_package_ids.end())
            return;
        if (!allow_developer_features && !strip_developer_features(package)) return;
        package.origin = origin;
        packages[package.id][package.version] = std::move(package);
    };

    std::error_code ec;
    const bool listed =
        for_each_directory(directory, ec, [&](const std::string& id_name, const fs::path& id_dir) {
            std::error_code inner;
            const bool ok =
                for_each_directory(id_dir, inner, [&](const std::string& version_name, const fs::path& v) {
                    add_version(id_name, version_name, v);
                    return true;
                });
            if (!ok) {
                ec = inner;
                return false;
            }
            return true;
        });
    if (!listed || ec) {
        if (error != nullptr) *error = "cannot scan packages: " + ec.message();
        return false;
    }
    return true;
}

void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    {
        std::error_code ec;
        const fs::file_status st = fs::status(legacy, ec);
        if (ec || !fs::exists(st)) return;
    }
    const fs::path installed = root / "installed";
    int failures = 0;
    bool listing_failed = false;

    std::error_code ec;
    const bool listed =
        for_each_directory(legacy, ec, [&](const std::string& id_name, const fs::path& id_dir) {
            std::error_code inner;
            const bool ok =
                for_each_directory(id_dir, inner, [&](const std::string& version_name, const fs::path& v) {
                    std::error_code ignored;
                    if (exists_quietly(root / "bundled" / id_name / version_name) ||
                        exists_quietly(installed / id_name / version_name)) {
                        fs::remove_all(v, ignored);
                        return true;
                    }
                    const fs::path target = installed / id_name / version_name;
                    std::error_code made;
                    fs::create_directories(target.parent_path(), made);
                    if (made) {
                        ++failures;
                        return true;
                    }
                    std::error_code moved;
                    fs::rename(v, target, moved);
                    if (!moved) return true;
                    // Another filesystem: copy, links copied as links, then delete.
                    std::error_code copied;
                    fs::copy(v, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                             copied);
                    if (copied) {
                        fs::remove_all(target, ignored);
                        ++failures;
                        return true;
                    }
                    fs::remove_all(v, ignored);
                    return true;
                });
            if (!ok) {
                listing_failed = true;
                return false;
            }
            return true;
        });
    if (!listed) listing_failed = true;

    if (failures > 0 || listing_failed) {
        ignored_manifests.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                                    " package version(s) to " + installed.string() +
                                    "; the old catalog was left in place");
        return;
    }
    std::error_code ignored;
    fs::remove_all(legacy, ignored);
}

bool ModPackageManager::strip_developer_features(ModPackage& package) {
    std::set<std::string> dropped;
    for (const ModFeature& f : package.feature) {
        if (f.channel == ModChannel::developer) dropped.insert(f.id);
    }
    if (dropped.empty()) return !package.feature.empty();
    const auto owned = [&](const auto& entry) { return dropped.count(entry.feature) != 0; };
    std::erase_if(package.feature, [&](const ModFeature& f) { return dropped.count(f.id) != 0; });
    std::erase_if(package.option, owned);
    std::erase_if(package.constraint, owned);
    std::erase_if(package.requirement, owned);
    std::erase_if(package.patch, owned);
    std::erase_if(package.overlay, owned);
    std::erase_if(package.plugin, owned);
    std::erase_if(package.resource, owned);
    return !package.feature.empty();
}

}  // namespace TessaryV4
