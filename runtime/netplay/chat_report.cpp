// The JSON text of a chat report sent to the lobby server.
#include <cstdio>
#include <cstring>

#include "netplay/chat_filter.h"

namespace {

// Size of an escaped value with its terminator. 500 quotes take 1000 bytes and fit; 500 control
// characters at six bytes each stop after 170.
constexpr size_t kValueCap = 1024;
constexpr size_t kMidCap = 96;
// Counts bytes of the note before escaping, so escapes do not use up the limit.
constexpr size_t kNoteBytes = 500;
constexpr int kMaxMids = 16;

// Escapes src (at most src_len bytes) into dst of cap bytes: quote and
// backslash get a backslash, LF/CR/TAB become \n \r \t, other control
// characters \u00XX. Stops before a piece that would leave no room for the
// terminator.
void report_escape(const char* src, size_t src_len, char* dst, size_t cap) {
    size_t out = 0;
    for (size_t i = 0; src && i < src_len && src[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        char piece[7];
        int k;
        if (c == '"' || c == '\\')
            k = std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c == '\n')
            k = std::snprintf(piece, sizeof piece, "\\n");
        else if (c == '\r')
            k = std::snprintf(piece, sizeof piece, "\\r");
        else if (c == '\t')
            k = std::snprintf(piece, sizeof piece, "\\t");
        else if (c < 0x20)
            k = std::snprintf(piece, sizeof piece, "\\u%04x", c);
        else
            piece[0] = static_cast<char>(c), k = 1;
        // A piece goes in whole or not at all, so an escape sequence is never cut in half.
        if (out + static_cast<size_t>(k) + 1 > cap) break;
        std::memcpy(dst + out, piece, static_cast<size_t>(k));
        out += static_cast<size_t>(k);
    }
    dst[out] = '\0';
}

// Appends strings to a fixed buffer and remembers the first one that did not fit, so callers can
// write the whole report and test ok once at the end.
struct Writer {
    char* buf;
    size_t cap;
    size_t len = 0;
    bool ok = true;

    void put(const char* s) {
        const size_t n = std::strlen(s);
        // After a failure later strings are refused even if they would fit; otherwise a short one
        // could land after a gap.
        if (!ok || len + n + 1 > cap) {
            ok = false;
            return;
        }
        // Copies the terminator as well, and the next put overwrites it.
        std::memcpy(buf + len, s, n + 1);
        len += n;
    }
};

}  // namespace

int znet_chat_report_build(char* buf, size_t cap, const char* const* mids, int mid_count, const char* reason,
                           const char* note, const char* const* context) {
    if (!buf || cap < 64 || !mids || mid_count <= 0) return 0;
    Writer w{buf, cap};
    w.put("{\"op\":\"chat_report\",\"v\":1,");

    static const char* const kKeys[] = {"reason", "note", "game", "game_version", "platform", "server", "lobby", "scope"};
    const char* values[8];
    values[0] = reason && reason[0] ? reason : "other";
    values[1] = note ? note : "";
    // context[0] belongs to kKeys[2], so the caller's order must follow the keys from "game" on.
    for (int i = 0; i < 6; ++i) values[2 + i] = context && context[i] ? context[i] : "";
    char escaped[kValueCap];
    for (int i = 0; i < 8; ++i) {
        // The note alone has a limit on its source bytes; the others are bounded by the escaped
        // buffer.
        report_escape(values[i], i == 1 ? kNoteBytes : static_cast<size_t>(-1), escaped, sizeof escaped);
        w.put("\"");
        w.put(kKeys[i]);
        w.put("\":\"");
        w.put(escaped);
        w.put("\",");
    }

    w.put("\"mids\":[");
    int written = 0;
    // The limit counts entries looked at, so a null or empty id among the first 16 uses up a
    // place.
    for (int i = 0; i < mid_count && i < kMaxMids; ++i) {
        if (!mids[i] || !mids[i][0]) continue;
        char id[kMidCap];
        report_escape(mids[i], static_cast<size_t>(-1), id, sizeof id);
        // Tests the ids written rather than i, so a skipped first entry leaves no leading comma.
        if (written > 0) w.put(",");
        w.put("\"");
        w.put(id);
        w.put("\"");
        ++written;
    }
    if (written == 0) return 0;
    w.put("]}");
    // On 0 the buffer may hold the start of a report, so only the result tells whether it can be
    // used.
    return w.ok ? static_cast<int>(w.len) : 0;
}
