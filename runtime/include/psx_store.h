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

// One byte per page, nonzero for every page a store into which the dirty-RAM
// tracking may have to note: the kernel area below 0x10000 (always) and every
// page one of the bitmaps above marks. Whoever sets a bit in one of them sets
// the page's byte too (the tracking's own range operations do); a byte left
// set after the bits are cleared only sends stores to the full path.
extern uint8_t g_ram_store_note_pages[2048];

// Whether a store at RAM offset off (already masked) may have to be noted by
// the dirty-RAM tracking.
static inline __attribute__((always_inline)) int dirty_ram_store_may_need_note(uint32_t off) {
    return g_ram_store_note_pages[(off >> 12) & 2047];
}

// The one RAM word whose word stores fill the watched-word ring.
#define PSX_D44_WORD 0x00079D44u

// The one word value a word filter acts on outside the kernel area.
#define PSX_FILTERED_WORD_VALUE 0x00002000u

// Whether a word filter or the watched-word ring may take a store of `bytes`
// of value at RAM offset off. The DMA block store (plain_block_store) asks
// the same of a whole block: keep the two in step.
static inline __attribute__((always_inline)) int psx_ram_store_filtered(uint32_t off, uint32_t value,
                                                                        uint32_t bytes) {
    return bytes == 4 && __builtin_expect(value == PSX_FILTERED_WORD_VALUE || off == PSX_D44_WORD, 0);
}
// Whether a store of `bytes` of value at RAM offset off (masked, the whole
// access inside RAM) is plain once the store gate is clear: none of the word
// filters or the watched-word ring can take a word store of it (the filters
// only act on PSX_FILTERED_WORD_VALUE or inside the kernel area), and the
// dirty-RAM tracking has nothing to note.
static inline __attribute__((always_inline)) int psx_ram_store_plain(uint32_t off, uint32_t value,
                                                                     uint32_t bytes) {
    if (psx_ram_store_filtered(off, value, bytes)) return 0;
    return !__builtin_expect(dirty_ram_store_may_need_note(off), 0);
}

// Where a guest store by translated code may be made without the CPU's
// callback once that callback is known to be the memory map's own.
enum { PSX_STORE_CALLBACK = 0, PSX_STORE_RAM = 1, PSX_STORE_REGISTER = 2 };

// The route of a store of `bytes` at an address aligned to them (the
// translated code raised the address error otherwise): with no store gate,
// DMA transfer, host store or isolated cache, a plain store into main RAM is
// made inline and a store into the device register window goes straight to
// the register, as the map's own store would make them; anything else takes
// the callback.
// Nonzero while a store gate, a DMA transfer, a host store or the isolated
// cache sends every store the callback's way.
static inline __attribute__((always_inline)) uint32_t psx_store_gates(void) {
    return g_psx_store_gate | (uint32_t)(g_dma_exec_depth | g_host_store_depth) |
           (*g_psx_sr_ptr & PSX_SR_ISC);
}
static inline __attribute__((always_inline)) int psx_store_route(uint32_t address, uint32_t value,
                                                                 uint32_t bytes) {
    if (__builtin_expect(psx_store_gates() != 0, 0)) return PSX_STORE_CALLBACK;
    if (__builtin_expect(address >= 0xC0000000u, 0)) return PSX_STORE_CALLBACK;
    if (__builtin_expect((address & 0x1F800000u) == 0, 1))
        return psx_ram_store_plain(address & g_psx_ram_mask, value, bytes) ? PSX_STORE_RAM
                                                                           : PSX_STORE_CALLBACK;
    return (address & 0x1FFFFFFFu) - 0x1F801000u < 0x3000u ? PSX_STORE_REGISTER : PSX_STORE_CALLBACK;
}

// The counted store into the device register window at physical p.
void psx_register_store_word(uint32_t p, uint32_t value);
void psx_register_store_half(uint32_t p, uint32_t value);
void psx_register_store_byte(uint32_t p, uint32_t value);

// A store of `bytes` (the low bytes of value) through the CPU record's
// callback, or by the route above once that callback is the map's own
// (own); reg is the map's counted register store of that width.
static inline __attribute__((always_inline)) void psx_store_sized(uint32_t address, uint32_t value,
                                                                  uint32_t bytes, PsxWriteFn callback,
                                                                  PsxWriteFn own, PsxWriteFn reg) {
    const int route = callback == own ? psx_store_route(address, value, bytes) : PSX_STORE_CALLBACK;
    if (__builtin_expect(route == PSX_STORE_RAM, 1)) {
        ++g_guest_store_count;
        memcpy(g_psx_ram_backing + (address & g_psx_ram_mask), &value, bytes);  // little-endian low bytes
    } else if (route == PSX_STORE_REGISTER) {
        reg(address & 0x1FFFFFFFu, value);
    } else {
        callback(address, value);
    }
}

static inline __attribute__((always_inline)) void psx_store_word(CPUState *cpu, uint32_t address,
                                                                 uint32_t value) {
    psx_store_sized(address, value, 4, cpu->write32, psx_write_word, psx_register_store_word);
}
static inline __attribute__((always_inline)) void psx_store_half(CPUState *cpu, uint32_t address,
                                                                 uint32_t value) {
    psx_store_sized(address, value, 2, cpu->write16, psx_write_half, psx_register_store_half);
}
static inline __attribute__((always_inline)) void psx_store_byte(CPUState *cpu, uint32_t address,
                                                                 uint32_t value) {
    psx_store_sized(address, value, 1, cpu->write8, psx_write_byte, psx_register_store_byte);
}

