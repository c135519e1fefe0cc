// The online lobby client without a network: lobby URLs, match capability
// and mod package JSON, seats and session endpoints, server messages fed
// straight to the handler, the client's settings and queries, and launch
// records replayed in a fresh game process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "netplay/lobby_client.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_bios.h"

namespace {

// The client keeps its state in the global g_lc, which the tests read and write directly between
// messages. Since that state outlives a test, anything a test relies on has to be set in SetUp or
// by the test itself.
class Lobby : public ::testing::Test {
protected:
    void SetUp() override {
        // Disconnecting comes first because it drops the room and session left by the previous
        // test. The names and ids are written afterwards so that this reset cannot wipe them.
        psx_lobby_disconnect();
        psx_lobby_set_game_identity("Skyrend", "1.0.2");
        std::strcpy(g_lc.display_name, "Tarn");
        std::strcpy(g_lc.player_id, "me");
        // The fixed port lets the bind tests tell the configured address (7778) from a port left
        // to the system (0).
        std::strcpy(g_lc.local_bind, "0.0.0.0:7778");
        // The room size is a global of its own, outside g_lc, and the setter test leaves it at 8.
        // The room creation test expects 2, so it is put back here.
        g_lobby_max_slots = 2;
    }
    // The handler runs synchronously on this thread, so a test can check g_lc as soon as this
    // returns.
    static void msg(const std::string& text) { handle_server_json(text.c_str()); }
    // A null version leaves the game_version key out altogether, which the list reports as "dev".
    // The host parameter lets a test move a room to another endpoint while its lobby_id stays the
    // same.
    static std::string room(int n, const char* version, const char* host = "203.0.113.9:7777") {
        std::string s = R"({"lobby_id":"R)" + std::to_string(n) + R"(","name":"room","game_name":"Skyrend")";
        if (version) s += std::string(R"(,"game_version":")") + version + "\"";
        return s + R"(,"host_endpoint":")" + host + R"(","lan_endpoints":["192.168.1.5:7777"]})";
    }
    // The argument is the bare, comma-separated content of the array, so rooms of different shapes
    // can be joined by hand. The players array is present but empty.
    static std::string list(const std::string& rooms) {
        return R"({"op":"lobby_list","players":[],"lobbies":[)" + rooms + "]}";
    }
};

TEST(LobbyUrl, PartsOfTheLobbyAddress) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"ws://lobby.example:9000/lobby", "lobby.example", 9000, "/lobby"},
        {"ws://lobby.example", "lobby.example", 8765, "/"},
        {"[::1]:9000", "[::1]:9000", 8765, "/"},
        {"ws://[::1]:9000/x", "[::1]:9000", 8765, "/x"},
        {"10.0.0.2:7000", "10.0.0.2", 7000, "/"},
    };
    for (const Case& c : cases) {
        LobbyUrl u;
        ASSERT_EQ(1, parse_ws_url(c.url, &u)) << c.url;
        EXPECT_STREQ(c.host, u.host) << c.url;
        EXPECT_EQ(c.port, u.port) << c.url;
        EXPECT_STREQ(c.path, u.path) << c.url;
    }
    LobbyUrl u;
    // A secure scheme is refused by the parser itself, with 0, instead of being treated as a plain
    // address.
    EXPECT_EQ(0, parse_ws_url("wss://lobby.example/", &u));
}

// The variable belongs to the whole process, so the test removes it at the end; otherwise later
// tests asking for the default URL would see the value set here.
TEST(LobbyUrl, TheEnvironmentNamesTheDefaultLobby) {
    ::setenv("PSX_NET_LOBBY_URL", "ws://10.1.2.3:9000/l", 1);
    EXPECT_STREQ("ws://10.1.2.3:9000/l", psx_lobby_default_url());
    ::setenv("PSX_NET_LOBBY_URL", "", 1);
    LobbyUrl u;
    ASSERT_EQ(1, parse_ws_url(psx_lobby_default_url(), &u));
    EXPECT_EQ(8765, u.port);
    ::unsetenv("PSX_NET_LOBBY_URL");
}

// The refusal comes back from the connect call itself as -1 and leaves neither a pending nor an
// open connection, so a caller has nothing to poll or tear down.
TEST(LobbyUrl, SecureUrlsStartNoAttempt) {
    EXPECT_EQ(-1, psx_lobby_connect("wss://lobby.example:9000/"));
    EXPECT_EQ(0, psx_lobby_connecting());
    EXPECT_EQ(0, psx_lobby_connected());
}

// ---- match capabilities and packages ----

PsxLobbyMatchCaps parse(const std::string& object) {
    // The parser's return value is dropped here, so a rejected object would show only in the
    // fields. The rejection case further down calls the parser directly to see its -1.
    PsxLobbyMatchCaps c;
    parse_match_caps_object(lobby_json_parse(object.c_str()), &c);
    return c;
}

TEST(LobbyCaps, ReadingClampsAndChecks) {
    // Numbers outside the range are pulled to the nearest limit and do not fail the object. Delay
    // runs from 0 to 20, so 25 gives 20 and -3 gives 0; prediction runs from 2 to 16, so 0 and 1
    // give 2 and 40 gives 16.
    EXPECT_EQ(20, parse(R"({"input_delay":25})").input_delay);
    EXPECT_EQ(0, parse(R"({"input_delay":-3})").input_delay);
    EXPECT_EQ(2, parse(R"({"input_prediction":1})").input_prediction);
    EXPECT_EQ(2, parse(R"({"input_prediction":0})").input_prediction);
    EXPECT_EQ(16, parse(R"({"input_prediction":40})").input_prediction);

    // An empty object is valid and takes the reader's own defaults. These are not the same as
    // psx_lobby_default_match_caps(): a missing bios_hle reads as 1 here, while the writer test
    // below prints false for the default struct.
    const PsxLobbyMatchCaps d = parse("{}");
    EXPECT_EQ(1, d.valid);
    EXPECT_EQ(4, d.aspect_num);
    EXPECT_EQ(3, d.aspect_den);
    EXPECT_EQ(6, d.input_delay);
    EXPECT_EQ(10, d.input_prediction);
    EXPECT_EQ(1, d.bios_hle);
    EXPECT_EQ(1, d.guest_memcard);

    // A session BIOS name that is not accepted takes its checksum down with it, so no checksum is
    // left standing without a name.
    const PsxLobbyMatchCaps other = parse(R"({"session_bios":"scph5501","session_bios_crc":"8d8cb7e4"})");
    EXPECT_STREQ("", other.session_bios);
    EXPECT_EQ(0u, other.session_bios_crc);
    // The checksum travels as hexadecimal text without a prefix: "37157331" becomes 0x37157331,
    // not the decimal number.
    const PsxLobbyMatchCaps retail = parse(R"({"session_bios":"scph1001","session_bios_crc":"37157331"})");
    EXPECT_STREQ("scph1001", retail.session_bios);
    EXPECT_EQ(0x37157331u, retail.session_bios_crc);

    // A malformed fingerprint reads as empty here. The codec is stricter: in the round trip test
    // it refuses the whole text over a fingerprint of the wrong length.
    EXPECT_STREQ("", parse(R"({"mod_plan_fp":"abcz"})").mod_plan_fp);
    const PsxLobbyMatchCaps relay = parse(R"({"relay":"host","relay_via":"ice"})");
    EXPECT_EQ(1, relay.relay_host);
    EXPECT_EQ(1, relay.relay_via_ice);

    PsxLobbyMatchCaps bad;
    // One bad package id (here with a space) fails the whole object. valid and mod_count both end
    // at 0, so a caller that ignores the -1 still sees no half-read package list.
    EXPECT_EQ(-1, parse_match_caps_object(lobby_json_parse(R"({"mods":[{"id":"a mod","ver":"1"}]})"), &bad));
    EXPECT_EQ(0, bad.valid);
    EXPECT_EQ(0, bad.mod_count);
}

