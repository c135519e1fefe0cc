// The debug server's pad overrides reach the serial port's pads through
// the host's per-frame pad step, and the override commands then report
// that they take effect.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "../debug/debug_test_util.h"
#include "debug/debug_server.h"
#include "devices/sio.h"
#include "host/host_pad_debug.h"

namespace {

int s_port;

std::string ask(const std::string& line) {
    return debug_test::ask_polling(s_port, line);
}

TEST(HostPadDebug, OverridesReachThePadsAndEndCleanly) {
    s_port = debug_test::free_loopback_port();
    ASSERT_EQ(debug_server_init(s_port), 0);
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 0);
    sio_set_pad_state_slot(0, 0xFFFF);
    uint8_t sticks[4];

    // A two-frame press on port 1 with a stick position and port 2 forced on.
    ask(R"({"cmd":"press","buttons":"0xFFBF","frames":2,"lx":0,"ly":255})");
    ask(R"({"cmd":"set_input","port":2,"buttons":"0xEFFF","connected":1})");
    for (int frame = 0; frame < 2; ++frame) {
        host_pads_apply_debug_overrides();
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFBF);
        EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xEFFF);
        EXPECT_EQ(sio_get_pad_connected(1), 1);
        sio_get_pad_sticks(0, sticks);
        EXPECT_EQ(sticks[0], 0);
        EXPECT_EQ(sticks[1], 255);
    }
    // The press is over: port 1 gets its own buttons back.
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xEFFF);

    // Clearing port 2 restores its buttons and its disconnected state.
    ask(R"({"cmd":"clear_input","port":2})");
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_connected(1), 0);

    // The stick override outlives the press until port 1 is cleared; then
    // the host layer stands in for the player's port-1 input.
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 0);
    ask(R"({"cmd":"clear_input","port":1})");
    ask(R"({"cmd":"set_input","layer":"host","buttons":"0xFFF7","lx":10})");
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
    sio_get_pad_sticks(0, sticks);
    EXPECT_EQ(sticks[0], 10);
    ask(R"({"cmd":"clear_input"})");
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);

    // A pad reader has asked, so the commands say the override takes effect.
    EXPECT_EQ(ask(R"({"cmd":"press","buttons":"0xFFFE","frames":1})"),
              "{\"id\":0,\"ok\":true,\"effective\":true}\n");
    debug_server_shutdown();
}

// A server stopped and started again in one process listens and answers,
// and a held override of the first server does not reach the pads.
TEST(HostPadDebug, RestartedServerAnswersWithNoOverridesLeft) {
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFF);
    s_port = debug_test::free_loopback_port();
    ASSERT_EQ(debug_server_init(s_port), 0);
    ask(R"({"cmd":"set_input","buttons":"0xFFFE"})");
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    debug_server_shutdown();

    s_port = debug_test::free_loopback_port();
    ASSERT_EQ(debug_server_init(s_port), 0);
    sio_set_pad_state_slot(0, 0xFFFF);
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(ask(R"({"cmd":"press","buttons":"0xFFFD","frames":1})"),
              "{\"id\":0,\"ok\":true,\"effective\":true}\n");
    host_pads_apply_debug_overrides();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFD);
    debug_server_shutdown();
}

}  // namespace
