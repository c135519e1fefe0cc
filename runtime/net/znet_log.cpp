// znet_log: whole diagnostic lines on standard error; and the library's
// reader of decimal environment settings.

#include "net/znet_log.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

void znet_log(const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    if (n == 0 || line[n - 1] != '\n') line[n++] = '\n';
    fflush(stdout);
    fflush(stderr);
    const char* p = line;
    while (n > 0) {
        const ssize_t w = write(STDERR_FILENO, p, static_cast<size_t>(n));
        if (w <= 0) break;
        p += w;
        n -= static_cast<int>(w);
    }
}

bool znet_env_u32(const char* name, uint32_t* out) {
    const char* s = getenv(name);
    if (!s || !*s || !out) return false;
    uint64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}
