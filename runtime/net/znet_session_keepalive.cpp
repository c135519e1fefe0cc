// The session's keep-alive thread. The thread that owns a session sends only
// while it runs: a copy that boots, loads, runs a long step, waits on its
// display or gets no processor time sends nothing, and its peers would take
// it for gone. This thread sends for it while it is silent: a HELLO (the
// running session's keep-alive) and again the last input datagram it sent,
// which carries its newest inputs and its acknowledgement of the peers'. It
// speaks for the owner only while the owner has been heard from (it pumped
// the session) within the owner's silence limit, the time the peers wait
// for a silent seat: a copy whose own thread hangs falls silent, and its
// peers end the match for it instead of waiting on it.
//
// On a hub host the thread also stands in for the owner's relay: while the
// owner is silent it takes the guests' datagrams itself, passes each on to
// the other guests at once (so they keep hearing each other and learn of a
// seat that said BYE) and keeps it for the owner, which reads those first.
//
// The owner keeps the session to itself; the thread reads only what the
// owner publishes here through atomics (when it last sent and was last
// heard from, its limit, whether the session runs, its delay, where its
// datagrams go, its last input datagram) and sends through the socket or
// the ICE agents, both of which take datagrams from any thread. The owner
// never waits for the thread: the lock below is the thread's sleep, taken
// by the owner only to stop it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "net/znet_hub_stash.h"
#include "net/znet_log.h"
#include "net/znet_os.h"
#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace {

// The owner sends a keep-alive of its own every 250 ms while it runs: the
// thread steps in once the owner has been silent that long, and repeats at
// that pace; it looks twice as often.
constexpr uint64_t kSilentMs = 250;
constexpr auto kLookEvery = std::chrono::milliseconds(100);
// How long the owner is taken as heard from when it names no limit.
constexpr uint32_t kDefaultOwnerLimitMs = 1500;
// A hub owner silent this long has its guests' datagrams relayed by the
// thread, which then looks again this often.
constexpr uint64_t kRelayAfterMs = 40;
constexpr auto kRelayEvery = std::chrono::milliseconds(2);
constexpr int kWords = (kZNetMaxDatagram + 7) / 8;

uint64_t pack(const sockaddr_in& a) {
    return (uint64_t(1) << 63) | (uint64_t(a.sin_port) << 32) | uint64_t(a.sin_addr.s_addr);
}

sockaddr_in unpack(uint64_t v) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = static_cast<uint16_t>(v >> 32);
    a.sin_addr.s_addr = static_cast<uint32_t>(v);
    return a;
}

}  // namespace

struct ZNetKeepAlive {
    // Set before the thread starts and never changed while it runs.
    int kind = kZNetTransportNone;
    int64_t socket = -1;
    ZNetTransportSendFn send_fn = nullptr;
    ZNetTransportRecvFn recv_fn = nullptr;
    uint32_t magic = 0, session_id = 0;
    uint8_t wire_seat = 0, seat_count = 0;
    ZNetHubStash* stash = nullptr;  // a hub host's, else null

    // Published by the owner.
    std::atomic<uint64_t> owner_sent_ms{0};
    std::atomic<uint64_t> owner_heard_ms{0};
    std::atomic<uint32_t> owner_limit_ms{kDefaultOwnerLimitMs};
    std::atomic<uint32_t> running{0};
    std::atomic<uint32_t> delay{0};
    std::atomic<uint64_t> dest[8];              // UDP: packed addresses, 0 none
    std::atomic<ZNetIceAgent*> agents[8];       // ICE: the agents
    std::atomic<uint32_t> input_seq{0};         // odd while the owner writes
    std::atomic<uint32_t> input_len{0};         // 0: none
    std::atomic<uint64_t> input_words[kWords];  // the last input datagram

    // The owner's copies of what it published (the owner's only).
    uint64_t seen_dest[8] = {};
    ZNetIceAgent* seen_agents[8] = {};
    uint32_t seen_running = 0, seen_delay = 0, seen_limit = kDefaultOwnerLimitMs;

