// Serial port SIO0: registers, the pacing of each byte (1,088 cycles on the
// wire) and of the device's acknowledge (170 cycles later), the serial
// interrupt, routing of bytes to the pad or the memory card, the host pad
// interface and the save-state section.

#include "devices/sio.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "devices/device_neighbours.h"
#include "devices/section_bytes.h"
#include "core/io_registers.h"
#include "devices/sio_internal.h"
#include "psx_cycles.h"

namespace sio {
Regs g_regs;
Pads g_pads;
PadMachine g_pad;
CardMachine g_card;
}  // namespace sio

using namespace sio;

namespace {

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;
constexpr int32_t kShiftCycles = 1088;
constexpr int32_t kAckCycles = 170;
constexpr uint64_t kCardHoldCycles = 5644800u;

struct Pacing {
  uint32_t timing_active;
  uint32_t shift_active;
  uint8_t shift_byte;
  int32_t shift_remaining;
  uint32_t shift_ack_irq_en;
  uint32_t tx_buffered;
  uint8_t tx_buffer;
  uint32_t tx_buffer_ack_irq_en;
  uint32_t pending_ack;
  int32_t ack_remaining;
  uint32_t pending_ack_irq_en;
  uint32_t bus_owner;
  uint32_t bus_byte_index;
  uint32_t ack_visible_reads;
  uint32_t irq_pending;  // access-counted delay (restored blobs only)
  int32_t irq_countdown;
  uint8_t irq_source;
  uint8_t irq_slot;
  uint8_t irq_delay;
  uint8_t irq_mc_state;
  uint32_t irq_byte_seq;
};

Pacing s_pace;
uint32_t s_byte_seq;
uint32_t s_access_count;
uint32_t s_tx_writes, s_tx_gated, s_tx_dropped, s_last_ctrl_on_tx;
uint64_t s_advance_called, s_advance_with_work, s_tx_buffered_count, s_ack_fires, s_shift_completes,
    s_buffer_promoted, s_buffer_promoted_card;
int s_sync_rx = -1;  // immediate mode: -1 not read yet
uint64_t s_hold_cycle;
uint32_t s_hold_seq;
int s_hold_armed;

void reset_pacing() {
  const uint32_t seq = s_pace.irq_byte_seq;
  s_pace = Pacing{};
  s_pace.irq_byte_seq = seq;
}

void pads_reset() {
  std::memset(&g_pads, 0, sizeof g_pads);
  for (int p = 0; p < 2; ++p) {
    g_pads.analog_device[p] = 1;
    g_pads.buttons[p] = 0xFFFF;
    std::memset(g_pads.stick[p], 0x80, 4);
    g_pads.supports_config[p] = 1;
    g_pads.type_req[p] = -1;
    std::memset(g_pads.rumble_map[p], 0xFF, 6);
  }
}

void raise_sio_irq(uint32_t tag) { device_irq_raise(7, tag); }

// The access-counted interrupt delay (only a restored older state arms it).
void step_access_delay() {
  if (s_pace.irq_pending && s_pace.irq_countdown > 0 && --s_pace.irq_countdown == 0) {
    g_regs.stat |= 0x285;
    s_pace.irq_pending = 0;
    s_pace.ack_visible_reads = 2;
    const uint32_t before = i_stat;
    raise_sio_irq(1);
    irq_record(s_pace.irq_source, s_pace.irq_slot, s_pace.irq_delay, s_pace.irq_byte_seq, before);
  }
}

void count_access() {
  if ((++s_access_count & 1023u) == 0) g_core_debug_hooks.debug_server_poll();
  step_access_delay();
}

// One byte on the bus, answered by the selected device.
void exchange(uint8_t b) {
  const uint8_t card_before = uint8_t(g_card.work.state);
  const uint32_t device_before = g_regs.active_device;
  const uint32_t aborts_before = g_card.abort_count;
  g_card.pending_close = 0;
  g_regs.stat &= uint16_t(~kStatAck);
  for (;;) {
    switch (g_regs.active_device) {
      case kNone:
        g_regs.selected_slot = (g_regs.ctrl >> 13) & 1u;
        if (b == 0x01) {
          mc_park_for_pad();
          g_regs.active_device = kPad;
          pad_process_byte(b);
        } else {
          mc_select(b);
        }
        break;
      case kPad: pad_process_byte(b); break;
      case kCard:
        if (g_card.work.state != 0 || b == 0x81) {
          if (g_card.work.state == 0) txn_open();
          mc_process_byte(b);
          break;
        }
        g_regs.active_device = kNone;
        continue;
      default:
        g_regs.active_device = kNone;
        continue;
    }
    break;
  }
  ++s_byte_seq;
  if (g_regs.active_device == kCard || device_before == kCard) txn_note_byte(b, g_regs.rx_data);
  if (g_card.pending_close) txn_close(g_card.pending_close);
  trace_byte(b, card_before, uint8_t(device_before), g_card.abort_count != aborts_before,
             s_pace.irq_countdown, s_byte_seq);
}

bool anything_pending() { return s_pace.shift_active || s_pace.pending_ack; }

void start_shift(uint8_t b, uint32_t irq_en) {
  s_pace.shift_active = 1;
  s_pace.shift_byte = b;
  s_pace.shift_remaining = kShiftCycles;
  s_pace.shift_ack_irq_en = irq_en;
  s_pace.timing_active = 1;
}

void complete_byte() {
  ++s_shift_completes;
  s_pace.shift_active = 0;
  exchange(s_pace.shift_byte);
  s_pace.irq_source = g_regs.active_device == kCard ? 1 : 2;
  s_pace.irq_slot = uint8_t(g_regs.selected_slot);
  s_pace.irq_mc_state = uint8_t(g_card.work.state);
  s_pace.irq_byte_seq = s_byte_seq;
  s_pace.irq_delay = 0xAA;
  const bool acked = (g_regs.stat & kStatAck) != 0;
  g_regs.stat &= uint16_t(~kStatAck);
  if (acked) {
    s_pace.pending_ack = 1;
    s_pace.ack_remaining = kAckCycles;
    s_pace.pending_ack_irq_en = s_pace.shift_ack_irq_en;
  }
  if (s_pace.tx_buffered) {
    ++s_buffer_promoted;
    if (g_regs.active_device == kCard) ++s_buffer_promoted_card;
    s_pace.tx_buffered = 0;
    start_shift(s_pace.tx_buffer, s_pace.tx_buffer_ack_irq_en);
    ++s_pace.bus_byte_index;
  }
}

void fire_ack() {
  ++s_ack_fires;
  s_pace.pending_ack = 0;
  g_regs.stat |= kStatAck;
  s_pace.ack_visible_reads = 2;
  if (s_pace.pending_ack_irq_en || (g_regs.ctrl & 0x1000u)) {
    g_regs.stat |= kStatIrq;
    const uint32_t before = i_stat;
    raise_sio_irq(0);
    irq_record(s_pace.irq_source, s_pace.irq_slot, s_pace.irq_delay, s_pace.irq_byte_seq, before);
    g_core_debug_hooks.event_ring_record_aux(10, 28, g_regs.rx_data);
  }
}

// Runs the byte and acknowledge events that fall due within `cycles`, in
// time order (an acknowledge before a byte due at the same moment).
void pace_walk(uint32_t cycles) {
  uint64_t budget = cycles;
  for (;;) {
    const bool ack = s_pace.pending_ack != 0;
    const bool shift = s_pace.shift_active != 0;
    if (!ack && !shift) break;
    int64_t due = INT64_MAX;
    if (ack) due = s_pace.ack_remaining;
    if (shift && s_pace.shift_remaining < due) due = s_pace.shift_remaining;
    if (due < 0) due = 0;
    if (uint64_t(due) > budget) {
      if (ack) s_pace.ack_remaining -= int32_t(budget);
      if (shift) s_pace.shift_remaining -= int32_t(budget);
      break;
    }
    budget -= uint64_t(due);
    if (ack) s_pace.ack_remaining -= int32_t(due);
    if (shift) s_pace.shift_remaining -= int32_t(due);
    if (ack && s_pace.ack_remaining <= 0) fire_ack();
    else complete_byte();
  }
  if (!anything_pending()) s_pace.timing_active = 0;
}

bool sync_rx_mode() {
  if (s_sync_rx < 0) {
    const char *v = std::getenv("PSX_SIO_PAD_SYNC_RX");
    s_sync_rx = v && v[0] == '1' ? 1 : 0;
  }
  return s_sync_rx == 1;
}

void data_write(uint8_t b) {
  ++s_tx_writes;
  s_last_ctrl_on_tx = g_regs.ctrl;
  g_regs.tx_data = b;
  if (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57) {
    if (b == 0x81 && (g_regs.ctrl & 2u)) handoff_arm();
    handoff_note(4, b);
  }
  if (!(g_regs.ctrl & 1u)) {
    ++s_tx_gated;
    return;
  }
  const uint32_t irq_en = (g_regs.ctrl >> 12) & 1u;
  if (sync_rx_mode() && g_regs.active_device != kCard &&
      (g_regs.active_device == kPad || s_pace.bus_owner == 2 || b == 0x01)) {
    reset_pacing();
    s_pace.bus_owner = 2;
    exchange(b);
    const bool acked = (g_regs.stat & kStatAck) != 0;
    if (acked && (g_regs.ctrl & 0x1000u)) {
      g_regs.stat &= uint16_t(~(kStatTxReady | kStatTxIdle | kStatAck));
      s_pace.pending_ack = 1;
      s_pace.ack_remaining = kShiftCycles + kAckCycles;
      s_pace.pending_ack_irq_en = 1;
      s_pace.timing_active = 1;
    } else {
      g_regs.stat &= uint16_t(~kStatAck);
      g_regs.stat |= kStatTxReady | kStatTxIdle;
    }
    return;
  }
  if (s_pace.bus_byte_index == 0) s_pace.bus_owner = b == 0x81 ? 1 : b == 0x01 ? 2 : 3;
  ++s_pace.bus_byte_index;
  if (!s_pace.shift_active) {
    g_regs.stat &= uint16_t(~(kStatTxReady | kStatTxIdle));
    start_shift(b, irq_en);
  } else if (!s_pace.tx_buffered) {
    g_regs.stat &= uint16_t(~kStatTxIdle);
    s_pace.tx_buffered = 1;
    ++s_tx_buffered_count;
    s_pace.tx_buffer = b;
    s_pace.tx_buffer_ack_irq_en = irq_en;
  } else {
    ++s_tx_dropped;
  }
}

void interface_reset() {
  if (g_regs.active_device == kCard && g_card.work.state != 0) {
    ++g_card.abort_count;
    g_card.abort_state = uint32_t(g_card.work.state);
    g_card.abort_ctrl = g_regs.ctrl;
  }
  txn_close(3);
  g_regs.stat = 5;
  g_regs.mode = g_regs.ctrl = g_regs.baud = 0;
  pad_machine_idle();
  mc_reset();
  g_regs.active_device = kNone;
  reset_pacing();
}

void ctrl_write(uint16_t v) {
  const uint16_t o = g_regs.ctrl;
  g_regs.ctrl = v;
  if (v & 0x10u) {
    g_regs.stat &= uint16_t(~(kStatAck | kStatIrq));
    s_pace.ack_visible_reads = 0;
  }
  if (v & 0x40u) {
    interface_reset();
    return;
  }
  if ((o & 1u) && !(v & 1u) && (s_pace.shift_active || s_pace.tx_buffered || s_pace.pending_ack)) {
    s_pace.shift_active = 0;
    s_pace.tx_buffered = 0;
    s_pace.pending_ack = 0;
    s_pace.timing_active = 0;
    g_regs.stat |= kStatTxReady | kStatTxIdle;
  }
  if (!(o & 2u) && (v & 2u)) {
    s_pace.bus_owner = 0;
    s_pace.bus_byte_index = 0;
  }
  if ((o & 2u) && !(v & 2u)) {
    mc_end_transaction();
    g_regs.stat |= kStatTxReady | kStatTxIdle;
    pad_machine_idle();
    g_regs.active_device = kNone;
    reset_pacing();
  }
}

uint16_t stat_read() {
  const uint16_t v = g_regs.stat;
  if (s_pace.ack_visible_reads > 0 && --s_pace.ack_visible_reads == 0)
    g_regs.stat &= uint16_t(~kStatAck);
  return v;
}

bool valid_port(int port) { return port == 0 || port == 1; }

}  // namespace

