// How often a piece of text occurs in a longer one, overlapping
// occurrences counted.
#pragma once

#include <cstddef>
#include <string>

namespace test_common {

inline size_t count_of(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace test_common
