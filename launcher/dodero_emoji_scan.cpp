// The emoji sequence scanner: finds the next emoji element (keycap, flag
// pair, emoji with its variation selector, skin tone and tag run) in UTF-8
// text and joins elements linked by zero-width joiners into one sequence.

#include <cstdint>

#include "dodero_emoji.h"

namespace {

struct Decoded {
    std::uint32_t cp;
    std::size_t len;
};

bool continuation(unsigned char b) { return (b & 0xC0u) == 0x80u; }

// One character; anything malformed is U+FFFD and consumes one byte.
// Overlong forms, surrogates and values past U+10FFFF are not checked.
Decoded utf8_decode(const unsigned char* s, std::size_t left) {
    if (left == 0) return {0xFFFD, 0};
    const unsigned char b = s[0];
    if (b < 0x80u) return {b, 1};
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((b & 0xE0u) == 0xC0u) {
        n = 2;
        cp = b & 0x1Fu;
    } else if ((b & 0xF0u) == 0xE0u) {
        n = 3;
        cp = b & 0x0Fu;
    } else if ((b & 0xF8u) == 0xF0u) {
        n = 4;
        cp = b & 0x07u;
    } else {
        return {0xFFFD, 1};
    }
    if (left < n) return {0xFFFD, 1};
    for (std::size_t i = 1; i < n; ++i) {
        if (!continuation(s[i])) return {0xFFFD, 1};
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    return {cp, n};
}

struct Range {
    std::uint32_t lo, hi;
};

// Code points drawn as emoji by default.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};

// Code points drawn as emoji only with U+FE0F after them.
constexpr Range kText[] = {
    {0xA9, 0xA9},      {0xAE, 0xAE},     {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},  {0x2194, 0x2199}, {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},  {0x23F1, 0x23F2}, {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},  {0x25C0, 0x25C0}, {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},  {0x2618, 0x2618}, {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},  {0x262A, 0x262A}, {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},  {0x265F, 0x2660}, {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},  {0x267E, 0x267E}, {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},  {0x26A0, 0x26A0}, {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},  {0x26D1, 0x26D1}, {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},  {0x26F7, 0x26F9}, {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},  {0x2712, 0x2712}, {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},  {0x2733, 0x2734}, {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},  {0x2934, 0x2935}, {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},  {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237}};

template <std::size_t N>
bool in(const Range (&set)[N], std::uint32_t cp) {
    std::size_t lo = 0, hi = N;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (cp < set[mid].lo)
            hi = mid;
        else if (cp > set[mid].hi)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

constexpr std::uint32_t kVs16 = 0xFE0F, kKeycap = 0x20E3, kZwj = 0x200D, kTagEnd = 0xE007F;
bool skin_tone(std::uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool regional(std::uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool tag(std::uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// Length in bytes of the emoji element at the start of s, 0 for none.
std::size_t scan_element(const unsigned char* s, std::size_t left) {
    if (left == 0) return 0;
    const Decoded b = utf8_decode(s, left);
    std::size_t at = b.len;
    auto next = [&]() { return at < left ? utf8_decode(s + at, left - at) : Decoded{0, 0}; };
    if (b.cp == '#' || b.cp == '*' || (b.cp >= '0' && b.cp <= '9')) {
        Decoded d = next();
        if (d.len != 0 && d.cp == kVs16) {
            at += d.len;
            d = next();
        }
        if (d.len == 0 || d.cp != kKeycap) return 0;
        return at + d.len;
    }
    if (regional(b.cp)) {
        const Decoded d = next();
        return d.len != 0 && regional(d.cp) ? at + d.len : at;
    }
    if (in(kPresentation, b.cp)) {
        Decoded d = next();
        if (d.len != 0 && d.cp == kVs16) {
            at += d.len;
            d = next();
        }
        if (d.len != 0 && skin_tone(d.cp) && !skin_tone(b.cp)) {
            at += d.len;
            d = next();
        }
        // A tag run counts only when it is closed by the cancel tag.
        std::size_t run = at;
        bool any = false;
        while (run < left) {
            const Decoded t = utf8_decode(s + run, left - run);
            if (tag(t.cp)) {
                run += t.len;
                any = true;
                continue;
            }
            if (any && t.cp == kTagEnd) at = run + t.len;
            break;
        }
        return at;
    }
    if (in(kText, b.cp)) {
        Decoded d = next();
        if (d.len == 0 || d.cp != kVs16) return 0;
        at += d.len;
        d = next();
        if (d.len != 0 && skin_tone(d.cp)) at += d.len;
        return at;
    }
    return 0;
}

}  // namespace

int dodero_emoji_scan(const char* text, std::size_t length, std::size_t start, std::size_t* out_offset,
                      std::size_t* out_length) {
    if (text == nullptr || out_offset == nullptr || out_length == nullptr) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t pos = start;
    while (pos < length) {
        std::size_t len = scan_element(s + pos, length - pos);
        if (len == 0) {
            pos += utf8_decode(s + pos, length - pos).len;
            continue;
        }
        for (;;) {
            const std::size_t after = pos + len;
            if (after >= length) break;
            const Decoded j = utf8_decode(s + after, length - after);
            if (j.cp != kZwj) break;
            const std::size_t more = scan_element(s + after + j.len, length - after - j.len);
            if (more == 0) break;
            len += j.len + more;
        }
        *out_offset = pos;
        *out_length = len;
        return 1;
    }
    return 0;
}
