// The ICE agent over libnice: one agent per peer with a single stream and
// component, candidates and descriptions handed out as signals, a receive
// ring filled on the shared context's thread, forced-relay mode and the
// automatic restart into it.

#include "net/znet_ice.h"

#include <arpa/inet.h>
#include <nice/agent.h>
#include <nice/interfaces.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/thread_scratch.h"
#include "net/znet_ice_loop.h"
#include "net/znet_ice_text.h"
#include "net/znet_log.h"
#include "net/znet_os.h"
#include "net/znet_text_copy.h"

namespace {

constexpr uint32_t kRingSlots = 256;
constexpr uint32_t kPayloadMax = 2048;
constexpr uint32_t kCandidateSlots = 32;
constexpr size_t kCandidateText = 280;

}  // namespace

// Touched by the owner's thread and by libnice's callbacks: lock guards both rings, drops,
// gathering_done and pair_logged, while state and the no-path facts are atomic so that they can be
// read without it. The settings are kept as copies because a rebuild configures a fresh libnice
// agent from them.
struct ZNetIceAgent {
    NiceAgent* nice = nullptr;
    guint stream = 0;
    std::mutex lock;
    std::atomic<uint32_t> state{0};
    ZNetIceEmitFn emit = nullptr;
    void* emit_user = nullptr;
    bool gathering_done = false;
    // While set, descriptions and candidates from the peer are ignored; only the forced-relay
    // restart clears it.
    int frozen = 0;
    uint32_t drops = 0;
    int remote_set = 0;
    struct Slot {
        uint8_t data[kPayloadMax];
        uint64_t len;
        uint64_t at_ms;
    } ring[kRingSlots];
    uint32_t ring_read = 0, ring_write = 0, ring_count = 0;
    char candidates[kCandidateSlots][kCandidateText];
    uint32_t cand_read = 0, cand_write = 0, cand_count = 0;
    char stun_host[128] = "";
    char turn_host[128] = "";
    char turn_user[192] = "";
    char turn_password[128] = "";
    char bind_address[64] = "";
    uint16_t turn_port = 0;
    int has_turn = 0;
    uint16_t stun_port = 0;
    uint16_t local_port = 0;
    int controlling = 0;
    // Gathering can start before the description is emitted: an answering agent gathers first,
    // then takes the peer's description, then describes itself. Hence this flag beside described.
    int gathered = 0;
    int described = 0;  // the local description of this libnice agent was emitted
    // Gathering was asked for before the peer's description came; that description, or a switch to
    // controlling, carries it out.
    int gather_pending = 0;
    int pair_logged = 0;
    int force_relay = 0;
    int relay_fallback_done = 0;
    int32_t remote_candidates = 0;
    int32_t remote_public = 0;
    // Facts for the no-path verdict: candidates this side may offer, and
    // whether each side finished gathering.
    std::atomic<int32_t> local_candidates{0};
    std::atomic<int> local_done{0};
    std::atomic<int> remote_done{0};
    std::atomic<int32_t> remote_offered{0};  // in descriptions and candidate signals
};

