// The ThreadSanitizer build of the netplay session compiles the session,
// its transport and wire format: ICE answers here as absent (no agent is
// ever made, so none is ever reached through these).

#include "net/znet_ice.h"

ZNetIceAgent* znet_ice_agent_create(const ZNetIceConfig*, ZNetIceEmitFn, void*) { return nullptr; }
void znet_ice_agent_destroy(ZNetIceAgent*) {}
int znet_ice_agent_start_gathering(ZNetIceAgent*) { return -1; }
void znet_ice_agent_poll(ZNetIceAgent*) {}
void znet_ice_agent_push_signal(ZNetIceAgent*, const ZNetSignal*) {}
void znet_ice_agent_set_emit(ZNetIceAgent*, ZNetIceEmitFn, void*) {}
void znet_ice_agent_freeze(ZNetIceAgent*) {}
int znet_ice_agent_is_frozen(const ZNetIceAgent*) { return 0; }
uint32_t znet_ice_agent_state(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_send(ZNetIceAgent*, const void*, int) { return -1; }
int znet_ice_agent_recv(ZNetIceAgent*, void*, int, int*) { return -1; }
int znet_ice_agent_recv_at(ZNetIceAgent*, void*, int, int*, uint64_t*) { return -1; }
uint32_t znet_ice_agent_recv_drops(ZNetIceAgent*) { return 0; }
void znet_ice_agent_selected_info(ZNetIceAgent*, char* kind, size_t kind_size, char* local, size_t local_size,
                                  char* remote, size_t remote_size) {
    if (kind && kind_size) kind[0] = '\0';
    if (local && local_size) local[0] = '\0';
    if (remote && remote_size) remote[0] = '\0';
}
int znet_ice_agent_has_turn(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_is_force_relay(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_relay_fallback_done(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_remote_only_private(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_restart_force_relay(ZNetIceAgent*) { return -1; }
