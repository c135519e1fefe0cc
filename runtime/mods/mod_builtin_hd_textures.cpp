// The built-in HD texture plugin ("psx.hd-textures"): starts an HD texture
// session on the feature's pack folder. Replacements stay on unless the
// option says otherwise; dumping is on only when asked for.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

void builtin_hd_textures_activate() {
    using TessaryV4::mod_builtin::OptionText;
    const bool dumping = OptionText<16>("dump").is_true();
    const OptionText<16> replacements("replacements");
    const bool replace = replacements.text[0] == '\0' || replacements.is_true();
    psx_mod_set_hd_texture_pack("pack", replace ? 1 : 0, dumping ? 1 : 0);
}

}  // namespace

extern "C" int psx_register_builtin_hd_textures_plugin(void) {
    return psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
}