namespace {

using znet_text::copy_text;

// libnice takes server addresses as numeric IPv4 text.
bool resolve_ipv4(const char* host, uint16_t port, char* out, size_t cap) {
    sockaddr_in a{};
    if (znet_os_resolve_sockaddr(host, port, &a) != 0) return false;
    return inet_ntop(AF_INET, &a.sin_addr, out, socklen_t(cap)) != nullptr;
}

// ---- callbacks (run on the shared context's thread, or on the owner's
// thread while it is inside a libnice call) ----

void on_recv(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer user) {
    auto* a = static_cast<ZNetIceAgent*>(user);
    if (len == 0 || len > kPayloadMax) return;
    const uint64_t now = znet_os_monotonic_ms();
    std::lock_guard<std::mutex> g(a->lock);
    // A full ring gives up its oldest datagram: at count 256 the read index moves on, the count
    // falls to 255, and the store below brings it back to 256.
    if (a->ring_count == kRingSlots) {
        a->ring_read = (a->ring_read + 1) % kRingSlots;
        --a->ring_count;
        ++a->drops;
    }
    ZNetIceAgent::Slot& s = a->ring[a->ring_write];
    std::memcpy(s.data, buf, len);
    s.len = len;
    s.at_ms = now;
    a->ring_write = (a->ring_write + 1) % kRingSlots;
    ++a->ring_count;
}

void on_candidate(NiceAgent* agent, NiceCandidate* cand, gpointer user) {
    auto* a = static_cast<ZNetIceAgent*>(user);
    gchar* text = nice_agent_generate_local_candidate_sdp(agent, cand);
    if (!text) return;
    // In forced-relay mode host and server-reflexive candidates are neither counted nor queued, so
    // a TURN server that yields nothing leaves local_candidates at 0, which check_no_path takes as
    // failure.
    const bool wanted = text[0] != '\0' && (!a->force_relay || std::strstr(text, " typ relay"));
    if (wanted) {
        a->local_candidates.fetch_add(1);
        std::lock_guard<std::mutex> g(a->lock);
        if (a->cand_count == kCandidateSlots) {
            a->cand_read = (a->cand_read + 1) % kCandidateSlots;
            --a->cand_count;
        }
        copy_text(a->candidates[a->cand_write], kCandidateText, text);
        a->cand_write = (a->cand_write + 1) % kCandidateSlots;
        ++a->cand_count;
    }
    g_free(text);
}

// Test and store happen under one lock, so a connected state arriving through on_state cannot slip
// in between and be overwritten. An agent that has already failed returns early, which avoids a
// second log line.
void set_failed(ZNetIceAgent* a) {
    {
        std::lock_guard<std::mutex> g(a->lock);
        const uint32_t st = a->state.load();
        if (st == kZNetIceConnected || st == kZNetIceCompleted || st == kZNetIceFailed) return;
        a->state.store(kZNetIceFailed);
    }
    znet_log("znet_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

// libnice leaves a component that can never form a pair in its gathering
// or connecting state; such an agent has failed: this side finished
// gathering without anything to offer, or both sides finished and nothing
// arrived from the peer.
void check_no_path(ZNetIceAgent* a) {
    // Until this side is done a candidate may still appear. Afterwards 0 local candidates fail at
    // once; with 3 local ones the agent fails only if the peer is done too and has offered 0.
    if (!a->local_done.load()) return;
    if (a->local_candidates.load() == 0 || (a->remote_done.load() && a->remote_offered.load() == 0))
        set_failed(a);
}

// libnice signals this after the last candidate, so poll can hand out the queued candidates before
// the end mark. local_done stays set for the verdict, whereas poll resets gathering_done.
void on_gathering_done(NiceAgent*, guint, gpointer user) {
    auto* a = static_cast<ZNetIceAgent*>(user);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->gathering_done = true;
    }
    a->local_done.store(1);
    check_no_path(a);
}

struct PairTexts {
    char local[512] = "";
    char remote[512] = "";
    char local_address[256] = "";
    char remote_address[256] = "";
    bool have = false;
};

void address_text(const NiceAddress* addr, char* out, size_t cap) {
    char ip[NICE_ADDRESS_STRING_LEN] = "";
    nice_address_to_string(addr, ip);
    std::snprintf(out, cap, "%s:%u", ip, nice_address_get_port(addr));
}

// Copies everything out as text, since the candidates belong to the libnice agent. have stays
// false and the texts stay empty until a pair is selected.
PairTexts selected_pair(ZNetIceAgent* a) {
    PairTexts p;
    NiceCandidate *l = nullptr, *r = nullptr;
    if (!a->nice || !nice_agent_get_selected_pair(a->nice, a->stream, 1, &l, &r) || !l || !r) return p;
    for (auto [cand, out] : {std::pair{l, p.local}, std::pair{r, p.remote}}) {
        gchar* text = nice_agent_generate_local_candidate_sdp(a->nice, cand);
        copy_text(out, 512, text);
        g_free(text);
    }
    address_text(&l->addr, p.local_address, sizeof p.local_address);
    address_text(&r->addr, p.remote_address, sizeof p.remote_address);
    p.have = true;
    return p;
}

const char* type_or_unknown(const char* c) {
    const char* t = znet_ice_candidate_type(c);
    return t ? t : "unknown";
}

void log_selected_pair(ZNetIceAgent* a) {
    {
        std::lock_guard<std::mutex> g(a->lock);
        // Connected is normally followed by completed and both lead here; the flag keeps it to one
        // report per libnice agent. The lock is released before libnice is asked for the pair.
        if (a->pair_logged) return;
        a->pair_logged = 1;
    }
    const PairTexts p = selected_pair(a);
    znet_log("znet_ice: selected candidates\n  local:  %s\n  remote: %s\n", p.local[0] ? p.local : "(none)",
             p.remote[0] ? p.remote : "(none)");
    if (a->force_relay && !(std::strstr(p.local, " typ relay") && std::strstr(p.remote, " typ relay")))
        znet_log(
            "znet_ice: force_relay but pair is local=%s remote=%s (libjuice still gathers local host; "
            "non-relay was stripped from signaled SDP/trickle)\n",
            type_or_unknown(p.local), type_or_unknown(p.remote));
    if (p.have)
        znet_log("znet_ice: selected addresses local=%s remote=%s\n",
                 p.local_address[0] ? p.local_address : "(none)",
                 p.remote_address[0] ? p.remote_address : "(none)");
}

void on_state(NiceAgent*, guint, guint, guint state, gpointer user) {
    auto* a = static_cast<ZNetIceAgent*>(user);
    // libnice's component states 1 to 5 run from gathering to failed and match the numbering in
    // znet_ice_state_name, where its READY (4) is called completed. Other values become 0, idle.
    const uint32_t st = (state >= 1 && state <= 5) ? state : 0;
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->state.store(st);
    }
    if (st == kZNetIceConnected || st == kZNetIceCompleted)
        log_selected_pair(a);
    else if (st == kZNetIceFailed)
        znet_log("znet_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

// ---- libnice agent life ----

void add_local_addresses(NiceAgent* n, const char* bind) {
    NiceAddress addr;
    if (bind[0]) {
        if (nice_address_set_from_string(&addr, bind)) nice_agent_add_local_address(n, &addr);
        return;
    }
    // Every IPv4 address of the machine, loopback included, so that two
    // agents on one machine (or in a namespace with only lo) can meet.
    GList* ips = nice_interfaces_get_local_ips(TRUE);
    for (GList* i = ips; i; i = i->next) {
        const char* ip = static_cast<const char*>(i->data);
        if (std::strchr(ip, ':')) continue;
        if (nice_address_set_from_string(&addr, ip)) nice_agent_add_local_address(n, &addr);
    }
    g_list_free_full(ips, g_free);
}

// Configures a libnice agent from the stored settings and connects the callbacks last, so a
// failure on the way can drop it before any of them holds a. a->nice is set only on success.
bool ice_create_nice(ZNetIceAgent* a) {
    GMainContext* ctx = znet_ice_loop_context();
    NiceAgent* n = nice_agent_new_full(ctx, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_ICE_TRICKLE);
    if (!n) return false;
    // No port mapping on routers and no TCP candidates: only what the
    // settings name is contacted.
    g_object_set(n, "upnp", FALSE, "ice-tcp", FALSE, "controlling-mode", a->controlling ? TRUE : FALSE,
                 "force-relay", a->force_relay ? TRUE : FALSE, nullptr);
    char ip[INET_ADDRSTRLEN];
    // A relay-only agent has no use for a server-reflexive address. An unresolved STUN name is
    // tolerated, as host and relay candidates may still do; an unresolved TURN name below fails
    // the creation.
    if (a->stun_host[0] && !a->force_relay) {
        const uint16_t port = a->stun_port ? a->stun_port : kZNetDefaultStunTurnPort;
        if (resolve_ipv4(a->stun_host, port, ip, sizeof ip))
            g_object_set(n, "stun-server", ip, "stun-server-port", guint(port), nullptr);
    }
    const guint stream = nice_agent_add_stream(n, 1);
    bool ok = stream != 0;
    if (ok && a->has_turn) {
        const uint16_t port = a->turn_port ? a->turn_port : kZNetDefaultStunTurnPort;
        ok = resolve_ipv4(a->turn_host, port, ip, sizeof ip) &&
             nice_agent_set_relay_info(n, stream, 1, ip, port, a->turn_user, a->turn_password,
                                       NICE_RELAY_TYPE_TURN_UDP);
    }
    // A range of a single port pins the host candidates to local_port; with 0 libnice chooses.
    if (ok && a->local_port) nice_agent_set_port_range(n, stream, 1, a->local_port, a->local_port);
    if (!ok) {
        g_object_unref(n);
        return false;
    }
    add_local_addresses(n, a->bind_address);
    g_signal_connect(n, "new-candidate-full", G_CALLBACK(on_candidate), a);
    g_signal_connect(n, "candidate-gathering-done", G_CALLBACK(on_gathering_done), a);
    g_signal_connect(n, "component-state-changed", G_CALLBACK(on_state), a);
    nice_agent_attach_recv(n, stream, 1, ctx, on_recv, a);
    a->nice = n;
    a->stream = stream;
    return true;
}

// Runs on the context's thread, so no callback of the agent is running or
// can run afterwards.
void release_closed(GObject* source, GAsyncResult*, gpointer) { g_object_unref(source); }

// The callbacks are cut off first because the close is asynchronous and a may be freed before it
// ends. For the same reason release_closed gets no pointer to a and drops only the libnice
// reference.
void teardown_on_loop(void* p) {
    auto* a = static_cast<ZNetIceAgent*>(p);
    g_signal_handlers_disconnect_by_data(a->nice, a);
    nice_agent_attach_recv(a->nice, a->stream, 1, znet_ice_loop_context(), nullptr, nullptr);
    // TURN allocations are released on the server before the agent goes.
    nice_agent_close_async(a->nice, release_closed, nullptr);
}

void ice_destroy_nice(ZNetIceAgent* a) {
    if (!a->nice) return;
    znet_ice_loop_call(teardown_on_loop, a);
    a->nice = nullptr;
    a->stream = 0;
}

// Drops the libnice agent and everything it produced, then makes a new one.
bool ice_rebuild(ZNetIceAgent* a, bool unfreeze) {
    // The old agent goes first: its callbacks could otherwise add stale datagrams or candidates to
    // the rings being emptied.
    ice_destroy_nice(a);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->ring_read = a->ring_write = a->ring_count = 0;
        a->cand_read = a->cand_write = a->cand_count = 0;
        a->gathering_done = false;
        a->remote_set = 0;
        a->state.store(0);
        a->pair_logged = 0;
    }
    // The new agent has neither gathered nor described itself, so both steps must be open again;
    // counts left from the old one would falsify the no-path verdict.
    a->gathered = a->described = a->gather_pending = 0;
    a->remote_candidates = a->remote_public = 0;
    a->local_candidates.store(0);
    a->local_done.store(0);
    a->remote_done.store(0);
    a->remote_offered.store(0);
    if (unfreeze) a->frozen = 0;
    return ice_create_nice(a);
}

// Outgoing types are 1 for the local description, 3 for a candidate and 5 for the end of
// gathering. The signal is a local variable, so the callback must copy whatever it keeps.
void emit_signal(ZNetIceAgent* a, uint32_t type, const char* text) {
    if (!a->emit) return;
    ZNetSignal s{};
    s.type = type;
    s.flag = 0;
    s.seat = 255;
    copy_text(s.text, 2048, text);
    a->emit(&s, a->emit_user);
}

// Starts libnice's gathering once per libnice agent.
int ice_start_nice_gathering(ZNetIceAgent* a) {
    if (a->gathered) return 0;
    if (!nice_agent_gather_candidates(a->nice, a->stream)) return -1;
    a->gathered = 1;
    a->gather_pending = 0;
    return 0;
}

// Gathers and emits the local description (once per libnice agent).
int ice_gather_now(ZNetIceAgent* a) {
    if (a->described) return 0;
    if (ice_start_nice_gathering(a) != 0) return -1;
    a->described = 1;
    gchar* sdp = nice_agent_generate_local_sdp(a->nice);
    if (!sdp) return 0;
    char* desc = base_thread_scratch<struct IceLocalDescription, kZNetIceSdpMax>();
    char* stripped = base_thread_scratch<struct IceStrippedDescription, kZNetIceSdpMax>();
    const bool fits = std::strlen(sdp) < kZNetIceSdpMax;
    if (fits) copy_text(desc, kZNetIceSdpMax, sdp);
    g_free(sdp);
    if (!fits) return 0;
    const char* text = desc;
    if (a->force_relay && znet_ice_sdp_strip_non_relay(desc, stripped, kZNetIceSdpMax) == 0) text = stripped;
    emit_signal(a, 1, text);
    return 0;
}

void push_description(ZNetIceAgent* a, const char* text) {
    if (a->frozen || !text[0]) return;
    // A second description means that the peer restarted ICE, so the old libnice agent is replaced
    // before the text is applied. With a TURN server this side also goes relay-only and marks the
    // fallback as used, which keeps it from restarting once more on its own.
    if (a->remote_set) {
        if (a->has_turn && !a->force_relay) {
            a->force_relay = 1;
            a->relay_fallback_done = 1;
            znet_log("znet_ice: peer ICE restart — adopting force_relay\n");
        }
        if (!ice_rebuild(a, false)) return;
    }
    if (!a->nice) return;
    char* stripped = base_thread_scratch<struct IceStrippedDescription, kZNetIceSdpMax>();
    const char* desc = text;
    if (a->force_relay && znet_ice_sdp_strip_non_relay(text, stripped, kZNetIceSdpMax) == 0) desc = stripped;
    // Read before gathering starts, as that clears gather_pending. A controlled agent always
    // answers; a controlling one does so only if its gathering had been put off while it was
    // controlled.
    const bool answer = a->gather_pending || !a->controlling;
    // libnice wants the stream's gathering under way before it takes
    // remote candidates; the answer itself is emitted once they are set.
    if (answer && ice_start_nice_gathering(a) != 0) return;
    // Gives the number of candidates in the text: 0 is fine, as they may be trickled later, and a
    // negative value means that it could not be parsed.
    const int taken = nice_agent_parse_remote_sdp(a->nice, desc);
    if (taken < 0) return;
    a->remote_offered.fetch_add(taken);
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->remote_set = 1;
    }
    if (answer) ice_gather_now(a);
}

void push_candidate(ZNetIceAgent* a, const char* text) {
    if (a->frozen || !a->nice || !text[0]) return;
    // Dropped candidates are not counted, so a peer that offers nothing but host candidates meets
    // the no-path verdict once both sides are done.
    if (a->force_relay && !std::strstr(text, " typ relay")) return;
    ++a->remote_candidates;
    if (znet_ice_candidate_is_public(text) == 1) ++a->remote_public;
    // Large enough: the text has at most 2047 characters, and the prefix and terminator bring it
    // to 2050. "candidate:1" becomes "a=candidate:1", while a line that already has the prefix
    // stays as it is.
    char line[2064];
    std::snprintf(line, sizeof line, "%s%s", std::strncmp(text, "a=", 2) == 0 ? "" : "a=", text);
    NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(a->nice, a->stream, line);
    if (!c) return;
    a->remote_offered.fetch_add(1);
    // libnice takes a list even for one candidate and makes its own copy, so both the list and the
    // candidate are freed here.
    GSList* list = g_slist_append(nullptr, c);
    nice_agent_set_remote_candidates(a->nice, a->stream, 1, list);
    g_slist_free(list);
    nice_candidate_free(c);
}

}  // namespace

