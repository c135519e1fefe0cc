// The session core: creation, the ways to start (direct UDP, UDP hub, ICE,
// ICE hub), the pump with its receive dispatch, the HELLO / READY / START
// handshake, the TURN relay fallback for ICE, BYE and the liveness queries.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "net/znet_log.h"
#include "net/znet_os.h"
#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace {

// A pump takes in a bounded number of datagrams, so a busy socket can't keep it from reaching its
// own sends. What is left over waits for the next pump.
constexpr int kMaxRecvPerPump = 64;
constexpr int kMaxRecvPerPumpBusy = 512;  // while a state transfer runs
constexpr uint64_t kHelloEveryMs = 100;
// A pump this long after the one before found this side stalled.
constexpr uint64_t kDeafGapMs = 250;
// A gap this long is said in the log (what held this side up shows there).
constexpr uint64_t kStallNoteMs = 1000;
constexpr uint64_t kReadyEveryMs = 100;
constexpr uint64_t kKeepAliveEveryMs = 250;
constexpr uint64_t kDelaySyncEveryMs = 50;
constexpr uint64_t kSilentCutoffMs = 90000;
// No message acknowledges a BYE, so it is sent several times at once and the loss of one or two
// copies does no harm.
constexpr int kByeRepeats = 3;

// The waits before an ICE link is restarted over TURN: fallback_ms while it is still connecting,
// private_ms for the same case when the peer has offered only private addresses, and dead_ms for a
// link that completed but delivered nothing.
struct RelayTimings {
    bool disabled;
    uint64_t fallback_ms;
    uint64_t private_ms;
    uint64_t dead_ms;
};

// A value outside lo..hi is replaced by the default, not clamped: 70000 for a 2000..60000 setting
// with default 5000 gives 5000.
uint64_t env_ranged(const char* name, uint32_t lo, uint32_t hi, uint32_t def) {
    uint32_t v = 0;
    if (!znet_env_u32(name, &v) || v < lo || v > hi) return def;
    return v;
}

// The environment is read on the first call and kept for the life of the process, so changing a
// variable later has no effect.
const RelayTimings& relay_timings() {
    static const RelayTimings t = [] {
        RelayTimings r{};
        const char* off = getenv("ZNET_ICE_NO_RELAY_FALLBACK");
        // Only the first character counts: unset, empty or starting with 0 leaves the fallback on,
        // and anything else turns it off.
        r.disabled = off && off[0] != '\0' && off[0] != '0';
        r.fallback_ms = env_ranged("ZNET_ICE_RELAY_FALLBACK_MS", 2000, 60000, 5000);
        r.private_ms = env_ranged("ZNET_ICE_RELAY_PRIVATE_MS", 1000, 30000, 2500);
        r.dead_ms = env_ranged("ZNET_ICE_RELAY_DEAD_MS", 2000, 30000, 6000);
        return r;
    }();
    return t;
}

int ice_send_bridge(ZNetIceAgent* agent, const void* data, int len) {
    return znet_ice_agent_send(agent, data, len);
}

int ice_recv_bridge(ZNetIceAgent* agent, void* buf, int cap, int* len_out) {
    return znet_ice_agent_recv(agent, buf, cap, len_out);
}

void ice_emit_bridge(const ZNetSignal* signal, void* user) {
    auto* s = static_cast<ZNetSession*>(user);
    if (s && s->cb.signal_out) s->cb.signal_out(signal, s->cb.user);
}

// The hub runs one agent per guest, and the signal callback has to know which guest a signal
// belongs to. Each agent's user pointer is therefore a per-seat bridge, and its seat is stamped
// into a copy because the incoming signal is const.
void ice_hub_emit_bridge(const ZNetSignal* signal, void* user) {
    auto* b = static_cast<HubBridge*>(user);
    if (!b || !b->session || !b->session->cb.signal_out || !signal) return;
    ZNetSignal copy = *signal;
    copy.seat = static_cast<uint8_t>(b->seat);
    b->session->cb.signal_out(&copy, b->session->cb.user);
}

// Clears the pointers and the hub mask, so pump_ice stops polling these agents. The transport
// keeps its own agent pointer, so a caller that goes on using the session must also reset or
// reattach the transport.
void destroy_agents(ZNetSession* s) {
    if (s->agent) znet_ice_agent_destroy(s->agent);
    s->agent = nullptr;
    for (int i = 1; i < 8; ++i) {
        if (s->hub_agents[i]) znet_ice_agent_destroy(s->hub_agents[i]);
        s->hub_agents[i] = nullptr;
    }
    s->hub_mask = 0;
}

void reset_transport(ZNetSession* s) {
    znet_transport_shutdown(&s->transport);
    znet_transport_init(&s->transport);
}

