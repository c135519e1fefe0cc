// The transport: direct UDP with peer learning, the UDP hub that learns,
// binds and relays guests, and the single-agent and hub ICE forms.

#include "net/znet_transport.h"

#include <cstring>

#include "net/znet_hub_stash.h"
#include "net/znet_os.h"
#include "net/znet_proto.h"

namespace {

// A state transfer's window (256 KiB of 1120-byte chunks) must fit the
// receive buffer whole, beside the inputs that keep arriving: the system
// counts about 2.3 KiB of its own per full chunk, so 1 MiB is asked for.
constexpr int kRecvBufferBytes = 1 << 20;
constexpr uint32_t kChunkKernelBytes = 2560;  // one full chunk as the buffer counts it
constexpr uint32_t kOtherTrafficDatagrams = 32;
constexpr uint32_t kChunkPayload = 1120;

void reset(ZNetTransport* t) {
    znet_os_socket_destroy(&t->socket);
    if (t->netsim) znet_netsim_destroy(t->netsim);
    znet_transport_init(t);
}

uint16_t type_of(const uint8_t* d) { return static_cast<uint16_t>(d[4] | (d[5] << 8)); }

// The hub's filter: the session's magic and id and a good trailer.
bool passes_filter(const ZNetTransport* t, const uint8_t* d, int len) {
    return !t->filter_set || znet_transport_hub_datagram_ok(t->filter_magic, t->filter_session_id, d, len);
}

bool bound_to_any_seat(const ZNetTransport* t, const sockaddr_in* src) {
    for (int s = 1; s < 8; ++s)
        if (t->seat_bound[s] && znet_os_sockaddr_equal(&t->seat_addr[s], src)) return true;
    return false;
}

// UDP hub: decides whether a received datagram is taken; learns the seat's
// address and relays it to the other seats when it is (unless the
// keep-alive thread relayed it already).
bool hub_accept(ZNetTransport* t, const uint8_t* d, int len, const sockaddr_in* src, bool relay = true) {
    if (!passes_filter(t, d, len)) return false;
    const int seat = znet_transport_hub_claimed_seat(d, len);
    if (seat < 0) {
        // START comes only from the host, which is this machine; a delay
        // change is taken only from a seat's bound address.
        if (len < 14 || type_of(d) != kZNetDelaySync || !bound_to_any_seat(t, src)) {
            ++t->seat_mismatch_drops;
            return false;
        }
    } else if (seat == 0 || (t->seat_bound[seat] && !znet_os_sockaddr_equal(&t->seat_addr[seat], src))) {
        ++t->seat_mismatch_drops;
        return false;
    } else if (!t->seat_bound[seat]) {
        t->seat_addr[seat] = *src;
        t->seat_known[seat] = 1;
    }
    for (int s = 0; relay && s < 8; ++s) {
        if (!t->seat_known[s] || znet_os_sockaddr_equal(&t->seat_addr[s], src)) continue;
        znet_os_sendto(t->socket, d, len, &t->seat_addr[s]);
    }
    return true;
}

// A hub's datagram the keep-alive thread took: learned from (and relayed,
// when the thread could not) as if it came in now. Its length, or 0 when
// it is not taken.
int take_stashed(ZNetTransport* t, void* buf, int cap, sockaddr_in* src, int* src_present) {
    sockaddr_in from{};
    int present = 0, seat = -1, relayed = 0;
    for (;;) {
        const int n = znet_hub_stash_take(t->hub_stash, buf, cap, &from, &present, &seat, &relayed);
        if (n <= 0) return 0;
        const auto* d = static_cast<const uint8_t*>(buf);
        if (t->kind == kZNetTransportUdp) {
            if (!present || !hub_accept(t, d, n, &from, !relayed)) continue;
            if (src) *src = from;
            if (src_present) *src_present = 1;
        } else if (seat >= 1 && seat <= 7) {
            t->seat_known[seat] = 1;
            for (int o = 1; !relayed && o < 8; ++o)
                if (o != seat && t->hub_agents[o]) t->send_fn(t->hub_agents[o], d, n);
        }
        return n;
    }
}

void note_pending(ZNetTransport* t, const sockaddr_in* src, int present) {
    if (present && !t->hub_mode && t->learn_peer && !t->peer_known) {
        t->pending_peer = *src;
        t->pending_present = 1;
    }
}

}  // namespace