ZNetIceAgent* znet_ice_agent_create(const ZNetIceConfig* config, ZNetIceEmitFn emit, void* user) {
    if (!config) return nullptr;
    auto* a = new (std::nothrow) ZNetIceAgent;
    if (!a) return nullptr;
    a->emit = emit;
    a->emit_user = user;
    copy_text(a->stun_host, sizeof a->stun_host, config->stun_host);
    copy_text(a->turn_host, sizeof a->turn_host, config->turn_host);
    copy_text(a->turn_user, sizeof a->turn_user, config->turn_user);
    copy_text(a->turn_password, sizeof a->turn_password, config->turn_password);
    copy_text(a->bind_address, sizeof a->bind_address, config->bind_address);
    a->stun_port = config->stun_port;
    a->turn_port = config->turn_port;
    a->local_port = config->local_port;
    // A TURN host without user or password counts as no TURN server, which also rules out the
    // automatic relay fallback.
    a->has_turn = a->turn_host[0] && a->turn_user[0] && a->turn_password[0];
    a->controlling = config->controlling ? 1 : 0;
    a->force_relay = config->force_relay ? 1 : 0;
    if (a->force_relay)
        znet_log(a->has_turn
                     ? "znet_ice: force_relay — strip non-relay from SDP/trickle (no STUN/srflx; libjuice "
                       "may still gather local host)\n"
                     : "znet_ice: force_relay set but no TURN server in ZNetIceConfig — agent created "
                       "without relay\n");
    if (!ice_create_nice(a)) {
        delete a;
        return nullptr;
    }
    return a;
}

