// Path rules shared by the configuration readers and writers: where a
// configuration file's relative paths are anchored, how a path is written
// back relative to a folder, and the image stem derived from a file name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace TessaryV4 {

// The folder against which the paths inside `config_file` are resolved:
// the file's own folder when it holds "licenses/tessary-LICENSE";
// otherwise the nearest of the file's folder and its ancestors (at most
// eight folders, starting with the file's own) that holds ".gitignore",
// ".git" or "CMakeLists.txt"; otherwise the file's own folder.
std::filesystem::path find_project_root(const std::filesystem::path& config_file);

// `p` relative to `folder` when `p` is absolute and lies inside `folder`
// (both compared in weakly canonical form); otherwise `p` unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path& p, const std::filesystem::path& folder);

// `name` without one trailing ".bin" or ".exe" (any letter case).
std::string derive_out_stem(std::string_view name);

}  // namespace TessaryV4
