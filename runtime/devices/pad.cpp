// Controller protocol: answers the bytes of a pad transfer for the digital
// pad (ID 0x41), the analog pad with configuration mode and two motors
// (0x73, 0xF3 while configuring), the steering wheel with a jog motor (0xE3)
// and the twist pad with three analog buttons (0x23).

#include <cstring>

#include "devices/sio_internal.h"

namespace sio_detail {

namespace {

// Canned eight-byte configuration replies, indexed by command - 0x46.
constexpr uint8_t kFixedReplies[7][8] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},  // 0x46
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},  // 0x47
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x48
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x49
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x4A
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x4B
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},  // 0x4C
};

void set_reply(const uint8_t bytes[8]) {
    std::memcpy(g_pad.response, bytes, 8);
    g_pad.response_len = 8;
}

void set_config_zeros() {
    static constexpr uint8_t kZeros[8] = {0xF3, 0x5A, 0, 0, 0, 0, 0, 0};
    set_reply(kZeros);
}

void set_status_reply(int port) {
    // Any type but the digital pad reports 1 here.
    const uint8_t m = g_pads.type[port] != 0 ? 1 : 0;
    const uint8_t r[8] = {0xF3, 0x5A, 0x03, m, 0x01, 0x02, 0x01, 0x00};
    set_reply(r);
}

// Copies the map as it stands, so the guest reads the old mapping while on_reply stores the new
// one from the same transfer.
void set_motor_map_reply(int port) {
    g_pad.response[0] = 0xF3;
    g_pad.response[1] = 0x5A;
    std::memcpy(g_pad.response + 2, g_pads.rumble_map[port], 6);
    g_pad.response_len = 8;
}

// The twist pad is tested first and keeps 0x23 whatever in_config says; the other types report
// 0xF3 while configuring.
uint8_t id_byte(int port) {
    const uint8_t type = g_pads.type[port];
    if (type == 3) return 0x23;
    if (g_pads.in_config[port]) return 0xF3;
    switch (type) {
        case 1:
            return 0x73;
        case 2:
            return 0xE3;
        default:
            return 0x41;
    }
}

// Wheel position relative to centre, its sign, the motor command and the
// direction of travel since the last report.
void wheel_bytes(int port) {
    // Centre 0x80 becomes 0: a stick of 0x90 gives 16, and 0x70 gives -16, sent as 0xF0 with sign
    // byte 0xFF.
    const int8_t s = int8_t(uint8_t(g_pads.stick[port][0] - 0x80));
    const int8_t last = int8_t(g_pads.jog_last_steering[port]);
    g_pad.response[4] = uint8_t(s);
    g_pad.response[5] = s < 0 ? 0xFF : 0x00;
    // The motor command fills the high nibble; the low one is 1 for a rising position, 2 for a
    // falling one, 0 for no change. Command 3 while moving from 0 to 16 gives 0x31.
    uint8_t b6 = uint8_t(g_pads.jog_motor_command[port] << 4);
    if (s > last) b6 = uint8_t(b6 + 1);
    if (s < last) b6 = uint8_t(b6 + 2);
    g_pad.response[6] = b6;
    g_pad.response[7] = 0;
    // Direction is measured between replies built, so a 0x43 outside configuration mode, which
    // also builds poll data, moves this reference too.
    g_pads.jog_last_steering[port] = uint8_t(s);
}

// Poll data: ID, 5A, buttons, then sticks or wheel bytes.
void set_poll_reply(int port, uint8_t id) {
    const uint16_t buttons = g_pads.buttons[port];
    g_pad.response[0] = id;
    g_pad.response[1] = 0x5A;
    g_pad.response[2] = uint8_t(buttons);
    g_pad.response[3] = uint8_t(buttons >> 8);
    const uint8_t type = g_pads.type[port];
    if (type == 2) {
        wheel_bytes(port);
        g_pad.response_len = 8;
    } else if (type == 0 && !g_pads.in_config[port]) {
        // The digital pad stops after the buttons, but sends the stick bytes as well while
        // configuring.
        g_pad.response_len = 4;
    } else {
        const uint8_t *st = g_pads.stick[port];
        // Entries 2 and 3 go out before 0 and 1.
        g_pad.response[4] = st[2];
        g_pad.response[5] = st[3];
        g_pad.response[6] = st[0];
        g_pad.response[7] = st[1];
        g_pad.response_len = 8;
    }
}

// Ends the exchange: the machine returns to idle and the byte goes out without an acknowledge.
void refuse(uint8_t reply_byte) {
    pad_machine_idle();
    reply(reply_byte, false);
}

// Sends the ID itself, so response[0] is not read back; on_reply carries on from index 1.
void start_reply(uint8_t id) {
    g_pad.state = 2;
    reply(id, true);
}

