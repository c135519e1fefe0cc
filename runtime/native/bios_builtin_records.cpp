// The built-in BIOS records as a build without the translated OpenBIOS has
// them: the image descriptor with its kernel window and shell entry, the
// backend record with the core's BIOS dispatcher as both entries, and the
// one-entry built-in list. The identity fields (CRC-32, word sum, SHA-256)
// and the kernel tables come with the translation, whose emitted records
// replace these (they are weak).

#include "native/bios_backend.h"

// Constant records need extern to stay public.
#define BUILTIN __attribute__((weak))
#define BUILTIN_CONST extern "C" __attribute__((weak))

BUILTIN_CONST const PsxBiosImage OpenBIOS_psx_bios_image = {
    0x500u, 0x4BA0u, 0x1E4D4u, 0x30000u, 0u, 524288u, 0u, 0u, "", "OPENBIOS", 1,
};

BUILTIN PsxBiosBackend OpenBIOS_psx_bios_backend = {
    &OpenBIOS_psx_bios_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call, nullptr, 0, nullptr, 0,
};

BUILTIN_CONST PsxBiosBackend *const psx_bios_builtin_registry[] = {&OpenBIOS_psx_bios_backend};
BUILTIN_CONST const uint32_t psx_bios_builtin_registry_count = 1;
