// The text helpers of the disc and BIOS choice: ASCII upper case (file
// stems, serials and model tokens are compared in it) and trimming.
#pragma once

#include <string>

// `c` through toupper in the "C" locale.
inline char uppercase_ascii_char(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// `s` with every byte passed through toupper in the "C" locale: only a to z
// change; bytes of 0x80 and above stay as they are.
inline std::string uppercase_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// `s` without leading and trailing white space as isspace knows it in the
// "C" locale (space, tab, line feed, vertical tab, form feed, carriage
// return).
inline std::string trim_copy(const std::string& s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return s.substr(b, e - b);
}