extern "C" {

void sio_init(void) {
  g_regs = Regs{};
  g_regs.stat = 5;
  g_regs.rx_data = 0xFF;
  pads_reset();
  g_pad = PadMachine{};
  g_pad.active_port = 0;
  g_card = CardMachine{};
  g_card.work.flag = 0x08;
  g_card.saved[0].flag = 0x08;
  g_card.saved[1].flag = 0x08;
  s_pace = Pacing{};
  s_byte_seq = 0;
  s_hold_armed = 0;
  diagnostics_reset();
}

uint32_t sio_read(uint32_t address) {
  count_access();
  switch (address) {
    case kData: g_regs.stat &= uint16_t(~kStatRxWaiting); return g_regs.rx_data;
    case kStat: return stat_read();
    case kMode: return g_regs.mode;
    case kCtrl: return g_regs.ctrl;
    case kBaud: return g_regs.baud;
    default: return 0;
  }
}

void sio_write(uint32_t address, uint32_t value) {
  count_access();
  switch (address) {
    case kData: data_write(uint8_t(value)); break;
    case kMode: g_regs.mode = uint16_t(value); break;
    case kCtrl: ctrl_write(uint16_t(value)); break;
    case kBaud: g_regs.baud = uint16_t(value); break;
    default: break;
  }
}

void sio_advance(uint32_t cycles) {
  ++s_advance_called;
  if (cycles == 0 || !s_pace.timing_active) return;
  ++s_advance_with_work;
  pace_walk(cycles);
}

int sio_tick(int cycles) {
  if (cycles > 0) pace_walk(uint32_t(cycles));
  step_access_delay();
  return 0;
}

void sio_tick_quantum(void) {
  pace_walk(64);
  step_access_delay();
}

uint32_t sio_cycles_to_irq(uint32_t imask) {
  if (!(imask & 0x80u)) return 0xFFFFFFFFu;
  uint32_t best = 0xFFFFFFFFu;
  if (s_pace.irq_pending && s_pace.irq_countdown > 0) best = uint32_t(s_pace.irq_countdown);
  if (s_pace.timing_active) {
    if (s_pace.pending_ack && s_pace.ack_remaining > 0 && uint32_t(s_pace.ack_remaining) < best)
      best = uint32_t(s_pace.ack_remaining);
    if (s_pace.shift_active && s_pace.shift_remaining > 0 && uint32_t(s_pace.shift_remaining) < best)
      best = uint32_t(s_pace.shift_remaining);
  }
  return best;
}

uint32_t sio_get_seq(void) { return s_byte_seq; }

// ---- host pad interface ----

void sio_connect_pad(int port) {
  if (valid_port(port)) g_pads.connected |= uint8_t(1u << port);
}

void sio_set_pad_connected(int port, int on) {
  if (!valid_port(port)) return;
  if (on) {
    g_pads.connected |= uint8_t(1u << port);
    return;
  }
  g_pads.connected &= uint8_t(~(1u << port));
  g_pads.rumble_small[port] = g_pads.rumble_large[port] = 0;
  g_pads.jog_last_steering[port] = 0;
  g_pads.jog_motor_command[port] = g_pads.jog_motor_strength[port] = 0;
}

void sio_set_pad_config_capable(int port, int on) {
  if (!valid_port(port)) return;
  g_pads.supports_config[port] = on ? 1 : 0;
  if (!on) {
    g_pads.in_config[port] = 0;
    g_pads.rumble_small[port] = g_pads.rumble_large[port] = 0;
  }
}

void sio_set_pad_state(uint16_t buttons) { g_pads.buttons[0] = buttons; }

void sio_set_pad_state_slot(int port, uint16_t buttons) {
  if (valid_port(port)) g_pads.buttons[port] = buttons;
}

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!valid_port(port)) return;
  uint8_t *s = g_pads.stick[port];
  s[0] = lx;
  s[1] = ly;
  s[2] = rx;
  s[3] = ry;
}

