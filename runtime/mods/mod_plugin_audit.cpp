// The plug-in audit over folders of manifests and the registered plug-in
// table.

#include "mods/mod_plugin_audit.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

void audit_manifest(const fs::path& manifest, ModPluginAudit& audit, std::set<std::string>& declared) {
    ModPackage package;
    std::string error;
    if (!ModPackageManager::read_manifest(manifest, package, &error)) {
        audit.errors.push_back(manifest.string() + ": " + error);
        return;
    }
    ++audit.manifests;
    for (const ModPlugin& plugin : package.plugin) declared.insert(plugin.id);
}

// A regular file, or a link that reaches one; a walk entry whose type is
// already known answers without another query.
bool counts_as_file(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status own = entry.symlink_status(ec);
    if (!ec && fs::status_known(own) && !fs::is_symlink(own)) return fs::is_regular_file(own);
    return fs::is_regular_file(fs::status(entry.path(), ec)) && !ec;
}

}  // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& paths) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(fs::status(path, ec))) {
            audit.errors.push_back(path.string() + ": not a directory");
            continue;
        }
        // Manifests of one folder are read in path order, so the report
        // does not depend on the order the file system lists entries in.
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() == "manifest.toml" && counts_as_file(*it)) found.push_back(it->path());
        }
        if (ec) audit.errors.push_back(path.string() + ": " + ec.message());
        std::sort(found.begin(), found.end());
        for (const fs::path& manifest : found) audit_manifest(manifest, audit, declared);
    }
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids()) {
        if (declared.count(id) == 0) audit.undeclared.push_back(id);
    }
    return audit;
}

}  // namespace TessaryV4