TEST(LobbyCaps, OnePackageAndTheArrayLimit) {
    // ok is the expected return value, and size is compared only when the package is accepted,
    // because a refused package has no contents to rely on.
    struct Case {
        const char* text;
        int ok;
        std::uint32_t size;
    } cases[] = {
        {R"({"id":"core/hud","ver":"1.2","size":4294967295})", 1, 4294967295u},
        {R"({"id":"core/hud","size":4294967296})", 0, 0},
        {R"({"id":"core/hud","size":"12"})", 0, 0},
        {R"({"id":"core/hud","size": 12 })", 1, 12},
        {R"({"id":"core/hud"})", 1, 0},
        {R"({"id":""})", 0, 0},
        {R"({"id":"x","feats":"a+b,c=d~e"})", 1, 0},
        {R"({"id":"x","feats":"a b"})", 0, 0},
        {R"({"id":"x","ver":"1\u0007"})", 0, 0},
        {R"({"id":"x","size":-1})", 0, 0},
        {R"({"id":"x","size":1.5})", 0, 0},
    };
    // Sizes must be JSON whole numbers that fit 32 bits: 4294967295 passes and 4294967296 does
    // not, and quoted, negative or fractional values are refused, not converted. A missing size
    // counts as 0. The id must not be empty, feats may hold "+,=~" but no space, and a control
    // character in ver is refused.
    for (const Case& c : cases) {
        PsxLobbyModPkg p;
        EXPECT_EQ(c.ok, parse_one_mod_pkg(lobby_json_parse(c.text), &p)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.size, p.size) << c.text;
        }
    }
    std::string mods = R"({"mods":[)";
    // Thirteen packages are one more than the limit. The array is then refused as a whole instead
    // of being cut to the first twelve, so two players cannot end up comparing a shortened list.
    for (int i = 0; i < 13; ++i)
        mods += std::string(i ? "," : "") + R"({"id":"m)" + std::to_string(i) + "\"}";
    PsxLobbyModPkg pkgs[kLobbyMaxModPkgs];
    EXPECT_EQ(-1, parse_mod_pkg_array(lobby_json_parse((mods + "]}").c_str()), "mods", pkgs));
    // The last ",{" is the separator before the thirteenth package, so cutting there drops m12 and
    // leaves m0 to m11, exactly the limit.
    const std::string twelve = mods.substr(0, mods.rfind(",{")) + "]}";
    EXPECT_EQ(12, parse_mod_pkg_array(lobby_json_parse(twelve.c_str()), "mods", pkgs));
    EXPECT_STREQ("m11", pkgs[11].id);
    // A missing key means no packages and returns 0. A key that is present with the wrong shape,
    // either an object in place of the array or a string as an element, returns -1, so callers
    // have to tell the two results apart.
    EXPECT_EQ(0, parse_mod_pkg_array(lobby_json_parse(R"({"other":1})"), "mods", pkgs));
    EXPECT_EQ(-1, parse_mod_pkg_array(lobby_json_parse(R"({"mods":{"id":"m"}})"), "mods", pkgs));
    EXPECT_EQ(-1, parse_mod_pkg_array(lobby_json_parse(R"({"mods":["m"]})"), "mods", pkgs));
}

TEST(LobbyCaps, WritingTheExactText) {
    PsxLobbyMatchCaps c = psx_lobby_default_match_caps();
    // The writer produces nothing while valid is 0, as the last check of this test shows, so the
    // flag has to be set before writing.
    c.valid = 1;
    // The "!" is there to be dropped: the writer filters the language and prints "en-US".
    std::strcpy(c.language, "en-US!");
    char buf[12000];
    ASSERT_GT(append_match_caps_json(buf, sizeof buf, &c), 0u);
    // The text starts with a comma because it is a fragment to append to an object that already
    // has a member. Keys for the relay, the mod plan and the mods are absent when there is no host
    // relay and no package; an empty session BIOS is still written.
    EXPECT_STREQ(
        ",\"match_caps\":{\"v\":1,\"aspect_num\":4,\"aspect_den\":3,\"turbo_loads\":false,\"bios_hle\":false,"
        "\"fast_boot\":false,\"auto_skip_fmv\":false,\"input_delay\":6,\"input_prediction\":10,"
        "\"force_input_relay\":false,\"force_turn\":false,\"rollback\":false,\"multitap_analog\":false,"
        "\"guest_memcard\":true,\"guest_memcard_active\":false,\"language\":\"en-US\",\"session_bios\":\"\","
        "\"session_bios_crc\":\"\"}",
        buf);

    // An empty language is written as "en", so the key always carries a usable value in this text.
    c.language[0] = '\0';
    std::strcpy(c.session_bios, "scph1001");
    // A small value shows the padding: 0xAB must come out as eight lower-case digits, "000000ab".
    c.session_bios_crc = 0xAB;
    c.relay_host = 1;
    c.mod_count = 1;
    std::strcpy(c.mods[0].id, "core/hud");
    std::strcpy(c.mods[0].ver, "2");
    // The quotes inside the name check escaping; written raw they would end the JSON string early.
    std::strcpy(c.mods[0].name, "HUD \"wide\"");
    c.mods[0].builtin = 1;
    c.mods[0].size = 77;
    ASSERT_GT(append_match_caps_json(buf, sizeof buf, &c), 0u);
    const std::string text = buf;
    EXPECT_NE(std::string::npos, text.find("\"language\":\"en\""));
    EXPECT_NE(std::string::npos,
              text.find("\"session_bios\":\"scph1001\",\"session_bios_crc\":\"000000ab\""));
    // The host ICE hub exists, so the host relay runs over ICE.
    EXPECT_NE(
        std::string::npos,
        text.find("\"input_prediction\":10,\"relay\":\"host\",\"relay_via\":\"ice\",\"force_input_relay\""));
    EXPECT_NE(std::string::npos,
              text.find(",\"mod_plan_fp\":\"\",\"mods\":[{\"id\":\"core/hud\",\"ver\":\"2\",\"name\":\"HUD "
                        "\\\"wide\\\"\",\"feats\":\"\",\"builtin\":true,\"size\":77}]}"));

    EXPECT_EQ(0u, append_match_caps_json(buf, 7, &c));
    EXPECT_EQ(0u, append_match_caps_json(buf, 200, &c));  // does not fit
    // When the text does not fit, the buffer is left as an empty string and not as cut-off JSON,
    // so appending the result regardless adds nothing.
    EXPECT_STREQ("", buf);
    // The writer applies the id rule as well, so a package that the reader would refuse is not
    // written; the whole fragment is given up, not just that package.
    std::strcpy(c.mods[0].id, "bad id");
    EXPECT_EQ(0u, append_match_caps_json(buf, sizeof buf, &c));
    c.valid = 0;
    EXPECT_EQ(0u, append_match_caps_json(buf, sizeof buf, &c));
}

