// Backend choice for a loaded ROM image (see bios_builtin_select.h).

#include "native/bios_builtin_select.h"

#include "base/crc32.h"
#include "native/bios_backend.h"
#include "psx_dispatch.h"

extern "C" int psx_bios_select_for_image(const uint8_t *image, uint32_t size) {
    psx_dispatch_register_bios_table(nullptr);
    if (!image || size == 0) return 0;
    const uint32_t crc = crc32_compute(image, size);
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        PsxBiosBackend *b = psx_bios_registry[i];
        if (!b || !b->image || b->image->size != size || b->image->crc32 != crc) continue;
        if (!psx_bios_activate(b)) return 0;
        if (b == psx_bios_bundled() && psx_bios_builtin_table) {
            if (const PsxBiosDispatchTable *t = psx_bios_builtin_table()) psx_dispatch_register_bios_table(t);
        }
        return 1;
    }
    return 0;
}