// The session owns the agent from here on, and destroy_agents will free it. The transport is reset
// first because initialising it afterwards would wipe the fields set here.
void attach_single_agent(ZNetSession* s, ZNetIceAgent* agent) {
    reset_transport(s);
    s->transport.kind = kZNetTransportIce;
    s->transport.agent = agent;
    s->transport.send_fn = ice_send_bridge;
    s->transport.recv_fn = ice_recv_bridge;
    s->agent = agent;
}

// Zero means "never heard". Adopting a finished agent calls this so that times from an earlier
// link don't pass for traffic on the new one.
void clear_last_heard(ZNetSession* s) {
    s->last_rx_ms = 0;
    memset(s->seat_rx_ms, 0, sizeof s->seat_rx_ms);
}

// Empty seats are skipped, so a four-seat session with two occupied seats waits for just those
// two.
bool all_occupied_ready(const ZNetSession* s) {
    for (int i = 0; i < s->cfg.seat_count; ++i)
        if (seat_occupied(s, i) && !s->ready[i]) return false;
    return true;
}

// Serves both as the handshake greeting and as the keep-alive while running. The time is stamped
// even if encoding fails, so the next try still waits for the full interval.
void send_hello(ZNetSession* s, uint64_t now) {
    uint8_t buf[32];
    const int n = znet_proto_encode_hello(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat,
                                          s->cfg.seat_count, s->delay);
    if (n > 0) send_raw(s, buf, n);
    s->last_hello_ms = now;
}

void send_start(ZNetSession* s) {
    uint8_t buf[32];
    const int n = znet_proto_encode_start(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, 0);
    if (n > 0) send_raw(s, buf, n);
}

void enter_running(ZNetSession* s, uint32_t start_tick) {
    // The states are 0 for ICE still connecting, 1 for a usable link sending HELLO, 2 for a peer's
    // HELLO received, and 3 for running. The neutral frames are stored before the first bundle
    // goes out, so the ring already holds the ticks below the input delay.
    s->state = 3;
    s->sim_tick = start_tick;
    store_neutral_start_frames(s);
    send_input_bundle(s);
}

// The remote side of the ICE relay fallback decision (single agent).
void relay_fallback_check(ZNetSession* s, uint64_t now) {
    ZNetIceAgent* a = s->agent;
    const RelayTimings& rt = relay_timings();
    // A relay restart needs a TURN server and makes sense once, so an agent that already went
    // through it or was forced to relay from the start is left alone.
    if (rt.disabled || znet_ice_agent_relay_fallback_done(a) || znet_ice_agent_is_force_relay(a) ||
        !znet_ice_agent_has_turn(a))
        return;
    // The private-only wait can't exceed the general one: with private 2500 and fallback 2000,
    // both cases fall back after 2000 ms.
    const uint64_t early = std::min(rt.private_ms, rt.fallback_ms);
    const uint64_t elapsed = (s->ice_start_ms && now > s->ice_start_ms) ? now - s->ice_start_ms : 0;
    const bool private_only = znet_ice_agent_remote_only_private(a) != 0;
    const uint32_t st = znet_ice_agent_state(a);
    bool fall_back = false;
    if (st == kZNetIceFailed) {
        fall_back = true;
    } else if (st == kZNetIceConnected || st == kZNetIceCompleted) {
        // ICE may report success on a path that carries nothing. After dead_ms without an accepted
        // datagram the link is restarted, but only if the selected path is known and is not a
        // relay already, since forcing relay would then change nothing.
        if (s->last_rx_ms == 0 && s->ice_connected_ms && now - s->ice_connected_ms >= rt.dead_ms) {
            char kind[16];
            znet_ice_agent_selected_info(a, kind, sizeof kind, nullptr, 0, nullptr, 0);
            fall_back = kind[0] != '\0' && strcmp(kind, "unknown") != 0 && strcmp(kind, "relay") != 0;
        }
    } else {
        // With the defaults, a peer that has offered only private addresses gets 2500 ms to
        // connect, and any other peer gets 5000 ms.
        fall_back = (private_only && elapsed >= early) || elapsed >= rt.fallback_ms;
    }
    if (!fall_back) return;
    if (private_only)
        znet_log(
            "znet_ice: TURN fallback with RFC1918-only remotes so far — restarting force_relay so both sides "
            "can "
            "gather typ relay (early=%llums stall=%llums)\n",
            static_cast<unsigned long long>(early), static_cast<unsigned long long>(rt.fallback_ms));
    else
        znet_log("znet_ice: TURN fallback after host/STUN stall (%llums) — restarting force_relay\n",
                 static_cast<unsigned long long>(rt.fallback_ms));
    // The same agent object is reused. State 0 and fresh timers let pump_ice treat its next
    // completion like a first connection; if the restart is refused, the session fields stay as
    // they were.
    if (znet_ice_agent_restart_force_relay(a) == 0) {
        s->transport.agent = a;
        s->ice_start_ms = now;
        s->ice_connected_ms = 0;
        s->state = 0;
    }
}

