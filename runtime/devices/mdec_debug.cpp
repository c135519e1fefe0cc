// Debug-server views of the movie decoder: a copy of its state and its event
// ring, which the decoder fills as it runs (resets, control writes, command
// starts and ends, finished decodes, DMA transfers in and out, drained
// output and reads past its end).

#include <string.h>

#include "core/core_debug_hooks.h"
#include "devices/mdec.h"

// Keeps the latest decoder events in a fixed ring and hands out copies of them and of the
// decoder's state. Events are numbered from 0 by a running total, and the number's low bits select
// the slot, so new events overwrite the oldest. The DMA hooks go through the same note function as
// the decoder. Nothing here locks, so a reader must not run alongside the decoder.
MdecTraceEntry mdec_trace[MDEC_TRACE_ENTRIES];
uint64_t mdec_trace_seq;

extern "C" {

MdecDebugState *mdec_debug_get_state(MdecDebugState *out) {
    if (!out) return nullptr;
    out->command = mdec.command;
    out->expected_halfwords = mdec.expected_halfwords;
    out->input_count = mdec.input_count;
    out->output_size = mdec.output_size;
    out->output_pos = mdec.output_pos;
    out->output_depth = mdec.output_depth;
    out->output_signed = mdec.output_signed;
    out->output_bit15 = mdec.output_bit15;
    out->busy = mdec.busy;
    out->input_full = mdec.input_full;
    out->enable_dma_in = mdec.enable_dma_in;
    out->enable_dma_out = mdec.enable_dma_out;
    out->last_status = mdec.last_status;
    out->decode_macroblocks = mdec.decode_macroblocks;
    out->decode_blocks = mdec.decode_blocks;
    out->decode_stop_reason = mdec.decode_stop_reason;
    out->decode_input_pos = mdec.decode_input_pos;
    out->decode_input_end = mdec.decode_input_end;
    out->dma_in_words = mdec.dma_in_words;
    out->dma_out_words = mdec.dma_out_words;
    out->dma_read_underflows = mdec.dma_read_underflows;
    return out;
}

uint64_t mdec_debug_get_event_total(void) { return mdec_trace_seq; }

// Copies events from (inclusive) to (exclusive), oldest first, and returns how many. The range is
// cut to what the ring still holds: after 5000 events the oldest is number 904. Since the start
// may move forward, callers should go by each entry's seq.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEntry *out, uint32_t max) {
    if (!out) return 0;
    uint64_t total = mdec_trace_seq;
    uint64_t oldest = total > MDEC_TRACE_ENTRIES ? total - MDEC_TRACE_ENTRIES : 0;
    uint64_t begin = from > oldest ? from : oldest;
    uint64_t end = to < total ? to : total;
    uint32_t n = 0;
    // The mask works as a remainder because the ring size is a power of two; event 4096 shares
    // slot 0 with event 0.
    for (uint64_t s = begin; s < end && n < max; ++s) out[n++] = mdec_trace[s & (MDEC_TRACE_ENTRIES - 1)];
    return n;
}

void mdec_debug_clear(void) {
    memset(mdec_trace, 0, sizeof mdec_trace);
    mdec_trace_seq = 0;
}

void mdec_debug_note(uint32_t kind, uint32_t value) {
    MdecTraceEntry &e = mdec_trace[mdec_trace_seq & (MDEC_TRACE_ENTRIES - 1)];
    e.seq = mdec_trace_seq;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.value = value;
    e.command = mdec.command;
    e.input_count = mdec.input_count;
    e.expected_halfwords = mdec.expected_halfwords;
    e.output_size = mdec.output_size;
    e.output_pos = mdec.output_pos;
    e.macroblocks = mdec.decode_macroblocks;
    e.blocks = mdec.decode_blocks;
    e.stop_reason = mdec.decode_stop_reason;
    e.underruns = mdec.dma_read_underflows;
    // Advanced last, so the total never includes an entry that is still being filled.
    ++mdec_trace_seq;
}

void mdec_debug_dma_in_start(uint32_t address) { mdec_debug_note(MDEC_EVENT_DMA_IN_START, address); }
void mdec_debug_dma_in_end(uint32_t, uint32_t words) {
    // Added before the note.
    mdec.dma_in_words += words;
    mdec_debug_note(MDEC_EVENT_DMA_IN_END, words);
}
void mdec_debug_dma_out_start(uint32_t address) { mdec_debug_note(MDEC_EVENT_DMA_OUT_START, address); }
// Adds nothing to dma_out_words, because the read functions already count each word they deliver.
void mdec_debug_dma_out_end(uint32_t, uint32_t words) { mdec_debug_note(MDEC_EVENT_DMA_OUT_END, words); }

}  // extern "C"
