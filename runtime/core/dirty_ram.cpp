// Dirty-RAM text tracking: the dirty page bitmap, the reference image of the
// translated game text with its modified/diverged pages, the overlay watch,
// and the clearing of the interpreter's execution evidence.

#include "core/dirty_ram.h"

#include <cstdlib>
#include <cstring>

#include "core/exec_neighbours.h"
#include "core/interp_blocks.h"
#include "psx_memory.h"

namespace {

// Both switches hold -1 until first used, then 0 or 1, so the environment is read once and not on
// every query. dirty_ram_switches_forget and dirty_ram_reset_for_boot put them back to -1.
int s_force_interp = -1;
int s_shellwin_interp = -1;

// On when set, non-empty and not starting with '0'.
int env_flag_set(const char *name) {
    const char *v = std::getenv(name);
    // "01" counts as off because of its first character, while "no" counts as on.
    return (v && v[0] && v[0] != '0') ? 1 : 0;
}

inline int force_interp() {
    if (__builtin_expect(s_force_interp < 0, 0)) s_force_interp = env_flag_set("PSX_FORCE_INTERP");
    return s_force_interp;
}

inline int shellwin_interp() {
    if (__builtin_expect(s_shellwin_interp < 0, 0)) s_shellwin_interp = env_flag_set("PSX_SHELLWIN_INTERP");
    return s_shellwin_interp;
}

// Page 69 is bit 5 of word 2. The & 63 keeps the word index inside the 64-word bitmaps, so a page
// of 2048 or more would wrap onto a low page; callers bound the page first.
inline bool bit_test(const uint32_t *bm, uint32_t page) { return (bm[(page >> 5) & 63] >> (page & 31)) & 1u; }
inline void bit_set(uint32_t *bm, uint32_t page) { bm[(page >> 5) & 63] |= 1u << (page & 31); }
inline void bit_clear(uint32_t *bm, uint32_t page) { bm[(page >> 5) & 63] &= ~(1u << (page & 31)); }

inline uint32_t ram_pages() { return g_psx_ram_size >> 12; }

// [lo, lo + len) clamped to RAM; false when empty or outside.
bool clamp_range(uint32_t lo, uint32_t len, uint32_t &first_page, uint32_t &last_page) {
    // On false the two outputs are left unwritten, so a caller may use them only after a true.
    if (len == 0 || lo >= g_psx_ram_size) return false;
    uint32_t last = lo + len - 1;
    // The end is inclusive: lo 0x1FFF with len 2 ends at 0x2000 and gives pages 1 and 2. A sum
    // that wraps past 32 bits comes out below lo and is treated as reaching the end of RAM.
    if (last < lo || last >= g_psx_ram_size) last = g_psx_ram_size - 1;
    first_page = lo >> 12;
    last_page = last >> 12;
    return true;
}

const uint8_t *ram() { return memory_get_ram_ptr(); }

// Recomputes the store-note bytes of pages [first, last] (clamped to the
// 2048 pages of the bitmaps) from the bitmaps they stand for.
void store_note_pages_sync(uint32_t first, uint32_t last) {
    if (last > 2047) last = 2047;
    for (uint32_t pg = first; pg <= last; ++pg) {
        const uint32_t w = pg >> 5, bit = 1u << (pg & 31);
        // The first 16 pages (64 KiB) are noted whatever the bitmaps say, because a store there
        // marks its page dirty and is reported to the kernel blessing. Any code that changes one
        // of the three bitmaps has to bring these bytes up to date, or stores would skip their
        // note.
        const bool noted =
            pg < 16 ||
            ((g_dirty_ram_exec_page_bitmap[w] | overlay_watch_bitmap[w] | text_ref_page_bitmap[w]) & bit) !=
                0;
        g_ram_store_note_pages[pg] = noted ? 1 : 0;
    }
}

// Zeroes the 32 evidence words of one page with plain vector stores (a
// string-store instruction costs more than the whole clear at this size).
typedef uint32_t Vec4 __attribute__((vector_size(16), aligned(16)));
// p must be 16-byte aligned. The evidence arrays are aligned to 64 bytes and a page starts at a
// multiple of 32 words, so page * 32 satisfies this.
inline void zero_page_words(uint32_t *p) {
    Vec4 *v = reinterpret_cast<Vec4 *>(p);
    const Vec4 z = {0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) v[i] = z;
}

// One bit per RAM word below kCodeWordSpan that a code range of the game
// tables covers; a word at or above it counts as code.
constexpr uint32_t kCodeWordSpan = 0x200000u;
uint32_t s_code_word_bits[kCodeWordSpan / 4 / 32];

inline bool code_words_touched(uint32_t off, uint32_t width) {
    // The last byte is inclusive, so a store that crosses a word boundary tests both words. A
    // 2-byte store at 0x10006 ends at 0x10007 and tests word 0x4001, which is bit 1 of entry
    // 0x200.
    const uint32_t last = off + width - 1;
    if (last >= kCodeWordSpan) return true;
    for (uint32_t w = off >> 2; w <= last >> 2; ++w)
        if ((s_code_word_bits[w >> 5] >> (w & 31)) & 1u) return true;
    return false;
}

}  // namespace

