#pragma once
// The debug server's two serial-port stores: the control-register trace
// (every guest write to the serial port's control register, with the
// writer's registers) and the card-manager trace (every memory-card
// transaction opening and closing, with the guest state around the code
// that drives the card and 24 words of its work area). Both are mapped at
// server start and cost memory only once records reach them. Emulation
// thread only. Not for use outside runtime/debug and its tests.

#include <stdint.h>

#define SIO_CTRL_REG_TRACE_LEN 65536u
#define CARD_MGR_TRACE_LEN 65536u
#define CARD_MGR_SNAPSHOT_WORDS 24

typedef struct SioCtrlRegRecord {
    uint64_t seq;
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t width, in_exc, ctr;
} SioCtrlRegRecord;

typedef struct CardMgrRecord {
    uint64_t seq;
    uint32_t src, rep, frame, func, pc, ra, a0, a1, a2, a3, v0, t0, t1;
    uint32_t words[CARD_MGR_SNAPSHOT_WORDS];
    uint32_t reserved;
} CardMgrRecord;

typedef struct SerialTraceState {
    SioCtrlRegRecord *ctrl;  // null before server start
    uint64_t ctrl_seq;
    CardMgrRecord *card;
    uint64_t card_seq;
} SerialTraceState;

extern SerialTraceState g_serial_traces;

// Guest RAM words the card-manager records keep, by their key suffix
// ("s" plus four or five hexadecimal digits of the physical address).
extern const uint32_t kCardMgrSnapshotAddrs[CARD_MGR_SNAPSHOT_WORDS];

// Maps the stores when they are not yet mapped and empties them.
void serial_traces_reset_at_start(void);
void sio_ctrl_reg_trace_clear(void);
void card_mgr_trace_clear(void);

// Producers: each assigns the record's seq.
void sio_ctrl_reg_trace_append(const SioCtrlRegRecord *record);
// A card-manager record; rep counts the records in a row from the same
// source and function (1 for the first).
void card_mgr_trace_append(const CardMgrRecord *record);
