// The debug server's pad overrides on the serial port: host pad, buttons, sticks, pad type and
// connection, with each port's own state put back when an override ends.

#include "host/host_pad_debug.h"

#include <cstdint>

#include "debug/debug_server.h"
#include "devices/sio.h"

namespace {

// What a port showed before an override took it over, put back when the
// override ends.
struct Saved {
    bool buttons = false;
    std::uint16_t button_word = 0xFFFF;
    bool connected = false;
    int connected_was = 0;
    bool type = false;
    int type_was = 0;
};
Saved s_saved[2];

void set_buttons(int port, std::uint32_t word, bool on) {
    Saved& s = s_saved[port];
    if (on) {
        if (!s.buttons) {
            s.buttons = true;
            const std::int32_t cur = sio_get_pad_buttons_slot(port);
            s.button_word = cur < 0 ? 0xFFFF : static_cast<std::uint16_t>(cur);
        }
        sio_set_pad_state_slot(port, static_cast<std::uint16_t>(word));
    } else if (s.buttons) {
        s.buttons = false;
        sio_set_pad_state_slot(port, s.button_word);
    }
}

void set_connected(int port, int override_state) {
    Saved& s = s_saved[port];
    if (override_state >= 0) {
        if (!s.connected) {
            s.connected = true;
            s.connected_was = sio_get_pad_connected(port);
        }
        sio_set_pad_connected(port, override_state);
    } else if (s.connected) {
        s.connected = false;
        sio_set_pad_connected(port, s.connected_was);
    }
}

// Pad types 0 digital, 1 analog, 2 analog with configuration mode.
void set_type(int type) {
    Saved& s = s_saved[0];
    std::uint8_t sticks[4];
    sio_get_pad_sticks(0, sticks);
    if (type >= 0) {
        if (!s.type) {
            s.type = true;
            s.type_was = sio_get_pad_analog(0);
        }
        sio_set_pad_type(0, type, sticks[0], sticks[1], sticks[2], sticks[3]);
    } else if (s.type) {
        s.type = false;
        sio_set_pad_type(0, s.type_was, sticks[0], sticks[1], sticks[2], sticks[3]);
    }
}

// The overrides as the server answered them this frame.
struct Answer {
    bool host = false;
    std::uint16_t host_buttons = 0xFFFF;
    std::uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
    int connected[2] = {-1, -1};
    int type = -1;
    std::uint32_t p1 = 0xFFFFFFFFu;
    std::uint32_t p2 = 0xFFFFFFFFu;
    bool axes = false;
    std::uint8_t axis[4] = {0x80, 0x80, 0x80, 0x80};
};
Answer s_answer;

void apply(const Answer& a) {
    // The host layer stands in for the player's port-1 input.
    if (a.host) sio_set_pad_sticks(0, a.host_axes[0], a.host_axes[1], a.host_axes[2], a.host_axes[3]);
    set_connected(0, a.connected[0]);
    set_connected(1, a.connected[1]);
    set_type(a.type);
    if (a.p1 != 0xFFFFFFFFu) {
        set_buttons(0, a.p1, true);
    } else {
        set_buttons(0, a.host_buttons, a.host);
    }
    set_buttons(1, a.p2, a.p2 != 0xFFFFFFFFu);
    if (a.axes) sio_set_pad_sticks(0, a.axis[0], a.axis[1], a.axis[2], a.axis[3]);
}

}  // namespace

void host_pads_apply_debug_overrides() {
    Answer a;
    a.host = debug_server_get_host_pad(&a.host_buttons, a.host_axes, nullptr, nullptr) != 0;
    a.connected[0] = debug_server_get_pad_connected_override(0);
    a.connected[1] = debug_server_get_pad_connected_override(1);
    a.type = debug_server_get_pad_type_override();
    a.p1 = debug_server_get_input_override();
    a.p2 = debug_server_get_input_override_port2();
    a.axes = debug_server_get_axis_override(a.axis) != 0;
    s_answer = a;
    apply(s_answer);
}

void host_pads_reapply_debug_overrides() { apply(s_answer); }
