// Registers the eleven built-in enhancement plugins before main runs. The
// mod runtime's activation refers to this file, so a program linking the
// runtime from its static library always keeps the registrations.

#include "mods/host_enhancements.h"

namespace {

const int s_builtin_registered =
    psx_register_builtin_speed_plugins() & psx_register_builtin_pgxp_plugin() &
    psx_register_builtin_bezel_plugin() & psx_register_builtin_ram_plugins() &
    psx_register_builtin_hd_textures_plugin() & psx_register_builtin_crt_filter_plugin() &
    psx_register_builtin_image_filtering_plugin() & psx_register_builtin_enhanced_audio_plugin() &
    psx_register_builtin_rewind_plugin() & psx_register_builtin_internal_resolution_plugin();

}  // namespace

extern "C" int psx_builtin_plugins_registered(void) { return s_builtin_registered; }
