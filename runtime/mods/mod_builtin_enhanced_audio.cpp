// The built-in enhanced audio plugin ("psx.enhanced-audio"): asks the host
// for its enhanced audio path.

#include "mods/host_enhancements.h"
#include "mods/mod_registry.h"

namespace {

void builtin_enhanced_audio_activate() { psx_host_enh_request_audio(); }

}  // namespace

extern "C" int psx_register_builtin_enhanced_audio_plugin(void) {
    return psx_mod_register_activation_plugin("psx.enhanced-audio", builtin_enhanced_audio_activate);
}
