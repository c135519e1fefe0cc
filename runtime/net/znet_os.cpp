// POSIX forms of the znet_ socket, clock, sleep, random and host:port
// wrappers. Nothing here prints; failures are return values.

#include "net/znet_os.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/random.h"

namespace {

std::atomic<bool> g_started{false};

int fd_of(int64_t sock) { return static_cast<int>(sock); }

}  // namespace

// The exchange is atomic, so when several threads start at once exactly one of them gets 0.
int znet_os_startup() { return g_started.exchange(true) ? 1 : 0; }

// The sign test also refuses negative values other than the invalid constant, which no descriptor
// can have.
bool znet_os_socket_valid(int64_t sock) { return sock != kZNetInvalidSocket && sock >= 0; }

int64_t znet_os_socket_create_dgram() {
    znet_os_startup();
    // Close-on-exec keeps the socket out of programs this process starts, where it would hold the
    // port open.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? kZNetInvalidSocket : static_cast<int64_t>(fd);
}

// Storing the invalid value makes a second call harmless; closing the old number again could hit
// an unrelated descriptor that has since been given the same number.
void znet_os_socket_destroy(int64_t* sock) {
    if (!sock) return;
    if (znet_os_socket_valid(*sock)) close(fd_of(*sock));
    *sock = kZNetInvalidSocket;
}

