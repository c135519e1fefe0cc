// Parsing lobby JSON texts, reading fields at an object's top level, and
// escaping texts for insertion into JSON.
#include "netplay/lobby_json.h"

#include <climits>
#include <cstring>
#include <string>

LobbyJson lobby_json_parse(const char* text, const char** why) {
    if (why) *why = nullptr;
    if (!text) {
        if (why) *why = "no text";
        return LobbyJson(LobbyJson::value_t::discarded);
    }
    // Deeper containers are left out while parsing and the whole text is
    // refused, so nothing nested without bound is ever built.
    bool too_deep = false;
    // depth counts the containers already open around the new one: 0 for the outermost, so with a
    // maximum of 16 the depths 0 to 15 pass and a seventeenth level is refused.
    const LobbyJson::parser_callback_t limit = [&too_deep](int depth, LobbyJson::parse_event_t event,
                                                           LobbyJson&) {
        if ((event == LobbyJson::parse_event_t::object_start ||
             event == LobbyJson::parse_event_t::array_start) &&
            depth >= kLobbyJsonMaxDepth) {
            // Returning false drops this one container but does not stop the parser, so the flag
            // carries the refusal to the test after parsing.
            too_deep = true;
            return false;
        }
        return true;
    };
    // With the last argument false the library throws nothing: malformed text comes back as a
    // discarded value.
    LobbyJson doc = LobbyJson::parse(text, limit, false);
    if (too_deep) {
        if (why) *why = "nested too deeply";
        return LobbyJson(LobbyJson::value_t::discarded);
    }
    if (doc.is_discarded() && why) *why = "not well-formed JSON";
    return doc;
}

// The pointer leads into obj itself, so it holds only while obj lives and is not changed.
const LobbyJson* json_member(const LobbyJson& obj, const char* key) {
    if (!key || !obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

const LobbyJson* json_get_object(const LobbyJson& obj, const char* key) {
    const LobbyJson* v = json_member(obj, key);
    return v && v->is_object() ? v : nullptr;
}

const LobbyJson* json_get_array(const LobbyJson& obj, const char* key) {
    const LobbyJson* v = json_member(obj, key);
    return v && v->is_array() ? v : nullptr;
}

char* json_get_str(const LobbyJson& obj, const char* key, char* out, size_t cap) {
    if (!out || cap == 0) return nullptr;
    const LobbyJson* v = json_member(obj, key);
    if (!v) {
        out[0] = '\0';
        return nullptr;
    }
    if (!v->is_string()) return nullptr;
    // get_ref throws when the value is of another kind, so the is_string() test has to come first.
    const std::string& s = v->get_ref<const std::string&>();
    // The library has checked the UTF-8: a cut backs off to the start of
    // the sequence it would split.
    size_t n = std::strlen(s.c_str());
    if (n > cap - 1) {
        // s[n] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut
        // moves back. With cap 5 and the bytes 61 C3 A9 C3 A9, n starts at 4, s[4] is A9, and n
        // becomes 3: the second two-byte character goes as a whole.
        n = cap - 1;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return out;
}

int json_get_int(const LobbyJson& obj, const char* key, int def) {
    const LobbyJson* v = json_member(obj, key);
    if (!v) return def;
    // is_number_integer() is true for unsigned values too, so these are taken first; a huge one
    // read as long long could turn negative and pass as small.
    if (v->is_number_unsigned()) {
        const auto n = v->get<unsigned long long>();
        return n <= static_cast<unsigned long long>(INT_MAX) ? static_cast<int>(n) : def;
    }
    if (v->is_number_integer()) {
        const auto n = v->get<long long>();
        return n >= INT_MIN && n <= INT_MAX ? static_cast<int>(n) : def;
    }
    // With def 7, the number 3000000000 or 2.5 gives 7, while "5", true or null gives 0.
    return v->is_number() ? def : 0;
}

int json_get_bool(const LobbyJson& obj, const char* key, int def) {
    const LobbyJson* v = json_member(obj, key);
    return v && v->is_boolean() ? (v->get<bool>() ? 1 : 0) : def;
}

int json_get_mod_str(const LobbyJson& obj, const char* key, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = '\0';
    const LobbyJson* v = json_member(obj, key);
    if (!v) return 1;
    if (!v->is_string()) return 0;
    const std::string& s = v->get_ref<const std::string&>();
    // A text that does not fit is refused instead of cut; exactly cap - 1 bytes still fit beside
    // the terminator.
    if (s.size() > cap - 1) return 0;
    for (const char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        // This refuses an embedded NUL as well, so an accepted value has the same length for C
        // string functions as in the JSON.
        if (u < 0x20 && c != '\n' && c != '\r' && c != '\t') return 0;
    }
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return 1;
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
            // A pair is written whole or not at all. With cap 8 the limit is 6: after four
            // characters a quote would need 4 + 2 >= 6, so the text ends there, although two plain
            // characters would still have fitted.
            if (n + 2 >= limit) break;
            dst[n++] = '\\';
            dst[n++] = pair;
        } else {
            dst[n++] = static_cast<char>(c);
        }
    }
    dst[n] = '\0';
}
