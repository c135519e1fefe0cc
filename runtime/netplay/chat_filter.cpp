// The chat word filter: folding, the word list and in-place replacement.
#include "netplay/chat_filter.h"
#include "netplay/utf8_encode.h"

#include <cstdlib>
#include <cstring>

namespace {

// Word indices stay below this limit, which is what lets the bucket chains hold them as int16_t.
constexpr int kMaxWords = 1024;
constexpr int kMaxWordLen = 32;
constexpr int kMaxText = 1024;

// One list entry, already folded, so it compares directly with g_folded. Unless anywhere is set, a
// match needs a separator or the edge of the text on both sides.
struct Word {
    uint32_t cp[kMaxWordLen];
    int len;
    int anywhere;
};

Word g_words[kMaxWords];
int g_word_count = 0;
// Words chained in list order by the low byte of their first code point,
// so a position tries only the words that can start there.
constexpr int kBuckets = 256;
// Holds the index of a bucket's first word; -1 marks an empty bucket and also ends each chain in
// g_next_in_bucket.
int16_t g_bucket_head[kBuckets];
int16_t g_next_in_bucket[kMaxWords];
int g_loaded = 0;
int g_disabled = 0;

// The text being filtered, as written and folded.
uint32_t g_unfolded[kMaxText];
// Index i here and in g_unfolded is the same character, because fold maps one code point to one.
// Letters are compared in this array, while word edges and joiners are judged on the unfolded one.
uint32_t g_folded[kMaxText];

bool is_separator(uint32_t c) {
    return c <= 96 || (c >= 123 && c <= 127) || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFF0F) || c == 0xA0 || c == 0xA1 || c == 0xB7 || c == 0xBF;
}

// Characters try_word may skip between two letters of a word longer than three, so "w-o-r-d" is
// still read as "word".
bool is_joiner(uint32_t c) {
    return c == ' ' || c == 0xA0 || c == 0x2019 || c == '\'' || c == '*' || c == ',' || c == '-' || c == '.' ||
           c == '_';
}

// Digits and symbols read as letters.
uint32_t fold_ascii_symbol(uint32_t c) {
    switch (c) {
        case '!':
        case '1': return 'i';
        case '$':
        case '5': return 's';
        case '+':
        case '7': return 't';
        case '0': return 'o';
        case '3': return 'e';
        case '4':
        case '@': return 'a';
        default: return c;
    }
}

// Base letters of U+00C0..U+00FF; '*' marks the two signs left alone.
constexpr char kLatin1Base[] = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo*ouuuuyty";

struct Range {
    uint16_t last;
    char letter;
};
// Latin Extended-A by consecutive ranges, from U+0100.
constexpr Range kLatinExtA[] = {{0x105, 'a'}, {0x10D, 'c'}, {0x111, 'd'}, {0x11B, 'e'}, {0x123, 'g'},
                                {0x127, 'h'}, {0x131, 'i'}, {0x135, 'j'}, {0x138, 'k'}, {0x142, 'l'},
                                {0x14B, 'n'}, {0x153, 'o'}, {0x159, 'r'}, {0x161, 's'}, {0x167, 't'},
                                {0x173, 'u'}, {0x175, 'w'}, {0x178, 'y'}, {0x17E, 'z'}, {0x17F, 's'}};

