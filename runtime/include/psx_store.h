#pragma once
// The plain guest store: what a store into main RAM needs to know to skip the
// full store path, shared by that path and by the inline stores of translated
// code. A plain store only counts itself and changes its bytes; every store
// that something watches, redirects or filters takes the full path.

#include <stdint.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

// Everything rarely switched that acts on a guest store, in one word: the
// overlay's pending-cycle flush, the render pass, load/store record or
// replay, data-shard recording, the last-store tracker and the RAM-store
// observers of the debug hooks. Zero when none of them is on. The code that
// switches one of them calls psx_store_gate_refresh after the change
// (core_debug_hooks_changed does it for the observers).
extern uint32_t g_psx_store_gate;
void psx_store_gate_refresh(void);

// The backing store of main RAM (what g_psx_ram points at once booted) and
// the guest status register the stores test for the isolated cache (a word
// that stays 0 while no CPU is bound; never null).
extern uint8_t g_psx_ram_backing[PSX_RAM_BACKING_BYTES];
extern uint32_t *g_psx_sr_ptr;
#define PSX_SR_ISC (1u << 16)

// The page bitmaps of the dirty-RAM tracking that a store may have to feed
// (8 MiB, 2048 pages of 4 KiB: page p at bit p & 31 of word p >> 5): pages
// the interpreter ran code from, pages the overlay loader watches, and pages
// the reference text image covers in part or in whole.
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
extern uint32_t overlay_watch_bitmap[64];
extern uint32_t text_ref_page_bitmap[64];

// Whether a store at RAM offset off (already masked) may have to be noted by
// the dirty-RAM tracking: the kernel area below 0x10000, and every page one
// of the bitmaps above marks.
static inline int dirty_ram_store_may_need_note(uint32_t off) {
    const uint32_t w = (off >> 17) & 63;
    return off < 0x10000u ||
           ((g_dirty_ram_exec_page_bitmap[w] | overlay_watch_bitmap[w] | text_ref_page_bitmap[w]) >>
                ((off >> 12) & 31) &
            1u);
}

// The one RAM word whose word stores fill the watched-word ring.
#define PSX_D44_WORD 0x00079D44u

// Whether a store of `bytes` of value at RAM offset off (masked, the whole
// access inside RAM) is plain once the store gate is clear: none of the word
// filters or the watched-word ring can take a word store of it (the filters
// only act on the value 0x2000 or inside the kernel area), and the
// dirty-RAM tracking has nothing to note.
static inline __attribute__((always_inline)) int psx_ram_store_plain(uint32_t off, uint32_t value,
                                                                     uint32_t bytes) {
    if (bytes == 4 && __builtin_expect(value == 0x2000u || off == PSX_D44_WORD, 0)) return 0;
    return !__builtin_expect(dirty_ram_store_may_need_note(off), 0);
}

// A guest store by translated code of `bytes` at an address aligned to them
// (the translated code raised the address error otherwise): made here when
// the CPU's callback is still the memory map's own and the store is plain;
// no store gate, DMA transfer, host store or isolated cache; an address in
// main RAM; else through the callback.
static inline __attribute__((always_inline)) int psx_store_inline_ok(uint32_t address, uint32_t value,
                                                                     uint32_t bytes) {
    if (__builtin_expect((g_psx_store_gate | (uint32_t)(g_dma_exec_depth | g_host_store_depth) |
                          (*g_psx_sr_ptr & PSX_SR_ISC)) != 0,
                         0))
        return 0;
    if (__builtin_expect(address >= 0xC0000000u || (address & 0x1F800000u) != 0, 0)) return 0;
    return psx_ram_store_plain(address & g_psx_ram_mask, value, bytes);
}

static inline __attribute__((always_inline)) void psx_store_word(CPUState *cpu, uint32_t address,
                                                                 uint32_t value) {
    if (__builtin_expect(cpu->write32 == psx_write_word && psx_store_inline_ok(address, value, 4), 1)) {
        ++g_guest_store_count;
        memcpy(g_psx_ram_backing + (address & g_psx_ram_mask), &value, 4);
        return;
    }
    cpu->write32(address, value);
}

static inline __attribute__((always_inline)) void psx_store_half(CPUState *cpu, uint32_t address,
                                                                 uint32_t value) {
    if (__builtin_expect(cpu->write16 == psx_write_half && psx_store_inline_ok(address, value, 2), 1)) {
        const uint16_t v = (uint16_t)value;
        ++g_guest_store_count;
        memcpy(g_psx_ram_backing + (address & g_psx_ram_mask), &v, 2);
        return;
    }
    cpu->write16(address, value);
}

static inline __attribute__((always_inline)) void psx_store_byte(CPUState *cpu, uint32_t address,
                                                                 uint32_t value) {
    if (__builtin_expect(cpu->write8 == psx_write_byte && psx_store_inline_ok(address, value, 1), 1)) {
        ++g_guest_store_count;
        g_psx_ram_backing[address & g_psx_ram_mask] = (uint8_t)value;
        return;
    }
    cpu->write8(address, value);
}

#ifdef __cplusplus
}
#endif
