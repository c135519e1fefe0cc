// The mounted disc while no mod runtime is part of this build: the player's
// own disc is always mounted. The mod runtime replaces this file.

#include "mods/mod_disc_path.h"

namespace TessaryV4 {

const std::filesystem::path& mod_runtime_effective_disc_path() {
    static const std::filesystem::path none;
    return none;
}

}  // namespace TessaryV4
