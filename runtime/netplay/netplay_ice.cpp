// The ICE side of the netplay session: the agent settings from the
// configuration and the environment (STUN, TURN, forced relay, bind
// address), the carrier of signals between the session and the peer, and
// the stash of connections the lobby hands over for a launch.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "net/znet_ipv4.h"
#include "net/znet_text_copy.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

// No public STUN server is built in; one comes from the environment or the
// lobby's credentials.
constexpr char kDefaultStunHost[] = "";
// Used twice in np_ice_configure: as the starting port, and again if the port is still 0 after the
// lobby and the environment were read.
constexpr uint16_t kDefaultStunPort = 19302;

// Zeroed, it means that the lobby carries the signals; send and poll are tested separately, so a
// channel may replace just one of them.
PsxNetplaySignalChannel g_channel{};

// The unused last parameter gives this and lobby_poll the shape of the channel's callbacks, which
// take a user pointer there.
int lobby_send(int type, int flag, const char *text, void *) {
    return psx_lobby_send_signal(type, flag, text);
}
int lobby_poll(int *type, int *flag, char *text, size_t cap, void *) {
    return psx_lobby_poll_signal(type, flag, text, cap);
}

// A variable set to an empty text counts as unset.
const char *env_text(const char *name) {
    const char *v = getenv(name);
    return v && v[0] ? v : nullptr;
}

// The text must be a whole decimal number from 1 to 65535. "3478" is taken, while "3478x", "0" and
// "70000" give the fallback; an overflowing number is clamped by strtol and fails the range test
// too.
uint16_t env_port(const char *name, uint16_t fallback) {
    const char *v = env_text(name);
    if (!v) return fallback;
    char *end = nullptr;
    const long p = strtol(v, &end, 10);
    return (end && *end == '\0' && p > 0 && p <= 65535) ? uint16_t(p) : fallback;
}

using znet_text::copy_text;

}  // namespace

// ---- the stash ----

static_assert(sizeof(NetplayIceStash::Entry) == 56, "a stashed connection is 56 bytes");

// Holds either the host's hub entries, counted by hub_count, or a guest's single agent; is_host
// tells which side filled it.
NetplayIceStash g_np_stash;

extern "C" {

// The struct is copied, so the caller's may be temporary, but what its user pointer refers to must
// outlive the channel. Null gives the signals back to the lobby.
void psx_netplay_set_signal_channel(const PsxNetplaySignalChannel *channel) {
    g_channel = channel ? *channel : PsxNetplaySignalChannel{};
}

// Destroys the agents as well as forgetting them, so code that takes an agent over must clear it
// from the stash first.
void psx_netplay_ice_stash_discard(void) {
    // The connections were taken from the lobby's hand-off.
    for (int i = 0; i < g_np_stash.hub_count && i < 8; ++i)
        psx_lobby_ice_destroy_agent(g_np_stash.hub[i].agent);
    psx_lobby_ice_destroy_agent(g_np_stash.guest);
    // Clearing the record keeps a second discard from destroying the same agents again.
    g_np_stash = NetplayIceStash{};
}

int psx_netplay_ice_stash_held(void) { return g_np_stash.hub_count > 0 || g_np_stash.guest ? 1 : 0; }

// The lobby keeps the agents of a launch over ICE in its hand-over record
// until the game takes them.
int psx_netplay_ice_stash_from_lobby(void) {
    const LobbyJoinInfo join = psx_lobby_join_info();
    // Without a pending ICE launch this returns before the discard, so a stash already held stays
    // as it was.
    if (!join.ice_launch || !psx_lobby_launch_pending()) return 0;
    // Agents left from an earlier launch are released first; this also sets hub_count to 0, from
    // which the loop below appends.
    psx_netplay_ice_stash_discard();
    g_np_stash.is_host = psx_lobby_is_host() != 0;
    if (g_np_stash.is_host) {
        PsxLobbyIceHubEntry taken[8];
        const int n = psx_lobby_ice_take_hub(taken, 8);
        for (int i = 0; i < n; ++i) {
            NetplayIceStash::Entry &e = g_np_stash.hub[g_np_stash.hub_count++];
            e.lobby_seat = taken[i].lobby_seat;
            copy_text(e.name, sizeof e.name, taken[i].name);
            e.agent = taken[i].agent;
        }
        // An empty hand-over is the failure case: with n at 0 or below the loop adds nothing and
        // the lobby's error is printed.
        if (g_np_stash.hub_count > 0) return 1;
        fprintf(stderr, "psx_netplay: ICE hub handover failed: %s\n", psx_lobby_ice_launch_error());
        return 0;
    }
    g_np_stash.guest = psx_lobby_ice_take_guest_agent();
    if (g_np_stash.guest) return 1;
    fprintf(stderr, "psx_netplay: ICE guest handover failed: %s\n", psx_lobby_ice_launch_error());
    return 0;
}

// Adopted connections are left out of this test, and the session is checked first because its ICE
// state is read from it.
int psx_netplay_ice_failed(void) {
    return g_np.session && g_np.ice && !g_np.adopted && znet_session_ice_state(g_np.session) == kZNetIceFailed
               ? 1
               : 0;
}

}  // extern "C"

