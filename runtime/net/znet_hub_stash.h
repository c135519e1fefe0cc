// Datagrams a hub host's keep-alive thread took from the guests, and passed
// on between them, while the thread that owns the session was silent: kept
// in arrival order for that thread, which reads them before its socket or
// agents. One thread puts, the owner takes; neither waits for the other.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

struct ZNetHubStash;

// Null when it cannot be allocated.
ZNetHubStash* znet_hub_stash_create();
void znet_hub_stash_destroy(ZNetHubStash* stash);
// The putting thread: 1 when there is room for one more.
int znet_hub_stash_room(const ZNetHubStash* stash);
// Stores a datagram (1 to kZNetMaxDatagram bytes) with its sender address
// (none: null), the hub seat it came from (-1 unknown) and whether it was
// passed on to the other seats; 0 when full or too long.
int znet_hub_stash_put(ZNetHubStash* stash, const void* data, int len, const sockaddr_in* src, int seat,
                       int relayed);
// The owner: the oldest datagram's length (0 when none) with what was put
// beside it. A datagram longer than cap is dropped.
int znet_hub_stash_take(ZNetHubStash* stash, void* buf, int cap, sockaddr_in* src, int* src_present,
                        int* seat, int* relayed);
