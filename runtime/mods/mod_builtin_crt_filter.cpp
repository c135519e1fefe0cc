// The built-in CRT look plugin ("psx.crt-filter"): posts the screen kind,
// scanlines and their strength for the host; a live change is kept only
// when the host can apply the look while the game runs.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

void request_crt() {
    using TessaryV4::mod_builtin::OptionText;
    constexpr const char* kPackage = "psx.enhancement.crt-filter";
    constexpr const char* kFeature = "crt-filter";
    const OptionText<32> model(kPackage, kFeature, "screen_model");
    const OptionText<16> scanlines(kPackage, kFeature, "scanlines");
    const OptionText<16> strength(kPackage, kFeature, "scanline_strength");
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(model.c_str()),
                             psx_host_enh_parse_tristate(scanlines.c_str()),
                             psx_host_enh_parse_strength(strength.c_str()));
}

void builtin_crt_filter_activate() { request_crt(); }

int builtin_crt_filter_option_changed(const char*, const char*) {
    request_crt();
    return psx_host_enh_apply_live();
}

}  // namespace

extern "C" int psx_register_builtin_crt_filter_plugin(void) {
    const int a = psx_mod_register_activation_plugin("psx.crt-filter", builtin_crt_filter_activate);
    const int b = psx_mod_register_option_changed_plugin("psx.crt-filter", builtin_crt_filter_option_changed);
    return a && b;
}