// Runs its body once. The public functions reach it before they use the list, so no separate
// set-up call is needed.
void load_words() {
    if (g_loaded) return;
    g_loaded = 1;
    const char* env = std::getenv("ZNET_CHAT_FILTER");
    // strchr also finds the terminator of its string, so an empty variable would count as a match
    // without the last test.
    if (env && std::strchr("0fFnN", env[0]) && env[0] != '\0') g_disabled = 1;

    const auto* p = reinterpret_cast<const unsigned char*>(k_words_text);
    size_t left = std::strlen(k_words_text);
    while (left > 0 && g_word_count < kMaxWords) {
        Word& w = g_words[g_word_count];
        w.len = 0;
        w.anywhere = 0;
        if (*p == '~') {
            w.anywhere = 1;
            ++p, --left;
        }
        while (left > 0 && *p != '\n') {
            uint32_t cp;
            const int n = netplay_utf8_decode(p, left, &cp);
            // A byte that does not decode is skipped alone, and the rest of the entry is still
            // read.
            if (n == 0) {
                ++p, --left;
                continue;
            }
            p += n, left -= static_cast<size_t>(n);
            // Spaces are dropped, so an entry "ab cd" is stored as "abcd"; the joiner rule in
            // try_word lets it match the spaced text again.
            if (cp == '\r' || cp == ' ') continue;
            // Code points past kMaxWordLen are read but not stored, so a longer entry matches by
            // its first 32.
            if (w.len < kMaxWordLen) w.cp[w.len++] = fold(cp);
        }
        if (left > 0) ++p, --left;  // the line feed
        // An empty line does not advance the count, so the next line reuses its slot.
        if (w.len > 0) ++g_word_count;
    }
    for (int b = 0; b < kBuckets; ++b) g_bucket_head[b] = -1;
    // Each word is pushed at the head of its chain, so walking the list backwards leaves the
    // chains in list order.
    for (int w = g_word_count - 1; w >= 0; --w) {
        const int b = static_cast<int>(g_words[w].cp[0] & (kBuckets - 1));
        g_next_in_bucket[w] = g_bucket_head[b];
        g_bucket_head[b] = static_cast<int16_t>(w);
    }
}

// The end of a match of word w at position at of the n code points, or -1.
int try_word(const Word& w, int at, int n) {
    if (!w.anywhere && at > 0 && !is_separator(g_unfolded[at - 1])) return -1;
    int pos = at;
    for (int k = 0; k < w.len; ++k) {
        // Words of up to three letters must stand unbroken; otherwise ordinary short words next to
        // each other would join into a match.
        if (k > 0 && w.len > 3) {
            while (pos < n && is_joiner(g_unfolded[pos])) ++pos;
        }
        if (pos >= n || g_folded[pos] != w.cp[k]) return -1;
        ++pos;
        // Extra repeats are swallowed only at the last of a run of equal letters. With "hello"
        // against "hellllo", the first l takes one and the second takes the other three; "helo"
        // fails, since both l's need one of their own.
        const bool next_same = k + 1 < w.len && w.cp[k + 1] == w.cp[k];
        if (!next_same)
            while (pos < n && g_folded[pos] == w.cp[k]) ++pos;
    }
    if (!w.anywhere && pos < n && !is_separator(g_unfolded[pos])) return -1;
    return pos;
}

}  // namespace

// Case is settled first, then accents and variants, then symbols. Both the word list and the text
// go through here, so a changed mapping affects both sides alike.
uint32_t fold(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) return c + 32;
    // Lower-case ASCII letters leave here unchanged.
    if (c >= '[' && c <= 0x7F) return c == '|' ? 'l' : c;
    if (c >= 0xC0 && c <= 0xFF) {
        // U+00C9 gives index 9, an 'e'; index 23 is U+00D7, one of the two signs kept as they are.
        const char base = kLatin1Base[c - 0xC0];
        return base == '*' ? c : static_cast<uint32_t>(base);
    }
    if (c >= 0x100 && c <= 0x17F) {
        // The first range whose end is not below c decides: U+0107 is past 0x105 but within 0x10D,
        // so it becomes 'c'. The ranges must stay in ascending order.
        for (const Range& r : kLatinExtA)
            if (c <= r.last) return static_cast<uint32_t>(r.letter);
    }
    switch (c) {
        case 0x386:
        case 0x3AC: return 0x3B1;
        case 0x388:
        case 0x3AD: return 0x3B5;
        case 0x389:
        case 0x3AE: return 0x3B7;
        case 0x38A:
        case 0x3AF: return 0x3B9;
        case 0x38C:
        case 0x3CC: return 0x3BF;
        case 0x38E:
        case 0x3CD: return 0x3C5;
        case 0x38F:
        case 0x3CE: return 0x3C9;
        case 0x3C2: return 0x3C3;
        case 0x401:
        case 0x451: return 0x435;
        case 0x404: return 0x454;
        case 0x406: return 0x456;
        case 0x407: return 0x457;
        case 0x490: return 0x491;
        case 0x20AC: return 'e';
        default: break;
    }
    if (c >= 0x21 && c <= 0x40) return fold_ascii_symbol(c);
    // Full-width forms lie 0xFEE0 above their ASCII counterparts: U+FF11 becomes '1', which then
    // reads as 'i'.
    if (c >= 0xFF01 && c <= 0xFF20) return fold_ascii_symbol(c - 0xFEE0);
    if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + 'a';
    if (c >= 0xFF3B && c <= 0xFF5E) {
        const uint32_t a = c - 0xFEE0;
        return a == '|' ? 'l' : a;
    }
    return c;
}