void znet_ice_agent_destroy(ZNetIceAgent* a) {
    if (!a) return;
    ice_destroy_nice(a);
    // The password copy does not outlive the agent in freed memory.
    explicit_bzero(a->turn_password, sizeof a->turn_password);
    delete a;
}

int znet_ice_agent_start_gathering(ZNetIceAgent* a) {
    if (!a || !a->nice) return -1;
    // The controlled side does not speak first: it notes the request and answers when the peer's
    // description arrives. The 0 here means accepted, not started.
    if (!a->controlling && !a->remote_set) {
        a->gather_pending = 1;
        return 0;
    }
    return ice_gather_now(a);
}

// Hands on, on the caller's thread, what the callbacks queued. Everything is taken under the lock
// and emitted after its release, so the emit callback can call back into the agent without a
// deadlock and does not hold up libnice's thread.
void znet_ice_agent_poll(ZNetIceAgent* a) {
    if (!a) return;
    auto* taken = reinterpret_cast<char(*)[kCandidateText]>(
        base_thread_scratch<struct IceTakenCandidates, kCandidateSlots * kCandidateText>());
    uint32_t n = 0;
    bool done;
    {
        std::lock_guard<std::mutex> g(a->lock);
        while (a->cand_count) {
            std::memcpy(taken[n++], a->candidates[a->cand_read], kCandidateText);
            a->cand_read = (a->cand_read + 1) % kCandidateSlots;
            --a->cand_count;
        }
        done = a->gathering_done;
        a->gathering_done = false;
    }
    for (uint32_t i = 0; i < n && a->emit; ++i) emit_signal(a, 3, taken[i]);
    // Sent after the candidates, as the receiving side takes type 5 to mean that no more will
    // follow.
    if (done) emit_signal(a, 5, "");
}

