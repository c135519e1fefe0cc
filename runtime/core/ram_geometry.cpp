// RAM size requests, kernel patch range comparison and the guest TTY ring.

#include "core/ram_geometry.h"

#include <cstdio>
#include <cstring>

#include "psx_memory.h"

namespace {
int s_ram_8mb_requested;

const PsxKernelPatchRange *s_active_ranges;
uint32_t s_active_range_count;

constexpr uint32_t kTtyRing = 65536;
constexpr uint32_t kTtyLine = 256;
char s_guest_tty_ring[kTtyRing];
uint64_t s_guest_tty_total;
char s_guest_tty_line[kTtyLine + 1];
uint32_t s_guest_tty_line_len;

void tty_emit_line() {
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}
}  // namespace

extern "C" {

uint32_t g_psx_ram_size = 0x200000u;
uint32_t g_psx_ram_mask = 0x1FFFFFu;

int psx_mod_set_main_ram_8mb(int enable) {
    s_ram_8mb_requested = enable != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

uint32_t psx_ram_apply_size_request(void) {
    // The backing store is always 8 MiB, so a size change needs no reallocation.
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000u : 0x200000u;
    g_psx_ram_mask = g_psx_ram_size - 1;
    return g_psx_ram_mask;
}

uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000u; }

int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t count, const uint8_t *ram,
                         const uint8_t *rom, uint32_t win_lo, uint32_t rom_off, uint32_t start, uint32_t end,
                         uint64_t *skips) {
    auto differs = [&](uint32_t from, uint32_t to) {
        return from < to && std::memcmp(ram + from, rom + rom_off + (from - win_lo), to - from) != 0;
    };
    if (start >= end) return 0;
    uint32_t pos = start;
    for (uint32_t i = 0; i < count && ranges; ++i) {
        const PsxKernelPatchRange &r = ranges[i];
        if (pos < r.hi) {
            if (r.lo >= end) break;
            if (pos < r.lo && differs(pos, r.lo)) return 1;
            if (skips) ++*skips;
            pos = r.hi < end ? r.hi : end;
        }
        if (pos >= end) return 0;
    }
    return differs(pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t count, uint32_t address) {
    for (uint32_t i = 0; i < count && ranges; ++i)
        if (ranges[i].hi == address) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t address) {
    return psx_kernel_patch_ends_at(s_active_ranges, s_active_range_count, address);
}

void psx_kernel_patch_set_active_ranges(const PsxKernelPatchRange *ranges, uint32_t count) {
    s_active_ranges = ranges;
    s_active_range_count = ranges ? count : 0;
}

void psx_guest_tty_putchar(int ch) {
    char c = char(ch);
    s_guest_tty_ring[s_guest_tty_total & (kTtyRing - 1)] = c;
    ++s_guest_tty_total;
    if (s_guest_tty_line_len >= kTtyLine) {
        tty_emit_line();
        if (c == '\r' || c == '\n') return;
        s_guest_tty_line[s_guest_tty_line_len++] = c;
        return;
    }
    if (c == '\n')
        tty_emit_line();
    else if (c != '\r')
        s_guest_tty_line[s_guest_tty_line_len++] = c;
}

size_t psx_guest_tty_snapshot(char *buf, size_t size, uint64_t *total_out) {
    uint64_t total = s_guest_tty_total;
    if (total_out) *total_out = total;
    uint64_t n = size;
    if (n > kTtyRing) n = kTtyRing;
    if (n > total) n = total;
    if (buf)
        for (uint64_t i = 0; i < n; ++i) buf[i] = s_guest_tty_ring[(total - n + i) & (kTtyRing - 1)];
    return size_t(n);
}

void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

}  // extern "C"
