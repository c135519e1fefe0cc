// Serial-port diagnostics: the byte trace, the interrupt ring, the memory-
// card transaction log, the card hand-off trace and the acknowledge-arming
// audit. Fixed rings written in place; nothing here changes what the guest
// sees. Card transactions opening and closing also go to the debug
// server's card-manager trace.

#include <cstring>

#include "core/io_registers.h"
#include "core/neighbour_services.h"
#include "devices/sio_internal.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace sio_detail {

namespace {

// Each ring length is a power of two, so an index wraps with a mask. An index names the next slot
// to write, which holds the oldest record once the ring has wrapped.
SioTraceRecord s_sio_trace[SIO_TRACE_ENTRIES];
uint32_t s_trace_idx;
SioIrqRecord s_irq[SIO_TRACE_ENTRIES];
uint32_t s_irq_idx;
uint32_t s_irq_seq;
SioCardTxn s_txns[SIO_CARD_TXN_ENTRIES];
uint32_t s_txn_idx;
uint32_t s_txn_seq;
// The running transaction is built here and copied into s_txns only by txn_close, so the log holds
// closed transactions only.
SioCardTxn s_txn_cur;
bool s_txn_open;
SioCardHandoff s_handoff[SIO_CARD_HANDOFF_ENTRIES];
uint32_t s_handoff_idx;
uint32_t s_handoff_count;
// Latches on: nothing in this file clears it, not even diagnostics_reset.
bool s_handoff_armed;
uint32_t s_last_byte_seq;
SioArmAudit s_arm_audit[3];  // card, pad, none
int32_t s_arm_countdown_after_card;

// A guest RAM byte sampled into the rings; read directly so that sampling
// has no side effects.
uint8_t ram_sample() {
    const uint8_t *ram = memory_get_ram_ptr();
    // The mask keeps the offset within the RAM size; without a RAM pointer the sample is 0.
    return ram ? ram[0x7514u & g_psx_ram_mask] : 0;
}

}  // namespace

// Drops an open transaction without logging it and zeroes the audit. The rings, their indexes and
// the sequence counters carry on, so record numbers do not restart.
void diagnostics_reset() {
    s_txn_open = false;
    s_txn_cur = SioCardTxn{};
    std::memset(s_arm_audit, 0, sizeof s_arm_audit);
    s_arm_countdown_after_card = 0;
}

void arm_audit_note(uint32_t device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, bool acked,
                    bool irq_enabled, int32_t countdown) {
    SioArmAudit &a = s_arm_audit[device == kCard ? 0 : device == kPad ? 1 : 2];
    ++a.tx_total;
    if (acked)
        ++a.armed;
    else
        ++a.no_ack;
    // Such a byte is counted in armed as well, so this is a subset of armed.
    if (acked && !irq_enabled) ++a.no_ackirqen;
    a.ctrl_last = ctrl;
    a.stat_pre_last = stat_before;
    a.stat_post_last = stat_after;
    a.countdown = countdown;
    if (device == kCard) s_arm_countdown_after_card = countdown;
}

// Does nothing while a transaction is open; a caller that wants a new one must call txn_close
// first.
void txn_open() {
    if (s_txn_open) return;
    s_txn_cur = SioCardTxn{};
    s_txn_cur.seq = s_txn_seq++;
    s_txn_cur.byte_seq_start = sio_get_seq();
    s_txn_cur.func_start = g_debug_current_func_addr;
    s_txn_cur.port = uint8_t(g_regs.selected_slot);
    // -1 marks the sector as not yet known; txn_note_byte fills it in once.
    s_txn_cur.sector = -1;
    s_txn_open = true;
    g_core_debug_hooks.card_mgr_trace_record(1);
}

// Reads the end state from the live card, so call it before that state is reset. A call with
// nothing open is ignored.
void txn_close(uint8_t reason) {
    if (!s_txn_open) return;
    SioCardTxn &t = s_txn_cur;
    t.func_end = g_debug_current_func_addr;
    t.end_state = uint8_t(g_card.work.state);
    t.end_reason = reason;
    s_txns[s_txn_idx] = t;
    s_txn_idx = (s_txn_idx + 1) & (SIO_CARD_TXN_ENTRIES - 1);
    s_txn_open = false;
    g_core_debug_hooks.card_mgr_trace_record(2);
    // Exactly three bytes starting 0x81 0x52 start the hand-off trace. The flag must be set before
    // handoff_note, which drops notes while unarmed.
    if (t.bytes == 3 && t.sent[0] == 0x81 && t.sent[1] == 0x52) {
        s_handoff_armed = true;
        handoff_note(1, t.end_reason);
    }
}

void txn_note_byte(uint8_t sent, uint8_t received) {
    if (!s_txn_open) return;
    SioCardTxn &t = s_txn_cur;
    if (t.bytes < 256) {
        t.sent[t.bytes] = sent;
        t.received[t.bytes] = received;
    }
    // The count goes on past the 256 stored bytes and stops at 65535, so readers must clamp it
    // before indexing sent or received.
    if (t.bytes < 0xFFFF) ++t.bytes;
    // The count already includes this byte, so the first byte is skipped and the next nonzero one
    // becomes the command: 0x81, 0x52 gives 0x52.
    if (t.cmd == 0 && t.bytes > 1 && sent != 0) t.cmd = sent;
    if (t.bytes == 1 && (g_regs.stat & kStatAck)) ++t.presence_acks;
    if (g_card.work.state >= 6 && t.sector < 0) t.sector = int16_t(g_card.work.sector);
    t.byte_seq_last = sio_get_seq();
}

