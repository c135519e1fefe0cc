// The host relay: for an online room, opens the host's game port and
// advertises its public endpoint to the lobby server, or, on a guest,
// probes the host's endpoint and reports "direct" or "fail" so the server
// knows whether it has to relay the match. Also the reachability probe.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "net/znet_host_port.h"

struct ZNetHostRelay;
struct ZNetHostProbe;

// Sends a JSON text to the lobby server; 0 means sent.
typedef int (*ZNetHostRelaySendFn)(const char* json, void* user);

struct ZNetHostRelayUpdate {
    uint32_t enabled;          // 0: drop everything
    uint32_t is_host;          // nonzero: host side, else guest side
    uint16_t game_port;        // host: the port to open (0: the opener chooses)
    const char* probe_target;  // guest: the host's advertised host:port; null or empty: no probing
    const char* stun_server;   // host: passed to the port opener
    ZNetHostRelaySendFn send_text;
    void* user;
};

struct ZNetHostRelayStatus {
    uint32_t role;  // 0 none, 1 host, 2 guest
    char endpoint[64];
    char method[12];
    char phase[32];
    char message[200];
    uint16_t game_port;
    int32_t probe_answers;
    char advertised[64];
    uint32_t probe_active;
    char probe_target[64];
    char path[8];  // "direct", "fail" or empty
    int32_t path_reports;
};

ZNetHostRelay* znet_host_relay_create();
void znet_host_relay_update(ZNetHostRelay* relay, const ZNetHostRelayUpdate* input);
void znet_host_relay_status(const ZNetHostRelay* relay, ZNetHostRelayStatus* out);
// Hands the port to the game: frees the opener without removing its router
// mapping and closes the probe.
void znet_host_relay_release_port(ZNetHostRelay* relay);
// Removes the router mapping, frees the opener and clears everything.
void znet_host_relay_leave(ZNetHostRelay* relay);
void znet_host_relay_destroy(ZNetHostRelay** relay);
// Guest side: forgets a reported path so the next update probes at once.
void znet_host_relay_path_cleared(ZNetHostRelay* relay);

// 0 with a probe of the target (tries 0 or less: 6); -1 otherwise. No probe
// is made when the random nonce cannot be drawn.
int znet_host_probe_open(ZNetHostProbe** out, const char* target, int tries);
// 1 reachable, -1 unreachable (or a null probe), 0 still waiting.
int znet_host_probe_pump(ZNetHostProbe* probe);
void znet_host_probe_close(ZNetHostProbe** probe);
