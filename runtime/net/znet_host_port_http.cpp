// The port opener's HTTP/1.1 exchange over a non-blocking TCP socket: one
// request, the response read until its Content-Length is reached or the
// router closes, all without blocking the pump.

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/znet_host_port_detail.h"
#include "net/znet_os.h"

namespace {

void close_fd(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

void fail(ZNetHttpExchange* x) {
    close_fd(&x->fd);
    x->state = 5;
}

// Ends the exchange: the status line decides between complete and failed.
void complete(ZNetHttpExchange* x) {
    close_fd(&x->fd);
    x->response[x->received] = '\0';
    const char* r = x->response;
    const char* blank = x->received >= 12 && std::strncmp(r, "HTTP/", 5) == 0 ? std::strchr(r, ' ') : nullptr;
    if (!blank || std::strlen(blank) < 4) {
        x->state = 5;
        return;
    }
    x->status = std::atoi(blank + 1);
    x->state = 4;
}

// Looks for the header end and, inside the headers, Content-Length.
void scan_headers(ZNetHttpExchange* x) {
    if (x->body_offset) return;
    x->response[x->received] = '\0';
    const char* end = std::strstr(x->response, "\r\n\r\n");
    if (!end) return;
    x->body_offset = static_cast<size_t>(end - x->response) + 4;
    for (size_t i = 0; i + 15 <= x->body_offset; ++i) {
        if (strncasecmp(x->response + i, "content-length:", 15) == 0) {
            x->content_length = std::strtoul(x->response + i + 15, nullptr, 10);
            x->content_length_known = true;
            break;
        }
    }
}

}  // namespace

bool znet_http_split_url(const char* url, char (&host)[128], uint16_t* port, char (&path)[512]) {
    if (!url || std::strncmp(url, "http://", 7) != 0) return false;
    const char* h = url + 7;
    size_t hl = std::strcspn(h, ":/");
    if (hl == 0 || hl > 127) return false;
    std::memcpy(host, h, hl);
    host[hl] = '\0';
    const char* p = h + hl;
    unsigned long pv = 80;
    if (*p == ':') {
        char* end = nullptr;
        pv = std::strtoul(p + 1, &end, 10);
        if (end == p + 1 || pv == 0 || pv > 65535) return false;
        p = end;
    }
    if (*p && *p != '/') return false;
    const char* slash = std::strchr(p, '/');
    const char* tail = slash ? slash : "/";
    if (std::strlen(tail) > 511) return false;
    std::snprintf(path, sizeof path, "%s", tail);
    *port = static_cast<uint16_t>(pv);
    return true;
}

void znet_http_reset(ZNetHttpExchange* x) {
    close_fd(&x->fd);
    std::free(x->request);
    char* keep = x->response;
    *x = ZNetHttpExchange{};
    x->response = keep;
}

void znet_http_free(ZNetHttpExchange* x) {
    znet_http_reset(x);
    std::free(x->response);
    x->response = nullptr;
}

int znet_http_begin(ZNetHttpExchange* x, const char* url, const char* soap_action, const char* body,
                    uint64_t timeout_ms, uint64_t now) {
    znet_http_reset(x);
    char host[128], path[512];
    uint16_t port = 0;
    sockaddr_in to{};
    if (!znet_http_split_url(url, host, &port, path) || znet_os_resolve_sockaddr(host, port, &to) != 0)
        return -1;
    if (!x->response) {
        x->response = static_cast<char*>(std::malloc(kZNetHttpResponseBytes));
        if (!x->response) return -1;
    }
    const size_t body_len = body ? std::strlen(body) : 0;
    const size_t cap = std::strlen(path) + body_len + (soap_action ? std::strlen(soap_action) : 0) + 1024;
    x->request = static_cast<char*>(std::malloc(cap));
    if (!x->request) return -1;
    int n;
    if (soap_action)
        n = std::snprintf(x->request, cap,
                          "POST %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: zell-net\r\n"
                          "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"%s\"\r\n"
                          "Content-Length: %u\r\nConnection: close\r\n\r\n%s",
                          path, host, static_cast<unsigned>(port), soap_action,
                          static_cast<unsigned>(body_len), body ? body : "");
    else
        n = std::snprintf(x->request, cap,
                          "GET %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: zell-net\r\nAccept: text/xml\r\n"
                          "Connection: close\r\n\r\n",
                          path, host, static_cast<unsigned>(port));
    if (n < 0 || static_cast<size_t>(n) >= cap) {
        znet_http_reset(x);
        return -1;
    }
    x->request_len = static_cast<size_t>(n);
    x->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (x->fd < 0) {
        znet_http_reset(x);
        return -1;
    }
    if (::connect(x->fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS &&
        errno != EWOULDBLOCK) {
        znet_http_reset(x);
        return -1;
    }
    x->state = 1;
    x->deadline = now + timeout_ms;
    return 0;
}

void znet_http_drive(ZNetHttpExchange* x, uint64_t now) {
    if (x->state == 1) {
        pollfd p{x->fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) ||
                ::getsockopt(x->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                fail(x);
                return;
            }
            if (p.revents & POLLOUT) x->state = 2;
        }
    }
    if (x->state == 2) {
        while (x->sent < x->request_len) {
            const ssize_t n = ::send(x->fd, x->request + x->sent, x->request_len - x->sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            if (n <= 0) {
                fail(x);
                return;
            }
            x->sent += static_cast<size_t>(n);
        }
        if (x->sent == x->request_len) x->state = 3;
    }
    if (x->state == 3) {
        for (;;) {
            const size_t room = kZNetHttpResponseBytes - 1 - x->received;
            if (room == 0) {
                complete(x);
                return;
            }
            const ssize_t n = ::recv(x->fd, x->response + x->received, room, 0);
            if (n > 0) {
                x->received += static_cast<size_t>(n);
                scan_headers(x);
                if (x->body_offset && x->content_length_known &&
                    x->received - x->body_offset >= x->content_length) {
                    complete(x);
                    return;
                }
                continue;
            }
            if (n == 0) {
                complete(x);
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            if (x->body_offset)
                complete(x);
            else
                fail(x);
            return;
        }
    }
    if (x->state >= 1 && x->state <= 3 && now >= x->deadline) {
        if (x->state == 3 && x->body_offset)
            complete(x);
        else
            fail(x);
    }
}
