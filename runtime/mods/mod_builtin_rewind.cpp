// The built-in rewind plugin ("psx.rewind"): asks the host for a rewind
// ring of the chosen depth and capture interval.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

void builtin_rewind_activate() {
    using TessaryV4::mod_builtin::OptionText;
    const OptionText<16> buffer("psx.feature.rewind", "rewind", "buffer");
    const OptionText<16> interval("psx.feature.rewind", "rewind", "interval");
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(buffer.c_str()),
                                psx_host_enh_parse_rewind_interval(interval.c_str()));
}

}  // namespace

extern "C" int psx_register_builtin_rewind_plugin(void) {
    return psx_mod_register_activation_plugin("psx.rewind", builtin_rewind_activate);
}
