// The texture-pack install check: every texture-pack resource of a feature
// must hold a valid HD texture pack for its game, unless the feature turned
// replacements off. Verdicts are cached by game id and path.
#pragma once

#include "mods/mod_package_manager.h"

#include <map>
#include <string>
#include <utility>

namespace TessaryV4 {

// (valid, message) by texture game id, a line feed and the UTF-8 path.
std::map<std::string, std::pair<bool, std::string>>& texture_install_status();

// True when every texture-pack resource of `feature` holds a valid pack or
// the feature's "replacements" option is "false"; else false with the
// validator's message. `force` validates again instead of using a cached
// verdict.
bool texture_install_check(const ModPackageManager& store, const ModPackage& package,
                           const std::string& feature, std::string& error, bool force);

}  // namespace TessaryV4
