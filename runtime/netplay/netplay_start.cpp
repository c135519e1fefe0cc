// The netplay session's start and shutdown: seats and their clamps, the
// content identity the peers must share, the transport decision, the ICE
// hub's seat mapping, and the queries the rest of the system asks.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "base/psx_sha256.h"
#include "devices/sio.h"
#include "net/znet_os.h"
#include "net/znet_sched.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_rb.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"
#include "platform/paths.h"
#include "psx_interrupts.h"

NetplayState g_np;
NetplayContentIdentity g_np_content;
CPUState *g_np_cpu = nullptr;

namespace {

// Every peer of a match must hash the same tag and salt.
constexpr char kContentTag[26] = "tessary-netplay-content/1";
constexpr char kContentSalt[65] = "8c1f4e0a9b37d2665e21c0b8f4a93d7e0c5b61a2d9e84f3071ab6c2d5e9f8a14";

int g_fail_type = 0;
int g_fail_errno = 0;
uint64_t (*g_clock)(void) = nullptr;

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A player who leaves at a frame boundary has played ticks whose inputs or
// confirmations the peers may not have yet (a lost datagram is resent only
// while the session runs). Before the BYE the session keeps sending them
// until every peer has caught up with this side, so the peers can still play
// the frames this side has played; it waits at most as long as a peer waits
// for a silent one (the liveness time-out). A peer that has gone or said BYE
// ends the wait at once.
void linger_until_peers_catch_up(ZNetSession *s) {
    if (!znet_session_is_running(s)) return;
    const int liveness = psx_netplay_running_liveness_timeout_ms();
    const uint64_t limit = liveness > 0 ? uint64_t(liveness) : 1000;
    const uint64_t start = znet_os_monotonic_ms();
    for (;;) {
        znet_session_pump_leaving(s);
        if (znet_session_peers_caught_up(s) || znet_session_peer_gone_mask(s) != 0) return;
        if (znet_os_monotonic_ms() - start >= limit) {
            fprintf(stderr, "tessary: netplay left after %llu ms before every peer had caught up\n",
                    (unsigned long long)limit);
            return;
        }
        znet_session_wait_recv(s, 1);
    }
}

void release_session() {
    if (!g_np.session) return;
    znet_session_destroy(g_np.session);
    g_np.session = nullptr;
}

// The transport failure's type and system error for the start message.
void classify_lan_failure(const char *bind, const char *peer, int err) {
    char host[64];
    uint16_t port = 0;
    g_fail_errno = err;
    if (znet_os_parse_hostport(bind, host, sizeof host, &port) != 0) {
        g_fail_type = 2;
    } else if (peer && *peer && znet_os_parse_hostport(peer, host, sizeof host, &port) != 0) {
        g_fail_type = 4;
    } else {
        g_fail_type = 1;
    }
}

// Content identity from the disc fingerprint; false refuses the start.
bool build_content_identity(const char *fp_in, uint32_t occupied, int local_seat) {
    char fp[65] = "";
    const size_t n = strnlen(fp_in, 65);
    // An empty fingerprint would let different discs agree.
    if (n != 64) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!hex(fp_in[i])) return false;
        fp[i] = char(fp_in[i] | 0x20);
    }
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kContentTag, 25);
    psx_sha256_update(&ctx, kContentSalt, 64);
    psx_sha256_update(&ctx, fp, 64);
    uint8_t d[32];
    psx_sha256_final(&ctx, d);
    // No title netplay profile exists, so the identity is the hash itself.
    if (occupied > 0x1FF) return false;
    NetplayContentIdentity &c = g_np_content;
    c = NetplayContentIdentity{};
    for (int i = 0; i < 8; ++i)
        c.w[i] = uint32_t(d[4 * i]) << 24 | uint32_t(d[4 * i + 1]) << 16 | uint32_t(d[4 * i + 2]) << 8 |
                 d[4 * i + 3];
    c.valid = true;
    c.local_seat = local_seat;
    c.expected = occupied | (1u << local_seat);
    c.confirmed = 1u << local_seat;
    c.agreeing = 0;
    return true;
}