void pump_ice(ZNetSession* s, uint64_t now) {
    if (s->hub_mask) {
        bool all_done = true;
        bool any = false;
        for (int i = 1; i < 8; ++i) {
            ZNetIceAgent* a = s->hub_agents[i];
            if (!a) continue;
            any = true;
            znet_ice_agent_poll(a);
            if (znet_ice_agent_state(a) == kZNetIceCompleted)
                znet_ice_agent_freeze(a);
            else
                all_done = false;
        }
        // The hub leaves state 0 only when every guest's agent has completed, so one slow guest
        // holds back the handshake for all. The relay fallback is not applied to hub agents.
        if (any && all_done && s->state == 0) {
            s->state = 1;
            if (!s->ice_connected_ms) s->ice_connected_ms = now;
        }
    }
    if (s->agent) {
        if (s->state != 3) relay_fallback_check(s, now);
        znet_ice_agent_poll(s->agent);
        if (znet_ice_agent_state(s->agent) == kZNetIceCompleted) {
            // With TURN the agent stays open to a relay restart until the
            // peer was heard over it.
            if (s->state == 3 || !znet_ice_agent_has_turn(s->agent) || s->last_rx_ms != 0)
                znet_ice_agent_freeze(s->agent);
            // Only state 0 advances here. The agent stays completed on later pumps, and without
            // this check a session in state 2 or 3 would be thrown back to 1.
            if (s->state == 0) {
                s->state = 1;
                if (!s->ice_connected_ms) s->ice_connected_ms = now;
            }
        }
    }
}

void on_hello(ZNetSession* s, const ZNetMsg& m, const sockaddr_in* src) {
    if (m.seat_count != s->cfg.seat_count) return;
    if (m.version != kZNetWireVersion) {
        if (!s->version_reported) {
            znet_log(
                "zell-net: peer slot %u speaks wire version %u, this build %u — not linking (update both to "
                "the same build)\n",
                m.seat, m.version, kZNetWireVersion);
            s->version_reported = true;
        }
        // Zero in this field means no mismatch was seen, so a peer that reports version 0 is
        // stored as 255. znet_session_peer_wire_version_mismatch turns 255 into -1.
        s->peer_version_seen = m.version ? m.version : 255;
        return;
    }
    if (s->transport.hub_mode && src) znet_transport_bind_seat(&s->transport, m.seat, src);
    if (s->state == 1) s->state = 2;
    // Seat 0 sets the input delay for everyone: it ignores the delay in other seats' HELLOs, and
    // guests ignore every HELLO that is not from seat 0.
    if (s->cfg.local_seat == 0 || m.seat != 0) return;
    if (m.delay < 2 || m.delay > 20 || m.delay == s->delay) return;
    // While running, a new delay is taken over only as long as sim_tick is still 0. Later HELLOs,
    // which also serve as keep-alives, leave the delay alone: at tick 40 with delay 3, a HELLO
    // carrying 5 is ignored and logged once per process.
    if (s->state == 3) {
        if (s->sim_tick == 0) {
            s->delay = m.delay;
            s->cfg.input_delay = m.delay;
        } else {
            static bool reported = false;
            if (!reported) {
                reported = true;
                znet_log("zell-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not adopting\n",
                         s->delay, m.delay);
            }
        }
        return;
    }
    s->delay = m.delay;
    s->cfg.input_delay = m.delay;
    store_neutral_start_frames(s);
}

void on_ready(ZNetSession* s, const ZNetMsg& m, const sockaddr_in* src) {
    // Keeps the index inside the seats that take part in the start. An observer without a relay
    // slot sends seat_count as its seat, so its READY is dropped here and the start doesn't wait
    // for it.
    if (m.seat >= s->cfg.seat_count) return;
    if (s->transport.hub_mode && src) znet_transport_bind_seat(&s->transport, m.seat, src);
    s->ready[m.seat] = 1;
    // A peer sends READY only until it runs, so one that arrives after START suggests that START
    // was lost or is still on its way. It is sent again; a peer already running ignores the
    // duplicate.
    if (s->starter && s->start_sent && s->state == 3 && seat_occupied(s, m.seat)) send_start(s);
}

void on_start(ZNetSession* s, const ZNetMsg& m) {
    // Only the starter sends START; it never takes one.
    if (s->starter) {
        ++s->ignored_commands;
        return;
    }
    // A repeated START must not run enter_running again, which would set sim_tick back to the
    // start tick in the middle of the game.
    if (s->state == 3) return;
    enter_running(s, m.start_tick);
}

