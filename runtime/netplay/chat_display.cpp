// Chat texts as a player is shown them: nothing in a line another player
// wrote can move the text onto new lines, ring the bell, start a terminal
// sequence or turn the text around.
#include "netplay/chat_filter.h"
#include "netplay/utf8_encode.h"

#include <cstring>

namespace {

bool is_break(std::uint32_t c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x2028 || c == 0x2029;
}

bool is_hidden(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

int znet_chat_display_copy(const char* src, char* dst, size_t cap) {
    if (!dst || cap == 0) return 0;
    dst[0] = '\0';
    if (!src) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    const size_t n = std::strlen(src);
    size_t at = 0, out = 0;
    int changed = 0;
    while (at < n) {
        std::uint32_t cp = 0;
        int used = netplay_utf8_decode(p + at, n - at, &cp);
        if (used == 0) {
            cp = 0xFFFD;
            used = 1;
            ++changed;
        }
        at += static_cast<size_t>(used);
        if (is_break(cp)) {
            cp = ' ';
            ++changed;
        } else if (is_hidden(cp)) {
            ++changed;
            continue;
        }
        char bytes[4];
        const int k = netplay_utf8_encode(cp, bytes);
        if (out + static_cast<size_t>(k) >= cap) break;
        std::memcpy(dst + out, bytes, static_cast<size_t>(k));
        out += static_cast<size_t>(k);
    }
    dst[out] = '\0';
    return changed;
}
