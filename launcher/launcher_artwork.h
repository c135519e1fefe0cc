// Cover art discovery: the images in artwork/<key> ordered front cover,
// back cover, disc art, then any other picture.
#pragma once

#include <filesystem>
#include <vector>

namespace launcher_artwork {

// 0 front cover, 1 back cover, 2 disc art, 3 anything else, judged from
// the file name without regard to ASCII case.
int rank(const std::filesystem::path& path);

// The accepted images (.png, .jpg, .jpeg, .tga of at most 32 MiB, no
// symbolic links) in base/name as absolute normalised paths, best first.
// `name` is one plain folder name; anything else lists nothing. Never
// throws; an unreadable folder gives an empty list.
std::vector<std::filesystem::path> scan(const std::filesystem::path& base, const char* name);

}  // namespace launcher_artwork
