// Enumeration of the machine's IPv4 addresses over getifaddrs with their
// ranking, the free UDP port search and the endpoint port rewrite.

#include "net/znet_ipv4.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "net/znet_os.h"

namespace {

// Connecting a UDP socket only chooses a route; nothing is sent. Any address
// outside the local networks reaches the default route; this one is from a
// block reserved for documentation, so it is never a real host.
constexpr const char* kDefaultRouteProbe = "198.51.100.53";
constexpr uint16_t kDefaultRouteProbePort = 53;

struct Ranked {
    ZNetIpv4Candidate c;
    int default_route;
    int cls;
};

int address_class(uint32_t a) {
    if ((a >> 24) == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u) return 0;
    if ((a & 0xFFC00000u) == 0x64400000u) return 1;
    if ((a & 0xFFFF0000u) == 0xA9FE0000u) return 3;
    if (a < 0x7F000000u) return 2;
    return 4;
}

// The ranking's order: default route first, then class ascending, address
// ascending as an unsigned number, interface name by bytes.
int ranked_candidate_compare(const Ranked& a, const Ranked& b) {
    if (a.default_route != b.default_route) return a.default_route > b.default_route ? -1 : 1;
    if (a.cls != b.cls) return a.cls < b.cls ? -1 : 1;
    if (a.c.address != b.c.address) return a.c.address < b.c.address ? -1 : 1;
    const int n = strncmp(a.c.ifname, b.c.ifname, sizeof a.c.ifname);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

uint32_t default_route_source() {
    int64_t s = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(s)) return 0;
    uint32_t result = 0;
    sockaddr_in dst{};
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (znet_os_resolve_sockaddr(kDefaultRouteProbe, kDefaultRouteProbePort, &dst) == 0 &&
        connect(static_cast<int>(s), reinterpret_cast<const sockaddr*>(&dst), sizeof dst) == 0 &&
        getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        local.sin_family == AF_INET) {
        result = ntohl(local.sin_addr.s_addr);
    }
    znet_os_socket_destroy(&s);
    return result;
}

void copy_cut(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src ? src : ""); }

}  // namespace

int znet_ipv4_normalize_candidates(const ZNetIpv4Candidate* in, size_t count, uint32_t default_route,
                                   ZNetIpv4Entry* out, size_t len) {
    if ((!in && count) || (!out && len)) return -1;
    if (count > static_cast<size_t>(INT_MAX)) return -1;
    std::vector<Ranked> ranked;
    try {
        ranked.reserve(count);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = in[i].address;
        if (a < 0x01000000u || a >= 0xE0000000u) continue;
        Ranked r;
        r.c = in[i];
        r.c.ifname[sizeof r.c.ifname - 1] = '\0';
        r.default_route = (default_route != 0 && a == default_route) ? 1 : 0;
        r.cls = address_class(a);
        ranked.push_back(r);
    }
    if (ranked.size() >= 2)
        std::sort(ranked.begin(), ranked.end(),
                  [](const Ranked& a, const Ranked& b) { return ranked_candidate_compare(a, b) < 0; });
    int distinct = 0;
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (i > 0 && ranked[i].c.address == ranked[i - 1].c.address) continue;
        if (static_cast<size_t>(distinct) < len) {
            const uint32_t a = ranked[i].c.address;
            ZNetIpv4Entry& e = out[distinct];
            snprintf(e.address, sizeof e.address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                     a & 0xFF);
            copy_cut(e.ifname, sizeof e.ifname,
                     ranked[i].c.ifname[0] ? ranked[i].c.ifname : "Unnamed interface");
        }
        ++distinct;
    }
    return distinct;
}

int znet_ipv4_enumerate(ZNetIpv4Entry* out, size_t len) {
    if (!out && len) return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    std::vector<ZNetIpv4Candidate> raw;
    try {
        raw.reserve(16);
        for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
            if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
            if (!(ifa->ifa_flags & IFF_UP)) continue;
            ZNetIpv4Candidate c{};
            c.address = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
            copy_cut(c.ifname, sizeof c.ifname,
                     ifa->ifa_name && ifa->ifa_name[0] ? ifa->ifa_name : "Unnamed interface");
            raw.push_back(c);
        }
    } catch (const std::bad_alloc&) {
        freeifaddrs(list);
        return -1;
    }
    freeifaddrs(list);
    return znet_ipv4_normalize_candidates(raw.data(), raw.size(), default_route_source(), out, len);
}

int znet_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    int64_t s = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(s)) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const int ok = znet_os_bind(s, &a) == 0 ? 1 : 0;
    znet_os_socket_destroy(&s);
    return ok;
}

int znet_udp_find_free_port(int first, int count) {
    if (first < 1 || first > 65535) first = 7777;
    if (count <= 0) count = 32;
    for (int i = 0; i < count; ++i) {
        const int port = first + i;
        if (port > 65535) break;
        if (znet_udp_port_available(port)) return port;
    }
    return -1;
}

int znet_endpoint_set_port(char* text, size_t capacity, int port) {
    if (!text || capacity < 4 || port < 1 || port > 65535) return -1;
    char host[64] = "";
    uint16_t old_port = 0;
    if (znet_os_parse_hostport(text, host, sizeof host, &old_port) != 0 || host[0] == '\0') {
        host[0] = '\0';
        if (text[0] != '\0' && text[0] != ':') {
            const char* colon = strrchr(text, ':');
            const size_t n = colon ? static_cast<size_t>(colon - text) : strlen(text);
            const size_t cut = std::min<size_t>(n, sizeof host - 1);
            memcpy(host, text, cut);
            host[cut] = '\0';
        }
    }
    if (host[0] == '\0') copy_cut(host, sizeof host, "0.0.0.0");
    char result[96];
    const int n = snprintf(result, sizeof result, "%s:%d", host, port);
    if (n <= 0 || static_cast<size_t>(n) >= capacity) return -1;
    memcpy(text, result, static_cast<size_t>(n) + 1);
    return 0;
}
