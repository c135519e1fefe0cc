// The active BIOS descriptor in the shape the core's memory map and kernel
// blessing read it (their own record holds only the fields they use, in
// their own order). Kept in its own file because both records are named
// PsxBiosImage.

#include "core/neighbour_services.h"

extern "C" {

// Mirrors the registry's record field by field; see native/bios_backend.h.
struct RegistryImageHead {
    uint32_t kbless_ram_lo, kbless_ram_hi, kbless_rom_off, shell_entry_phys, deliver_event_ret, size, crc32;
};

void psx_bios_publish_core_view(const void *registry_image) {
    static PsxBiosImage view;
    if (!registry_image) {
        psx_bios_image = nullptr;
        return;
    }
    const RegistryImageHead *r = static_cast<const RegistryImageHead *>(registry_image);
    view.kernel_window_start = r->kbless_ram_lo;
    view.kernel_window_end = r->kbless_ram_hi;
    view.kernel_rom_offset = r->kbless_rom_off;
    view.crc32 = r->crc32;
    view.shell_entry = r->shell_entry_phys;
    view.deliver_event_ra = r->deliver_event_ret;
    psx_bios_image = &view;
}

}  // extern "C"
