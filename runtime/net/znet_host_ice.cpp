// The host ICE hub: entries per peer with their agents and ICE generations,
// the lobby signal rules, the ping exchange on completed agents, and the
// guest side's path reports and restarts.

#include "net/znet_host_ice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "net/znet_os.h"
#include "net/znet_text_copy.h"

namespace {

// Keeps one ICE agent per room peer, driven by repeated calls of znet_host_ice_update: it drops
// peers that left, builds agents for new ones, replays signals held for them, then polls, pings
// and, on a guest, applies the path rules. Lobby signals enter through znet_host_ice_push_signal
// and go to the agent or, before its entry is ready, to the hold; the agents' own signals leave
// through emit_cb. A generation number ties both directions to one build of an agent. A completed
// agent can be taken out of the hub by the caller, who then owns it.
constexpr uint64_t kHoldMaxAgeMs = 30000;
constexpr uint64_t kPingEveryMs = 1000;
constexpr uint64_t kDirectReReportMs = 45000;
constexpr uint64_t kStallMs = 25000;
constexpr uint64_t kRetryMs = 20000;
constexpr uint64_t kPongMaxMs = 59999;
constexpr char kPingTag[] = "ZNETHP1";
constexpr size_t kPingTagLen = 7;
// No public STUN server is built in; one comes from the caller's settings.
constexpr char kBuiltInStunHost[] = "";
constexpr uint16_t kBuiltInStunPort = 19302;

}  // namespace

// One peer and its agent. The agent's callback holds a pointer to this struct, so an entry must
// stay at its place in the hub's array while the agent lives; a moved entry would leave the
// callback with a stale address.
struct ZNetHostIcePeer {
    uint32_t in_use;
    ZNetHostIce* hub;
    char name[64];
    int32_t seat;
    int32_t local_seat;
    ZNetIceAgent* agent;
    // Number of the current agent build, sent with each signal in both directions. 0 means none
    // agreed yet, as on the host until a guest's first description arrives; a guest starts at 1.
    uint32_t generation;
    uint64_t built_at;
    char path[8];
    uint64_t re_report_at;
    uint64_t retry_at;
    int32_t rtt;
    uint64_t next_ping_at;
};

struct ZNetHostIce {
    uint32_t mode;
    ZNetHostIcePeer entries[kZNetHostIceEntries];
    ZNetSigHold hold;
    ZNetHostIceSendSignalFn send_signal;
    ZNetHostIceSendTextFn send_text;
    void* user;
    uint32_t stun_override;
    char stun_host[128];
    uint16_t stun_port;
    char bind_address[64];
    char host_name[64];
    uint32_t rejected;
    uint32_t path_reports;
    char last_path[8];
    uint64_t (*clock)(void*);
    void* clock_user;
};