void sio_set_pad_negcon(int port, uint8_t a, uint8_t b, uint8_t c) {
  if (!valid_port(port)) return;
  g_pads.negcon[port][0] = a;
  g_pads.negcon[port][1] = b;
  g_pads.negcon[port][2] = c;
}

void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!valid_port(port)) return;
  if (type < 0 || type > 3) type = 0;
  if (type == 2) g_pads.supports_config[port] = 1;
  pad_commit_type(port, type);
  g_pads.type_req[port] = -1;
  sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!valid_port(port)) return;
  const int type = analog ? 1 : 0;
  const int old = g_pads.type[port];
  if (type != old) {
    g_pads.jog_last_steering[port] = 0;
    g_pads.jog_motor_command[port] = g_pads.jog_motor_strength[port] = 0;
    if (old == 3) {
      g_pads.in_config[port] = 0;
      g_pads.locked[port] = 0;
      std::memset(g_pads.rumble_map[port], 0xFF, 6);
      g_pads.rumble_small[port] = g_pads.rumble_large[port] = 0;
    }
  }
  g_pads.type[port] = uint8_t(type);
  if (analog) g_pads.analog_device[port] = 1;
  g_pads.type_req[port] = -1;
  sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int type) {
  if (!valid_port(port)) return;
  if (type < 0 || type > 3) type = 0;
  if (type == 2) g_pads.supports_config[port] = 1;
  g_pads.type_req[port] = type == g_pads.type[port] ? int8_t(-1) : int8_t(type);
}

