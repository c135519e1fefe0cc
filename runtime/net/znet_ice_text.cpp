// The ICE agent's text helpers: relay-only descriptions and candidate
// classification.

#include "net/znet_ice_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Handles candidate text as plain strings, with no allocation and no state. The strip function
// walks a description line by line, using the two line helpers to decide what stays, while the
// pair classification builds on the type search. The address check stands apart and parses the
// line's tokens itself.
bool is_candidate_line(const char* line, size_t n) {
    size_t i = 0;
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    const char* p = line + i;
    const size_t rest = n - i;
    return (rest >= 12 && std::memcmp(p, "a=candidate:", 12) == 0) ||
           (rest >= 10 && std::memcmp(p, "candidate:", 10) == 0);
}

bool contains(const char* text, size_t n, const char* needle) {
    const size_t k = std::strlen(needle);
    for (size_t i = 0; i + k <= n; ++i)
        if (std::memcmp(text + i, needle, k) == 0) return true;
    return false;
}

}  // namespace

int znet_ice_sdp_strip_non_relay(const char* sdp, char* out, size_t cap) {
    if (!sdp || !out || cap == 0) return -1;
    size_t used = 0;
    const char* p = sdp;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        const size_t raw = nl ? size_t(nl - p) : std::strlen(p);
        size_t n = raw;
        if (n > 0 && p[n - 1] == '\r') --n;
        // Lines that are not candidates always stay; a candidate line stays if it names the relay
        // type.
        const bool keep = !is_candidate_line(p, n) || contains(p, n, " typ relay");
        if (keep) {
            // Room is needed for the line, its LF and the final terminator: "abc" fits in 5 bytes
            // and fails with 4. On failure the output may hold earlier lines without a terminator.
            if (used + n + 1 >= cap) return -1;
            std::memcpy(out + used, p, n);
            used += n;
            out[used++] = '\n';
        }
        p += raw;
        if (*p == '\n') ++p;
    }
    out[used] = '\0';
    return 0;
}

const char* znet_ice_candidate_type(const char* c) {
    if (!c) return nullptr;
    if (std::strstr(c, " typ relay")) return "relay";
    if (std::strstr(c, " typ srflx")) return "srflx";
    if (std::strstr(c, " typ prflx")) return "prflx";
    if (std::strstr(c, " typ host")) return "host";
    return nullptr;
}

const char* znet_ice_pair_kind(const char* local, const char* remote) {
    const char* l = znet_ice_candidate_type(local);
    const char* r = znet_ice_candidate_type(remote);
    if ((l && std::strcmp(l, "relay") == 0) || (r && std::strcmp(r, "relay") == 0)) return "relay";
    if (r) return r;
    if (l) return l;
    return "unknown";
}

int znet_ice_candidate_is_public(const char* c) {
    if (!c) return -1;
    if (std::strncmp(c, "a=", 2) == 0) c += 2;
    if (std::strncmp(c, "candidate:", 10) == 0) c += 10;
    char token[128] = "";
    for (int t = 0; t < 5; ++t) {
        while (*c == ' ' || *c == '\t') ++c;
        if (!*c) return -1;
        size_t n = 0;
        while (c[n] && c[n] != ' ' && c[n] != '\t') ++n;
        if (t == 4) {
            const size_t k = n < sizeof token - 1 ? n : sizeof token - 1;
            std::memcpy(token, c, k);
            token[k] = '\0';
        }
        c += n;
    }
    unsigned v[4];
    const char* p = token;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return -1;
        unsigned x = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            x = x * 10 + unsigned(*p++ - '0');
            // Three digits at most keep x small, so it cannot overflow before the range check.
            if (++digits > 3) return -1;
        }
        if (x > 255) return -1;
        v[i] = x;
        if (i < 3 && *p++ != '.') return -1;
    }
    // Text left after the fourth number, as in "1.2.3.4.5", means this is not an IPv4 address.
    if (*p) return -1;
    // Loopback and link-local addresses count as private along with the 10, 172.16 to 172.31 and
    // 192.168 ranges.
    const bool priv = v[0] == 10 || v[0] == 127 || (v[0] == 169 && v[1] == 254) ||
                      (v[0] == 172 && v[1] >= 16 && v[1] <= 31) || (v[0] == 192 && v[1] == 168);
    return priv ? 0 : 1;
}
