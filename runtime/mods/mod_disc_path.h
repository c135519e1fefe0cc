// The disc image the committed mod plan mounts in place of the player's
// disc, when its disc changes need a private derived image.
#pragma once

#include <filesystem>

namespace TessaryV4 {

// Empty when the plan leaves the player's disc in place.
const std::filesystem::path& mod_runtime_effective_disc_path();

}  // namespace TessaryV4
