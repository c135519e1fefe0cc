#pragma once
// The descriptor of one BIOS image. The translator emits it beside the
// translated BIOS and a BIOS module exports its own; the BIOS backend
// registry copies the active one, and the core's memory map, kernel
// blessing and call emulation read that copy through psx_bios_image.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;      // physical RAM window the BIOS copies its kernel into
    uint32_t kbless_ram_hi;      // end of that window (exclusive)
    uint32_t kbless_rom_off;     // image offset of the bytes copied to kbless_ram_lo
    uint32_t shell_entry_phys;   // boot-skip entry into the shell; 0 = none
    uint32_t deliver_event_ret;  // return address for BIOS call emulation; 0 = none
    uint32_t size;               // image size in bytes
    uint32_t crc32;              // CRC-32 of the whole image
    uint32_t image_wordsum;      // sum of the image's little-endian words
    const char *sha256;          // 64 lower-case hexadecimal digits
    const char *image_id;        // "OPENBIOS" for the built-in image
    int32_t bundled;             // built into the program: no BIOS file needed
} PsxBiosImage;

// The active BIOS's descriptor (the registry's copy; null before any BIOS
// is active).
extern const PsxBiosImage *psx_bios_image;

#ifdef __cplusplus
}
#endif