extern "C" {

uint32_t dirty_ram_bitmap[64];
// Starts at 1, as g_text_native_gen does, so the first epoch is nonzero and a memo slot of 0 can't
// match it.
uint32_t g_dirty_ram_code_gen = 1;
// A set bit only says that a differing value was stored or found in the page, so the native checks
// compare bytes before they refuse. Storing the original value again does not clear it.
uint32_t text_modified_bitmap[64];
// Set once a comparison in dirty_ram_text_native_ok has failed. From then on that check refuses
// the whole page without comparing, until a bless, a new reference, a resync or a boot reset
// clears the bit.
uint32_t text_diverged_bitmap[64];
// Moves on whenever translated text may have stopped matching its
// reference image (a store of a differing value into a code range, a new or changed
// reference, a resynchronisation); with g_dirty_ram_code_gen it dates the
// memo of dirty_ram_text_native_ok_ranges_memo.
uint32_t g_text_native_gen = 1;
// Points at the host's buffer, which is not copied, so it must stay alive while registered. It
// covers [text_ref_lo, text_ref_hi), with text_ref_hi exclusive.
const uint8_t *text_ref_image;
uint32_t text_ref_lo, text_ref_hi;
uint32_t text_ref_page_bitmap[64];
uint32_t g_text_diverged_pages;
uint64_t g_text_native_blocked;
uint64_t g_text_exact_mismatches;
uint32_t g_text_exact_last_range_lo, g_text_exact_last_range_len, g_text_exact_last_mismatch,
    g_text_exact_last_live, g_text_exact_last_ref;
uint32_t overlay_watch_bitmap[64];
uint32_t overlay_page_gen[2048];
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint8_t g_ram_store_note_pages[2048] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
uint32_t g_dirty_ram_exec_page_gen[2048];
// 65536 words of 32 bits, one bit per 4-byte instruction, span 8 MiB. A 4 KiB page owns 32
// consecutive words, starting at page * 32.
alignas(64) uint32_t g_dirty_ram_exec_pc_bitmap[65536];
alignas(64) uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
alignas(64) uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

void dirty_ram_switches_forget(void) {
    s_force_interp = -1;
    s_shellwin_interp = -1;
    // Under forced interpretation the range check answers no, so a yes remembered before the
    // switch changed must expire; moving the generation does that.
    ++g_dirty_ram_code_gen;
    // Decoded blocks end where the forced-interpretation switch said they must.
    interp_blocks_forget();
}

int dirty_ram_force_interp(void) { return force_interp(); }

int dirty_ram_is_dirty(uint32_t address) {
    // Only the segment bits 29 to 31 may be set above the 8 MiB window: 0x80012345 is looked up as
    // 0x12345, while 0x1F801000 lies outside RAM and is never dirty.
    if (address & 0x1F800000u) return 0;
    uint32_t p = address & 0x1FFFFFFFu & g_psx_ram_mask;
    if (p >= g_psx_ram_size) return 0;
    uint32_t page = p >> 12;
    if (force_interp() && p > 0xFFFFu) return 1;
    if (shellwin_interp() && p >= 0x30000u && p <= 0x5AFFFu) return 1;
    // The order of these tests matters. From the overlay floor up everything is dirty; below 64
    // KiB the bitmap decides; from there to the text image everything is dirty again; the text
    // itself goes by the bitmap. The low test has to precede the text-start test, which would
    // otherwise report all of low RAM as dirty.
    if (p >= g_overlay_region_floor) return 1;
    if (p <= 0xFFFFu) return bit_test(dirty_ram_bitmap, page);
    if (p < g_text_image_lo) return 1;
    return bit_test(dirty_ram_bitmap, page);
}

int dirty_ram_text_native_ok(uint32_t addr) {
    if (force_interp() && addr > 0xFFFFu) return 0;
    // Outside the reference there is nothing to compare with, so the dirty state alone decides.
    if (!text_ref_image || addr < text_ref_lo || addr >= text_ref_hi) return !dirty_ram_is_dirty(addr);
    uint32_t page = addr >> 12;
    if (bit_test(text_diverged_bitmap, page)) {
        ++g_text_native_blocked;
        return 0;
    }
    // The common case: no differing store was noted and the page is not dirty, so the comparison
    // is skipped.
    if (!bit_test(text_modified_bitmap, page) && !dirty_ram_is_dirty(addr)) return 1;
    uint32_t n = text_ref_hi - addr;
    // At most 256 bytes from addr are compared, fewer near the end of the reference: 0x40 bytes
    // before text_ref_hi, just 64. The answer therefore covers that window and not the whole body.
    if (n > 256) n = 256;
    if (std::memcmp(ram() + addr, text_ref_image + (addr - text_ref_lo), n) == 0) return 1;
    // One mismatch condemns the whole page, so later queries anywhere in it are refused by the
    // bitmap test above.
    bit_set(text_diverged_bitmap, page);
    ++g_text_diverged_pages;
    ++g_text_native_blocked;
    return 0;
}

int dirty_ram_text_native_ok_ranges_from(const GameCodeRange *ranges, uint32_t count, uint32_t) {
    // With no reference or an empty list nothing can be proven, so the answer is no.
    if (!text_ref_image || !ranges || count == 0 || force_interp()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = ranges[i].address & 0x1FFFFFFFu;
        uint32_t len = ranges[i].length;
        // Each range must lie wholly inside the reference. Comparing text_ref_hi - a with len
        // avoids a + len, which could wrap for a huge length.
        if (len == 0 || a < text_ref_lo || a >= text_ref_hi || text_ref_hi - a < len) {
            ++g_text_native_blocked;
            return 0;
        }
        uint32_t first = a >> 12, last = (a + len - 1) >> 12;
        bool flagged = false;
        // One flagged page is enough to compare the entire range; unflagged ranges cost only bit
        // tests. The diverged bitmap is not consulted, so text whose bytes match again passes here
        // even when dirty_ram_text_native_ok refuses its page.
        for (uint32_t pg = first; pg <= last && !flagged; ++pg)
            flagged = bit_test(text_modified_bitmap, pg) || dirty_ram_is_dirty(pg << 12);
        if (!flagged) continue;
        const uint8_t *live = ram() + a;
        const uint8_t *ref = text_ref_image + (a - text_ref_lo);
        if (std::memcmp(live, ref, len) == 0) continue;
        // The loop needs no bound because memcmp has just shown a difference within len.
        uint32_t k = 0;
        while (live[k] == ref[k]) ++k;
        ++g_text_exact_mismatches;
        g_text_exact_last_range_lo = a;
        g_text_exact_last_range_len = len;
        g_text_exact_last_mismatch = a + k;
        g_text_exact_last_live = live[k];
        g_text_exact_last_ref = ref[k];
        ++g_text_native_blocked;
        return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges_memo(const GameCodeRange *ranges, uint32_t count, uint64_t *memo) {
    // Both generations form one 64-bit value, 0x0000000100000001 at the start, so a change in
    // either outdates the memo. Only a yes is kept: a store that puts the original bytes back
    // moves neither generation, so a remembered no could go stale unnoticed.
    const uint64_t epoch = (uint64_t(g_dirty_ram_code_gen) << 32) | g_text_native_gen;
    if (*memo == epoch && epoch != 0) return 1;
    const int ok = dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
    // A yes stays true until a page turns dirty or a store makes text
    // differ from its reference (either moves the epoch on).
    *memo = ok ? epoch : 0;
    return ok;
}

void dirty_ram_set_code_ranges(const GameCodeRange *ranges, uint32_t count) {
    std::memset(s_code_word_bits, 0, sizeof s_code_word_bits);
    for (uint32_t i = 0; ranges && i < count; ++i) {
        const uint32_t a = ranges[i].address & 0x1FFFFFFFu;
        // Code at or above the span needs no bits, since code_words_touched already answers yes
        // there.
        if (ranges[i].length == 0 || a >= kCodeWordSpan) continue;
        uint64_t end = uint64_t(a) + ranges[i].length;
        if (end > kCodeWordSpan) end = kCodeWordSpan;
        // end is exclusive, and a partly covered last word counts: address 0x80010000 with length
        // 6 marks words 0x4000 and 0x4001.
        for (uint32_t w = a >> 2; w <= uint32_t((end - 1) >> 2); ++w)
            s_code_word_bits[w >> 5] |= 1u << (w & 31);
    }
    ++g_text_native_gen;
}

int dirty_ram_text_native_ok_ranges(const GameCodeRange *ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

void dirty_ram_register_text_image(uint32_t lo, const uint8_t *image, uint32_t size) {
    // Invalid arguments leave the previous reference in force.
    if (!image || size == 0 || lo >= g_psx_ram_size) return;
    text_ref_image = image;
    text_ref_lo = lo;
    // Limiting size by the room left in RAM keeps text_ref_hi within RAM and avoids an overflow in
    // lo + size.
    uint32_t room = g_psx_ram_size - lo;
    text_ref_hi = lo + (size < room ? size : room);
    std::memset(text_ref_page_bitmap, 0, sizeof text_ref_page_bitmap);
    for (uint32_t page = lo >> 12; page <= (text_ref_hi - 1) >> 12; ++page)
        bit_set(text_ref_page_bitmap, page);
    // Has to follow the rebuild of text_ref_page_bitmap, since the note bytes are derived from it;
    // pages of an earlier reference lose their note here unless another bitmap holds them.
    store_note_pages_sync(0, 2047);
    ++g_text_native_gen;
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = g_text_exact_last_ref = 0;
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr; }

void dirty_ram_clear_image_baseline(void) {
    // Pages below 0x10000 keep their state. With the default layout, 0x10000 to 0x98000, pages 16
    // to 151 become clean.
    if (g_overlay_region_floor <= 0x10000u) return;
    uint32_t lo = g_text_image_lo > 0x10000u ? g_text_image_lo : 0x10000u;
    uint32_t hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    for (uint32_t pg = lo >> 12; (pg << 12) < hi; ++pg) bit_clear(dirty_ram_bitmap, pg);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_text_bless(uint32_t lo, const uint8_t *bytes, uint32_t len) {
    if (!text_ref_image || !bytes || len == 0) return;
    // 64-bit ends keep lo + len from wrapping before the range is cut to the reference.
    uint64_t a = lo, b = uint64_t(lo) + len;
    if (a < text_ref_lo) a = text_ref_lo;
    if (b > text_ref_hi) b = text_ref_hi;
    if (a >= b) return;
    const uint8_t *src = bytes + (a - lo);
    uint8_t *dst = const_cast<uint8_t *>(text_ref_image) + (a - text_ref_lo);
    size_t n = size_t(b - a);
    // Identical bytes change nothing, so the generation stays and remembered answers remain valid.
    if (std::memcmp(src, dst, n) == 0) return;
    // The reference image is the host's own buffer, registered for exactly
    // this: accepted text changes become the new reference.
    std::memmove(dst, src, n);
    ++g_text_native_gen;
    // The modified bits are left set, so the next check compares live RAM with the new reference
    // instead of assuming a match.
    for (uint32_t pg = uint32_t(a >> 12); pg <= uint32_t((b - 1) >> 12); ++pg)
        bit_clear(text_diverged_bitmap, pg);
}

// A restore replaces RAM without passing through the store notes, so the modified pages are found
// again by comparison. Diverged bits start empty and are set again when dirty_ram_text_native_ok
// meets a mismatch.
void dirty_ram_text_guard_resync_after_restore(void) {
    ++g_text_native_gen;
    g_text_diverged_pages = 0;
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    if (!text_ref_image) return;
    uint32_t hi = text_ref_hi < g_psx_ram_size ? text_ref_hi : g_psx_ram_size;
    for (uint32_t a = text_ref_lo; a < hi;) {
        // The first piece may start inside a page: from 0x10800 it runs to 0x11000, and whole
        // pages follow, so each comparison concerns a single bitmap bit.
        uint32_t end = ((a >> 12) + 1) << 12;
        if (end > hi) end = hi;
        if (std::memcmp(ram() + a, text_ref_image + (a - text_ref_lo), end - a) != 0)
            bit_set(text_modified_bitmap, a >> 12);
        a = end;
    }
}

void dirty_ram_mark_executable_range(uint32_t lo, uint32_t len) {
    if (len == 0 || lo >= g_psx_ram_size) return;
    psx_kernel_bless_note_range(lo, len);
    uint32_t first = 0, last = 0;
    // Cannot fail here, as the check at the top has already excluded both cases in which
    // clamp_range returns false.
    clamp_range(lo, len, first, last);
    for (uint32_t pg = first; pg <= last; ++pg) bit_set(dirty_ram_bitmap, pg);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count) {
    // Clearing first means that a null or short list leaves the remaining pages clean.
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    uint32_t n = dirty_ram_get_bitmap_word_count();
    if (count < n) n = count;
    if (words) std::memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
}

// Rounded up to whole words: 2 MiB has 512 pages and needs 16 words, 8 MiB needs all 64.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size >> 12) + 31) >> 5; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < 64 ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < 64 ? text_modified_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < 64 ? text_diverged_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamExactMismatch *last) {
    if (count) *count = g_text_exact_mismatches;
    if (last) {
        last->range_lo = g_text_exact_last_range_lo;
        last->range_len = g_text_exact_last_range_len;
        last->mismatch = g_text_exact_last_mismatch;
        last->live = g_text_exact_last_live;
        last->ref = g_text_exact_last_ref;
    }
}

void dirty_ram_dispatch_evidence_clear(uint32_t first, uint32_t count) {
    // first and count are word indices (physical address >> 7), not addresses; count is cut so
    // that the clear stops at the end of each plane.
    if (first > 0xFFFFu) return;
    uint32_t n = 0x10000u - first;
    if (count < n) n = count;
    std::memset(g_dirty_ram_dispatch_pc_bitmap + first, 0, n * sizeof(uint32_t));
    for (auto &plane : g_dirty_ram_dispatch_seg_bitmap) std::memset(plane + first, 0, n * sizeof(uint32_t));
}

void dirty_ram_reset_for_boot(void) {
    // Each boot reads PSX_FORCE_INTERP / PSX_SHELLWIN_INTERP again.
    s_force_interp = -1;
    s_shellwin_interp = -1;
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    dirty_ram_dispatch_evidence_clear(0, 0x10000u);
    // Runs after the bitmaps are cleared. The text reference survives a boot reset, so its pages
    // stay noted along with the first 16.
    store_note_pages_sync(0, 2047);
    ++g_dirty_ram_code_gen;
}

void overlay_watch_set_range(uint32_t lo, uint32_t len) {
    uint32_t first, last;
    if (!clamp_range(lo, len, first, last)) return;
    for (uint32_t pg = first; pg <= last; ++pg) bit_set(overlay_watch_bitmap, pg);
    store_note_pages_sync(first, last);
}

void overlay_watch_clear_range(uint32_t lo, uint32_t len) {
    uint32_t first, last;
    if (!clamp_range(lo, len, first, last)) return;
    for (uint32_t pg = first; pg <= last; ++pg) bit_clear(overlay_watch_bitmap, pg);
    store_note_pages_sync(first, last);
}

// Two sums over the same range differ once a store has hit a watched page between them. The
// granularity is a page, so a store beside the range but in one of its pages counts as well.
uint32_t overlay_watch_pagegen_sum(uint32_t lo, uint32_t len) {
    uint32_t first, last;
    if (!clamp_range(lo, len, first, last)) return 0;
    uint32_t sum = 0;
    for (uint32_t pg = first; pg <= last; ++pg) sum += overlay_page_gen[pg & 2047];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // Every page moves on, so a sum taken before the restore no longer matches, even for pages no
    // store touched.
    for (uint32_t &g : overlay_page_gen) ++g;
    g_core_native_hooks.overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_invalidate_all(0);
    g_core_native_hooks.overlay_loader_resync_validation_after_restore();
}

void memory_clear_low_boot_scratch(void) { std::memset(memory_get_ram_ptr(), 0, 16); }

void dirty_ram_note_store_slow(uint32_t off, uint32_t width, uint32_t value) {
    uint32_t page = off >> 12;
    if (off < 0x10000u) {
        // The generation moves only when a page first turns dirty; repeated stores to a dirty page
        // leave the memos alone, though the kernel blessing hears of each one.
        if (off < g_psx_ram_size && !bit_test(dirty_ram_bitmap, page)) {
            bit_set(dirty_ram_bitmap, page);
            ++g_dirty_ram_code_gen;
        }
        psx_kernel_bless_note_store(off);
    }
    // RAM still holds the old bytes at this point, so the incoming value is what gets compared
    // with the reference.
    if (text_ref_image && off >= text_ref_lo && off + width <= text_ref_hi) {
        uint32_t ref = 0;
        std::memcpy(&ref, text_ref_image + (off - text_ref_lo), width);
        // Only the stored bytes count: a byte store of 0x1234 over a reference byte 0x34 is no
        // change. Width 4 is handled apart because shifting a 32-bit value by 32 is undefined.
        uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        if (((value ^ ref) & mask) != 0) {
            bit_set(text_modified_bitmap, page);
            // A differing store into data beside the code still flags the page, but leaves
            // remembered yes answers standing.
            if (code_words_touched(off, width)) ++g_text_native_gen;
        }
    }
    // Keeps the page index inside the evidence and generation arrays.
    if (page < ram_pages()) {
        if (bit_test(g_dirty_ram_exec_page_bitmap, page)) {
            // Code and data often share a page, so this runs often.
            const uint32_t first = page * 32;
            zero_page_words(g_dirty_ram_exec_pc_bitmap + first);
            zero_page_words(g_dirty_ram_dispatch_pc_bitmap + first);
            for (auto &plane : g_dirty_ram_dispatch_seg_bitmap) zero_page_words(plane + first);
            // With the bit cleared, further stores to this page skip the clearing until execution
            // evidence is recorded again. The note byte is recomputed after this, since it depends
            // on the bit.
            bit_clear(g_dirty_ram_exec_page_bitmap, page);
            store_note_pages_sync(page, page);
            ++g_dirty_ram_exec_page_gen[page & 2047];
        }
        // Tested apart from the evidence, since a page can be watched without having been
        // interpreted.
        if (bit_test(overlay_watch_bitmap, page)) {
            ++overlay_page_gen[page & 2047];
            g_core_native_hooks.overlay_loader_note_code_write();
            g_core_native_hooks.overlay_loader_active_write_check(off, width);
        }
    }
}

}  // extern "C"
