#pragma once
// Registers the memory map keeps inside the I/O window, the register
// routing's counters and the interrupt-mask trace.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t mem_ctrl[16];  // 0x1F801000-0x1F80103F
extern uint32_t ram_size_reg;  // 0x1F801060
extern uint32_t i_stat;        // 0x1F801070, 11 bits used
extern uint32_t i_mask;        // 0x1F801074, 11 bits used

extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint32_t g_shadow_mmio_watch;
extern uint64_t g_vblank_ack_count;

typedef struct PsxImaskTraceEntry {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;
    uint32_t store_pc;
    uint8_t width_bits;
    uint8_t bit7_set;
    uint8_t bit7_cleared;
    uint8_t in_exception;
} PsxImaskTraceEntry;

#define PSX_IMASK_TRACE_LEN 4096u

// Register read of the I/O window (physical address, width in bytes). The
// value is returned unmasked; callers keep the bytes of their width.
uint32_t mmio_read(uint32_t address, uint32_t bytes);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint32_t width_bits);
const PsxImaskTraceEntry *memory_get_imask_trace(uint32_t *index_out, uint32_t *count_out);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

// Clears mem_ctrl, ram_size_reg, i_stat and i_mask (each boot).
void io_registers_reset(void);

// True when the store at pc is still the relocated copy of the retail
// SCPH-1001 ROM instruction at rom_address.
int scph1001_relocated_store(uint32_t pc, uint32_t rom_address);

#ifdef __cplusplus
}
#endif
