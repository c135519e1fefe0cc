// The datagram pipe under a session: direct UDP to one peer, a UDP hub in
// which the host serves every guest, one ICE agent, or an ICE hub; and the
// link simulator that delays, jitters and drops received datagrams.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "net/znet_ice.h"

// The ICE bridges: send returns a negative value on failure; receive returns
// 0 with a datagram and its length, nonzero when nothing is waiting.
typedef int (*ZNetTransportSendFn)(ZNetIceAgent* agent, const void* data, int len);
typedef int (*ZNetTransportRecvFn)(ZNetIceAgent* agent, void* buf, int cap, int* len_out);

struct ZNetNetsim;
struct ZNetHubStash;

enum ZNetTransportKind : int {
    kZNetTransportNone = 0,
    kZNetTransportUdp = 1,
    kZNetTransportIce = 2,
    kZNetTransportIceHub = 3,
};

struct ZNetTransport {
    int kind;
    int64_t socket;
    sockaddr_in peer;
    sockaddr_in pending_peer;
    uint8_t peer_known;
    uint8_t pending_present;
    uint8_t learn_peer;
    uint8_t hub_mode;
    uint8_t seat_known[8];
    sockaddr_in seat_addr[8];
    // UDP hub: a seat whose handshake came from an address is bound to it;
    // datagrams claiming it from elsewhere are dropped and counted.
    uint8_t seat_bound[8];
    uint32_t seat_mismatch_drops;
    // UDP hub: only datagrams of this magic and session id whose checksum
    // holds are learned from and relayed (set by the session).
    uint8_t filter_set;
    uint32_t filter_magic;
    uint32_t filter_session_id;
    ZNetTransportSendFn send_fn;
    ZNetTransportRecvFn recv_fn;
    ZNetIceAgent* agent;
    ZNetIceAgent* hub_agents[8];
    int next_hub_seat;
    ZNetNetsim* netsim;
    uint8_t netsim_init;
    // UDP: the payload bytes of state-transfer chunks the socket's receive
    // buffer holds at once beside the match's other traffic (0 unknown).
    uint32_t recv_window_bytes;
    // Hubs: what the session's keep-alive thread received (and passed on)
    // while the session's thread was silent, read before the socket or the
    // agents; null without that thread.
    ZNetHubStash* hub_stash;
};

void znet_transport_init(ZNetTransport* t);
void znet_transport_shutdown(ZNetTransport* t);
// Direct UDP: bound at bind text ("host:port"); an empty or null peer text
// learns the peer from the first valid datagram of the session.
int znet_transport_start_lan(ZNetTransport* t, const char* bind, const char* peer);
int znet_transport_start_lan_hub(ZNetTransport* t, const char* bind);
int znet_transport_start_ice_hub(ZNetTransport* t, ZNetTransportSendFn send, ZNetTransportRecvFn recv,
                                 ZNetIceAgent* const agents[8]);
int lan_bind_socket(ZNetTransport* t, const char* bind);
// Sets the hub's filter (see ZNetTransport).
void znet_transport_set_filter(ZNetTransport* t, uint32_t magic, uint32_t session_id);

// Bytes sent, 0 or -1.
int znet_transport_send(ZNetTransport* t, const void* data, int len);
// One datagram's length, 0 when none is waiting, -1 on error.
int znet_transport_recv(ZNetTransport* t, void* buf, int cap);
// The same, also giving the datagram's source address when it has one.
int znet_transport_recv_from(ZNetTransport* t, void* buf, int cap, sockaddr_in* src, int* src_present);
// One receive without the simulator; *received_ms (when given) is when the
// datagram reached the socket (now where the transport cannot tell).
int transport_recv_raw(ZNetTransport* t, void* buf, int cap, sockaddr_in* src, int* src_present,
                       uint64_t* received_ms = nullptr);
// Makes the held pending address the peer (direct transport, learning).
void znet_transport_accept_pending_peer(ZNetTransport* t);
// UDP hub, from any thread: whether a datagram is of the session (magic, id
// and checksum), and the seat it claims at offset 10 (-1 for one that
// carries none: too short, START, DELAY_SYNC, or a value above 7).
bool znet_transport_hub_datagram_ok(uint32_t magic, uint32_t session_id, const uint8_t* d, int len);
int znet_transport_hub_claimed_seat(const uint8_t* d, int len);
// UDP hub: binds the seat to the address (the first binding stays).
void znet_transport_bind_seat(ZNetTransport* t, int seat, const sockaddr_in* addr);
// UDP hub: true when the seat is bound (to src, when src is given).
bool znet_transport_seat_bound_to(const ZNetTransport* t, int seat, const sockaddr_in* src);

// A state transfer over UDP streams chunks inside this byte window and goes
// back to the lowest acknowledged offset whenever this long passes without
// progress.
inline constexpr uint32_t kZNetUdpStateWindow = 262144;
inline constexpr uint32_t kZNetUdpStateTimeoutMs = 40;

// Link simulator (ZNET_SIM_LATENCY_MS, ZNET_SIM_JITTER_MS, ZNET_SIM_LOSS_PCT,
// ZNET_SIM_SEED). Its queue is sized when it is made for the link it
// simulates: a state transfer may send its whole window again every
// time-out while the first copies are still held, so the queue holds a
// window per time-out over the longest delay, two more, and a match's other
// traffic. When it is full anyway the transport leaves further datagrams in
// the socket until a held one is due, so nothing ever passes without its
// delay.
uint32_t znet_netsim_capacity_for(uint32_t longest_delay_ms);

struct ZNetNetsimSlot {
    uint8_t data[1200];
    int len;
    uint64_t due_ms;
    sockaddr_in src;
    uint8_t used;
};

struct ZNetNetsim {
    ZNetNetsimSlot* slots;  // `capacity` of them, allocated with the simulator
    uint32_t capacity;
    uint32_t top;  // one past the highest slot in use
    uint32_t latency_ms;
    uint32_t jitter_ms;
    uint32_t loss_pct;
    uint32_t rng;
    uint64_t next_banner_ms;
    uint64_t held;
    uint64_t dropped;
    uint64_t overflow;  // times the queue was full and reading paused
    uint64_t overflow_logged_ms;
    uint32_t queue;
    uint32_t peak_queue;
    uint64_t first_due_ms;  // nothing held is due before this (0: unknown)
};

ZNetNetsim* znet_netsim_create();
void znet_netsim_destroy(ZNetNetsim* sim);
// 1 when the datagram was taken (held or dropped), 0 when it is not one the
// simulator takes (empty or longer than a datagram), -1 when the queue is
// full: the caller keeps it back (the transport does not read it yet).
int znet_netsim_hold(ZNetNetsim* sim, const void* data, int len, const sockaddr_in* src);
// znet_netsim_hold for a datagram that reached the socket at received_ms
// (monotonic; 0: now): its delay counts from then. 2 instead of 1 when the
// datagram held is due already.
int znet_netsim_hold_at(ZNetNetsim* sim, const void* data, int len, const sockaddr_in* src,
                        uint64_t received_ms);
// Whether the queue has a free slot; a full queue is counted as an overflow
// and reported (at most once a second).
bool znet_netsim_room(ZNetNetsim* sim);
// The length of the earliest due datagram (copied out), or 0.
int znet_netsim_due(ZNetNetsim* sim, void* buf, int cap, sockaddr_in* src);
void znet_netsim_heartbeat(ZNetNetsim* sim);
