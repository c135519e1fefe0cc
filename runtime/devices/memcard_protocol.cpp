// Memory-card protocol: the card's command machine for read sector ('R'),
// write sector ('W') and get ID ('S'), its FLAG byte and checksums, and the
// parking and resuming of a card command that another transfer interrupted.
// A written sector is flushed to the card file before the end byte is sent,
// so the guest learns of a failed host write.

#include <cstring>

#include "devices/device_neighbours.h"
#include "devices/memcard.h"
#include "devices/sio_internal.h"
#include "psx_memory.h"

namespace sio_detail {

namespace {

// The one live copy of the command state: mc_select loads it from the selected port's saved
// record, and mc_park_for_pad copies it back.
McProtocolState &W() { return g_card.work; }

// XOR of both sector bytes and the data, as used for reads and writes alike. With sector 0x0123
// and all-zero data it is 0x01 ^ 0x23 = 0x22.
uint8_t sector_checksum(const McProtocolState &s) {
    uint8_t x = uint8_t(s.sector_msb ^ s.sector_lsb);
    for (uint8_t b : s.data) x ^= b;
    return x;
}

// Leaves flag and data alone, so the FLAG byte outlives the command that was running.
void clear_position(McProtocolState &s) {
    s.state = 0;
    s.cmd = 0;
    s.sector = 0;
    s.sector_msb = 0;
    s.sector_lsb = 0;
    s.data_idx = 0;
    s.checksum = 0;
}

void go(int32_t next, uint8_t out, bool ack) {
    W().state = next;
    if (uint32_t(next) > g_card.max_state) g_card.max_state = uint32_t(next);
    reply(out, ack);
}

// Picks the end byte that state 18 sends later. A sector out of range, such as 0x0400 (1024),
// gives 0xFF whether or not the checksum matches, and nothing is written after a mismatch.
uint8_t write_end_byte(uint8_t guest_checksum) {
    McProtocolState &w = W();
    const bool valid_sector = w.sector < MEMCARD_SECTORS;
    if (guest_checksum != sector_checksum(w)) return valid_sector ? 'N' : 0xFF;
    if (!valid_sector) return 0xFF;
    const int slot = int(g_card.slot);
    if (memcard_write_sector(slot, w.sector, w.data) != 0) return 'N';
    // The flush must come before its result is read; both failure codes, -1 and -2, turn into 'N'.
    memcard_flush(slot);
    return memcard_last_flush_result(slot) == 0 ? 'G' : 'N';
}

}  // namespace

void mc_process_byte(uint8_t b) {
    McProtocolState &w = W();
    switch (w.state) {
        case 0: {
            // The slot is latched on the address byte, and the later states use it instead of the
            // register.
            g_card.slot = g_regs.selected_slot;
            const bool present = memcard_is_present(int(g_card.slot)) != 0;
            if (present) ++g_card.ack_count;
            go(present ? 1 : 0, 0xFF, present);
            if (!present) g_card.pending_close = 6;
            break;
        }
        case 1:
            if (b == 'R' || b == 'W' || b == 'S') {
                w.cmd = b;
                ++g_card.cmd_count;
                if (b == 'R') ++g_card.read_count;
                go(2, w.flag, true);
            } else {
                go(0, 0xFF, false);
                g_card.pending_close = 5;
            }
            break;
        case 2:
            go(3, 0x5A, true);
            break;
        case 3:
            // Get ID branches off here; read and write share the two sector-number states.
            go(w.cmd == 'S' ? 19 : 4, 0x5D, true);
            break;
        case 4:
            w.sector_msb = b;
            go(5, 0x00, true);
            break;
        case 5:
            w.sector_lsb = b;
            // High byte first: 0x01 then 0x2C gives sector 300. The range is not tested here, only
            // in the end byte and by the card calls.
            w.sector = uint16_t(w.sector_msb << 8 | b);
            w.data_idx = 0;
            // A read fetches the whole sector before any data byte goes out. If that fails the
            // guest receives 0xFF bytes with a checksum that matches them.
            if (w.cmd == 'R') {
                if (memcard_read_sector(int(g_card.slot), w.sector, w.data) != 0)
                    std::memset(w.data, 0xFF, sizeof w.data);
                w.checksum = sector_checksum(w);
                go(6, 0x00, true);
            } else {
                go(13, w.sector_msb, true);
            }
            break;
        case 6:
            go(7, 0x5C, true);
            break;
        case 7:
            go(8, 0x5D, true);
            break;
        case 8:
            go(9, w.sector_msb, true);
            break;
        case 9:
            w.data_idx = 0;
            go(10, w.sector_lsb, true);
            break;
        case 10: {
            // The mask keeps the index within 128 bytes; the state repeats until byte 127 has gone
            // out.
            const uint8_t out = w.data[w.data_idx & 127];
            ++w.data_idx;
            go(w.data_idx >= 128 ? 11 : 10, out, true);
            break;
        }
        case 11:
            go(12, w.checksum, true);
            break;
        case 12:
            ++g_card.read_done;
            g_device_hooks.card_read_summary_record(int(g_card.slot), w.cmd, w.sector, w.checksum, w.data_idx,
                                                    w.data);
            go(0, w.sector < MEMCARD_SECTORS ? 'G' : 0xFF, false);
            g_card.pending_close = 1;
            break;
        case 13:
            // The guest's first data byte arrives while the card is still echoing the low sector
            // byte, so state 14 collects only the other 127.
            w.data[0] = b;
            w.data_idx = 1;
            go(14, w.sector_lsb, true);
            break;
        case 14:
            w.data[w.data_idx & 127] = b;
            ++w.data_idx;
            go(w.data_idx >= 128 ? 15 : 14, 0x00, true);
            break;
        case 15:
            // From here checksum holds the end byte, not a checksum. The host write is finished
            // before states 16 and 17 send their bytes.
            w.checksum = write_end_byte(b);
            go(16, 0x00, true);
            break;
        case 16:
            go(17, 0x5C, true);
            break;
        case 17:
            go(18, 0x5D, true);
            break;
        case 18:
            // A completed write clears FLAG whatever its end byte; mc_end_transaction then keeps
            // the new value for the slot.
            w.flag = 0x00;
            go(0, w.checksum, false);
            g_card.pending_close = 1;
            break;
        case 19:
            go(20, 0x04, true);
            break;
        case 20:
            go(21, 0x00, true);
            break;
        case 21:
            go(22, 0x00, true);
            break;
        case 22:
            go(0, 0x80, false);
            g_card.pending_close = 1;
            break;
        default:
            go(0, 0xFF, false);
            g_card.pending_close = 6;
            break;
    }
}

// Restores the port's parked command first, then decides: 0x81 starts a new command, another byte
// resumes a parked one, and otherwise the answer is 0xFF.
void mc_select(uint8_t b) {
    const uint32_t port = g_regs.selected_slot;
    W() = g_card.saved[port & 1];
    if (b == 0x81) {
        // A new address byte abandons a parked command, whose transaction is closed before the
        // next one opens.
        if (W().state != 0) {
            ++g_card.abort_count;
            g_card.abort_state = uint32_t(W().state);
            g_card.abort_ctrl = g_regs.ctrl;
            W().state = 0;
            txn_close(2);
        }
        txn_open();
        g_regs.active_device = kCard;
        g_card.slot = port;
        ++g_card.probe_count;
        g_card.last_caller = g_debug_current_func_addr;
        mc_process_byte(b);
        return;
    }
    // Resuming continues at the exact byte: parked in state 10 with data_idx 40, the card sends
    // data[40] next.
    if (W().state != 0 && port == g_card.slot) {
        g_regs.active_device = kCard;
        txn_open();
        mc_process_byte(b);
        return;
    }
    if (W().state != 0) txn_close(4);
    W().state = 0;
    g_regs.rx_data = 0xFF;
    g_regs.stat |= kStatTxReady | kStatTxIdle;
}

// Copies the whole record, sector data included, so a half-sent sector can continue. The slot test
// guards the two-entry array.
void mc_park_for_pad() {
    if (W().state == 0 || g_card.slot > 1) return;
    g_card.saved[g_card.slot] = W();
    W().state = 0;
}

void mc_end_transaction() {
    if (g_regs.active_device == kCard && W().state != 0) txn_close(6);
    // FLAG is saved before the positions are cleared. Parked commands on both slots are dropped
    // too.
    if (g_regs.active_device == kCard && g_card.slot <= 1) g_card.saved[g_card.slot].flag = W().flag;
    clear_position(W());
    clear_position(g_card.saved[0]);
    clear_position(g_card.saved[1]);
}

void mc_reset() {
    W().state = 0;
    g_card.saved[0].state = 0;
    g_card.saved[1].state = 0;
}

// A parked command counts as active.
bool mc_any_active() { return W().state != 0 || g_card.saved[0].state != 0 || g_card.saved[1].state != 0; }

}  // namespace sio_detail
