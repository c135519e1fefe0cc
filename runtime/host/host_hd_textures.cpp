// Bring-up of the HD texture session from the environment.

#include "host/host_hd_textures.h"

#include <cstdlib>

#include "base/messages.h"
#include "textures/hd_texture_config.h"

void host_hd_textures_configure_from_env() {
    const char* root = std::getenv("TESSARY_HD_TEXTURE_ROOT");
    if (!root || !root[0]) return;
    char message[1024] = "";
    if (gpu_hd_textures_configure(root, 1, 0, message, sizeof message))
        psx_line_out("tessary: HD textures: %s (replacements on, dumping off)", root);
    else
        psx_line_err("tessary: HD textures: %s", message);
}
