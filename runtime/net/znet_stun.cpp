// The STUN client: binding requests sent with growing pauses until a
// response to our transaction arrives from the server, and the strict parser
// of binding responses (XOR-MAPPED-ADDRESS preferred over MAPPED-ADDRESS).

#include "net/znet_stun.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "net/znet_big_endian.h"
#include "net/znet_os.h"

namespace {

using znet_be::rd16;
// Each byte is widened to unsigned before its shift; as a promoted int, a first byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t rd32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Takes the address in host order. First octet 0 and those from 224 up (multicast and reserved)
// cannot be a host's outside address.
bool usable_first_octet(uint32_t address) {
    const uint32_t first = address >> 24;
    return first >= 1 && first <= 223;
}

// Closes the socket on every return path.
struct SocketGuard {
    int64_t sock = kZNetInvalidSocket;
    ~SocketGuard() { znet_os_socket_destroy(&sock); }
};

// One discovery; bind_text null means 0.0.0.0 port 0.
int stun_binding_discover(const ZNetStunConfig* config, const char* bind_text, uint32_t* address,
                          uint16_t* port) {
    ZNetStunConfig c;
    znet_external_ipv4_config_init(&c);
    // The caller's struct replaces the defaults as a whole, so its empty or zero fields are filled
    // in again one by one below.
    if (config) c = *config;
    const char* host = (c.server_host && c.server_host[0]) ? c.server_host : kZNetStunBuiltinHost;
    const uint16_t server_port = c.server_port ? c.server_port : kZNetStunDefaultPort;
    int timeout = c.timeout_ms <= 0 ? 750 : c.timeout_ms;
    if (timeout > 1000) timeout = 1000;

    // An empty host would read as the any address: there is no server.
    sockaddr_in server{};
    if (!host[0] || znet_os_resolve_sockaddr(host, server_port, &server) != 0 ||
        server.sin_addr.s_addr == htonl(INADDR_ANY))
        return kZNetStunNoResolve;

    // One id serves the whole discovery, resends included, so a late answer to an earlier send
    // still counts.
    uint8_t txid[12];
    if (znet_os_random_bytes(txid, sizeof txid) != 0) return kZNetStunNoRandom;

    SocketGuard g;
    g.sock = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(g.sock)) return kZNetStunSocketError;
    // Has to precede the bind to have an effect on it.
    znet_os_setsockopt_reuseaddr(g.sock, 1);
    // A receive after a successful poll can still find nothing; without this it would block past
    // the time-out.
    if (znet_os_set_nonblocking(g.sock) != 0) return kZNetStunSocketError;
    sockaddr_in local{};
    if (bind_text) {
        char bind_host[128];
        uint16_t bind_port = 0;
        // Port 0 would let the system choose, and the answer would then describe some other port
        // than the one the caller asked about.
        if (znet_os_parse_hostport(bind_text, bind_host, sizeof bind_host, &bind_port) != 0 || bind_port == 0)
            return kZNetStunBadBind;
        if (znet_os_resolve_sockaddr(bind_host, bind_port, &local) != 0) return kZNetStunNoResolve;
    } else {
        znet_os_resolve_sockaddr(nullptr, 0, &local);
    }
    if (znet_os_bind(g.sock, &local) != 0) return kZNetStunBindFailed;

    uint8_t request[20];
    znet_stun_binding_request(request, txid);
    const uint64_t start = znet_os_monotonic_ms();
    // The first pause in milliseconds; it doubles up to the time-out. With 750 and no answer,
    // requests leave at about 0 and 250, the second wait being cut to the 500 left. With 1000 they
    // leave at about 0, 250 and 750.
    uint64_t step = 250;
    bool malformed = false;
    auto elapsed = [&] { return znet_os_monotonic_ms() - start; };
    while (elapsed() < static_cast<uint64_t>(timeout)) {
        if (znet_os_sendto(g.sock, request, sizeof request, &server) != static_cast<int>(sizeof request))
            return kZNetStunSocketError;
        // Waits for one datagram after another until the slice ends, then
        // sends again with a longer pause.
        for (;;) {
            const uint64_t spent = elapsed();
            if (spent >= static_cast<uint64_t>(timeout)) break;
            const uint64_t left = timeout - spent;
            const int ready = znet_os_poll_recv(g.sock, static_cast<int>(step < left ? step : left));
            if (ready < 0) return kZNetStunSocketError;
            uint8_t buf[2048];
            sockaddr_in from{};
            int would_block = 0;
            const int n = ready ? znet_os_recvfrom(g.sock, buf, sizeof buf, &from, &would_block) : -1;
            // Only a quiet wait, or a wake-up with nothing to read, ends the slice and leads to a
            // resend. A datagram that is received but not accepted goes back to polling with the
            // same step, still bounded by the time left.
            if (!ready || (n < 0 && would_block)) {
                step = step < static_cast<uint64_t>(timeout) / 2 ? step * 2 : static_cast<uint64_t>(timeout);
                break;
            }
            if (n < 0) return kZNetStunSocketError;
            // A bound port may also receive traffic from elsewhere. It is passed over without
            // counting as malformed.
            if (!znet_os_sockaddr_equal(&from, &server)) continue;
            const int rc =
                znet_stun_parse_binding_response_ex(buf, static_cast<size_t>(n), txid, address, port);
            if (rc == 0) return kZNetStunOk;
            // A bad response does not end the wait, as a good one may follow; it only changes the
            // final error code. A result of 1, another transaction, leaves the flag alone.
            if (rc < 0) malformed = true;
        }
    }
    return malformed ? kZNetStunMalformed : kZNetStunTimeout;
}

}  // namespace

