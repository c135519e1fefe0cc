// Windows command-line quoting and joining.

#include "host/host_cmdline.h"

#include <cstdlib>
#include <cstring>

namespace {

bool needs_quotes(const char* a) {
    // An empty argument has to become "" because without quotes it would leave nothing on the line
    // and the arguments after it would move up by one.
    if (!a || !*a) return true;
    return std::strpbrk(a, " \t\n\v\"") != nullptr;
}

struct Out {
    char* buf;
    std::size_t cap;
    std::size_t n = 0;
    void put(char c) {
        // The count goes on past the end of the buffer, so a measuring call and a truncated one
        // both return the full length. One byte stays free for the terminator.
        if (buf && n + 1 < cap) buf[n] = c;
        ++n;
    }
    void put_n(char c, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) put(c);
    }
};

}  // namespace

std::size_t psx_win_cmdline_quote(const char* arg, char* buf, std::size_t cap) {
    Out o{buf, cap};
    if (!needs_quotes(arg)) {
        for (const char* p = arg; *p; ++p) o.put(*p);
    } else {
        o.put('"');
        const char* p = arg ? arg : "";
        while (*p) {
            std::size_t slashes = 0;
            while (*p == '\\') {
                ++slashes;
                ++p;
            }
            if (*p == '\0') {
                o.put_n('\\', slashes * 2);
                break;
            }
            if (*p == '"') {
                o.put_n('\\', slashes * 2 + 1);
            } else {
                o.put_n('\\', slashes);
            }
            o.put(*p++);
        }
        o.put('"');
    }
    if (buf && cap > 0) buf[o.n < cap - 1 ? o.n : cap - 1] = '\0';
    return o.n;
}

char* psx_win_cmdline_join(int argc, char* const* argv) {
    if (argc <= 0 || !argv) {
        char* empty = static_cast<char*>(std::malloc(1));
        if (empty) empty[0] = '\0';
        return empty;
    }
    std::size_t size = 1;
    // The first pass only measures. Each argument gets one byte more for its separator, and the
    // initial 1 holds the terminator.
    for (int i = 0; i < argc; ++i) size += psx_win_cmdline_quote(argv[i], nullptr, 0) + 1;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return nullptr;
    std::size_t pos = 0;
    for (int i = 0; i < argc; ++i) {
        if (i) out[pos++] = ' ';
        pos += psx_win_cmdline_quote(argv[i], out + pos, size - pos);
    }
    out[pos] = '\0';
    return out;
}