int znet_os_setsockopt_reuseaddr(int64_t sock, int on) {
    const int v = on ? 1 : 0;
    return setsockopt(fd_of(sock), SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
}

int znet_os_setsockopt_broadcast(int64_t sock, int on) {
    const int v = on ? 1 : 0;
    return setsockopt(fd_of(sock), SOL_SOCKET, SO_BROADCAST, &v, sizeof v);
}

int znet_os_setsockopt_recvbuf(int64_t sock, int bytes) {
    return setsockopt(fd_of(sock), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int znet_os_recvbuf_at_least(int64_t sock, int bytes) {
    auto granted = [&] {
        int v = 0;
        socklen_t n = sizeof v;
        return getsockopt(fd_of(sock), SOL_SOCKET, SO_RCVBUF, &v, &n) == 0 ? v : -1;
    };
    if (setsockopt(fd_of(sock), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) return -1;
    // The system caps the request at its limit unless the process may lift
    // it; what it reports counts its own bookkeeping too (twice the request).
    if (granted() < bytes) setsockopt(fd_of(sock), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    return granted();
}

int znet_os_bind(int64_t sock, const sockaddr_in* addr) {
    if (!addr) return -1;
    return bind(fd_of(sock), reinterpret_cast<const sockaddr*>(addr), sizeof *addr);
}

int znet_os_set_nonblocking(int64_t sock) {
    // The present flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
    // alone would clear the others.
    const int flags = fcntl(fd_of(sock), F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd_of(sock), F_SETFL, flags | O_NONBLOCK);
}

// A result of 0 is an empty datagram, not an end of stream. A datagram longer than the buffer is
// cut to size and its rest is lost. The sender goes through a local variable, so *from is left
// alone on failure.
int znet_os_recvfrom(int64_t sock, void* buf, int size, sockaddr_in* from, int* would_block) {
    if (would_block) *would_block = 0;
    if (!buf || size < 0) return -1;
    sockaddr_in src{};
    socklen_t srclen = sizeof src;
    ssize_t n;
    do {
        n = recvfrom(fd_of(sock), buf, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&src),
                     &srclen);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    if (from) *from = src;
    return static_cast<int>(n);
}

int znet_os_enable_receive_stamps(int64_t sock) {
    const int on = 1;
    return setsockopt(fd_of(sock), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 ? 0 : -1;
}

int znet_os_recvfrom_stamped(int64_t sock, void* buf, int size, sockaddr_in* from, int* would_block,
                             uint64_t* received_ms) {
    if (would_block) *would_block = 0;
    if (!buf || size < 0) return -1;
    sockaddr_in src{};
    iovec iov{buf, static_cast<size_t>(size)};
    // The control macros read cmsghdr structures in place, hence the alignment; the room is for
    // one timespec stamp.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    ssize_t n;
    do {
        // recvmsg writes its results into the header, the name and control lengths among them, so
        // it is filled afresh for each try.
        msg = msghdr{};
        msg.msg_name = &src;
        msg.msg_namelen = sizeof src;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        n = recvmsg(fd_of(sock), &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    if (from) *from = src;
    if (received_ms) {
        // The stamp is of the wall clock: how long ago it was, taken from
        // the monotonic now. The whole milliseconds of that wait are counted,
        // the wall clock is read before the monotonic one (time lost between
        // the two reads, to a busy machine, then makes the wait shorter,
        // never longer) and the now is rounded up, so a datagram never counts
        // as received before it was.
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        const uint64_t now = znet_os_monotonic_ms() + 1;
        // A datagram without a stamp keeps this value, the plain clock reading before the rounding
        // up.
        uint64_t at = now - 1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            // Seconds and nanoseconds are subtracted apart and then joined, so the nanosecond part
            // may be negative: 10 s 100000000 ns less 9 s 900000000 ns is 1000000000 - 800000000,
            // or 200 ms. If the wall clock was set back meanwhile the wait is negative and counts
            // as none.
            const int64_t waited_ns = (int64_t(wall.tv_sec) - int64_t(stamp.tv_sec)) * 1000000000ll +
                                      (int64_t(wall.tv_nsec) - int64_t(stamp.tv_nsec));
            const uint64_t waited_ms = waited_ns > 0 ? uint64_t(waited_ns) / 1000000ull : 0;
            // With a clock reading of 5000, now is 5001: a wait of 3.7 ms counts as 3 and gives
            // 4998, and no wait gives 5000, not 5001. A wait as long as the clock's whole reading
            // gives 0, which keeps the unsigned subtraction from wrapping.
            at = waited_ms < now ? std::min(now - waited_ms, now - 1) : 0;
        }
        *received_ms = at;
    }
    return static_cast<int>(n);
}

int znet_os_sendto(int64_t sock, const void* data, int len, const sockaddr_in* dest) {
    if (!data || len < 0 || !dest) return -1;
    ssize_t n;
    do {
        n = sendto(fd_of(sock), data, static_cast<size_t>(len), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(dest), sizeof *dest);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int znet_os_poll_recv(int64_t sock, int timeout_ms) {
    if (!znet_os_socket_valid(sock)) return -1;
    pollfd p{};
    p.fd = fd_of(sock);
    p.events = POLLIN;
    // poll would wait without limit on a negative time-out, so it is turned into a plain look.
    const int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    // A signal ends the wait early and reads as nothing waiting; the caller may see 0 before the
    // time-out has passed.
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int znet_os_last_error() { return errno; }

// This clock can jump when the system time is set, so intervals are measured with
// znet_os_monotonic_ms.
uint64_t znet_os_wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000000ull;
}

uint64_t znet_os_monotonic_ms() { return plat_clock_now_ns() / 1000000ull; }

void znet_os_sleep_micros(uint64_t micros) {
    if (micros == 0) return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000ull);
    // The nanosecond field must stay below one second, hence the split: 2500000 microseconds
    // become 2 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>((micros % 1000000ull) * 1000ull);
    // A relative sleep resumed with what is left after a signal.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

int znet_os_random_bytes(void* buf, size_t len) {
    // Tested before the pointer, so a null buffer with length 0 succeeds.
    if (len == 0) return 0;
    if (!buf) return -1;
    return plat_random_bytes(buf, len) ? 0 : -1;
}

// The host is written before the port is checked, so a failed call can leave the host buffer
// changed; *port is stored on success alone. Port 0 is accepted, and so is a null host buffer,
// which skips the host part.
int znet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port) {
    if (!text || !port) return -1;
    const char* colon = strrchr(text, ':');
    if (!colon) return -1;
    if (host && host_size > 0) {
        const size_t hlen = static_cast<size_t>(colon - text);
        // Equality is refused too, since the terminator needs a byte: a 9-character host needs a
        // buffer of 10.
        if (hlen >= host_size) return -1;
        if (hlen == 0) {
            if (host_size < sizeof "0.0.0.0") return -1;
            memcpy(host, "0.0.0.0", sizeof "0.0.0.0");
        } else {
            memcpy(host, text, hlen);
            host[hlen] = '\0';
        }
    }
    const char* p = colon + 1;
    if (*p == '\0') return -1;
    uint32_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // Checking after every digit also rules out overflow: the largest value reached is 65535 *
        // 10 + 9 = 655359, however long the text.
        if (value > 65535) return -1;
    }
    *port = static_cast<uint16_t>(value);
    return 0;
}

// The output is cleared before anything can fail, so after -1 it no longer holds its old address.
// A name lookup goes through getaddrinfo and can block the calling thread.
int znet_os_resolve_sockaddr(const char* host, uint16_t port, sockaddr_in* out) {
    if (!out) return -1;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    if (!host || host[0] == '\0' || strcmp(host, "0.0.0.0") == 0) {
        out->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    if (inet_pton(AF_INET, host, &out->sin_addr) == 1) return 0;

    znet_os_startup();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    char service[8];
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            // The first fitting IPv4 result is copied whole, port included, which is why the port
            // was passed as the service text. The copy is made before freeaddrinfo releases the
            // list.
            memcpy(out, ai->ai_addr, sizeof *out);
            rc = 0;
            break;
        }
    }
    freeaddrinfo(res);
    return rc;
}

// Fields are compared one by one because the structure also has padding, which a comparison of raw
// bytes would take in.
bool znet_os_sockaddr_equal(const sockaddr_in* a, const sockaddr_in* b) {
    if (!a || !b) return false;
    return a->sin_family == b->sin_family && a->sin_port == b->sin_port &&
           a->sin_addr.s_addr == b->sin_addr.s_addr;
}
