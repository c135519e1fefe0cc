// Serial port SIO0: registers, the pacing of each byte (1,088 cycles on the
// wire) and of the device's acknowledge (170 cycles later), the serial
// interrupt, routing of bytes to the pad or the memory card, the host pad
// interface and the save-state section.

#include "devices/sio.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/io_registers.h"
#include "devices/device_hooks.h"
#include "devices/device_neighbours.h"
#include "devices/section_fields.h"
#include "devices/sio_internal.h"
#include "psx_cycles.h"

namespace sio_detail {
Regs g_regs;
Pads g_pads;
PadMachine g_pad;
CardMachine g_card;
}  // namespace sio_detail

using namespace sio_detail;

namespace {

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;
// An acknowledge is shorter than a byte, so one armed when a byte completes fires before the byte
// promoted behind it is done: 170 cycles against 1,088. complete_byte relies on this, because
// pending_ack has room for a single acknowledge.
constexpr int32_t kShiftCycles = 1088;
constexpr int32_t kAckCycles = 170;
// Guest cycles for which sio_hold_present_for_card keeps answering 1 while no new byte crosses the
// bus.
constexpr uint64_t kCardHoldCycles = 5644800u;

// Timing state of the bus: one byte being shifted, one waiting behind it and one acknowledge under
// way. shift_remaining and ack_remaining hold cycles left rather than absolute times, so a
// restored state continues without knowing the old clock. The irq_ members from irq_source on are
// notes taken when a byte completes, for the interrupt recorder and the save state.
struct Pacing {
    // Gate for sio_advance, which returns at once while this is 0. Code that starts a countdown
    // from rest has to set it, or the event never comes due through that path.
    uint32_t timing_active;
    uint32_t shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining;
    // The interrupt enable as it stood when the byte was written. It travels with the byte:
    // tx_buffer_ack_irq_en while it waits, this member while it shifts, pending_ack_irq_en once
    // the device has acknowledged.
    uint32_t shift_ack_irq_en;
    uint32_t tx_buffered;
    uint8_t tx_buffer;
    uint32_t tx_buffer_ack_irq_en;
    uint32_t pending_ack;
    int32_t ack_remaining;
    uint32_t pending_ack_irq_en;
    // Chosen by the first byte after a select: 1 for 0x81, 2 for 0x01, 3 for another value, and 0
    // until then. In immediate mode a 2 keeps later bytes of the same exchange on the immediate
    // path.
    uint32_t bus_owner;
    uint32_t bus_byte_index;
    // Status reads that may still see the acknowledge bit; stat_read clears the bit when this
    // count runs out.
    uint32_t ack_visible_reads;
    uint32_t irq_pending;  // access-counted delay (restored blobs only)
    int32_t irq_countdown;
    uint8_t irq_source;
    uint8_t irq_slot;
    uint8_t irq_delay;
    uint8_t irq_mc_state;
    // Value of s_byte_seq after the last paced byte. The section stores this copy, and
    // sio_snapshot_read sets s_byte_seq from it.
    uint32_t irq_byte_seq;
};

Pacing s_pace;
// Counts bytes exchanged on the bus. sio_hold_present_for_card compares it for equality to tell
// whether a card transfer has moved on.
uint32_t s_byte_seq;
uint32_t s_access_count;
uint32_t s_tx_writes, s_tx_gated, s_tx_dropped, s_last_ctrl_on_tx;
uint64_t s_advance_called, s_advance_with_work, s_tx_buffered_count, s_ack_fires, s_shift_completes,
    s_buffer_promoted, s_buffer_promoted_card;
int s_sync_rx = -1;  // immediate mode: -1 not read yet
// Cycle and byte count at which the present wait for the card began; both mean something only
// while s_hold_armed is set.
uint64_t s_hold_cycle;
uint32_t s_hold_seq;
int s_hold_armed;

// Drops a shift, a buffered byte and a pending acknowledge together. The byte sequence number
// survives because a state saved right after the reset still has to restore s_byte_seq from it.
void reset_pacing() {
    const uint32_t seq = s_pace.irq_byte_seq;
    s_pace = Pacing{};
    s_pace.irq_byte_seq = seq;
}

// Both ports end up disconnected, since the memset clears the connected bits. The loop then sets
// the values for which zero would be wrong: button bits are active low, so 0xFFFF is nothing
// pressed, 0x80 is a centred stick, and a type request of 0 would ask for type 0, while -1 asks
// for nothing.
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
    // The order of the tests matters: the countdown moves only while a delay is pending and above
    // 0, so a finished or negative count neither wraps nor fires again. With a count of 2 the
    // first call leaves 1 and the second raises the interrupt.
    if (s_pace.irq_pending && s_pace.irq_countdown > 0 && --s_pace.irq_countdown == 0) {
        g_regs.stat |= 0x285;
        s_pace.irq_pending = 0;
        s_pace.ack_visible_reads = 2;
        // The interrupt status is sampled before the raise so that the recorder can show what was
        // already pending at that moment.
        const uint32_t before = i_stat;
        raise_sio_irq(1);
        irq_record(s_pace.irq_source, s_pace.irq_slot, s_pace.irq_delay, s_pace.irq_byte_seq, before);
    }
}

