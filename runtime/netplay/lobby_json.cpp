// Key-search readers and the escaping of lobby JSON text.
#include "netplay/lobby_json.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The position right after the ':' that follows the key's first quoted
// occurrence; *found says whether the key itself was present. The quoted
// key is formed in a buffer of pattern_cap bytes, so long keys are cut.
const char* value_after_key(const char* json, const char* key, size_t pattern_cap, bool* found) {
    *found = false;
    if (!json || !key) return nullptr;
    char pattern[80];
    if (pattern_cap > sizeof pattern) pattern_cap = sizeof pattern;
    std::snprintf(pattern, pattern_cap, "\"%s\"", key);
    const char* at = std::strstr(json, pattern);
    if (!at) return nullptr;
    *found = true;
    const char* colon = std::strchr(at + std::strlen(pattern), ':');
    return colon ? colon + 1 : nullptr;
}

const char* skip_space(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Length of the object starting at '{' (braces counted outside strings), or
// 0 when the text ends first or the object would pass limit characters.
size_t object_length(const char* p, size_t limit) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; p[i]; ++i) {
        if (i >= limit) return 0;
        const char c = p[i];
        if (in_string) {
            if (c == '\\') {
                if (!p[i + 1]) return 0;
                ++i;
                if (i >= limit) return 0;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) return i + 1;
        }
    }
    return 0;
}

const char* object_start(const char* json, const char* key, size_t pattern_cap) {
    bool found = false;
    const char* v = value_after_key(json, key, pattern_cap, &found);
    if (!v) return nullptr;
    v = skip_space(v);
    return *v == '{' ? v : nullptr;
}

}  // namespace

char* json_get_str(const char* json, const char* key, char* out, size_t cap) {
    if (!out || cap == 0) return nullptr;
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!found) {
        out[0] = '\0';
        return nullptr;
    }
    if (!v) return nullptr;
    v = skip_space(v);
    if (*v != '"') return nullptr;
    ++v;
    size_t n = 0;
    while (*v && *v != '"') {
        char c = *v++;
        if (c == '\\' && *v) {
            const char e = *v++;
            c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        if (n + 1 < cap) out[n++] = c;
    }
    out[n] = '\0';
    return out;
}

int json_get_int(const char* json, const char* key, int def) {
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!v) return def;
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

int json_get_bool(const char* json, const char* key, int def) {
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!v) return def;
    v = skip_space(v);
    if (std::strncmp(v, "true", 4) == 0) return 1;
    if (std::strncmp(v, "false", 5) == 0) return 0;
    return def;
}

int json_get_mod_str(const char* json, const char* key, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = '\0';
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!found) return 1;
    if (!v) return 0;
    v = skip_space(v);
    if (*v != '"') return 0;
    ++v;
    size_t n = 0;
    for (;;) {
        char c = *v++;
        if (c == '\0' || static_cast<unsigned char>(c) < 0x20) break;
        if (c == '"') {
            out[n] = '\0';
            return 1;
        }
        if (c == '\\') {
            const char e = *v++;
            if (e == '"' || e == '\\' || e == '/')
                c = e;
            else if (e == 'n')
                c = '\n';
            else if (e == 'r')
                c = '\r';
            else if (e == 't')
                c = '\t';
            else
                break;
        }
        if (n + 1 >= cap) break;
        out[n++] = c;
    }
    out[0] = '\0';
    return 0;
}

int json_extract_object(const char* json, const char* key, char* out) {
    if (!out) return 0;
    out[0] = '\0';
    const char* start = object_start(json, key, 80);
    if (!start) return 0;
    const size_t len = object_length(start, kJsonObjectCap - 1);
    if (len == 0) return 0;
    std::memcpy(out, start, len);
    out[len] = '\0';
    return 1;
}

char* handoff_object(const char* json, const char* key) {
    const char* start = object_start(json, key, 64);
    if (!start) return nullptr;
    const size_t len = object_length(start, static_cast<size_t>(-1));
    if (len == 0) return nullptr;
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, start, len);
    copy[len] = '\0';
    return copy;
}

void json_escape(const char* src, char* dst, size_t cap) {
    if (!dst || cap == 0) return;
    size_t n = 0;
    const size_t limit = cap >= 2 ? cap - 2 : 0;
    for (const char* p = src ? src : ""; *p && n < limit; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char pair = 0;
        if (c == '"' || c == '\\')
            pair = static_cast<char>(c);
        else if (c == '\n')
            pair = 'n';
        else if (c == '\r')
            pair = 'r';
        else if (c == '\t')
            pair = 't';
        else if (c < 0x20)
            continue;
        if (pair) {
            if (n + 2 >= limit) break;
            dst[n++] = '\\';
            dst[n++] = pair;
        } else {
            dst[n++] = static_cast<char>(c);
        }
    }
    dst[n] = '\0';
}