void on_bye(ZNetSession* s, const ZNetMsg& m, const sockaddr_in* src) {
    if (m.seat == s->wire_seat) return;
    // On a hub, several guests share one session, so a BYE counts only if it comes from the
    // address bound to the seat it names. Otherwise one guest's datagram could sign off another.
    if (s->transport.hub_mode && !znet_transport_seat_bound_to(&s->transport, m.seat, src)) {
        ++s->ignored_commands;
        return;
    }
    // bye_received is for the whole session and makes znet_session_peer_disconnected true from now
    // on, while gone_mask tells which seat left. A BYE from seat 8, an observer of a full
    // eight-seat session, sets only the first.
    s->bye_received = true;
    if (m.seat <= 7) s->gone_mask |= 1u << m.seat;
}

void pump_recv(ZNetSession* s) {
    const int budget = s->xfer_busy ? kMaxRecvPerPumpBusy : kMaxRecvPerPump;
    for (int i = 0; i < budget; ++i) {
        sockaddr_in src{};
        int present = 0;
        const int n = znet_transport_recv_from(&s->transport, s->rx_buf, sizeof s->rx_buf, &src, &present);
        if (n <= 0) break;
        ZNetMsg& m = s->rx_msg;
        // Datagrams that don't decode or belong to another session still use up the budget, but
        // they leave the liveness times and counters untouched. The pending peer is accepted only
        // after this check, so stray traffic can't become the peer.
        if (znet_proto_decode(s->rx_buf, n, s->cfg.magic, &m) != 0 || m.session_id != s->cfg.session_id)
            continue;
        znet_transport_accept_pending_peer(&s->transport);

        const uint64_t now = now_ms(s);
        s->last_rx_ms = now;
        int sender = -1;
        // START is encoded without a seat and comes from the starter, so it is credited to seat 0.
        // A delay sync refreshes the session's last_rx_ms but no single seat.
        if (m.type == kZNetStart)
            sender = 0;
        else if (m.type != kZNetDelaySync)
            sender = m.seat;
        // Zero is reserved for "never heard", so a clock reading of 0 is stored as 1.
        if (sender >= 0 && sender <= 7 && sender != s->wire_seat) s->seat_rx_ms[sender] = now ? now : 1;
        ++s->datagrams_accepted;

        // These control messages carry the resync epoch that send_raw added. One left over from an
        // earlier epoch is dropped, though it has already counted as a sign of life above.
        if (znet_proto_is_rb_control(m.type) && m.epoch_tag != s->resync_epoch) continue;
        const sockaddr_in* from = present ? &src : nullptr;
        switch (m.type) {
            case kZNetHello:
                on_hello(s, m, from);
                break;
            case kZNetReady:
                on_ready(s, m, from);
                break;
            case kZNetStart:
                on_start(s, m);
                break;
            case kZNetBye:
                on_bye(s, m, from);
                break;
            case kZNetInput:
                on_input(s, m);
                break;
            case kZNetDelaySync:
                on_delay_sync(s, m);
                break;
            case kZNetInputConfirm:
                on_input_confirm(s, m);
                break;
            case kZNetStateBegin:
            case kZNetStateChunk:
            case kZNetStateAck:
            case kZNetStateProbe:
            case kZNetStateProbeReply:
            case kZNetStateProbeDone:
                on_state_message(s, m);
                break;
            default:
                on_side_channel(s, m);
                break;
        }
    }
}

}  // namespace

namespace znet_detail {

// The timers in this code subtract unsigned times, so a clock supplied by the caller must not run
// backwards: a small step back would wrap into a huge elapsed time.
uint64_t now_ms(const ZNetSession* s) {
    return s->cb.clock ? s->cb.clock(s->cb.user) : znet_os_monotonic_ms();
}

bool seat_occupied(const ZNetSession* s, int seat) {
    return seat >= 0 && seat < s->cfg.seat_count && (s->occupied & (1u << seat));
}

// The send time and counter are updated before the transport is called, so they record attempts,
// not deliveries.
void send_raw(ZNetSession* s, const uint8_t* data, int len) {
    if (!s || !data || len <= 0) return;
    const uint64_t now = now_ms(s);
    s->last_send_ms = now ? now : 1;
    ++s->datagrams_sent;
    keepalive_note_send(s);
    // The message type is read from bytes 4 and 5, low byte first: 0x12 0x01 gives 0x0112. A
    // datagram too short to hold it counts as type 0.
    const int type = len >= 6 ? (data[4] | (data[5] << 8)) : 0;
    if (znet_proto_is_rb_control(type) && len > 13) {
        uint8_t tagged[kZNetMaxDatagram];
        // Tagging needs two more bytes and the caller's buffer is const, so the message is tagged
        // in a local copy. One that would outgrow the datagram limit is dropped rather than sent
        // without its epoch.
        if (len + 2 > kZNetMaxDatagram) return;
        memcpy(tagged, data, static_cast<size_t>(len));
        const int n = znet_proto_tag_rb_epoch(tagged, len, sizeof tagged, s->resync_epoch);
        if (n > 0) znet_transport_send(&s->transport, tagged, n);
        return;
    }
    znet_transport_send(&s->transport, data, len);
}

// Input sampled at the first tick applies only after the delay, so the ticks before it get empty
// frames. Frames already present are kept: if the delay grows from 2 to 4 and ticks 0 and 1 are
// stored, only 2 and 3 are added.
void store_neutral_start_frames(ZNetSession* s) {
    for (uint32_t t = 0; t < s->delay; ++t) {
        if (znet_ring_get(&s->local, t, nullptr)) continue;
        ZNetWireFrame f{};
        f.tick = t;
        f.valid = 1;
        znet_ring_store(&s->local, &f);
    }
}

}  // namespace znet_detail

