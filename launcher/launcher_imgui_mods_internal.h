// The feature list that the features page and Quick Mods keep between
// frames: rebuilt only when the provider's revision, its hidden-feature rule
// or the search text changes (every frame when the provider has no revision).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher_imgui_mods.h"

struct ModFeatureCache {
    const DoderoLauncherCModProvider* provider = nullptr;
    std::uint64_t revision = 0;
    std::int32_t conceal = 0;
    std::string search;
    bool valid = false;
    std::vector<ModFeatureListItem> items;  // listed, matching the search, sorted
    std::vector<int> listed;                // provider indices of every listed feature
    // Reads the features again when needed; true when it did.
    bool refresh(const DoderoLauncherCModProvider* provider, const char* query, bool quick_only);
};
