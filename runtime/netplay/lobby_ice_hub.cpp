// The lobby's host ICE hub: driven on every lobby pump while the room
// relays through the host over ICE, fed the hub's own signals, and emptied
// into the launch hand-over once the match starts.

#include <cstdio>
#include <cstring>

#include "net/znet_host_ice.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_client_helpers.h"
#include "netplay/lobby_state.h"

namespace {

ZNetHostIce* g_hub = nullptr;

int hub_send_signal(const char* peer, int code, int generation, const char* text, void*) {
    return send_signal_to(peer, code, generation, text);
}

int hub_send_text(const char* json, void*) { return host_relay_send(json); }

using lobby_client_helpers::member_by_id;

bool hub_wanted(const LobbyMember* self) {
    return g_lc.connected && g_lc.sock >= 0 && self && self->slot >= 0 && g_lc.in_lobby &&
           !g_lc.launch_pending && !g_lc.match_launched && !g_lc.join.local_is_spectator &&
           g_lc.match_caps.valid && g_lc.match_caps.relay_host && g_lc.match_caps.relay_via_ice;
}

}  // namespace

void lobby_hub_pump() {
    if (!g_hub && !(g_hub = znet_host_ice_create())) return;
    const LobbyMember* self = g_lc.player_id[0] ? member_by_id(g_lc.player_id) : nullptr;
    ZNetHostIcePeerRef peers[8];
    int n = 0;
    bool active = hub_wanted(self);
    if (g_lc.is_host) {
        for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers && n < 8; ++i) {
            const LobbyMember& m = g_lc.members[i];
            if (m.player_id[0] && !m.spectator && &m != self) peers[n++] = {m.player_id, m.slot};
        }
    } else {
        const LobbyMember* host = member_by_id(g_lc.host_player_id);
        if (host && host->slot >= 0)
            peers[n++] = {host->player_id, host->slot};
        else
            active = false;
    }
    ZNetHostIceUpdate u{};
    u.enabled = active ? 1u : 0u;
    u.is_host = g_lc.is_host ? 1u : 0u;
    u.local_seat = self ? self->slot : -1;
    u.peers = peers;
    u.peer_count = n;
    // Without credentials carrying a STUN host the library's default.
    const LobbyTurnCredentials& t = g_lc.turn;
    if (t.valid && t.stun_host[0]) {
        u.stun_host = t.stun_host;
        u.stun_port = static_cast<std::uint16_t>(t.stun_port > 0 ? t.stun_port : 3478);
    }
    u.send_signal = hub_send_signal;
    u.send_text = hub_send_text;
    znet_host_ice_update(g_hub, &u);
}

void lobby_hub_destroy() { znet_host_ice_destroy(&g_hub); }

// A sender's seat is its first listing in the room; one whose last listing
// is as a spectator is not on the hub's path, whatever seat it also holds.
int lobby_hub_push_signal(const char* from, int code, int flag, const char* text) {
    const LobbyMember* first = nullptr;
    const LobbyMember* last = nullptr;
    for (int i = 0; from && from[0] && i < g_lc.member_count && i < kLobbyMaxMembers; ++i) {
        if (std::strcmp(g_lc.members[i].player_id, from) != 0) continue;
        if (!first) first = &g_lc.members[i];
        last = &g_lc.members[i];
    }
    if (!g_hub || !first || first->slot < 0 || last->spectator) return -1;
    return znet_host_ice_push_signal(g_hub, from, first->slot, code, flag, text);
}

// Moves the hub's completed connections into the launch hand-over: the
// host's one per guest member, a guest's one towards the host. 0, or -1
// with the reason in g_il.error (the connections taken so far are then
// destroyed): every member of a host's room must be a seated player whose
// connection completed, and seven guests are the most the hub serves.
int lobby_hub_take_for_launch() {
    auto refuse = [](const char* why) {
        ice_launch_discard();
        std::snprintf(g_il.error, sizeof g_il.error, "%s", why);
        return -1;
    };
    if (!g_hub) return refuse("no ICE agents exist (this build cannot run ICE, or the room was not seated)");
    char why[sizeof g_il.error];
    if (!g_il.is_host) {
        g_il.guest_agent = znet_host_ice_take_completed(g_hub, g_lc.host_player_id);
        return g_il.guest_agent ? 0 : refuse("this client is not connected to the host over ICE");
    }
    for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers; ++i) {
        const LobbyMember& m = g_lc.members[i];
        if (!m.player_id[0] || std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
        const char* name = m.display_name[0] ? m.display_name : m.player_id;
        if (m.spectator) {
            std::snprintf(why, sizeof why,
                          "\"%s\" is a spectator; spectators are not on the ICE host-relay path", name);
            return refuse(why);
        }
        if (g_il.guest_count >= 7) return refuse("too many guests for the ICE hub");
        ZNetIceAgent* a = znet_host_ice_take_completed(g_hub, m.player_id);
        if (!a) {
            std::snprintf(why, sizeof why, "\"%s\" (seat %d) is not connected over ICE", name, m.slot);
            return refuse(why);
        }
        IceLaunchHandoff::Entry& e = g_il.entries[g_il.guest_count++];
        e.seat = m.slot;
        std::snprintf(e.name, sizeof e.name, "%s", m.player_id);
        e.agent = a;
    }
    return g_il.guest_count > 0 ? 0 : refuse("no guest is seated");
}

// Clears the hand-over record; its error text stays for the session's
// message.
static void clear_handoff_keep_error() {
    char error[sizeof g_il.error];
    std::memcpy(error, g_il.error, sizeof error);
    std::memset(&g_il, 0, sizeof g_il);
    std::memcpy(g_il.error, error, sizeof error);
}

int psx_lobby_ice_take_hub(PsxLobbyIceHubEntry* out, int capacity) {
    if (!out || capacity <= 0) return -1;
    if (g_il.ready && g_il.is_host) {
        if (capacity < g_il.guest_count) {
            std::snprintf(g_il.error, sizeof g_il.error, "output array too small for %d seats",
                          g_il.guest_count);
            return -1;
        }
        const int n = g_il.guest_count;
        for (int i = 0; i < n && i < 7; ++i) {
            out[i].lobby_seat = g_il.entries[i].seat;
            std::snprintf(out[i].name, sizeof out[i].name, "%s", g_il.entries[i].name);
            out[i].agent = g_il.entries[i].agent;
        }
        clear_handoff_keep_error();
        return n;
    }
    if (!g_il.error[0]) std::snprintf(g_il.error, sizeof g_il.error, "no ICE hub handover is pending");
    return -1;
}

ZNetIceAgent* psx_lobby_ice_take_guest_agent() {
    if (g_il.ready && !g_il.is_host && g_il.guest_agent) {
        ZNetIceAgent* a = g_il.guest_agent;
        clear_handoff_keep_error();
        return a;
    }
    if (!g_il.error[0]) std::snprintf(g_il.error, sizeof g_il.error, "no ICE guest handover is pending");
    return nullptr;
}

int psx_lobby_ice_discard() {
    ice_launch_discard();
    std::memset(&g_il, 0, sizeof g_il);
    return 0;
}

int psx_lobby_host_ice_status(ZNetHostIceStatus* out) {
    if (!out) return 0;
    znet_host_ice_status(g_hub, out);
    return out->mode != 0;
}

const char* psx_lobby_ice_launch_error() { return g_il.error; }

void psx_lobby_ice_destroy_agent(ZNetIceAgent* agent) { znet_host_ice_destroy_agent(agent); }