// The caller captures the "before" values; the "after" values are read live, so call this once the
// byte has been handled.
void trace_byte(uint8_t sent, uint8_t card_before, uint8_t device_before, bool aborted, int32_t countdown,
                uint32_t seq) {
    SioTraceRecord &r = s_sio_trace[s_trace_idx];
    s_trace_idx = (s_trace_idx + 1) & (SIO_TRACE_ENTRIES - 1);
    r.seq = seq;
    r.sent = sent;
    r.received = g_regs.rx_data;
    r.card_state_before = card_before;
    r.card_state_after = uint8_t(g_card.work.state);
    r.device_before = device_before;
    r.device_after = uint8_t(g_regs.active_device);
    r.ctrl = g_regs.ctrl;
    r.func = g_debug_current_func_addr;
    r.card_aborted = aborted ? 1 : 0;
    // Clamped to fit a byte: -5 becomes 0 and 300 becomes 255.
    r.countdown = uint8_t(countdown < 0 ? 0 : countdown > 255 ? 255 : countdown);
    r.exception_level = uint8_t(psx_get_in_exception());
    r.ram_sample = ram_sample();
    r.status_reg = memory_get_sr();
    r.saved_state0 = uint8_t(g_card.saved[0].state);
    r.saved_state1 = uint8_t(g_card.saved[1].state);
    s_last_byte_seq = seq;
}

// I_STAT is read here for the "after" value, so call this after the interrupt bit has been
// updated.
void irq_record(uint8_t source, uint8_t port, uint8_t delay, uint32_t byte_seq, uint32_t i_stat_before) {
    SioIrqRecord &r = s_irq[s_irq_idx];
    s_irq_idx = (s_irq_idx + 1) & (SIO_TRACE_ENTRIES - 1);
    r.seq = s_irq_seq++;
    r.byte_seq = byte_seq;
    r.i_stat_before = i_stat_before;
    r.i_stat_after = i_stat;
    r.card_state = uint32_t(g_card.work.state);
    r.device = g_regs.active_device;
    r.ctrl = g_regs.ctrl;
    r.func = g_debug_current_func_addr;
    r.ram_sample = ram_sample();
    r.source = source;
    r.port = port;
    r.delay = delay;
    if (source == 1) handoff_note(5, 0);
}

void handoff_arm() { s_handoff_armed = true; }

void handoff_note(uint8_t kind, uint8_t value) {
    if (!s_handoff_armed) return;
    SioCardHandoff &h = s_handoff[s_handoff_idx];
    s_handoff_idx = (s_handoff_idx + 1) & (SIO_CARD_HANDOFF_ENTRIES - 1);
    // Counts every note kept since start and does not wrap with the ring: after 300 notes the
    // count is 300 and the index 44.
    ++s_handoff_count;
    h.kind = kind;
    h.value = value;
    h.i_mask = uint16_t(i_mask & 0x7FFu);
    h.store_pc = g_debug_last_store_pc;
    h.func = g_debug_current_func_addr;
    h.ctrl = g_regs.ctrl;
    h.stat = g_regs.stat;
    h.card_state = uint32_t(g_card.work.state);
    h.cycle = psx_get_cycle_count();
}

}  // namespace sio_detail

using namespace sio_detail;

extern "C" {

// Hands out the live ring, not a copy, so later bytes overwrite what the pointer shows.
uint32_t sio_get_trace(const SioTraceRecord **ring, uint32_t *index) {
    if (ring) *ring = s_sio_trace;
    if (index) *index = s_trace_idx;
    return sio_get_seq();
}

uint32_t sio_get_irq_ring(const SioIrqRecord **ring, uint32_t *index) {
    if (ring) *ring = s_irq;
    if (index) *index = s_irq_idx;
    return s_irq_seq;
}

// The result counts transactions opened, including one still open, while index advances only on
// close.
uint32_t sio_get_card_txns(const SioCardTxn **log, uint32_t *index, int *open) {
    if (log) *log = s_txns;
    if (index) *index = s_txn_idx;
    if (open) *open = s_txn_open ? 1 : 0;
    return s_txn_seq;
}

const SioCardTxn *sio_get_card_txn_live(void) { return s_txn_open ? &s_txn_cur : nullptr; }

void sio_get_card_arm_audit(SioArmAudit out[3]) {
    if (out) std::memcpy(out, s_arm_audit, sizeof s_arm_audit);
}

int32_t sio_get_card_arm_countdown_after(void) { return s_arm_countdown_after_card; }

const SioCardHandoff *sio_get_card_handoff(uint32_t *index, uint32_t *count) {
    if (index) *index = s_handoff_idx;
    if (count) *count = s_handoff_count;
    return s_handoff;
}

uint32_t sio_card_handoff_cap(void) { return SIO_CARD_HANDOFF_ENTRIES; }
int sio_card_handoff_armed(void) { return s_handoff_armed ? 1 : 0; }

// Notes only changes of bit 7: 0x00 to 0x80 gives kind 2, 0x80 to 0x01 gives kind 3, and 0x80 to
// 0x81 gives nothing.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_handoff_armed) return;
    const bool was = (old_mask & 0x80u) != 0, now = (new_mask & 0x80u) != 0;
    if (!was && now) handoff_note(2, 1);
    if (was && !now) handoff_note(3, 0);
}

}  // extern "C"
