// Key readers and the escaping of lobby JSON text.
#include "netplay/lobby_json.h"
#include "netplay/utf8_encode.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The position after the key's ':' (see json_key_value); *found says
// whether the key itself was present. Keys longer than pattern_cap - 3
// characters are cut, as the quoted pattern always was.
const char* value_after_key(const char* json, const char* key, size_t pattern_cap, bool* found) {
    *found = false;
    if (!json || !key) return nullptr;
    char cut[80];
    if (pattern_cap > sizeof cut) pattern_cap = sizeof cut;
    std::snprintf(cut, pattern_cap - 2, "%s", key);
    const char* v = json_key_value(json, cut);
    *found = v != nullptr;
    return v;
}

const char* skip_space(const char* p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

int lobby_json_hex4(const char* p) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// Decodes the four hex digits at *p (after "\\u"), with a following low
// surrogate escape when the first is a high one, into UTF-8. Returns the
// number of bytes (0 for a bad or lone escape, which is dropped) and moves
// *p past what it used.
size_t lobby_json_unicode_escape(const char** p, char* utf8) {
    int cp = lobby_json_hex4(*p);
    if (cp < 0) return 0;
    *p += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        const char* q = *p;
        const int low = q[0] == '\\' && q[1] == 'u' ? lobby_json_hex4(q + 2) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return 0;
        *p += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return 0;
    }
    return static_cast<size_t>(netplay_utf8_encode(static_cast<std::uint32_t>(cp), utf8));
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
    return v && *v == '{' ? v : nullptr;
}

}  // namespace

const char* json_string_end(const char* p) {
    if (!p || *p != '"') return nullptr;
    for (++p; *p; ++p) {
        if (*p == '\\') {
            if (!p[1]) return nullptr;
            ++p;
        } else if (*p == '"') {
            return p + 1;
        }
    }
    return nullptr;
}

const char* json_key_value(const char* json, const char* key) {
    if (!json || !key) return nullptr;
    const size_t key_len = std::strlen(key);
    const char* p = json;
    while (*p) {
        if (*p != '"') {
            ++p;
            continue;
        }
        const char* end = json_string_end(p);
        if (!end) return nullptr;
        const char* after = skip_space(end);
        // A string followed by ':' is a key; any other string is a value
        // and is passed over whole.
        if (*after == ':' && static_cast<size_t>(end - p) == key_len + 2 &&
            std::memcmp(p + 1, key, key_len) == 0)
            return skip_space(after + 1);
        p = end;
    }
    return nullptr;
}

char* json_get_str(const char* json, const char* key, char* out, size_t cap) {
    if (!out || cap == 0) return nullptr;
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!found) {
        out[0] = '\0';
        return nullptr;
    }
    if (*v != '"') return nullptr;
    ++v;
    size_t n = 0;
    bool full = false;
    // Appends one character's bytes, all or none, so a cut never splits a
    // UTF-8 sequence; a continuation byte belongs to the sequence before it.
    auto put = [&](const char* bytes, size_t len) {
        if (full) return;
        if (n + len + 1 > cap) {
            full = true;
            return;
        }
        std::memcpy(out + n, bytes, len);
        n += len;
    };
    while (*v && *v != '"') {
        const unsigned char c = static_cast<unsigned char>(*v);
        if (c == '\\' && v[1]) {
            const char e = v[1];
            v += 2;
            if (e == 'u') {
                char utf8[4];
                const size_t len = lobby_json_unicode_escape(&v, utf8);
                if (len) put(utf8, len);
                continue;
            }
            const char plain = e == 'n'   ? '\n'
                               : e == 'r' ? '\r'
                               : e == 't' ? '\t'
                               : e == 'b' ? '\b'
                               : e == 'f' ? '\f'
                                          : e;
            put(&plain, 1);
            continue;
        }
        size_t len = 1;
        if (c >= 0xC0) {
            while (len < 4 && (static_cast<unsigned char>(v[len]) & 0xC0) == 0x80) ++len;
        }
        put(v, len);
        v += len;
    }
    out[n] = '\0';
    return out;
}

int json_get_int(const char* json, const char* key, int def) {
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!v) return def;
    if (*v != '-' && !std::isdigit(static_cast<unsigned char>(*v))) return 0;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return def;
    if (end && (*end == '.' || *end == 'e' || *end == 'E')) return def;
    return static_cast<int>(n);
}

int json_get_bool(const char* json, const char* key, int def) {
    bool found = false;
    const char* v = value_after_key(json, key, 80, &found);
    if (!v) return def;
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
