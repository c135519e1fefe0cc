// What reaches the serial port's pads: the captured pad of a player by mode,
// policy, wheel and overlay capture; the any-device mode; the netplay tick
// without a local device; the synthetic word; the players' bring-up; and a
// debug press lasting exactly one of the guest's polls through both of a
// frame's deliveries.

#include "host/host_pad_delivery.h"
#include "host/host_loops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "../debug/debug_test_util.h"
#include "debug/debug_server.h"
#include "devices/sio.h"
#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_overlay.h"
#include "host/host_player_devices.h"
#include "host/local_mouse_sdl.h"
#include "netplay/netplay_diag.h"
#include "netplay/netplay_selfcheck.h"
#include "netplay/netplay_session.h"
#include "virtual_pad.h"

namespace {

using input_test::SdlGamepads;
using input_test::VirtualPad;

constexpr std::uint32_t kSioData = 0x1F801040u, kSioCtrl = 0x1F80104Au;

// One poll of a port as a game makes it (select, 0x01 0x42 and three more
// bytes): the pad's ID byte and its button word.
struct Poll {
    std::uint8_t id;
    std::uint16_t buttons;
};
Poll poll_pad(int port) {
    const std::uint32_t ctrl = 0x1003u | (std::uint32_t(port) << 13);
    sio_write(kSioCtrl, 0);
    sio_write(kSioCtrl, ctrl);
    const std::uint8_t tx[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    std::uint8_t rx[5] = {};
    for (int i = 0; i < 5; ++i) {
        sio_write(kSioData, tx[i]);
        sio_advance(1088);
        rx[i] = std::uint8_t(sio_read(kSioData));
        sio_advance(170);
        sio_write(kSioCtrl, ctrl | 0x10u);
    }
    sio_write(kSioCtrl, 0);
    return {rx[1], std::uint16_t(rx[3] | (rx[4] << 8))};
}

PSXModControllerPolicyQuery s_last_query;
std::uint32_t s_policy_answer;
std::uint32_t policy(const PSXModControllerPolicyQuery* q) {
    s_last_query = *q;
    return s_policy_answer;
}

// Two gamepad players on fresh ports, the default map.
struct Delivery : ::testing::Test {
    SdlGamepads sdl;
    void SetUp() override {
        ASSERT_TRUE(sdl.ok());
        for (PlayerInput& p : g_players) {
            close_player(p);
            p = PlayerInput{};
        }
        g_mod_controller_policy[0] = g_mod_controller_policy[1] = ModControllerPolicySlot{};
        psx_host_set_ui_capture(0);
        input_config_reset_defaults();
        controller_deadzone = 3277;
        sio_init();
        // A state loaded by an earlier test leaves its input guard armed.
        host_input_guard_clear();
    }
    void TearDown() override {
        for (PlayerInput& p : g_players) close_player(p);
        g_mod_controller_policy[0] = g_mod_controller_policy[1] = ModControllerPolicySlot{};
        psx_host_set_ui_capture(0);
    }
    // Player 1 on one virtual pad.
    std::unique_ptr<VirtualPad> player1_pad(const char* name, int pad_mode) {
        auto pad = std::make_unique<VirtualPad>(name);
        g_players[0].source = 2;
        g_players[0].pad_mode = pad_mode;
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(g_players[0].gamepad, nullptr);
        return pad;
    }
};

void expect_pad(const PsxNetPad& p, std::uint16_t buttons, std::uint8_t lx, std::uint8_t ly,
                std::uint8_t type) {
    EXPECT_EQ(p.buttons, buttons);
    EXPECT_EQ(p.lx, lx);
    EXPECT_EQ(p.ly, ly);
    EXPECT_EQ(p.rx, 0x80);
    EXPECT_EQ(p.ry, 0x80);
    EXPECT_EQ(p.type, type);
    EXPECT_EQ(p.valid, 1);
}

TEST_F(Delivery, ModePolicyWheelAndOverlayDecideWhatTheGameGets) {
    auto pad = player1_pad("Test Pad", 2);
    pad->axis(0, -32768);
    PsxNetPad p{};

    // Digital: the stick presses d-pad left; the sticks stay centred.
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    expect_pad(p, 0xFF7F, 0x80, 0x80, 0);

    // A policy answering analog: real sticks, the stick presses nothing.
    g_mod_controller_policy[0].policy = policy;
    s_policy_answer = 1;
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    expect_pad(p, 0xFFFF, 0x00, 0x80, 1);
    EXPECT_EQ(s_last_query.size, 48u);
    EXPECT_EQ(s_last_query.player, 1u);
    EXPECT_EQ(s_last_query.port, 0u);
    EXPECT_EQ(s_last_query.current_mode, 2u);
    EXPECT_EQ(s_last_query.proposed_mode, 2u);
    EXPECT_EQ(s_last_query.stick_moved, 1u);
    EXPECT_EQ(s_last_query.dpad_pressed, 0u);
    EXPECT_EQ(s_last_query.buttons, 0xFFFFu);
    EXPECT_EQ(s_last_query.lx, 0x00u);

    // A policy answering something else is reported and the mode stays.
    s_policy_answer = 7;
    testing::internal::CaptureStderr();
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: mod controller policy returned invalid mode 7 (player 1)\n");
    expect_pad(p, 0xFF7F, 0x80, 0x80, 0);
    g_mod_controller_policy[0].policy = nullptr;

    // The overlay has the input: nothing pressed, the type kept.
    pad->button(0, true);
    psx_host_set_ui_capture(1);
    g_players[0].pad_mode = 1;
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    expect_pad(p, 0xFFFF, 0x80, 0x80, 1);
    psx_host_set_ui_capture(0);
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    expect_pad(p, 0xBFFF, 0x00, 0x80, 1);

    // A player without input gives no pad.
    EXPECT_EQ(capture_pad_slot_view(1, &p, false, false), 0);
}

TEST_F(Delivery, AWheelStaysAJogConInDigitalMode) {
    auto pad = player1_pad("Logitech G29 Driving Force Racing Wheel", 2);
    ASSERT_EQ(g_players[0].is_wheel, 1);
    pad->axis(0, 32767);
    pad->button(0, true);
    PsxNetPad p{};
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    expect_pad(p, 0xBFFF, 0xFF, 0x80, 2);
    // The netplay capture agrees.
    ASSERT_EQ(capture_pad_slot_exclusive(0, &p, 0), 1);
    expect_pad(p, 0xBFFF, 0xFF, 0x80, 2);
}

TEST_F(Delivery, OfflineDeliveryReachesThePortsPolls) {
    auto pad = player1_pad("Test Pad", 2);
    g_players[1].source = 1;  // the keyboard, nothing held
    g_players[1].pad_mode = 1;
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(1, 0x1234);
    pad->axis(0, -32768);
    pad->button(1, true);
    const std::int32_t saved = g_offline_pad_count;

    // One sampled port leaves port 2 alone.
    g_offline_pad_count = 1;
    sample_pad_into_sio();
    Poll p = poll_pad(0);
    EXPECT_EQ(p.id, 0x41);
    EXPECT_EQ(p.buttons, 0xDF7F);
    EXPECT_EQ(poll_pad(1).buttons, 0x1234);

    g_offline_pad_count = 2;
    sample_pad_into_sio();
    p = poll_pad(1);
    EXPECT_EQ(p.buttons, 0xFFFF);
    // The analog type requested now is taken at the next transfer.
    EXPECT_EQ(poll_pad(1).id, 0x73);
    g_offline_pad_count = saved;
}

TEST_F(Delivery, NetplayTickWithoutALocalDevice) {
    PsxNetPad p{};
    std::memset(&p, 0x55, sizeof p);
    capture_local_human_pad(&p);
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.lx, 0x80);
    EXPECT_EQ(p.ly, 0x80);
    EXPECT_EQ(p.rx, 0x80);
    EXPECT_EQ(p.ry, 0x80);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.valid, 1);

