// Native BIOS modules while their builder is not part of this build: none
// can be built, no image is known to need one, none is cached and none can
// be acquired. The native BIOS module builder replaces this file.

#include <cstdio>

#include "native/bios_module.h"

extern "C" {

int psx_bios_module_supported(const char *) { return 0; }

const char *psx_bios_module_known_id(uint32_t, uint32_t) { return nullptr; }

int psx_bios_module_is_cached(const char *, const char *) { return 0; }

PsxBiosBackend *psx_bios_module_acquire(const char *, const char *, int, char *error, size_t error_size) {
    if (error && error_size)
        std::snprintf(error, error_size, "native BIOS modules are not part of this build");
    return nullptr;
}

}  // extern "C"
