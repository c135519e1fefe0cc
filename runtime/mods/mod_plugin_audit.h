// The plug-in audit: which compiled-in plug-ins the manifests under some
// folders declare, and which registered plug-ins no manifest declares (those
// can never run, since only a manifest's feature turns a plug-in on).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;  // registered ids no manifest declares, ascending
    std::vector<std::string> declared;    // plug-in ids the manifests declare, ascending, once each
    std::vector<std::string> errors;      // one line per unreadable manifest or unwalkable path
    std::uint64_t manifests = 0;          // manifests read without error
};

// Each path must be a folder; it is walked recursively (links to files are
// followed, links to folders are not) for files named exactly
// "manifest.toml". Never fails as a whole: every problem is an error line.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& paths);

}  // namespace TessaryV4
