// The host ICE hub: the hold table, the lobby signal rules and ICE
// generations, the ping exchange, the guest side's reports and restarts,
// and a host hub and a guest hub meeting on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/znet_host_ice.h"

namespace {

using namespace std::chrono_literals;

ZNetSignal text_signal(uint32_t type, const char* text) {
    ZNetSignal s{};
    s.type = type;
    std::snprintf(s.text, sizeof s.text, "%s", text);
    return s;
}

TEST(ZNetSigHold, CapsPerNameAndPerTable) {
    ZNetSigHold hold{};
    const ZNetSignal s = text_signal(2, "x");
    for (int i = 0; i < 24; ++i) ASSERT_EQ(znet_sig_hold_push(&hold, "a", 1, &s, 5), 0);
    EXPECT_EQ(znet_sig_hold_push(&hold, "a", 1, &s, 5), -1);
    EXPECT_EQ(hold.overflow, 1u);
    EXPECT_EQ(znet_sig_hold_count(&hold, "a"), 24);
    for (int i = 1; i < 8; ++i)
        ASSERT_EQ(znet_sig_hold_push(&hold, ("n" + std::to_string(i)).c_str(), 1, &s, 5), 0);
    EXPECT_EQ(znet_sig_hold_push(&hold, "ninth", 1, &s, 5), -1);
    EXPECT_EQ(hold.overflow, 2u);
    EXPECT_EQ(znet_sig_hold_push(&hold, "", 1, &s, 5), -1);
    EXPECT_EQ(hold.overflow, 2u);
    znet_sig_hold_drop(&hold, "a");
    EXPECT_EQ(znet_sig_hold_count(&hold, "a"), 0);
    EXPECT_EQ(znet_sig_hold_get(&hold, "n1", 1), nullptr);
    ASSERT_NE(znet_sig_hold_get(&hold, "n1", 0), nullptr);
    znet_sig_hold_clear(&hold);
    EXPECT_EQ(znet_sig_hold_count(&hold, "n1"), 0);
    EXPECT_EQ(hold.overflow, 2u);
}

TEST(ZNetHostIcePing, PingsAreAnsweredAndPongsSmoothTheRoundTrip) {
    char reply[64];
    int32_t rtt = -1;
    const char ping[] = "ZNETHP1P123456 0";
    // Answered with the number echoed and the 7 ms it waited.
    int n = znet_host_ice_ping_datagram(reinterpret_cast<const uint8_t*>(ping), int(sizeof ping - 1), 1000,
                                        1007, &rtt, reply, sizeof reply);
    EXPECT_EQ(std::string(reply, size_t(n)), "ZNETHP1Q123456 7");
    EXPECT_EQ(rtt, -1);

    struct Pong {
        uint64_t stamp, waited, arrived;
        int32_t rtt_after;
    } pongs[] = {
        {1000, 0, 1040, 40},      // first sample is taken as it is
        {2000, 0, 2080, 50},      // (80 + 3 * 40 + 2) / 4
        {3000, 0, 63000, 50},     // 60000 ms old: ignored
        {3000, 0, 62999, 15037},  // 59999 ms old: counts
        {5000, 0, 4999, 15037},   // arrived before it was sent: ignored
    };
    for (const Pong& p : pongs) {
        char d[64];
        const int len = std::snprintf(d, sizeof d, "ZNETHP1Q%llu %llu", (unsigned long long)p.stamp,
                                      (unsigned long long)p.waited);
        EXPECT_EQ(znet_host_ice_ping_datagram(reinterpret_cast<const uint8_t*>(d), len, p.arrived, p.arrived,
                                              &rtt, reply, sizeof reply),
                  0);
        EXPECT_EQ(rtt, p.rtt_after) << d;
    }
    // The peer's waiting time is taken off; a wait longer than the trip
    // gives a zero sample.
    rtt = -1;
    const char pong[] = "ZNETHP1Q1000 15";
    znet_host_ice_ping_datagram(reinterpret_cast<const uint8_t*>(pong), int(sizeof pong - 1), 1050, 1050,
                                &rtt, reply, sizeof reply);
    EXPECT_EQ(rtt, 35);
    rtt = -1;
    const char late[] = "ZNETHP1Q1000 90";
    znet_host_ice_ping_datagram(reinterpret_cast<const uint8_t*>(late), int(sizeof late - 1), 1050, 1050,
                                &rtt, reply, sizeof reply);
    EXPECT_EQ(rtt, 0);
    // Other datagrams are not pings.
    for (const char* other : {"ZNETHP1", "ZNETHP2P1 0", "ZNETHP1Px"})
        EXPECT_EQ(znet_host_ice_ping_datagram(reinterpret_cast<const uint8_t*>(other),
                                              int(std::strlen(other)), 0, 0, &rtt, reply, sizeof reply),
                  0)
            << other;
}

// What a hub sent to the lobby.
struct SentSignal {
    std::string peer;
    int code, generation;
    std::string text;
};
struct Lobby {
    std::vector<SentSignal> signals;
    std::vector<std::string> texts;
    int text_result = 0;
    static int send_signal(const char* peer, int code, int generation, const char* text, void* user) {
        static_cast<Lobby*>(user)->signals.push_back({peer, code, generation, text});
        return 0;
    }
    static int send_text(const char* json, void* user) {
        auto* l = static_cast<Lobby*>(user);
        l->texts.push_back(json);
        return l->text_result;
    }
    int count(int code) const {
        int n = 0;
        for (const SentSignal& s : signals) n += s.code == code;
        return n;
    }
};

struct Clock {
    uint64_t now = 1000000;
    static uint64_t read(void* user) { return static_cast<Clock*>(user)->now; }
};

struct HubFixture : ::testing::Test {
    void SetUp() override {
        hub = znet_host_ice_create();
        ASSERT_NE(hub, nullptr);
        znet_host_ice_set_clock(hub, Clock::read, &clock);
    }
    void TearDown() override { znet_host_ice_destroy(&hub); }
    void update(bool is_host, std::vector<ZNetHostIcePeerRef> peers, int local_seat = 0) {
        ZNetHostIceUpdate u{};
        u.enabled = 1;
        u.is_host = is_host;
        u.local_seat = local_seat;
        u.peers = peers.empty() ? &none : peers.data();
        u.peer_count = int32_t(peers.size());
        u.stun_host = "";  // no STUN server
        u.bind_address = "127.0.0.1";
        u.send_signal = Lobby::send_signal;
        u.send_text = Lobby::send_text;
        u.user = &lobby;
        znet_host_ice_update(hub, &u);
    }
    ZNetHostIceStatus status() {
        ZNetHostIceStatus s;
        znet_host_ice_status(hub, &s);
        return s;
    }
    // A real description of a guest's controlling agent.
    std::string guest_description() {
        ZNetIceConfig c{};
        c.bind_address = "127.0.0.1";
        c.controlling = 1;
        std::string text;
        ZNetIceAgent* a = znet_ice_agent_create(
            &c, [](const ZNetSignal* s, void* u) { *static_cast<std::string*>(u) = s->text; }, &text);
        znet_ice_agent_start_gathering(a);
        znet_ice_agent_destroy(a);
        return text;
    }
    ZNetHostIcePeerRef none{"", -1};
    ZNetHostIce* hub = nullptr;
    Clock clock;
    Lobby lobby;
};

TEST_F(HubFixture, RejectedSignalsAreCounted) {
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 131, 1, "x"), -1);  // hub off
    update(true, {});
    struct Case {
        const char* name;
        int seat, code, flag;
    } cases[] = {{"g", 1, 134, 1},  {"g", 1, 132, 1}, {"g", 1, 130, 1},    {"g", 1, 131, 256},
                 {"g", -1, 131, 1}, {"", 1, 131, 1},  {nullptr, 1, 131, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(znet_host_ice_push_signal(hub, c.name, c.seat, c.code, c.flag, "x"), -1);
    EXPECT_EQ(status().rejected, 8u);
    EXPECT_EQ(znet_host_ice_sig_is_ours(136), 1);
    EXPECT_EQ(znet_host_ice_sig_is_ours(130), 0);
    EXPECT_EQ(znet_host_ice_sig_is_ours(137), 0);
    // The guest side takes signals only from the host it lists first.
    update(false, {{"host", 0}}, 1);
    EXPECT_EQ(znet_host_ice_push_signal(hub, "other", 0, 131, 1, "x"), -1);
    EXPECT_EQ(status().rejected, 9u);
}

TEST_F(HubFixture, HeldSignalsWaitForTheirEntryAndAge) {
    update(true, {});
    const std::string desc = guest_description();
    ASSERT_FALSE(desc.empty());
    // Held for a guest not listed yet, with the seat it had.
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 131, 1, desc.c_str()), 0);
    EXPECT_EQ(znet_host_ice_push_signal(hub, "h", 2, 131, 1, desc.c_str()), 0);
    EXPECT_EQ(znet_host_ice_held_count(hub, "g"), 1);
    // g is listed with its seat: the description is applied and answered.
    // h is listed with another seat: its held signal goes with the slot.
    update(true, {{"g", 1}, {"h", 1}});
    EXPECT_EQ(znet_host_ice_held_count(hub, "g"), 0);
    EXPECT_EQ(znet_host_ice_held_count(hub, "h"), 0);
    ASSERT_EQ(lobby.count(131), 1) << "only g answered";
    EXPECT_EQ(lobby.signals[0].peer, "g");
    EXPECT_EQ(lobby.signals[0].generation, 1);
    const ZNetHostIceStatus s = status();
    ASSERT_EQ(s.rows, 2);
    EXPECT_EQ(s.row[0].generation, 1u);
    EXPECT_EQ(s.row[1].generation, 0u);

    // Age: a slot 30000 ms old stays, one 30001 ms old goes.
    EXPECT_EQ(znet_host_ice_push_signal(hub, "late", 3, 133, 1, "c"), 0);
    clock.now += 30000;
    update(true, {{"g", 1}, {"h", 1}});
    EXPECT_EQ(znet_host_ice_held_count(hub, "late"), 1);
    clock.now += 1;
    update(true, {{"g", 1}, {"h", 1}});
    EXPECT_EQ(znet_host_ice_held_count(hub, "late"), 0);
    // The 25th held signal for one name is refused.
    for (int i = 0; i < 24; ++i) ASSERT_EQ(znet_host_ice_push_signal(hub, "late", 3, 133, 1, "c"), 0);
    EXPECT_EQ(znet_host_ice_push_signal(hub, "late", 3, 133, 1, "c"), -1);
    EXPECT_EQ(status().hold_overflow, 1u);
}

