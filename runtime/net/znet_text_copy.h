// Bounded copies of texts into the fixed-size character fields of the
// network records: the text is cut to fit and always terminated.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace znet_text {

// Copies src into dst (cap bytes with the terminator); a null src copies as
// an empty text.
inline void copy_text(char* dst, std::size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// Copies text into out (capacity bytes with the terminator).
inline void set_text(char* out, std::size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text);
}

// The next line of text (at LF) from p, with trailing CR and LF removed and
// cut to cap - 1 characters; p moves past it. False when the text is used up.
inline bool next_line(const char*& p, const char* end, char* line, std::size_t cap) {
    if (p >= end) return false;
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl ? nl : end;
    std::size_t n = static_cast<std::size_t>(stop - p);
    while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
    if (n >= cap) n = cap - 1;
    std::memcpy(line, p, n);
    line[n] = '\0';
    p = nl ? nl + 1 : end;
    return true;
}

}  // namespace znet_text