// The protocol recorder: every register access and pacing step goes to the
// diagnostics' serial ring with its event code and the control register.
// Words: a read or write gives the address and the value; a shifted byte
// the byte sent and the byte received; an acknowledge the received byte and
// the byte count.
enum SerialEvent : uint32_t { kSrRead = 1, kSrWrite = 2, kSrShifted = 3, kSrAcknowledged = 4 };

void sr_record(SerialEvent code, uint32_t a, uint32_t b) {
    g_core_debug_hooks.starvation_ring_record(code, a, b, g_regs.ctrl);
}

void count_access() {
    // Polls the debug server once in 1,024 register accesses, which keeps it responding while a
    // guest spins on the port. The mask works because 1,024 is a power of two, and it stays
    // regular when the counter wraps.
    if ((++s_access_count & 1023u) == 0) g_core_debug_hooks.debug_server_poll();
    step_access_delay();
}

// One byte on the bus, answered by the selected device.
void exchange(uint8_t b) {
    const uint8_t card_before = uint8_t(g_card.work.state);
    const uint32_t device_before = g_regs.active_device;
    const uint32_t aborts_before = g_card.abort_count;
    // Both are cleared first so that what is found after the loop was caused by this byte and not
    // by an earlier one.
    g_card.pending_close = 0;
    g_regs.stat &= uint16_t(~kStatAck);
    // A second pass happens when a stale device is released: the byte is then offered again as the
    // first of a new exchange. For example, with the card selected but in state 0, a byte of 0x01
    // sets kNone, loops, and reaches the pad. The kNone case leaves the loop, so a byte is
    // released and offered again at most once.
    for (;;) {
        switch (g_regs.active_device) {
            case kNone:
                // The port is sampled from control bit 13 when an exchange opens and is not taken
                // again here while a device stays selected.
                g_regs.selected_slot = (g_regs.ctrl >> 13) & 1u;
                if (b == 0x01) {
                    // The card protocol is parked before the pad takes the bus, so the pad
                    // exchange starts with the card out of the way.
                    mc_park_for_pad();
                    g_regs.active_device = kPad;
                    pad_process_byte(b);
                } else {
                    mc_select(b);
                }
                break;
            case kPad:
                pad_process_byte(b);
                break;
            case kCard:
                // In state 0 the card accepts just 0x81; in another state the byte belongs to the
                // running protocol, whatever its value. The transaction is opened before the byte
                // is processed, so that the note taken below has one to go into.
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
    // The device before the byte is tested as well, so the last byte of a transfer, with which the
    // card may let go of the bus, is still noted.
    if (g_regs.active_device == kCard || device_before == kCard) txn_note_byte(b, g_regs.rx_data);
    // The close waits until the byte has been noted; closing first would leave the final byte out
    // of its own transaction.
    if (g_card.pending_close) txn_close(g_card.pending_close);
    trace_byte(b, card_before, uint8_t(device_before), g_card.abort_count != aborts_before,
               s_pace.irq_countdown, s_byte_seq);
}

bool anything_pending() { return s_pace.shift_active || s_pace.pending_ack; }

// Puts a byte on the wire with a full 1,088 cycles to go. It overwrites the shift in progress, so
// callers check or clear shift_active first.
void start_shift(uint8_t b, uint32_t irq_en) {
    s_pace.shift_active = 1;
    s_pace.shift_byte = b;
    s_pace.shift_remaining = kShiftCycles;
    s_pace.shift_ack_irq_en = irq_en;
    s_pace.timing_active = 1;
}

// The device a byte went to: the one selected after it, else the one that
// let go of the bus with it.
uint32_t audit_device(uint32_t before) {
    return g_regs.active_device != kNone ? g_regs.active_device : before;
}

// Ends a shift: the device answers now, but its acknowledge is taken back out of the status
// register and returned by fire_ack 170 cycles later. A guest therefore sees the received byte
// before the acknowledge.
void complete_byte() {
    ++s_shift_completes;
    s_pace.shift_active = 0;
    const uint16_t stat_before = g_regs.stat;
    const uint32_t device_before = g_regs.active_device;
    exchange(s_pace.shift_byte);
    sr_record(kSrShifted, s_pace.shift_byte, g_regs.rx_data);
    s_pace.irq_source = g_regs.active_device == kCard ? 1 : 2;
    s_pace.irq_slot = uint8_t(g_regs.selected_slot);
    s_pace.irq_mc_state = uint8_t(g_card.work.state);
    // Taken after the exchange, which has already counted this byte, so the first byte after
    // sio_init is number 1.
    s_pace.irq_byte_seq = s_byte_seq;
    s_pace.irq_delay = 0xAA;
    const bool acked = (g_regs.stat & kStatAck) != 0;
    g_regs.stat &= uint16_t(~kStatAck);
    // The interrupt enable is copied here, ahead of the buffered byte's start_shift below, which
    // replaces shift_ack_irq_en with that of the next byte.
    if (acked) {
        s_pace.pending_ack = 1;
        s_pace.ack_remaining = kAckCycles;
        s_pace.pending_ack_irq_en = s_pace.shift_ack_irq_en;
    }
    arm_audit_note(audit_device(device_before), g_regs.ctrl, stat_before, g_regs.stat, acked,
                   s_pace.shift_ack_irq_en || (g_regs.ctrl & 0x1000u), acked ? kAckCycles : 0);
    // A buffered byte follows with no gap and gets its full shift time from this moment. The
    // buffer is emptied first, so the guest can queue another byte while this one shifts.
    if (s_pace.tx_buffered) {
        ++s_buffer_promoted;
        if (g_regs.active_device == kCard) ++s_buffer_promoted_card;
        s_pace.tx_buffered = 0;
        start_shift(s_pace.tx_buffer, s_pace.tx_buffer_ack_irq_en);
        ++s_pace.bus_byte_index;
    }
}

// Shows the acknowledge to the guest and raises the interrupt if it is wanted. The bit stays for
// two status reads.
void fire_ack() {
    ++s_ack_fires;
    sr_record(kSrAcknowledged, g_regs.rx_data, s_byte_seq);
    s_pace.pending_ack = 0;
    g_regs.stat |= kStatAck;
    s_pace.ack_visible_reads = 2;
    // The enable at the time of the write or the enable now is enough. A guest that wrote the byte
    // with bit 12 set and cleared it before the acknowledge still gets the interrupt, and so does
    // one that set the bit only after the write.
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
        // A restored section may hold a negative count, as these fields have no range. It is
        // treated as due now, so the budget does not grow.
        if (due < 0) due = 0;
        // Nothing falls due in what is left, so both countdowns take the rest and the walk ends.
        // An event due exactly at the end of the budget is not caught here and still runs in this
        // call.
        if (uint64_t(due) > budget) {
            if (ack) s_pace.ack_remaining -= int32_t(budget);
            if (shift) s_pace.shift_remaining -= int32_t(budget);
            break;
        }
        budget -= uint64_t(due);
        // Both countdowns advance by the same amount before either event runs, which keeps the
        // other one in step. Testing the acknowledge first is what settles a tie in its favour.
        if (ack) s_pace.ack_remaining -= int32_t(due);
        if (shift) s_pace.shift_remaining -= int32_t(due);
        if (ack && s_pace.ack_remaining <= 0)
            fire_ack();
        else
            complete_byte();
    }
    // Lets sio_advance return early again. It is done once after the walk, since an event inside
    // the loop may have started another countdown.
    if (!anything_pending()) s_pace.timing_active = 0;
}

// The environment is read on the first call and the answer kept for the life of the process. Only
// a value starting with 1 turns the mode on; unset or anything else means off.
bool sync_rx_mode() {
    if (s_sync_rx < 0) {
        const char *v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_sync_rx = v && v[0] == '1' ? 1 : 0;
    }
    return s_sync_rx == 1;
}

// A byte takes one of four ways: gated when transmit is off, exchanged at once in immediate mode,
// started on the wire, or held in the single buffer place. One that finds both the wire and the
// buffer taken is counted and dropped.
void data_write(uint8_t b) {
    ++s_tx_writes;
    s_last_ctrl_on_tx = g_regs.ctrl;
    g_regs.tx_data = b;
    if (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57) {
        if (b == 0x81 && (g_regs.ctrl & 2u)) handoff_arm();
        handoff_note(4, b);
    }
    // With control bit 0 clear the byte stays in tx_data and is counted, but no device gets it.
    if (!(g_regs.ctrl & 1u)) {
        ++s_tx_gated;
        return;
    }
    const uint32_t irq_en = (g_regs.ctrl >> 12) & 1u;
    // Immediate mode serves pad traffic and leaves the card on the paced path. A byte qualifies if
    // the pad is selected, if the exchange began as a pad exchange, or if it is 0x01, which opens
    // one.
    if (sync_rx_mode() && g_regs.active_device != kCard &&
        (g_regs.active_device == kPad || s_pace.bus_owner == 2 || b == 0x01)) {
        // The reset clears bus_owner too, so the owner has to be set after it; in the other order
        // the next byte of the exchange could fall back to the paced path.
        reset_pacing();
        s_pace.bus_owner = 2;
        const uint16_t stat_before = g_regs.stat;
        const uint32_t device_before = g_regs.active_device;
        exchange(b);
        const bool acked = (g_regs.stat & kStatAck) != 0;
        arm_audit_note(audit_device(device_before), g_regs.ctrl, stat_before, g_regs.stat, acked,
                       (g_regs.ctrl & 0x1000u) != 0, acked ? kShiftCycles + kAckCycles : 0);
        // The reply is already in place, but the acknowledge and its interrupt are put off by the
        // time the byte would have taken on the wire: 1,088 + 170 = 1,258 cycles. A handler is
        // thus not entered from inside the write itself.
        if (acked && (g_regs.ctrl & 0x1000u)) {
            g_regs.stat &= uint16_t(~(kStatTxReady | kStatTxIdle | kStatAck));
            s_pace.pending_ack = 1;
            s_pace.ack_remaining = kShiftCycles + kAckCycles;
            s_pace.pending_ack_irq_en = 1;
            s_pace.timing_active = 1;
        } else {
            // A device's acknowledge stays in bit 7 for a guest that polls
            // it with the interrupt off.
            g_regs.stat |= kStatTxReady | kStatTxIdle;
        }
        return;
    }
    // Decided by the first byte alone; the index is cleared when the port is selected again, so a
    // data byte of 0x01 in the middle of a card transfer does not change the owner.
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

// Keeps its order for the diagnostics: the abort notes and the transaction close come first,
// because mc_reset and the cleared control register would wipe the state they describe. An abort
// is counted only if a card transfer was in progress.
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

// Works on the edges between the old and the new value, so writing the same select or transmit
// bits again changes nothing. The acknowledge bit is handled first and applies even when the same
// write also resets the interface.
void ctrl_write(uint16_t v) {
    const uint16_t o = g_regs.ctrl;
    g_regs.ctrl = v;
    // The visible-read count goes with the bit. Left behind, it would let a later status read
    // clear an acknowledge that arrived in the meantime.
    if (v & 0x10u) {
        g_regs.stat &= uint16_t(~(kStatAck | kStatIrq));
        s_pace.ack_visible_reads = 0;
    }
    // Returns at once because the reset has zeroed the control register; the written value is not
    // kept, and the edge tests below would compare against a register that no longer holds it.
    if (v & 0x40u) {
        interface_reset();
        return;
    }
    // Transmit going off drops the byte on the wire, the buffered one and the pending acknowledge,
    // and reports the transmitter ready so that a guest waiting for it does not hang. The selected
    // device keeps its state.
    if ((o & 1u) && !(v & 1u) && (s_pace.shift_active || s_pace.tx_buffered || s_pace.pending_ack)) {
        s_pace.shift_active = 0;
        s_pace.tx_buffered = 0;
        s_pace.pending_ack = 0;
        s_pace.timing_active = 0;
        g_regs.stat |= kStatTxReady | kStatTxIdle;
    }
    // A rising select starts a new exchange, so the next byte written decides the owner again.
    if (!(o & 2u) && (v & 2u)) {
        s_pace.bus_owner = 0;
        s_pace.bus_byte_index = 0;
    }
    // A falling select ends the exchange for both devices. The card closes its transaction before
    // the bus is released, and countdowns still running are dropped so that no acknowledge arrives
    // for a port that was let go.
    if ((o & 2u) && !(v & 2u)) {
        mc_end_transaction();
        g_regs.stat |= kStatTxReady | kStatTxIdle;
        pad_machine_idle();
        g_regs.active_device = kNone;
        reset_pacing();
    }
}

// Returns the value from before the clear, so a count of 2 lets two reads see the acknowledge: the
// first leaves 1, the second still reports the bit and then removes it. A count of 0 leaves the
// bit alone until something else clears it.
uint16_t stat_read() {
    const uint16_t v = g_regs.stat;
    if (s_pace.ack_visible_reads > 0 && --s_pace.ack_visible_reads == 0) g_regs.stat &= uint16_t(~kStatAck);
    return v;
}

uint32_t register_read(uint32_t address) {
    // The status register before the others: polling loops read it over and
    // over.
    if (address == kStat) return stat_read();
    switch (address) {
        case kData:
            // Reading takes away the waiting flag but not the byte, so a second read returns the
            // same value.
            g_regs.stat &= uint16_t(~kStatRxWaiting);
            // A byte of a card sector transfer: the diagnostics watch where it lands.
            if (g_card.work.state >= 10 && g_card.work.state <= 12)
                g_device_hooks.card_data_writes_arm(g_regs.rx_data, uint16_t(g_card.work.state),
                                                    uint8_t(g_card.work.data_idx), uint8_t(g_card.slot));
            return g_regs.rx_data;
        case kMode:
            return g_regs.mode;
        case kCtrl:
            return g_regs.ctrl;
        case kBaud:
            return g_regs.baud;
        default:
            return 0;
    }
}

bool valid_port(int port) { return port == 0 || port == 1; }

}  // namespace

extern "C" {

// Puts the port, pads, card and pacing back to their starting state. Ports come up disconnected,
// so the host has to connect its pads after this call.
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

// The access is counted before the register is read, so an access-counted interrupt that comes due
// on this read is already visible in the value returned.
uint32_t sio_read(uint32_t address) {
    count_access();
    const uint32_t value = register_read(address);
    sr_record(kSrRead, address, value);
    return value;
}

void sio_write(uint32_t address, uint32_t value) {
    count_access();
    sr_record(kSrWrite, address, value);
    switch (address) {
        case kData:
            data_write(uint8_t(value));
            break;
        case kMode:
            g_regs.mode = uint16_t(value);
            break;
        case kCtrl:
            ctrl_write(uint16_t(value));
            break;
        case kBaud:
            g_regs.baud = uint16_t(value);
            break;
        default:
            break;
    }
}

// The cheap path for callers that run often: it leaves while nothing is timed. Unlike sio_tick and
// sio_tick_quantum, it does not step the access-counted delay.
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

// Finds the nearest event that can lead to an interrupt, or 0xFFFFFFFF if the line is masked or
// nothing is counting. A shift counts although its interrupt comes with the later acknowledge:
// with 500 cycles left the answer is 500, and the caller asks again once the acknowledge is armed.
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

int sio_access_delay_armed(void) { return s_pace.irq_pending && s_pace.irq_countdown > 0; }

// ---- host pad interface ----

void sio_connect_pad(int port) {
    if (valid_port(port)) g_pads.connected |= uint8_t(1u << port);
}

// Disconnecting also stops the motors and clears the wheel's feedback, so a pad plugged in later
// does not start with the last one's rumble. Buttons, sticks and type are kept.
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

// A pad that loses its configuration support is also taken out of configuration mode, which it
// would have no command to leave, and its motors stop.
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

// Changes the type at once, with an unknown type taken as 0. Dropping the waiting request keeps an
// earlier sio_request_pad_type from replacing this choice afterwards.
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!valid_port(port)) return;
    if (type < 0 || type > 3) type = 0;
    if (type == 2) g_pads.supports_config[port] = 1;
    pad_commit_type(port, type);
    g_pads.type_req[port] = -1;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

// Switches between types 0 and 1 without pad_commit_type. State belonging to the old type is
// cleared only on a real change, so a host may call this for each input update without disturbing
// configuration or rumble.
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

// Leaves the change waiting in type_req instead of making it now. Asking for the type already in
// use stores -1, which also withdraws an earlier request.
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

// The multitap setters accept and ignore their value and the matching getters answer 0; only the
// analog choice is stored and can be read back.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
void sio_set_multitap_analog(int on) { g_pads.multitap_analog = on ? 1 : 0; }
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_get_multitap_analog(void) { return int(g_pads.multitap_analog); }
int sio_pad_on_multitap(void) { return 0; }
uint16_t sio_get_pad_buttons(void) { return g_pads.buttons[0]; }
// The result is wider than the buttons so that -1 for a bad port cannot be confused with 0xFFFF,
// the value for nothing pressed.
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

// The outputs are written even without a pad, as zeros, and either pointer may be null. The return
// value is the large motor alone, so a pad running just its small motor returns 0.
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

// Gives both ports the same fixed pad state, connected and idle, whatever was plugged in before. A
// pad exchange in progress is released, while a card transfer keeps the bus.
void sio_netplay_canonicalize_session_pads(void) {
    pad_machine_idle();
    g_pad.active_port = 0;
    std::memset(g_pad.response, 0, sizeof g_pad.response);
    if (g_regs.active_device == kPad) g_regs.active_device = kNone;
    for (int p = 0; p < 2; ++p) {
        g_pads.connected |= uint8_t(1u << p);
        // Committed first, so the values set below it stand, whatever the change of type does to
        // them.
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

// Answers 1 while a card transfer is making progress and 0 once it has stalled. A new byte or a
// first call restarts the wait. If it starts at cycle 1,000 and no byte follows, cycle 5,645,799
// still gives 1 and cycle 5,645,800 gives 0, which then holds until a byte moves.
int sio_hold_present_for_card(void) {
    if (!mc_any_active()) {
        s_hold_armed = 0;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    // Guest time that went back (a state taken earlier was loaded) starts
    // the wait afresh rather than reading as a stall of ages.
    if (s_hold_armed && s_hold_seq == s_byte_seq && now >= s_hold_cycle)
        return now - s_hold_cycle < kCardHoldCycles ? 1 : 0;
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

// Null pointers are skipped, so a caller can ask for just the values it wants.
void sio_get_freeze_diag(uint32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl,
                         int *card_active) {
    if (pending) *pending = s_pace.irq_pending;
    if (countdown) *countdown = s_pace.irq_countdown;
    if (stat) *stat = g_regs.stat;
    if (ctrl) *ctrl = g_regs.ctrl;
    if (card_active) *card_active = mc_any_active() ? 1 : 0;
}

// Values are found by position, so the places that hold a constant have to stay: 0 and 1 are fixed
// at 1 and 64, and 11, 14 and 15 are zero.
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
// 565 bytes: registers, pads, the card protocol (working state and both
// saved records), pacing, then the pads' motor, wheel, lock and device
// data. Sections of 541, 557 and 561 bytes end before the later parts.

namespace {

// Record numbers for the field lists below, not the active-device values of the same names used
// further up. Their order has to match the initialiser in sio_section_records.
enum : uint8_t { kRegs, kPads, kPad, kCard, kCardWork, kCardSaved, kPace };

// The order of the lines is the layout of the section: moving, adding or resizing one shifts what
// follows and makes older states unreadable. The last argument is the width in the section, which
// may differ from the member's own.
constexpr auto kPortFields = section_fields::list({
    SECTION_FIELD(kRegs, Regs, tx_data, 1),
    SECTION_FIELD(kRegs, Regs, rx_data, 1),
    SECTION_FIELD(kRegs, Regs, stat, 2),
    SECTION_FIELD(kRegs, Regs, mode, 2),
    SECTION_FIELD(kRegs, Regs, ctrl, 2),
    SECTION_FIELD(kRegs, Regs, baud, 2),
    // Pad types index the protocol's ID and reply choices; a type request
    // is -1 or a type; the pad machine has three states.
    SECTION_FIELD(kPads, Pads, type, 1).range(0, 3),
    SECTION_FIELD(kPads, Pads, connected, 1),
    SECTION_FIELD(kPad, PadMachine, state, 4).range(0, 2),
    SECTION_FIELD(kRegs, Regs, selected_slot, 4),
    SECTION_FIELD(kPad, PadMachine, response, 1),
    SECTION_FIELD(kPad, PadMachine, response_len, 1),
    SECTION_FIELD(kPad, PadMachine, response_idx, 1),
    SECTION_FIELD(kPad, PadMachine, cmd, 1),
    SECTION_FIELD(kPads, Pads, in_config, 1),
    SECTION_FIELD(kPads, Pads, type_req, 2).range(-1, 3),
    // The card's working protocol state, with the port it serves after
    // the state. A state or data index outside what the machine can
    // produce is refused (the index addresses a 128-byte buffer).
    SECTION_FIELD(kCardWork, McProtocolState, state, 4).range(0, 22),
    SECTION_FIELD(kCard, CardMachine, slot, 4).range(0, 1),
    SECTION_FIELD(kCardWork, McProtocolState, cmd, 1),
    SECTION_FIELD(kCardWork, McProtocolState, sector, 2),
    SECTION_FIELD(kCardWork, McProtocolState, sector_msb, 1),
    SECTION_FIELD(kCardWork, McProtocolState, sector_lsb, 1),
    SECTION_FIELD(kCardWork, McProtocolState, data, 1),
    SECTION_FIELD(kCardWork, McProtocolState, data_idx, 4).range(0, 128),
    SECTION_FIELD(kCardWork, McProtocolState, checksum, 1),
    SECTION_FIELD(kCardWork, McProtocolState, flag, 1),
});

// A card protocol record saved while the other port's transfer runs.
constexpr auto kSavedCardFields = section_fields::list({
    SECTION_FIELD(kCardSaved, McProtocolState, state, 4).range(0, 22),
    SECTION_FIELD(kCardSaved, McProtocolState, cmd, 1),
    SECTION_FIELD(kCardSaved, McProtocolState, sector, 2),
    SECTION_FIELD(kCardSaved, McProtocolState, sector_msb, 1),
    SECTION_FIELD(kCardSaved, McProtocolState, sector_lsb, 1),
    SECTION_FIELD(kCardSaved, McProtocolState, data, 1),
    SECTION_FIELD(kCardSaved, McProtocolState, data_idx, 4).range(0, 128),
    SECTION_FIELD(kCardSaved, McProtocolState, checksum, 1),
    SECTION_FIELD(kCardSaved, McProtocolState, flag, 1),
});

// Flags are brought back to 0 or 1 on reading. The countdowns have no range, so pace_walk has to
// cope with whatever they hold.
constexpr auto kPacingFields = section_fields::list({
    SECTION_FIELD(kRegs, Regs, active_device, 4).range(0, 2),
    SECTION_FIELD(kPace, Pacing, timing_active, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, shift_active, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, shift_byte, 1),
    SECTION_FIELD(kPace, Pacing, shift_remaining, 4),
    SECTION_FIELD(kPace, Pacing, tx_buffered, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, tx_buffer, 1),
    SECTION_FIELD(kPace, Pacing, shift_ack_irq_en, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, tx_buffer_ack_irq_en, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, pending_ack, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, ack_remaining, 4),
    SECTION_FIELD(kPace, Pacing, pending_ack_irq_en, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, bus_owner, 4),
    SECTION_FIELD(kPace, Pacing, bus_byte_index, 4),
    SECTION_FIELD(kPace, Pacing, irq_pending, 4).as_flag(),
    SECTION_FIELD(kPace, Pacing, irq_countdown, 4),
    SECTION_FIELD(kPace, Pacing, ack_visible_reads, 4),
    SECTION_FIELD(kPace, Pacing, irq_source, 1),
    SECTION_FIELD(kPace, Pacing, irq_slot, 1),
    SECTION_FIELD(kPace, Pacing, irq_delay, 1),
    SECTION_FIELD(kPace, Pacing, irq_mc_state, 1),
    SECTION_FIELD(kPace, Pacing, irq_byte_seq, 4),
});

// The later parts, each absent from the older, shorter sections.
constexpr auto kMotorFields = section_fields::list({
    SECTION_FIELD(kPads, Pads, rumble_map, 1),
    SECTION_FIELD(kPads, Pads, rumble_small, 1),
    SECTION_FIELD(kPads, Pads, rumble_large, 1),
});
constexpr auto kWheelFields = section_fields::list({
    SECTION_FIELD(kPads, Pads, jog_last_steering, 1),
    SECTION_FIELD(kPads, Pads, jog_motor_command, 1),
});
constexpr auto kLockFields = section_fields::list({
    SECTION_FIELD(kPads, Pads, locked, 1).as_flag(),
    SECTION_FIELD(kPads, Pads, analog_device, 1),
});

// The saved card fields are written twice, the second time from the record one McProtocolState
// further on. One instance takes 143 bytes, so the pair fills 286, from offset 185 up to 471,
// where the pacing fields begin.
constexpr section_fields::Group kBaseSection[] = {
    kPortFields,
    section_fields::Group(kSavedCardFields).times(2).moving(kCardSaved, sizeof(McProtocolState)),
    kPacingFields,
};
constexpr section_fields::Group kMotorPart[] = {kMotorFields};
constexpr section_fields::Group kWheelPart[] = {kWheelFields};
constexpr section_fields::Group kLockPart[] = {kLockFields};

// The ends are computed from the lists and then pinned by the assertions. They double as the
// accepted lengths of older sections, so a changed field fails the build instead of silently
// refusing or misreading saved states.
constexpr uint32_t kBaseBytes = section_fields::bytes(kBaseSection);
constexpr uint32_t kMotorEnd = kBaseBytes + section_fields::bytes(kMotorPart);
constexpr uint32_t kWheelEnd = kMotorEnd + section_fields::bytes(kWheelPart);
static_assert(kBaseBytes == 541 && kMotorEnd == 557 && kWheelEnd == 561);
static_assert(kWheelEnd + section_fields::bytes(kLockPart) == SIO_SNAPSHOT_BYTES);

// Where the parts that netplay digests apart begin: pads, card protocol,
// pacing, pending-interrupt notes.
constexpr uint32_t kOffPad = 10, kOffCard = 38, kOffPacing = 475, kOffNotes = 533;
static_assert(section_fields::offset_of(kBaseSection, "type") == kOffPad);
// Checked through slot, four bytes in, because offset_of returns the first field of a name and the
// first state in the list is the pad machine's at offset 13.
static_assert(section_fields::offset_of(kBaseSection, "slot") == kOffCard + 4);
// The active device sits just before this, at offset 471, and so falls in the card part.
static_assert(section_fields::offset_of(kBaseSection, "timing_active") == kOffPacing);
static_assert(section_fields::offset_of(kBaseSection, "irq_source") == kOffNotes);

// Listed in the order of the slot numbers above. kCardWork points inside the kCard record, and
// kCardSaved at the first of the two saved records, from which the group steps to the second.
section_fields::Records sio_section_records() {
    return {&g_regs, &g_pads, &g_pad, &g_card, &g_card.work, g_card.saved, &s_pace};
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

// Each write returns where the next part begins. The buffer needs room for SIO_SNAPSHOT_BYTES, 565
// bytes, as no length is passed in.
void sio_snapshot_write(uint8_t *buffer) {
    if (!buffer) return;
    uint8_t *end = section_fields::write(kBaseSection, sio_section_records(), buffer);
    end = section_fields::write(kMotorPart, sio_section_records(), end);
    end = section_fields::write(kWheelPart, sio_section_records(), end);
    section_fields::write(kLockPart, sio_section_records(), end);
}

// The length is tested before any value, because first_fault reads all 541 bytes of the base
// section. The later parts hold no bounded fields, so checking the base covers every rule in the
// lists.
int sio_snapshot_validate(const uint8_t *d, uint32_t length) {
    if (!d) return 0;
    if (length != SIO_SNAPSHOT_BYTES && length != kWheelEnd && length != kMotorEnd && length != kBaseBytes)
        return 0;
    return section_fields::first_fault(kBaseSection, d) ? 0 : 1;
}

int sio_snapshot_read(const uint8_t *data, uint32_t length) {
    // Validation comes before the first write, so a refused section leaves the running state as it
    // was.
    if (!sio_snapshot_validate(data, length)) return 0;
    const section_fields::Records rec = sio_section_records();
    const uint8_t *in = section_fields::read(kBaseSection, rec, data);
    // Two ports exist, so other bits in the stored byte are dropped.
    g_pads.connected &= 3u;
    // The stored slot has no range in the list and is put right here instead of being refused. A
    // value of 5 gives slot 0 and active port -1; the original is held in a local because the
    // register is replaced before the port is derived from it.
    const uint32_t selected = g_regs.selected_slot;
    g_regs.selected_slot = selected <= 1 ? selected : 0;
    g_pad.active_port = selected <= 1 ? int32_t(selected) : -1;
    // A reply longer than the pad's buffer puts the pad machine to idle.
    if (g_pad.response_len > 8) {
        // The port is carried across the idle call, so the one just restored is kept whatever that
        // call does to it.
        const int32_t port = g_pad.active_port;
        pad_machine_idle();
        g_pad.active_port = port;
    }
    s_byte_seq = s_pace.irq_byte_seq;
    // With timing_active clear, sio_advance would skip a restored byte or acknowledge and the
    // guest would wait for it without end.
    if (s_pace.shift_active || s_pace.pending_ack) s_pace.timing_active = 1;

    // The later parts, or what a section without them leaves.
    for (int p = 0; p < 2; ++p) g_pads.jog_motor_strength[p] = 0;
    if (length >= kMotorEnd) {
        in = section_fields::read(kMotorPart, rec, in);
    } else {
        // Stands in for the map a 541-byte section lacks. It differs from the all-0xFF map of a
        // fresh port: its first two entries are assigned.
        static constexpr uint8_t kDefaultMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int p = 0; p < 2; ++p) {
            std::memcpy(g_pads.rumble_map[p], kDefaultMap, 6);
            g_pads.rumble_small[p] = g_pads.rumble_large[p] = 0;
        }
    }
    if (length >= kWheelEnd) {
        in = section_fields::read(kWheelPart, rec, in);
    } else {
        for (int p = 0; p < 2; ++p) g_pads.jog_last_steering[p] = g_pads.jog_motor_command[p] = 0;
    }
    if (length >= SIO_SNAPSHOT_BYTES) {
        section_fields::read(kLockPart, rec, in);
        // Anything but 2 becomes 1, so the field holds one of two values however the section was
        // made.
        for (int p = 0; p < 2; ++p) g_pads.analog_device[p] = g_pads.analog_device[p] == 2 ? 2 : 1;
    } else {
        for (int p = 0; p < 2; ++p) {
            g_pads.locked[p] = 0;
            // Without the stored value, the device is derived from the pad type restored above:
            // type 2 gives 2, and types 0, 1 and 3 give 1.
            g_pads.analog_device[p] = g_pads.type[p] == 2 ? 2 : 1;
        }
    }
    return 1;
}

// Gives the end of each of the five parts, so part n runs from the previous end to out[n]:
// registers 0 to 10, pads to 38, card to 475, pacing to 533. The last, to 565, takes in the
// interrupt notes and the later pad parts.
void sio_snapshot_section_ends(uint32_t out[5]) {
    if (!out) return;
    out[0] = kOffPad;
    out[1] = kOffCard;
    out[2] = kOffPacing;
    out[3] = kOffNotes;
    out[4] = SIO_SNAPSHOT_BYTES;
}

}  // extern "C"
