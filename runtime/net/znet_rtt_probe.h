// Round-trip probes of the lobby: the UDP probe ("ZNETDJ1" PING and PONG
// texts with a plain UDP endpoint) and the ICE probe ("ZNETIR2" datagrams
// over an ICE agent of its own, following the path a match would take).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "net/znet_ice.h"

struct ZNetRttProbe;
struct ZNetIceRtt;

// ---- UDP probe ----

// 0 with a probe bound to bind_text (host:port with a nonzero port; an
// empty host means 0.0.0.0) or, without a text, to an ephemeral port; -1.
int znet_rtt_probe_open(ZNetRttProbe** out, const char* bind_text);
void znet_rtt_probe_close(ZNetRttProbe** probe);
// Clears the peer, then sets it from host:port: 0 (also for a null or empty
// text, which leaves no peer), or -1 when it does not parse, has port 0 or
// an empty host, or does not resolve.
int znet_rtt_probe_set_peer(ZNetRttProbe* probe, const char* peer_text);
int znet_rtt_probe_peer_known(const ZNetRttProbe* probe);
// Sends a ping stamped with the current milliseconds and returns the stamp
// (also in *stamp_out); -1 without a peer or when the send fails.
int64_t znet_rtt_probe_ping_ts(ZNetRttProbe* probe, uint64_t* stamp_out);
int znet_rtt_probe_ping(ZNetRttProbe* probe);
// Answers waiting pings and reads pongs: 1 as soon as a pong gave an RTT
// (only with rtt_out; later datagrams stay queued), 0 when drained or once
// the call has read its share (ZNetPumpBudget), -1 for an invalid socket or
// a receive error.
int znet_rtt_probe_pump_ex(ZNetRttProbe* probe, int* rtt_out, uint64_t* echoed_out);
int znet_rtt_probe_pump(ZNetRttProbe* probe, int* rtt_out);
// One ping to peer_text and up to max(timeout_ms, 1) ms for its pong: 1 with
// the RTT, else 0.
int znet_rtt_probe_once(const char* peer_text, int timeout_ms, int* rtt_out);

// ---- ICE probe ----

// The agent functions the ICE probe calls: the real agent's by default;
// tests install a fake. Null restores the real ones.
struct ZNetIceRttAgentOps {
    ZNetIceAgent* (*create)(const ZNetIceConfig* config, ZNetIceEmitFn emit, void* user);
    void (*destroy)(ZNetIceAgent* agent);
    int (*start_gathering)(ZNetIceAgent* agent);
    void (*poll)(ZNetIceAgent* agent);
    void (*push_signal)(ZNetIceAgent* agent, const ZNetSignal* signal);
    uint32_t (*state)(const ZNetIceAgent* agent);
    int (*send)(ZNetIceAgent* agent, const void* data, int len);
    int (*recv_at)(ZNetIceAgent* agent, void* buf, int cap, int* len_out, uint64_t* at_ms);
    void (*selected_info)(ZNetIceAgent* agent, char* kind, size_t kind_size, char* local, size_t local_size,
                          char* remote, size_t remote_size);
    int (*has_turn)(const ZNetIceAgent* agent);
    int (*is_force_relay)(const ZNetIceAgent* agent);
    int (*restart_force_relay)(ZNetIceAgent* agent);
};
void znet_ice_rtt_set_agent_ops(const ZNetIceRttAgentOps* ops);

// 0 with a probe whose agent gathers (pinger = the controlling flag, RTT -1,
// path "pending"); -1 for null arguments or a failed agent (nothing left).
int znet_ice_rtt_open(ZNetIceRtt** out, const ZNetIceConfig* config, ZNetIceEmitFn emit, void* user);
void znet_ice_rtt_close(ZNetIceRtt** probe);
// A remote signal, already mapped to types 2, 4, 5 or 6.
void znet_ice_rtt_push_signal(ZNetIceRtt* probe, const ZNetSignal* signal);
void znet_ice_rtt_pump(ZNetIceRtt* probe);
uint32_t znet_ice_rtt_state(const ZNetIceRtt* probe);
int znet_ice_rtt_ms(const ZNetIceRtt* probe);
int znet_ice_rtt_samples(const ZNetIceRtt* probe);
// "none" for a null probe, "pending" while unknown, else "failed" or the
// pair classification.
void znet_ice_rtt_selected_path(const ZNetIceRtt* probe, char* out, size_t capacity);
