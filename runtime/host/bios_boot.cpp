// Memory-map start-up from a BIOS file: an oversized file, a failed map or an image no backend
// runs ends the program with 1 before any guest code; a good image activates its backend.

#include "host/bios_boot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/crc32.h"
#include "base/messages.h"
#include "native/bios_backend.h"
#include "native/bios_builtin_select.h"
#include "psx_memory.h"

namespace {

// The images this build runs, for the refusal line.
std::string known_images() {
    std::string list;
    for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (!b || !b->image) continue;
        if (!list.empty()) list += ", ";
        list += b->image->image_id ? b->image->image_id : "?";
    }
    return list.empty() ? "none" : list;
}

}  // namespace

void host_memory_init_or_exit(const char *bios_path) {
    // The memory map reads the first 512 KiB; a longer file is no BIOS
    // image either.
    std::error_code ec;
    const auto size = std::filesystem::file_size(bios_path ? bios_path : "", ec);
    if (!ec && size > PSX_BIOS_BYTES) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %ju bytes (expected %u)\n", bios_path,
                     std::uintmax_t(size), PSX_BIOS_BYTES);
        std::fflush(stderr);
        std::exit(1);
    }
    if (memory_init(bios_path) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::fflush(stderr);
        std::exit(1);
    }
    // Translated BIOS code runs only against the image it was made from.
    if (psx_bios_select_for_image(memory_get_bios_ptr(), PSX_BIOS_BYTES)) return;
    char why[256];
    std::snprintf(why, sizeof why, ": no backend runs this image (%u bytes, CRC32 %08X; this build runs %s)",
                  unsigned(PSX_BIOS_BYTES), crc32_compute(memory_get_bios_ptr(), PSX_BIOS_BYTES),
                  known_images().c_str());
    psx_message("BIOS activate failed for %s%s", bios_path, why);
    std::exit(1);
}