void znet_ring_clear(ZNetInputRing* ring) {
    if (ring) memset(ring, 0, sizeof *ring);
}

void znet_ring_store(ZNetInputRing* ring, const ZNetWireFrame* frame) {
    if (!ring || !frame || !frame->valid) return;
    // A newer tick overwrites whatever shares its slot, without a check, so the ring holds only a
    // limited window of recent ticks.
    ring->slots[frame->tick % kZNetRingSlots] = *frame;
}

bool znet_ring_get(const ZNetInputRing* ring, uint32_t tick, ZNetWireFrame* out) {
    if (!ring) return false;
    const ZNetWireFrame& f = ring->slots[tick % kZNetRingSlots];
    // The stored tick must match as well, because a slot may hold a frame from another lap. In a
    // ring of 64 slots, ticks 5 and 69 would share slot 5.
    if (!f.valid || f.tick != tick) return false;
    if (out) *out = f;
    return true;
}

// Scans all slots. A result of 0 can mean an empty ring or a ring whose highest tick is 0;
// znet_ring_get tells the two apart.
uint32_t znet_ring_highest_valid(const ZNetInputRing* ring) {
    if (!ring) return 0;
    uint32_t best = 0;
    for (const ZNetWireFrame& f : ring->slots)
        if (f.valid && f.tick > best) best = f.tick;
    return best;
}

ZNetSession* znet_session_create(const ZNetSessionConfig* config, const ZNetSessionCallbacks* callbacks) {
    if (!config || !callbacks || !callbacks->sample_local_input || !callbacks->publish_inputs) return nullptr;
    const int n = config->seat_count;
    if (n < 2 || n > 8 || config->local_seat > n) return nullptr;
    // A local seat equal to seat_count marks an observer, one past the last player. Its relay slot
    // may not be a guest seat from 1 to seat_count - 1, as it would then speak on the wire as that
    // player.
    const bool observer = config->local_seat == n;
    if (observer && config->relay_slot >= 1 && config->relay_slot < n) return nullptr;
    // The zeroed memory already means state 0, no valid ring frames and no peer heard. The lines
    // below set the fields that need something else.
    auto* s = static_cast<ZNetSession*>(calloc(1, sizeof(ZNetSession)));
    if (!s) return nullptr;
    s->cfg = *config;
    s->cb = *callbacks;
    const uint32_t all = (1u << n) - 1;
    // A mask of 0 means all seats are occupied, and bits beyond the seat count are cut off: with 4
    // seats, 0x13 becomes 0x03.
    s->occupied = config->occupied_mask ? (config->occupied_mask & all) : all;
    s->wire_seat = config->relay_slot ? config->relay_slot : config->local_seat;
    s->observer = observer;
    s->starter = !observer && config->local_seat == 0;
    s->delay = config->input_delay;
    s->last_take_seat = -1;
    s->taken = -1;
    s->rb_peer_slot = -1;
    // The callbacks must be copied before this line, because now_ms reads the clock from them.
    s->created_ms = now_ms(s);
    znet_transport_init(&s->transport);
    s->peer_ack = kNone;
    for (int i = 0; i < 8; ++i) {
        s->contiguous[i] = kNone;
        s->acked_by[i] = kNone;
        // Hub agents are given the address of these bridges as their user pointer, so the bridges
        // live inside the session and last as long as it does.
        s->hub_bridge[i].session = s;
        s->hub_bridge[i].seat = i;
    }
    return s;
}

void znet_session_destroy(ZNetSession* s) {
    if (!s) return;
    // The keep-alive thread works on this session, so it stops before anything is released. The
    // transport goes before the agents it points to, and the session memory goes last.
    znet_session_keepalive_stop(s);
    state_release_all(s);
    znet_transport_shutdown(&s->transport);
    destroy_agents(s);
    free(s);
}

int znet_session_start_lan(ZNetSession* s, const char* bind, const char* peer) {
    znet_session_keepalive_stop(s);
    if (!s || znet_transport_start_lan(&s->transport, bind, peer) != 0) return -1;
    // UDP needs no connection phase, so the session goes straight to state 1. Clearing
    // last_hello_ms makes the first HELLO due at once.
    s->state = 1;
    s->last_hello_ms = 0;
    return 0;
}