TEST_F(HubFixture, HostSideFollowsTheGuestsGenerations) {
    update(true, {{"g", 1}});
    const std::string desc = guest_description();
    // Generation 0 is no generation.
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 131, 0, desc.c_str()), 0);
    EXPECT_EQ(status().row[0].generation, 0u);
    EXPECT_EQ(lobby.count(131), 0);
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 131, 2, desc.c_str()), 0);
    EXPECT_EQ(status().row[0].generation, 2u);
    ASSERT_EQ(lobby.count(131), 1);
    // The guest restarted: flag 3 rebuilds the agent, which answers anew.
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 131, 3, guest_description().c_str()), 0);
    EXPECT_EQ(status().row[0].generation, 3u);
    ASSERT_EQ(lobby.count(131), 2);
    EXPECT_EQ(lobby.signals.back().generation, 3);
    // A repeat of generation 3, and leftovers of generation 2, change
    // nothing.
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 131, 3, guest_description().c_str()), 0);
    EXPECT_EQ(znet_host_ice_push_signal(hub, "g", 1, 133, 2, "a=candidate:1 1 UDP 1 127.0.0.1 9 typ host"),
              0);
    EXPECT_EQ(lobby.count(131), 2);
    EXPECT_EQ(status().row[0].generation, 3u);
    // A guest whose seat changes gets a new entry at once.
    update(true, {{"g", 2}});
    const ZNetHostIceStatus s = status();
    ASSERT_EQ(s.rows, 1);
    EXPECT_EQ(s.row[0].seat, 2);
    EXPECT_EQ(s.row[0].generation, 0u);
}

