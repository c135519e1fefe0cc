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

}  // namespace

void host_pads_apply_debug_overrides() {
    // The host layer stands in for the player's port-1 input.
    std::uint16_t host_buttons = 0xFFFF;
    std::uint8_t host_axes[4];
    const bool host = debug_server_get_host_pad(&host_buttons, host_axes, nullptr, nullptr) != 0;
    if (host) sio_set_pad_sticks(0, host_axes[0], host_axes[1], host_axes[2], host_axes[3]);

    set_connected(0, debug_server_get_pad_connected_override(0));
    set_connected(1, debug_server_get_pad_connected_override(1));
    set_type(debug_server_get_pad_type_override());

    const std::uint32_t p1 = debug_server_get_input_override();
    if (p1 != 0xFFFFFFFFu) {
        set_buttons(0, p1, true);
    } else {
        set_buttons(0, host_buttons, host);
    }
    const std::uint32_t p2 = debug_server_get_input_override_port2();
    set_buttons(1, p2, p2 != 0xFFFFFFFFu);

    std::uint8_t axes[4];
    if (debug_server_get_axis_override(axes)) sio_set_pad_sticks(0, axes[0], axes[1], axes[2], axes[3]);
}
