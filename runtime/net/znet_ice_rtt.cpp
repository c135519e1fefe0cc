// The ICE round-trip probe: an agent of its own towards one lobby peer, the
// controlling side pinging every 250 ms with "ZNETIR2" datagrams, the RTT
// kept as the smallest sample with the peer's waiting time removed, and one
// fallback to forced relay when a TURN-capable agent has not connected.

#include <cstdio>
#include <cstring>
#include <new>

#include "net/znet_nat_clock.h"
#include "net/znet_rtt_probe.h"

namespace {

// Drives one agent through a replaceable table of functions and measures the round trip over its
// selected pair. After open, the caller passes in signals and must keep calling pump, which polls
// the agent, decides on the relay fallback, answers pings, turns pongs into samples and sends
// pings. The readers for round trip, sample count and path return what the last pump left, while
// the state reader asks the agent. Nothing here locks, so calls on one probe must not overlap.
constexpr char kIceRttTag[] = "ZNETIR2";
constexpr uint64_t kRttPingEveryMs = 250;
constexpr uint64_t kRelayFallbackMs = 3500;

// Filled by position, so the order must follow the members of ZNetIceRttAgentOps.
const ZNetIceRttAgentOps kRealAgent = {
    znet_ice_agent_create,   znet_ice_agent_destroy,        znet_ice_agent_start_gathering,
    znet_ice_agent_poll,     znet_ice_agent_push_signal,    znet_ice_agent_state,
    znet_ice_agent_send,     znet_ice_agent_recv_at,        znet_ice_agent_selected_info,
    znet_ice_agent_has_turn, znet_ice_agent_is_force_relay, znet_ice_agent_restart_force_relay,
};

const ZNetIceRttAgentOps* g_ops = &kRealAgent;

bool live(uint32_t state) { return state == kZNetIceConnected || state == kZNetIceCompleted; }

void set_path(char (&path)[16], const char* text) { std::snprintf(path, sizeof path, "%s", text); }

// "<number>[ <number>]" after the kind letter: false unless the first is
// decimal; the second is 0 when absent.
bool parse_numbers(const char* s, uint64_t* a, uint64_t* b) {
    if (*s < '0' || *s > '9') return false;
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // The limit leaves room for one more digit: v * 10 + 9 still fits in 64 bits.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(*s - '0');
    }
    *a = v;
    *b = 0;
    if (*s == ' ') {
        ++s;
        uint64_t w = 0;
        bool any = false;
        for (; *s >= '0' && *s <= '9'; ++s) {
            if (w > (UINT64_MAX - 9) / 10) return false;
            w = w * 10 + static_cast<uint64_t>(*s - '0');
            any = true;
        }
        // A blank with no digits after it leaves the second number at 0.
        if (any) *b = w;
    }
    return true;
}

}  // namespace

struct ZNetIceRtt {
    ZNetIceAgent* agent = nullptr;
    ZNetIceEmitFn emit = nullptr;
    void* user = nullptr;
    uint32_t pinger = 0;
    int32_t rtt = -1;
    int32_t samples = 0;
    uint64_t next_ping = 0;
    uint64_t start = 0;
    uint32_t fallback_tried = 0;
    char path[16] = "pending";
};

// Null restores the real agent. Switch while no probe is open, since an agent made by one table
// would otherwise be used and destroyed through another.
void znet_ice_rtt_set_agent_ops(const ZNetIceRttAgentOps* ops) { g_ops = ops ? ops : &kRealAgent; }

int znet_ice_rtt_open(ZNetIceRtt** out, const ZNetIceConfig* config, ZNetIceEmitFn emit, void* user) {
    if (!out || !config) return -1;
    *out = nullptr;
    auto* p = new (std::nothrow) ZNetIceRtt;
    if (!p) return -1;
    p->agent = g_ops->create(config, emit, user);
    // Nothing is handed out on failure: the agent, if made, is destroyed, and *out stays null.
    if (!p->agent || g_ops->start_gathering(p->agent) != 0) {
        if (p->agent) g_ops->destroy(p->agent);
        delete p;
        return -1;
    }
    p->emit = emit;
    p->user = user;
    p->pinger = config->controlling ? 1 : 0;
    p->start = znet_nat_now_ms();
    *out = p;
    return 0;
}

void znet_ice_rtt_close(ZNetIceRtt** probe) {
    if (!probe || !*probe) return;
    if ((*probe)->agent) g_ops->destroy((*probe)->agent);
    delete *probe;
    *probe = nullptr;
}

