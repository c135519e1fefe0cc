// launcher_warning: the warning on standard error, and in a message box when one may be shown.

#include "host/host_warning.h"

#include <cstdio>

#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_sdl.h"

void launcher_warning(const char* title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
    std::fflush(stderr);
    if (g_headless || g_hidden_window || !g_host_message_boxes_allowed) return;
    host_sdl_show_warning_box(title, text.c_str());
}