void sio_set_legacy_cfg(int on) {
  g_pads.legacy_cfg = on ? 1 : 0;
  g_pads.in_config[0] = g_pads.in_config[1] = 0;
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
void sio_set_multitap_analog(int on) { g_pads.multitap_analog = on ? 1 : 0; }
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_get_multitap_analog(void) { return int(g_pads.multitap_analog); }
int sio_pad_on_multitap(void) { return 0; }
uint16_t sio_get_pad_buttons(void) { return g_pads.buttons[0]; }
int32_t sio_get_pad_buttons_slot(int port) { return valid_port(port) ? g_pads.buttons[port] : -1; }
int sio_get_pad_connected(int port) { return valid_port(port) ? int((g_pads.connected >> port) & 1u) : 0; }
int sio_get_pad_analog(int port) { return valid_port(port) ? g_pads.type[port] : 0; }

void sio_get_pad_sticks(int port, uint8_t out[4]) {
  if (!out) return;
  if (!valid_port(port)) {
    std::memset(out, 0x80, 4);
    return;
  }
  std::memcpy(out, g_pads.stick[port], 4);
}

void sio_get_pad_negcon(int port, SioNegconValues *out) {
  if (!out) return;
  if (!valid_port(port)) {
    *out = SioNegconValues{};
    return;
  }
  out->a = g_pads.negcon[port][0];
  out->b = g_pads.negcon[port][1];
  out->c = g_pads.negcon[port][2];
}

int sio_get_pad_mode_locked(int port) { return valid_port(port) ? g_pads.locked[port] : 0; }

int sio_get_pad_rumble(int port, uint8_t *small_motor, uint8_t *large_motor) {
  uint8_t s = 0, l = 0;
  if (port_has_pad(port)) {
    s = g_pads.rumble_small[port];
    l = g_pads.rumble_large[port];
  }
  if (small_motor) *small_motor = s;
  if (large_motor) *large_motor = l;
  return l;
}

int sio_get_pad_jogcon_motor(int port, uint8_t *command, uint8_t *strength) {
  uint8_t c = 0, s = 0;
  if (port_has_pad(port) && g_pads.type[port] == 2) {
    c = g_pads.jog_motor_command[port];
    s = g_pads.jog_motor_strength[port];
  }
  if (command) *command = c;
  if (strength) *strength = s;
  return s;
}

int sio_get_legacy_cfg(void) { return int(g_pads.legacy_cfg); }

void sio_netplay_canonicalize_session_pads(void) {
  pad_machine_idle();
  g_pad.active_port = 0;
  std::memset(g_pad.response, 0, sizeof g_pad.response);
  if (g_regs.active_device == kPad) g_regs.active_device = kNone;
  for (int p = 0; p < 2; ++p) {
    g_pads.connected |= uint8_t(1u << p);
    pad_commit_type(p, 0);
    g_pads.buttons[p] = 0xFFFF;
    std::memset(g_pads.stick[p], 0x80, 4);
    std::memset(g_pads.rumble_map[p], 0xFF, 6);
    g_pads.rumble_small[p] = g_pads.rumble_large[p] = 0;
    g_pads.type_req[p] = -1;
    g_pads.supports_config[p] = 1;
    g_pads.in_config[p] = 0;
    g_pads.locked[p] = 0;
    g_pads.analog_device[p] = 1;
  }
}

// ---- memory-card transfer state ----

int sio_card_protocol_active(void) { return mc_any_active() ? 1 : 0; }

int sio_hold_present_for_card(void) {
  if (!mc_any_active()) {
    s_hold_armed = 0;
    return 0;
  }
  const uint64_t now = psx_get_cycle_count();
  if (s_hold_armed && s_hold_seq == s_byte_seq) return now - s_hold_cycle < kCardHoldCycles ? 1 : 0;
  s_hold_armed = 1;
  s_hold_cycle = now;
  s_hold_seq = s_byte_seq;
  return 1;
}


// ---- peeks and counters ----

uint16_t sio_peek_stat(void) { return g_regs.stat; }
uint16_t sio_peek_ctrl(void) { return g_regs.ctrl; }
uint8_t sio_peek_rx_data(void) { return g_regs.rx_data; }
uint32_t sio_peek_ack_visible_reads(void) { return s_pace.ack_visible_reads; }
uint32_t sio_get_tx_writes(void) { return s_tx_writes; }
uint32_t sio_get_tx_gated(void) { return s_tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return s_last_ctrl_on_tx; }
uint32_t sio_get_mc_probe_count(void) { return g_card.probe_count; }
uint32_t sio_get_mc_ack_count(void) { return g_card.ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return g_card.cmd_count; }
uint32_t sio_get_mc_read_count(void) { return g_card.read_count; }
uint32_t sio_get_mc_read_done(void) { return g_card.read_done; }
uint32_t sio_get_mc_last_caller(void) { return g_card.last_caller; }
uint32_t sio_get_mc_abort_count(void) { return g_card.abort_count; }
uint32_t sio_get_mc_abort_state(void) { return g_card.abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return g_card.abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return g_card.max_state; }
uint64_t sio_get_advance_called(void) { return s_advance_called; }
uint64_t sio_get_advance_with_work(void) { return s_advance_with_work; }

void sio_get_freeze_diag(uint32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl,
                         int *card_active) {
  if (pending) *pending = s_pace.irq_pending;
  if (countdown) *countdown = s_pace.irq_countdown;
  if (stat) *stat = g_regs.stat;
  if (ctrl) *ctrl = g_regs.ctrl;
  if (card_active) *card_active = mc_any_active() ? 1 : 0;
}

void sio_get_pace_state(int64_t out[16]) {
  if (!out) return;
  const int64_t v[16] = {1,
                         64,
                         s_pace.shift_active,
                         s_pace.shift_remaining,
                         s_pace.tx_buffered,
                         s_pace.pending_ack,
                         s_pace.ack_remaining,
                         s_pace.bus_owner,
                         s_pace.bus_byte_index,
                         int64_t(s_tx_buffered_count),
                         s_tx_dropped,
                         0,
                         int64_t(s_buffer_promoted),
                         int64_t(s_buffer_promoted_card),
                         0,
                         0};
  std::memcpy(out, v, sizeof v);
}

void sio_get_burst_stats(uint64_t out[10]) {
  if (out) std::memset(out, 0, 10 * sizeof(uint64_t));
}

}  // extern "C"

