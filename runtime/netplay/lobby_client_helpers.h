// Small helpers the online lobby client's files share: whether the client
// is connected, a member found by player id, whether an endpoint names a
// port, and the JSON text of a flag. Client thread only, like the state.
#pragma once

#include <cstring>

#include "netplay/lobby_state.h"

namespace lobby_client_helpers {

inline bool connected() { return g_lc.connected && g_lc.sock >= 0; }

// The member with this player id, or null.
inline const LobbyMember* member_by_id(const char* id) {
    for (int i = 0; i < g_lc.member_count && i < kLobbyMaxMembers; ++i)
        if (g_lc.members[i].player_id[0] && std::strcmp(g_lc.members[i].player_id, id) == 0)
            return &g_lc.members[i];
    return nullptr;
}

inline bool has_nonzero_port(const char* endpoint) { return endpoint[0] && !endpoint_port_is_zero(endpoint); }

// "true" or "false".
inline const char* tf(int on) { return on ? "true" : "false"; }

}  // namespace lobby_client_helpers