void bind_scheduler() {
    ZNetSchedHooks h{};
    h.session = &g_np.session;
    h.delay = &g_np.delay;
    h.prediction = &g_np.prediction;
    h.local_seat = &g_np.local_seat_i32;
    h.forced_relay = g_np.force_relay;
    h.now_ms = [](void *) { return np_now_ms(); };
    h.rtt_ms = [](void *) { return psx_netplay_rb_rtt_estimate_ms(); };
    h.episode_active = [](void *) { return psx_netplay_rb_active() ? 1 : 0; };
    h.tip_held = [](void *) { return psx_netplay_rb_tip_holding() ? 1 : 0; };
    // Around movies and streamed media the driver plays in lockstep: no
    // invention, no pacing, and the stall tag says which window holds it.
    h.lockstep_no_invent = [](void *) { return psx_netplay_rb_lockstep_no_invent() ? 1 : 0; };
    h.lockstep_reason = [](void *) -> const char * {
        if (psx_netplay_rb_fmv_media_active()) return "fmv_media";
        if (psx_netplay_rb_fmv_desync_hold()) return "fmv_desync_hold";
        if (psx_netplay_rb_post_fmv_heal_sticky()) return "heal_sticky";
        if (psx_netplay_rb_fmv_settle_active()) return "fmv_settle";
        return "fmv_lockstep";
    };
    h.media_active = [](void *) { return psx_netplay_rb_fmv_media_active() ? 1 : 0; };
    h.desync_hold = [](void *) { return psx_netplay_rb_fmv_desync_hold() ? 1 : 0; };
    h.episode_count = [](void *) { return psx_netplay_rb_episode_count(); };
    h.replayed_ticks = [](void *) { return psx_netplay_rb_replay_ticks_total(); };
    // Past tick 0 no live tick runs until both seats booted the same machine.
    h.host_hold = [](void *, uint32_t sim, uint32_t, const char **text) {
        if (!g_np.rollback || sim == 0 || psx_netplay_rb_active() || !psx_netplay_rb_boot_dig0_gate())
            return false;
        if (text) *text = "boot_dig0_wait";
        return true;
    };
    znet_sched_bind(&h);
}

// PSX_RB_DET_SELFTEST: a decimal tick count; unset, negative or not a
// number leaves the self-test off.
uint32_t det_selftest_every() {
    const char *v = getenv("PSX_RB_DET_SELFTEST");
    if (!v || !*v) return 0;
    char *end = nullptr;
    const long n = strtol(v, &end, 10);
    return (*end || n <= 0 || n > 1000000) ? 0u : uint32_t(n);
}

// Refuses the hub start: the stash goes, the lobby shows why.
int refuse_hub(const char *why) {
    psx_netplay_ice_stash_discard();
    fprintf(stderr, "psx_netplay: host relay over ICE refused: %s\n", why);
    psx_lobby_set_last_error(why);
    return -5;
}

int adopt_failed() {
    fprintf(stderr, "psx_netplay: ICE adopt failed; the match is not started\n");
    psx_lobby_set_last_error("The connection to the host was lost before the match started.");
    release_session();
    return -6;
}