// ---- save-state section ----

namespace {

constexpr uint32_t kCardRecordBytes = 143;
constexpr uint32_t kOffPad = 10, kOffCard = 38, kOffSaved = 185, kOffActive = 471;
constexpr uint32_t kOffPacing = 475, kOffNotes = 533;

void put_record(SectionOut &o, const McProtocolState &s) {
  o.u32(uint32_t(s.state));
  o.u8(s.cmd);
  o.u16(s.sector);
  o.u8(s.sector_msb);
  o.u8(s.sector_lsb);
  o.bytes(s.data, 128);
  o.u32(uint32_t(s.data_idx));
  o.u8(s.checksum);
  o.u8(s.flag);
}

void get_record(SectionIn &in, McProtocolState &s) {
  s.state = int32_t(in.u32());
  s.cmd = uint8_t(in.u8());
  s.sector = uint16_t(in.u16());
  s.sector_msb = uint8_t(in.u8());
  s.sector_lsb = uint8_t(in.u8());
  in.bytes(s.data, 128);
  s.data_idx = int32_t(in.u32());
  s.checksum = uint8_t(in.u8());
  s.flag = uint8_t(in.u8());
}

uint32_t rd32(const uint8_t *d, uint32_t off) {
  return uint32_t(d[off]) | uint32_t(d[off + 1]) << 8 | uint32_t(d[off + 2]) << 16 |
         uint32_t(d[off + 3]) << 24;
}
uint32_t rd16(const uint8_t *d, uint32_t off) { return uint32_t(d[off]) | uint32_t(d[off + 1]) << 8; }

// A card protocol record whose state or data index lies outside what the
// machine can produce (the index addresses a 128-byte buffer).
bool record_ok(const uint8_t *d, uint32_t off, uint32_t idx_off) {
  return rd32(d, off) <= 22 && rd32(d, off + idx_off) <= 128;
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

void sio_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  SectionOut o{buffer};
  o.u8(g_regs.tx_data);
  o.u8(g_regs.rx_data);
  o.u16(g_regs.stat);
  o.u16(g_regs.mode);
  o.u16(g_regs.ctrl);
  o.u16(g_regs.baud);
  o.u8(g_pads.type[0]);
  o.u8(g_pads.type[1]);
  o.u8(g_pads.connected);
  o.u32(uint32_t(g_pad.state));
  o.u32(g_regs.selected_slot);
  o.bytes(g_pad.response, 8);
  o.u8(g_pad.response_len);
  o.u8(g_pad.response_idx);
  o.u8(g_pad.cmd);
  o.u8(g_pads.in_config[0]);
  o.u8(g_pads.in_config[1]);
  o.u16(uint16_t(int16_t(g_pads.type_req[0])));
  o.u16(uint16_t(int16_t(g_pads.type_req[1])));
  const McProtocolState &w = g_card.work;
  o.u32(uint32_t(w.state));
  o.u32(g_card.slot);
  o.u8(w.cmd);
  o.u16(w.sector);
  o.u8(w.sector_msb);
  o.u8(w.sector_lsb);
  o.bytes(w.data, 128);
  o.u32(uint32_t(w.data_idx));
  o.u8(w.checksum);
  o.u8(w.flag);
  put_record(o, g_card.saved[0]);
  put_record(o, g_card.saved[1]);
  o.u32(g_regs.active_device);
  o.u32(s_pace.timing_active);
  o.u32(s_pace.shift_active);
  o.u8(s_pace.shift_byte);
  o.u32(uint32_t(s_pace.shift_remaining));
  o.u32(s_pace.tx_buffered);
  o.u8(s_pace.tx_buffer);
  o.u32(s_pace.shift_ack_irq_en);
  o.u32(s_pace.tx_buffer_ack_irq_en);
  o.u32(s_pace.pending_ack);
  o.u32(uint32_t(s_pace.ack_remaining));
  o.u32(s_pace.pending_ack_irq_en);
  o.u32(s_pace.bus_owner);
  o.u32(s_pace.bus_byte_index);
  o.u32(s_pace.irq_pending);
  o.u32(uint32_t(s_pace.irq_countdown));
  o.u32(s_pace.ack_visible_reads);
  o.u8(s_pace.irq_source);
  o.u8(s_pace.irq_slot);
  o.u8(s_pace.irq_delay);
  o.u8(s_pace.irq_mc_state);
  o.u32(s_pace.irq_byte_seq);
  o.bytes(g_pads.rumble_map[0], 6);
  o.bytes(g_pads.rumble_map[1], 6);
  o.u8(g_pads.rumble_small[0]);
  o.u8(g_pads.rumble_small[1]);
  o.u8(g_pads.rumble_large[0]);
  o.u8(g_pads.rumble_large[1]);
  o.u8(g_pads.jog_last_steering[0]);
  o.u8(g_pads.jog_last_steering[1]);
  o.u8(g_pads.jog_motor_command[0]);
  o.u8(g_pads.jog_motor_command[1]);
  o.u8(g_pads.locked[0]);
  o.u8(g_pads.locked[1]);
  o.u8(g_pads.analog_device[0]);
  o.u8(g_pads.analog_device[1]);
}

int sio_snapshot_validate(const uint8_t *d, uint32_t length) {
  if (!d) return 0;
  if (length != 565 && length != 561 && length != 557 && length != 541) return 0;
  // Pad types index the protocol's ID and reply choices; a type request is
  // -1 or a type; the pad machine has three states.
  if (d[kOffPad] > 3 || d[kOffPad + 1] > 3) return 0;
  if (rd32(d, 13) > 2) return 0;
  for (uint32_t off : {34u, 36u}) {
    const int16_t r = int16_t(rd16(d, off));
    if (r < -1 || r > 3) return 0;
  }
  // Card protocol: working state and both saved records.
  if (rd32(d, kOffCard) > 22 || rd32(d, 179) > 128) return 0;
  if (rd32(d, 42) > 1) return 0;
  for (uint32_t off : {kOffSaved, kOffSaved + kCardRecordBytes})
    if (!record_ok(d, off, 4 + 1 + 2 + 1 + 1 + 128)) return 0;
  if (rd32(d, kOffActive) > 2) return 0;
  return 1;
}

int sio_snapshot_read(const uint8_t *data, uint32_t length) {
  if (!sio_snapshot_validate(data, length)) return 0;
  SectionIn in{data};
  g_regs.tx_data = uint8_t(in.u8());
  g_regs.rx_data = uint8_t(in.u8());
  g_regs.stat = uint16_t(in.u16());
  g_regs.mode = uint16_t(in.u16());
  g_regs.ctrl = uint16_t(in.u16());
  g_regs.baud = uint16_t(in.u16());
  g_pads.type[0] = uint8_t(in.u8());
  g_pads.type[1] = uint8_t(in.u8());
  g_pads.connected = uint8_t(in.u8() & 3u);
  g_pad.state = int32_t(in.u32());
  const uint32_t selected = in.u32();
  g_regs.selected_slot = selected <= 1 ? selected : 0;
  g_pad.active_port = selected <= 1 ? int32_t(selected) : -1;
  in.bytes(g_pad.response, 8);
  g_pad.response_len = uint8_t(in.u8());
  g_pad.response_idx = uint8_t(in.u8());
  g_pad.cmd = uint8_t(in.u8());
  if (g_pad.response_len > 8) {
    const int32_t port = g_pad.active_port;
    pad_machine_idle();
    g_pad.active_port = port;
  }
  g_pads.in_config[0] = uint8_t(in.u8());
  g_pads.in_config[1] = uint8_t(in.u8());
  g_pads.type_req[0] = int8_t(int16_t(in.u16()));
  g_pads.type_req[1] = int8_t(int16_t(in.u16()));
  McProtocolState &w = g_card.work;
  w.state = int32_t(in.u32());
  g_card.slot = in.u32();
  w.cmd = uint8_t(in.u8());
  w.sector = uint16_t(in.u16());
  w.sector_msb = uint8_t(in.u8());
  w.sector_lsb = uint8_t(in.u8());
  in.bytes(w.data, 128);
  w.data_idx = int32_t(in.u32());
  w.checksum = uint8_t(in.u8());
  w.flag = uint8_t(in.u8());
  get_record(in, g_card.saved[0]);
  get_record(in, g_card.saved[1]);
  g_regs.active_device = in.u32();
  s_pace.timing_active = in.u32() ? 1 : 0;
  s_pace.shift_active = in.u32() ? 1 : 0;
  s_pace.shift_byte = uint8_t(in.u8());
  s_pace.shift_remaining = int32_t(in.u32());
  s_pace.tx_buffered = in.u32() ? 1 : 0;
  s_pace.tx_buffer = uint8_t(in.u8());
  s_pace.shift_ack_irq_en = in.u32() ? 1 : 0;
  s_pace.tx_buffer_ack_irq_en = in.u32() ? 1 : 0;
  s_pace.pending_ack = in.u32() ? 1 : 0;
  s_pace.ack_remaining = int32_t(in.u32());
  s_pace.pending_ack_irq_en = in.u32() ? 1 : 0;
  s_pace.bus_owner = in.u32();
  s_pace.bus_byte_index = in.u32();
  s_pace.irq_pending = in.u32() ? 1 : 0;
  s_pace.irq_countdown = int32_t(in.u32());
  s_pace.ack_visible_reads = in.u32();
  s_pace.irq_source = uint8_t(in.u8());
  s_pace.irq_slot = uint8_t(in.u8());
  s_pace.irq_delay = uint8_t(in.u8());
  s_pace.irq_mc_state = uint8_t(in.u8());
  s_pace.irq_byte_seq = in.u32();
  s_byte_seq = s_pace.irq_byte_seq;
  if (s_pace.shift_active || s_pace.pending_ack) s_pace.timing_active = 1;

  for (int p = 0; p < 2; ++p) {
    g_pads.jog_motor_strength[p] = 0;
    if (length < 557) {
      static constexpr uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(g_pads.rumble_map[p], kDefaultMap, 6);
      g_pads.rumble_small[p] = g_pads.rumble_large[p] = 0;
    }
  }
  if (length >= 557) {
    in.bytes(g_pads.rumble_map[0], 6);
    in.bytes(g_pads.rumble_map[1], 6);
    g_pads.rumble_small[0] = uint8_t(in.u8());
    g_pads.rumble_small[1] = uint8_t(in.u8());
    g_pads.rumble_large[0] = uint8_t(in.u8());
    g_pads.rumble_large[1] = uint8_t(in.u8());
  }
  if (length >= 561) {
    g_pads.jog_last_steering[0] = uint8_t(in.u8());
    g_pads.jog_last_steering[1] = uint8_t(in.u8());
    g_pads.jog_motor_command[0] = uint8_t(in.u8());
    g_pads.jog_motor_command[1] = uint8_t(in.u8());
  } else {
    for (int p = 0; p < 2; ++p) g_pads.jog_last_steering[p] = g_pads.jog_motor_command[p] = 0;
  }
  if (length >= 565) {
    for (int p = 0; p < 2; ++p) g_pads.locked[p] = in.u8() ? 1 : 0;
    for (int p = 0; p < 2; ++p) {
      const uint32_t dev = in.u8();
      g_pads.analog_device[p] = dev == 2 ? 2 : 1;
    }
  } else {
    for (int p = 0; p < 2; ++p) {
      g_pads.locked[p] = 0;
      g_pads.analog_device[p] = g_pads.type[p] == 2 ? 2 : 1;
    }
  }
  return 1;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
  if (!out) return;
  out[0] = kOffPad;
  out[1] = kOffCard;
  out[2] = kOffPacing;
  out[3] = kOffNotes;
  out[4] = SIO_SNAPSHOT_BYTES;
}

}  // extern "C"
