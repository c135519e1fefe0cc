// Memory-map start-up from a BIOS file: an oversized file or a failed map ends the program with 1;
// a good image selects its BIOS tables.

#include "host/bios_boot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "native/bios_builtin_select.h"
#include "psx_memory.h"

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
    if (memory_init(bios_path) == 0) {
        psx_bios_select_for_image(memory_get_bios_ptr(), PSX_BIOS_BYTES);
        return;
    }
    std::fputs(memory_init_error(), stderr);
    std::fflush(stderr);
    std::exit(1);
}
