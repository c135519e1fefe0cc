// The players' gamepads on SDL2 virtual joysticks: assignment and the
// memory of each player's device across rescans, wheels, detaches and the
// recovery's pace; sampling through the maps, the stick conversion, and the
// buttons a direct shortcut holds back from the game.

#include "host/host_player_devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/sio.h"
#include "host/host_globals.h"
#include "host/host_pad_delivery.h"
#include "host/psx_stick.h"
#include "host_test_util.h"
#include "virtual_pad.h"

namespace {

using input_test::SdlGamepads;
using input_test::VirtualPad;

// Both players as gamepad players without a device key or a remembered
// device, the default map, no gamepads open.
void reset_players(int source1 = 2, int source2 = 2) {
    for (PlayerInput& p : g_players) {
        close_player(p);
        p = PlayerInput{};
    }
    g_players[0].source = source1;
    g_players[1].source = source2;
    g_p1_claimed_buttons = 0;
    g_direct_shortcut_allowed = 0;
    controller_deadzone = 3277;
    controller_anti_deadzone = 0;
    input_config_reset_defaults();
    sio_init();
}

TEST(StickConversion, RadialDeadZoneAndAntiDeadZone) {
    const struct {
        int x, y, dz, anti;
        int ox, oy;
    } cases[] = {
        {0, 0, 3277, 0, 0x80, 0x80},
        {32767, 0, 3277, 0, 0xFF, 0x80},
        {-32768, 0, 3277, 0, 0x00, 0x80},
        {0, -32768, 3277, 0, 0x80, 0x00},
        {0, 32767, 0, 0, 0x80, 0xFF},
        {32767, 32767, 32767, 0, 0x80, 0x80},
        {-32768, -32768, 32767, 0, 0x80, 0x80},
        {32767, 0, 40000, 0, 0x80, 0x80},
        // Inside the radial zone although each axis alone is past 2000.
        {2200, 2200, 3277, 0, 0x80, 0x80},
        // Half way between the zone's edge and full scale.
        {3277 + (32767 - 3277) / 2, 0, 3277, 0, 0xC0, 0x80},
        // A full diagonal keeps its direction and is held at full scale.
        {32767, 32767, 3277, 0, 0xDA, 0xDA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " dz " + std::to_string(c.dz));
        std::uint8_t x = 0, y = 0;
        EXPECT_EQ(psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &x, &y), c.oy);
        EXPECT_EQ(x, c.ox);
        EXPECT_EQ(y, c.oy);
    }
    // Just outside the zone: almost nothing without an anti-dead zone,
    // about a quarter of full scale (8000 / 32767) with one of 8000.
    std::uint8_t x = 0;
    psx_stick_to_dualshock(3300, 0, 3277, 0, &x, nullptr);
    EXPECT_EQ(x, 0x80);
    psx_stick_to_dualshock(3300, 0, 3277, 8000, &x, nullptr);
    EXPECT_EQ(x, (8000 + 32768) >> 8);
    psx_stick_to_dualshock(-3300, 0, 3277, 8000, &x, nullptr);
    EXPECT_EQ(x, (32768 - 8000) >> 8);
}

TEST(WheelNames, TokensInAnyCase) {
    for (const char* name : {"Logitech G29 Driving Force Racing Wheel", "THRUSTMASTER T300RS", "Fanatec CSL",
                             "MOZA R5 Base", "Logitech G923", "Wireless Wheel"})
        EXPECT_TRUE(psx_controller_name_is_wheel(name)) << name;
    for (const char* name : {"Xbox Controller", "DualSense", "G3 pad", ""})
        EXPECT_FALSE(psx_controller_name_is_wheel(name)) << name;
}

