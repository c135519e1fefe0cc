// The LAN room beacon: a host announces its online room's lobby id and
// private endpoint by UDP broadcast once a second ("ZNETBC1" texts), and
// listeners keep a table of the rooms seen in the last five seconds.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ZNetLanBeacon;

struct ZNetLanRoom {
    char id[40];        // lobby id; empty marks an empty slot
    char endpoint[64];  // private IPv4 "a.b.c.d:port"
    char name[64];
    char extra1[32];  // free texts carried unchanged
    char extra2[64];
    int32_t password;  // 0 or 1
    int32_t players;
    int32_t max_players;
    int32_t started;  // 0 or 1
};
static_assert(sizeof(ZNetLanRoom) == 280, "a room is copied by value in this layout");

struct ZNetLanRoomSeen {
    ZNetLanRoom room;
    uint64_t last_seen;  // milliseconds of the NAT-traversal clock
};

inline constexpr uint16_t kZNetLanBeaconPort = 48777;
inline constexpr int kZNetLanBeaconSlots = 32;

// 0 with a publisher (broadcast, ephemeral port; port 0 means 48777 as the
// destination); -1 and *out null on any failure.
int znet_lan_beacon_publish_open(ZNetLanBeacon** out, uint16_t port);
// 0 with a listener bound to 0.0.0.0 at the port (0 means 48777); -1.
int znet_lan_beacon_listen_open(ZNetLanBeacon** out, uint16_t port);
// Sets the announced room from three texts (the rest zero): 0 when the id is
// non-empty and the endpoint valid; otherwise the room is cleared and -1.
// A listener or null beacon: -1 and no change.
int znet_lan_beacon_publish_set(ZNetLanBeacon* beacon, const char* id, const char* endpoint,
                                const char* name);
int znet_lan_beacon_publish_set_room(ZNetLanBeacon* beacon, const ZNetLanRoom* room);
// Broadcasts the room when one is set and a second has passed since the
// last send: 0, or -1 (listener, socket, formatting or send failure).
int znet_lan_beacon_publish_tick(ZNetLanBeacon* beacon);
// The announcement's length, or -1.
int znet_lan_beacon_format_announce(const ZNetLanRoom* room, char* buffer, size_t capacity);
// Reads waiting announcements; returns how many were recorded. An
// announcement whose address is not its sender's is ignored.
int znet_lan_beacon_listen_pump(ZNetLanBeacon* beacon);
// 1 when the text is a valid announcement and was recorded, else 0.
int znet_lan_beacon_listen_inject(ZNetLanBeacon* beacon, const char* text, size_t length);
// 1 with the endpoint of a room seen within 5000 ms; 0 (buffer emptied).
int znet_lan_beacon_lookup(const ZNetLanBeacon* beacon, const char* id, char* buffer, size_t capacity);
int znet_lan_beacon_count(const ZNetLanBeacon* beacon);
// 1 with the index-th room seen within 5000 ms, in slot order; 0.
int znet_lan_beacon_get(const ZNetLanBeacon* beacon, int index, ZNetLanRoomSeen* out);
void znet_lan_beacon_close(ZNetLanBeacon** beacon);
// The endpoint rule: "a.b.c.d:port", port 1..65535, in 10/8, 172.16/12 or
// 192.168/16 (the address in host order in *address when given).
bool znet_lan_beacon_endpoint_valid(const char* endpoint, uint32_t* address);
