#pragma once
// Inline helpers compiled into translated code (and the interpreter):
// block charges, RAM loads that bypass the callbacks, the instruction step
// with its load-overlap credit, the timed word load and the unaligned stores
// (the plain RAM stores are in psx_store.h).

#include <stdint.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_cycles.h"
#include "psx_memory.h"
#include "psx_store.h"

#ifdef __cplusplus
extern "C" {
#endif

// Guest address of the translated function entered last (game code: KSEG0
// form on entry from its start; BIOS code: physical form on every entry).
extern uint32_t g_psx_last_fn_entry;

// Load-timing switch and the slow timed load (the memory-timing model).
// g_psx_load_delay holds the switch once read (-1 before): while load timing
// is on the timed loads test it inline; before the first read, or with the
// timing off, they ask psx_load_delay_enabled.
extern int32_t g_psx_load_delay;
int psx_load_delay_enabled(void);
static inline int psx_load_delay_on(void) {
    return __builtin_expect(g_psx_load_delay > 0, 1) || psx_load_delay_enabled();
}
uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask);

// True when a load of `bytes` at address may read guest RAM directly: not
// KSEG2, no record/replay, data-shard recording, read watch or DMA running,
// inside the low 8 MiB of a segment, the whole access below the RAM mask,
// and RAM set up.
// Nonzero while record/replay, data-shard recording, a read watch or a DMA
// transfer must see every load.
static inline __attribute__((always_inline)) uint32_t psx_load_gates(void) {
    return (uint32_t)(g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active |
                      g_dma_exec_depth);
}
static inline __attribute__((always_inline)) int psx_native_span_ok(uint32_t address, uint32_t bytes) {
    uint32_t mask = g_psx_ram_mask;
    uint32_t off = address & mask & 0x1FFFFFFFu;
    return address <= 0xBFFFFFFFu && !psx_load_gates() && (address & 0x1F800000u) == 0 &&
           off <= mask - (bytes - 1) && g_psx_ram != 0;
}

static inline __attribute__((always_inline)) uint32_t psx_native_span_word(CPUState *cpu, uint32_t address) {
    if (__builtin_expect(psx_native_span_ok(address, 4), 1)) {
        uint32_t v;
        memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 4);
        return v;
    }
    return cpu->read32(address);
}

static inline __attribute__((always_inline)) uint32_t psx_native_span_half(CPUState *cpu, uint32_t address) {
    if (__builtin_expect(psx_native_span_ok(address, 2), 1)) {
        uint16_t v;
        memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 2);
        return v;
    }
    return cpu->read16(address);
}

static inline __attribute__((always_inline)) uint32_t psx_native_span_byte(CPUState *cpu, uint32_t address) {
    if (__builtin_expect(psx_native_span_ok(address, 1), 1)) return g_psx_ram[address & g_psx_ram_mask];
    return cpu->read8(address);
}

// What translated bodies read guest RAM with, from the backing store the
// memory map reads RAM from too. Their RAM stores are hidden from the
// compiler (psx_body_ram_store), so every such read is volatile: never
// merged with an earlier read, never moved across a store or a call.
static inline __attribute__((always_inline)) uint32_t psx_body_ram_load(uint32_t off, uint32_t bytes) {
#if PSX_BODY_HIDDEN_STORES
    uint32_t v;
    const uint8_t *p = g_psx_ram_backing + off;
    if (bytes == 4)
        __asm__ volatile("movl %1, %0" : "=r"(v) : "m"(*(const uint32_t *)p));
    else if (bytes == 2)
        __asm__ volatile("movzwl %1, %0" : "=r"(v) : "m"(*(const uint16_t *)p));
    else
        __asm__ volatile("movzbl %1, %0" : "=r"(v) : "m"(*p));
    return v;
#else
    uint32_t v = 0;
    memcpy(&v, g_psx_ram_backing + off, bytes);  // little-endian host
    return v;
#endif
}

// What the memory map's own RAM read acts on beyond reading the bytes: the
// load/store shadow, data-shard recording and the read watch. A replay or a
// DMA transfer alone leaves it a plain read, as it leaves a body's.
static inline __attribute__((always_inline)) uint32_t psx_body_load_gates(void) {
    return (uint32_t)(g_ls_mode | g_ds_recording | g_ram_read_watch_active);
}

// Whether a body's load of `bytes` at address may read the backing store
// directly, as the map's read would: none of the gates above, and an
// address that psx_body_off_ram lets through (aligned to `bytes`, so the
// access never runs past the RAM mask, one less than a power of two). One
// expression with no early exit, so that every load reads the gates before
// any branch and a body's later loads find them in host registers.
static inline __attribute__((always_inline)) int psx_body_span_ok(uint32_t address, uint32_t bytes) {
    return (psx_body_load_gates() | psx_body_off_ram(address, bytes)) == 0;
}

// A body's load of `bytes` at address into *v when it may read guest RAM
// directly (1); 0 leaves the load (its address error or its callback) to the
// body.
static inline __attribute__((always_inline)) int psx_body_load(uint32_t address, uint32_t bytes,
                                                               uint32_t *v) {
    if (__builtin_expect(psx_body_span_ok(address, bytes), 1)) {
        *v = psx_body_ram_load(address & g_psx_ram_mask, bytes);
        return 1;
    }
    return 0;
}