void znet_ice_rtt_push_signal(ZNetIceRtt* probe, const ZNetSignal* signal) {
    if (!probe || !probe->agent || !signal) return;
    g_ops->push_signal(probe->agent, signal);
}

void znet_ice_rtt_pump(ZNetIceRtt* p) {
    if (!p || !p->agent) return;
    g_ops->poll(p->agent);
    uint32_t state = g_ops->state(p->agent);
    uint64_t now = znet_nat_now_ms();

    // The relay fallback applies while the agent is not live, has TURN and is not already forced
    // to relay. A failure seen in this phase is reported without trying the restart.
    if (!p->fallback_tried && !g_ops->is_force_relay(p->agent) && g_ops->has_turn(p->agent) && !live(state)) {
        if (state == kZNetIceFailed) {
            set_path(p->path, "failed");
            return;
        }
        if (now - p->start < kRelayFallbackMs) return;
        // Set before the restart, so a restart that fails is not tried again on later pumps.
        p->fallback_tried = 1;
        if (g_ops->restart_force_relay(p->agent) == 0) {
            // Samples from before the restart would describe another path, so the measurement
            // begins anew.
            p->start = now;
            p->rtt = -1;
            p->samples = 0;
            set_path(p->path, "pending");
        }
        g_ops->poll(p->agent);
        state = g_ops->state(p->agent);
    }
    if (!live(state)) {
        if (state == kZNetIceFailed) set_path(p->path, "failed");
        return;
    }

    char kind[16] = "";
    g_ops->selected_info(p->agent, kind, sizeof kind, nullptr, 0, nullptr, 0);
    set_path(p->path, kind);
    for (;;) {
        char buf[64];  // 63 bytes and a terminator
        int len = 0;
        uint64_t at = 0;
        if (g_ops->recv_at(p->agent, buf, 63, &len, &at) != 0) break;
        // The tag fills bytes 0 to 6 and the kind letter is byte 7, so a usable datagram has at
        // least 8 bytes; the number starts at byte 8.
        if (len <= 7 || len > 63 || std::memcmp(buf, kIceRttTag, 7) != 0) continue;
        buf[len] = '\0';
        uint64_t number = 0, second = 0;
        if (!parse_numbers(buf + 8, &number, &second)) continue;
        if (buf[7] == 'P') {
            // A datagram can arrive after now was read, which would wrap the subtraction; it
            // counts as no wait.
            const uint64_t waited = at > now ? 0 : now - at;
            char pong[64];
            const int n =
                std::snprintf(pong, sizeof pong, "%s%c%llu %u", kIceRttTag, 'Q',
                              static_cast<unsigned long long>(number), static_cast<unsigned>(waited));
            if (n > 0 && n < static_cast<int>(sizeof pong)) g_ops->send(p->agent, pong, n);
        } else if (buf[7] == 'Q') {
            // The ping's own stamp comes back in the pong, so both times are from this side's
            // clock. A ping stamped 1000 whose pong arrives at 1080 and reports 30 ms of waiting
            // gives raw 80 and a sample of 50. Stamps from the future and round trips of a minute
            // or more are dropped.
            if (at < number) continue;
            const uint64_t raw = at - number;
            if (raw > 59999) continue;
            const uint64_t sample = second >= raw ? 0 : raw - second;
            if (p->rtt < 0 || sample < static_cast<uint64_t>(p->rtt)) p->rtt = static_cast<int32_t>(sample);
            ++p->samples;
        }
    }
    if (p->pinger && now >= p->next_ping) {
        char ping[64];
        // Read afresh, so time spent draining datagrams above is not counted in the round trip.
        const uint64_t stamp = znet_nat_now_ms();
        const int n = std::snprintf(ping, sizeof ping, "%s%c%llu %u", kIceRttTag, 'P',
                                    static_cast<unsigned long long>(stamp), 0u);
        if (n > 0 && n < static_cast<int>(sizeof ping)) g_ops->send(p->agent, ping, n);
        p->next_ping = now + kRttPingEveryMs;
    }
}

uint32_t znet_ice_rtt_state(const ZNetIceRtt* probe) {
    return probe && probe->agent ? g_ops->state(probe->agent) : 0;
}

int znet_ice_rtt_ms(const ZNetIceRtt* probe) { return probe ? probe->rtt : -1; }

int znet_ice_rtt_samples(const ZNetIceRtt* probe) { return probe ? probe->samples : 0; }

void znet_ice_rtt_selected_path(const ZNetIceRtt* probe, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    // An empty path means the agent named no kind, and reads as "pending".
    const char* text = !probe ? "none" : (probe->path[0] ? probe->path : "pending");
    std::snprintf(out, capacity, "%s", text);
}
