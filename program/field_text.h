// Bounded copies of texts into the fixed-size character fields of the
// records the program hands to the launcher: cut to fit, always terminated.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace program_field_text {

template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// A null src copies as an empty text.
template <std::size_t N>
void copy_text(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

}  // namespace program_field_text