// Incoming types are 2 for the peer's description, 4 for a candidate, 5 for the end of its
// gathering and 6 for the role, with flag nonzero for controlling. Others are ignored.
void znet_ice_agent_push_signal(ZNetIceAgent* a, const ZNetSignal* s) {
    if (!a || !s) return;
    char text[2048];
    const size_t n = strnlen(s->text, sizeof text - 1);
    std::memcpy(text, s->text, n);
    text[n] = '\0';
    switch (s->type) {
        case 2:
            push_description(a, text);
            break;
        case 4:
            push_candidate(a, text);
            break;
        case 5:
            if (a->nice) {
                // Tells libnice to expect no further candidates. With remote_done set, the no-path
                // verdict may fall due right now if this side finished earlier.
                nice_agent_peer_candidate_gathering_done(a->nice, a->stream);
                a->remote_done.store(1);
                check_no_path(a);
            }
            break;
        case 6:
            a->controlling = s->flag ? 1 : 0;
            if (a->nice) g_object_set(a->nice, "controlling-mode", a->controlling ? TRUE : FALSE, nullptr);
            // An agent that put off gathering as the controlled side was waiting for the peer's
            // offer; now that it is controlling, it has to make the offer itself.
            if (a->controlling && a->gather_pending && a->nice) ice_gather_now(a);
            break;
        default:
            break;
    }
}