void znet_external_ipv4_config_init(ZNetStunConfig* config) {
    if (!config) return;
    config->server_host = kZNetStunBuiltinHost;
    config->server_port = kZNetStunDefaultPort;
    config->timeout_ms = 750;
}

// Writes the bare 20-byte header: type 1, body length 0 as there are no attributes, the cookie
// with its high byte first, then the id at offset 8, where the parser compares it.
void znet_stun_binding_request(uint8_t out[20], const uint8_t txid[12]) {
    out[0] = 0x00;
    out[1] = 0x01;
    out[2] = 0x00;
    out[3] = 0x00;
    out[4] = static_cast<uint8_t>(kZNetStunMagicCookie >> 24);
    out[5] = static_cast<uint8_t>(kZNetStunMagicCookie >> 16);
    out[6] = static_cast<uint8_t>(kZNetStunMagicCookie >> 8);
    out[7] = static_cast<uint8_t>(kZNetStunMagicCookie);
    std::memcpy(out + 8, txid, 12);
}

int znet_external_ipv4_discover(const ZNetStunConfig* config, char* out, size_t capacity) {
    if (!out || capacity == 0) return -1;
    out[0] = '\0';
    uint32_t a = 0;
    const int rc = stun_binding_discover(config, nullptr, &a, nullptr);
    if (rc != 0) return rc;
    const int n =
        std::snprintf(out, capacity, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    // snprintf returns the length the full text needs without its terminator, so a result equal to
    // capacity already means a cut. A 15-character address needs 16 bytes. A cut address could
    // pass for a different one, so the buffer is emptied.
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int znet_external_udp_endpoint_discover(const ZNetStunConfig* config, const char* bind_text, char* out,
                                        size_t capacity) {
    if (!out || capacity == 0) return -1;
    out[0] = '\0';
    if (!bind_text || !bind_text[0]) return -1;
    uint32_t a = 0;
    uint16_t p = 0;
    const int rc = stun_binding_discover(config, bind_text, &a, &p);
    if (rc != 0) return rc;
    const int n = std::snprintf(out, capacity, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                                a & 255, static_cast<unsigned>(p));
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int znet_stun_parse_binding_response_ex(const void* datagram, size_t length, const uint8_t* txid,
                                        uint32_t* address, uint16_t* port) {
    if (!datagram || !txid || !address || length < 20) return -1;
    const auto* d = static_cast<const uint8_t*>(datagram);
    if (rd16(d) != 0x0101 || rd32(d + 4) != kZNetStunMagicCookie) return -1;
    // Compared before the body is examined, so a response to another transaction gives 1 whatever
    // its attributes hold.
    if (std::memcmp(d + 8, txid, 12) != 0) return 1;
    const size_t body = rd16(d + 2);
    // The length field counts the bytes after the header and must match the datagram exactly. The
    // smallest response that can succeed has 32 bytes: 20 of header, 4 of attribute header and 8
    // of value, with a body of 12.
    if ((body & 3) != 0 || body != length - 20 || length <= 20) return -1;

    bool have_xor = false, have_mapped = false;
    uint32_t xor_addr = 0, mapped_addr = 0;
    uint16_t xor_port = 0, mapped_port = 0;
    size_t off = 20;
    while (off < length) {
        if (length - off < 4) return -1;
        const uint16_t type = rd16(d + off);
        const size_t alen = rd16(d + off + 2);
        // Values are padded to a multiple of 4 while alen leaves the padding out: an alen of 5
        // occupies 8 bytes.
        const size_t rounded = (alen + 3) & ~static_cast<size_t>(3);
        const size_t remain = length - off - 4;
        // The padding must be present as well. This check keeps the reads of v inside the datagram
        // and stops off from passing length.
        if (alen > remain || rounded > remain) return -1;
        const uint8_t* v = d + off + 4;
        if (type == 0x0001 || type == 0x0020) {
            // The value is a zero byte, family 1 for IPv4, two bytes of port and four of address.
            // Another family in either attribute rejects the whole response.
            if (alen != 8 || v[0] != 0 || v[1] != 1) return -1;
            const uint16_t raw_port = rd16(v + 2);
            const uint32_t raw_addr = rd32(v + 4);
            if (type == 0x0020) {
                const uint32_t a = raw_addr ^ kZNetStunMagicCookie;
                // A raw port of 0x2112, the cookie's upper half, would decode to port 0. For
                // comparison, raw 0x2B67 decodes to 0x0A75, port 2677.
                if (!usable_first_octet(a) || raw_port == 0x2112) return -1;
                xor_addr = a;
                xor_port = static_cast<uint16_t>(raw_port ^ 0x2112);
                have_xor = true;
            } else {
                if (!usable_first_octet(raw_addr) || raw_port == 0) return -1;
                mapped_addr = raw_addr;
                mapped_port = raw_port;
                have_mapped = true;
            }
        }
        // Other attribute types are skipped by their length alone. If an address attribute is
        // repeated, the last one counts.
        off += 4 + rounded;
    }
    // The outputs are written only after the walk has reached the end, so a broken later attribute
    // leaves the caller's values untouched. The order of the two attributes does not matter.
    if (have_xor) {
        *address = xor_addr;
        if (port) *port = xor_port;
        return 0;
    }
    if (have_mapped) {
        *address = mapped_addr;
        if (port) *port = mapped_port;
        return 0;
    }
    // Every attribute was well formed, but none carried an address.
    return -1;
}

int znet_stun_parse_binding_response(const void* datagram, size_t length, const uint8_t* txid,
                                     uint32_t* address) {
    // The port is still checked, so a response with an unusable port fails here too.
    return znet_stun_parse_binding_response_ex(datagram, length, txid, address, nullptr);
}