// Encoding wraps the caps fragment in an object that starts with its own version member, which is
// why the fragment can begin with a comma. Fields changed from their defaults are used, so a field
// lost on the way would show up as its default.
TEST(LobbyCaps, CodecRoundTripAndTheFingerprintRule) {
    PsxLobbyMatchCaps c = psx_lobby_default_match_caps();
    c.valid = 1;
    c.input_delay = 3;
    c.rollback = 1;
    std::strcpy(c.language, "ja");
    c.mod_count = 2;
    std::strcpy(c.mods[0].id, "a");
    std::strcpy(c.mods[1].id, "b");
    c.mods[1].size = 9;
    // The letter c is a hexadecimal digit, so 64 of them make a well-formed fingerprint.
    std::string fp(64, 'c');
    std::strcpy(c.mod_plan_fp, fp.c_str());
    char buf[12000];
    ASSERT_EQ(1, psx_lobby_encode_match_caps(buf, sizeof buf, &c));
    EXPECT_EQ(0, std::strncmp(buf, "{\"v\":1,\"match_caps\":{", 21));
    PsxLobbyMatchCaps back{};
    ASSERT_EQ(1, psx_lobby_decode_match_caps(buf, &back));
    EXPECT_EQ(3, back.input_delay);
    EXPECT_EQ(1, back.rollback);
    EXPECT_STREQ("ja", back.language);
    EXPECT_EQ(2, back.mod_count);
    EXPECT_EQ(9u, back.mods[1].size);

    // Ending the string one place earlier leaves 63 characters. The encoder still writes it; the
    // decoder is the side that enforces the length and refuses the text.
    c.mod_plan_fp[63] = '\0';
    ASSERT_EQ(1, psx_lobby_encode_match_caps(buf, sizeof buf, &c));
    EXPECT_EQ(0, psx_lobby_decode_match_caps(buf, &back));
    EXPECT_EQ(0, psx_lobby_encode_match_caps(buf, 15, &c));
}

// ---- seats and endpoints ----

std::string seats(int n, const char* key = "slots", int first = 0) {
    std::string s = std::string("\"") + key + "\":[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + R"({"slot":)" + std::to_string(first + i) + R"(,"player_id":"p)" +
             std::to_string(first + i) + R"(","display_name":"P","ready":true})";
    return s + "]";
}

TEST_F(Lobby, TwelveSeatsLeaveNoRoomForSpectators) {
    // The member table holds twelve entries and seats are filled in before spectators. With twelve
    // seats taken, the two spectators are left out and no player loses a place.
    msg(R"({"op":"lobby_update",)" + seats(12) + "," + seats(2, "spectators", 64) + "}");
    EXPECT_EQ(12, psx_lobby_member_count());
    for (int i = 0; i < 12; ++i) EXPECT_EQ(0, g_lc.members[i].spectator);

    // An update replaces the member list: four seats and one spectator give 5, with nothing left
    // of the previous twelve. The seats carry no slot number, so "me", fourth in the array, gets
    // slot 3, and that also becomes the local slot.
    msg(R"({"op":"lobby_update","slots":[{"player_id":"a"},{"player_id":"b"},{"player_id":"c"},{"player_id":"me",)"
        R"("ready":true,"bios_offer":{"retail_crc":"37157331","can_scph1001":true,"prefer":"openbios"}}],)"
        R"("spectators":[{"slot":65,"player_id":"s"}],"spectator_slot_base":64,"spectator_relay_base":10})");
    ASSERT_EQ(5, psx_lobby_member_count());
    EXPECT_EQ(3, g_lc.members[3].slot);  // the running index
    EXPECT_EQ(1, psx_lobby_local_ready());
    EXPECT_EQ(3, g_lc.join.local_slot);
    EXPECT_EQ(1, g_lc.members[3].has_bios_offer);
    EXPECT_EQ(0x37157331u, g_lc.members[3].retail_crc);
    // The offer says nothing about OpenBIOS, and a missing can_openbios counts as having it.
    EXPECT_EQ(1, g_lc.members[3].can_openbios);
    EXPECT_EQ(1, g_lc.members[3].prefer_openbios);
    EXPECT_EQ(1, g_lc.members[4].spectator);
    EXPECT_EQ(65, g_lc.members[4].slot);
}

TEST_F(Lobby, SeatsAreReadFromTheirOwnObjects) {
    // Keys inside an offer or at the message's top level do not stand for
    // the seat's own, however long the seat is.
    const std::string pad(2000, 'x');
    msg(R"({"op":"lobby_update","slots":[{"bios_offer":{"player_id":"me","ready":true},"pad":")" + pad +
        R"(","player_id":"late","display_name":"Late"}],"player_id":"me","ready":true})");
    ASSERT_EQ(1, psx_lobby_member_count());
    EXPECT_STREQ("late", g_lc.members[0].player_id);
    EXPECT_STREQ("Late", g_lc.members[0].display_name);
    // The seat has no ready key of its own. The two true values belong to the offer and to the
    // message, and picking up either one would mark this player as ready.
    EXPECT_EQ(0, g_lc.members[0].ready);
    EXPECT_EQ(1, g_lc.members[0].has_bios_offer);
    EXPECT_EQ(0, psx_lobby_local_ready());
}

