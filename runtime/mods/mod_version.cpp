// Parsing, ordering and requirement checks of mod package versions.
#include "mods/mod_version.h"

#include <limits>

namespace TessaryV4 {

namespace {

bool parse_component(std::string_view digits, std::int64_t& out) {
    if (digits.empty()) return false;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        const int d = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10) return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

bool identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// The tail after the first "-": identifier characters with at most one "+"
// that starts the build text.
bool valid_tail(std::string_view tail) {
    bool seen_plus = false;
    for (const char c : tail) {
        if (c == '+' && !seen_plus) {
            seen_plus = true;
        } else if (!identifier_char(c)) {
            return false;
        }
    }
    return true;
}

int compare_text(std::string_view a, std::string_view b) {
    const int c = a.compare(b);  // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <class T>
int compare_numbers(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

ParsedSemver parse_semver(std::string_view text) {
    ParsedSemver out;
    std::string_view core = text;
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        core = text.substr(0, dash);
        const std::string_view tail = text.substr(dash + 1);
        if (!valid_tail(tail)) return out;
        out.prerelease = std::string(tail);
    }
    const std::size_t dot1 = core.find('.');
    if (dot1 == std::string_view::npos) return out;
    const std::size_t dot2 = core.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return out;
    if (!parse_component(core.substr(0, dot1), out.major)) return out;
    if (!parse_component(core.substr(dot1 + 1, dot2 - dot1 - 1), out.minor)) return out;
    // A fourth component or a trailing "." leaves a non-digit in the last.
    if (!parse_component(core.substr(dot2 + 1), out.patch)) return out;
    out.valid = true;
    return out;
}

int compare_semver(std::string_view a, std::string_view b) {
    const ParsedSemver pa = parse_semver(a);
    const ParsedSemver pb = parse_semver(b);
    if (!pa.valid || !pb.valid) return compare_text(a, b);
    if (int c = compare_numbers(pa.major, pb.major)) return c;
    if (int c = compare_numbers(pa.minor, pb.minor)) return c;
    if (int c = compare_numbers(pa.patch, pb.patch)) return c;
    const bool ra = !pa.prerelease.empty();
    const bool rb = !pb.prerelease.empty();
    if (ra != rb) return ra ? -1 : 1;
    if (!ra) return 0;
    return compare_text(pa.prerelease, pb.prerelease);
}

bool version_satisfies(std::string_view version, std::string_view requirement) {
    if (requirement.empty() || requirement == "*") return true;
    if (requirement.starts_with(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (requirement.starts_with("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (requirement.starts_with(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (requirement.starts_with("<")) return compare_semver(version, requirement.substr(1)) < 0;
    if (requirement.starts_with("^")) {
        const std::string_view rest = requirement.substr(1);
        const ParsedSemver v = parse_semver(version);
        const ParsedSemver r = parse_semver(rest);
        return v.valid && r.valid && v.major == r.major && compare_semver(version, rest) >= 0;
    }
    return version == requirement;
}

}  // namespace TessaryV4