    // With a digital gamepad player the stick folds onto the d-pad there too.
    auto pad = player1_pad("Test Pad", 2);
    pad->axis(1, 32767);
    capture_local_human_pad(&p);
    expect_pad(p, 0xFFBF, 0x80, 0x80, 0);
}

TEST_F(Delivery, SyntheticWordMirrorsTheDpadOntoAnAnalogStick) {
    const struct {
        int pad_mode;
        std::uint16_t buttons;
        std::uint8_t lx, ly, id;
    } cases[] = {
        {1, 0xFFAF, 0x80, 0xFF, 0x73},  // up and down: down wins
        {1, 0xFF5F, 0xFF, 0x80, 0x73},  // left and right: right wins
        {1, 0xFFEF, 0x80, 0x00, 0x73}, {1, 0xFF7F, 0x00, 0x80, 0x73}, {2, 0xFFAF, 0x80, 0x80, 0x41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        sio_init();
        sio_set_pad_connected(0, 1);
        g_players[0].pad_mode = c.pad_mode;
        apply_input_override_to_sio(c.buttons);
        std::uint8_t st[4];
        sio_get_pad_sticks(0, st);
        EXPECT_EQ(st[0], c.lx);
        EXPECT_EQ(st[1], c.ly);
        EXPECT_EQ(st[2], 0x80);
        EXPECT_EQ(st[3], 0x80);
        poll_pad(0);
        const Poll p = poll_pad(0);
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(p.buttons, c.buttons);
    }
}

TEST_F(Delivery, PlayersBringUpFromTheirSourceTexts) {
    const struct {
        const char* text;
        int source;
        const char* key;
    } cases[] = {
        {"", 0, ""},
        {" None ", 0, ""},
        {"KEYBOARD", 1, ""},
        {" auto", 2, ""},
        {"Gamepad", 2, ""},
        {"controller", 2, ""},
        {" My Pad 03000000aabb ", 2, "My Pad 03000000aabb"},
        {"0123456789012345678901234567890123456789xyz", 2, "012345678901234567890123456789012345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host_input_players_setup({c.text, "none"}, {2, 1}, {1000, 2000}, false);
        EXPECT_EQ(g_players[0].source, c.source);
        EXPECT_STREQ(g_players[0].device_key, c.key);
        EXPECT_EQ(g_players[0].pad_mode, 2);
        EXPECT_EQ(g_players[0].deadzone, 1000);
        EXPECT_EQ(g_players[0].preferred_instance_id, 0xFFFFFFFFu);
        EXPECT_EQ(sio_get_pad_connected(0), c.source != 0);
        EXPECT_EQ(sio_get_pad_analog(0), 0);
        EXPECT_EQ(sio_get_pad_connected(1), 0);
        EXPECT_EQ(sio_get_pad_analog(1), 1);
    }
    // The front end: a player's dead zone stands, the global one follows
    // player 1's.
    g_players[0].source = g_players[1].source = 0;
    host_input_players_setup({"none", "none"}, {1, 1}, {1500, 40000}, false);
    host_input_front_end_start("", 900);
    EXPECT_EQ(g_players[0].deadzone, 1500);
    EXPECT_EQ(g_players[1].deadzone, 32767);
    EXPECT_EQ(controller_deadzone, 1500);
}

// Two gamepads of one model look the same to the device scan: the one the
// player picked in the launcher (its device number, instance id + 1) is
// the one the game opens for the player; without a pick, the first.
TEST_F(Delivery, TheGamepadPickedInTheLauncherIsTheOneThePlayerGets) {
    VirtualPad first("Twin Pad"), second("Twin Pad");
    ASSERT_EQ(first.guid(), second.guid());
    const struct {
        int device;
        SDL_JoystickID opened;
    } cases[] = {{0, first.id()}, {second.id() + 1, second.id()}, {first.id() + 1, first.id()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        for (PlayerInput& p : g_players) close_player(p);
        host_input_players_setup({first.guid(), "none"}, {1, 1}, {3277, 3277}, false, {c.device, 0});
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        EXPECT_EQ(g_players[0].instance_id, std::uint32_t(c.opened));
    }
}

// The debug server's one-frame press, through both deliveries of a frame.
int s_press_port;
std::string ask_press(const std::string& line) { return debug_test::ask_polling(s_press_port, line); }

void present_nothing() {}

TEST_F(Delivery, ADebugPressLastsExactlyOnePoll) {
    s_press_port = debug_test::free_loopback_port();
    ASSERT_EQ(debug_server_init(s_press_port), 0);
    auto pad = player1_pad("Test Pad", 2);
    sio_set_pad_connected(0, 1);
    ASSERT_EQ(g_low_latency_input, 1);
    host_pads_vblank(false, present_nothing);
    EXPECT_EQ(poll_pad(0).buttons, 0xFFFF);
    EXPECT_EQ(ask_press(R"({"cmd":"press","buttons":"0xFFFE","frames":1})"),
              "{\"id\":0,\"ok\":true,\"effective\":true}\n");
    host_pads_vblank(false, present_nothing);
    EXPECT_EQ(poll_pad(0).buttons, 0xFFFE);
    host_pads_vblank(false, present_nothing);
    EXPECT_EQ(poll_pad(0).buttons, 0xFFFF);
    // The player's own buttons come through again.
    pad->button(0, true);
    host_pads_vblank(false, present_nothing);
    EXPECT_EQ(poll_pad(0).buttons, 0xBFFF);
    debug_server_shutdown();
}

}  // namespace

namespace {

// PSX_DEV_INPUT is read at a session's bring-up: set after one, it changes
// nothing until the next.
TEST_F(Delivery, AnyDeviceModePressesPlayer1FromEveryPad) {
    unsetenv("PSX_DEV_INPUT");
    host_input_players_setup({"none", "none"}, {1, 1}, {3277, 3277}, false);
    setenv("PSX_DEV_INPUT", " Yes ", 1);
    EXPECT_FALSE(dev_any_input_enabled());
    EXPECT_EQ(sio_get_pad_connected(0), 0);
    // At bring-up port 1 is connected for it.
    host_input_players_setup({"none", "none"}, {1, 1}, {3277, 3277}, false);
    ASSERT_TRUE(dev_any_input_enabled());
    EXPECT_EQ(sio_get_pad_connected(0), 1);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    VirtualPad first("Pad One", 0x0001), second("Pad Two", 0x0002);
    second.button(0, true);
    first.axis(2, 32767);
    PsxNetPad p{};
    ASSERT_EQ(capture_pad_slot_view(0, &p, false, false), 1);
    EXPECT_EQ(p.buttons, 0xBFFF);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.rx, 0xFF);
    EXPECT_EQ(p.valid, 1);
    // Port 2 is not driven by the mode.
    EXPECT_EQ(capture_pad_slot_view(1, &p, false, false), 0);
    unsetenv("PSX_DEV_INPUT");
    dev_any_input_reload();
    EXPECT_FALSE(dev_any_input_enabled());
}

}  // namespace

namespace {

// With the Start traces switched on, each offline delivery reports port 1's
// word with the offline frame number, and the bisect line samples Start at
// the device, in the delivered word and at the serial port.
TEST_F(Delivery, OfflineDeliveryFeedsTheStartTraces) {
    setenv("PSX_START_CONSUMER", "1", 1);
    setenv("PSX_START_BISECT", "1", 1);
    np_diag_switches_reload();
    np_pad_trace_reset();
    auto pad = player1_pad("Test Pad", 2);
    const std::int32_t saved = g_offline_pad_count;
    g_offline_pad_count = 1;
    testing::internal::CaptureStderr();
    sample_pad_into_sio();
    pad->button(6, true);  // SDL's Start
    sample_pad_into_sio();
    pad->button(6, false);
    sample_pad_into_sio();
    const std::string out = testing::internal::GetCapturedStderr();
    g_offline_pad_count = saved;
    unsetenv("PSX_START_CONSUMER");
    unsetenv("PSX_START_BISECT");
    np_diag_switches_reload();
    np_pad_trace_reset();
    for (const char* line :
         {"tessary: start-consumer n=1 mode=offline sim=1 slot=0 start=0 edge=- buttons=ffff wall_ms=",
          "tessary: start-consumer n=2 mode=offline sim=2 slot=0 start=1 edge=↓ buttons=fff7 wall_ms=",
          "tessary: start-consumer n=3 mode=offline sim=3 slot=0 start=0 edge=↑ buttons=ffff wall_ms=",
          " path=offline wall_ms=", "sim=1 sdl=0 cap=0 deb=na sio=0 latch=0 tip_hold=0 resim=0\n",
          "sim=2 sdl=1 cap=1 deb=na sio=1 latch=0 tip_hold=0 resim=0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace

namespace {

// A machine on which the self-check can record and reach its replay: saves
// succeed, every address is a safe place, nothing differs.
SelfcheckMachine replay_ready_machine() {
    SelfcheckMachine m = g_selfcheck_real_machine;
    m.netplay_active = [] { return 0; };
    m.hle_scheduler = [] { return 1; };
    m.game_started = [] { return 1; };
    m.display_24bit = [] { return 0; };
    m.user_save_pending = [] { return 0; };
    m.save = [](const CPUState*, std::uint32_t, std::uint32_t) -> std::size_t { return 1; };
    m.discard = [] {};
    m.safe_pc = [](std::uint32_t) { return 1; };
    m.last_check_pc = [] { return 0u; };
    m.compiled_resume_pc = [] { return 0u; };
    m.cycles_since_vblank = [] { return 0u; };
    m.host_frame = [] { return std::uint64_t(0); };
    m.overlay_freeze = [](int) {};
    m.digests = [](const CPUState*, SelfcheckRecord* r) { *r = SelfcheckRecord{}; };
    return m;
}

}  // namespace

// Once the self-check has recorded its frames and goes to replay them, the
// frame's own pad delivery stays out of the ports: the replay's pads are
// what the game reads. Outside the replay a headless frame releases them.
TEST_F(Delivery, SelfcheckReplayKeepsTheFramesOwnPadsOut) {
    const SelfcheckMachine m = replay_ready_machine();
    selfcheck_reset();
    selfcheck_set_machine(&m);
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, 1, 2);
    for (int i = 0; i < kSelfcheckFirstWindow; ++i) psx_selfcheck_finish_frame(0);
    psx_selfcheck_poll(&cpu, cpu.pc);
    for (int i = 0; i < 4; ++i) psx_selfcheck_finish_frame(0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(psx_selfcheck_replay_input(), 1);

    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
    sio_set_pad_state_slot(0, 0x1234);
    sio_set_pad_state_slot(1, 0x4321);
    EXPECT_TRUE(host_pads_frame_begin(true));
    EXPECT_EQ(poll_pad(0).buttons, 0x1234);
    EXPECT_EQ(poll_pad(1).buttons, 0x4321);

    selfcheck_reset();
    selfcheck_set_machine(nullptr);
    unsetenv("PSX_RB_SELFCHECK");
    unsetenv("PSX_RB_SELFCHECK_SPAN");
    EXPECT_TRUE(host_pads_frame_begin(true));
    EXPECT_EQ(poll_pad(0).buttons, 0xFFFF);
}

namespace {

int g_mouse_resets;
const PSXModMousePolicy kMouseResetCounter = {sizeof(PSXModMousePolicy), 0,
                                              [](std::uint32_t) -> std::uint32_t { return 1; },
                                              [](const PSXModMouseEvent* ev) {
                                                  if (ev->kind == 0) ++g_mouse_resets;
                                              },
                                              [](std::uint64_t, PSXModMouseSample* out) { out->valid = 0; }};

}  // namespace

// While the self-check mashes buttons, the mashed word is the whole of
// port 1 for the frame, and a mod's mouse is let go rather than folded in.
TEST_F(Delivery, MashedFrameLetsTheModsMouseGo) {
    const SelfcheckMachine m = replay_ready_machine();
    selfcheck_reset();
    selfcheck_set_machine(&m);
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_MASH", "1", 1);
    setenv("PSX_RB_SELFCHECK_MASH_RATE", "100", 1);
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu, 1, 2);
    testing::internal::GetCapturedStderr();
    std::uint16_t word = 0xFFFF;
    ASSERT_EQ(psx_selfcheck_mash_override(&word), 1);
    ASSERT_NE(word, 0xFFFF);  // at full rate the first decision presses something

    psx_local_mouse_clear();
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&kMouseResetCounter), 1);
    g_mouse_resets = 0;
    sio_set_pad_connected(0, 1);
    sample_pad_into_sio();
    EXPECT_EQ(g_mouse_resets, 1);
    EXPECT_EQ(poll_pad(0).buttons, word);

    psx_local_mouse_clear();
    selfcheck_reset();
    selfcheck_set_machine(nullptr);
    unsetenv("PSX_RB_SELFCHECK");
    unsetenv("PSX_RB_SELFCHECK_MASH");
    unsetenv("PSX_RB_SELFCHECK_MASH_RATE");
}