int znet_session_start_lan_hub(ZNetSession* s, const char* bind) {
    znet_session_keepalive_stop(s);
    if (!s || znet_transport_start_lan_hub(&s->transport, bind) != 0) return -1;
    znet_transport_set_filter(&s->transport, s->cfg.magic, s->cfg.session_id);
    s->state = 1;
    s->last_hello_ms = 0;
    return 0;
}

int znet_session_start_ice(ZNetSession* s, const ZNetIceConfig* config) {
    znet_session_keepalive_stop(s);
    if (!s || !config) return -1;
    destroy_agents(s);
    ZNetIceAgent* a = znet_ice_agent_create(config, ice_emit_bridge, s);
    if (!a) {
        // The old agents are already destroyed, so the transport is reset to drop its pointer to
        // them.
        reset_transport(s);
        return -1;
    }
    attach_single_agent(s, a);
    s->ice_start_ms = now_ms(s);
    s->ice_connected_ms = 0;
    s->state = 0;
    // If gathering can't start, the agent stays attached to the session and is freed by the next
    // start or by znet_session_destroy.
    if (znet_ice_agent_start_gathering(a) != 0) return -1;
    return 0;
}

int znet_session_start_ice_hub(ZNetSession* s, const ZNetIceConfig* config, uint32_t guest_seat_mask) {
    znet_session_keepalive_stop(s);
    // Guests may use seats 1 to 7 only, as seat 0 is the hub: 0x06 asks for seats 1 and 2, while
    // 0x01 is refused.
    if (!s || !config || guest_seat_mask == 0 || (guest_seat_mask & ~0xFEu)) return -1;
    destroy_agents(s);
    reset_transport(s);
    bool ok = true;
    for (int i = 1; i < 8 && ok; ++i) {
        if (!(guest_seat_mask & (1u << i))) continue;
        s->hub_agents[i] = znet_ice_agent_create(config, ice_hub_emit_bridge, &s->hub_bridge[i]);
        ok = s->hub_agents[i] != nullptr;
    }
    // The agents are all created before the transport gets the array, and gathering starts last. A
    // failure at any step tears everything down, so the hub never runs with part of its guests.
    ok = ok &&
         znet_transport_start_ice_hub(&s->transport, ice_send_bridge, ice_recv_bridge, s->hub_agents) == 0;
    if (ok) {
        s->hub_mask = guest_seat_mask;
        s->ice_start_ms = now_ms(s);
        s->ice_connected_ms = 0;
        for (int i = 1; i < 8 && ok; ++i)
            if (s->hub_agents[i]) ok = znet_ice_agent_start_gathering(s->hub_agents[i]) == 0;
    }
    if (!ok) {
        destroy_agents(s);
        reset_transport(s);
        return -1;
    }
    s->state = 0;
    return 0;
}

int znet_session_start_ice_hub_adopt(ZNetSession* s, const ZNetHubAgentEntry* entries, int count) {
    znet_session_keepalive_stop(s);
    if (!s || !entries || count < 1 || count > 7) return -1;
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        const int seat = entries[i].seat;
        // All entries are checked before the old links are touched, so a bad list leaves the
        // current agents in place. The mask catches a seat listed twice.
        if (seat < 1 || seat > 7 || !entries[i].agent || (mask & (1u << seat)) ||
            znet_ice_agent_state(entries[i].agent) != kZNetIceCompleted)
            return -1;
        mask |= 1u << seat;
    }
    destroy_agents(s);
    reset_transport(s);
    for (int i = 0; i < count; ++i) {
        const int seat = entries[i].seat;
        s->hub_agents[seat] = entries[i].agent;
        // The agent was set up elsewhere with its own callback target, so its signals are
        // redirected to this session's bridge for the seat.
        znet_ice_agent_set_emit(entries[i].agent, ice_hub_emit_bridge, &s->hub_bridge[seat]);
        znet_ice_agent_freeze(entries[i].agent);
    }
    if (znet_transport_start_ice_hub(&s->transport, ice_send_bridge, ice_recv_bridge, s->hub_agents) != 0) {
        // The pointers are dropped without destroying the agents, so after a failure they still
        // belong to the caller.
        for (int i = 1; i < 8; ++i) s->hub_agents[i] = nullptr;
        return -1;
    }
    s->hub_mask = mask;
    s->ice_start_ms = now_ms(s);
    s->ice_connected_ms = 0;
    clear_last_heard(s);
    // The adopted agents are complete, yet the session starts in state 0; the next pump_ice sees
    // them done, moves it to 1 and stamps the connection time.
    s->state = 0;
    return 0;
}