TEST_F(Lobby, BindAndPeerFollowTheRoomSize) {
    // The first four fields are written into the join state, and bind and peer are what must be
    // derived from them.
    struct Case {
        int is_host, players;
        const char* host_ep;
        const char* guest_ep;
        const char* bind;
        const char* peer;
    } cases[] = {
        {0, 2, "203.0.113.1:7777", "", "0.0.0.0:7778", "203.0.113.1:7777"},
        {0, 4, "203.0.113.1:7777", "", "0.0.0.0:0", "203.0.113.1:7777"},
        {1, 2, "203.0.113.1:7777", "198.51.100.2:7778", "0.0.0.0:7778", "198.51.100.2:7778"},
        {1, 4, "203.0.113.1:7777", "198.51.100.2:7778", "0.0.0.0:7778", ""},
        // Both endpoints name one server address: the server relays input.
        {0, 2, "203.0.113.50:9100", "203.0.113.50:9100", "0.0.0.0:0", "203.0.113.50:9100"},
    };
    // With two players each side has exactly one peer, so both keep the configured port 7778. With
    // four, a guest binds port 0, which lets the system choose, and still talks to the host, while
    // the host gets an empty peer because no single address stands for all guests.
    for (const Case& c : cases) {
        g_lc.is_host = c.is_host;
        g_lc.join.player_count = c.players;
        std::strcpy(g_lc.join.host_endpoint, c.host_ep);
        std::strcpy(g_lc.join.guest_endpoint, c.guest_ep);
        fill_peer_bind_from_join();
        EXPECT_STREQ(c.bind, g_lc.join.peer_bind) << c.players << c.host_ep;
        EXPECT_STREQ(c.peer, g_lc.join.peer_endpoint) << c.players << c.host_ep;
    }
    // This depends on the last row of the table, whose equal host and guest endpoints are still in
    // the join state. Rows added after it would change what is tested here.
    EXPECT_EQ(1, using_server_input_relay());
    // A relay run by the host takes precedence: the endpoints are still equal, yet the server is
    // no longer counted as the relay.
    g_lc.join.transport_host_relay = 1;
    EXPECT_EQ(0, using_server_input_relay());
}

TEST(LobbyEndpoints, AddressTests) {
    int o[4];
    EXPECT_EQ(1, parse_ipv4_dotted("192.168.0.255", o));
    EXPECT_EQ(0, parse_ipv4_dotted("1.2.3.4a", o));
    EXPECT_EQ(0, parse_ipv4_dotted("1.2.3.256", o));
    EXPECT_EQ(0, parse_ipv4_dotted("1.2.3", o));
    // 203.0.113.x is a range reserved for documentation, but this check counts it as public, which
    // is why these tests can use it for internet addresses.
    EXPECT_EQ(1, endpoint_is_public_ipv4("203.0.113.7:5"));
    for (const char* e : {"10.1.1.1:5", "172.20.0.1:5", "192.168.1.1:5", "127.0.0.1:5", "169.254.1.1:5",
                          "224.0.0.1:5", "0.1.2.3:5", "203.0.113.7:0"})
        EXPECT_EQ(0, endpoint_is_public_ipv4(e)) << e;
    // A missing port and an empty one after the colon are treated like an explicit 0, so callers
    // need only one test for "no port yet".
    EXPECT_EQ(1, endpoint_port_is_zero("1.2.3.4"));
    EXPECT_EQ(1, endpoint_port_is_zero("1.2.3.4:"));
    EXPECT_EQ(1, endpoint_port_is_zero("1.2.3.4:0"));
    EXPECT_EQ(0, endpoint_port_is_zero("1.2.3.4:9"));
    EXPECT_EQ(1, host_is_loopback_name("localhost"));
    EXPECT_EQ(0, host_is_loopback_name(""));
}

TEST_F(Lobby, SessionBiosFromEveryOffer) {
    // The two seats as sent have nothing in common: the host has a retail image but no OpenBIOS,
    // and the seat of "me" names only OpenBIOS. The agreement below is possible only if the local
    // offer takes the place of that seat's offer.
    msg(R"({"op":"lobby_update","host_player_id":"h","slots":[)"
        R"({"slot":0,"player_id":"h","bios_offer":{"retail_crc":"37157331","can_scph1001":true,"can_openbios":false}},)"
        R"({"slot":1,"player_id":"me","bios_offer":{"can_openbios":true}}]})");
    char token[16], err[256];
    // It starts at a value that is not a real result, so the later comparison proves that the call
    // wrote it.
    std::uint32_t crc = 1;
    // The stale seat offer of the local player is replaced by the local one.
    LobbyBiosOffer mine{1, 0, 1, 0, 0x37157331u};
    psx_lobby_set_bios_offer(&mine);
    ASSERT_EQ(0, psx_lobby_settle_session_bios(token, sizeof token, &crc, err, sizeof err));
    EXPECT_STREQ("scph1001", token);
    EXPECT_EQ(0x37157331u, crc);

    // Now the two checksums differ, and the host's lack of OpenBIOS rules out the fallback. The
    // result is 1 with a sentence for the player, as opposed to -1 for a call that could not be
    // carried out.
    mine.retail_crc = 0x8D8CB7E4u;
    psx_lobby_set_bios_offer(&mine);
    ASSERT_EQ(1, psx_lobby_settle_session_bios(token, sizeof token, &crc, err, sizeof err));
    EXPECT_STREQ(
        "Players use different BIOS images (SCPH-1001 and SCPH-5501), and not everyone has OpenBIOS. Use "
        "the same BIOS dump.",
        err);
    // "scph1001" needs nine bytes with its terminator, so eight are too few. The offers still
    // disagree at this point, yet the answer is -1 and not 1, so the buffer problem takes
    // precedence over the verdict.
    EXPECT_EQ(-1, psx_lobby_settle_session_bios(token, 8, &crc, err, sizeof err));
}

