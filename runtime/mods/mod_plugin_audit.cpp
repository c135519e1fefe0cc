// The plug-in audit over manifests and the registered plug-in table.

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
    ModPackage pkg;
    std::string error;
    if (!ModPackageManager::read_manifest(manifest, pkg, &error)) {
        audit.errors.push_back(error.empty() ? manifest.string() + ": unreadable" : error);
        return;
    }
    ++audit.manifests;
    for (const ModPlugin& p : pkg.plugin) declared.insert(p.id);
}

}  // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& paths) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            std::vector<fs::path> found;
            for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec)) {
                if (it->path().filename() == "manifest.toml" && it->is_regular_file(ec))
                    found.push_back(it->path());
            }
            if (ec) audit.errors.push_back(path.string() + ": " + ec.message());
            std::sort(found.begin(), found.end());
            for (const fs::path& m : found) audit_manifest(m, audit, declared);
        } else if (fs::is_regular_file(path, ec)) {
            audit_manifest(path, audit, declared);
        } else {
            audit.errors.push_back(path.string() + ": no such manifest or folder");
        }
    }
    audit.declared_ids.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_registered_plugin_ids()) {
        if (!declared.count(id)) audit.undeclared.push_back(id);
    }
    std::sort(audit.undeclared.begin(), audit.undeclared.end());
    return audit;
}

}  // namespace TessaryV4