// The ICE hub path: the connections the waiting room completed become the
// session's transport, without a second ICE exchange.
int start_ice_hub(const PsxNetplayConfig &cfg, int local, const ZNetSessionConfig &zc,
                  const ZNetSessionCallbacks &cb) {
    if (cfg.spectator) return refuse_hub("spectators are not on the ICE host-relay path");
    if (!psx_netplay_ice_stash_held()) psx_netplay_ice_stash_from_lobby();
    if (!psx_netplay_ice_stash_held()) return refuse_hub("no ICE connection was handed over for this launch");
    char why[96];
    if (g_np_stash.is_host) {
        if (local != 0) {
            snprintf(why, sizeof why, "host launch with a non-host seat (%d)", local);
            return refuse_hub(why);
        }
        const int n = g_np_stash.hub_count;
        int32_t lobby_seats[8] = {}, seats[8] = {};
        for (int i = 0; i < n; ++i) lobby_seats[i] = g_np_stash.hub[i].lobby_seat;
        int error = 0;
        if (psx_ice_hub_map_seats(cfg.port_of_slot, cfg.port_map_valid, zc.seat_count, cfg.host_spectates,
                                  lobby_seats, n, seats, &error) != 0) {
            snprintf(why, sizeof why, "cannot seat the connected players: %s",
                     psx_ice_hub_map_error_text(error));
            return refuse_hub(why);
        }
        ZNetHubAgentEntry entries[8];
        for (int i = 0; i < n; ++i) {
            fprintf(stderr, "psx_netplay: ICE hub lobby seat %d -> session slot %d\n", int(lobby_seats[i]),
                    int(seats[i]));
            entries[i].seat = seats[i];
            entries[i].agent = g_np_stash.hub[i].agent;
        }
        g_np_stash = NetplayIceStash{};
        g_np.session = znet_session_create(&zc, &cb);
        if (!g_np.session) {
            for (int i = 0; i < n; ++i) psx_lobby_ice_destroy_agent(entries[i].agent);
            return -2;
        }
        if (znet_session_start_ice_hub_adopt(g_np.session, entries, n) != 0) {
            for (int i = 0; i < n; ++i) psx_lobby_ice_destroy_agent(entries[i].agent);
            return adopt_failed();
        }
        return 0;
    }
    if (local == 0) return refuse_hub("guest launch holding the host seat");
    ZNetIceAgent *agent = g_np_stash.guest;
    g_np_stash = NetplayIceStash{};
    g_np.session = znet_session_create(&zc, &cb);
    if (!g_np.session) {
        znet_ice_agent_destroy(agent);
        return -2;
    }
    if (znet_session_adopt_ice_agent(g_np.session, agent) != 0) {
        znet_ice_agent_destroy(agent);
        return adopt_failed();
    }
    return 0;
}

}  // namespace

uint64_t np_now_ms(void) { return g_clock ? g_clock() : znet_os_monotonic_ms(); }
void np_set_clock(uint64_t (*clock)(void)) { g_clock = clock; }

