// Whole files as text for the suites: read one back (empty when it cannot
// be opened) or write one, replacing what was there.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_common {

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace test_common