TEST(PlayerDevices, TwoIdenticalPadsKeepTheirPlayersAcrossRescans) {
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    reset_players();
    VirtualPad a("Test Pad"), b("Test Pad");
    ASSERT_EQ(a.guid(), b.guid());
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_players[0].instance_id, std::uint32_t(a.id()));
    ASSERT_EQ(g_players[1].instance_id, std::uint32_t(b.id()));
    EXPECT_EQ(std::string(g_players[0].device_key), a.guid());
    EXPECT_NE(out.find("tessary runtime: opened controller for slot 1 (instance " + std::to_string(a.id()) +
                       "): Test Pad\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("opened controller for slot 2 (instance " + std::to_string(b.id()) + ")"),
              std::string::npos);

    // A rescan with both kept, and one after both were closed (as when a
    // gamepad is removed): each player gets its own device back.
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, std::uint32_t(a.id()));
    EXPECT_EQ(g_players[1].instance_id, std::uint32_t(b.id()));
    close_player(g_players[0]);
    close_player(g_players[1]);
    EXPECT_EQ(g_players[0].instance_id, 0xFFFFFFFFu);
    EXPECT_EQ(g_players[0].preferred_instance_id, std::uint32_t(a.id()));
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, std::uint32_t(a.id()));
    EXPECT_EQ(g_players[1].instance_id, std::uint32_t(b.id()));

    // Player 2's remembered device is left for it: player 1, remembering
    // nothing, passes over it and takes the other.
    close_player(g_players[0]);
    close_player(g_players[1]);
    g_players[0].preferred_instance_id = 0xFFFFFFFFu;
    g_players[0].device_key[0] = '\0';
    g_players[1].preferred_instance_id = std::uint32_t(a.id());
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, std::uint32_t(b.id()));
    EXPECT_EQ(g_players[1].instance_id, std::uint32_t(a.id()));

    // A player whose source is no longer a gamepad loses it.
    g_players[1].source = 1;
    refresh_player_devices();
    EXPECT_EQ(g_players[1].gamepad, nullptr);
    reset_players();
}

TEST(PlayerDevices, DeviceKeyChoosesTheDeviceAndItsMap) {
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    reset_players(2, 0);
    VirtualPad first("Pad One", 0x0001), second("Pad Two", 0x0002);
    ASSERT_NE(first.guid(), second.guid());
    std::strcpy(g_players[0].device_key, second.guid().c_str());
    ControllerMap own = controller_map;
    own[4].sources = parse_source_list("b");  // cross on East for this device
    controller_maps_by_guid.emplace(second.guid(), own);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_players[0].instance_id, std::uint32_t(second.id()));
    EXPECT_EQ(&controller_map_for(g_players[0]), &controller_maps_by_guid.at(second.guid()));
    second.button(1, true);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true), 0xFFFFu & ~0x4000u & ~0x2000u);
    reset_players();
}

TEST(PlayerDevices, AWheelBecomesAJogConAndOthersFollowTheirMode) {
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    reset_players(2, 2);
    g_players[1].pad_mode = 2;
    VirtualPad wheel("Logitech G29 Driving Force Racing Wheel", 0x0029), pad("Test Pad");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].is_wheel, 1);
    EXPECT_EQ(sio_get_pad_analog(0), 2);
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_NE(out.find("tessary runtime: steering wheel detected for slot 1; using JogCon SIO input\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_players[1].is_wheel, 0);
    EXPECT_EQ(sio_get_pad_analog(1), 0);  // digital mode
    close_player(g_players[0]);
    EXPECT_EQ(g_players[0].is_wheel, 0);
    reset_players();
}

TEST(PlayerDevices, DetachIsReportedAndRescansComeAtMostEvery500Ms) {
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    reset_players(2, 0);
    auto pad = std::make_unique<VirtualPad>("Test Pad");
    const std::int32_t id = pad->id();
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(g_players[0].gamepad, nullptr);

    pad->detach();
    testing::internal::CaptureStderr();
    recover_disconnected_controllers_at(10000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "tessary input: detached controller slot=1 instance=" + std::to_string(id) + "; recovering\n");
    EXPECT_EQ(g_players[0].gamepad, nullptr);

    // A new gamepad arrives right after that rescan: the next rescan waits
    // until 500 ms have passed since the last.
    VirtualPad again("Test Pad");
    testing::internal::CaptureStdout();
    recover_disconnected_controllers_at(10000 + 499);
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    recover_disconnected_controllers_at(10000 + 500);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance_id, std::uint32_t(again.id()));
    EXPECT_NE(out.find("opened controller for slot 1"), std::string::npos);
    reset_players();
}

