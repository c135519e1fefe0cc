// The lobby's host ICE hub: driven on every lobby pump while the room
// relays through the host over ICE, fed the hub's own signals, and emptied
// into the launch hand-over once the match starts.

#include <cstdio>
#include <cstring>

#include "net/znet_host_ice.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_state.h"

namespace {

ZNetHostIce* g_hub = nullptr;

int hub_send_signal(const char* peer, int code, int generation, const char* text, void*) {
    return send_signal_to(peer, code, generation, text);
}

int hub_send_text(const char* json, void*) { return queue_send(json) ? 0 : -1; }

const LobbyMember* member_by_id(const char* id) {
    for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers; ++i)
        if (g_lc.members[i].player_id[0] && std::strcmp(g_lc.members[i].player_id, id) == 0)
            return &g_lc.members[i];
    return nullptr;
}

bool hub_wanted() {
    return g_lc.connected && g_lc.in_lobby && g_lc.match_caps.valid && g_lc.match_caps.relay_host &&
           g_lc.match_caps.relay_via_ice;
}

}  // namespace

int lobby_host_ice_available() { return znet_host_ice_available(); }

void lobby_hub_pump() {
    if (!hub_wanted()) {
        if (g_hub) znet_host_ice_update(g_hub, nullptr);
        return;
    }
    if (!g_hub && !(g_hub = znet_host_ice_create())) return;
    ZNetHostIcePeerRef peers[8];
    int n = 0;
    const LobbyMember* self = member_by_id(g_lc.player_id);
    if (g_lc.is_host) {
        for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers && n < 8; ++i) {
            const LobbyMember& m = g_lc.members[i];
            if (m.player_id[0] && !m.spectator && &m != self) peers[n++] = {m.player_id, m.slot};
        }
    } else if (const LobbyMember* host = member_by_id(g_lc.host_player_id)) {
        peers[n++] = {host->player_id, host->slot};
    }
    ZNetHostIceUpdate u{};
    u.enabled = 1;
    u.is_host = g_lc.is_host ? 1u : 0u;
    u.local_seat = self ? self->slot : -1;
    u.peers = peers;
    u.peer_count = n;
    u.send_signal = hub_send_signal;
    u.send_text = hub_send_text;
    znet_host_ice_update(g_hub, &u);
}

int lobby_hub_push_signal(const char* from, int code, int flag, const char* text) {
    const LobbyMember* m = member_by_id(from);
    if (!g_hub || !m) return -1;
    return znet_host_ice_push_signal(g_hub, from, m->slot, code, flag, text);
}

// Moves the hub's completed connections into the launch hand-over: the
// host's one per seated guest, a guest's one towards the host.
int lobby_hub_take_for_launch() {
    if (!g_hub) return 0;
    int taken = 0;
    if (g_il.is_host) {
        for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers && g_il.guest_count < 7; ++i) {
            const LobbyMember& m = g_lc.members[i];
            if (!m.player_id[0] || m.spectator || std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
            ZNetIceAgent* a = znet_host_ice_take_completed(g_hub, m.player_id);
            if (!a) continue;
            IceLaunchHandoff::Entry& e = g_il.entries[g_il.guest_count++];
            e.seat = m.slot;
            std::snprintf(e.name, sizeof e.name, "%s", m.player_id);
            e.agent = a;
            ++taken;
        }
    } else if ((g_il.guest_agent = znet_host_ice_take_completed(g_hub, g_lc.host_player_id))) {
        taken = 1;
    }
    return taken;
}

int psx_lobby_ice_take_hub(PsxLobbyIceHubEntry* out, int capacity) {
    if (!out || capacity <= 0 || !g_il.is_host) return -1;
    int n = 0;
    for (int i = 0; i < g_il.guest_count && i < 7 && n < capacity; ++i) {
        if (!g_il.entries[i].agent) continue;
        out[n].lobby_seat = g_il.entries[i].seat;
        std::snprintf(out[n].name, sizeof out[n].name, "%s", g_il.entries[i].name);
        out[n].agent = g_il.entries[i].agent;
        g_il.entries[i].agent = nullptr;
        ++n;
    }
    return n;
}

ZNetIceAgent* psx_lobby_ice_take_guest_agent() {
    ZNetIceAgent* a = g_il.guest_agent;
    g_il.guest_agent = nullptr;
    return a;
}

const char* psx_lobby_ice_launch_error() { return g_il.error; }

void psx_lobby_ice_destroy_agent(ZNetIceAgent* agent) { znet_host_ice_destroy_agent(agent); }