int znet_session_adopt_ice_agent(ZNetSession* s, ZNetIceAgent* agent) {
    znet_session_keepalive_stop(s);
    if (!s || !agent || znet_ice_agent_state(agent) != kZNetIceCompleted) return -1;
    destroy_agents(s);
    attach_single_agent(s, agent);
    znet_ice_agent_freeze(agent);
    znet_ice_agent_set_emit(agent, ice_emit_bridge, s);
    s->ice_start_ms = now_ms(s);
    s->ice_connected_ms = 0;
    clear_last_heard(s);
    s->state = 0;
    return 0;
}

void znet_session_push_signal(ZNetSession* s, const ZNetSignal* signal) {
    if (s && s->agent && signal) znet_ice_agent_push_signal(s->agent, signal);
}

int znet_session_push_signal_from(ZNetSession* s, int seat, const ZNetSignal* signal) {
    if (!s || !signal || seat < 1 || seat > 7 || !s->hub_agents[seat]) return -1;
    znet_ice_agent_push_signal(s->hub_agents[seat], signal);
    return 0;
}

void znet_session_pump(ZNetSession* s) {
    if (!s) return;
    // Time this side did not listen (its process stalled) is no silence of
    // the peers: what they sent meanwhile waits in the socket, or in the
    // link simulator's delay.
    const uint64_t t0 = now_ms(s);
    if (s->last_pump_ms && t0 > s->last_pump_ms + kDeafGapMs) {
        const uint64_t gap = t0 - s->last_pump_ms;
        if (gap >= kStallNoteMs)
            znet_log(
                "znet: this side went %llu ms without servicing its session (sim tick %u); its keep-alive "
                "thread has sent %u datagram(s) and passed on %u of its guests' in all\n",
                static_cast<unsigned long long>(gap), s->sim_tick, znet_session_keepalives_sent(s),
                znet_session_keepalive_relayed(s));
        // Moves the last-heard times forward by the gap. A seat heard at 1000, with pumps at 1100
        // and 5100, moves to 5000, so its age is 100 ms and not 4100. The limit t0 keeps a seat
        // heard during the last pump from landing in the future, and never-heard seats stay at 0.
        for (uint64_t& rx : s->seat_rx_ms)
            if (rx) rx = std::min(rx + gap, t0);
        if (s->last_rx_ms) s->last_rx_ms = std::min(s->last_rx_ms + gap, t0);
    }
    s->last_pump_ms = t0;
    pump_ice(s, t0);
    pump_recv(s);
    // The clock is read again because receiving may have sent something and stamped last_send_ms
    // later than t0; subtracting from the older value would wrap around.
    const uint64_t now = now_ms(s);

    if (s->state == 1 && now - s->last_hello_ms >= kHelloEveryMs) send_hello(s, now);

    if (s->state == 1 || s->state == 2) {
        if (!s->first_ready_sent || now - s->last_ready_ms >= kReadyEveryMs) {
            uint8_t buf[32];
            const int n =
                znet_proto_encode_ready(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat);
            if (n > 0) send_raw(s, buf, n);
            s->first_ready_sent = true;
            s->last_ready_ms = now;
        }
        // The local seat never receives its own READY, so it is marked here. An observer has no
        // seat in the start and is left out.
        if (!s->observer) s->ready[s->cfg.local_seat] = 1;
        // START goes out once from here and the starter runs at tick 0 right away, without waiting
        // for an answer. Peers that missed it get it again through on_ready.
        if (s->starter && !s->start_sent && all_occupied_ready(s)) {
            send_start(s);
            s->start_sent = true;
            enter_running(s, 0);
        }
    }

    // While running, a link that carries nothing else for a while carries a
    // keep-alive, so that silence always means a lost peer.
    if (s->state == 3 && now - s->last_hello_ms >= kKeepAliveEveryMs &&
        (s->suppress || s->xfer_busy || now - s->last_send_ms >= kKeepAliveEveryMs))
        send_hello(s, now);

    send_input_bundle(s);
    flush_confirms(s);
    state_pump(s);

    // The pending delay change is repeated every 50 ms until the flag is cleared, so a lost
    // datagram only postpones it.
    if (s->state == 3 && s->pending_delay && now - s->last_delay_sync_ms >= kDelaySyncEveryMs)
        emit_delay_sync(s, s->pending_delay_value, s->pending_apply_tick);
    keepalive_sync(s);
}

int znet_session_wait_recv(ZNetSession* s, int ms) {
    if (!s) return 0;
    // Only plain UDP has a single socket to wait on. Other transports sleep for the whole time and
    // return 0, so 0 doesn't prove that nothing arrived and the caller should pump anyway.
    if (s->transport.kind == kZNetTransportUdp)
        return znet_os_poll_recv(s->transport.socket, ms) == 1 ? 1 : 0;
    if (ms > 0) znet_os_sleep_micros(static_cast<uint64_t>(ms) * 1000u);
    return 0;
}

