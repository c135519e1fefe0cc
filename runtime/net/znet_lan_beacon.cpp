// The LAN room beacon: announcement texts, the publisher's once-a-second
// broadcast and the listener's table of 32 rooms, oldest replaced first.

#include "net/znet_lan_beacon.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "net/znet_nat_clock.h"
#include "net/znet_os.h"
#include "net/znet_text_copy.h"

namespace {

constexpr char kBeaconTag[] = "ZNETBC1";
constexpr uint64_t kFreshMs = 5000;
constexpr uint64_t kEveryMs = 1000;

// Copies the text cut to the field.
void copy_field(char* out, size_t capacity, const char* text) {
    const size_t n = text ? strnlen(text, capacity - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

// Line breaks inside a field become blanks.
void flatten(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n') *p = ' ';
}

}  // namespace

struct ZNetLanBeacon {
    int64_t sock = kZNetInvalidSocket;
    uint16_t port = kZNetLanBeaconPort;
    uint32_t publisher = 0;
    ZNetLanRoom room{};
    uint64_t next_send = 0;
    ZNetLanRoomSeen slots[kZNetLanBeaconSlots]{};
    uint32_t used = 0;
};

namespace {

bool fresh(const ZNetLanRoomSeen& s, uint64_t now) {
    return s.room.id[0] && (now < s.last_seen || now - s.last_seen <= kFreshMs);
}

int open_beacon(ZNetLanBeacon** out, uint16_t port, bool publisher) {
    if (!out) return -1;
    *out = nullptr;
    auto* b = new (std::nothrow) ZNetLanBeacon;
    if (!b) return -1;
    b->port = port ? port : kZNetLanBeaconPort;
    b->publisher = publisher ? 1 : 0;
    b->sock = znet_os_socket_create_dgram();
    sockaddr_in local{};
    znet_os_resolve_sockaddr(nullptr, publisher ? 0 : b->port, &local);
    if (!znet_os_socket_valid(b->sock) || (!publisher && znet_os_setsockopt_reuseaddr(b->sock, 1) != 0) ||
        znet_os_setsockopt_broadcast(b->sock, 1) != 0 || znet_os_set_nonblocking(b->sock) != 0 ||
        znet_os_bind(b->sock, &local) != 0) {
        znet_os_socket_destroy(&b->sock);
        delete b;
        return -1;
    }
    *out = b;
    return 0;
}

using znet_text::next_line;

// Records a valid announcement; with a sender address (host order, nonzero)
// the announced address must be the sender's.
int inject(ZNetLanBeacon* b, const char* text, size_t length, uint32_t sender) {
    if (!b || b->publisher || !text) return 0;
    char copy[512];
    if (length > 511) length = 511;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    const char* p = copy;
    const char* end = copy + std::strlen(copy);
    char lines[8][512];
    for (auto& l : lines) {
        if (!next_line(p, end, l, sizeof l)) l[0] = '\0';
    }
    uint32_t address = 0;
    if (std::strcmp(lines[0], kBeaconTag) != 0 || std::strcmp(lines[1], "ANNOUNCE") != 0 || !lines[2][0] ||
        !znet_lan_beacon_endpoint_valid(lines[3], &address))
        return 0;
    if (sender && address != sender) return 0;
    ZNetLanRoom room{};
    copy_field(room.id, sizeof room.id, lines[2]);
    copy_field(room.endpoint, sizeof room.endpoint, lines[3]);
    copy_field(room.name, sizeof room.name, lines[4]);
    copy_field(room.extra1, sizeof room.extra1, lines[5]);
    copy_field(room.extra2, sizeof room.extra2, lines[6]);
    int pw = 0, players = 0, max = 0, started = 0;
    if (std::sscanf(lines[7], "pw=%d players=%d max=%d started=%d", &pw, &players, &max, &started) == 4) {
        room.password = pw ? 1 : 0;
        room.players = players;
        room.max_players = max;
        room.started = started ? 1 : 0;
    }
    int slot = -1;
    for (int i = 0; i < kZNetLanBeaconSlots && slot < 0; ++i)
        if (b->slots[i].room.id[0] && std::strcmp(b->slots[i].room.id, room.id) == 0) slot = i;
    const bool same_id = slot >= 0;
    for (int i = 0; i < kZNetLanBeaconSlots && slot < 0; ++i)
        if (!b->slots[i].room.id[0]) slot = i;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < kZNetLanBeaconSlots; ++i)
            if (b->slots[i].last_seen < b->slots[slot].last_seen) slot = i;
    }
    b->slots[slot].room = room;
    b->slots[slot].last_seen = znet_nat_now_ms();
    if (!same_id && b->used < static_cast<uint32_t>(kZNetLanBeaconSlots)) ++b->used;
    return 1;
}

}  // namespace

bool znet_lan_beacon_endpoint_valid(const char* endpoint, uint32_t* address) {
    if (!endpoint) return false;
    const char* colon = std::strchr(endpoint, ':');
    if (!colon || colon == endpoint || !colon[1]) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    int port = 0;
    char extra = 0;
    if (std::sscanf(endpoint, "%u.%u.%u.%u:%d%c", &a, &b, &c, &d, &port, &extra) != 5) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255 || port < 1 || port > 65535) return false;
    if (!(a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168))) return false;
    if (address) *address = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

