#pragma once
// State shared by the serial port and the two protocols that answer its
// bytes (controller and memory card). Emulator thread only.

#include <stdint.h>

#include "devices/sio.h"

namespace sio_detail {

constexpr uint16_t kStatTxReady = 1u << 0;
constexpr uint16_t kStatRxWaiting = 1u << 1;
constexpr uint16_t kStatTxIdle = 1u << 2;
constexpr uint16_t kStatAck = 1u << 7;
constexpr uint16_t kStatIrq = 1u << 9;

enum Device : uint32_t { kNone = 0, kPad = 1, kCard = 2 };

struct Regs {
    uint8_t tx_data;
    uint8_t rx_data;
    uint16_t stat;
    uint16_t mode;
    uint16_t ctrl;
    uint16_t baud;
    uint32_t active_device;
    uint32_t selected_slot;
};

struct Pads {
    uint8_t connected;  // bit per port
    uint8_t type[2];    // 0 digital, 1 analog, 2 wheel, 3 twist pad
    uint8_t analog_device[2];
    uint16_t buttons[2];
    uint8_t stick[2][4];
    uint8_t negcon[2][3];
    uint8_t supports_config[2];
    uint8_t in_config[2];
    uint8_t locked[2];
    int8_t type_req[2];
    uint8_t rumble_map[2][6];
    uint8_t rumble_small[2];
    uint8_t rumble_large[2];
    uint8_t jog_last_steering[2];
    uint8_t jog_motor_command[2];
    uint8_t jog_motor_strength[2];
    uint32_t legacy_cfg;
    uint32_t multitap_analog;
};

struct PadMachine {
    int32_t state;  // 0 idle, 1 command expected, 2 sending the reply
    int32_t active_port;
    uint8_t cmd;
    uint8_t response[8];
    uint8_t response_len;
    uint8_t response_idx;
};

struct CardMachine {
    McProtocolState work;
    uint32_t slot;
    McProtocolState saved[2];
    // Diagnostics.
    uint32_t probe_count;  // card select bytes seen
    uint32_t ack_count;    // selections a present card acknowledged
    uint32_t cmd_count;    // commands accepted
    uint32_t read_count;   // reads started
    uint32_t read_done;    // reads completed
    uint32_t last_caller;  // guest function at the last selection
    uint32_t abort_count;
    uint32_t abort_state;
    uint32_t abort_ctrl;
    uint32_t max_state;
    uint8_t pending_close;  // transaction end reason noted by the byte handler
};

extern Regs g_regs;
extern Pads g_pads;
extern PadMachine g_pad;
extern CardMachine g_card;

inline bool port_has_pad(int port) { return port >= 0 && port <= 1 && (g_pads.connected >> port) & 1u; }

// Reply contract of a byte handler: the reply goes to the receive register,
// the acknowledge level (STAT bit 7) is set when another byte is expected,
// and the transmit/receive bits 0-2 are set.
inline void reply(uint8_t byte, bool ack) {
    g_regs.rx_data = byte;
    g_regs.stat |= kStatTxReady | kStatRxWaiting | kStatTxIdle;
    if (ack) g_regs.stat |= kStatAck;
}

// Controller protocol.
void pad_process_byte(uint8_t byte);
void pad_commit_type(int port, int type);
void pad_machine_idle();
void pad_reset_port(int port);

// Memory-card protocol.
void mc_process_byte(uint8_t byte);
// First byte of a transaction that is not 0x01: selects the card or leaves
// the bus unanswered.
void mc_select(uint8_t byte);
// A pad transfer starts: a half-done card command is parked in its port's
// saved record.
void mc_park_for_pad();
// End of transaction (deselect) and interface reset.
void mc_end_transaction();
void mc_reset();
bool mc_any_active();

// Diagnostics (sio_diagnostics.cpp).
void txn_open();
void txn_close(uint8_t reason);
void txn_note_byte(uint8_t sent, uint8_t received);
void trace_byte(uint8_t sent, uint8_t card_before, uint8_t device_before, bool aborted, int32_t countdown,
                uint32_t seq);
void irq_record(uint8_t source, uint8_t port, uint8_t delay, uint32_t byte_seq, uint32_t i_stat_before);
void handoff_note(uint8_t kind, uint8_t value);
void handoff_arm();
void diagnostics_reset();
// One exchanged byte in the acknowledge-arming audit: the device that took
// it, CTRL, STAT before and after, whether the device acknowledged, whether
// the acknowledge may interrupt, and the cycles until the acknowledge.
void arm_audit_note(uint32_t device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, bool acked,
                    bool irq_enabled, int32_t countdown);

}  // namespace sio_detail
