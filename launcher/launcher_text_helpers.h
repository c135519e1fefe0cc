// Small text helpers the launcher's files share: the file name part of a
// path, a bounded label copy, whether a gamepad name says more than
// "Gamepad", and a string's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace launcher_text_helpers {

// The part after the last '/' or '\'.
inline const char* file_part(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

// Copies src (null as empty) into dst, cut to size - 1 characters.
inline void copy_label(char* dst, std::size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

inline bool usable_name(const char* name) { return name && *name && std::strcmp(name, "Gamepad") != 0; }

inline const std::uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace launcher_text_helpers
