// Whether the bytes in guest RAM are still the code a manifest entry was
// translated from: range fit, page-generation sums, the CRC-32 of the
// ranges and the delay-slot rule.

#include "base/crc32.h"
#include "core/dirty_ram.h"
#include "native/overlay_manifest.h"
#include "psx_memory.h"

namespace {

uint32_t s_last_crc;

// Branch classes of a code word: 0 plain, 1 branch with a delay slot,
// -1 a word native code never stands in for.
int branch_class(uint32_t w) {
    uint32_t op = w >> 26;
    if (op == 0) {
        uint32_t fn = w & 0x3Fu;
        // Function codes 8 and 9 are JR and JALR.
        return (fn == 8 || fn == 9) ? 1 : 0;
    }
    if (op == 1) {
        uint32_t rt = (w >> 16) & 0x1Fu;
        // These are BLTZ, BGEZ, BLTZAL and BGEZAL; other rt values are refused.
        return (rt == 0 || rt == 1 || rt == 16 || rt == 17) ? 1 : -1;
    }
    if (op >= 2 && op <= 7) return 1;
    // An rs field of 8 marks the coprocessor condition branches.
    if (op >= 16 && op <= 19) return ((w >> 21) & 0x1Fu) == 8 ? -1 : 0;
    if (op >= 20 && op <= 23) return -1;
    return 0;
}

// Words that may not sit in a delay slot: any jump or branch form.
bool bad_in_delay_slot(uint32_t w) {
    uint32_t op = w >> 26;
    if (op == 0) {
        uint32_t fn = w & 0x3Fu;
        return fn == 8 || fn == 9;
    }
    if (op >= 1 && op <= 7) return true;
    if (op >= 16 && op <= 19) return ((w >> 21) & 0x1Fu) == 8;
    return op >= 20 && op <= 23;
}

uint32_t ram_word(const uint8_t *ram, uint32_t phys) {
    uint32_t off = phys & g_psx_ram_mask;
    return uint32_t(ram[off]) | uint32_t(ram[off + 1]) << 8 | uint32_t(ram[off + 2]) << 16 |
           uint32_t(ram[off + 3]) << 24;
}

}  // namespace

int overlay_range_fits(uint32_t start, uint32_t len) {
    uint32_t phys = start & 0x1FFFFFFFu;
    // Rejects physical addresses from 8 MiB up: 0x80010000 becomes 0x10000 and passes, while
    // 0x1F800000 does not.
    if (phys & 0x1F800000u) return 0;
    if (len == 0) return 0;
    // Compared by subtraction, as start + len could wrap. With 2 MiB of RAM, offset 0x1FF000
    // leaves room for 0x1000 bytes.
    return g_psx_ram_size - (phys & g_psx_ram_mask) >= len ? 1 : 0;
}

uint32_t overlay_entry_gen_sum(const OverlayManifestEntry *e) {
    uint32_t sum = 0;
    for (int i = 0; i < e->range_count && i < OVERLAY_MANIFEST_MAX_RANGES; ++i) {
        // A range outside RAM adds nothing to the sum and is not reported as an error.
        if (!overlay_range_fits(e->range_start[i], e->range_len[i])) continue;
        sum += overlay_watch_pagegen_sum(e->range_start[i] & 0x1FFFFFFFu & g_psx_ram_mask, e->range_len[i]);
    }
    return sum;
}

int overlay_entry_code_matches(const OverlayManifestEntry *e) {
    const uint8_t *ram = memory_get_ram_ptr();
    if (!ram || e->range_count < 1 || e->range_count > OVERLAY_MANIFEST_MAX_RANGES) {
        s_last_crc = 0;
        return 0;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < e->range_count; ++i) {
        if (!overlay_range_fits(e->range_start[i], e->range_len[i])) {
            s_last_crc = 0;
            return 0;
        }
        // The CRC runs on from range to range, so the order of the ranges is part of the result.
        crc = crc32_update(crc, ram + (e->range_start[i] & 0x1FFFFFFFu & g_psx_ram_mask), e->range_len[i]);
    }
    crc = ~crc;
    // Stored before the comparison, so overlay_last_crc also reports the value of a mismatch; a
    // bad range or count leaves 0.
    s_last_crc = crc;
    if (crc != e->crc) return 0;
    return ranges_delay_slots_hashed(e->range_start, e->range_len, e->range_count);
}

uint32_t overlay_last_crc(void) { return s_last_crc; }

int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lengths, int count) {
    const uint8_t *ram = memory_get_ram_ptr();
    if (count < 1 || count > OVERLAY_MANIFEST_MAX_RANGES || !ram) return 0;
    // The ranges are all checked before any word is read, so the loops below stay inside RAM and t
    // + lengths[j] - 4 cannot wrap.
    for (int i = 0; i < count; ++i) {
        uint32_t s = starts[i] & 0x1FFFFFFFu;
        if (lengths[i] < 4 || (s & 3u) || (lengths[i] & 3u) || s >= 0x800000u) return 0;
        if (!overlay_range_fits(starts[i], lengths[i])) return 0;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t s = starts[i] & 0x1FFFFFFFu;
        for (uint32_t a = s; a < s + lengths[i]; a += 4) {
            int cls = branch_class(ram_word(ram, a));
            if (cls < 0) return 0;
            if (cls == 0) continue;
            uint32_t slot = a + 4;
            if (slot > 0x7FFFFCu) return 0;
            int holder = -1;
            // The slot may lie in a different range. With a range at 0x10000 of 0x100 bytes, a
            // branch at 0x100FC needs its slot 0x10100 covered by another range; otherwise the CRC
            // says nothing about that word and the entry is refused.
            for (int j = 0; j < count && holder < 0; ++j) {
                uint32_t t = starts[j] & 0x1FFFFFFFu;
                if (t <= slot && slot <= t + lengths[j] - 4) holder = j;
            }
            if (holder < 0) return 0;
            if (bad_in_delay_slot(ram_word(ram, slot))) return 0;
        }
    }
    return 1;
}
