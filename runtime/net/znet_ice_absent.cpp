// The ICE agent while this build has no ICE library: creating an agent fails
// with one line, and every query answers as for a missing agent. The NAT
// traversal work replaces this file with the agent over libjuice.

#include <cstdio>

#include "net/znet_ice.h"
#include "net/znet_log.h"

// Fails agent creation and gives fixed answers everywhere else, so callers link and run their
// ordinary failure paths. The functions share no state and ignore the agent pointer, which makes
// null acceptable to them. A null config returns null without a log line; a real one logs the
// reason first.
ZNetIceAgent* znet_ice_agent_create(const ZNetIceConfig* config, ZNetIceEmitFn, void*) {
    if (!config) return nullptr;
    znet_log("znet_ice: ICE is not available in this build — use a direct or hub UDP session\n");
    return nullptr;
}

void znet_ice_agent_destroy(ZNetIceAgent*) {}
// Nonzero means failure here, which is how znet_ice_rtt_open reads the result.
int znet_ice_agent_start_gathering(ZNetIceAgent*) { return -1; }
void znet_ice_agent_poll(ZNetIceAgent*) {}
void znet_ice_agent_push_signal(ZNetIceAgent*, const ZNetSignal*) {}
void znet_ice_agent_set_emit(ZNetIceAgent*, ZNetIceEmitFn, void*) {}
void znet_ice_agent_freeze(ZNetIceAgent*) {}
int znet_ice_agent_is_frozen(const ZNetIceAgent*) { return 0; }
uint32_t znet_ice_agent_state(const ZNetIceAgent*) { return kZNetIceIdle; }
int znet_ice_agent_send(ZNetIceAgent*, const void*, int) { return -1; }
int znet_ice_agent_recv(ZNetIceAgent*, void*, int, int*) { return -1; }
// Nonzero also ends the probe's receive loop, which drains until the first nonzero result.
int znet_ice_agent_recv_at(ZNetIceAgent*, void*, int, int*, uint64_t*) { return -1; }
uint32_t znet_ice_agent_recv_drops(ZNetIceAgent*) { return 0; }

void znet_ice_agent_selected_info(ZNetIceAgent*, char* kind, size_t kind_size, char* local, size_t local_size,
                                  char* remote, size_t remote_size) {
    // Gives the caller an empty string instead of stale bytes; a null buffer or zero size is
    // skipped, as the probe passes for both addresses.
    if (kind && kind_size) kind[0] = '\0';
    if (local && local_size) local[0] = '\0';
    if (remote && remote_size) remote[0] = '\0';
}

int znet_ice_agent_has_turn(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_is_force_relay(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_relay_fallback_done(const ZNetIceAgent*) { return 0; }
void znet_ice_agent_mark_relay_fallback_done(ZNetIceAgent*) {}
int znet_ice_agent_remote_only_private(const ZNetIceAgent*) { return 0; }
int znet_ice_agent_restart_force_relay(ZNetIceAgent*) { return -1; }

const char* znet_ice_state_name(uint32_t state) {
    static const char* const kNames[] = {"idle",      "gathering", "connecting",
                                         "connected", "completed", "failed"};
    // The bound must equal the length of kNames: 5 gives "failed", 6 gives "unknown".
    return state < 6 ? kNames[state] : "unknown";
}
