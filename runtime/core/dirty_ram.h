#pragma once
// Dirty-RAM text tracking: which RAM pages hold code that must not run as
// translated code, a reference image of the translated game text against
// which stores are compared, kernel blessing (the kernel the BIOS copies to
// low RAM runs natively while it still matches the ROM), the overlay watch
// with its page generations, and the interpreter's execution evidence.
// Addresses are physical RAM addresses; pages are 4 KiB; every bitmap covers
// 8 MiB (2048 pages, page p at bit p & 31 of word p >> 5).

#include <stdint.h>

#include "psx_dispatch.h"
#include "psx_store.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t dirty_ram_bitmap[64];
extern uint32_t g_dirty_ram_code_gen;
// With g_dirty_ram_code_gen, the epoch of a yes from the intact-text memo.
extern uint32_t g_text_native_gen;
extern uint32_t text_modified_bitmap[64];
extern uint32_t text_diverged_bitmap[64];
extern const uint8_t *text_ref_image;
extern uint32_t text_ref_lo, text_ref_hi;
extern uint32_t g_text_diverged_pages;
extern uint64_t g_text_native_blocked;
extern uint64_t g_text_exact_mismatches;
extern uint32_t g_text_exact_last_range_lo, g_text_exact_last_range_len, g_text_exact_last_mismatch,
    g_text_exact_last_live, g_text_exact_last_ref;
extern uint32_t overlay_page_gen[2048];

// Execution evidence of the interpreter: one bit per page
// (g_dirty_ram_exec_page_bitmap, beside the other page bitmaps that stores
// test, in psx_store.h), one bit per instruction word (word index = physical
// address >> 7, bit (pc >> 2) & 31).
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536];
// Per page: how many times a store cleared its execution evidence (the
// interpreter's decoded blocks of the page are stale after it).
extern uint32_t g_dirty_ram_exec_page_gen[2048];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

// Layout of the game in RAM, set once by the host at bring-up.
extern uint32_t g_text_image_lo;         // physical start of the text image (0x10000 until set)
extern uint32_t g_overlay_region_floor;  // first physical address of the overlay region (0x98000 until set)
// Their values before any game is described.
#define PSX_TEXT_IMAGE_LO_DEFAULT 0x10000u
#define PSX_OVERLAY_REGION_FLOOR_DEFAULT 0x98000u

typedef struct KernelBlessStats {
    uint64_t body_count;
    uint64_t verified;
    uint64_t mismatched;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
    uint64_t patch_ranges;
    uint64_t patch_skips;
} KernelBlessStats;

typedef struct DirtyRamExactMismatch {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t mismatch;
    uint32_t live;
    uint32_t ref;
} DirtyRamExactMismatch;

int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_text_native_ok_ranges_from(const GameCodeRange *ranges, uint32_t count, uint32_t unused);
int dirty_ram_text_native_ok_ranges(const GameCodeRange *ranges, uint32_t count);
// dirty_ram_text_native_ok_ranges_from with a caller's memo slot (0 at
// first): a yes is remembered until a page turns dirty or translated text
// is changed.
int dirty_ram_text_native_ok_ranges_memo(const GameCodeRange *ranges, uint32_t count, uint64_t *memo);
// The code ranges of the registered game tables: only a store that changes a
// word inside one of them can turn a remembered yes into a no, so stores to
// the data that shares the text image leave the memos alone.
void dirty_ram_set_code_ranges(const GameCodeRange *ranges, uint32_t count);
// The reference image is registered through dirty_ram_register_text_image
// (psx_dispatch.h, beside the table registration).
int dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_text_bless(uint32_t lo, const uint8_t *bytes, uint32_t len);
void dirty_ram_text_guard_resync_after_restore(void);
void dirty_ram_mark_executable_range(uint32_t lo, uint32_t len);
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count);
uint32_t dirty_ram_get_bitmap_word_count(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_pages(void);
uint64_t dirty_ram_text_native_blocked(void);
void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamExactMismatch *last);
void dirty_ram_dispatch_evidence_clear(uint32_t first, uint32_t count);
void dirty_ram_reset_for_boot(void);
// Forgets the cached PSX_FORCE_INTERP / PSX_SHELLWIN_INTERP switches so the
// next use reads the environment again.
void dirty_ram_switches_forget(void);
// PSX_FORCE_INTERP: no game text passes as native, so none runs translated.
int dirty_ram_force_interp(void);

int psx_kernel_bless_dispatchable(uint32_t phys);
void psx_kernel_bless_note_range(uint32_t lo, uint32_t len);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_stats(KernelBlessStats *out);
// Resets every verdict to unknown; returns how many were not unknown.
uint32_t psx_kernel_bless_invalidate_all(int count_them);
// A store into the kernel area: invalidates the bodies that contain it.
void psx_kernel_bless_note_store(uint32_t phys);

void overlay_watch_set_range(uint32_t lo, uint32_t len);
void overlay_watch_clear_range(uint32_t lo, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t lo, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);
void memory_clear_low_boot_scratch(void);

// Store side of the tracking, called by the raw RAM store before the bytes
// change (off = physical RAM offset, already masked).
void dirty_ram_note_store_slow(uint32_t off, uint32_t width, uint32_t value);
static inline int dirty_ram_store_needs_note(uint32_t off, uint32_t width) {
    return off < 0x10000u || (text_ref_image && off >= text_ref_lo && off + width <= text_ref_hi) ||
           ((g_dirty_ram_exec_page_bitmap[(off >> 17) & 63] | overlay_watch_bitmap[(off >> 17) & 63]) >>
                ((off >> 12) & 31) &
            1u);
}
// dirty_ram_store_may_need_note (psx_store.h) asks the same question of
// whole pages: true for every store the test above answers true for, and for
// a store beside the reference image in one of its end pages too.

#ifdef __cplusplus
}
#endif