void znet_transport_init(ZNetTransport* t) {
    if (!t) return;
    memset(t, 0, sizeof *t);
    t->socket = kZNetInvalidSocket;
}

void znet_transport_shutdown(ZNetTransport* t) {
    if (!t) return;
    if (t->kind == kZNetTransportUdp) znet_os_socket_destroy(&t->socket);
    reset(t);
}

int lan_bind_socket(ZNetTransport* t, const char* bind) {
    if (!t) return -1;
    reset(t);
    znet_os_startup();
    char host[128];
    uint16_t port = 0;
    sockaddr_in addr{};
    if (znet_os_parse_hostport(bind, host, sizeof host, &port) != 0 ||
        znet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    t->socket = znet_os_socket_create_dgram();
    if (!znet_os_socket_valid(t->socket)) return -1;
    // No address reuse: another program must not be able to bind the
    // match's address and port and speak (or listen) as this seat.
    const int granted = znet_os_recvbuf_at_least(t->socket, kRecvBufferBytes);
    if (granted < 0 || znet_os_bind(t->socket, &addr) != 0 || znet_os_set_nonblocking(t->socket) != 0) {
        znet_os_socket_destroy(&t->socket);
        return -1;
    }
    const uint32_t fit = static_cast<uint32_t>(granted) / kChunkKernelBytes;
    t->recv_window_bytes =
        fit > kOtherTrafficDatagrams ? (fit - kOtherTrafficDatagrams) * kChunkPayload : kChunkPayload;
    t->kind = kZNetTransportUdp;
    return 0;
}

int znet_transport_start_lan(ZNetTransport* t, const char* bind, const char* peer) {
    if (!t) return -1;
    if (lan_bind_socket(t, bind) != 0) return -1;
    if (!peer || peer[0] == '\0') {
        t->learn_peer = 1;
        return 0;
    }
    char host[128];
    uint16_t port = 0;
    if (znet_os_parse_hostport(peer, host, sizeof host, &port) != 0 || port == 0 ||
        znet_os_resolve_sockaddr(host, port, &t->peer) != 0) {
        reset(t);
        return -1;
    }
    t->peer_known = 1;
    return 0;
}

int znet_transport_start_lan_hub(ZNetTransport* t, const char* bind) {
    if (!t) return -1;
    if (lan_bind_socket(t, bind) != 0) return -1;
    t->hub_mode = 1;
    return 0;
}

int znet_transport_start_ice_hub(ZNetTransport* t, ZNetTransportSendFn send, ZNetTransportRecvFn recv,
                                 ZNetIceAgent* const agents[8]) {
    if (!t || !send || !recv || !agents) return -1;
    bool any = false;
    for (int s = 1; s < 8; ++s) any = any || agents[s] != nullptr;
    if (!any) return -1;
    reset(t);
    for (int s = 1; s < 8; ++s) t->hub_agents[s] = agents[s];
    t->send_fn = send;
    t->recv_fn = recv;
    t->next_hub_seat = 1;
    t->kind = kZNetTransportIceHub;
    return 0;
}

void znet_transport_set_filter(ZNetTransport* t, uint32_t magic, uint32_t session_id) {
    if (!t) return;
    t->filter_set = 1;
    t->filter_magic = magic;
    t->filter_session_id = session_id;
}

int znet_transport_send(ZNetTransport* t, const void* data, int len) {
    if (!t || !data || len <= 0) return -1;
    switch (t->kind) {
        case kZNetTransportUdp: {
            if (!znet_os_socket_valid(t->socket)) return -1;
            if (!t->hub_mode) return t->peer_known ? znet_os_sendto(t->socket, data, len, &t->peer) : -1;
            int result = 0;
            for (int s = 1; s < 8; ++s) {
                if (!t->seat_known[s]) continue;
                const int r = znet_os_sendto(t->socket, data, len, &t->seat_addr[s]);
                if (r >= 0) result = r;
            }
            return result;
        }
        case kZNetTransportIce:
            return t->send_fn ? t->send_fn(t->agent, data, len) : -1;
        case kZNetTransportIceHub: {
            int result = 0;
            for (int s = 1; s < 8; ++s) {
                if (!t->hub_agents[s]) continue;
                const int r = t->send_fn(t->hub_agents[s], data, len);
                if (r >= 0) result = r;
            }
            return result;
        }
        default:
            return -1;
    }
}

int transport_recv_raw(ZNetTransport* t, void* buf, int cap, sockaddr_in* src, int* src_present,
                       uint64_t* received_ms) {
    if (src_present) *src_present = 0;
    if (received_ms) *received_ms = 0;
    if (!t || !buf || cap <= 0) return -1;
    if (t->hub_stash && (t->hub_mode || t->kind == kZNetTransportIceHub)) {
        const int n = take_stashed(t, buf, cap, src, src_present);
        if (n > 0) return n;
    }
    switch (t->kind) {
        case kZNetTransportIce: {
            int len = 0;
            if (!t->recv_fn || t->recv_fn(t->agent, buf, cap, &len) != 0) return 0;
            return len;
        }
        case kZNetTransportIceHub: {
            for (int i = 0; i < 8; ++i) {
                const int seat = (t->next_hub_seat + i) % 8;
                if (seat == 0 || !t->hub_agents[seat]) continue;
                int len = 0;
                while (t->recv_fn(t->hub_agents[seat], buf, cap, &len) == 0) {
                    if (len <= 13) continue;
                    t->seat_known[seat] = 1;
                    for (int o = 1; o < 8; ++o)
                        if (o != seat && t->hub_agents[o]) t->send_fn(t->hub_agents[o], buf, len);
                    t->next_hub_seat = (seat + 1) % 8;
                    return len;
                }
            }
            return 0;
        }
        case kZNetTransportUdp: {
            if (!znet_os_socket_valid(t->socket)) return -1;
            for (;;) {
                sockaddr_in from{};
                int would_block = 0;
                const int n = znet_os_recvfrom_stamped(t->socket, buf, cap, &from, &would_block, received_ms);
                if (n < 0) return would_block ? 0 : -1;
                if (!t->hub_mode) {
                    if (t->peer_known && !znet_os_sockaddr_equal(&from, &t->peer)) continue;
                } else if (!hub_accept(t, static_cast<const uint8_t*>(buf), n, &from)) {
                    continue;
                }
                if (src) *src = from;
                if (src_present) *src_present = 1;
                return n;
            }
        }
        default:
            return -1;
    }
}

int znet_transport_recv_from(ZNetTransport* t, void* buf, int cap, sockaddr_in* src, int* src_present) {
    if (src_present) *src_present = 0;
    if (!t || !buf || cap <= 0 || t->kind == kZNetTransportNone) return -1;
    if (t->kind == kZNetTransportIceHub) return transport_recv_raw(t, buf, cap, src, src_present);
    if (!t->netsim_init) {
        t->netsim = znet_netsim_create();
        t->netsim_init = 1;
        // The link's delay counts from each datagram's arrival.
        if (t->netsim && t->kind == kZNetTransportUdp) znet_os_enable_receive_stamps(t->socket);
    }
    // Only the datagram being handed out may become the learned peer.
    t->pending_present = 0;
    sockaddr_in from{};
    int present = 0;
    if (!t->netsim) {
        const int n = transport_recv_raw(t, buf, cap, &from, &present);
        if (n > 0) {
            note_pending(t, &from, present);
            if (src && present) *src = from;
            if (src_present) *src_present = present;
        }
        return n;
    }
    znet_netsim_heartbeat(t->netsim);
    // A held datagram handed out, with its sender.
    auto hand_out = [&](int len) {
        present = from.sin_family == AF_INET ? 1 : 0;
        note_pending(t, &from, present);
        if (src && present) *src = from;
        if (src_present) *src_present = present;
        return len;
    };
    // What is due goes out before the socket is read again, as a link hands
    // over what reached it first: a copy that was held up (a busy host) then
    // takes the socket's backlog into a queue its due datagrams have left,
    // instead of piling the two together. A datagram of the backlog that
    // waited in the socket for its whole delay is due as soon as it is read:
    // it goes out before the next one is read, so a receiver held up for
    // longer than the delay never fills the queue with its backlog.
    int n = znet_netsim_due(t->netsim, buf, cap, &from);
    if (n > 0) return hand_out(n);
    uint8_t tmp[kZNetMaxDatagram];
    bool failed = false;
    // A full queue leaves the rest in the socket: what is read is held.
    while (znet_netsim_room(t->netsim)) {
        uint64_t received_ms = 0;
        n = transport_recv_raw(t, tmp, sizeof tmp, &from, &present, &received_ms);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        const int held = znet_netsim_hold_at(t->netsim, tmp, n, present ? &from : nullptr, received_ms);
        if (held == 2) break;
        if (held != 0) continue;
        if (n > cap) break;
        memcpy(buf, tmp, static_cast<size_t>(n));
        note_pending(t, &from, present);
        if (src && present) *src = from;
        if (src_present) *src_present = present;
        return n;
    }
    n = znet_netsim_due(t->netsim, buf, cap, &from);
    if (n > 0) return hand_out(n);
    return failed ? -1 : 0;
}

int znet_transport_recv(ZNetTransport* t, void* buf, int cap) {
    return znet_transport_recv_from(t, buf, cap, nullptr, nullptr);
}

void znet_transport_accept_pending_peer(ZNetTransport* t) {
    if (!t || t->hub_mode || !t->learn_peer || t->peer_known || !t->pending_present) return;
    t->peer = t->pending_peer;
    t->peer_known = 1;
    t->pending_present = 0;
}

bool znet_transport_hub_datagram_ok(uint32_t magic, uint32_t session_id, const uint8_t* d, int len) {
    if (!d || len < 14) return false;
    const uint32_t m = static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 8) |
                       (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[3]) << 24);
    const uint32_t sid = static_cast<uint32_t>(d[6]) | (static_cast<uint32_t>(d[7]) << 8) |
                         (static_cast<uint32_t>(d[8]) << 16) | (static_cast<uint32_t>(d[9]) << 24);
    const uint8_t* tr = d + len - 4;
    const uint32_t trailer = static_cast<uint32_t>(tr[0]) | (static_cast<uint32_t>(tr[1]) << 8) |
                             (static_cast<uint32_t>(tr[2]) << 16) | (static_cast<uint32_t>(tr[3]) << 24);
    return m == magic && sid == session_id && trailer == znet_proto_checksum(d, static_cast<size_t>(len - 4));
}

int znet_transport_hub_claimed_seat(const uint8_t* d, int len) {
    if (!d || len <= 13) return -1;
    const uint16_t type = type_of(d);
    if (type == kZNetStart || type == kZNetDelaySync) return -1;
    return d[10] <= 7 ? d[10] : -1;
}

void znet_transport_bind_seat(ZNetTransport* t, int seat, const sockaddr_in* addr) {
    if (!t || !addr || seat < 1 || seat > 7 || t->seat_bound[seat]) return;
    t->seat_addr[seat] = *addr;
    t->seat_known[seat] = 1;
    t->seat_bound[seat] = 1;
}

bool znet_transport_seat_bound_to(const ZNetTransport* t, int seat, const sockaddr_in* src) {
    if (!t || seat < 0 || seat > 7 || !t->seat_bound[seat]) return false;
    return !src || znet_os_sockaddr_equal(&t->seat_addr[seat], src);
}
