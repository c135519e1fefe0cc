// Version texts of mod packages: the grammar, the order and the
// requirement forms ("*", ">=", "<=", ">", "<", "^" and exact text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TessaryV4 {

struct ParsedSemver {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

// MAJOR.MINOR.PATCH of plain digits (leading zeros allowed), optionally
// followed by "-" and a pre-release of [0-9A-Za-z.-] with at most one "+"
// and build text of the same characters. The pre-release keeps the whole
// tail, so a valid version is always one safe path component.
ParsedSemver parse_semver(std::string_view text);

// Negative, zero or positive as `a` orders before, level with or after
// `b`; texts that are not both valid versions compare as plain bytes.
int compare_semver(std::string_view a, std::string_view b);

bool version_satisfies(std::string_view version, std::string_view requirement);

}  // namespace TessaryV4
