// Whether anything (file, folder or other) exists at a path, errors
// counting as absent: the check the host's file choosers share.
#pragma once

#include <filesystem>
#include <system_error>

namespace host_path_exists {

inline bool exists_any(const std::filesystem::path& p) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(p, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found &&
           st.type() != std::filesystem::file_type::none;
}

}  // namespace host_path_exists
