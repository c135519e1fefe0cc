// The built-in 8 MB RAM plugin ("psx.8mb-ram"): asks for 8 MiB of main RAM
// at the next boot.

#include "mods/host_enhancements.h"
#include "mods/mod_registry.h"

namespace {

void builtin_8mb_ram_activate() { mod_builtin_setters().set_main_ram_8mb(1); }

}  // namespace

extern "C" int psx_register_builtin_ram_plugins(void) {
    return psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
}