TEST(PlayerDevices, SamplingThroughTheMaps) {
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    reset_players(2, 0);
    VirtualPad pad("Test Pad");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    const PlayerInput& p1 = g_players[0];
    ASSERT_NE(p1.gamepad, nullptr);

    // Buttons and triggers; a trigger past the threshold presses L2.
    pad.button(0, true);
    pad.axis(4, 3278);
    EXPECT_EQ(pad_buttons_for(p1, 1, true), 0xFFFFu & ~0x4000u & ~0x0100u);
    pad.axis(4, 3277);
    EXPECT_EQ(pad_buttons_for(p1, 1, true), 0xFFFFu & ~0x4000u);
    pad.button(0, false);

    // Digital: the left stick folds onto the d-pad, the right stick
    // presses nothing; analog reads ignore the sticks.
    pad.axis(0, -32768);
    pad.axis(2, 32767);
    EXPECT_EQ(pad_buttons_for(p1, 1, false), 0xFFFFu & ~0x0080u);
    EXPECT_EQ(pad_buttons_for(p1, 1, true), 0xFFFFu);
    std::uint8_t st[4];
    pad_sticks_for(p1, st);
    EXPECT_EQ(st[0], 0x00);
    EXPECT_EQ(st[1], 0x80);
    EXPECT_EQ(st[2], 0xFF);
    EXPECT_EQ(st[3], 0x80);

    // ls_left on a button: the left stick becomes four digital directions.
    apply_sources_to_map("ls_left", "x");
    pad.axis(0, 20000);
    pad.axis(1, -20000);
    pad_sticks_for(p1, st);
    EXPECT_EQ(st[0], 0xFF);
    EXPECT_EQ(st[1], 0x00);
    pad.button(2, true);  // both directions of X: right wins
    pad_sticks_for(p1, st);
    EXPECT_EQ(st[0], 0xFF);
    pad.axis(0, 0);
    pad_sticks_for(p1, st);
    EXPECT_EQ(st[0], 0x00);
    pad.axis(1, 0);
    pad.button(2, false);
    pad_sticks_for(p1, st);
    EXPECT_EQ(st[0], 0x80);
    EXPECT_EQ(st[1], 0x80);

    // A player's own dead zone replaces the global one.
    g_players[0].deadzone = 20000;
    pad.axis(5, 15000);
    EXPECT_EQ(pad_buttons_for(p1, 1, true), 0xFFFFu);
    g_players[0].deadzone = 0;
    EXPECT_EQ(pad_buttons_for(p1, 1, true), 0xFFFFu & ~0x0200u);
    reset_players();
}

TEST(PlayerDevices, ADirectShortcutButtonPressesNothingInTheGame) {
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok());
    reset_players(2, 0);
    VirtualPad pad("Test Pad");
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    const std::int32_t saved = g_hotkey_pad_save_state_menu;
    g_hotkey_pad_save_state_menu = 1000 + (1 << 3);  // North alone
    g_direct_shortcut_allowed = 1u << 1;
    pad.button(3, true);
    pad.button(0, true);
    host_update_claimed_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << 3);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true), 0xFFFFu & ~0x4000u);  // Cross only, no Triangle
    EXPECT_EQ(pad_buttons_for(g_players[0], 2, true), 0xFFFFu & ~0x4000u & ~0x1000u);

    // Held, it stays taken after the permission goes; released, it is free.
    g_direct_shortcut_allowed = 0;
    host_update_claimed_buttons();
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true), 0xFFFFu & ~0x4000u);
    pad.button(3, false);
    host_update_claimed_buttons();
    pad.button(3, true);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    EXPECT_EQ(pad_buttons_for(g_players[0], 1, true), 0xFFFFu & ~0x4000u & ~0x1000u);
    g_hotkey_pad_save_state_menu = saved;
    reset_players();
}

}  // namespace
