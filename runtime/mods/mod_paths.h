// Whether a file of a mod package really lies inside the package folder
// once symbolic links are followed, not only by the text of its name.
#pragma once

#include <filesystem>

namespace TessaryV4 {

enum class ModPathContainment {
    inside,
    outside,     // the canonical path leaves the canonical folder
    unresolved,  // either path cannot be made canonical (missing, a loop)
};

// Compares the canonical forms of `path` and `folder` (links resolved):
// outside when the relative path between them is empty, absolute or starts
// with "..". Filesystem errors give unresolved, never an exception.
ModPathContainment mod_path_containment(const std::filesystem::path& path,
                                        const std::filesystem::path& folder);

}  // namespace TessaryV4
