// The mod package store: the user's selection records it keeps beside the
// installed packages, and the manifest reader that turns a package folder's
// manifest.toml into a ModPackage.
#pragma once

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

#include <filesystem>
#include <map>
#include <string>

namespace TessaryV4 {

// Installed versions of one package, by version text; and the store's
// packages by id.
using ModPackageVersions = std::map<std::string, ModPackage>;
using ModPackageTable = std::map<std::string, ModPackageVersions>;

class ModPackageManager {
public:
    // Reads and validates one manifest. On failure returns false and sets
    // `error` (when given) to the manifest path, ": " and one line naming
    // the first fault; `out` is then partly filled and must be discarded.
    // Never throws.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& out,
                              std::string* error = nullptr);

    std::map<std::string, ModSelection> selections;
    // "<package id>/<feature id>" -> shown in the quick-mods list.
    std::map<std::string, bool> quick_mods;
    // Shared-source id -> the path bound to it.
    std::map<std::string, std::filesystem::path> sources;
};

}  // namespace TessaryV4
