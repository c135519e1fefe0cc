// The flag sheet of the chat's emoji text and the colour-emoji backend as
// this platform has it: no system colour-emoji renderer, so sprites are not
// rendered and country flags come from "assets/img/flags.png" when it loads.

#include <string>

#include "launcher_imgui_internal.h"

namespace {

bool g_flags_loaded = false;

}  // namespace

const char* dodero_emoji_backend_name() { return "none"; }

int dodero_emoji_flags_load(const char* path) {
    int w = 0, h = 0;
    unsigned char* pixels = launcher_image_load_rgba(path, &w, &h);
    g_flags_loaded = pixels != nullptr;
    launcher_image_free(pixels);
    return g_flags_loaded ? 1 : 0;
}

bool dodero_emoji_flags_available() { return g_flags_loaded; }

bool dodero_emoji_render(const char*, int, int, int*, int*, std::string*) { return false; }
