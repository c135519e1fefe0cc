#pragma once
// The GPU linked-list walk: a resumable state machine that follows a chain
// of ordering-table nodes in guest memory, one step per guest cycle, and
// hands every packet word to its callbacks. It knows nothing of the DMA
// controller or the GPU beyond the callback table.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_LL_END 0x00FFFFFFu
#define GPU_LL_NODE_LIMIT 0x40000u

typedef struct GpuLinkedListWalk {
    uint8_t active;
    uint8_t state;  // 1 read header, 2 begin node, 3 emit word; 0 inactive
    uint8_t emit;
    uint8_t error;  // stopped at the node limit or in a bad state
    uint32_t head;
    uint32_t node;
    uint32_t next;
    uint32_t node_words;
    uint32_t words_done;
    uint32_t wait;
    uint32_t nodes;
    uint32_t node_limit;
    uint32_t steps;
    int32_t ot_slot;
} GpuLinkedListWalk;

typedef struct GpuLinkedListOps {
    uint32_t (*resolve)(uint64_t ctx, uint32_t address);                   // optional
    uint32_t (*read)(uint64_t ctx, uint32_t address);                      // required
    void (*observe_header)(uint64_t ctx, uint32_t node, uint32_t header);  // optional
    int (*begin_node)(uint64_t ctx, uint32_t node, uint32_t word_count);   // optional: emit
    void (*emit_word)(uint64_t ctx, uint32_t address, uint32_t word);      // optional
    void (*complete)(uint64_t ctx, int aborted);                           // optional
    // Optional: a run of n words of one node, word k read from addresses[k],
    // in place of n emit_word calls; it must not end the walk.
    void (*emit_words)(uint64_t ctx, const uint32_t *addresses, const uint32_t *words, uint32_t n);
    // Optional: the words of such a run, addresses[k] = resolve(address +
    // 4k) and words[k] = read(addresses[k]), as n resolve and read calls in
    // that order give them.
    void (*read_words)(uint64_t ctx, uint32_t address, uint32_t n, uint32_t *addresses, uint32_t *words);
    // Optional: observe_header(node, header) and then begin_node(node,
    // header >> 24) in one call, in place of the two where a header is read;
    // it sees the walk as observe_header does.
    int (*take_header)(uint64_t ctx, uint32_t node, uint32_t header);
    // Optional: resolve(address) into *resolved and read there, in one call
    // in place of the two where a header is read.
    uint32_t (*read_resolved)(uint64_t ctx, uint32_t address, uint32_t *resolved);
    // Optional, for the look ahead: up to limit headers peeked from address
    // on (each at resolve of its address, without side effects), an empty node's link
    // followed to the next, stopping after a node with words or an empty
    // node that ends the list, or before a header that cannot be read.
    // Returns how many were read, the last one in *last.
    uint32_t (*peek_run)(uint64_t ctx, uint32_t address, uint32_t limit, uint32_t *last);
    // Optional, with take_header: a run of empty nodes taken in one call.
    // From address on, up to limit headers, each read at resolve of its
    // address, empty and not the list's end, and taken as take_header
    // would take it (the node emitted), the link of each followed to the
    // next. It stops before any other header, and takes none where the
    // table cannot take them so; it must not end the walk. Returns how many
    // were taken, the last one's link in *next.
    uint32_t (*take_empty_run)(uint64_t ctx, uint32_t address, uint32_t limit, uint32_t *next);
    // Optional, with emit_words: the run of n words from address on handed
    // on as read_words and emit_words would hand it, in one call that reads
    // the words where they lie. Returns 0, having done nothing, where it
    // cannot (the two calls are made instead).
    int (*emit_run)(uint64_t ctx, uint32_t address, uint32_t n);
} GpuLinkedListOps;

void dma_gpu_ll_start(GpuLinkedListWalk *walk, uint32_t head, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuLinkedListWalk *walk);
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk *walk);
// Cycles to the step that may end the walk, found by reading headers ahead
// with peek (side-effect free; 0 when a word cannot be read so): every step
// before it only hands words on. Where a header cannot be read, or beyond
// max_steps steps, the answer is that step (nearer than the end, never
// later); at least the next step's distance.
uint32_t dma_gpu_ll_cycles_to_end(const GpuLinkedListWalk *walk, const GpuLinkedListOps *ops, uint64_t ctx,
                                  int (*peek)(uint32_t address, uint32_t *word), uint32_t max_steps);
void dma_gpu_ll_advance(GpuLinkedListWalk *walk, uint32_t cycles, const GpuLinkedListOps *ops, uint64_t ctx);

#ifdef __cplusplus
}
#endif