// Translated bodies make their RAM stores, their register writes and the
// note of the storing instruction by instructions the compiler does not see
// as stores (on x86-64 ELF hosts; elsewhere as plain stores).
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#define PSX_BODY_HIDDEN_STORES 1
#else
#define PSX_BODY_HIDDEN_STORES 0
#endif

// At the start of every translated body: the body counts, for whatever
// analyses it from outside (a caller in the same file), as one that may
// store anywhere, as its hidden stores do.
#define PSX_BODY_STORES_ANYWHERE() __asm__ volatile("" : : : "memory")

// g_debug_last_store_pc = pc (a constant), as a translated body notes it
// before each store.
#if PSX_BODY_HIDDEN_STORES
#define PSX_BODY_NOTE_STORE_PC(pc) __asm__ volatile("movl %0, g_debug_last_store_pc(%%rip)" : : "i"(pc))
#else
#define PSX_BODY_NOTE_STORE_PC(pc) (g_debug_last_store_pc = (pc))
#endif

// The plain store of `bytes` (the low bytes of value) into main RAM at off
// (masked) as translated bodies make it: an instruction the compiler does
// not see as a store, so that what the body read before (gates, clock,
// cycle words) stays in host registers across it. Such a body reads guest
// RAM only through psx_body_ram_load and calls, which stay after the store
// (volatile statements keep their order with each other and with calls).
static inline __attribute__((always_inline)) void psx_body_ram_store(uint32_t off, uint32_t value,
                                                                     uint32_t bytes) {
#if PSX_BODY_HIDDEN_STORES
    const uint64_t i = off;
    if (bytes == 4)
        __asm__ volatile("movl %1, (%0,%2)" : : "r"(g_psx_ram_backing), "r"(value), "r"(i));
    else if (bytes == 2)
        __asm__ volatile("movw %w1, (%0,%2)" : : "r"(g_psx_ram_backing), "r"(value), "r"(i));
    else
        __asm__ volatile("movb %b1, (%0,%2)" : : "r"(g_psx_ram_backing), "r"(value), "r"(i));
#else
    memcpy(g_psx_ram_backing + off, &value, bytes);  // little-endian low bytes
#endif
}

// Zero when an access of `bytes` at address is aligned to them and reaches
// main RAM through KSEG0, KSEG1 or one of KUSEG's two lower 512 MiB windows
// (0x00000000, 0x20000000); nonzero otherwise. One mask: bit 30 is set in
// KSEG2 and in KUSEG's two upper windows, whose RAM accesses (which games
// do not make) take the full route as misaligned ones do.
static inline __attribute__((always_inline)) uint32_t psx_body_off_ram(uint32_t address, uint32_t bytes) {
    return address & (0x5F800000u | (bytes - 1));
}

// A translated body's store that is not the plain RAM store below: the
// whole route, out of line.
static inline __attribute__((noinline, cold)) void psx_body_store_slow(CPUState *cpu, uint32_t address,
                                                                       uint32_t value, uint32_t bytes) {
    if (bytes == 4)
        psx_store_word(cpu, address, value);
    else if (bytes == 2)
        psx_store_half(cpu, address, value);
    else
        psx_store_byte(cpu, address, value);
}

// A translated body's plain RAM store: made, by psx_body_ram_store, when the
// CPU record's callback is the map's own and psx_store_route would take the
// RAM route with a plain store of an address aligned to `bytes`, and then 1;
// else nothing is done and the answer is 0 (the body raises the address
// error or calls psx_body_store_slow). Every test is made with no early exit
// and one branch, so that each store reads the gates before any branch and
// a body's later stores find them in host registers.
static inline __attribute__((always_inline)) int psx_body_store(CPUState *cpu, uint32_t address,
                                                                uint32_t value, uint32_t bytes) {
    PsxWriteFn callback = bytes == 4 ? cpu->write32 : bytes == 2 ? cpu->write16 : cpu->write8;
    PsxWriteFn own = bytes == 4 ? psx_write_word : bytes == 2 ? psx_write_half : psx_write_byte;
    const uint32_t off = address & g_psx_ram_mask;
    if (off >= PSX_RAM_BACKING_BYTES) __builtin_unreachable();  // the mask never reaches past the backing
    uint32_t off_path = psx_store_gates() | (uint32_t)(callback != own) | psx_body_off_ram(address, bytes) |
                        (uint32_t)dirty_ram_store_may_need_note(off);
    if (__builtin_expect(off_path != 0, 0)) return 0;
    if (psx_ram_store_filtered(off, value, bytes)) return 0;
    ++g_guest_store_count;
    psx_body_ram_store(off, value, bytes);
    return 1;
}

// A body's word store at an address aligned by construction.
static inline __attribute__((always_inline)) void psx_body_store_word(CPUState *cpu, uint32_t address,
                                                                      uint32_t value) {
    if (__builtin_expect(!psx_body_store(cpu, address, value, 4), 0))
        psx_body_store_slow(cpu, address, value, 4);
}

#ifdef __cplusplus
}
#endif
