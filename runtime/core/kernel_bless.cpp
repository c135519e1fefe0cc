// Kernel blessing: the kernel that the BIOS copies into low RAM runs as the
// BIOS's translated functions while each function's bytes still match the
// ROM. Each body is compared at most once until a store, a code load or a
// state restore invalidates it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/exec_neighbours.h"
#include "core/neighbour_services.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kMaxBodies = 4096;
constexpr uint32_t kRomBytes = 524288;

int kbless_enabled = -1;  // -1 undecided until the first dispatch question after a boot
uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
const PsxKernelPatchRange *s_kb_pr;
uint32_t s_kb_pr_n;
uint8_t kbless_state[kMaxBodies];  // 0 unknown, 1 verified, 2 mismatched
uint64_t kbless_native_hits, kbless_verifies, kbless_mismatches, kbless_invalidations, kbless_patch_skips;

void decide() {
    const char *v = std::getenv("PSX_KERNEL_BLESS");
    int on = (v && v[0] == '0') ? 0 : 1;
    if (psx_bios_kernel_body_count > kMaxBodies) on = 0;
    const PsxBiosImage *img = psx_bios_image;
    s_kb_lo = img ? img->kbless_ram_lo : 0;
    s_kb_span = img ? img->kbless_ram_hi - img->kbless_ram_lo : 0;
    s_kb_rom_off = img ? img->kbless_rom_off : 0;
    const char *pr = std::getenv("PSX_KERNEL_PATCH_RANGES");
    if (!psx_bios_kernel_patch_ranges || (pr && pr[0] == '0')) {
        s_kb_pr = nullptr;
        s_kb_pr_n = 0;
    } else {
        s_kb_pr = psx_bios_kernel_patch_ranges;
        s_kb_pr_n = psx_bios_kernel_patch_range_count;
    }
    psx_kernel_patch_set_active_ranges(s_kb_pr, s_kb_pr_n);
    if (s_kb_span == 0) on = 0;
    if (uint64_t(s_kb_rom_off) + s_kb_span > kRomBytes) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     s_kb_rom_off, s_kb_span, kRomBytes);
        std::exit(1);
    }
    kbless_enabled = on;
}

inline uint32_t body_count() {
    return psx_bios_kernel_body_count < kMaxBodies ? psx_bios_kernel_body_count : kMaxBodies;
}

}  // namespace

extern "C" {

int psx_kernel_bless_dispatchable(uint32_t addr) {
    if (kbless_enabled < 0) decide();
    if (!kbless_enabled || addr - s_kb_lo >= s_kb_span) return 0;
    const PsxBiosKernelBody *bodies = psx_bios_kernel_bodies;
    uint32_t n = body_count();
    if (!bodies) return 0;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (bodies[mid].entry < addr)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= n || bodies[lo].entry != addr) return 0;
    uint8_t &state = kbless_state[lo];
    if (state == 1) {
        ++kbless_native_hits;
        return 1;
    }
    if (state == 2) return 0;
    ++kbless_verifies;
    const PsxBiosKernelBody &b = bodies[lo];
    if (psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, memory_get_ram_ptr(), memory_get_bios_ptr(), s_kb_lo,
                             s_kb_rom_off, b.start, b.end, &kbless_patch_skips)) {
        ++kbless_mismatches;
        state = 2;
        return 0;
    }
    state = 1;
    ++kbless_native_hits;
    return 1;
}

uint32_t psx_kernel_bless_invalidate_all(int count_them) {
    uint32_t changed = 0;
    for (uint8_t &s : kbless_state) {
        if (s != 0) ++changed;
        s = 0;
    }
    if (count_them) kbless_invalidations += changed;
    return changed;
}

void psx_kernel_bless_note_range(uint32_t lo, uint32_t len) {
    if (kbless_enabled != 1 || len == 0) return;
    uint64_t end = uint64_t(lo) + len;  // may pass 2^32 (a wrapping range)
    uint64_t win_end = uint64_t(s_kb_lo) + s_kb_span;
    bool overlaps = lo < win_end && end > s_kb_lo;
    if (end > 0x100000000ull && s_kb_lo != 0xFFFFFFFFu) overlaps = true;
    if (overlaps) psx_kernel_bless_invalidate_all(1);
}

void psx_kernel_bless_note_store(uint32_t phys) {
    if (kbless_enabled != 1 || phys - s_kb_lo >= s_kb_span) return;
    if (psx_bios_kernel_body_count > kMaxBodies || !psx_bios_kernel_bodies) return;
    const PsxBiosKernelBody *bodies = psx_bios_kernel_bodies;
    for (uint32_t i = 0, n = body_count(); i < n; ++i) {
        if (phys >= bodies[i].start && phys < bodies[i].end && kbless_state[i] != 0) {
            kbless_state[i] = 0;
            ++kbless_invalidations;
        }
    }
}

void psx_kernel_bless_reset_for_boot(void) {
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
    kbless_enabled = -1;
}

void psx_kernel_bless_resync_after_restore(void) { psx_kernel_bless_invalidate_all(0); }

void psx_kernel_bless_stats(KernelBlessStats *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->body_count = psx_bios_kernel_body_count;
    for (uint32_t i = 0, n = body_count(); i < n; ++i) {
        if (kbless_state[i] == 1) ++out->verified;
        if (kbless_state[i] == 2) ++out->mismatched;
    }
    out->native_hits = kbless_native_hits;
    out->verifies = kbless_verifies;
    out->invalidations = kbless_invalidations;
    out->patch_ranges = s_kb_pr_n;
    out->patch_skips = kbless_patch_skips;
}

}  // extern "C"
