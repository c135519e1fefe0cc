// The ICE agent: NAT traversal for one peer (host, server-reflexive and
// relayed candidates), signalling messages carried by another channel, and
// datagrams over the selected pair once connected.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ZNetIceAgent;

// Creation settings; the texts are copied. A null or empty STUN host means no
// STUN server (no public server is contacted unless one is configured); a
// port of 0 means 3478. TURN is used only with host, user and password set.
struct ZNetIceConfig {
    const char* stun_host;
    uint16_t stun_port;
    const char* turn_host;
    uint16_t turn_port;
    const char* turn_user;
    const char* turn_password;
    const char* bind_address;
    uint16_t local_port;
    uint8_t controlling;
    uint8_t force_relay;
};

inline constexpr uint16_t kZNetDefaultStunTurnPort = 3478;

// One signalling message. Types: 1 local description (emitted), 2 remote
// description (pushed), 3 local candidate (emitted), 4 remote candidate
// (pushed), 5 gathering done (both), 6 role (pushed: flag = controlling).
struct ZNetSignal {
    uint32_t type;
    uint8_t flag;
    uint8_t seat;  // 255 when not set
    char text[2050];
};

typedef void (*ZNetIceEmitFn)(const ZNetSignal* signal, void* user);

// Agent states: 0 idle, 1 gathering, 2 connecting, 3 connected, 4 completed,
// 5 failed.
enum ZNetIceAgentState : uint32_t {
    kZNetIceIdle = 0,
    kZNetIceGathering = 1,
    kZNetIceConnecting = 2,
    kZNetIceConnected = 3,
    kZNetIceCompleted = 4,
    kZNetIceFailed = 5,
};

ZNetIceAgent* znet_ice_agent_create(const ZNetIceConfig* config, ZNetIceEmitFn emit, void* user);
void znet_ice_agent_destroy(ZNetIceAgent* agent);
int znet_ice_agent_start_gathering(ZNetIceAgent* agent);
void znet_ice_agent_poll(ZNetIceAgent* agent);
void znet_ice_agent_push_signal(ZNetIceAgent* agent, const ZNetSignal* signal);
void znet_ice_agent_set_emit(ZNetIceAgent* agent, ZNetIceEmitFn emit, void* user);
void znet_ice_agent_freeze(ZNetIceAgent* agent);
int znet_ice_agent_is_frozen(const ZNetIceAgent* agent);
uint32_t znet_ice_agent_state(const ZNetIceAgent* agent);
int znet_ice_agent_send(ZNetIceAgent* agent, const void* data, int len);
int znet_ice_agent_recv(ZNetIceAgent* agent, void* buf, int cap, int* len_out);
int znet_ice_agent_recv_at(ZNetIceAgent* agent, void* buf, int cap, int* len_out, uint64_t* at_ms);
uint32_t znet_ice_agent_recv_drops(ZNetIceAgent* agent);
void znet_ice_agent_selected_info(ZNetIceAgent* agent, char* kind, size_t kind_size, char* local,
                                  size_t local_size, char* remote, size_t remote_size);
int znet_ice_agent_has_turn(const ZNetIceAgent* agent);
int znet_ice_agent_is_force_relay(const ZNetIceAgent* agent);
int znet_ice_agent_relay_fallback_done(const ZNetIceAgent* agent);
void znet_ice_agent_mark_relay_fallback_done(ZNetIceAgent* agent);
int znet_ice_agent_remote_only_private(const ZNetIceAgent* agent);
int znet_ice_agent_restart_force_relay(ZNetIceAgent* agent);
const char* znet_ice_state_name(uint32_t state);
