// plat_random_bytes over getrandom, retried until the buffer is full.

#include "platform/random.h"

#include <sys/random.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/messages.h"

extern "C" int plat_random_bytes(void *buf, size_t n) {
    auto *p = static_cast<unsigned char *>(buf);
    // The kernel may return fewer bytes than asked (large requests, signals).
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            psx_message("getrandom: %s", std::strerror(errno));
            return 0;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return 1;
}
