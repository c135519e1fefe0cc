// Lookups the mod store's files share over a map of selections by package
// id: the selection of a package (an empty one when it has none) and
// whether a package has any feature on under a selection.
#pragma once

#include <map>
#include <string>

#include "mods/mod_package.h"
#include "mods/mod_rules.h"
#include "mods/mod_selection.h"

namespace TessaryV4::mod_selection_lookup {

inline const ModSelection kEmptySelection{};

inline const ModSelection& selection_of(const std::map<std::string, ModSelection>& map,
                                        const std::string& id) {
    const auto it = map.find(id);
    return it == map.end() ? kEmptySelection : it->second;
}

inline bool any_feature_on(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& f : package.feature) {
        if (is_feature_enabled(package, selection, f)) return true;
    }
    return false;
}

}  // namespace TessaryV4::mod_selection_lookup