// True when the TURN server came from the lobby.
static bool np_ice_take_lobby_turn(NetplayState *n) {
    if (!psx_lobby_connected()) return false;
    LobbyTurnCredentials t = psx_lobby_turn_credentials();
    // The lobby is asked when it holds none (unless a request is already
    // out), and its answer waited for up to two seconds; a refusal ends the
    // wait.
    if (!t.valid && (g_lc.turn_request_pending || psx_lobby_request_turn_credentials() == 0)) {
        // This blocks the calling thread: 200 rounds of 10 ms. t is a copy, so it has to be
        // fetched again after each pump; credentials that arrive in round 30 end the wait after
        // about 300 ms.
        for (int round = 0; round < 200 && !t.valid && g_lc.turn_request_pending; ++round) {
            psx_lobby_pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            t = psx_lobby_turn_credentials();
        }
    }
    // Nothing in n has been written up to here, so on false the caller's defaults stand.
    if (!t.valid) return false;
    copy_text(n->turn_host, sizeof n->turn_host, t.turn_host);
    copy_text(n->turn_user, sizeof n->turn_user, t.username);
    copy_text(n->turn_password, sizeof n->turn_password, t.password);
    n->turn_port = t.turn_port > 0 ? uint16_t(t.turn_port) : kZNetDefaultStunTurnPort;
    // A STUN server is optional in the credentials; without one the host and port set earlier are
    // kept.
    if (t.stun_host[0]) {
        copy_text(n->stun_host, sizeof n->stun_host, t.stun_host);
        n->stun_port = t.stun_port > 0 ? uint16_t(t.stun_port) : kZNetDefaultStunTurnPort;
    }
    return true;
}

