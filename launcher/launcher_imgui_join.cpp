// Joining a room without stopping the frame loop: a LAN host may take up to
// a couple of seconds to answer, so a table with a start and a poll member
// is asked once per frame until the answer comes, while the pages and the
// dialog keep drawing. Each place a join is asked from shows its own
// answer texts.

#include <cstdio>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_queries.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"

namespace {

using launcher_model_queries::set_lobby_status;

const char* refusal_text(int from, int rc) {
    switch (from) {
        case kNpJoinList:
            return rc == -3 ? "No LAN/Direct IP lobby at that address. If the host is online, join from the "
                              "server list."
                            : "Could not join lobby.";
        case kNpJoinPassword:
            return rc == -2   ? "Incorrect password."
                   : rc == -3 ? "No LAN/Direct IP lobby at that address."
                              : "Could not join lobby.";
        default:
            return rc == -2 ? "Incorrect password."
                   : rc == -3
                       ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                         "forwarded, and the firewall allows the game port."
                       : "Could not join (lobby full, already started, or game/version mismatch).";
    }
}

// The join's answer: a refusal's text in the status line, or the room
// entered and the dialog that asked closed.
void finish(LauncherModel* m, int from, const char* target, int room_max, int rc) {
    m->join_wait_from = kNpJoinNone;
    if (rc != 0) {
        set_lobby_status(m, refusal_text(from, rc));
        return;
    }
    const bool lan = std::strncmp(target, "lan:", 4) == 0;
    m->lan_room = lan;
    std::snprintf(m->lan_room_address, sizeof m->lan_room_address, "%.95s", lan ? target + 4 : "");
    m->room_max_players = room_max > 1 ? room_max : launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    m->lobby_status[0] = '\0';
    if (from == kNpJoinPassword) m->join_lobby_open = false;
    if (from == kNpJoinDirect) m->join_direct_open = false;
}

const DoderoLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
    return m->netplay_available ? m->netplay : nullptr;
}

}  // namespace

void np_join_begin(LauncherModel* m, int from, const char* target, const char* password,
                   int room_max_players) {
    const DoderoLauncherCNetplayCallbacks* np = table_of(m);
    if (np == nullptr || np->join == nullptr || np_join_waiting(m)) return;
    char bind[64] = {};
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_lobby_status(m, "No free UDP port near 7778. Try again.");
        return;
    }
    const bool polled = np->join_start != nullptr && np->join_poll != nullptr;
    const int rc = polled ? np->join_start(np->user_data, target, password, bind, sizeof bind)
                          : np->join(np->user_data, target, password, bind, sizeof bind);
    if (polled && rc == 1) {
        m->join_wait_from = from;
        std::snprintf(m->join_wait_target, sizeof m->join_wait_target, "%s", target);
        m->join_wait_room_max = room_max_players;
        if (from == kNpJoinList) set_lobby_status(m, "Joining\xE2\x80\xA6");
        return;
    }
    finish(m, from, target, room_max_players, rc);
}

void np_join_poll(LauncherModel* m) {
    if (!np_join_waiting(m)) return;
    const DoderoLauncherCNetplayCallbacks* np = table_of(m);
    if (np == nullptr || np->join_poll == nullptr) {
        m->join_wait_from = kNpJoinNone;
        return;
    }
    const int rc = np->join_poll(np->user_data);
    if (rc == 1) return;
    finish(m, m->join_wait_from, m->join_wait_target, m->join_wait_room_max, rc);
}

bool np_join_waiting(const LauncherModel* m) { return m != nullptr && m->join_wait_from != kNpJoinNone; }
