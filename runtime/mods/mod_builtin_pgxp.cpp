// The built-in PGXP plugin ("psx.pgxp"): asks for PGXP at the next session
// arm with the feature's CPU mode and culling switches.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

void builtin_pgxp_activate() {
    using TessaryV4::mod_builtin::OptionText;
    const bool culling = OptionText<16>("psx.enhancement.pgxp", "pgxp", "culling").is_true();
    const bool cpu_mode = OptionText<16>("psx.enhancement.pgxp", "pgxp", "cpu_mode").is_true();
    mod_builtin_setters().pgxp_request(1, cpu_mode ? 1 : 0, culling ? 1 : 0);
}

}  // namespace

extern "C" int psx_register_builtin_pgxp_plugin(void) {
    return psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}