// Settings are layered: defaults, then the lobby's credentials, then the environment, with later
// ones winning. Returns 0 with *out filled, or -1 with *out untouched. The texts in *out point
// into g_np, so they last only until the next call rewrites them. cfg must not be null.
int np_ice_configure(const PsxNetplayConfig *cfg, int local_seat, ZNetIceConfig *out) {
    NetplayState &n = g_np;
    copy_text(n.stun_host, sizeof n.stun_host, kDefaultStunHost);
    n.stun_port = kDefaultStunPort;
    n.turn_host[0] = n.turn_user[0] = n.turn_password[0] = '\0';
    n.turn_port = 0;
    n.ice_bind[0] = '\0';
    ZNetIpv4Entry addrs[8];
    const int found = znet_ipv4_enumerate(addrs, 8);
    // The first address listed is the one bound to; when none is found the text stays empty and
    // bind_address is passed as null.
    if (found > 0) copy_text(n.ice_bind, sizeof n.ice_bind, addrs[0].address);
    bool lobby_turn = np_ice_take_lobby_turn(&n);

    if (const char *host = env_text("PSX_NET_STUN_HOST")) {
        copy_text(n.stun_host, sizeof n.stun_host, host);
        // Without a valid PSX_NET_STUN_PORT the port already held is kept, be it the default or
        // the lobby's.
        n.stun_port = env_port("PSX_NET_STUN_PORT", n.stun_port ? n.stun_port : kZNetDefaultStunTurnPort);
    }
    const char *th = env_text("PSX_NET_TURN_HOST"), *tu = env_text("PSX_NET_TURN_USER"),
               *tp = env_text("PSX_NET_TURN_PASS");
    // The three variables count only together; a host without user and password leaves the lobby's
    // server in place.
    if (th && tu && tp) {
        copy_text(n.turn_host, sizeof n.turn_host, th);
        copy_text(n.turn_user, sizeof n.turn_user, tu);
        copy_text(n.turn_password, sizeof n.turn_password, tp);
        n.turn_port = env_port("PSX_NET_TURN_PORT", kZNetDefaultStunTurnPort);
        // The user name now comes from the environment, so the log line below may show it.
        lobby_turn = false;
    }
    if (n.stun_port == 0) n.stun_port = kDefaultStunPort;
    const bool turn = n.turn_host[0] && n.turn_user[0] && n.turn_password[0];
    const char *stun_shown = n.stun_host[0] ? n.stun_host : "(default)";
    const char *bind_shown = n.ice_bind[0] ? n.ice_bind : "(any)";
    if (turn) {
        // The password is never printed, nor the lobby's user name.
        fprintf(stderr, "psx_netplay: ICE stun=%s:%u turn=%s:%u user=%s bind=%s\n", stun_shown,
                unsigned(n.stun_port), n.turn_host, unsigned(n.turn_port),
                lobby_turn ? "(lobby)" : n.turn_user, bind_shown);
    } else {
        fprintf(
            stderr,
            "psx_netplay: ICE STUN-only (no TURN) stun=%s:%u bind=%s — online Vesk requires Coturn (lobby "
            "get_turn_credentials or PSX_NET_TURN_*); set PSX_NET_ALLOW_STUN_ONLY=1 to override\n",
            stun_shown, unsigned(n.stun_port), bind_shown);
        const char *allow = getenv("PSX_NET_ALLOW_STUN_ONLY");
        // Unset, empty and "0" all refuse to go on without TURN; any other value, such as "1",
        // lets the STUN-only setup through.
        if (!allow || !allow[0] || strcmp(allow, "0") == 0) return -1;
    }
    const char *ft = env_text("PSX_NET_FORCE_TURN");
    // The variable overrides the configuration both ways: "0" switches off a configured
    // force_turn, and only when it is unset or empty does cfg decide.
    const bool force = ft ? strcmp(ft, "0") != 0 : cfg->force_turn != 0;
    // Relay-only ICE has no candidates without a relay, so this is refused here; it is reached
    // only when PSX_NET_ALLOW_STUN_ONLY let the setup pass.
    if (force && !turn) {
        fprintf(stderr,
                "psx_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or "
                "PSX_NET_TURN_*)\n");
        return -1;
    }
    if (force)
        fprintf(
            stderr,
            "psx_netplay: FORCE_TURN — ICE will use relay-only candidates (host match_caps / all peers)\n");
    *out = ZNetIceConfig{};
    out->stun_host = n.stun_host[0] ? n.stun_host : nullptr;
    out->stun_port = n.stun_port;
    // Otherwise the TURN fields keep the zeros of the reset above, so a partial set of credentials
    // is not passed on.
    if (turn) {
        out->turn_host = n.turn_host;
        out->turn_port = n.turn_port;
        out->turn_user = n.turn_user;
        out->turn_password = n.turn_password;
    }
    out->bind_address = n.ice_bind[0] ? n.ice_bind : nullptr;
    // ICE needs one controlling end per connection: seat 0 takes that role, while other seats and
    // a spectator, even at seat 0, are controlled.
    out->controlling = (local_seat == 0 && !cfg->spectator) ? 1 : 0;
    out->force_relay = force ? 1 : 0;
    return 0;
}

void np_ice_signal_out(const ZNetSignal *signal, void *) {
    if (!signal) return;
    if (g_channel.send)
        g_channel.send(int(signal->type), signal->flag, signal->text, g_channel.user);
    else
        lobby_send(int(signal->type), signal->flag, signal->text, nullptr);
}

// Drains whatever has arrived and returns when the poll gives anything but 1, so it has to be
// called repeatedly while the session runs.
void np_ice_pump_signals(void) {
    if (!g_np.session || !(g_np.ice || g_np.adopted)) return;
    auto poll = g_channel.poll ? g_channel.poll : lobby_poll;
    // The user pointer belongs to the installed poll; the lobby's gets null.
    void *user = g_channel.poll ? g_channel.user : nullptr;
    // Static, so each poll overwrites it and two threads must not pump at once.
    static char text[2049];
    int type = 0, flag = 0;
    while (poll(&type, &flag, text, sizeof text, user) == 1) {
        // An adopted session still empties the queue but drops the signals instead of pushing
        // them.
        if (g_np.adopted) continue;
        ZNetSignal s{};
        // Received types 1 and 3 are pushed as 2 and 4; other values pass unchanged.
        s.type = uint32_t(type == 1 ? 2 : type == 3 ? 4 : type);
        s.flag = uint8_t(flag);
        // The poll reports no sender's seat, so every signal carries this same value.
        s.seat = 255;
        copy_text(s.text, 2048, text);
        znet_session_push_signal(g_np.session, &s);
    }
}
