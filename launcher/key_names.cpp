// Key names of the launcher's binding files.

#include "launcher/key_names.h"

#include <cctype>
#include <cstring>

#include "config/sdl_names.h"

// Turns key names into scancodes and back, with 0 and "None" standing for no key in either
// direction.
int launcher_key_from_name(const char* name) {
    if (!name || !*name) return 0;
    // SDL's answer wins; the aliases are tried only when it finds nothing.
    if (const int sc = psx_sdl_scancode_from_name(name); sc != 0) return sc;
    char text[32];
    std::size_t n = 0;
    // Stops at 31 characters to leave room for the terminator. The cast matters because tolower is
    // undefined for negative char values.
    for (; name[n] && n < 31; ++n) text[n] = char(std::tolower(static_cast<unsigned char>(name[n])));
    text[n] = '\0';
    struct Alias {
        const char* name;
        int code;
    };
    static constexpr Alias kAliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},    {"space", 44},
                                         {"lshift", 225}, {"rshift", 229},   {"lctrl", 224}, {"rctrl", 228},
                                         {"backslash", 49}, {"escape", 41}, {"esc", 41},    {"backspace", 42}};
    for (const Alias& a : kAliases)
        if (std::strcmp(text, a.name) == 0) return a.code;
    return 0;
}

const char* launcher_key_name(int scancode) {
    if (scancode == 0) return "None";
    const char* name = psx_sdl_scancode_name(scancode);
    // Never returns null or an empty string, so callers can print the result directly.
    return name && *name ? name : "None";
}