extern "C" {

void psx_netplay_set_clock(uint64_t (*clock)(void)) { np_set_clock(clock); }

void psx_netplay_last_start_failure(int *type, int *err) {
    if (type) *type = g_fail_type;
    if (err) *err = g_fail_errno;
}

int psx_transport_decide(int transport, int hub, int host_relay, int server_relay, int in_room,
                         int peer_given, int ice_available) {
    if (hub) return (!ice_available || transport == 2) ? -1 : 2;
    if (host_relay || transport == 2) return 0;
    if (server_relay || in_room) return peer_given ? 0 : -1;
    return transport == 1 ? 1 : 0;
}

int psx_ice_hub_map_seats(const int32_t *port_of_slot, int map_valid, int seats, int host_spectates,
                          const int32_t *lobby_seats, int n, int32_t *out, int *error) {
    auto fail = [&](int e) {
        if (error) *error = e;
        return -1;
    };
    if (n < 1 || n > 8 || seats < 2 || seats > 32 || !lobby_seats || !out || (map_valid && !port_of_slot))
        return fail(1);
    uint64_t taken = 0;
    for (int i = 0; i < n; ++i) {
        const int lobby = lobby_seats[i];
        if (lobby < 0) return fail(2);
        for (int j = 0; j < i; ++j)
            if (lobby_seats[j] == lobby) return fail(3);
        int seat = -1;
        if (map_valid) {
            for (int k = 1; k < seats && k < 9; ++k)
                if (port_of_slot[k] == lobby) {
                    seat = k;
                    break;
                }
            if (seat < 0) return fail(2);
        } else {
            seat = host_spectates ? lobby + 1 : lobby;
            if (seat < 1 || seat > seats - 1) return fail(2);
        }
        if (taken & (1ull << seat)) return fail(3);
        taken |= 1ull << seat;
        out[i] = seat;
    }
    for (int k = 1; k < seats; ++k)
        if (!(taken & (1ull << k))) return fail(4);
    if (error) *error = 0;
    return 0;
}

const char *psx_ice_hub_map_error_text(int e) {
    switch (e) {
        case 0:
            return "ok";
        case 1:
            return "bad arguments";
        case 2:
            return "a connected seat holds no session slot";
        case 3:
            return "two connections for one seat";
        case 4:
            return "a session slot has no connection";
        default:
            return "unknown";
    }
}

int psx_netplay_start(const PsxNetplayConfig *in) {
    if (!in || !in->enabled) return -1;
    // The title's netplay profile must have been committed with its mods.
    if (g_netplay_host_services.psx_mod_netplay_profile_uncommitted()) {
        fprintf(stderr, "tessary: title netplay profile was not committed\n");
        return -1;
    }
    PsxNetplayConfig cfg = *in;
    if (cfg.mode == 1 && !g_netplay_host_services.psx_mod_netplay_rollback_supported()) {
        cfg.mode = 0;
        fprintf(stderr, "tessary: trusted netplay profile forces delay-sync\n");
    }
    // Rollback is completed elsewhere; this session admits in delay-sync.
    if (g_np.session || g_np.enabled) psx_netplay_shutdown();
    g_np_view = NetplayLocalView{};
    memset(g_np_seat_cache, 0, sizeof(NetplaySeatCache) * 3);
    g_fail_type = g_fail_errno = 0;

    const int seats = cfg.host_spectates ? std::clamp(cfg.seat_count, 2, 3) : 2;
    PsxNetplaySeatPorts ports;
    psx_netplay_seat_ports_from_config(&cfg, &ports);
    ports.host_spectates = cfg.host_spectates ? 1 : 0;
    if (cfg.port_map_valid) {
        fprintf(stderr, "tessary: netplay slot->port map:");
        for (int s = 0; s < seats && s < 3; ++s) fprintf(stderr, " %d->%d", s, cfg.port_of_slot[s]);
        fprintf(stderr, "\n");
    }
    const int local = std::clamp(cfg.local_slot, 0, seats - 1);
    int lib_local = local, relay = 0;
    if (cfg.spectator) {
        if (cfg.relay_slot < 1 || cfg.relay_slot > 255 || cfg.relay_slot < seats) {
            fprintf(stderr,
                    "tessary: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
                    cfg.relay_slot, seats);
            return -1;
        }
        lib_local = seats;
        relay = cfg.relay_slot;
    }
    int delay = std::clamp(cfg.delay, 0, 20);
    if (cfg.mode == 1 && delay >= 1 && delay <= 4) {
        fprintf(stderr, "tessary: rb session delay floor %u → 5 (rollback min)\n", unsigned(delay));
        delay = 5;
    }
    const uint32_t sid = cfg.session_id ? cfg.session_id : 1u;
    const uint32_t all = seats == 2 ? 3u : 7u;
    uint32_t occupied = cfg.occupied_mask ? ((cfg.occupied_mask | (1u << local)) & all) : all;
    if (occupied != all)
        fprintf(stderr, "psx_netplay: occupied_mask=0x%x (sparse seats get local neutral inputs)\n",
                occupied);
    if (!build_content_identity(cfg.disc_fp, occupied, local)) return -5;

    // A match launched from an online room: a launch over ICE peer to peer
    // signals through the lobby; any other leaves the room's endpoints to
    // the direct transport.
    const bool in_room = psx_lobby_connected() && psx_lobby_in_lobby();
    const LobbyJoinInfo join = psx_lobby_join_info();
    int decision;
    if (in_room && !cfg.server_relay && !cfg.host_relay_ice && !cfg.host_relay && join.valid &&
        join.transport_ice) {
        fprintf(stderr, "psx_netplay: lobby launch transport=ice — ICE peer-to-peer\n");
        decision = 1;
    } else {
        decision = psx_transport_decide(cfg.transport, cfg.host_relay_ice, cfg.host_relay, cfg.server_relay,
                                        in_room ? 1 : 0, cfg.peer[0] != '\0', 1);
    }
    if (decision < 0) {
        if (cfg.host_relay_ice)
            fprintf(stderr, "psx_netplay: host relay over ICE refused (%s)\n",
                    cfg.transport == 2 ? "PSX_NET_TRANSPORT=lan forces UDP" : "this build has no ICE");
        else
            fprintf(
                stderr,
                "psx_netplay: Vesk online / force_input_relay needs a peer or SFU endpoint (empty peer)\n");
        g_np_content = NetplayContentIdentity{};
        return -4;
    }
    ZNetSessionConfig zc{};
    zc.seat_count = uint8_t(seats);
    zc.local_seat = uint8_t(lib_local);
    zc.relay_slot = uint8_t(relay);
    zc.input_delay = uint8_t(delay);
    zc.input_slack = 3;
    zc.session_id = sid;
    zc.magic = kZNetMagic;
    zc.occupied_mask = occupied;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = np_sample_local;
    cb.publish_inputs = np_publish_inputs;
    cb.clock = [](void *) { return np_now_ms(); };
    cb.user = &g_np;
    const char *transport_name = "lan";
    bool ice_path = false, adopted = false;
    if (decision == 0) {
        if (cfg.host_relay)
            fprintf(stderr, "psx_netplay: host relay - LAN transport (%s)\n",
                    cfg.peer[0] ? "dial host" : "host binds");
        else if ((cfg.server_relay || in_room) && cfg.transport != 2)
            fprintf(stderr, "psx_netplay: server input relay - LAN transport to %s\n", cfg.peer);
        g_np.session = znet_session_create(&zc, &cb);
        if (!g_np.session) {
            g_np_content = NetplayContentIdentity{};
            return -2;
        }
        errno = 0;
        if (znet_session_start_lan(g_np.session, cfg.bind, cfg.peer[0] ? cfg.peer : nullptr) != 0) {
            classify_lan_failure(cfg.bind, cfg.peer, errno);
            release_session();
            g_np_content = NetplayContentIdentity{};
            return -3;
        }
    } else if (decision == 1) {
        // Plain ICE: the signals travel through the lobby (or the carrier
        // set in its place); an online start never falls back to LAN.
        ZNetIceConfig ice{};
        cb.signal_out = np_ice_signal_out;
        g_np.session = znet_session_create(&zc, &cb);
        if (!g_np.session) {
            g_np_content = NetplayContentIdentity{};
            return -2;
        }
        bool ok = np_ice_configure(&cfg, local, &ice) == 0;
        if (ok && znet_session_start_ice(g_np.session, &ice) != 0) {
            fprintf(stderr,
                    "psx_netplay: start_ice failed; refusing unsafe LAN fallback for an online lobby\n");
            ok = false;
        }
        if (!ok) {
            release_session();
            g_np_content = NetplayContentIdentity{};
            return -4;
        }
        ice_path = true;
        transport_name = "ice";
    } else {
        fprintf(stderr,
                "psx_netplay: host relay over ICE - adopting the waiting room's connected agents (no UDP "
                "bind, no "
                "dial)\n");
        const int rc = start_ice_hub(cfg, local, zc, cb);
        if (rc != 0) {
            g_np_content = NetplayContentIdentity{};
            return rc;
        }
        adopted = true;
        transport_name = "ice_hub";
    }

    // Common tail. The session's keep-alive thread speaks for this copy
    // while the emulation thread cannot (boot, loads, long or starved
    // frames, a display that keeps it waiting).
    if (znet_session_keepalive_start(g_np.session) != 0)
        fprintf(stderr, "psx_netplay: no keep-alive thread; a long stall here may end the match\n");
    g_np.enabled = true;
    znet_session_keepalive_set_owner_limit(g_np.session, uint32_t(psx_netplay_running_liveness_timeout_ms()));
    znet_hc_reset(&g_np.hc);
    np_admit_reset();
    znet_ih_reset(&g_np.history, seats);
    g_np.rollback = cfg.mode == 1;
    g_np.hc_silent = cfg.hc_silent != 0;
    if (g_np.rollback)
        fprintf(
            stderr,
            "tessary: rb hc-silent promote %s (button mispredict + hash_confirm through tick → hist only; "
            "PSX_RB_HC_SILENT=0 disables)\n",
            g_np.hc_silent ? "ON" : "OFF");
    g_np.spu_parts = g_np.rollback && cfg.spu_parts != 0;
    if (g_np.spu_parts)
        fprintf(stderr, "tessary: rb SPU part digests on (PSX_RB_SPU_PARTS=1 — regs/voices/tail)\n");
    g_np.ice = ice_path;
    g_np.adopted = adopted;
    g_np.seat_count = seats;
    g_np.local_seat = local;
    g_np.local_seat_i32 = local;
    g_np.spectator = cfg.spectator != 0;
    g_np.ports = ports;
    g_np.occupied = occupied;
    g_np.peer_mask = occupied & all & ~(1u << local);
    if (cfg.mode == 1) np_rb_attach();
    uint32_t hc_mask = g_np.peer_mask;
    if (__builtin_popcount(hc_mask) < 2) hc_mask = 0;
    znet_hc_set_peer_mask(&g_np.hc, hc_mask);
    if (cfg.host_spectates)
        fprintf(stderr,
                "tessary: HOST SPECTATES - slot 0 runs the match with a muted pad; %d pad port(s) at session "
                "slot - 1\n",
                seats - 1);
    if (cfg.spectator)
        fprintf(stderr,
                "tessary: SPECTATING - simulating %d seat(s) from the wire, relay slot %u, contributing no "
                "input\n",
                seats, unsigned(relay));
    g_np.input_player = cfg.input_player == 1;
    g_np.delay = delay;
    g_np.prediction = std::clamp(cfg.prediction, 2, 16);
    const char *ft = getenv("PSX_NET_FORCE_TURN");
    g_np.force_relay = (ft && ft[0] == '1') ? 1 : (ft && ft[0] == '0') ? 0 : (cfg.force_turn ? 1 : 0);
    g_np.session_id = sid;
    g_np.guest_memcard = cfg.guest_memcard != 0;
    g_np.det_selftest_every = g_np.rollback ? det_selftest_every() : 0;
    np_barrier_reset();
    np_commit_reset();
    bind_scheduler();
    // What kind of connection this is, for the reports: a match of an
    // online room names the lobby and the room; its ICE match is the
    // lobby's own (and takes the room's host), any other a direct one.
    g_np.connection_kind = ice_path && in_room ? "hosted_lobby" : "direct_ip";
    if (in_room) {
        snprintf(g_np.lobby_server, sizeof g_np.lobby_server, "%s:%d", g_lc.url_host, g_lc.url_port);
        snprintf(g_np.lobby_id, sizeof g_np.lobby_id, "%s", join.lobby_id);
        g_np.lobby_host = psx_lobby_is_host() != 0;
    }
    snprintf(g_np.bind, sizeof g_np.bind, "%s", cfg.bind);
    snprintf(g_np.peer, sizeof g_np.peer, "%s", cfg.peer);
    g_np.frames = 0;
    np_diag_note_start(&cfg, seats);
    if (g_np.rollback) {
        fprintf(stdout, "tessary: netplay mode=rollback (D=%d P=%d invent+contract)\n", delay,
                int(g_np.prediction));
        fflush(stdout);
        // Peers of a rollback match must run the same game; builds that
        // differ only by their profile are fine.
        const std::string exe = plat_executable_path();
        struct stat st {};
        const long long size = !exe.empty() && stat(exe.c_str(), &st) == 0 ? (long long)st.st_size : -1;
        fprintf(stderr,
                "tessary: rb binary path=%s size=%lld (same game version + digests; per-peer PGO OK)\n",
                exe.empty() ? "(unknown)" : exe.c_str(), size);
    }
    psx_netplay_release_pads();
    fprintf(
        stderr,
        "psx_netplay: started transport=%s slot=%d input_player=%d session=%u delay=%u force_input_relay=%d "
        "force_turn=%d bind=%s peer=%s\n",
        transport_name, local, g_np.input_player ? 1 : 0, sid, unsigned(delay), cfg.server_relay ? 1 : 0,
        cfg.force_turn ? 1 : 0, cfg.bind, ice_path ? "(ice)" : cfg.peer);
    fflush(stderr);
    return 0;
}

void psx_netplay_shutdown(void) {
    np_diag_note_shutdown();
    if (g_np.session) {
        linger_until_peers_catch_up(g_np.session);
        znet_session_keepalive_stop(g_np.session);
        znet_session_send_bye(g_np.session);
        release_session();
    }
    znet_sched_bind(nullptr);
    np_rb_detach();
    np_sandbox_restore();
    CPUState *cpu = g_np_cpu;
    g_np = NetplayState{};
    g_np_content = NetplayContentIdentity{};
    g_np_barrier = NetplayBarrier{};
    g_np_cpu = cpu;
    znet_hc_reset(&g_np.hc);
    psx_netplay_cold_reset();
}

void psx_netplay_cold_reset(void) {
    psx_netplay_rb_cold_reset();
    np_pads_reset();
    np_admit_reset();
    // Nothing of the match may steer the machine afterwards: the overlay
    // loader looks every address up again and the interrupt check keeps no
    // resume point of it.
    g_netplay_host_services.overlay_loader_clear_lazy_miss();
    psx_irq_clear_resume_latches();
}

int psx_netplay_active(void) { return g_np.enabled && g_np.session ? 1 : 0; }
int psx_netplay_is_running(void) {
    return psx_netplay_active() && znet_session_is_running(g_np.session) ? 1 : 0;
}
int psx_netplay_is_host(void) { return psx_netplay_active() && g_np.local_seat == 0 ? 1 : 0; }
int psx_netplay_is_spectator(void) { return g_np.session && g_np.spectator ? 1 : 0; }
int psx_netplay_host_spectates(void) { return g_np.session && g_np.ports.host_spectates ? 1 : 0; }
int psx_netplay_local_slot(void) { return g_np.session ? g_np.local_seat : -1; }
int psx_netplay_input_player(void) { return g_np.session && g_np.input_player ? 1 : 0; }
uint32_t psx_netplay_sim_tick(void) { return g_np.session ? znet_session_sim_tick(g_np.session) : 0; }
int psx_netplay_seat_count(void) { return g_np.session ? g_np.seat_count : 0; }
uint32_t psx_netplay_peer_seats(void) { return g_np.session ? g_np.peer_mask : 0; }
int psx_netplay_rollback_mode(void) { return g_np.session && g_np.rollback ? 1 : 0; }

const char *psx_netplay_transport_name(void) {
    if (!g_np.session) return "none";
    return g_np.adopted ? "ice_hub" : g_np.ice ? "ice" : "lan";
}

int psx_netplay_local_port(void) {
    if (!psx_netplay_active() || g_np.spectator || g_np.local_seat > 2) return -1;
    return psx_netplay_seat_port(&g_np.ports, g_np.local_seat);
}

int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash) {
    uint32_t t = 0, l = 0, r = 0;
    const int d = g_np.session ? znet_session_input_desync(g_np.session, &t, &l, &r) : 0;
    if (tick) *tick = d ? t : 0;
    if (local_hash) *local_hash = d ? l : 0;
    if (remote_hash) *remote_hash = d ? r : 0;
    return d ? 1 : 0;
}

