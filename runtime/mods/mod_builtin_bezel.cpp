// The built-in bezel plugin ("psx.bezel"): hands the feature's artwork
// image to the presentation.

#include <filesystem>
#include <string>

#include "base/messages.h"
#include "mods/host_enhancements.h"
#include "mods/mod_interface.h"
#include "mods/mod_registry.h"

namespace {

void builtin_bezel_activate() {
    char path[1024];
    if (!psx_mod_current_resource_path("artwork", path, sizeof path)) {
        psx_message_out("bezel artwork enabled with no image selected");
        return;
    }
    // The setter takes the image's place inside the package folder.
    char dir[1024];
    std::string name = path;
    if (psx_mod_current_package_dir(dir, sizeof dir))
        name = std::filesystem::path(path).lexically_relative(dir).generic_string();
    mod_builtin_setters().set_bezel_artwork(name.c_str());
}

}  // namespace

extern "C" int psx_register_builtin_bezel_plugin(void) {
    return psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}
