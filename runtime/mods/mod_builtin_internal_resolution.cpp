// The built-in internal resolution plugin ("psx.internal-resolution"):
// posts the chosen resolution code; a live change is kept only when the
// host can rescale while the game runs.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

void request_resolution() {
    const TessaryV4::mod_builtin::OptionText<16> resolution("psx.enhancement.internal-resolution",
                                                            "internal-resolution", "resolution");
    psx_host_enh_request_resolution(psx_host_enh_parse_internal_resolution(resolution.c_str()));
}

void builtin_internal_resolution_activate() { request_resolution(); }

int builtin_internal_resolution_option_changed(const char*, const char*) {
    request_resolution();
    return psx_host_enh_apply_resolution_live();
}

}  // namespace

extern "C" int psx_register_builtin_internal_resolution_plugin(void) {
    const int a =
        psx_mod_register_activation_plugin("psx.internal-resolution", builtin_internal_resolution_activate);
    const int b = psx_mod_register_option_changed_plugin("psx.internal-resolution",
                                                         builtin_internal_resolution_option_changed);
    return a && b;
}