    std::atomic<uint32_t> sent{0};     // datagrams the thread sent
    std::atomic<uint32_t> relayed{0};  // datagrams it passed on for a hub

    std::mutex sleep_lock;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

namespace {

void send_to_peers(ZNetKeepAlive* k, const uint8_t* data, int len) {
    for (int i = 0; i < 8; ++i) {
        int r = -1;
        if (k->kind == kZNetTransportUdp) {
            const uint64_t d = k->dest[i].load(std::memory_order_relaxed);
            if (!d) continue;
            const sockaddr_in a = unpack(d);
            r = znet_os_sendto(k->socket, data, len, &a);
        } else {
            ZNetIceAgent* agent = k->agents[i].load(std::memory_order_acquire);
            if (!agent || !k->send_fn) continue;
            r = k->send_fn(agent, data, len);
        }
        if (r > 0) k->sent.fetch_add(1, std::memory_order_relaxed);
    }
}

// The last input datagram, when the owner is not rewriting it: its length,
// else 0. A word the owner wrote in a newer round carries (by its release)
// that round's odd count, which the second look at the count then sees.
int copy_input(ZNetKeepAlive* k, uint8_t* out) {
    const uint32_t before = k->input_seq.load(std::memory_order_acquire);
    if (before & 1u) return 0;
    const uint32_t len = k->input_len.load(std::memory_order_acquire);
    if (len == 0 || len > uint32_t(kZNetMaxDatagram)) return 0;
    uint64_t words[kWords];
    const uint32_t n = (len + 7) / 8;
    for (uint32_t i = 0; i < n; ++i) words[i] = k->input_words[i].load(std::memory_order_acquire);
    if (k->input_seq.load(std::memory_order_relaxed) != before) return 0;
    std::memcpy(out, words, len);
    return int(len);
}

// Whether an address is one of the hub's seats, and which seat it is.
int seat_at(const ZNetKeepAlive* k, uint64_t packed) {
    for (int i = 1; i < 8; ++i)
        if (k->dest[i].load(std::memory_order_relaxed) == packed) return i;
    return -1;
}

// A UDP hub's datagrams while its owner is silent: each one of the
// session's from a seat's own address goes on to the other seats, and every
// one is kept for the owner (which learns from it and drops what its own
// rules drop). Reads only while there is room to keep what it reads.
void relay_udp(ZNetKeepAlive* k) {
    uint8_t buf[kZNetMaxDatagram];
    while (znet_hub_stash_room(k->stash)) {
        sockaddr_in from{};
        int would_block = 0;
        const int n = znet_os_recvfrom(k->socket, buf, sizeof buf, &from, &would_block);
        if (n <= 0) return;
        if (!znet_transport_hub_datagram_ok(k->magic, k->session_id, buf, n)) continue;
        const uint64_t src = pack(from);
        const int claimed = znet_transport_hub_claimed_seat(buf, n);
        const int seat = seat_at(k, src);
        const bool delay_sync = (buf[4] | (buf[5] << 8)) == kZNetDelaySync;
        const bool from_its_seat = seat >= 1 && (claimed == seat || (claimed < 0 && delay_sync));
        if (from_its_seat) {
            for (int i = 1; i < 8; ++i) {
                const uint64_t d = k->dest[i].load(std::memory_order_relaxed);
                if (!d || d == src) continue;
                const sockaddr_in a = unpack(d);
                znet_os_sendto(k->socket, buf, n, &a);
            }
            k->relayed.fetch_add(1, std::memory_order_relaxed);
        }
        znet_hub_stash_put(k->stash, buf, n, &from, claimed, from_its_seat ? 1 : 0);
    }
}

// The same for an ICE hub: each guest's agent in turn.
void relay_ice(ZNetKeepAlive* k) {
    uint8_t buf[kZNetMaxDatagram];
    for (int seat = 1; seat < 8; ++seat) {
        ZNetIceAgent* agent = k->agents[seat].load(std::memory_order_acquire);
        if (!agent || !k->recv_fn) continue;
        int len = 0;
        while (znet_hub_stash_room(k->stash) && k->recv_fn(agent, buf, sizeof buf, &len) == 0) {
            if (len <= 13) continue;
            for (int o = 1; o < 8; ++o) {
                ZNetIceAgent* other = o == seat ? nullptr : k->agents[o].load(std::memory_order_acquire);
                if (other) k->send_fn(other, buf, len);
            }
            k->relayed.fetch_add(1, std::memory_order_relaxed);
            znet_hub_stash_put(k->stash, buf, len, nullptr, seat, 1);
        }
    }
}

void run(ZNetKeepAlive* k) {
    uint64_t last_ms = 0;
    bool relaying = false;
    std::unique_lock<std::mutex> lock(k->sleep_lock);
    while (!k->stop) {
        k->wake.wait_for(lock, relaying ? kRelayEvery : kLookEvery, [k] { return k->stop; });
        if (k->stop) break;
        relaying = false;
        if (!k->running.load(std::memory_order_acquire)) continue;
        const uint64_t now = znet_os_monotonic_ms();
        const uint64_t heard = k->owner_heard_ms.load(std::memory_order_relaxed);
        if (k->stash && now >= heard + kRelayAfterMs) {
            relaying = true;
            if (k->kind == kZNetTransportUdp)
                relay_udp(k);
            else
                relay_ice(k);
        }
        // An owner not heard from within its limit is not spoken for.
        if (now >= heard + k->owner_limit_ms.load(std::memory_order_relaxed)) continue;
        const uint64_t owner = k->owner_sent_ms.load(std::memory_order_relaxed);
        if (now < owner + kSilentMs || now < last_ms + kSilentMs) continue;
        last_ms = now;
        uint8_t buf[kZNetMaxDatagram];
        const uint8_t delay = static_cast<uint8_t>(k->delay.load(std::memory_order_relaxed));
        const int n = znet_proto_encode_hello(buf, sizeof buf, k->magic, k->session_id, k->wire_seat,
                                              k->seat_count, delay);
        if (n > 0) send_to_peers(k, buf, n);
        const int m = copy_input(k, buf);
        if (m > 0) send_to_peers(k, buf, m);
    }
}

}  // namespace

namespace znet_detail {

void keepalive_note_send(ZNetSession* s) {
    if (!s->keepalive) return;
    const uint64_t now = znet_os_monotonic_ms();
    s->keepalive->owner_sent_ms.store(now, std::memory_order_relaxed);
    s->keepalive->owner_heard_ms.store(now, std::memory_order_relaxed);
}

void keepalive_note_input(ZNetSession* s, const uint8_t* data, int len) {
    ZNetKeepAlive* k = s->keepalive;
    if (!k || len <= 0 || len > kZNetMaxDatagram) return;
    uint64_t words[kWords] = {};
    std::memcpy(words, data, size_t(len));
    const uint32_t seq = k->input_seq.load(std::memory_order_relaxed);
    k->input_seq.store(seq + 1, std::memory_order_relaxed);
    k->input_len.store(uint32_t(len), std::memory_order_release);
    for (int i = 0; i < (len + 7) / 8; ++i) k->input_words[i].store(words[i], std::memory_order_release);
    k->input_seq.store(seq + 2, std::memory_order_release);
}

void keepalive_forget_input(ZNetSession* s) {
    ZNetKeepAlive* k = s->keepalive;
    if (!k) return;
    const uint32_t seq = k->input_seq.load(std::memory_order_relaxed);
    k->input_seq.store(seq + 1, std::memory_order_relaxed);
    k->input_len.store(0, std::memory_order_release);
    k->input_seq.store(seq + 2, std::memory_order_release);
}

void keepalive_sync(ZNetSession* s) {
    ZNetKeepAlive* k = s->keepalive;
    if (!k) return;
    k->owner_heard_ms.store(znet_os_monotonic_ms(), std::memory_order_relaxed);
    const uint32_t limit = s->keepalive_owner_limit_ms ? s->keepalive_owner_limit_ms : kDefaultOwnerLimitMs;
    if (limit != k->seen_limit) k->owner_limit_ms.store(k->seen_limit = limit, std::memory_order_relaxed);
    const uint32_t running = s->state == 3 ? 1u : 0u;
    if (running != k->seen_running) k->running.store(k->seen_running = running, std::memory_order_release);
    if (s->delay != k->seen_delay) k->delay.store(k->seen_delay = s->delay, std::memory_order_relaxed);
    const ZNetTransport& t = s->transport;
    for (int i = 0; i < 8; ++i) {
        if (k->kind == kZNetTransportUdp) {
            uint64_t d = 0;
            if (!t.hub_mode)
                d = i == 0 && t.peer_known ? pack(t.peer) : 0;
            else
                d = i >= 1 && t.seat_known[i] ? pack(t.seat_addr[i]) : 0;
            if (d != k->seen_dest[i]) k->dest[i].store(k->seen_dest[i] = d, std::memory_order_relaxed);
        } else {
            ZNetIceAgent* a = k->kind == kZNetTransportIce ? (i == 0 ? t.agent : nullptr) : t.hub_agents[i];
            if (a != k->seen_agents[i]) k->agents[i].store(k->seen_agents[i] = a, std::memory_order_release);
        }
    }
}

}  // namespace znet_detail

int znet_session_keepalive_start(ZNetSession* s) {
    if (!s) return -1;
    if (s->keepalive) return 0;
    const ZNetTransport& t = s->transport;
    if (t.kind == kZNetTransportNone || (t.kind == kZNetTransportUdp && !znet_os_socket_valid(t.socket)))
        return -1;
    auto* k = new (std::nothrow) ZNetKeepAlive;
    if (!k) return -1;
    if (t.hub_mode || t.kind == kZNetTransportIceHub) {
        // Without room to keep what it takes, the thread only speaks.
        k->stash = znet_hub_stash_create();
        s->transport.hub_stash = k->stash;
    }
    k->kind = t.kind;
    k->socket = t.socket;
    k->send_fn = t.send_fn;
    k->recv_fn = t.recv_fn;
    k->magic = s->cfg.magic;
    k->session_id = s->cfg.session_id;
    k->wire_seat = s->wire_seat;
    k->seat_count = s->cfg.seat_count;
    s->keepalive = k;
    keepalive_sync(s);
    keepalive_note_send(s);
    try {
        k->thread = std::thread(run, k);
    } catch (...) {
        s->keepalive = nullptr;
        s->transport.hub_stash = nullptr;
        znet_hub_stash_destroy(k->stash);
        delete k;
        return -1;
    }
    return 0;
}

void znet_session_keepalive_set_owner_limit(ZNetSession* s, uint32_t ms) {
    if (s) s->keepalive_owner_limit_ms = ms;
}

void znet_session_keepalive_stop(ZNetSession* s) {
    if (!s || !s->keepalive) return;
    ZNetKeepAlive* k = s->keepalive;
    {
        std::lock_guard<std::mutex> g(k->sleep_lock);
        k->stop = true;
    }
    k->wake.notify_all();
    if (k->thread.joinable()) k->thread.join();
    s->keepalive_sent_before += k->sent.load(std::memory_order_relaxed);
    s->keepalive_relayed_before += k->relayed.load(std::memory_order_relaxed);
    s->keepalive = nullptr;
    // What the thread kept and the owner has not read yet is read no more.
    if (s->transport.hub_stash == k->stash) s->transport.hub_stash = nullptr;
    znet_hub_stash_destroy(k->stash);
    delete k;
}

uint32_t znet_session_keepalives_sent(const ZNetSession* s) {
    if (!s) return 0;
    return s->keepalive_sent_before + (s->keepalive ? s->keepalive->sent.load(std::memory_order_relaxed) : 0);
}

uint32_t znet_session_keepalive_relayed(const ZNetSession* s) {
    if (!s) return 0;
    return s->keepalive_relayed_before +
           (s->keepalive ? s->keepalive->relayed.load(std::memory_order_relaxed) : 0);
}