// The rows of the first three cases differ only in their fourth field. With it clear in both rows,
// or set in the second row alone, the shared retail image wins; with it set in both, the verdict
// moves to OpenBIOS. The last field is set in one row of each case.
TEST(NetplayBios, SettlementRules) {
    NetplayBiosVerdict v;
    const NetplayBiosOffer same[] = {{1, 1, 1, 0, 0x37157331u, 1}, {1, 1, 1, 0, 0x37157331u, 0}};
    netplay_bios_settle(&v, same, 2);
    EXPECT_EQ(kBiosVerdictRetail, v.kind);
    const NetplayBiosOffer guest_prefers[] = {{1, 1, 1, 1, 0x37157331u, 1}, {1, 1, 1, 1, 0x37157331u, 0}};
    netplay_bios_settle(&v, guest_prefers, 2);
    EXPECT_EQ(kBiosVerdictOpenBios, v.kind);
    const NetplayBiosOffer host_holds[] = {{1, 1, 1, 0, 0x37157331u, 1}, {1, 1, 1, 1, 0x37157331u, 0}};
    netplay_bios_settle(&v, host_holds, 2);
    EXPECT_EQ(kBiosVerdictRetail, v.kind);
    const NetplayBiosOffer no_dump[] = {{1, 1, 1, 0, 0x37157331u, 1}, {1, 0, 0, 0, 0, 0}};
    netplay_bios_settle(&v, no_dump, 2);
    // This stops the test on failure because the description below is built from this verdict
    // together with the same offers.
    ASSERT_EQ(kBiosVerdictRefused, v.kind);
    char text[256];
    netplay_bios_describe_refusal(&v, no_dump, 2, text, sizeof text);
    EXPECT_STREQ(
        "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.",
        text);
    const NetplayBiosOffer absent_first[] = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 5, 1}, {1, 1, 1, 0, 5, 0}};
    netplay_bios_settle(&v, absent_first, 3);
    EXPECT_EQ(kBiosVerdictOpenBios, v.kind);

    // Surrounding white space and mixed case are accepted, but the digits must be exactly eight.
    // Seven, nine, trailing letters, empty text and null all give 0, so 0 means "no checksum"
    // everywhere.
    EXPECT_EQ(0x1a2b3c4du, netplay_bios_parse_crc(" 1a2b3c4D\n"));
    for (const char* t : {"1a2b3c4", "1a2b3c4d5", "1a2b3c4dx", ""}) EXPECT_EQ(0u, netplay_bios_parse_crc(t));
    EXPECT_EQ(0u, netplay_bios_parse_crc(nullptr));
    // The buffer starts out non-empty so that the check can tell a written empty string from an
    // untouched buffer. Zero formats as empty text, matching the parser, which reads empty text as
    // zero.
    char crc[16] = "x";
    netplay_bios_format_crc(0, crc, sizeof crc);
    EXPECT_STREQ("", crc);
    netplay_bios_format_crc(0xAB, crc, sizeof crc);
    EXPECT_STREQ("000000ab", crc);
}

// ---- server messages ----

TEST_F(Lobby, RoomListFiltersKeepsAtMost32AndRemembersLatency) {
    std::string rooms;
    for (int i = 0; i < 40; ++i) rooms += (i ? "," : "") + room(i, "1.0.2");
    msg(list(rooms));
    EXPECT_EQ(32, psx_lobby_list_count());

    // Two of four rooms stay. Room 2 has another version and room X another game, while room 1
    // without a version is kept and shown as "dev".
    msg(list(room(1, nullptr) + "," + room(2, "2.0") + "," + room(3, "1.0.2") +
             R"(,{"lobby_id":"X","game_name":"Other"})"));
    ASSERT_EQ(2, psx_lobby_list_count());
    LobbyRoomListing l;
    psx_lobby_list_get(0, &l);
    EXPECT_STREQ("dev", l.game_version);
    EXPECT_EQ(1, l.lan_endpoint_count);
    EXPECT_STREQ("192.168.1.5:7777", l.lan_endpoints[0]);

    // A client whose own version is "dev" sees every version of its game, so room 2 with "2.0" now
    // appears too.
    psx_lobby_set_game_identity("Skyrend", "dev");
    msg(list(room(1, nullptr) + "," + room(2, "2.0") + "," + room(3, "1.0.2")));
    ASSERT_EQ(3, psx_lobby_list_count());

    g_lc.listings[0].rtt_ms = 33;
    g_lc.listings[1].rtt_ms = 44;
    msg(list(room(1, nullptr) + "," + room(2, "2.0", "203.0.113.10:7777")));
    psx_lobby_list_get(0, &l);
    EXPECT_EQ(33, l.rtt_ms);
    psx_lobby_list_get(1, &l);
    EXPECT_EQ(-1, l.rtt_ms);
}

TEST_F(Lobby, PlayersListSkipsNamelessAndOtherGames) {
    // Player b has an empty name and c plays another game, so both are skipped. Player d names no
    // game at all and stays, which puts d at index 1.
    msg(R"({"op":"lobby_list","players":[{"player_id":"a","display_name":"A","game_name":"Skyrend"},)"
        R"({"player_id":"b","display_name":""},{"player_id":"c","display_name":"C","game_name":"Other"},)"
        R"({"player_id":"d","display_name":"D"}]})");
    ASSERT_EQ(2, psx_lobby_online_count());
    LobbyOnlinePlayer p;
    psx_lobby_online_get(1, &p);
    EXPECT_STREQ("d", p.player_id);
}

TEST_F(Lobby, RoundTripReportsKeepTheLargestValue) {
    // The seats must be known before any report arrives, because the report names a player and the
    // value is stored by seat: p1 leads to seat 1.
    msg(R"({"op":"joined","lobby_id":"R1",)" + seats(2) + "}");
    auto sig = [](const char* text) {
        msg(std::string(R"({"op":"signal","type":102,"from_player_id":"p1","text":")") + text + "\"}");
    };
    // A value this large is discarded, not clamped, so the seat stays at -1 and the later 40 is
    // not compared with it.
    sig("70000");
    EXPECT_EQ(-1, g_lc.seat_rtt_ms[1]);
    sig("40");
    EXPECT_EQ(40, g_lc.seat_rtt_ms[1]);
    sig("20");
    EXPECT_EQ(40, g_lc.seat_rtt_ms[1]);
    EXPECT_EQ(40, psx_lobby_member_latency_ms(1));
    // A report for the local player's own seat is never shown.
    std::strcpy(g_lc.player_id, "p0");
    g_lc.seat_rtt_ms[0] = 12;
    EXPECT_EQ(-1, psx_lobby_member_latency_ms(0));
    // No member sits in slot 9, so the query answers -1, just as it does for a seat without a
    // measurement.
    EXPECT_EQ(-1, psx_lobby_member_latency_ms(9));
}