int znet_chat_filter_enabled() {
    load_words();
    return !g_disabled && g_word_count > 0;
}

int znet_chat_filter_word_count() {
    load_words();
    return g_word_count;
}

// Works in three passes: decode and fold the whole text, mask matches in g_unfolded, then encode
// that array back. Text is written only in the last pass, so each earlier return leaves it
// untouched.
int znet_chat_filter_apply(char* text, size_t cap) {
    if (!text || cap == 0) return 0;
    if (!znet_chat_filter_enabled()) return 0;
    // The scan stops at cap, so a text without a terminator is not read past its buffer.
    size_t len = 0;
    while (len < cap && text[len]) ++len;
    if (len == 0) return 0;

    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    for (size_t i = 0; i < len;) {
        if (n == kMaxText) return 0;
        uint32_t cp;
        const int used = netplay_utf8_decode(p + i, len - i, &cp);
        if (used == 0) return 0;
        g_unfolded[n] = cp;
        g_folded[n] = fold(cp);
        ++n;
        i += static_cast<size_t>(used);
    }

    int replaced = 0;
    for (int at = 0; at < n;) {
        // The folded form is tested, so a '1' can start a word as 'i', while a digit that folds to
        // itself, such as '2', cannot.
        if (is_separator(g_folded[at])) {
            ++at;
            continue;
        }
        int best = -1;
        for (int w = g_bucket_head[g_folded[at] & (kBuckets - 1)]; w >= 0; w = g_next_in_bucket[w]) {
            // A bucket shares only the low byte: U+0061 and U+0461 both land in 0x61, so the whole
            // code point is compared before trying the word.
            if (g_words[w].cp[0] != g_folded[at]) continue;
            const int end = try_word(g_words[w], at, n);
            // The match reaching furthest wins, so a short word does not hide a longer one that
            // starts at the same place.
            if (end > best) best = end;
        }
        if (best < 0) {
            ++at;
            continue;
        }
        // Joiners and repeated letters inside the match are masked too: "w-o-r-d" becomes seven
        // asterisks. The asterisk left before the next position counts as a separator there.
        for (int i = at; i < best; ++i) g_unfolded[i] = '*';
        ++replaced;
        at = best;
    }
    if (replaced == 0) return 0;

    size_t out = 0;
    for (int i = 0; i < n; ++i) {
        char bytes[4];
        const int k = netplay_utf8_encode(g_unfolded[i], bytes);
        // The extra byte keeps room for the terminator; a character that does not fit is left out
        // whole.
        if (out + static_cast<size_t>(k) + 1 > cap) break;
        std::memcpy(text + out, bytes, static_cast<size_t>(k));
        out += static_cast<size_t>(k);
    }
    text[out] = '\0';
    return replaced;
}

// A null src leaves dst empty and the result 0; dst is terminated before the filter runs on it.
int znet_chat_filter_copy(const char* src, char* dst, size_t cap) {
    if (!dst || cap == 0) return 0;
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = '\0';
    return znet_chat_filter_apply(dst, cap);
}
