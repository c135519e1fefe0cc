#pragma once
// The seven-channel DMA controller at 0x1F801080-0x1F8010FF: channel and
// global registers, the three timing models (moved at once, paced as the
// device is ready, or walked as a GPU linked list while the CPU is held),
// completion flags and interrupt 3, the shared DMA context the memory
// accessors read, and the 253-byte save-state section.

#include <stdint.h>

#include "devices/dma_gpu_ll.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_SNAPSHOT_BYTES 253
#define DMA_DPCR_RESET 0x07654321u

// Shared DMA context (read by the guest memory accessors).
extern uint32_t g_dma_cur_ch;  // channel being served; 0xFFFFFFFF (-1) when none
extern int32_t g_dma_exec_depth;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t byte_mask);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
uint32_t dma_cycles_to_internal_event(void);
// The one effect a search of the next event used to have, on its own: with
// a CD-ROM transfer to RAM running and the drive's FIFO drained, the next
// buffered sector is loaded into the FIFO. Returns 1 when it was.
int dma_search_prime(void);

int dma_cdrom_transfer_active(void);
int dma_gpu_linked_list_active(void);
int dma_host_cdrom_write(uint32_t address, const uint8_t *bytes, uint32_t length, int32_t lba);

int dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t *dst);
int dma_snapshot_read(const uint8_t *src, int size);

// Debug views.
typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t active, remaining_words, cycles_accum;
} DmaDebugChannel;
typedef struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;
    DmaDebugChannel ch[7];
} DmaDebugState;

typedef struct GpuOtCancelRecord {
    uint32_t pc, chcr, nodes, words, cycles, polls;
} GpuOtCancelRecord;
typedef struct GpuOtStats {
    uint64_t starts;
    uint64_t starts_dropped;
    uint64_t completes;
    uint64_t cancels;
    uint32_t nodes_last, nodes_max;
    uint32_t words_last, words_max;
    uint64_t cycles_last, cycles_max;
    uint8_t active;
    uint64_t reads_total;
    uint64_t reads_in_walk;
    uint32_t initiator_pc;
    uint32_t cancel_ring_count;
    GpuOtCancelRecord cancel_ring[8];
} GpuOtStats;

typedef struct GpuHoldStats {
    uint64_t count, held_cycles, host_us, words, steps;
    uint64_t exc_count, exc_held_cycles, exc_host_us;
} GpuHoldStats;
typedef struct GpuHoldRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t held_cycles;
    uint32_t words;
    uint32_t steps;
    uint32_t host_us;
    uint32_t frame;
    uint32_t kick_pc;
    uint32_t madr;
    uint8_t in_exc;
    uint8_t still_active;
} GpuHoldRecord;
#define GPU_HOLD_RING 4096u

// Trace of starts ('S'), completions ('C') and DICR writes ('W').
typedef struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    int32_t channel;  // -1 for DICR writes
    uint32_t words;   // starts only
    uint32_t reg_addr;
    uint32_t value;
    uint32_t byte_mask;
    uint32_t madr, bcr, chcr;
    uint32_t dpcr;
    uint32_t dicr_before, dicr_after;
    uint32_t i_stat_before, i_stat_after;
    uint32_t func;
    uint32_t store_pc;
} DmaTraceEntry;
#define DMA_TRACE_ENTRIES 16384u

// One CD-ROM DMA transfer as captured from its start to its end or cancel.
typedef struct CdromDmaHistoryEntry {
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t start_addr, end_addr;
    uint32_t requested_words, moved_words;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t i_stat_start, i_stat_end;
    uint32_t func, pc;
    int32_t lba, sector_size, sector_read_pos_start, sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start, sector_available_end;
    uint8_t completed;
    uint8_t first_count, last_count;
    uint32_t first_words[16];
    uint32_t last_words[16];  // oldest first
} CdromDmaHistoryEntry;
#define CDROM_DMA_HISTORY_ENTRIES 8192u

uint64_t dma_debug_get_trace(const DmaTraceEntry **ring);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryEntry **ring);
void dma_debug_clear_cdrom_history(void);

uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void);
void dma_debug_get_state(DmaDebugState *out);
GpuOtStats *dma_debug_get_gpu_ot_stats(GpuOtStats *out);
void dma_debug_get_gpu_hold(GpuHoldStats *out, const GpuHoldRecord **ring);
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t index, int32_t *lba, uint32_t *dest, uint32_t *size);

#ifdef __cplusplus
}
#endif