TEST_F(Lobby, TheSignalRingDropsTheOldest) {
    msg(R"({"op":"signal","type":3,"text":"ignored"})");
    EXPECT_EQ(0, psx_lobby_signal_count());  // not accepting yet
    // The flag is set by hand here; in normal flow an accepted launch sets it, as the launch test
    // checks.
    g_lc.signal_accept = 1;
    // One more signal than the ring's 32 places pushes out c1, so the first one polled is c2.
    // Polling also removes the entry, which leaves 31.
    for (int i = 1; i <= 33; ++i)
        msg(R"({"op":"signal","type":3,"flag":1,"text":"c)" + std::to_string(i) + "\"}");
    EXPECT_EQ(32, psx_lobby_signal_count());
    int type = 0, flag = 0;
    char text[2048];
    ASSERT_EQ(1, psx_lobby_poll_signal(&type, &flag, text, sizeof text));
    EXPECT_EQ(3, type);
    EXPECT_EQ(1, flag);
    EXPECT_STREQ("c2", text);
    // This type is not queued for the poller even while signals are accepted, so the count stays
    // at 31.
    msg(R"({"op":"signal","type":132,"from_player_id":"x","text":"hub"})");
    EXPECT_EQ(31, psx_lobby_signal_count());
}

TEST_F(Lobby, LaunchRefusalsAndAcceptance) {
    msg(R"({"op":"joined","lobby_id":"R1","host_endpoint":"203.0.113.1:7777",)" + seats(2) + "}");
    msg(R"({"op":"launch","transport":"ice_p2p","host_endpoint":"203.0.113.1:7777"})");
    EXPECT_STREQ("sfu_required", psx_lobby_last_error());
    EXPECT_EQ(0, psx_lobby_launch_pending());

    // The joined message already supplied a host endpoint, but an empty one in the launch is still
    // refused; the earlier address does not stand in for it.
    msg(R"({"op":"launch","host_endpoint":""})");
    EXPECT_STREQ("missing_endpoints", psx_lobby_last_error());

    msg(R"({"op":"launch","relay_via":"ice","transport":"host","host_endpoint":"203.0.113.1:7777"})");
    EXPECT_STREQ("ice_not_connected", psx_lobby_last_error());
    EXPECT_EQ(0, psx_lobby_launch_pending());

    // The accepted launch clears the error left by the refusals before it and starts accepting
    // signals. The bind address follows the two-player rule, keeping the configured port.
    msg(R"({"op":"launch","host_endpoint":"203.0.113.1:7777"})");
    EXPECT_EQ(1, psx_lobby_launch_pending());
    EXPECT_STREQ("", psx_lobby_last_error());
    EXPECT_EQ(1, g_lc.signal_accept);
    EXPECT_STREQ("0.0.0.0:7778", g_lc.join.peer_bind);
}

