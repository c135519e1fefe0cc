// The LAN room beacon: the endpoint rule, announcement texts, the
// listener's table (same id, replacement of the oldest, five-second
// freshness, the last line's numbers), the publisher's once-a-second
// broadcast and a real broadcast inside a namespace with a bridge.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nat_test_util.h"
#include "net/znet_lan_beacon.h"
#include "net/znet_os.h"
#include "net_test_util.h"

namespace {

// Builds an eight-line announcement with fixed name and extras, so a test varies only what it is
// about. Each line, the last included, ends with eol; passing "\r\n" gives the same text with
// Windows line ends.
std::string announce(const std::string& id, const std::string& endpoint,
                     const std::string& last = "pw=1 players=2 max=4 started=1", const char* eol = "\n") {
    return std::string("ZNETBC1") + eol + "ANNOUNCE" + eol + id + eol + endpoint + eol + "Room" + eol + "x1" +
           eol + "x2" + eol + last + eol;
}

// Owns a listening beacon for one test and closes it at the end of the scope. Rooms go in through
// inject, which hands over the text with no sender address, so the check of sender against
// endpoint is only reached through a real pump, as in the bridged test.
struct Listener {
    ZNetLanBeacon* b = nullptr;
    Listener() {
        EXPECT_EQ(znet_lan_beacon_listen_open(&b, static_cast<uint16_t>(net_test::free_port())), 0);
    }
    ~Listener() { znet_lan_beacon_close(&b); }
    int inject(const std::string& t) { return znet_lan_beacon_listen_inject(b, t.data(), t.size()); }
    std::string lookup(const char* id) {
        // The "stale" filler makes a failed lookup visible in full: the result equals "-" only if
        // the lookup also emptied the buffer, otherwise it would be "-stale".
        char out[64] = "stale";
        return znet_lan_beacon_lookup(b, id, out, sizeof out) ? out : std::string("-") + out;
    }
};

TEST(ZNetLanBeacon, OnlyPrivateEndpointsAreAnnounced) {
    ZNetLanBeacon* pub = nullptr;
    ASSERT_EQ(znet_lan_beacon_publish_open(&pub, static_cast<uint16_t>(net_test::free_port())), 0);
    struct Case {
        const char* endpoint;
        int rc;
    } cases[] = {{"127.0.0.1:7777", -1},   {"169.254.1.2:7777", -1}, {"203.0.113.9:7777", -1},
                 {"10.0.0.5:0", -1},       {"10.0.0.5:7777x", -1},   {"172.32.0.1:7777", -1},
                 {"10.0.0.256:7777", -1},  {"10.0.0.5:65536", -1},   {":7777", -1},
                 {"172.31.255.1:7777", 0}, {"172.16.0.1:1", 0},      {"192.168.1.9:65535", 0}};
    for (const auto& c : cases) {
        // Sets a good room first, so every case starts from an accepted announcement and not from
        // what the previous case left behind.
        ASSERT_EQ(znet_lan_beacon_publish_set(pub, "room-1", "10.0.0.5:7777", "Room"), 0);
        EXPECT_EQ(znet_lan_beacon_publish_set(pub, "room-1", c.endpoint, "Room"), c.rc) << c.endpoint;
        // A refused room clears the announcement: nothing is sent.
        char text[512];
        // Puts the same endpoint into a room by hand, because the formatter applies the endpoint
        // rule itself: it must give a positive length exactly where publish_set returned 0.
        ZNetLanRoom r{};
        std::strcpy(r.id, "room-1");
        std::snprintf(r.endpoint, sizeof r.endpoint, "%s", c.endpoint);
        EXPECT_EQ(znet_lan_beacon_format_announce(&r, text, sizeof text) > 0, c.rc == 0) << c.endpoint;
    }
    // An empty id is refused even with a good endpoint.
    EXPECT_EQ(znet_lan_beacon_publish_set(pub, "", "10.0.0.5:7777", "Room"), -1);
    Listener l;
    // Both roles share one handle type, so the publish calls must turn down a handle that was
    // opened for listening.
    EXPECT_EQ(znet_lan_beacon_publish_set(l.b, "room-1", "10.0.0.5:7777", "Room"), -1);
    EXPECT_EQ(znet_lan_beacon_publish_tick(l.b), -1);
    znet_lan_beacon_close(&pub);
}

TEST(ZNetLanBeacon, AnnouncementText) {
    ZNetLanRoom r{};
    // A line break inside a field would shift all later lines of the text, so the formatter writes
    // a space for the "\r" here and the "\n" in the name.
    std::strcpy(r.id, "id\r1");
    std::strcpy(r.endpoint, "192.168.0.4:7777");
    std::strcpy(r.name, "Line\nbreak");
    std::strcpy(r.extra1, "e1");
    std::strcpy(r.extra2, "e2");
    // Any nonzero password flag goes out as pw=1, so the 5 comes back as 1 from the listener
    // below.
    r.password = 5;
    r.players = 2;
    r.max_players = 4;
    r.started = 0;
    char text[512];
    const std::string want =
        "ZNETBC1\nANNOUNCE\nid 1\n192.168.0.4:7777\nLine break\ne1\ne2\npw=1 players=2 max=4 started=0\n";
    EXPECT_EQ(znet_lan_beacon_format_announce(&r, text, sizeof text), static_cast<int>(want.size()));
    EXPECT_EQ(text, want);
    // The returned length leaves out the terminator: the text has 87 characters and needs 88
    // bytes, so a capacity of 87 fails.
    EXPECT_EQ(znet_lan_beacon_format_announce(&r, text, want.size()), -1);
    EXPECT_EQ(znet_lan_beacon_format_announce(&r, text, 31), -1);

    // What it formats, a listener reads back.
    nat_test::ManualClock clock;
    Listener l;
    EXPECT_EQ(l.inject(want), 1);
    ZNetLanRoomSeen seen{};
    ASSERT_EQ(znet_lan_beacon_get(l.b, 0, &seen), 1);
    EXPECT_STREQ(seen.room.id, "id 1");
    EXPECT_STREQ(seen.room.name, "Line break");
    EXPECT_STREQ(seen.room.extra2, "e2");
    EXPECT_EQ(seen.room.password, 1);
    EXPECT_EQ(seen.room.max_players, 4);
    EXPECT_EQ(seen.last_seen, clock.now);
}

TEST(ZNetLanBeacon, ListenerTable) {
    // The time stands still unless the test moves it, so ages can be checked to the millisecond.
    // Declared before the listener, the clock also outlives it.
    nat_test::ManualClock clock;
    Listener l;
    struct Case {
        std::string text;
        int rc;
    } cases[] = {
        {announce("a", "10.0.0.5:7777"), 1},
        {announce("crlf", "10.0.0.6:7777", "pw=0 players=1 max=2 started=0", "\r\n"), 1},
        {announce("", "10.0.0.5:7777"), 0},
        {announce("b", "127.0.0.1:7777"), 0},
        {"ZNETBC1\nHELLO\nb\n10.0.0.5:7777\n", 0},
        {"ZNETBC2\nANNOUNCE\nb\n10.0.0.5:7777\n", 0},
        {"ZNETBC1\nANNOUNCE\nshort\n10.0.0.7:7777", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(l.inject(c.text), c.rc) << c.text;
    EXPECT_EQ(znet_lan_beacon_count(l.b), 3);
    EXPECT_EQ(l.lookup("crlf"), "10.0.0.6:7777");

    // Three numbers on the last line: all four read as 0.
    EXPECT_EQ(l.inject(announce("a", "10.0.0.9:7777", "pw=1 players=2 max=4")), 1);
    EXPECT_EQ(znet_lan_beacon_count(l.b), 3);
    EXPECT_EQ(l.lookup("a"), "10.0.0.9:7777");
    ZNetLanRoomSeen seen{};
    ASSERT_EQ(znet_lan_beacon_get(l.b, 0, &seen), 1);
    EXPECT_STREQ(seen.room.id, "a");
    EXPECT_EQ(seen.room.password + seen.room.players + seen.room.max_players + seen.room.started, 0);
    EXPECT_EQ(znet_lan_beacon_get(l.b, 3, &seen), 0);
    EXPECT_EQ(znet_lan_beacon_get(l.b, -1, &seen), 0);

    // Found at 5000 ms, gone at 5001 ms.
    clock.now += 5000;
    EXPECT_EQ(l.lookup("a"), "10.0.0.9:7777");
    clock.now += 1;
    EXPECT_EQ(l.lookup("a"), "-");
    // All three rooms were last seen at the same clock value, so they expire together.
    EXPECT_EQ(znet_lan_beacon_count(l.b), 0);
}

TEST(ZNetLanBeacon, A33rdRoomReplacesTheOldest) {
    nat_test::ManualClock clock;
    Listener l;
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(l.inject(announce("r" + std::to_string(i), "10.0.1." + std::to_string(i + 1) + ":7777")),
                  1);
        // Gives every room its own last-seen time. The whole test spans 320 ms, far below the
        // five-second limit, so a room can only vanish by being replaced.
        clock.now += 10;
    }
    // Room 0 is refreshed, so room 1 is now the oldest.
    EXPECT_EQ(l.inject(announce("r0", "10.0.1.1:7777")), 1);
    EXPECT_EQ(l.inject(announce("r32", "10.0.2.1:7777")), 1);
    EXPECT_EQ(znet_lan_beacon_count(l.b), 32);
    EXPECT_EQ(l.lookup("r1"), "-");
    EXPECT_EQ(l.lookup("r0"), "10.0.1.1:7777");
    EXPECT_EQ(l.lookup("r32"), "10.0.2.1:7777");
    ZNetLanRoomSeen seen{};
    ASSERT_EQ(znet_lan_beacon_get(l.b, 1, &seen), 1);
    EXPECT_STREQ(seen.room.id, "r32");  // it took room 1's slot
}

TEST(ZNetLanBeacon, BroadcastOnABridgedNetwork) {
    ZNET_RUN_IN_NETNS(
        "ip link add br0 type bridge && ip link add lb0 type veth peer name lb0p && ip link set lb0p master "
        "br0 && "
        "ip addr add 10.88.0.2/24 dev lb0 && ip link set br0 up && ip link set lb0 up && ip link set lb0p up "
        "&& "
        "ip route add 255.255.255.255 dev lb0 scope link");
    nat_test::ManualClock clock;
    ZNetLanBeacon* pub = nullptr;
    ZNetLanBeacon* lis = nullptr;
    // Port 0 stands for a shared default here, not for a random port: publisher and listener both
    // pass it and still meet.
    ASSERT_EQ(znet_lan_beacon_publish_open(&pub, 0), 0);
    ASSERT_EQ(znet_lan_beacon_listen_open(&lis, 0), 0);
    EXPECT_EQ(znet_lan_beacon_publish_tick(pub), 0);  // nothing set: nothing sent
    ASSERT_EQ(znet_lan_beacon_publish_set(pub, "lobby-7", "10.88.0.2:7777", "Evening match"), 0);
    // Ten ticks within one second send one announcement.
    for (int i = 0; i < 10; ++i) {
        // A tick returns 0 whether or not it sent something, so only the listener's pump below can
        // show how many announcements went out.
        EXPECT_EQ(znet_lan_beacon_publish_tick(pub), 0);
        clock.now += 99;
    }
    // Delivery takes real time, which the manual clock does not govern, hence a true sleep before
    // each pump.
    znet_os_sleep_micros(50000);
    EXPECT_EQ(znet_lan_beacon_listen_pump(lis), 1);
    char out[64];
    ASSERT_EQ(znet_lan_beacon_lookup(lis, "lobby-7", out, sizeof out), 1);
    EXPECT_STREQ(out, "10.88.0.2:7777");
    // The ten steps of 99 ms made 990, so these 10 ms reach the full second and the next tick
    // sends again.
    clock.now += 10;  // 1000 ms after the first send
    EXPECT_EQ(znet_lan_beacon_publish_tick(pub), 0);
    znet_os_sleep_micros(50000);
    EXPECT_EQ(znet_lan_beacon_listen_pump(lis), 1);

    // An announcement naming another machine than its sender is ignored.
    ASSERT_EQ(znet_lan_beacon_publish_set(pub, "lobby-8", "10.88.0.3:7777", "Spoof"), 0);
    EXPECT_EQ(znet_lan_beacon_publish_tick(pub), 0);
    znet_os_sleep_micros(50000);
    EXPECT_EQ(znet_lan_beacon_listen_pump(lis), 0);
    EXPECT_EQ(znet_lan_beacon_lookup(lis, "lobby-8", out, sizeof out), 0);
    znet_lan_beacon_close(&pub);
    znet_lan_beacon_close(&lis);
    EXPECT_EQ(pub, nullptr);
}

}  // namespace
