#pragma once
// RAM size of the boot (2 or 8 MiB), kernel patch ranges, and the capture
// of what the guest prints.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxKernelPatchRange {
    uint32_t lo;  // first byte (physical RAM address)
    uint32_t hi;  // one past the last byte
} PsxKernelPatchRange;

int psx_mod_set_main_ram_8mb(int enable);
void psx_ram_reset_size_request(void);
uint32_t psx_ram_apply_size_request(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t count, const uint8_t *ram,
                         const uint8_t *rom, uint32_t win_lo, uint32_t rom_off, uint32_t start, uint32_t end,
                         uint64_t *skips);
int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t count, uint32_t address);
// Over the active BIOS's ranges as kernel blessing took them (none until then).
int psx_kernel_patch_range_ends_at(uint32_t address);
void psx_kernel_patch_set_active_ranges(const PsxKernelPatchRange *ranges, uint32_t count);

void psx_guest_tty_putchar(int ch);
size_t psx_guest_tty_snapshot(char *buf, size_t size, uint64_t *total_out);
void psx_guest_tty_reset(void);

#ifdef __cplusplus
}
#endif
