// The canonical containment check for files named by mod packages.
#include "mods/mod_paths.h"

#include <system_error>

namespace TessaryV4 {

ModPathContainment mod_path_containment(const std::filesystem::path& path,
                                        const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return ModPathContainment::unresolved;
    // An empty folder stands for the current directory; canonical would fail on an empty path and
    // the result would be unresolved.
    const std::filesystem::path root = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
    if (ec) return ModPathContainment::unresolved;
    const std::filesystem::path relative = target.lexically_relative(root);
    // Emptiness is tested first because begin() of an empty path must not be dereferenced. Whole
    // components are compared, so "../b/x" is outside while a file named "..x" is inside. The
    // folder itself gives "." and counts as inside.
    if (relative.empty() || (relative.has_root_name() && relative.has_root_directory()) ||
        relative.is_absolute() || *relative.begin() == "..") {
        return ModPathContainment::outside;
    }
    return ModPathContainment::inside;
}

}  // namespace TessaryV4
