// The path one feature resource of one package uses under a selection:
// the user's choice, else the package's shipped default (only when it
// really lies inside the package folder), else a fallback.
#pragma once

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

#include <filesystem>
#include <string_view>

namespace TessaryV4 {

// The shipped default joined to the package folder, or empty when it is
// missing, of the wrong kind, or leads outside the folder through a link.
std::filesystem::path package_default_path(const ModPackage& package, const ModResource& resource);

// Empty for an unknown or whole-package feature; a declared default hides
// `fallback` even when the shipped file is missing.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              std::string_view feature_id, std::string_view resource_id,
                                              const std::filesystem::path& fallback);

}  // namespace TessaryV4
