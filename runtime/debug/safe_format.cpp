// safe_vformat and safe_format: the signal-safe printf subset, writing into a caller's buffer.

#include "debug/safe_format.h"

#include <stdint.h>

namespace {

// Formats by pushing one character at a time through a sink that counts everything but stores only
// what fits. safe_vformat walks the format, reads flag, width and length modifier, then fetches
// the argument and sends numbers through put_unsigned. The count runs on past the capacity, so the
// caller can detect a cut text: "hello" with cap 4 stores "hel" and returns 5.
struct Sink {
    char *out;
    size_t cap;
    size_t len = 0;
    void put(char c) {
        if (len + 1 < cap) out[len] = c;
        ++len;
    }
};

void put_unsigned(Sink &s, unsigned long long v, unsigned base, bool upper, int width, bool zero) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // 32 characters are enough for the bases used here: a 64-bit value takes at most 20 decimal or
    // 16 hexadecimal digits.
    char tmp[32];
    int n = 0;
    // Runs at least once so that 0 prints as "0". Digits come out lowest first and are emitted
    // backwards; 42 with width 5 and zero set gives "00042".
    do {
        tmp[n++] = digits[v % base];
        v /= base;
    } while (v);
    for (int pad = width - n; pad > 0; --pad) s.put(zero ? '0' : ' ');
    while (n) s.put(tmp[--n]);
}

}  // namespace

size_t safe_vformat(char *out, size_t cap, const char *fmt, va_list ap) {
    Sink s{out, cap};
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') {
            s.put(*p);
            continue;
        }
        ++p;
        bool zero = false;
        int width = 0;
        if (*p == '0') {
            zero = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int lng = 0;
        bool size_mod = false;
        while (*p == 'l') {
            ++lng;
            ++p;
        }
        if (*p == 'z') {
            size_mod = true;
            ++p;
        }
        switch (*p) {
            case '%':
                s.put('%');
                break;
            case 'c':
                s.put(char(va_arg(ap, int)));
                break;
            case 's': {
                const char *t = va_arg(ap, const char *);
                if (!t) t = "(null)";
                while (*t) s.put(*t++);
                break;
            }
            case 'p':
                s.put('0');
                s.put('x');
                put_unsigned(s, uintptr_t(va_arg(ap, void *)), 16, false, 0, false);
                break;
            case 'd':
            case 'i': {
                // The type fetched must match the modifier, or this and the following arguments
                // are misread.
                long long v = size_mod   ? (long long)va_arg(ap, ptrdiff_t)
                              : lng >= 2 ? va_arg(ap, long long)
                              : lng == 1 ? va_arg(ap, long)
                                         : va_arg(ap, int);
                // Negating in unsigned arithmetic keeps the lowest long long, whose magnitude has
                // no signed form, from overflowing.
                unsigned long long m = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
                if (v < 0) {
                    s.put('-');
                    // The sign uses up one column: -42 under %05d becomes "-0042".
                    if (width > 0) --width;
                }
                put_unsigned(s, m, 10, false, width, zero);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = size_mod   ? va_arg(ap, size_t)
                                       : lng >= 2 ? va_arg(ap, unsigned long long)
                                       : lng == 1 ? va_arg(ap, unsigned long)
                                                  : va_arg(ap, unsigned);
                put_unsigned(s, v, *p == 'u' ? 10 : 16, *p == 'X', width, zero);
                break;
            }
            case '\0':
                // The format ended inside a conversion; stepping back lets the loop's ++p land on
                // the NUL again instead of running past it.
                --p;
                break;
            default:
                // An unknown conversion is echoed and takes no argument.
                s.put('%');
                s.put(*p);
                break;
        }
    }
    if (cap) out[s.len < cap ? s.len : cap - 1] = '\0';
    return s.len;
}

size_t safe_format(char *out, size_t cap, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const size_t n = safe_vformat(out, cap, fmt, ap);
    va_end(ap);
    return n;
}