void znet_ice_agent_set_emit(ZNetIceAgent* a, ZNetIceEmitFn emit, void* user) {
    if (!a) return;
    a->emit = emit;
    a->emit_user = user;
}

void znet_ice_agent_freeze(ZNetIceAgent* a) {
    if (a) a->frozen = 1;
}
int znet_ice_agent_is_frozen(const ZNetIceAgent* a) { return a ? a->frozen : 0; }
uint32_t znet_ice_agent_state(const ZNetIceAgent* a) { return a ? a->state.load() : 0; }

int znet_ice_agent_send(ZNetIceAgent* a, const void* data, int len) {
    if (!a || !a->nice || !data || len <= 0) return -1;
    const uint32_t st = a->state.load();
    if (st != kZNetIceConnected && st != kZNetIceCompleted) return -1;
    const gint n = nice_agent_send(a->nice, a->stream, 1, guint(len), static_cast<const gchar*>(data));
    return n == len ? len : -1;
}

// Does not wait for data: an empty ring gives -1, as bad arguments do. A datagram longer than buf
// is cut and its rest lost: 1200 bytes with a cap of 1000 give 1000, and the slot is freed.
int znet_ice_agent_recv_at(ZNetIceAgent* a, void* buf, int cap, int* len_out, uint64_t* at_ms) {
    if (!a || !buf || cap <= 0 || !len_out) return -1;
    std::lock_guard<std::mutex> g(a->lock);
    if (!a->ring_count) return -1;
    const ZNetIceAgent::Slot& s = a->ring[a->ring_read];
    const int n = s.len < uint64_t(cap) ? int(s.len) : cap;
    std::memcpy(buf, s.data, size_t(n));
    *len_out = n;
    if (at_ms) *at_ms = s.at_ms;
    a->ring_read = (a->ring_read + 1) % kRingSlots;
    --a->ring_count;
    return 0;
}

