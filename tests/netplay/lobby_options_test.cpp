// The launcher's match options: clamps, rollback refused by the title,
// TURN ignored in a LAN room, digital pads switching analog multitap off,
// the memory-card offer keeping its share, and guests refused the
// guest-card permission.

#include "netplay/lobby_options.h"

#include <gtest/gtest.h>

#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_prefs.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/netplay_host_services.h"

namespace {

int no_rollback() { return 0; }

struct Options : testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        netplay_set_host_services(nullptr);
    }
    static void reset() {
        g_lnch_hosting_lan = false;
        g_lnch_joined_lan = false;
        // Outside any online room, whatever lobby test ran before.
        g_lc.in_lobby = g_lc.is_host = 0;
        g_force_digital_pads = 0;
        g_lnch_lobby_input_delay = 6;
        g_lnch_lobby_input_prediction = 10;
        g_lnch_rollback = 1;
        g_lnch_force_turn = 0;
        g_lnch_multitap_analog = 1;
        g_lnch_memcard_offer = {0, 0, 0};
        g_np_push_match_caps = nullptr;
    }
};

int g_pushes = 0;
void count_push() { ++g_pushes; }

TEST_F(Options, SettersClampAndPublish) {
    g_pushes = 0;
    g_np_push_match_caps = count_push;
    struct {
        void (*set)(int);
        int (*get)();
        int value, want;
    } cases[] = {
        {ae_np_input_delay_set, ae_np_input_delay_get, 25, 20},
        {ae_np_input_delay_set, ae_np_input_delay_get, 0, 2},
        {ae_np_input_prediction_set, ae_np_input_prediction_get, 1, 2},
        {ae_np_input_prediction_set, ae_np_input_prediction_get, 40, 16},
        {ae_np_force_input_relay_set, ae_np_force_input_relay_get, 7, 1},
    };
    for (const auto& c : cases) {
        c.set(c.value);
        EXPECT_EQ(c.get(), c.want) << c.value;
    }
    EXPECT_EQ(g_pushes, 5);
}

TEST_F(Options, RollbackFollowsTheTitle) {
    ae_np_rollback_set(1);
    EXPECT_EQ(ae_np_rollback_get(), 1);
    PsxNetplayHostServices s{};
    s.psx_mod_netplay_rollback_supported = no_rollback;
    netplay_set_host_services(&s);
    ae_np_rollback_set(1);
    EXPECT_EQ(g_lnch_rollback, 0);
    g_lnch_rollback = 1;  // even a stale preference reads as off
    EXPECT_EQ(ae_np_rollback_get(), 0);
}

TEST_F(Options, LanRoomIgnoresTurnAndDigitalPadsDisableAnalog) {
    g_lnch_hosting_lan = true;
    ae_np_force_turn_set(1);
    EXPECT_EQ(g_lnch_force_turn, 0);
    EXPECT_EQ(ae_np_force_turn_get(), 0);
    EXPECT_EQ(ae_np_relay_host_get(), 0);
    g_lnch_hosting_lan = false;
    ae_np_force_turn_set(1);
    EXPECT_EQ(ae_np_force_turn_get(), 1);

    g_force_digital_pads = 1;
    g_lnch_multitap_analog = 1;
    EXPECT_EQ(ae_np_multitap_analog_get(), 0);
    ae_np_multitap_analog_set(1);
    EXPECT_EQ(g_lnch_multitap_analog, 0);
}

TEST_F(Options, MemcardOfferKeepsShareWhenNegative) {
    ae_np_memcard_offer_set(1, 1);
    ae_np_memcard_offer_set(1, -1);
    EXPECT_EQ(g_lnch_memcard_offer.present, 1);
    EXPECT_EQ(g_lnch_memcard_offer.has_card, 1);
    EXPECT_EQ(g_lnch_memcard_offer.share, 1);
    const LobbyMemcardOffer online = psx_lobby_memcard_offer();
    EXPECT_EQ(online.valid, 1);
    EXPECT_EQ(online.share, 1);
    ae_np_memcard_offer_set(0, 0);
    EXPECT_EQ(g_lnch_memcard_offer.has_card, 0);
    EXPECT_EQ(g_lnch_memcard_offer.share, 0);
}

TEST_F(Options, LanGuestCannotChangeGuestCards) {
    g_lnch_joined_lan = true;
    g_lnch_lan_guest_memcard_allow = 0;
    EXPECT_EQ(ae_np_guest_memcard_set(1), -1);
    EXPECT_EQ(ae_np_guest_memcard_get(), 0);
    g_lnch_lan_guest_memcard_allow = 1;
    g_lnch_joined_lan = false;
    EXPECT_EQ(ae_np_guest_memcard_set(0), 0);
    EXPECT_EQ(ae_np_guest_memcard_get(), 0);
    ae_np_guest_memcard_set(1);
}

}  // namespace

namespace {

// The set_ready texts the client wrote since the last call.
int ready_sends(lobby_test::FakeLink& link) {
    int n = 0;
    for (const std::string& text : link.sent())
        if (text.find(R"("op":"set_ready")") != std::string::npos) ++n;
    return n;
}

// Readiness carries the offers: re-sent once a second until the server
// reports the player ready, and at once when the retail BIOS changes even
// though the offer's flags stay the same. Outside a room nothing goes out
// and nothing counts as sent.
TEST(ReadyUpkeep, RetriesEverySecondAndFollowsTheBios) {
    lobby_test::FakeLink link(true);
    np_online_ready_reset();
    LobbyBiosOffer bios{1, 1, 1, 0, 0x11111111u};
    psx_lobby_set_bios_offer(&bios);
    g_lc.in_lobby = 0;
    np_online_ready_upkeep(4000);
    EXPECT_EQ(ready_sends(link), 0);
    g_lc.in_lobby = 1;
    g_lc.local_ready = 0;
    np_online_ready_upkeep(4100);
    EXPECT_EQ(ready_sends(link), 1) << "the refused attempt left the offer unsent";
    np_online_ready_upkeep(4600);
    EXPECT_EQ(ready_sends(link), 0);
    np_online_ready_upkeep(5100);
    EXPECT_EQ(ready_sends(link), 1);
    bios.retail_crc = 0x22222222u;
    psx_lobby_set_bios_offer(&bios);
    np_online_ready_upkeep(5200);
    EXPECT_EQ(ready_sends(link), 1);
    // Once the server reports the player ready only a change goes out.
    g_lc.local_ready = 1;
    np_online_ready_upkeep(7000);
    EXPECT_EQ(ready_sends(link), 0);
    g_lc.in_lobby = 0;
}

}  // namespace
