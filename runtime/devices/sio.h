#pragma once
// The serial port SIO0 at 0x1F801040-0x1F80105F with its two controller
// ports: registers, byte and acknowledge pacing, the serial interrupt
// (I_STAT bit 7), the pads the host feeds, the controller and memory-card
// protocols that answer the bytes, and the 565-byte save-state section.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One port's memory-card protocol position, saved while another transfer
// runs on the bus.
typedef struct McProtocolState {
    int32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb;
    uint8_t sector_lsb;
    uint8_t data[128];
    int32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
} McProtocolState;

#define SIO_SNAPSHOT_BYTES 565u

// Registers and time.
void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_advance(uint32_t cycles);
int sio_tick(int cycles);
void sio_tick_quantum(void);
uint32_t sio_cycles_to_irq(uint32_t imask);
uint32_t sio_get_seq(void);
// Whether register accesses still count down the interrupt delay of a
// restored older state (then an I_STAT read is not free of effects).
int sio_access_delay_armed(void);

// Host pad interface (ports 0 and 1; other ports are ignored).
void sio_connect_pad(int port);
void sio_set_pad_connected(int port, int on);
void sio_set_pad_config_capable(int port, int on);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int port, uint8_t a, uint8_t b, uint8_t c);
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int type);
void sio_set_legacy_cfg(int on);
void sio_set_multitap(int on);
void sio_set_multitap_port(int port);
void sio_set_multitap_analog(int on);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_get_multitap_analog(void);
int sio_pad_on_multitap(void);
uint16_t sio_get_pad_buttons(void);
int32_t sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);
typedef struct SioNegconValues {
    uint8_t a, b;
    uint8_t c;
} SioNegconValues;
void sio_get_pad_negcon(int port, SioNegconValues *out);
int sio_get_pad_mode_locked(int port);
int sio_get_pad_rumble(int port, uint8_t *small_motor, uint8_t *large_motor);
int sio_get_pad_jogcon_motor(int port, uint8_t *command, uint8_t *strength);
int sio_get_legacy_cfg(void);
void sio_netplay_canonicalize_session_pads(void);

// Memory-card transfers in progress.
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// Diagnostic rings (fixed, overwritten in place).
typedef struct SioTraceRecord {
    uint32_t seq;
    uint8_t sent;
    uint8_t received;
    uint8_t card_state_before;
    uint8_t card_state_after;
    uint8_t device_before;
    uint8_t device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t card_aborted;
    uint8_t countdown;  // access-counted delay, capped at 255
    uint8_t exception_level;
    uint8_t ram_sample;
    uint32_t status_reg;
    uint8_t saved_state0;
    uint8_t saved_state1;
} SioTraceRecord;
#define SIO_TRACE_ENTRIES 1048576u

typedef struct SioIrqRecord {
    uint32_t seq;
    uint32_t byte_seq;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t card_state;
    uint32_t device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t ram_sample;
    uint8_t source;  // 1 card, 2 pad
    uint8_t port;
    uint8_t delay;
} SioIrqRecord;

typedef struct SioCardTxn {
    uint32_t seq;
    uint32_t byte_seq_start;
    uint32_t byte_seq_last;
    uint32_t func_start;
    uint32_t func_end;
    uint8_t port;
    uint8_t cmd;
    int16_t sector;
    int16_t presence_acks;
    uint8_t end_state;
    uint8_t end_reason;  // 1 done, 2 new 0x81, 3 reset, 4 other port, 5 refused, 6 deselect/other
    uint16_t bytes;
    uint8_t sent[256];
    uint8_t received[256];
} SioCardTxn;
#define SIO_CARD_TXN_ENTRIES 65536u

typedef struct SioCardHandoff {
    uint8_t kind;  // 1 read probe closed, 2/3 I_MASK bit 7 set/cleared, 4 card byte, 5 card interrupt
    uint8_t value;
    uint16_t i_mask;
    uint32_t store_pc;
    uint32_t func;
    uint16_t ctrl;
    uint16_t stat;
    uint32_t card_state;
    uint64_t cycle;
} SioCardHandoff;
#define SIO_CARD_HANDOFF_ENTRIES 256u

uint32_t sio_get_trace(const SioTraceRecord **ring, uint32_t *index);
uint32_t sio_get_irq_ring(const SioIrqRecord **ring, uint32_t *index);
uint32_t sio_get_card_txns(const SioCardTxn **log, uint32_t *index, int *open);
const SioCardTxn *sio_get_card_txn_live(void);

// The acknowledge-arming audit, per device that took the byte (0 card,
// 1 pad, 2 none): bytes exchanged, acknowledges that armed the interrupt
// countdown, bytes not acknowledged, acknowledges without the acknowledge
// interrupt enabled, and CTRL and STAT (before and after) of the last one.
typedef struct SioArmAudit {
    uint32_t tx_total, armed, no_ack, no_ackirqen;
    uint16_t ctrl_last, stat_pre_last, stat_post_last, pad;
    int32_t countdown;
} SioArmAudit;
void sio_get_card_arm_audit(SioArmAudit out[3]);
// Cycles until the acknowledge after the last byte a card took.
int32_t sio_get_card_arm_countdown_after(void);
const SioCardHandoff *sio_get_card_handoff(uint32_t *index, uint32_t *count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);

// Save-state section.
uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t *buffer);
// 1 when data holds a section of 565, 561, 557 or 541 bytes whose states,
// indexes and counts are all in range; else 0.
int sio_snapshot_validate(const uint8_t *data, uint32_t length);
int sio_snapshot_read(const uint8_t *data, uint32_t length);
void sio_snapshot_section_ends(uint32_t out[5]);

// Register values without side effects, and counters.
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
uint32_t sio_peek_ack_visible_reads(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_freeze_diag(uint32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl,
                         int *card_active);
// Sixteen words: pacing on (1), tick quantum (64), shift active, shift
// remaining, byte buffered, acknowledge pending, acknowledge remaining, bus
// owner, bus byte index, writes buffered, writes dropped while busy, 0,
// buffered bytes promoted, promoted during card traffic, 0, 0.
void sio_get_pace_state(int64_t out[16]);
void sio_get_burst_stats(uint64_t out[10]);

#ifdef __cplusplus
}
#endif