int psx_netplay_peer_disconnected(int seat) {
    if (!g_np.session) return 0;
    // A time-out of 0 still counts a peer that said BYE.
    const int ms = std::max(psx_netplay_running_liveness_timeout_ms(), 0);
    return znet_session_peer_slot_disconnected(g_np.session, seat, uint32_t(ms)) ? 1 : 0;
}

int psx_netplay_peer_left(void) {
    return g_np.session && (znet_session_peer_gone_mask(g_np.session) & g_np.peer_mask) ? 1 : 0;
}

int psx_netplay_peer_silence_ms(void) {
    if (!g_np.session) return -1;
    int64_t most = -1;
    for (int seat = 0; seat < g_np.seat_count; ++seat)
        if (seat != g_np.local_seat && (g_np.peer_mask & (1u << seat)))
            most = std::max(most, znet_session_peer_rx_age_ms(g_np.session, seat));
    return int(std::min<int64_t>(most, int64_t(1) << 30));
}

int psx_netplay_wait_recv(int ms) { return g_np.session ? znet_session_wait_recv(g_np.session, ms) : 0; }

uint32_t psx_netplay_resolved_through(void) { return g_np.session ? znet_hc_resolved_through(&g_np.hc) : 0; }

int psx_netplay_hash_confirm_through(uint32_t tick) {
    return g_np.session && znet_hc_confirm_through(&g_np.hc, tick) ? 1 : 0;
}

// Bound once the save states are configured: the rollback snapshots and
// the keyframes sent between seats carry the save states' integrity words
// (BIOS checksum and entry PC), which a receiving seat checks.
void psx_netplay_bind_cpu(CPUState *cpu) {
    g_np_cpu = cpu;
    g_netplay_host_services.savestate_get_integrity(&g_np.bios_word, &g_np.entry_word);
}

const char *psx_netplay_exit_tag(void) { return g_np.exit_tag; }
}