namespace {

uint64_t now_of(const ZNetHostIce* h) { return h->clock ? h->clock(h->clock_user) : znet_os_monotonic_ms(); }

using znet_text::copy_text;

void clear_entry(ZNetHostIcePeer& e) {
    if (e.agent) znet_ice_agent_destroy(e.agent);
    std::memset(&e, 0, sizeof e);
}

void clear_all(ZNetHostIce* h) {
    for (auto& e : h->entries) clear_entry(e);
    znet_sig_hold_clear(&h->hold);
}

ZNetHostIcePeer* find_entry(ZNetHostIce* h, const char* name) {
    for (auto& e : h->entries)
        if (e.in_use && std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// Passes the agent's description, candidates and gathering-done to the
// lobby once the entry knows its generation.
void emit_cb(const ZNetSignal* s, void* user) {
    auto* e = static_cast<ZNetHostIcePeer*>(user);
    if (!s || !e || !e->hub || e->generation == 0) return;
    if (s->type != 1 && s->type != 3 && s->type != 5) return;
    // Types 1, 3 and 5 leave as codes 131, 133 and 135; znet_host_ice_push_signal on the receiving
    // side turns them into types 2, 4 and 5.
    if (e->hub->send_signal)
        e->hub->send_signal(e->name, int(130 + s->type), int(e->generation), s->text, e->hub->user);
}

// Replaces the entry's agent and resets the path, retry and ping state, which belonged to the old
// connection. The generation is left to the caller. On failure the entry has no agent and -1 is
// returned.
int peer_build_agent(ZNetHostIce* h, ZNetHostIcePeer& e, bool controlling) {
    if (e.agent) znet_ice_agent_destroy(e.agent);
    e.agent = nullptr;
    ZNetIceConfig c{};
    if (!h->stun_override) {
        c.stun_host = kBuiltInStunHost;
        c.stun_port = kBuiltInStunPort;
    } else if (h->stun_host[0]) {
        c.stun_host = h->stun_host;
        c.stun_port = h->stun_port ? h->stun_port : kZNetDefaultStunTurnPort;
    }
    c.bind_address = h->bind_address[0] ? h->bind_address : nullptr;
    c.controlling = controlling ? 1 : 0;
    e.agent = znet_ice_agent_create(&c, emit_cb, &e);
    if (!e.agent) return -1;
    e.built_at = now_of(h);
    e.path[0] = '\0';
    e.re_report_at = e.retry_at = 0;
    e.rtt = -1;
    e.next_ping_at = 0;
    if (znet_ice_agent_start_gathering(e.agent) != 0) {
        znet_ice_agent_destroy(e.agent);
        e.agent = nullptr;
        return -1;
    }
    return 0;
}

// Rules 4 to 6 of a signal for an entry with an agent.
void apply_signal(ZNetHostIce* h, ZNetHostIcePeer& e, const ZNetSignal& s) {
    // On the host a description (type 2) chooses the generation. With generation 0 and flag 1 the
    // waiting agent is kept and takes 1; with generation 1 and flag 2 the guest has restarted, so
    // a new agent is built before 2 is taken; flag 1 again is a repeat and is dropped.
    if (h->mode == 1 && s.type == 2) {
        if (s.flag == 0 || s.flag == e.generation) return;
        if (e.generation != 0 && peer_build_agent(h, e, false) != 0) return;
        e.generation = s.flag;
    } else if (s.flag != e.generation) {
        return;
    }
    if (e.agent && !znet_ice_agent_is_frozen(e.agent)) znet_ice_agent_push_signal(e.agent, &s);
}

void send_path(ZNetHostIce* h, ZNetHostIcePeer& e, const char* path, const char* ice, uint64_t now) {
    if (!h->send_text) return;
    char text[96];
    if (ice)
        std::snprintf(text, sizeof text, "{\"op\":\"path_report\",\"path\":\"%s\",\"ice\":\"%s\"}", path,
                      ice);
    else
        std::snprintf(text, sizeof text, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
    // The state below changes after a successful send, so a "direct" report that could not be sent
    // is tried again at the next update.
    if (h->send_text(text, h->user) != 0) return;
    ++h->path_reports;
    copy_text(h->last_path, sizeof h->last_path, path);
    copy_text(e.path, sizeof e.path, path);
    if (std::strcmp(path, "direct") == 0) e.re_report_at = now + kDirectReReportMs;
}

// Guest side. A completed agent is reported as "direct" and again every 45 seconds. One that
// failed, or has not completed more than 25 seconds after its build, is reported as "fail" and
// rebuilt 20 seconds later; an agent that stalls from the start is thus replaced about 45 seconds
// after it was built. If it completes during that wait, the first branch returns before the
// rebuild.
void path_rules(ZNetHostIce* h, ZNetHostIcePeer& e, uint64_t now) {
    if (!e.agent) return;
    const uint32_t st = znet_ice_agent_state(e.agent);
    if (st == kZNetIceCompleted) {
        if (std::strcmp(e.path, "direct") == 0 && now < e.re_report_at) return;
        char kind[16];
        znet_ice_agent_selected_info(e.agent, kind, sizeof kind, nullptr, 0, nullptr, 0);
        const bool direct_kind = std::strcmp(kind, "host") == 0 || std::strcmp(kind, "srflx") == 0 ||
                                 std::strcmp(kind, "prflx") == 0;
        send_path(h, e, "direct", direct_kind ? kind : nullptr, now);
        return;
    }
    if (st != kZNetIceFailed && now - e.built_at <= kStallMs) return;
    if (e.retry_at) {
        if (now < e.retry_at) return;
        // The new description already carries the next generation.
        const uint32_t before = e.generation;
        // The generation travels in 8 bits and 0 means none, so it runs from 1 to 255 and then
        // back to 1. A failed build puts the old number back.
        e.generation = before >= 255 ? 1 : before + 1;
        if (peer_build_agent(h, e, true) != 0) e.generation = before;
        return;
    }
    if (std::strcmp(e.path, "fail") != 0) send_path(h, e, "fail", nullptr, now);
    e.retry_at = now + kRetryMs;
}

// Reads a decimal number; false when there is none.
bool read_number(const char*& p, const char* end, uint64_t* out) {
    if (p >= end || *p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') v = v * 10 + uint64_t(*p++ - '0');
    *out = v;
    return true;
}

// Empties the agent's receive queue, answering pings and taking pongs into the entry's round-trip
// time, then sends a ping of its own at most once a second. The ping carries the local send time,
// which the other side returns unchanged, so the two clocks need not agree.
void serve_completed(ZNetHostIcePeer& e, uint64_t now) {
    znet_ice_agent_freeze(e.agent);
    uint8_t buf[63];
    int n = 0;
    uint64_t at = 0;
    char reply[64];
    while (znet_ice_agent_recv_at(e.agent, buf, sizeof buf, &n, &at) == 0) {
        const int r = znet_host_ice_ping_datagram(buf, n, at, now, &e.rtt, reply, sizeof reply);
        if (r > 0) znet_ice_agent_send(e.agent, reply, r);
    }
    if (now >= e.next_ping_at) {
        const int len =
            std::snprintf(reply, sizeof reply, "%s%c%llu %u", kPingTag, 'P', (unsigned long long)now, 0u);
        if (len > 0) znet_ice_agent_send(e.agent, reply, len);
        e.next_ping_at = now + kPingEveryMs;
    }
}

}  // namespace

// A pong repeats the ping's time and adds how long the ping waited before it was answered. With a
// ping sent at 1000, a wait of 15 and a pong arriving at 1080, the raw time is 80 and the sample
// 65.
int znet_host_ice_ping_datagram(const uint8_t* data, int len, uint64_t arrived, uint64_t now, int32_t* rtt,
                                char* reply, size_t reply_cap) {
    if (!data || len <= int(kPingTagLen) || std::memcmp(data, kPingTag, kPingTagLen) != 0) return 0;
    const char* p = reinterpret_cast<const char*>(data) + kPingTagLen;
    const char* end = reinterpret_cast<const char*>(data) + len;
    const char kind = *p++;
    uint64_t number = 0, second = 0;
    if (!read_number(p, end, &number)) return 0;
    if (p < end && *p == ' ') {
        ++p;
        if (!read_number(p, end, &second)) second = 0;
    }
    if (kind == 'P') {
        if (!reply || reply_cap == 0) return 0;
        const unsigned waited = arrived > now ? 0u : unsigned(now - arrived);
        const int r =
            std::snprintf(reply, reply_cap, "%s%c%llu %u", kPingTag, 'Q', (unsigned long long)number, waited);
        return r > 0 && size_t(r) < reply_cap ? r : 0;
    }
    if (kind == 'Q' && rtt) {
        if (arrived < number) return 0;
        const uint64_t raw = arrived - number;
        if (raw > kPongMaxMs) return 0;
        // A wait as long as the whole trip gives 0, which keeps the unsigned subtraction from
        // wrapping. The first sample is taken as it is; later ones count for a quarter: 40 with a
        // sample of 60 gives (60 + 120 + 2) / 4 = 45.
        const int32_t sample = second >= raw ? 0 : int32_t(raw - second);
        *rtt = *rtt < 0 ? sample : (sample + 3 * *rtt + 2) / 4;
    }
    return 0;
}

int znet_host_ice_available(void) { return 1; }

ZNetHostIce* znet_host_ice_create(void) {
    auto* h = static_cast<ZNetHostIce*>(std::calloc(1, sizeof(ZNetHostIce)));
    return h;
}

void znet_host_ice_destroy(ZNetHostIce** hub) {
    if (!hub || !*hub) return;
    clear_all(*hub);
    std::free(*hub);
    *hub = nullptr;
}

void znet_host_ice_destroy_agent(ZNetIceAgent* agent) { znet_ice_agent_destroy(agent); }

int znet_host_ice_sig_is_ours(int code) { return code >= 131 && code <= 136 ? 1 : 0; }

void znet_host_ice_set_clock(ZNetHostIce* hub, uint64_t (*clock)(void*), void* user) {
    if (!hub) return;
    hub->clock = clock;
    hub->clock_user = user;
}

// Returns -1 for a rejected signal and 0 once it went to an entry, even if apply_signal then
// dropped it; otherwise the result of the hold. A guest accepts signals from its host alone, and a
// hub that is off accepts none.
int znet_host_ice_push_signal(ZNetHostIce* h, const char* sender, int32_t seat, int code, int flag,
                              const char* text) {
    if (!h) return -1;
    const bool bad_code = code != 131 && code != 133 && code != 135;
    if (h->mode == 0 || !sender || !sender[0] || seat < 0 || bad_code || flag < 0 || flag > 255 ||
        (h->mode == 2 && std::strcmp(sender, h->host_name) != 0)) {
        ++h->rejected;
        return -1;
    }
    ZNetSignal s{};
    s.type = code == 131 ? 2u : code == 133 ? 4u : 5u;
    s.flag = uint8_t(flag);
    s.seat = 255;
    if (text) copy_text(s.text, 2048, text);
    ZNetHostIcePeer* e = find_entry(h, sender);
    // A sender whose seat differs from the entry's may have changed seats since the last update,
    // so its signal waits for the entry built at the next one.
    if (!e || !e->agent || e->seat != seat) return znet_sig_hold_push(&h->hold, sender, seat, &s, now_of(h));
    apply_signal(h, *e, s);
    return 0;
}

void znet_host_ice_update(ZNetHostIce* h, const ZNetHostIceUpdate* in) {
    if (!h) return;
    if (!in || !in->enabled || !in->peers) {
        clear_all(h);
        h->mode = 0;
        return;
    }
    const uint32_t mode = in->is_host ? 1u : 2u;
    if (mode != h->mode) {
        clear_all(h);
        h->mode = mode;
        h->last_path[0] = '\0';
    }
    h->send_signal = in->send_signal;
    h->send_text = in->send_text;
    h->user = in->user;
    h->stun_override = in->stun_host ? 1u : 0u;
    copy_text(h->stun_host, sizeof h->stun_host, in->stun_host);
    h->stun_port = in->stun_port;
    copy_text(h->bind_address, sizeof h->bind_address, in->bind_address);
    const char* env_bind = std::getenv("ZNET_HOST_ICE_BIND");
    if (!h->bind_address[0] && env_bind && env_bind[0])
        copy_text(h->bind_address, sizeof h->bind_address, env_bind);
    const char* no_stun = std::getenv("ZNET_HOST_ICE_NO_STUN");
    if (no_stun && no_stun[0] == '1') {
        h->stun_override = 1;
        h->stun_host[0] = '\0';
    }
    h->host_name[0] = '\0';
    const int count = in->peer_count < 0                     ? 0
                      : in->peer_count > kZNetHostIceEntries ? kZNetHostIceEntries
                                                             : in->peer_count;
    if (mode == 2 && count > 0) copy_text(h->host_name, sizeof h->host_name, in->peers[0].name);

    // Pruning.
    for (auto& e : h->entries) {
        // Pruning runs before adding because find_entry looks at names alone: a peer that changed
        // seats must lose its old entry to get a new one in this same update. The slots freed also
        // serve new peers.
        if (!e.in_use) continue;
        bool listed = false;
        for (int i = 0; i < count && !listed; ++i)
            listed = in->peers[i].name && std::strcmp(in->peers[i].name, e.name) == 0 &&
                     in->peers[i].seat == e.seat;
        if (!listed || (mode == 2 && in->local_seat != e.local_seat)) clear_entry(e);
    }
    // Adding.
    for (int i = 0; i < count; ++i) {
        const ZNetHostIcePeerRef& p = in->peers[i];
        if (!p.name || !p.name[0] || p.seat < 0 || find_entry(h, p.name)) continue;
        ZNetHostIcePeer* e = nullptr;
        for (auto& f : h->entries)
            if (!f.in_use) {
                e = &f;
                break;
            }
        if (!e) break;
        e->in_use = 1;
        e->hub = h;
        copy_text(e->name, sizeof e->name, p.name);
        e->seat = p.seat;
        e->local_seat = in->local_seat;
        e->generation = mode == 2 ? 1u : 0u;
        if (peer_build_agent(h, *e, mode == 2) != 0) {
            clear_entry(*e);
            continue;
        }
        // Signals that came before the entry are replayed in the hold's index order. Those from
        // another seat are skipped, and the drop below removes both kinds.
        const int held = znet_sig_hold_count(&h->hold, e->name);
        for (int k = 0; k < held; ++k) {
            const ZNetHeldSignal* hs = znet_sig_hold_get(&h->hold, e->name, k);
            if (hs && hs->seat == e->seat) apply_signal(h, *e, hs->signal);
        }
        znet_sig_hold_drop(&h->hold, e->name);
    }
    // Polling, pings and (guest side) paths.
    const uint64_t now = now_of(h);
    for (auto& e : h->entries) {
        if (!e.in_use || !e.agent) continue;
        znet_ice_agent_poll(e.agent);
        if (e.agent && znet_ice_agent_state(e.agent) == kZNetIceCompleted) serve_completed(e, now);
        if (mode == 2) path_rules(h, e, now);
    }
    znet_sig_hold_expire(&h->hold, now, kHoldMaxAgeMs);
}

void znet_host_ice_status(const ZNetHostIce* h, ZNetHostIceStatus* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!h) return;
    out->mode = h->mode;
    out->hold_overflow = h->hold.overflow;
    out->rejected = h->rejected;
    out->path_reports = h->path_reports;
    copy_text(out->last_path, sizeof out->last_path, h->last_path);
    for (const auto& e : h->entries) {
        if (!e.in_use) continue;
        ZNetHostIceStatus::Row& r = out->row[out->rows++];
        copy_text(r.name, sizeof r.name, e.name);
        r.seat = e.seat;
        r.ice_state = int32_t(znet_ice_agent_state(e.agent));
        r.generation = e.generation;
        if (r.ice_state == int32_t(kZNetIceCompleted)) {
            ++out->completed;
            char kind[16];
            znet_ice_agent_selected_info(e.agent, kind, sizeof kind, nullptr, 0, nullptr, 0);
            copy_text(r.path_type, sizeof r.path_type, kind);
        }
    }
}

int32_t znet_host_ice_peer_rtt_ms(const ZNetHostIce* h, int32_t seat) {
    if (!h) return -1;
    for (const auto& e : h->entries)
        if (e.in_use && e.agent && e.seat == seat) return e.rtt;
    return -1;
}

int znet_host_ice_held_count(const ZNetHostIce* h, const char* name) {
    return h ? znet_sig_hold_count(&h->hold, name) : 0;
}

int znet_host_ice_peer_completed(const ZNetHostIce* h, const char* name) {
    if (!h || !name) return 0;
    const ZNetHostIcePeer* e = find_entry(const_cast<ZNetHostIce*>(h), name);
    return e && e->agent && znet_ice_agent_state(e->agent) == kZNetIceCompleted ? 1 : 0;
}

ZNetIceAgent* znet_host_ice_take_completed(ZNetHostIce* h, const char* name) {
    if (!znet_host_ice_peer_completed(h, name)) return nullptr;
    ZNetHostIcePeer* e = find_entry(h, name);
    ZNetIceAgent* a = e->agent;
    // The callback's user pointer is the entry, which is about to be wiped and may be reused, so
    // it is detached first.
    znet_ice_agent_set_emit(a, nullptr, nullptr);
    znet_ice_agent_freeze(a);
    // Keeps clear_entry from destroying the agent, which now belongs to the caller;
    // znet_host_ice_destroy_agent ends it. The entry is free afterwards, so a later update that
    // still lists this peer builds a new agent.
    e->agent = nullptr;
    clear_entry(*e);
    return a;
}