// Applies requested type changes between transfers. A request waits while the port is configuring,
// and also while it is locked unless it switches to or from the twist pad: with type 0 locked, a
// request for 1 stays pending but one for 3 goes through.
void commit_pending_requests() {
    for (int port = 0; port < 2; ++port) {
        const int r = g_pads.type_req[port];
        if (r < 0) continue;
        if (g_pads.in_config[port]) continue;
        const bool twist_switch = (r == 3) != (g_pads.type[port] == 3);
        if (g_pads.locked[port] && !twist_switch) continue;
        pad_commit_type(port, r);
        g_pads.type_req[port] = -1;
    }
}

void on_idle(uint8_t b) {
    // Must run before the address is answered, so the whole exchange sees the new type.
    commit_pending_requests();
    const int port = int(g_regs.selected_slot);
    if (b == 0x01 && port_has_pad(port)) {
        g_pad.active_port = port;
        g_pad.state = 1;
        reply(0xFF, true);
        return;
    }
    reply(0xFF, false);
}

void on_command(uint8_t c) {
    g_pad.cmd = c;
    g_pad.response_idx = 1;
    const int port = g_pad.active_port;
    // The pad's presence is tested again, as this is a later byte than the address.
    if (!port_has_pad(port)) {
        refuse(0xFF);
        return;
    }
    const uint8_t id = id_byte(port);
    const uint8_t type = g_pads.type[port];

    if (type == 3) {
        const uint16_t buttons = g_pads.buttons[port];
        const uint8_t r[8] = {0x23,
                              0x5A,
                              uint8_t(buttons),
                              uint8_t(buttons >> 8),
                              g_pads.stick[port][0],
                              g_pads.negcon[port][0],
                              g_pads.negcon[port][1],
                              g_pads.negcon[port][2]};
        set_reply(r);
        // The twist pad answers only the poll command; others get its ID with no acknowledge, and
        // refuse discards the prepared reply.
        if (c == 0x42) {
            start_reply(0x23);
        } else {
            refuse(0x23);
        }
        return;
    }
    // Polling is handled ahead of the configuration checks, so it works in either mode.
    if (c == 0x42) {
        set_poll_reply(port, id);
        start_reply(id);
        return;
    }
    if (!g_pads.supports_config[port]) {
        refuse(type == 0 ? id : 0xFF);
        return;
    }
    // In legacy mode the configuration commands are answered without entering configuration mode,
    // and on_reply leaves mode, type and lock alone.
    const bool legacy = g_pads.legacy_cfg != 0;
    if (c == 0x43) {
        if (legacy) {
            set_config_zeros();
            start_reply(0xF3);
        } else if (g_pads.in_config[port]) {
            set_config_zeros();
            start_reply(id);
        } else {
            // Outside configuration mode 0x43 looks like a poll, because its parameter, which
            // decides the mode, has not arrived yet.
            set_poll_reply(port, id);
            start_reply(id);
        }
        return;
    }
    if (legacy) {
        switch (c) {
            case 0x45:
                set_status_reply(port);
                break;
            case 0x46:
            case 0x47:
            case 0x4C:
                set_reply(kFixedReplies[c - 0x46]);
                break;
            case 0x4D:
                set_config_zeros();
                break;
            default:
                refuse(0xFF);
                return;
        }
        start_reply(0xF3);
        return;
    }
    // The commands below are accepted only in configuration mode.
    if (!g_pads.in_config[port]) {
        refuse(0xFF);
        return;
    }
    const bool wheel = type == 2;
    switch (c) {
        case 0x44:
        case 0x4F:
            set_config_zeros();
            break;
        case 0x45:
            if (wheel) {
                static constexpr uint8_t kWheelStatus[8] = {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
                set_reply(kWheelStatus);
            } else {
                set_status_reply(port);
            }
            break;
        case 0x46:
        case 0x4C:
            // The wheel starts from zeros, and on_reply fills in bytes once the parameter shows
            // which variant is asked for.
            if (wheel)
                set_config_zeros();
            else
                set_reply(kFixedReplies[c - 0x46]);
            break;
        case 0x47:
            set_reply(kFixedReplies[1]);
            break;
        case 0x4D:
            set_motor_map_reply(port);
            break;
        default:
            refuse(0xFF);
            return;
    }
    start_reply(0xF3);
}

// The map entry selects the target: 0 splits the byte, so 0x5A gives command 5 and strength 10; 1
// sets the large motor; others, such as 0xFF, are ignored.
void apply_motor_byte_wheel(int port, uint8_t entry, uint8_t b) {
    if (entry == 0) {
        g_pads.jog_motor_command[port] = uint8_t(b >> 4);
        g_pads.jog_motor_strength[port] = uint8_t(b & 0x0F);
    } else if (entry == 1) {
        g_pads.rumble_large[port] = b;
    }
}

void on_reply(uint8_t b) {
    // Index of the reply byte about to leave, which is also the position of the byte just
    // received. Parameters sit at 2 to 7 and match map entries 0 to 5.
    const int i = g_pad.response_idx;
    int port = g_pad.active_port;
    if (port < 0 || port > 1) port = int(g_regs.selected_slot);
    if (port >= 0 && port <= 1) {
        const uint8_t cmd = g_pad.cmd;
        const uint8_t type = g_pads.type[port];
        const bool param = i >= 2 && i <= 7;
        if (type == 2) {
            // The first parameter arrives while bytes 4 to 7 are still unsent, so the prepared
            // reply can be patched in place. Command 0x46 with parameter 1 ends in 01 01 01 14.
            if (i == 2) {
                if (cmd == 0x46 && b <= 1) {
                    static constexpr uint8_t kAct[2][4] = {{0x01, 0x02, 0x00, 0x0A},
                                                           {0x01, 0x01, 0x01, 0x14}};
                    std::memcpy(g_pad.response + 4, kAct[b], 4);
                } else if (cmd == 0x47 && b != 0) {
                    std::memset(g_pad.response + 4, 0, 4);
                } else if (cmd == 0x4C && b == 0) {
                    g_pad.response[5] = 0x04;
                } else if (cmd == 0x4C && b == 1) {
                    g_pad.response[4] = 0x03;
                }
            }
            if (param && cmd == 0x42) apply_motor_byte_wheel(port, g_pads.rumble_map[port][i - 2], b);
            if (param && cmd == 0x4D) g_pads.rumble_map[port][i - 2] = b;
        } else {
            if (param && cmd == 0x4D) g_pads.rumble_map[port][i - 2] = b;
            // Motor bytes follow the map: with entries 00 01 FF FF FF FF, the byte at index 2
            // drives the small motor and the one at 3 the large.
            if (param && cmd == 0x42 && type != 3) {
                const uint8_t entry = g_pads.rumble_map[port][i - 2];
                if (entry == 0)
                    g_pads.rumble_small[port] = b;
                else if (entry == 1)
                    g_pads.rumble_large[port] = b;
            }
        }
        // The fallback to the selected slot is not enough for mode changes; they need a valid
        // active port.
        const bool active_ok = g_pad.active_port >= 0 && g_pad.active_port <= 1;
        if (!g_pads.legacy_cfg && active_ok) {
            // 0x01 enters configuration mode and any other value leaves it. The reply under way
            // was built earlier and does not change.
            if (cmd == 0x43 && i == 2) g_pads.in_config[port] = b == 0x01 ? 1 : 0;
            if (cmd == 0x44 && i == 2) {
                // Value 1 brings back the remembered analog type, anything else selects digital. A
                // pending type request is dropped so that it cannot override the guest's choice.
                g_pads.type[port] = b == 0x01 ? g_pads.analog_device[port] : 0;
                g_pads.type_req[port] = -1;
            }
            // Only 3 locks and only 2 unlocks; other values keep the current lock.
            if (cmd == 0x44 && i == 3) {
                if (b == 0x03)
                    g_pads.locked[port] = 1;
                else if (b == 0x02)
                    g_pads.locked[port] = 0;
            }
        }
    }
    if (i < g_pad.response_len) {
        // The byte is read before the machine goes idle, which zeroes the length. The last byte
        // carries no acknowledge: with length 4, index 3 ends the exchange.
        const uint8_t out = g_pad.response[i];
        g_pad.response_idx = uint8_t(i + 1);
        if (i + 1 < g_pad.response_len) {
            reply(out, true);
        } else {
            pad_machine_idle();
            reply(out, false);
        }
        return;
    }
    refuse(0xFF);
}

}  // namespace

