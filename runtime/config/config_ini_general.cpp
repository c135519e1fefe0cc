// Reads config.ini's General section for the SkipLauncher switch.

#include "config/config_ini_general.h"

#include <cctype>

namespace {

// The '\r' that a CRLF file leaves at the end of a line counts as a blank and goes too. The casts
// matter: std::isspace is undefined for a negative char.
std::string_view trim_ini_blanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool ini_same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<bool> config_ini_skip_launcher(std::string_view text) {
    std::optional<bool> found;
    bool in_general = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim_ini_blanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // The '[' sits at 0, so close - 1 is the length of the name: in "[ General ]" close is
            // 10 and the nine characters between are trimmed. A header with no ']' or with another
            // name leaves the section.
            in_general = close != std::string_view::npos &&
                         ini_same_word(trim_ini_blanks(line.substr(1, close - 1)), "General");
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!in_general || eq == std::string_view::npos) continue;
        if (!ini_same_word(trim_ini_blanks(line.substr(0, eq)), "SkipLauncher")) continue;
        std::string_view value = line.substr(eq + 1);
        // Without a remark find_first_of gives npos and the whole rest is kept; " 1 ; on" becomes
        // "1".
        value = trim_ini_blanks(value.substr(0, value.find_first_of(";#")));
        // Any other value leaves `found` as it was, so "1" followed by a later "maybe" still gives
        // true.
        if (value == "1" || ini_same_word(value, "true")) found = true;
        if (value == "0" || ini_same_word(value, "false")) found = false;
    }
    return found;
}