int znet_session_send_bye(ZNetSession* s) {
    if (!s || s->transport.kind == kZNetTransportNone) return -1;
    uint8_t buf[32];
    const int n = znet_proto_encode_bye(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat);
    if (n <= 0) return -1;
    // Goes straight to the transport instead of through send_raw, so the send counter and
    // last_send_ms don't change. The result is 0 even if the transport couldn't send.
    for (int i = 0; i < kByeRepeats; ++i) znet_transport_send(&s->transport, buf, n);
    return 0;
}

namespace {

// Never heard from, but the handshake is under way or over: silence counts
// only after max(90 s, 60 x timeout) since creation.
bool silent_past_cutoff(const ZNetSession* s, uint64_t now, uint32_t timeout_ms) {
    // A timeout of 1000 ms gives 60000 and is raised to 90000, while 2000 ms gives 120000. The
    // 64-bit factor keeps a large timeout from overflowing.
    const uint64_t cutoff = std::max<uint64_t>(kSilentCutoffMs, 60ull * timeout_ms);
    return now > s->created_ms && now - s->created_ms > cutoff;
}

// A stamp taken just after now would make the unsigned difference wrap, so it counts as age 0.
uint64_t age(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

bool znet_session_peer_disconnected(ZNetSession* s, uint32_t timeout_ms) {
    if (!s) return false;
    // A BYE counts whatever the timeout; a timeout of 0 turns off only the check for silence.
    if (s->bye_received) return true;
    if (timeout_ms == 0) return false;
    const uint64_t now = now_ms(s);
    if (s->last_rx_ms != 0 || (s->state != 1 && s->state != 3)) return age(now, s->last_rx_ms) >= timeout_ms;
    return silent_past_cutoff(s, now, timeout_ms);
}

bool znet_session_peer_slot_disconnected(ZNetSession* s, int seat, uint32_t timeout_ms) {
    if (!s || seat < 0 || seat >= s->cfg.seat_count || seat == s->cfg.local_seat || !seat_occupied(s, seat))
        return false;
    if (s->gone_mask & (1u << seat)) return true;
    if (timeout_ms == 0) return false;
    const uint64_t now = now_ms(s);
    if (s->seat_rx_ms[seat]) return age(now, s->seat_rx_ms[seat]) >= timeout_ms;
    // A seat that was never heard can time out only in states 1 and 3, so a guest whose ICE link
    // is still being built is not reported as lost.
    return (s->state == 1 || s->state == 3) && silent_past_cutoff(s, now, timeout_ms);
}

uint32_t znet_session_disconnected_peers(ZNetSession* s, uint32_t timeout_ms) {
    if (!s) return 0;
    uint32_t mask = 0;
    for (int i = 0; i < s->cfg.seat_count; ++i)
        if (znet_session_peer_slot_disconnected(s, i, timeout_ms)) mask |= 1u << i;
    return mask;
}

// True only after a BYE from that seat; silence, however long, doesn't count here.
bool znet_session_peer_gone(ZNetSession* s, int seat) {
    return s && seat >= 0 && seat < 8 && seat != s->cfg.local_seat && (s->gone_mask & (1u << seat));
}

uint32_t znet_session_peer_gone_mask(ZNetSession* s) { return s ? s->gone_mask : 0; }

// Returns -1 for a seat never heard, which keeps it apart from 0, a seat heard just now.
int64_t znet_session_peer_rx_age_ms(ZNetSession* s, int seat) {
    if (!s || seat < 0 || seat >= s->cfg.seat_count || seat == s->cfg.local_seat || !s->seat_rx_ms[seat])
        return -1;
    return static_cast<int64_t>(age(now_ms(s), s->seat_rx_ms[seat]));
}

void znet_session_touch_peer_liveness(ZNetSession* s) {
    if (!s) return;
    const uint64_t now = now_ms(s);
    for (int i = 0; i < s->cfg.seat_count; ++i) {
        if (i == s->cfg.local_seat || !seat_occupied(s, i) || (s->gone_mask & (1u << i))) continue;
        // Seats never heard get a time too, so from now on the plain timeout applies to them
        // instead of the long cutoff. Seats that said BYE are skipped and stay gone.
        s->seat_rx_ms[i] = now ? now : 1;
    }
    if (!s->bye_received) s->last_rx_ms = now;
}

int znet_session_local_slot(const ZNetSession* s) { return s ? s->cfg.local_seat : -1; }
bool znet_session_is_observer(const ZNetSession* s) { return s && s->observer; }
uint32_t znet_session_sim_tick(const ZNetSession* s) { return s ? s->sim_tick : 0; }
bool znet_session_is_running(const ZNetSession* s) { return s && s->state == 3; }

int znet_session_peer_wire_version_mismatch(const ZNetSession* s) {
    if (!s || s->peer_version_seen == 0) return 0;
    return s->peer_version_seen == 255 ? -1 : s->peer_version_seen;
}
