// WebSocket client frames: writing masked text frames, reading server
// frames, and the accept value of the opening handshake.
#include "netplay/znet_ws.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/sha1.h"
#include "platform/random.h"

namespace {

int send_all(int64_t sock, const uint8_t* data, size_t len) {
    while (len > 0) {
        const ssize_t n = ::send(static_cast<int>(sock), data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

// Receives exactly len bytes, waiting for them even on a non-blocking
// socket. -1 when the connection ends or fails first.
int recv_exact(int64_t sock, uint8_t* data, size_t len) {
    while (len > 0) {
        const ssize_t n = ::recv(static_cast<int>(sock), data, len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{static_cast<int>(sock), POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
            continue;
        }
        if (n <= 0) return -1;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

void set_closed(int* closed, int v) {
    if (closed) *closed = v;
}

// Writes a text frame's header for a len-byte payload into out (8 bytes
// at most): 0x81, the shortest length form and, when masking, a fresh key
// (also copied to key). Its length, or 0 when no key could be drawn.
size_t frame_header(size_t len, int mask, uint8_t* out, uint8_t key[4]) {
    size_t h = 0;
    out[h++] = 0x81;
    const uint8_t mask_bit = mask ? 0x80 : 0x00;
    if (len <= 125) {
        out[h++] = static_cast<uint8_t>(mask_bit | len);
    } else {
        out[h++] = static_cast<uint8_t>(mask_bit | 126);
        out[h++] = static_cast<uint8_t>(len >> 8);
        out[h++] = static_cast<uint8_t>(len);
    }
    if (mask) {
        if (!plat_random_bytes(key, 4)) return 0;
        std::memcpy(out + h, key, 4);
        h += 4;
    }
    return h;
}

}  // namespace

long znet_ws_frame_text(const char* text, int mask, uint8_t* out, size_t cap) {
    if (!text || !out) return -1;
    const size_t len = std::strlen(text);
    if (len > 65535) return -1;
    const size_t header = (len <= 125 ? 2 : 4) + (mask ? 4 : 0);
    if (cap < header + len) return -1;
    uint8_t key[4];
    if (frame_header(len, mask, out, key) != header) return -1;
    std::memcpy(out + header, text, len);
    if (mask)
        for (size_t i = 0; i < len; ++i) out[header + i] ^= key[i & 3];
    return static_cast<long>(header + len);
}

int znet_ws_write_text(int64_t sock, const char* text, int mask) {
    if (!text) return -1;
    const size_t len = std::strlen(text);
    if (len > 65535) return -1;
    uint8_t header[8];
    uint8_t key[4];
    const size_t h = frame_header(len, mask, header, key);
    if (h == 0) return -1;
    const auto* payload = reinterpret_cast<const uint8_t*>(text);
    // A masked payload goes out from a copy allocated for this call; without
    // one nothing is sent.
    std::unique_ptr<uint8_t[]> copy;
    if (mask) {
        copy.reset(new (std::nothrow) uint8_t[len + 1]);
        if (!copy) return -1;
        for (size_t i = 0; i < len; ++i) copy[i] = payload[i] ^ key[i & 3];
        payload = copy.get();
    }
    if (send_all(sock, header, h) != 0) return -1;
    return send_all(sock, payload, len);
}

int znet_ws_read_text(int64_t sock, char* buf, size_t cap, int* closed) {
    set_closed(closed, 0);
    uint8_t head[2];
    // Peek first, so that a header split across segments stays in the socket
    // until both bytes are there.
    ssize_t got;
    do {
        got = ::recv(static_cast<int>(sock), head, 2, MSG_PEEK | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        set_closed(closed, 1);
        return -1;
    }
    if (got < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    if (got < 2) return 0;
    if (recv_exact(sock, head, 2) != 0) return -1;

    const int opcode = head[0] & 0x0F;
    if (opcode == 8) {
        set_closed(closed, 1);
        return -1;
    }
    if (opcode != 1 && opcode != 9) return -1;
    size_t len = head[1] & 0x7F;
    if (len == 126) {
        uint8_t ext[2];
        if (recv_exact(sock, ext, 2) != 0) return -1;
        len = (static_cast<size_t>(ext[0]) << 8) | ext[1];
    } else if (len == 127) {
        return -1;
    }
    uint8_t key[4] = {0, 0, 0, 0};
    const bool masked = (head[1] & 0x80) != 0;
    if (masked && recv_exact(sock, key, 4) != 0) return -1;

    if (opcode == 9) {
        // A ping's payload is read and dropped; no pong is sent.
        uint8_t scratch[256];
        while (len > 0) {
            const size_t part = len < sizeof scratch ? len : sizeof scratch;
            if (recv_exact(sock, scratch, part) != 0) return -1;
            len -= part;
        }
        return 0;
    }
    if (!buf || cap < len + 1) return -1;
    auto* out = reinterpret_cast<uint8_t*>(buf);
    if (len > 0 && recv_exact(sock, out, len) != 0) return -1;
    if (masked)
        for (size_t i = 0; i < len; ++i) out[i] ^= key[i & 3];
    buf[len] = '\0';
    return static_cast<int>(len);
}

int znet_ws_accept_key(const char* key, char* out) {
    if (!key || !out) return -1;
    char joined[128];
    const int n = std::snprintf(joined, sizeof joined, "%s258EAFA5-E914-47DA-95CA-C5AB0DC85B11", key);
    if (n < 1 || n > 127) return -1;
    uint8_t digest[20];
    znet_sha1(joined, static_cast<size_t>(n), digest);
    znet_base64_encode(digest, sizeof digest, out);
    return 0;
}

void znet_base64_encode(const uint8_t* data, size_t len, char* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    for (size_t i = 0; i < len; i += 3) {
        const uint32_t b0 = data[i];
        const uint32_t b1 = i + 1 < len ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < len ? data[i + 2] : 0;
        const uint32_t w = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = kAlphabet[(w >> 18) & 63];
        out[o++] = kAlphabet[(w >> 12) & 63];
        out[o++] = i + 1 < len ? kAlphabet[(w >> 6) & 63] : '=';
        out[o++] = i + 2 < len ? kAlphabet[w & 63] : '=';
    }
    out[o] = '\0';
}

void znet_sha1(const void* data, size_t length, uint8_t digest[20]) {
    psx_sha1_compute(data, length, digest);
}