// A match launched through the host's ICE hub starts only when every
// member is a seated player connected over ICE; otherwise the launch is
// refused and says why.
TEST_F(Lobby, AnIceHubLaunchSaysWhyItIsRefused) {
    const std::string me = R"({"slot":0,"player_id":"me","display_name":"Tarn"})";
    const std::string wren = R"({"slot":1,"player_id":"p1","display_name":"Wren"})";
    // The text begins by closing the slots array and leaves the spectators array open, so the
    // single "]" added when the room is put together closes whichever array came last. The empty
    // display name forces the refusal to use the id.
    const std::string sol = R"(],"spectators":[{"slot":64,"player_id":"p9","display_name":""})";
    struct Case {
        const char* what;
        const char* op;  // how the local player came into the room
        bool hub;
        std::string members;
        const char* why;
    } cases[] = {
        {"no hub", "created", false, me + "," + wren,
         "no ICE agents exist (this build cannot run ICE, or the room was not seated)"},
        {"a guest whose connection did not complete", "created", true, me + "," + wren,
         "\"Wren\" (seat 1) is not connected over ICE"},
        {"a spectator (named by id)", "created", true, me + sol,
         "\"p9\" is a spectator; spectators are not on the ICE host-relay path"},
        {"nobody else", "created", true, me, "no guest is seated"},
        {"a guest without a connection to its host", "joined", true, wren + "," + me,
         "this client is not connected to the host over ICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one client, so each has to leave the previous room before entering its
        // own. The player id is written again because the room is matched against it to find the
        // local player.
        psx_lobby_disconnect();
        std::strcpy(g_lc.player_id, "me");
        // Whoever creates the room is its host, so "created" rows name "me" and "joined" rows name
        // p1. This decides whether the host's or the guest's reason is reported.
        const std::string room = std::string(R"("host_player_id":")") +
                                 (std::strcmp(c.op, "created") == 0 ? "me" : "p1") + R"(","slots":[)" +
                                 c.members + "]";
        msg(std::string(R"({"op":")") + c.op + R"(","lobby_id":"R1",)" + room + "}");
        // One pump after seating gives the room its agents, which the later reasons depend on.
        // Without it the launch would stop at "no ICE agents exist".
        if (c.hub)
            lobby_hub_pump();
        else
            lobby_hub_destroy();
        // Capturing starts only now, so the output holds just what the launch printed and nothing
        // from entering the room.
        testing::internal::CaptureStderr();
        msg(R"({"op":"launch","relay_via":"ice","transport":"host","host_endpoint":"203.0.113.1:7777",)" +
            room + "}");
        const std::string printed = testing::internal::GetCapturedStderr();
        // The short code in last_error stays the same for every case, while this call gives the
        // sentence. The log line must repeat that sentence, so a player's message and a log can be
        // matched.
        EXPECT_STREQ(c.why, psx_lobby_ice_launch_error());
        EXPECT_STREQ("ice_not_connected", psx_lobby_last_error());
        EXPECT_EQ(0, psx_lobby_launch_pending());
        EXPECT_NE(std::string::npos, printed.find(std::string("psx_lobby: launch refused - ") + c.why + "\n"))
            << printed;
    }
    // The hub is shared state outside the room and would still be there for the next test.
    lobby_hub_destroy();
}

TEST_F(Lobby, LoopbackRelayEndpointsBecomeTheLobbyHost) {
    std::strcpy(g_lc.url_host, "lobby.example");
    std::strcpy(g_lc.server_ip, "203.0.113.80");
    msg(R"({"op":"joined","lobby_id":"R1",)" + seats(2) + "}");
    // To a remote player a loopback address would mean their own machine, so the host part is
    // replaced by the name from the lobby URL and port 9100 is kept. Host and guest endpoints
    // become equal, which marks the server as the input relay.
    msg(R"({"op":"launch","relay_endpoint":"127.0.0.1:9100"})");
    EXPECT_EQ(1, psx_lobby_launch_pending());
    EXPECT_STREQ("lobby.example:9100", g_lc.join.host_endpoint);
    EXPECT_STREQ("lobby.example:9100", g_lc.join.guest_endpoint);
    EXPECT_STREQ("lobby.example:9100", g_lc.join.peer_endpoint);
    EXPECT_EQ(1, g_lc.match_caps.force_input_relay);

    // A server reached on the LAN names itself by its address.
    std::strcpy(g_lc.server_ip, "192.168.4.2");
    // The message names the server's public address, but the address actually reached is private,
    // so that one is used, again with the port from the message.
    msg(R"({"op":"launch","relay_endpoint":"203.0.113.80:9100"})");
    EXPECT_STREQ("192.168.4.2:9100", g_lc.join.host_endpoint);
}

TEST_F(Lobby, ChatRingsAndLeaving) {
    for (int i = 1; i <= 70; ++i)
        msg(R"({"op":"chat","from_player_id":"me","text":"line )" + std::to_string(i) + "\"}");
    msg(R"({"op":"chat","text":""})");
    EXPECT_EQ(64, psx_lobby_chat_count());
    LobbyChatLine line;
    ASSERT_EQ(1, psx_lobby_chat_get(0, &line));
    EXPECT_STREQ("line 7", line.text);
    // Sequence numbers keep counting when old lines are dropped, so a reader can use them to
    // notice what is new even though indexes shift.
    EXPECT_EQ(7, line.seq);
    EXPECT_EQ(1, line.is_self);
    EXPECT_EQ(0, psx_lobby_chat_get(64, &line));
    msg(R"({"op":"chat","system":true,"mid":"m1","text":"joined"})");
    psx_lobby_chat_get(63, &line);
    EXPECT_EQ(1, line.system);
    // A system line loses the message id that was sent with it.
    EXPECT_STREQ("", line.mid);

    msg(R"({"op":"server_chat","from":"Admin","mid":"s1","text":"maintenance"})");
    // Being kicked clears the room, its chat and its match settings (the delay is back to 6), but
    // the server-wide chat is separate and stays.
    msg(R"({"op":"kicked"})");
    EXPECT_EQ(0, psx_lobby_chat_count());
    ASSERT_EQ(1, psx_lobby_server_chat_count());
    psx_lobby_server_chat_get(0, &line);
    EXPECT_STREQ("maintenance", line.text);
    EXPECT_STREQ("Admin", line.from_name);
    EXPECT_EQ(0, psx_lobby_in_lobby());
    EXPECT_EQ(6, g_lc.match_caps.input_delay);
}

TEST_F(Lobby, RoomsEnteredAndErrors) {
    // The message has no seats, so the client seats itself under its own display name and becomes
    // the host. The room size comes from the local setting.
    msg(R"({"op":"created","lobby_id":"R9","session_id":4,"match_caps":{"input_delay":3}})");
    EXPECT_EQ(1, psx_lobby_in_lobby());
    EXPECT_EQ(1, psx_lobby_is_host());
    EXPECT_STREQ("me", psx_lobby_host_player_id());
    EXPECT_EQ(2, g_lc.join.max_slots);
    ASSERT_EQ(1, psx_lobby_member_count());
    EXPECT_STREQ("Tarn", g_lc.members[0].display_name);
    EXPECT_EQ(3, psx_lobby_match_caps().input_delay);
    msg(R"({"op":"lobby_update","player_count":2})");
    EXPECT_EQ(3, psx_lobby_match_caps().input_delay);  // no caps in the message: kept

    msg(R"({"op":"error","code":"not_ready"})");
    EXPECT_EQ(1, g_lc.join.valid);
    // Unlike "not_ready", which leaves the player in the room, this error ends the membership.
    msg(R"({"op":"error","code":"need_mods","can_transfer":true,"need_mods":[{"id":"core/hud","size":5}]})");
    EXPECT_EQ(0, g_lc.join.valid);
    ASSERT_EQ(1, psx_lobby_need_mods_count());
    EXPECT_EQ(1, g_lc.need_mods_can_transfer);
    // The server's flag is stored as sent, but the query also depends on more than that flag and
    // answers 0 here. Callers should use the query and not the field.
    EXPECT_EQ(0, psx_lobby_need_mods_can_transfer());
    // A list with a bad package replaces the earlier one with nothing, so the package from the
    // previous error is not shown again.
    msg(R"({"op":"error","code":"need_mods","need_mods":[{"id":"bad id"}]})");
    EXPECT_EQ(0, psx_lobby_need_mods_count());
}

TEST_F(Lobby, TurnCredentialsNeverPrintTheUserOrPassword) {
    testing::internal::CaptureStderr();
    msg(R"({"op":"turn_credentials","ok":true,"turn_host":"turn.example","username":"1700000000:alice",)"
        R"("password":"hunter2","stun_host":"stun.example"})");
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, g_lc.turn.valid);
    // Neither the port nor the lifetime was sent, so the defaults apply: 3478, the standard TURN
    // port, and 86400 seconds, which is one day.
    EXPECT_EQ(3478, g_lc.turn.turn_port);
    EXPECT_EQ(86400, g_lc.turn.ttl_secs);
    EXPECT_EQ(std::string::npos, out.find("alice"));
    EXPECT_EQ(std::string::npos, out.find("hunter2"));
    EXPECT_NE(std::string::npos, out.find("turn=turn.example:3478"));
    // Without a user name and password the message is unusable even with ok set, and it also
    // invalidates the credentials stored before.
    msg(R"({"op":"turn_credentials","ok":true,"turn_host":"turn.example"})");
    EXPECT_EQ(0, g_lc.turn.valid);
}

// ---- settings and queries ----