int znet_lan_beacon_publish_open(ZNetLanBeacon** out, uint16_t port) { return open_beacon(out, port, true); }

int znet_lan_beacon_listen_open(ZNetLanBeacon** out, uint16_t port) { return open_beacon(out, port, false); }

int znet_lan_beacon_publish_set_room(ZNetLanBeacon* b, const ZNetLanRoom* room) {
    if (!b || !b->publisher) return -1;
    if (!room || !room->id[0] || !znet_lan_beacon_endpoint_valid(room->endpoint, nullptr)) {
        b->room = ZNetLanRoom{};
        return -1;
    }
    b->room = *room;
    b->room.id[sizeof b->room.id - 1] = '\0';
    b->next_send = 0;
    return 0;
}

int znet_lan_beacon_publish_set(ZNetLanBeacon* b, const char* id, const char* endpoint, const char* name) {
    if (!b || !b->publisher) return -1;
    ZNetLanRoom room{};
    copy_field(room.id, sizeof room.id, id);
    copy_field(room.endpoint, sizeof room.endpoint, endpoint);
    copy_field(room.name, sizeof room.name, name);
    return znet_lan_beacon_publish_set_room(b, &room);
}

int znet_lan_beacon_format_announce(const ZNetLanRoom* room, char* buffer, size_t capacity) {
    if (!room || !buffer || capacity < 32 || !room->id[0] ||
        !znet_lan_beacon_endpoint_valid(room->endpoint, nullptr))
        return -1;
    ZNetLanRoom r = *room;
    r.id[sizeof r.id - 1] = r.endpoint[sizeof r.endpoint - 1] = r.name[sizeof r.name - 1] = '\0';
    r.extra1[sizeof r.extra1 - 1] = r.extra2[sizeof r.extra2 - 1] = '\0';
    flatten(r.id);
    flatten(r.name);
    flatten(r.extra1);
    flatten(r.extra2);
    const int n = std::snprintf(buffer, capacity,
                                "%s\nANNOUNCE\n%s\n%s\n%s\n%s\n%s\npw=%d players=%d max=%d started=%d\n",
                                kBeaconTag, r.id, r.endpoint, r.name, r.extra1, r.extra2, r.password ? 1 : 0,
                                r.players, r.max_players, r.started ? 1 : 0);
    if (n < 0 || static_cast<size_t>(n) >= capacity) return -1;
    return n;
}

int znet_lan_beacon_publish_tick(ZNetLanBeacon* b) {
    if (!b || !b->publisher || !znet_os_socket_valid(b->sock)) return -1;
    if (!b->room.id[0] || !b->room.endpoint[0]) return 0;
    const uint64_t now = znet_nat_now_ms();
    if (now < b->next_send) return 0;
    char text[512];
    const int n = znet_lan_beacon_format_announce(&b->room, text, sizeof text);
    if (n < 0) return -1;
    sockaddr_in to{};
    znet_os_resolve_sockaddr("255.255.255.255", b->port, &to);
    if (znet_os_sendto(b->sock, text, n, &to) != n) return -1;
    b->next_send = now + kEveryMs;
    return 0;
}

int znet_lan_beacon_listen_pump(ZNetLanBeacon* b) {
    if (!b || b->publisher || !znet_os_socket_valid(b->sock)) return 0;
    int recorded = 0;
    for (ZNetPumpBudget budget; budget.more();) {
        char buf[512];
        sockaddr_in from{};
        const int n = znet_os_recvfrom(b->sock, buf, 511, &from, nullptr);
        if (n < 0) break;
        const uint32_t sender = ntohl(from.sin_addr.s_addr);
        if (sender == 0) continue;
        recorded += inject(b, buf, static_cast<size_t>(n), sender);
    }
    return recorded;
}

int znet_lan_beacon_listen_inject(ZNetLanBeacon* b, const char* text, size_t length) {
    return inject(b, text, length, 0);
}

int znet_lan_beacon_lookup(const ZNetLanBeacon* b, const char* id, char* buffer, size_t capacity) {
    if (buffer && capacity) buffer[0] = '\0';
    if (!b || !id || !id[0]) return 0;
    const uint64_t now = znet_nat_now_ms();
    for (const auto& s : b->slots) {
        if (!fresh(s, now) || std::strcmp(s.room.id, id) != 0) continue;
        if (buffer && capacity) copy_field(buffer, capacity, s.room.endpoint);
        return 1;
    }
    return 0;
}

int znet_lan_beacon_count(const ZNetLanBeacon* b) {
    if (!b) return 0;
    const uint64_t now = znet_nat_now_ms();
    int n = 0;
    for (const auto& s : b->slots) n += fresh(s, now) ? 1 : 0;
    return n;
}

int znet_lan_beacon_get(const ZNetLanBeacon* b, int index, ZNetLanRoomSeen* out) {
    if (!b || index < 0 || !out) return 0;
    const uint64_t now = znet_nat_now_ms();
    for (const auto& s : b->slots) {
        if (!fresh(s, now)) continue;
        if (index-- == 0) {
            *out = s;
            return 1;
        }
    }
    return 0;
}

void znet_lan_beacon_close(ZNetLanBeacon** beacon) {
    if (!beacon || !*beacon) return;
    znet_os_socket_destroy(&(*beacon)->sock);
    delete *beacon;
    *beacon = nullptr;
}
