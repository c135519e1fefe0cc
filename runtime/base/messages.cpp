// The "tessary: " line writer.

#include "base/messages.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "base/fnv1a.h"

namespace {
// Formats printf-style text into a bounded stack buffer and writes it straight to a file
// descriptor. The variadic entry points differ in descriptor and prefix and end in one shared line
// writer. The once-only form formats its text first and remembers the hash under a mutex.
constexpr char kPrefix[] = "tessary: ";
constexpr size_t kLineMax = 2048;

void write_line_bytes(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // An interrupted write is retried and a short one continues with the rest; any other
            // error drops the remainder silently.
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

// Formats one line (with the prefix when given) and writes it to fd in one
// write, after flushing both buffered streams.
void write_line(int fd, bool prefixed, const char *fmt, va_list ap) {
    char line[kLineMax + 1];
    const size_t prefix_len = prefixed ? sizeof kPrefix - 1 : 0;
    std::memcpy(line, kPrefix, prefix_len);
    const int n = std::vsnprintf(line + prefix_len, kLineMax - prefix_len, fmt ? fmt : "", ap);
    size_t len = prefix_len;
    // vsnprintf returns the length before cutting, so it is clamped to what was stored: after the
    // 9-byte prefix, at most 2038 characters. A negative result adds nothing.
    if (n > 0) len += size_t(n) < kLineMax - prefix_len ? size_t(n) : kLineMax - prefix_len - 1;
    if (len == 0 || line[len - 1] != '\n') line[len++] = '\n';
    std::fflush(stdout);
    std::fflush(stderr);
    write_line_bytes(fd, line, len);
}
}  // namespace

extern "C" void psx_message_v(const char *fmt, va_list ap) { write_line(STDERR_FILENO, true, fmt, ap); }

extern "C" void psx_message(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    psx_message_v(fmt, ap);
    va_end(ap);
}

extern "C" int psx_message_once(const char *fmt, ...) {
    char line[kLineMax];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt ? fmt : "", ap);
    va_end(ap);
    // The lines said so far, by their hash; a few hundred at most in a run.
    static std::mutex mu;
    static std::unordered_set<std::uint64_t> said;
    {
        std::lock_guard<std::mutex> lock(mu);
        // The hash covers the formatted text, so the same format with other arguments counts as a
        // new line.
        if (!said.insert(fnv1a64_update(kFnv1a64Offset, std::string_view(line))).second) return 0;
    }
    // Passed as an argument, so percent signs in the finished text are not formatted again.
    psx_message("%s", line);
    return 1;
}

extern "C" void psx_message_out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write_line(STDOUT_FILENO, true, fmt, ap);
    va_end(ap);
}

extern "C" void psx_line_out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write_line(STDOUT_FILENO, false, fmt, ap);
    va_end(ap);
}

extern "C" void psx_line_err(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    write_line(STDERR_FILENO, false, fmt, ap);
    va_end(ap);
}
