#pragma once
// Guest memory accessors: the bus every guest load and store goes through.
// The six read/write accessors are what CPUState's callbacks point at.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Main RAM of the current boot (always 8 MiB of backing store; only
// g_psx_ram_size bytes are addressable, mirrored through g_psx_ram_mask).
extern uint8_t *g_psx_ram;
extern uint32_t g_psx_ram_mask;  // 0x1FFFFF (2 MiB) or 0x7FFFFF (8 MiB)
extern uint32_t g_psx_ram_size;  // 0x200000 or 0x800000

#define PSX_RAM_BACKING_BYTES 0x800000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_BYTES 524288u
#define PSX_CACHE_CTRL_ADDR 0xFFFE0130u

// Guest loads and stores (the CPUState callbacks).
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

// The store itself, without the record/replay and data-shard wrapper steps.
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

// A store made while the status register isolates the cache.
void isc_store(uint32_t address, uint32_t value, uint32_t bytes);

// Stores made by host code (devices, mods, debug tools) for the guest.
// They reach memory even while the cache is isolated.
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);

uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

// Side-effect-free aligned word read of RAM, scratchpad and BIOS only.
// Returns 1 and stores the word through out (when given), else 0.
int psx_peek_word(uint32_t address, uint32_t *out);
// The 32-bit map read without the shadow and data-shard hooks.
uint32_t psx_peek_word_untraced(uint32_t address);
// 1 when a guest store of the low `width` bytes (1, 2 or 4) of value at
// address would leave every memory and register as it is and feed no
// observer (idle skipping leaves such stores out of skipped iterations).
int psx_store_changes_nothing(uint32_t address, uint32_t value, uint32_t width);

// GPU DMA / packet address folding (mod GPU-DMA arena addresses are kept).
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
uint32_t psx_gpu_packet_key(uint32_t address);
// The GPU DMA's reads of its list, many at once: word k of a run at
// addresses[k] = psx_mod_gpu_dma_resolve_address(address + 4k), read as
// psx_read_word reads it, in that order (what n resolves and reads give).
void psx_gpu_dma_read_words(uint32_t address, uint32_t n, uint32_t *addresses, uint32_t *words);
// The same run as it lies in RAM, when its n words are n consecutive RAM
// words read plainly (no load hook or read watch on, nothing in the mods'
// arena, no wrap): a pointer to word 0, whose resolved address goes to
// *first. Null otherwise, where the run is read word by word.
const uint32_t *psx_gpu_dma_ram_run(uint32_t address, uint32_t n, uint32_t *first);
// A DMA channel's block of n words read from RAM: word k at addresses[k],
// each address the last plus step within mask (a RAM address mask), read as
// psx_read_word reads it with g_dma_cur_madr at that address; returns the
// address after the block.
uint32_t psx_dma_read_ram_block(uint32_t address, uint32_t step, uint32_t mask, uint32_t n,
                                uint32_t *addresses, uint32_t *words);
// Its block of n words written to RAM from the same addresses, each as
// psx_write_word writes it with g_dma_cur_madr at its address; returns the
// address after the block.
uint32_t psx_dma_write_ram_block(uint32_t address, uint32_t step, uint32_t mask, uint32_t n,
                                 const uint32_t *words);

uint8_t *memory_get_ram_ptr(void);
uint8_t *memory_get_scratchpad_ptr(void);
const uint8_t *memory_get_bios_ptr(void);
uint32_t memory_get_bios_checksum(void);
uint32_t memory_get_cache_ctrl(void);
void memory_set_sr_ptr(uint32_t *sr);
uint32_t memory_get_sr(void);

// Boots the memory map: applies the RAM size request, clears RAM, the
// scratchpad and the registers the map keeps, and loads the BIOS image.
// Returns 0 on success; on failure returns -1 and leaves the message the
// host prints (ending in a newline) in memory_init_error().
int memory_init(const char *bios_path);
const char *memory_init_error(void);

// Flags other components set and the accessors (and the inline RAM load
// path of translated code) only read.
extern int32_t g_ls_mode;           // load/store shadow: 0 off, 1 record, 2 replay
extern int32_t g_ls_replay_active;  // load/store replay running
extern int32_t g_ls_suppress_record;
extern int32_t g_ds_recording;           // data-shard recording on
extern int32_t g_ram_read_watch_active;  // debug RAM read watch on
extern int32_t g_dma_exec_depth;         // > 0 while DMA moves data
extern uint32_t g_dma_initiator_pc;
extern int32_t g_psx_render_pass_active;
extern void (*g_overlay_flush_pending_cycles)(void);
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;

// Wrapper state read by the accessors.
extern int32_t g_host_store_depth;  // > 0 while a host store runs
extern int32_t g_psx_track_last_store;

// Diagnostic counters (only grow).
extern uint64_t g_guest_store_count;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint32_t g_guest_last_store_addr;
extern uint32_t g_guest_last_store_val;

// Ring of word stores to physical 0x00079D44 (32 entries, 40 bytes each).
typedef struct PsxD44Entry {
    uint64_t seq;
    uint32_t value;
    uint32_t old_value;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxD44Entry;
extern PsxD44Entry g_d44_ring[32];
extern uint64_t g_d44_seq;

#ifdef __cplusplus
}
#endif