int znet_ice_agent_recv(ZNetIceAgent* a, void* buf, int cap, int* len_out) {
    return znet_ice_agent_recv_at(a, buf, cap, len_out, nullptr);
}

uint32_t znet_ice_agent_recv_drops(ZNetIceAgent* a) {
    if (!a) return 0;
    std::lock_guard<std::mutex> g(a->lock);
    return a->drops;
}

// The outputs are emptied first, so they hold valid text even without an agent, and each may be
// null. kind is "unknown" while no pair is selected.
void znet_ice_agent_selected_info(ZNetIceAgent* a, char* kind, size_t kind_size, char* local,
                                  size_t local_size, char* remote, size_t remote_size) {
    if (kind && kind_size) kind[0] = '\0';
    if (local && local_size) local[0] = '\0';
    if (remote && remote_size) remote[0] = '\0';
    if (!a || !a->nice) return;
    const PairTexts p = selected_pair(a);
    if (kind && kind_size)
        copy_text(kind, kind_size, p.have ? znet_ice_pair_kind(p.local, p.remote) : "unknown");
    if ((local && local_size) || (remote && remote_size)) {
        if (local && local_size) copy_text(local, local_size, p.local_address);
        if (remote && remote_size) copy_text(remote, remote_size, p.remote_address);
    }
}

int znet_ice_agent_has_turn(const ZNetIceAgent* a) { return a ? a->has_turn : 0; }
int znet_ice_agent_is_force_relay(const ZNetIceAgent* a) { return a ? a->force_relay : 0; }
int znet_ice_agent_relay_fallback_done(const ZNetIceAgent* a) { return a ? a->relay_fallback_done : 0; }
void znet_ice_agent_mark_relay_fallback_done(ZNetIceAgent* a) {
    if (a) a->relay_fallback_done = 1;
}
// Gives 0 while no candidate has been trickled, so silence is not mistaken for a private-only
// peer: 3 candidates with none public give 1, 3 with one public give 0.
int znet_ice_agent_remote_only_private(const ZNetIceAgent* a) {
    return a && a->remote_candidates > 0 && a->remote_public == 0 ? 1 : 0;
}

// Works once per agent, and not at all if the fallback was already marked or a peer's restart was
// followed into relay mode. force_relay is set before the rebuild because ice_create_nice reads
// it. The rebuild clears remote_set, so a controlling agent emits a new offer at once, while a
// controlled one waits for the peer's.
int znet_ice_agent_restart_force_relay(ZNetIceAgent* a) {
    if (!a || !a->has_turn || a->relay_fallback_done) return -1;
    a->force_relay = 1;
    a->relay_fallback_done = 1;
    znet_log(
        "znet_ice: auto TURN fallback — restarting ICE with force_relay (STUN/host path failed or "
        "stalled)\n");
    if (!ice_rebuild(a, true)) return -1;
    return znet_ice_agent_start_gathering(a);
}

const char* znet_ice_state_name(uint32_t state) {
    static const char* const kNames[] = {"idle",      "gathering", "connecting",
                                         "connected", "completed", "failed"};
    return state < 6 ? kNames[state] : "unknown";
}
