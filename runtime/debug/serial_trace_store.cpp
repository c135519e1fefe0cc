// The serial control-register and card-manager stores of the debug server.

#include "debug/serial_trace_store.h"

#include "debug/diag_ring_memory.h"

// Keeps two rings of fixed-size records in g_serial_traces, each indexed by a running sequence
// number modulo its length. serial_traces_reset_at_start has to run first: until it maps a ring,
// appends to it are dropped. After that record 65536 replaces record 0, and the stored seq tells
// which one a slot holds.
static_assert(sizeof(SioCtrlRegRecord) == 80, "control-register record layout");
static_assert(sizeof(CardMgrRecord) == 160, "card-manager record layout");

SerialTraceState g_serial_traces;

const uint32_t kCardMgrSnapshotAddrs[CARD_MGR_SNAPSHOT_WORDS] = {
    0x9F20, 0x9F24, 0x9F28, 0x9F2C, 0x9F30, 0x9F34, 0x7258, 0x725C, 0x7264, 0x74BC, 0x7500, 0x7504,
    0x7508, 0x750C, 0x7510, 0x7514, 0x7518, 0x751C, 0x7520, 0x7528, 0x752C, 0x7558, 0x7568, 0x756C,
};

void serial_traces_reset_at_start(void) {
    SerialTraceState &s = g_serial_traces;
    if (!s.ctrl) s.ctrl = diag_ring_map_array<SioCtrlRegRecord>(SIO_CTRL_REG_TRACE_LEN);
    if (!s.card) s.card = diag_ring_map_array<CardMgrRecord>(CARD_MGR_TRACE_LEN);
    sio_ctrl_reg_trace_clear();
    card_mgr_trace_clear();
}

void sio_ctrl_reg_trace_clear(void) {
    g_serial_traces.ctrl_seq = 0;
    diag_ring_zero(g_serial_traces.ctrl, sizeof(SioCtrlRegRecord) * SIO_CTRL_REG_TRACE_LEN);
}

void card_mgr_trace_clear(void) {
    g_serial_traces.card_seq = 0;
    diag_ring_zero(g_serial_traces.card, sizeof(CardMgrRecord) * CARD_MGR_TRACE_LEN);
}

void sio_ctrl_reg_trace_append(const SioCtrlRegRecord *record) {
    SerialTraceState &s = g_serial_traces;
    if (!s.ctrl || !record) return;
    SioCtrlRegRecord r = *record;
    r.seq = s.ctrl_seq++;
    s.ctrl[r.seq % SIO_CTRL_REG_TRACE_LEN] = r;
}

void card_mgr_trace_append(const CardMgrRecord *record) {
    SerialTraceState &s = g_serial_traces;
    if (!s.card || !record) return;
    CardMgrRecord r = *record;
    r.rep = 1;
    // The run length builds on the previous record: three in a row with equal src and func get rep
    // 1, 2, 3, and a different func starts again at 1. The seq comparison makes sure the slot
    // really holds the record just before this one. Any rep the caller set is overwritten.
    if (s.card_seq > 0) {
        const CardMgrRecord &prev = s.card[(s.card_seq - 1) % CARD_MGR_TRACE_LEN];
        if (prev.seq == s.card_seq - 1 && prev.src == r.src && prev.func == r.func) r.rep = prev.rep + 1;
    }
    r.seq = s.card_seq++;
    s.card[r.seq % CARD_MGR_TRACE_LEN] = r;
}