TEST_F(Lobby, SettersClampAndCheck) {
    // The room size is held between 2 and 8, so 1 becomes 2 and 9 becomes 8.
    psx_lobby_set_max_slots(1);
    EXPECT_EQ(2, g_lobby_max_slots);
    psx_lobby_set_max_slots(9);
    EXPECT_EQ(8, g_lobby_max_slots);

    psx_lobby_set_disc_fp(std::string(64, 'A').c_str());
    EXPECT_EQ(std::string(64, 'a'), psx_lobby_disc_fp());
    // A fingerprint of the wrong length clears the stored one instead of leaving it, so an old
    // disc is not reported for a new one. A valid value is stored again before the 65-character
    // try, so that clearing can be seen there too.
    psx_lobby_set_disc_fp(std::string(63, 'a').c_str());
    EXPECT_STREQ("", psx_lobby_disc_fp());
    psx_lobby_set_disc_fp(std::string(64, 'b').c_str());
    psx_lobby_set_disc_fp((std::string(64, 'b') + "c").c_str());
    EXPECT_STREQ("", psx_lobby_disc_fp());

    LobbyBiosOffer none{1, 0, 0, 0, 0};
    psx_lobby_set_bios_offer(&none);
    // The setter turns this on by itself, although the offer passed in claims nothing.
    EXPECT_EQ(1, psx_lobby_bios_offer().can_openbios);
    LobbyModOffer mods{};
    mods.valid = 1;
    mods.count = 40;
    psx_lobby_set_mod_offer(&mods);
    // The count is cut to the package limit, so a loop over the offer's entries stays within it.
    EXPECT_EQ(12, psx_lobby_mod_offer().count);
    // The two arguments act differently: afterwards the game name is empty, while the version set
    // in SetUp is still there.
    psx_lobby_set_game_identity(nullptr, "");
    EXPECT_STREQ("1.0.2", psx_lobby_game_version());
    EXPECT_STREQ("", g_lc.game_name);
}

TEST_F(Lobby, SpectatorSlotsAndWireSlot) {
    // A base of 0 falls back to 64. There are four spectator places, so index 3 gives 67 and index
    // 4 gives -1; valid seats are then 0 to 7 and 64 to 67, with nothing between.
    g_lc.join.spectator_slot_base = 0;
    EXPECT_EQ(67, psx_lobby_spectator_slot(3));
    EXPECT_EQ(-1, psx_lobby_spectator_slot(4));
    EXPECT_EQ(0, psx_lobby_seat_valid(68));
    EXPECT_EQ(1, psx_lobby_seat_valid(64));
    EXPECT_EQ(1, psx_lobby_seat_valid(7));
    EXPECT_EQ(0, psx_lobby_seat_valid(8));

    msg(R"({"op":"lobby_update","slots":[{"player_id":"h"}],"spectators":[{"slot":65,"player_id":"me"}],)"
        R"("spectator_slot_base":64,"spectator_relay_base":10})");
    EXPECT_EQ(1, psx_lobby_local_is_spectator());
    // A spectator's number on the wire is its offset from the slot base added to the relay base:
    // 65 - 64 + 10 = 11. With a relay base of 0 there is no such number and the result is -1.
    EXPECT_EQ(11, psx_lobby_local_wire_slot());
    g_lc.join.spectator_relay_base = 0;
    EXPECT_EQ(-1, psx_lobby_local_wire_slot());
}

TEST_F(Lobby, ReconnectingKeepsTheIdentity) {
    psx_lobby_set_disc_fp(std::string(64, 'd').c_str());
    msg(R"({"op":"created","lobby_id":"R1"})");
    // What the player and the game set up stays, while whatever belongs to one connection goes:
    // the player id, the room and the socket, where -1 means none.
    lobby_client_reset_keep_identity();
    EXPECT_STREQ("Tarn", psx_lobby_display_name());
    EXPECT_STREQ("Skyrend", g_lc.game_name);
    EXPECT_EQ(std::string(64, 'd'), psx_lobby_disc_fp());
    EXPECT_STREQ("", psx_lobby_player_id());
    EXPECT_EQ(0, psx_lobby_in_lobby());
    EXPECT_EQ(-1, g_lc.sock);
}

// ---- launch records ----

std::string record(const std::string& launch) {
    return R"({"handoff_player_id":"me","handoff_lobby_url":"ws://lobby.example:9000/x",)"
           R"("handoff_server_ip":"203.0.113.80","handoff_seat":{"op":"joined","lobby_id":"R5",)"
           R"("host_endpoint":"203.0.113.1:7777","host_player_id":"h","slots":[{"slot":0,"player_id":"h"},)"
           R"({"slot":1,"player_id":"me"}]},"handoff_room":{"op":"lobby_update","player_count":2},)"
           R"("handoff_launch":)" +
           launch + "}";
}

TEST_F(Lobby, LaunchRecordsReplayTheRoom) {
    char err[256];
    // The record restores the connection details as well as the room, because the new process has
    // not spoken to the lobby. "me" is in slot 1 and "h" is the host, so the peer is the host's
    // endpoint.
    ASSERT_EQ(0,
              psx_lobby_ingest_record(record(R"({"op":"launch","host_endpoint":"203.0.113.1:7777"})").c_str(),
                                      err, sizeof err));
    EXPECT_EQ(1, psx_lobby_handoff_active());
    EXPECT_STREQ("lobby.example", g_lc.url_host);
    EXPECT_EQ(9000, g_lc.url_port);
    EXPECT_STREQ("203.0.113.80", g_lc.server_ip);
    EXPECT_STREQ("R5", psx_lobby_join_info().lobby_id);
    EXPECT_EQ(1, psx_lobby_join_info().local_slot);
    EXPECT_STREQ("203.0.113.1:7777", psx_lobby_join_info().peer_endpoint);
}

TEST_F(Lobby, RefusedOrIncompleteLaunchRecords) {
    char err[256];
    EXPECT_EQ(-1, psx_lobby_ingest_record(record(R"({"op":"launch","transport":"ice_p2p"})").c_str(), err,
                                          sizeof err));
    // The launch goes through the usual checks, and the client's error code becomes the end of the
    // sentence given to the caller.
    EXPECT_STREQ("the match could not be joined: sfu_required", err);
    // The player is checked before the seat: this record has a seat but names nobody, and the next
    // one names a player but has no seat. The order matters because the seats are matched against
    // the player's id.
    EXPECT_EQ(-1, psx_lobby_replay_room(R"({"handoff_seat":{"op":"joined"}})", err, sizeof err));
    EXPECT_STREQ("the launch record names no player", err);
    EXPECT_EQ(-1, psx_lobby_replay_room(R"({"handoff_player_id":"me"})", err, sizeof err));
    EXPECT_STREQ("the launch record has no seat", err);
    EXPECT_EQ(-1, psx_lobby_ingest_record(R"({"handoff_player_id":"me","handoff_seat":{"op":"joined"}})", err,
                                          sizeof err));
    EXPECT_STREQ("the launch record has no launch", err);
}

}  // namespace
