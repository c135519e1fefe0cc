#pragma once
// The movie decoder (MDEC): run-length coded DCT blocks in, decoded pixels
// out. A decode command is worked off in one go when its last parameter word
// arrives; the guest then drains the output through the data port or DMA
// channel 1. Registers at 0x1F801820 (data) and 0x1F801824 (control/status).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint16_t *input;
    uint32_t input_capacity;  // halfwords
    uint8_t *output;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_capacity;  // bytes
    uint8_t luma_quant[64];    // stream (zigzag) order
    uint8_t chroma_quant[64];
    int16_t scale[64];  // IDCT matrix, stored transposed and divided by 8
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;  // 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
} MdecState;

typedef struct MdecTraceEntry {
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords;
    uint32_t output_size, output_pos, macroblocks, blocks, stop_reason, underruns;
} MdecTraceEntry;

typedef struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos;
    uint32_t output_depth, output_signed, output_bit15, busy, input_full;
    uint32_t enable_dma_in, enable_dma_out, last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason;
    uint32_t decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
} MdecDebugState;

#define MDEC_TRACE_ENTRIES 4096u
#define MDEC_NEVER_DECODED ((uint64_t)-1000)

extern MdecState mdec;
extern uint32_t g_mdec_decode_count;
extern uint64_t mdec_last_color_decode_cycle;
extern MdecTraceEntry mdec_trace[MDEC_TRACE_ENTRIES];
extern uint64_t mdec_trace_seq;

// Resets the decoder and checks its fast transform and colour paths against
// the plain definitions; a mismatch stops the run with a message.
void mdec_init(void);

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

// DMA channel 0 (in) and 1 (out). The readiness tests ignore the DMA enable
// bits of the control register.
int mdec_dma_write_ready(void);
int mdec_dma_read_ready(void);
void mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t n);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t *words, uint32_t n);

// Event kinds of the decoder's event ring.
enum {
    MDEC_EVENT_RESET = 1,
    MDEC_EVENT_CTRL_WRITE = 2,
    MDEC_EVENT_CMD_BEGIN = 3,
    MDEC_EVENT_CMD_DONE = 4,
    MDEC_EVENT_DECODE_DONE = 5,
    MDEC_EVENT_DMA_IN_START = 6,
    MDEC_EVENT_DMA_IN_END = 7,
    MDEC_EVENT_DMA_OUT_START = 8,
    MDEC_EVENT_DMA_OUT_END = 9,
    MDEC_EVENT_OUTPUT_DRAINED = 10,
    MDEC_EVENT_READ_UNDERFLOW = 11,
};
// Appends one event with the decoder's state after it.
void mdec_debug_note(uint32_t kind, uint32_t value);
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

uint32_t mdec_get_decode_count(void);
// 1 when a colour decode happened at most n tens of milliseconds (plus 5 ms)
// of guest time ago.
int mdec_recently_active(uint32_t n);
// Guest cycles since the last colour decode; -1 for none or when the guest
// clock is below it.
int64_t mdec_color_age_cycles(void);

MdecDebugState *mdec_debug_get_state(MdecDebugState *out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEntry *out, uint32_t max);
void mdec_debug_clear(void);

// State section: 340 bytes of registers and tables, then the parameter
// halfwords and the unread output.
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t *dst);
int mdec_snapshot_validate(const uint8_t *src, uint32_t size);
// Refuses (0) without changing anything when the section is malformed or a
// buffer cannot be grown.
int mdec_snapshot_read(const uint8_t *src, uint32_t size);

#ifdef __cplusplus
}
#endif