// A body's word load at an address aligned by construction.
static inline __attribute__((always_inline)) uint32_t psx_body_load_word(CPUState *cpu, uint32_t address) {
    uint32_t v;
    if (__builtin_expect(psx_body_load(address, 4, &v), 1)) return v;
    return cpu->read32(address);
}

// Times one instruction executed outside translated code.
static inline void psx_cyc_step(CPUState *cpu, uint32_t read_mask) {
    uint8_t *credit = &cpu->ld_credit[cpu->ld_slot];
    if (*credit)
        --*credit;
    else
        psx_cyc_charge(1);
    read_mask &= ~1u;
    while (read_mask) {
        cpu->ld_credit[__builtin_ctz(read_mask)] = 0;
        read_mask &= read_mask - 1;
    }
    uint8_t pending = cpu->ld_pending_reg;
    cpu->ld_credit[pending] = (uint8_t)cpu->ld_pending_value;
    cpu->ld_last_reg = pending;
    cpu->ld_slot |= pending & 31;
    cpu->ld_pending_reg = PSX_LD_NO_REG;
}

// Issue, retirement and cost of a timed RAM load into dest (fast path).
static inline void psx_cyc_timed_load_issue(CPUState *cpu, uint32_t dest, uint32_t read_mask) {
    uint8_t *credit = &cpu->ld_credit[cpu->ld_slot];
    if (*credit)
        --*credit;
    else
        psx_cyc_charge(1);
    if (read_mask == 0) {
        cpu->ld_credit[32] = 0;
    } else {
        while (read_mask) {
            cpu->ld_credit[__builtin_ctz(read_mask)] = 0;
            read_mask &= read_mask - 1;
        }
    }
    uint32_t j = cpu->ld_pending_reg;
    int was_pending = j < 32;
    if (j == dest) {
        cpu->ld_credit[0] = (uint8_t)cpu->ld_pending_value;
        j = 0;
    } else {
        cpu->ld_credit[j] = (uint8_t)cpu->ld_pending_value;
    }
    cpu->ld_last_reg = (uint8_t)j;
    cpu->ld_credit[cpu->ld_slot | (j & 31)] = 0;
    cpu->ld_slot = 0;
    cpu->ld_pending_reg = PSX_LD_NO_REG;
    psx_cyc_charge(was_pending ? 5 : 7);
    cpu->ld_pending_reg = (uint8_t)dest;
    cpu->ld_pending_value = 5;
}

static inline int psx_cyc_timed_fast_ok(uint32_t address) {
    return address <= 0xBFFFFFFFu && !(g_ls_mode | g_ds_recording) && (address & 0x1F800000u) == 0 &&
           (address & g_psx_ram_mask) <= g_psx_ram_mask - 3 && g_psx_ram != 0;
}

// Timed word load (LW in functions translated with load timing).
static inline uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t read_mask) {
    if (!psx_load_delay_on()) return psx_native_span_word(cpu, address);
    if (!psx_cyc_timed_fast_ok(address)) return psx_cyc_load_word_slow(cpu, address, dest, read_mask);
    psx_cyc_timed_load_issue(cpu, dest, read_mask);
    uint32_t v;
    memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 4);
    return v;
}

// LWR: merges the aligned word into the old register value.
static inline uint32_t psx_lwr_merge(uint32_t word, uint32_t old, uint32_t offset) {
    switch (offset & 3) {
        case 0:
            return word;
        case 1:
            return (word >> 8) | (old & 0xFF000000u);
        case 2:
            return (word >> 16) | (old & 0xFFFF0000u);
        default:
            return (old & 0xFFFFFF00u) | (word >> 24);
    }
}

static inline uint32_t psx_lwr(CPUState *cpu, uint32_t address, uint32_t old, uint32_t dest,
                               uint32_t read_mask) {
    return psx_lwr_merge(psx_cyc_load_word(cpu, address & ~3u, dest, read_mask), old, address);
}

// SWL/SWR: read the aligned word, merge little-endian, write it back.
static inline void psx_swl(CPUState *cpu, uint32_t address, uint32_t value) {
    uint32_t aligned = address & ~3u;
    uint32_t old = cpu->read32(aligned);
    uint32_t merged;
    switch (address & 3) {
        case 0:
            merged = (value >> 24) | (old & 0xFFFFFF00u);
            break;
        case 1:
            merged = (value >> 16) | (old & 0xFFFF0000u);
            break;
        case 2:
            merged = (value >> 8) | (old & 0xFF000000u);
            break;
        default:
            merged = value;
            break;
    }
    cpu->write32(aligned, merged);
}

static inline void psx_swr(CPUState *cpu, uint32_t address, uint32_t value) {
    uint32_t aligned = address & ~3u;
    uint32_t old = cpu->read32(aligned);
    uint32_t merged;
    switch (address & 3) {
        case 0:
            merged = value;
            break;
        case 1:
            merged = (value << 8) | (old & 0x000000FFu);
            break;
        case 2:
            merged = (value << 16) | (old & 0x0000FFFFu);
            break;
        default:
            merged = (value << 24) | (old & 0x00FFFFFFu);
            break;
    }
    cpu->write32(aligned, merged);
}

#ifdef __cplusplus
}
#endif
