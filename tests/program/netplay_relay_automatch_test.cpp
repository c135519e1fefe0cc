// The online room's relay status texts (host ICE hub and host relay, host
// and guest), the automatch members refused in a LAN room and asking for
// the rulesets once connected, the records they fill, and which launch
// records run through the host's ICE hub.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "netplay/lan_lobby.h"
#include "netplay/lobby_automatch.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_state.h"
#include "program/netplay_start.h"
#include "program/netplay_table.h"
#include "program/netplay_table_internal.h"

namespace {

using lobby_test::FakeLink;

// Each pair is a zero-based seat and its ICE state, and every row gets the same `path`.
// `completed` is passed through as given, not counted from the states, so a case has to keep the
// two in agreement.
ZNetHostIceStatus ice(uint32_t mode, std::initializer_list<std::pair<int, int>> seats_states, int completed,
                      const char* path = "") {
    ZNetHostIceStatus st{};
    st.mode = mode;
    for (const auto& [seat, state] : seats_states) {
        // `rows` serves as the append index and relies on the zeroed struct: {{1, 4}, {2, 5}}
        // fills row[0] and row[1] and leaves `rows` at 2. The row index is therefore not the seat
        // number.
        ZNetHostIceStatus::Row& r = st.row[st.rows++];
        r.seat = seat;
        r.ice_state = state;
        std::snprintf(r.path_type, sizeof r.path_type, "%s", path);
    }
    st.completed = completed;
    return st;
}

TEST(RelayStatus, IceHubTexts) {
    // Mode 2 is the guest's view and mode 1 the host's. The wanted texts pin state 2 as
    // connecting, 4 as connected and 5 as failed, and show seats counted from one, so seat 1 reads
    // "Seat 2". The closing advice is expected only while some seat is not connected.
    struct Case {
        ZNetHostIceStatus st;
        const char* want;
    } cases[] = {
        {ice(2, {}, 0), "Connecting to the host..."},
        {ice(2, {{0, 4}}, 1, "relay"), "Connection to the host: connected (relay)."},
        {ice(2, {{0, 4}}, 1), "Connection to the host: connected."},
        {ice(2, {{0, 2}}, 0), "Connection to the host: connecting."},
        {ice(2, {{0, 5}}, 0),
         "Connection to the host failed. Check that your firewall allows the game, then rejoin."},
        {ice(1, {}, 0), "Waiting for guests to connect through you..."},
        {ice(1, {{1, 4}}, 1, "host"), "Seat 2: connected (host)"},
        {ice(1, {{1, 4}, {2, 5}}, 1),
         "Seat 2: connected\nSeat 3: failed\nPlay starts once every seat is connected. A seat that stays on "
         "failed can't reach you; check its firewall."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, np_ice_status_text(c.st));
}

TEST(RelayStatus, HostRelayTexts) {
    FakeLink link(true);
    // A host with two guests, one reaching it directly with a fresh report,
    // and a spectator who is not counted.
    lobby_test::seat_members({{0, "me"}, {1, "g1"}, {2, "g2"}, {64, "watcher"}});
    // Matches the first member's id, which keeps the host out of the guest count: four members
    // less the host and the spectator give the "of 2" below.
    std::strcpy(g_lc.host_player_id, "me");
    g_lc.members[1].path_fresh = 1;
    std::strcpy(g_lc.members[1].path, "direct");
    std::strcpy(g_lc.members[2].path, "direct");  // stale: not counted
    // Members are indexed in the order they were listed, not by seat: the watcher sits in seat 64
    // but is members[3].
    g_lc.members[3].spectator = 1;

    // With neither an endpoint nor a message the text stays at the opening stage, and the empty
    // phase reads as "starting".
    ZNetHostRelayStatus opening{};
    opening.role = 1;
    opening.game_port = 7777;
    EXPECT_EQ("You carry the match. Opening UDP port 7777 (starting)...", np_relay_status_text(opening));
    std::strcpy(opening.phase, "mapping");
    EXPECT_EQ("You carry the match. Opening UDP port 7777 (mapping)...", np_relay_status_text(opening));

    ZNetHostRelayStatus ready{};
    ready.role = 1;
    std::strcpy(ready.endpoint, "203.0.113.7:7777");
    std::strcpy(ready.method, "upnp");
    EXPECT_EQ("You carry the match at 203.0.113.7:7777 (upnp). Guests who can reach you: 1 of 2. Any guest who "
              "cannot sends the match through the lobby server's relay.",
              np_relay_status_text(ready));
    // Only the flag changes, as the path already said "direct". The count goes from 1 to 2, and
    // with every guest reached the sentence about the server's relay drops out.
    g_lc.members[2].path_fresh = 1;
    EXPECT_EQ("You carry the match at 203.0.113.7:7777 (upnp). Guests who can reach you: 2 of 2.",
              np_relay_status_text(ready));

    // Without an endpoint, a message replaces the whole text.
    ZNetHostRelayStatus no_address{};
    no_address.role = 1;
    std::strcpy(no_address.message, "The router refused the port.");
    EXPECT_EQ("The router refused the port.", np_relay_status_text(no_address));

    ZNetHostRelayStatus guest{};
    guest.role = 2;
    EXPECT_EQ("The host carries the match. Checking you can reach the host...", np_relay_status_text(guest));
    std::strcpy(guest.probe_target, "198.51.100.2:7777");
    // A running probe outranks the "direct" result set next, so the text still says checking until
    // the flag is cleared.
    guest.probe_active = 1;
    std::strcpy(guest.path, "direct");
    EXPECT_EQ("The host carries the match. Checking you can reach 198.51.100.2:7777...",
              np_relay_status_text(guest));
    guest.probe_active = 0;
    EXPECT_EQ("The host carries the match; you reach it directly (198.51.100.2:7777).",
              np_relay_status_text(guest));
    std::strcpy(guest.path, "fail");
    EXPECT_EQ("The host's port did not answer (198.51.100.2:7777): the lobby server will relay this match. "
              "Retrying.",
              np_relay_status_text(guest));
    // Role 0, neither host nor guest, has no text.
    EXPECT_EQ("", np_relay_status_text(ZNetHostRelayStatus{}));
}

TEST(RelayStatus, NothingOutsideAnOnlineRoom) {
    // The old content shows that a call returning 0 still empties the buffer; it is refilled
    // before the second check for the same reason.
    char buf[64] = "stale";
    EXPECT_EQ(0, ae_np_relay_status(buf, sizeof buf));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(0, ae_np_relay_status(nullptr, 10));
    g_lnch_hosting_lan = true;
    std::strcpy(buf, "stale");
    EXPECT_EQ(0, ae_np_relay_status(buf, sizeof buf));
    EXPECT_STREQ("", buf);
    // The flag is a global that later tests also read, so it has to be put back here.
    g_lnch_hosting_lan = false;
}

TEST(Automatch, RoutingAndRecords) {
    FakeLink link(true);
    handle_server_json(R"({"op":"welcome","player_id":"me"})");
    link.sent();
    // Drops whatever the welcome left queued, so the queue checks below see automatch requests
    // alone.
    g_lc.out_count = 0;
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    // A LAN room keeps automatch away from the server.
    g_lnch_joined_lan = true;
    EXPECT_EQ(0, ae_np_automatch_available());
    EXPECT_EQ(-1, ae_np_automatch_queue("r0"));
    EXPECT_TRUE(link.sent().empty());
    EXPECT_TRUE(FakeLink::queued().empty());
    g_lnch_joined_lan = false;
    // Connected without rulesets: asked for once (queued for the next
    // flush), not available yet.
    EXPECT_EQ(0, ae_np_automatch_available());
    // The repeated call must not queue a second request, hence exactly one entry below.
    EXPECT_EQ(0, ae_np_automatch_available());
    const auto asked = FakeLink::queued();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(R"({"op":"automatch_rulesets","game_name":"Skyrend"})", asked[0]);

    handle_server_json(
        R"({"op":"automatch_rulesets_ok","rulesets":[{"id":"duel","label":"Duel","caps_summary":"no mods",)"
        R"("game_version":"1.0.2","max_slots":0}]})");
    EXPECT_EQ(1, ae_np_automatch_available());
    DoderoLauncherCNetplayRuleset r{};
    ASSERT_EQ(1, ae_np_automatch_ruleset_get(0, &r));
    EXPECT_STREQ("duel", r.id);
    EXPECT_STREQ("Duel", r.name);
    EXPECT_STREQ("no mods", r.description);
    EXPECT_STREQ("1.0.2", r.release);
    EXPECT_EQ(2, r.players) << "a ruleset without a usable size is a two-player one";
    EXPECT_EQ(0, ae_np_automatch_ruleset_get(1, &r));

    DoderoLauncherCNetplayFound f{};
    EXPECT_EQ(0, ae_np_automatch_found_get(&f)) << "no offer yet";
    handle_server_json(
        R"({"op":"automatch_found","match_id":"m1","opponent":{"handle":"rival","discord_username":"rv#1",)"
        R"("country":"DE"},"ruleset_id":"duel","ruleset_label":"Duel","est_rtt_ms":42,"accept_secs":15})");
    ASSERT_EQ(1, ae_np_automatch_found_get(&f));
    // The names cross over here: the opponent's "handle" fills `name`, while "discord_username"
    // fills `handle`.
    EXPECT_STREQ("rival", f.name);
    EXPECT_STREQ("rv#1", f.handle);
    EXPECT_STREQ("DE", f.country);
    EXPECT_STREQ("Duel", f.queue);
    EXPECT_EQ(42, f.latency_ms);
    // The time left counts down from accept_secs, so 14 is accepted in case a second boundary
    // passes before the read.
    EXPECT_GE(f.seconds_left, 14);
    EXPECT_LE(f.seconds_left, 15);
}

// Four conditions must hold together: a host-relayed record, a valid join, its ICE flag and no LAN
// room. Each is switched off while the other three hold, so a 0 has one possible cause.
TEST(IceHubLaunch, OnlyARelayedOnlineRecordOverIce) {
    FakeLink link(true);
    g_lc.join.valid = 1;
    g_lc.join.ice_launch = 1;
    DoderoLauncherCNetplayLaunch launch{};
    EXPECT_EQ(0, ae_np_launch_is_ice_hub(&launch)) << "the record does not relay through the host";
    launch.host_relay = 1;
    EXPECT_EQ(1, ae_np_launch_is_ice_hub(&launch));
    g_lnch_hosting_lan = true;
    EXPECT_EQ(0, ae_np_launch_is_ice_hub(&launch)) << "a LAN room";
    g_lnch_hosting_lan = false;
    g_lc.join.ice_launch = 0;
    EXPECT_EQ(0, ae_np_launch_is_ice_hub(&launch));
    // Restored first, so that the next 0 comes from `valid` alone.
    g_lc.join.ice_launch = 1;
    g_lc.join.valid = 0;
    EXPECT_EQ(0, ae_np_launch_is_ice_hub(&launch));
    EXPECT_EQ(0, ae_np_launch_is_ice_hub(nullptr));
}

}  // namespace
