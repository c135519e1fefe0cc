// The relay status line of an online room for the launcher: how this
// machine's match traffic reaches the other players, read from the host
// ICE hub while it runs, else from the host relay and its reachability
// check.

#include <cstdio>
#include <cstring>
#include <string>

#include "netplay/lobby_client.h"
#include "netplay/lobby_options.h"
#include "netplay/lobby_requests.h"
#include "program/netplay_table.h"
#include "program/netplay_table_internal.h"

namespace {

// Turns the state of the match connection into the text the launcher shows. ae_np_relay_status
// picks the source: the ICE hub when it reports a status, else the host relay, and it copies the
// finished text into the caller's buffer. The two text builders keep no state, but the relay one
// also walks the lobby's member list to count reachable guests. An empty text means there is
// nothing to show and becomes a return of 0.
constexpr int kIceConnected = 4;
constexpr int kIceFailed = 5;

// Cuts text that is too long and still terminates it; the caller has already ruled out a zero
// size.
void put(char* buf, std::uint64_t cap, const std::string& text) {
    std::snprintf(buf, static_cast<std::size_t>(cap), "%s", text.c_str());
}

// Any state besides the two named ones reads as "connecting". The path type is printed with the
// array's size as its limit, so it need not be terminated.
std::string ice_state_word(const ZNetHostIceStatus::Row& row) {
    char word[40];
    if (row.ice_state == kIceConnected) {
        if (row.path_type[0])
            std::snprintf(word, sizeof word, "connected (%.*s)", static_cast<int>(sizeof row.path_type),
                          row.path_type);
        else
            std::snprintf(word, sizeof word, "connected");
    } else if (row.ice_state == kIceFailed) {
        std::snprintf(word, sizeof word, "failed");
    } else {
        std::snprintf(word, sizeof word, "connecting");
    }
    return word;
}

}  // namespace

std::string np_ice_status_text(const ZNetHostIceStatus& st) {
    // The row count is used as an index limit, so -1 becomes 0 and anything above the table size
    // becomes that size.
    const int rows = st.rows < 0 ? 0 : (st.rows > kZNetHostIceEntries ? kZNetHostIceEntries : st.rows);
    // Mode 2 is the guest's side, where row 0 is the connection to the host; the other modes list
    // the guests, one row each.
    if (st.mode == 2) {
        if (rows == 0) return "Connecting to the host...";
        if (st.row[0].ice_state == kIceFailed)
            return "Connection to the host failed. Check that your firewall allows the game, then rejoin.";
        return "Connection to the host: " + ice_state_word(st.row[0]) + ".";
    }
    if (rows == 0) return "Waiting for guests to connect through you...";
    std::string text;
    // Shows at most eight rows. Seats count from 0 inside and from 1 on screen, so seat 0 reads
    // "Seat 1".
    for (int i = 0; i < rows && i < 8; ++i) {
        if (i) text += "\n";
        text += "Seat " + std::to_string(st.row[i].seat + 1) + ": " + ice_state_word(st.row[i]);
    }
    if (st.completed < rows)
        text +=
            "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; "
            "check its firewall.";
    return text;
}

// Role 1 carries the match and role 2 is a guest checking the way to it; another role gives an
// empty text.
std::string np_relay_status_text(const ZNetHostRelayStatus& st) {
    if (st.role == 1) {
        // The relay is ready once the port opener has published an outcome:
        // a public address, or a message saying why there is none.
        const bool ready = st.endpoint[0] || st.message[0];
        if (!ready) {
            char line[160];
            std::snprintf(line, sizeof line, "You carry the match. Opening UDP port %u (%s)...",
                          static_cast<unsigned>(st.game_port), st.phase[0] ? st.phase : "starting");
            return line;
        }
        // With an outcome but no address, the opener's own message is the whole status.
        if (!st.endpoint[0]) return st.message;
        int guests = 0, reachable = 0;
        for (int i = 0; i < psx_lobby_member_count(); ++i) {
            LobbyMember m{};
            if (!psx_lobby_member_get(i, &m) || m.spectator || psx_lobby_member_is_host(&m)) continue;
            ++guests;
            // An old "direct" result does not count. With three guests and two fresh direct paths
            // the line says "2 of 3" and adds the note on the server's relay; with no guests it
            // says "0 of 0" and ends plainly.
            if (m.path_fresh && std::strncmp(m.path, "direct", sizeof m.path) == 0) ++reachable;
        }
        char line[320];
        std::snprintf(
            line, sizeof line, "You carry the match at %s (%s). Guests who can reach you: %d of %d%s",
            st.endpoint, st.method, reachable, guests,
            reachable < guests ? ". Any guest who cannot sends the match through the lobby server's relay."
                               : ".");
        return line;
    }
    if (st.role == 2) {
        const char* host = st.probe_target[0] ? st.probe_target : "the host";
        char line[200];
        // A running check comes before the stored path, so a retry shows as checking rather than
        // repeating the last result.
        if (st.probe_active || !st.path[0])
            std::snprintf(line, sizeof line, "The host carries the match. Checking you can reach %s...",
                          host);
        else if (std::strncmp(st.path, "direct", sizeof st.path) == 0)
            std::snprintf(line, sizeof line, "The host carries the match; you reach it directly (%s).", host);
        else
            std::snprintf(
                line, sizeof line,
                "The host's port did not answer (%s): the lobby server will relay this match. Retrying.",
                host);
        return line;
    }
    return {};
}

// Returns 1 with text or 0 with an empty buffer; outside an online room it is 0.
int ae_np_relay_status(char* buf, std::uint64_t cap) {
    if (!buf || cap == 0) return 0;
    buf[0] = '\0';
    if (np_in_lan_room() || !np_in_online_room()) return 0;
    std::string text;
    ZNetHostIceStatus ice{};
    if (psx_lobby_host_ice_status(&ice)) {
        text = np_ice_status_text(ice);
    } else {
        const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
        // Both relay flags mean the ICE hub carries the match; it has not
        // started yet, so there is nothing to say.
        if (caps.valid && caps.relay_host && caps.relay_via_ice) return 0;
        ZNetHostRelayStatus relay{};
        if (!psx_lobby_host_relay_status(&relay)) return 0;
        text = np_relay_status_text(relay);
    }
    if (text.empty()) return 0;
    put(buf, cap, text);
    return 1;
}