// A guest whose host never answers reports "fail" once per generation,
// rebuilds 20 s later with the next generation, and counts 255 back to 1.
TEST_F(HubFixture, GuestSideRestartsAStalledAgent) {
    update(false, {{"host", 0}}, 1);
    ASSERT_EQ(lobby.count(131), 1);  // the first offer, generation 1
    EXPECT_EQ(lobby.signals[0].generation, 1);
    clock.now += 25000;
    update(false, {{"host", 0}}, 1);
    EXPECT_TRUE(lobby.texts.empty());  // not stalled yet
    clock.now += 1;
    update(false, {{"host", 0}}, 1);
    ASSERT_EQ(lobby.texts.size(), 1u);
    EXPECT_EQ(lobby.texts[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
    EXPECT_STREQ(status().last_path, "fail");
    clock.now += 19999;
    update(false, {{"host", 0}}, 1);
    EXPECT_EQ(status().row[0].generation, 1u);
    clock.now += 1;
    update(false, {{"host", 0}}, 1);
    EXPECT_EQ(status().row[0].generation, 2u);
    EXPECT_EQ(lobby.signals.back().code, 131);
    EXPECT_EQ(lobby.signals.back().generation, 2);
    for (uint32_t g = 3; g <= 256; ++g) {
        clock.now += 25001;
        update(false, {{"host", 0}}, 1);
        clock.now += 20000;
        update(false, {{"host", 0}}, 1);
        ASSERT_EQ(status().row[0].generation, g == 256 ? 1u : g);
    }
    EXPECT_EQ(lobby.texts.size(), 255u);  // "fail" once per generation
}

// Both sides of a room on loopback: the guest's hub offers, the host's hub
// answers, both complete, the guest reports a direct path, pings give a
// round-trip time, and the session can take the agents over.
TEST(ZNetHostIce, HostAndGuestHubsConnectOnLoopback) {
    ZNetHostIce* host = znet_host_ice_create();
    ZNetHostIce* guest = znet_host_ice_create();
    struct Wire {
        std::vector<SentSignal> to_host, to_guest;
        std::vector<std::string> reports;
    } wire;
    ZNetHostIcePeerRef host_peers[] = {{"guest", 1}}, guest_peers[] = {{"host", 0}};
    auto update = [&](ZNetHostIce* h, bool is_host) {
        ZNetHostIceUpdate u{};
        u.enabled = 1;
        u.is_host = is_host;
        u.local_seat = is_host ? 0 : 1;
        u.peers = is_host ? host_peers : guest_peers;
        u.peer_count = 1;
        u.stun_host = "";
        u.bind_address = "127.0.0.1";
        u.send_signal = is_host ? +[](const char*, int code, int gen, const char* text, void* w) {
            static_cast<Wire*>(w)->to_guest.push_back({"host", code, gen, text});
            return 0;
        } : +[](const char*, int code, int gen, const char* text, void* w) {
            static_cast<Wire*>(w)->to_host.push_back({"guest", code, gen, text});
            return 0;
        };
        u.send_text = [](const char* json, void* w) {
            static_cast<Wire*>(w)->reports.push_back(json);
            return 0;
        };
        u.user = &wire;
        znet_host_ice_update(h, &u);
    };
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        update(host, true);
        update(guest, false);
        for (const SentSignal& s : wire.to_host)
            znet_host_ice_push_signal(host, "guest", 1, s.code, s.generation, s.text.c_str());
        for (const SentSignal& s : wire.to_guest)
            znet_host_ice_push_signal(guest, "host", 0, s.code, s.generation, s.text.c_str());
        wire.to_host.clear();
        wire.to_guest.clear();
        if (znet_host_ice_peer_rtt_ms(host, 1) >= 0 && znet_host_ice_peer_rtt_ms(guest, 0) >= 0 &&
            !wire.reports.empty())
            break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(znet_host_ice_peer_completed(host, "guest"), 1);
    ASSERT_EQ(znet_host_ice_peer_completed(guest, "host"), 1);
    EXPECT_GE(znet_host_ice_peer_rtt_ms(host, 1), 0);
    EXPECT_GE(znet_host_ice_peer_rtt_ms(guest, 0), 0);
    ASSERT_FALSE(wire.reports.empty());
    EXPECT_EQ(wire.reports[0], "{\"op\":\"path_report\",\"path\":\"direct\",\"ice\":\"host\"}");
    ZNetHostIceStatus s;
    znet_host_ice_status(host, &s);
    EXPECT_EQ(s.completed, 1);
    EXPECT_STREQ(s.row[0].path_type, "host");

    ZNetIceAgent* taken = znet_host_ice_take_completed(host, "guest");
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(znet_ice_agent_is_frozen(taken), 1);
    EXPECT_EQ(znet_host_ice_peer_completed(host, "guest"), 0);
    znet_host_ice_status(host, &s);
    EXPECT_EQ(s.rows, 0);
    EXPECT_EQ(znet_host_ice_take_completed(host, "guest"), nullptr);
    znet_host_ice_destroy_agent(taken);
    znet_host_ice_destroy(&host);
    znet_host_ice_destroy(&guest);
    EXPECT_EQ(host, nullptr);
}

}  // namespace
