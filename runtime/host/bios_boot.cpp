// Memory-map start-up from the run's BIOS file: the BIOS check activates its backend, the map loads
// the image, and the loaded bytes choose the backend again; a refusal ends the program with 1 before
// any guest code runs.

#include "host/bios_boot.h"

#include <cstdio>
#include <cstdlib>

#include "base/messages.h"
#include "host/host_bios_choice.h"
#include "native/bios_builtin_select.h"
#include "psx_memory.h"

void host_memory_init_or_exit(const char *bios_path, bool rematch) {
    const char *again = rematch ? " (rematch)" : "";
    // Translated BIOS code runs only against the image it was made from.
    if (!validate_bios_for_launch(bios_path ? bios_path : "")) {
        psx_message("BIOS activate failed for %s%s", bios_path ? bios_path : "", again);
        std::exit(1);
    }
    if (memory_init(bios_path) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::fflush(stderr);
        std::exit(1);
    }
    // The mapped bytes are the ones checked (the file could have changed in
    // between); this also gives the built-in backend its translated ROM table.
    if (psx_bios_select_for_image(memory_get_bios_ptr(), PSX_BIOS_BYTES)) return;
    psx_message("BIOS activate failed for %s%s", bios_path, again);
    std::exit(1);
}
