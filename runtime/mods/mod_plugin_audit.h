// The plug-in audit: which compiled-in plug-ins the given manifests declare,
// and which registered plug-ins no manifest declares (those can never run,
// since only a manifest's feature turns a plug-in on).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

struct ModPluginAudit {
    std::size_t manifests = 0;              // manifests read without error
    std::vector<std::string> declared_ids;  // plug-in ids the manifests declare, sorted, once each
    std::vector<std::string> errors;        // one line per manifest that could not be read
    std::vector<std::string> undeclared;    // registered ids no manifest declares, sorted
};

// Each path is a manifest, or a folder searched (recursively) for files
// named "manifest.toml"; a path that is neither is an error.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& paths);

}  // namespace TessaryV4
