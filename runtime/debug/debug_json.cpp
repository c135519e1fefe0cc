// Debug request field readers (integers; strings, with bare decimals turned into hex) and the
// JSON string escaper.

#include "debug/debug_json.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Position just after the quoted key and the blanks and colons that follow,
// or null when the key does not occur.
const char *find_key(const char *line, const char *key) {
    if (!line || !key) return nullptr;
    char pattern[128];
    const int n = std::snprintf(pattern, sizeof pattern, "\"%s\"", key);
    if (n < 0 || size_t(n) >= sizeof pattern) return nullptr;
    const char *p = std::strstr(line, pattern);
    if (!p) return nullptr;
    p += n;
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

bool ends_bare(char c) { return c == '\0' || c == ',' || c == '}' || c == ' '; }

}  // namespace

extern "C" int json_get_int(const char *line, const char *key, int def) {
    const char *p = find_key(line, key);
    if (!p) return def;
    if (*p == '"') ++p;
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return def;
    errno = 0;
    const long v = std::strtol(p, nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

extern "C" char *json_get_str(const char *line, const char *key, char *out, size_t out_size) {
    const char *p = find_key(line, key);
    if (!p) return nullptr;
    if (!out || out_size == 0) return out;
    size_t n = 0;
    if (*p == '"') {
        ++p;
        while (p[n] && p[n] != '"' && n + 1 < out_size) {
            out[n] = p[n];
            ++n;
        }
        out[n] = '\0';
        return out;
    }
    while (!ends_bare(p[n]) && n + 1 < out_size) {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
    if (n == 0) return out;
    for (size_t i = 0; i < n; ++i) {
        if (out[i] < '0' || out[i] > '9') return out;
    }
    errno = 0;
    unsigned long long v = std::strtoull(out, nullptr, 10);
    if (errno == ERANGE) v = ULLONG_MAX;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llX", v);
    std::snprintf(out, out_size, "%s", hex);
    return out;
}

extern "C" void json_escape_string(char *out, size_t out_size, const char *text) {
    if (!out || out_size == 0) return;
    size_t o = 0;
    if (text) {
        for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s; ++s) {
            char unit[8];
            size_t len;
            if (*s == '"' || *s == '\\') {
                unit[0] = '\\';
                unit[1] = char(*s);
                len = 2;
            } else if (*s < 0x20) {
                std::snprintf(unit, sizeof unit, "\\u00%02X", unsigned(*s));
                len = 6;
            } else {
                unit[0] = char(*s);
                len = 1;
            }
            if (o + len + 1 > out_size) break;
            std::memcpy(out + o, unit, len);
            o += len;
        }
    }
    out[o] = '\0';
}