void pad_machine_idle() {
    g_pad.state = 0;
    g_pad.cmd = 0;
    g_pad.response_len = 0;
    g_pad.response_idx = 0;
}

// Any change of type resets the jog state, but mode, lock, motor map and rumble are reset only
// when moving to or from the twist pad. Going from 0 to 1 therefore keeps the guest's motor map.
void pad_commit_type(int port, int type) {
    if (port < 0 || port > 1) return;
    const int old = g_pads.type[port];
    if (type != old) {
        g_pads.jog_last_steering[port] = 0;
        g_pads.jog_motor_command[port] = 0;
        g_pads.jog_motor_strength[port] = 0;
    }
    if ((old == 3) != (type == 3)) {
        g_pads.in_config[port] = 0;
        g_pads.locked[port] = 0;
        // 0xFF matches neither motor, so motor bytes have no effect until the guest maps them
        // again with 0x4D.
        std::memset(g_pads.rumble_map[port], 0xFF, 6);
        g_pads.rumble_small[port] = 0;
        g_pads.rumble_large[port] = 0;
    }
    // Remembers the last analog type, which command 0x44 restores after a spell in digital mode.
    if (type == 1 || type == 2) g_pads.analog_device[port] = uint8_t(type);
    g_pads.type[port] = uint8_t(type);
}

// One call handles one byte: address, then command, then the rest of the reply; an unknown state
// is refused and returns to idle.
void pad_process_byte(uint8_t byte) {
    switch (g_pad.state) {
        case 0:
            on_idle(byte);
            break;
        case 1:
            on_command(byte);
            break;
        case 2:
            on_reply(byte);
            break;
        default:
            refuse(0xFF);
            break;
    }
}

}  // namespace sio_detail
