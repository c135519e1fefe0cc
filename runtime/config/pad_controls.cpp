// The pad control table's key lookup and the gamepad source names of input.ini with their
// aliases, shared by the game's reader and the launcher's gamepad store.

#include "base/ascii_text.h"
#include "config/pad_controls.h"

#include "config/sdl_names.h"

#include <cctype>
#include <cstring>

namespace {

// Turns the text of binding files into table indices and gamepad sources, ignoring ASCII case.
// psx_pad_source_parse trims the text, refuses what psx_pad_source_unbound accepts, lowers the
// rest into a local buffer, splits off a trailing sign and searches kNames; the SDL lookups are
// asked only when no entry matched. It returns false both for an unbound and for an unknown name,
// so a caller that must tell them apart has to ask psx_pad_source_unbound as well. No state is
// kept between calls.
std::string_view trim_view(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Names of the grammar, first match wins. Axis entries with `needs_sign`
// add nothing without a sign; trigger axes are negative only with a minus.
struct NamedSource {
    const char* name;
    std::int32_t kind;  // kPsxSourceButton, or kPsxSourceAxisPos for an axis
    std::int32_t index;
    std::int32_t fixed_sign;  // 0: the entry's sign decides; +1/-1 fixed
    bool needs_sign;
};

// Names must be lower case here: they are compared by strcmp with text that has already been
// lowered, so an entry with a capital would never match. Aliases simply repeat the kind and index,
// as "lb" and "l1" do for button 9.
constexpr NamedSource kNames[] = {
    {"a", kPsxSourceButton, 0, 0, false},
    {"b", kPsxSourceButton, 1, 0, false},
    {"x", kPsxSourceButton, 2, 0, false},
    {"y", kPsxSourceButton, 3, 0, false},
    {"back", kPsxSourceButton, 4, 0, false},
    {"view", kPsxSourceButton, 4, 0, false},
    {"select", kPsxSourceButton, 4, 0, false},
    {"guide", kPsxSourceButton, 5, 0, false},
    {"start", kPsxSourceButton, 6, 0, false},
    {"menu", kPsxSourceButton, 6, 0, false},
    {"leftstick", kPsxSourceButton, 7, 0, false},
    {"rightstick", kPsxSourceButton, 8, 0, false},
    {"leftshoulder", kPsxSourceButton, 9, 0, false},
    {"lb", kPsxSourceButton, 9, 0, false},
    {"l1", kPsxSourceButton, 9, 0, false},
    {"rightshoulder", kPsxSourceButton, 10, 0, false},
    {"rb", kPsxSourceButton, 10, 0, false},
    {"r1", kPsxSourceButton, 10, 0, false},
    {"dpup", kPsxSourceButton, 11, 0, false},
    {"dpadup", kPsxSourceButton, 11, 0, false},
    {"dpdown", kPsxSourceButton, 12, 0, false},
    {"dpaddown", kPsxSourceButton, 12, 0, false},
    {"dpleft", kPsxSourceButton, 13, 0, false},
    {"dpadleft", kPsxSourceButton, 13, 0, false},
    {"dpright", kPsxSourceButton, 14, 0, false},
    {"dpadright", kPsxSourceButton, 14, 0, false},
    {"lefttrigger", kPsxSourceAxisPos, 4, 0, false},
    {"lt", kPsxSourceAxisPos, 4, 0, false},
    {"l2", kPsxSourceAxisPos, 4, 0, false},
    {"righttrigger", kPsxSourceAxisPos, 5, 0, false},
    {"rt", kPsxSourceAxisPos, 5, 0, false},
    {"r2", kPsxSourceAxisPos, 5, 0, false},
    {"leftx", kPsxSourceAxisPos, 0, 0, true},
    {"lefty", kPsxSourceAxisPos, 1, 0, true},
    {"rightx", kPsxSourceAxisPos, 2, 0, true},
    {"righty", kPsxSourceAxisPos, 3, 0, true},
    {"lsright", kPsxSourceAxisPos, 0, +1, false},
    {"lsleft", kPsxSourceAxisPos, 0, -1, false},
    {"lsdown", kPsxSourceAxisPos, 1, +1, false},
    {"lsup", kPsxSourceAxisPos, 1, -1, false},
    {"rsright", kPsxSourceAxisPos, 2, +1, false},
    {"rsleft", kPsxSourceAxisPos, 2, -1, false},
    {"rsdown", kPsxSourceAxisPos, 3, +1, false},
    {"rsup", kPsxSourceAxisPos, 3, -1, false},
};

}  // namespace

int psx_pad_control_index(std::string_view key) {
    // The result is a position in kPsxPadControls, so reordering that table changes what this
    // returns for a key. The key is not trimmed: " up" gives -1.
    for (int i = 0; i < kPsxPadControlCount; ++i) {
        if (psx::ascii_iequal(key, kPsxPadControls[i].key)) return i;
    }
    return -1;
}

bool psx_pad_source_unbound(std::string_view text) {
    text = trim_view(text);
    return text.empty() || psx::ascii_iequal(text, "none") || psx::ascii_iequal(text, "disabled");
}

bool psx_pad_source_parse(std::string_view text, PsxPadSource* out) {
    text = trim_view(text);
    // 63 characters plus the closing NUL exactly fill the buffer below. Blanks around the name
    // don't count, since trimming comes first.
    if (psx_pad_source_unbound(text) || text.size() > 63) return false;
    char name[64];
    std::size_t n = 0;
    for (char c : text) name[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name[n] = '\0';
    int sign = 0;
    // A sign needs at least one character before it; this also keeps the index n - 2 in range for
    // a one-character text.
    if (n >= 2 && (name[n - 1] == '+' || name[n - 1] == '-')) {
        const unsigned char before = static_cast<unsigned char>(name[n - 2]);
        // Only one sign after a letter, digit or underscore is split off. "leftx--" keeps both of
        // its signs and so matches no entry in kNames.
        if (std::isalnum(before) || before == '_') {
            sign = name[n - 1] == '+' ? 1 : -1;
            name[--n] = '\0';
        }
    }
    PsxPadSource got{};
    bool found = false;
    for (const NamedSource& e : kNames) {
        if (std::strcmp(name, e.name) != 0) continue;
        if (e.kind == kPsxSourceButton) {
            // A sign on a button is dropped: "a-" gives button 0 just like "a".
            got = {kPsxSourceButton, e.index};
        } else if (e.fixed_sign != 0) {
            // The direction is part of the name, so a written sign has no effect: "lsup+" is still
            // axis 1 negative.
            got = {e.fixed_sign > 0 ? kPsxSourceAxisPos : kPsxSourceAxisNeg, e.index};
        } else if (e.needs_sign) {
            // Returns at once instead of going on to the SDL lookup, whose axis branch takes a
            // missing sign as positive.
            if (sign == 0) return false;
            got = {sign > 0 ? kPsxSourceAxisPos : kPsxSourceAxisNeg, e.index};
        } else {
            // Triggers: "lt" and "lt+" give axis 4 positive, "lt-" gives axis 4 negative.
            got = {sign < 0 ? kPsxSourceAxisNeg : kPsxSourceAxisPos, e.index};
        }
        found = true;
        break;
    }
    if (!found) {
        // Buttons are asked before axes, with the sign already removed from the name.
        if (const int b = psx_sdl_gamepad_button_from_name(name); b >= 0) {
            got = {kPsxSourceButton, b};
        } else if (const int a = psx_sdl_gamepad_axis_from_name(name); a >= 0) {
            got = {sign < 0 ? kPsxSourceAxisNeg : kPsxSourceAxisPos, a};
        } else {
            return false;
        }
    }
    // A null `out` only tests whether the name is valid. On a false return `out` is left
    // untouched.
    if (out) *out = got;
    return true;
}
