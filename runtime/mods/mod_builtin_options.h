// Option reading shared by the built-in plugins: a value read into a buffer
// of the plugin's fixed size (a value that does not fit reads as absent,
// which parses like empty text), booleans that are true only for "true",
// and whole positive decimals with a fallback.
#pragma once

#include "mods/mod_interface.h"

#include <cstdlib>
#include <cstring>

namespace TessaryV4::mod_builtin {

template <unsigned N>
struct OptionText {
    char text[N];
    OptionText(const char* package, const char* feature, const char* option) {
        psx_mod_option_value(package, feature, option, text, N);
    }
    // The running plugin's own option.
    explicit OptionText(const char* option) { psx_mod_current_option_value(option, text, N); }
    const char* c_str() const { return text; }
    bool is_true() const { return std::strcmp(text, "true") == 0; }
};

// A whole positive base-10 number, else `fallback`.
inline unsigned positive_or(const char* text, unsigned fallback) {
    if (!text || !*text) return fallback;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return fallback;
    const unsigned long v = std::strtoul(text, nullptr, 10);
    return v >= 1 && v <= 0xFFFFFFFFul ? static_cast<unsigned>(v) : fallback;
}

}  // namespace TessaryV4::mod_builtin
