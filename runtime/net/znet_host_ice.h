// The host ICE hub: while players wait in an online room it builds the ICE
// connections of the coming match (one agent per guest on the host, one
// towards the host on a guest), holds signals that arrive before their
// entry exists, measures completed agents with pings and, on a guest,
// reports the path to the lobby and restarts a failed or stalled agent.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "net/znet_ice.h"

inline constexpr int kZNetHostIceEntries = 8;
inline constexpr int kZNetSigHoldSlots = 8;
inline constexpr int kZNetSigHoldPerName = 24;

// One held signal and the seat its sender had.
struct ZNetHeldSignal {
    ZNetSignal signal;
    int32_t seat;
};

// Signals for peers whose hub entry is not ready yet. A slot is free when it
// has no array.
struct ZNetSigHold {
    struct Slot {
        char name[64];
        ZNetHeldSignal* held;  // up to kZNetSigHoldPerName
        int32_t count;
        uint64_t first_ms;
    } slots[kZNetSigHoldSlots];
    uint32_t overflow;
};

int znet_sig_hold_push(ZNetSigHold* hold, const char* name, int32_t seat, const ZNetSignal* signal,
                       uint64_t now);
int znet_sig_hold_count(const ZNetSigHold* hold, const char* name);
const ZNetHeldSignal* znet_sig_hold_get(const ZNetSigHold* hold, const char* name, int index);
void znet_sig_hold_drop(ZNetSigHold* hold, const char* name);
void znet_sig_hold_clear(ZNetSigHold* hold);
void znet_sig_hold_expire(ZNetSigHold* hold, uint64_t now, uint64_t max_age);

struct ZNetHostIce;

// (peer name, lobby code, ICE generation, text, user) -> ignored result.
typedef int (*ZNetHostIceSendSignalFn)(const char* peer, int code, int generation, const char* text,
                                       void* user);
// (JSON text, user) -> 0 when sent.
typedef int (*ZNetHostIceSendTextFn)(const char* json, void* user);

struct ZNetHostIcePeerRef {
    const char* name;
    int32_t seat;
};

struct ZNetHostIceUpdate {
    uint32_t enabled;
    uint32_t is_host;
    int32_t local_seat;
    const ZNetHostIcePeerRef* peers;
    int32_t peer_count;
    // Null: the built-in public STUN server (none is built in: no STUN);
    // otherwise this host, empty for none.
    const char* stun_host;
    uint16_t stun_port;
    const char* bind_address;
    ZNetHostIceSendSignalFn send_signal;
    ZNetHostIceSendTextFn send_text;
    void* user;
};

struct ZNetHostIceStatus {
    uint32_t mode;
    int32_t rows;
    int32_t completed;
    struct Row {
        char name[64];
        int32_t seat;
        int32_t ice_state;
        char path_type[8];
        uint32_t generation;
    } row[kZNetHostIceEntries];
    uint32_t hold_overflow;
    uint32_t rejected;
    uint32_t path_reports;
    char last_path[8];
};

int znet_host_ice_available(void);
ZNetHostIce* znet_host_ice_create(void);
void znet_host_ice_destroy(ZNetHostIce** hub);
void znet_host_ice_destroy_agent(ZNetIceAgent* agent);
int znet_host_ice_sig_is_ours(int code);
int znet_host_ice_push_signal(ZNetHostIce* hub, const char* sender, int32_t sender_seat, int code, int flag,
                              const char* text);
void znet_host_ice_update(ZNetHostIce* hub, const ZNetHostIceUpdate* in);
void znet_host_ice_status(const ZNetHostIce* hub, ZNetHostIceStatus* out);
int32_t znet_host_ice_peer_rtt_ms(const ZNetHostIce* hub, int32_t seat);
int znet_host_ice_held_count(const ZNetHostIce* hub, const char* name);
int znet_host_ice_peer_completed(const ZNetHostIce* hub, const char* name);
ZNetIceAgent* znet_host_ice_take_completed(ZNetHostIce* hub, const char* name);

// The hub's clock (monotonic milliseconds); null restores the real one.
void znet_host_ice_set_clock(ZNetHostIce* hub, uint64_t (*clock)(void* user), void* user);

// The ping exchange on a completed agent, for one received datagram: a ping
// is answered (the reply is written to reply, its length returned), a pong
// updates the smoothed round-trip time *rtt (-1 unknown); anything else, or
// a pong that is ignored, returns 0.
int znet_host_ice_ping_datagram(const uint8_t* data, int len, uint64_t arrived_ms, uint64_t now_ms,
                                int32_t* rtt, char* reply, size_t reply_cap);
