// launcher_warning and launcher_notice: the text on standard error, and in a message box when one
// may be shown.

#include "host/host_warning.h"

#include <cstdio>

#include "base/messages.h"
#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host/host_sdl.h"

namespace {

// Printed always; a box only when a window may be shown.
bool print_and_may_show(const char* title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
    std::fflush(stderr);
    return !g_headless && !g_hidden_window && g_host_message_boxes_allowed;
}

}  // namespace

void launcher_warning(const char* title, const std::string& text) {
    if (print_and_may_show(title, text)) host_sdl_show_warning_box(title, text.c_str());
}

void launcher_notice(const char* title, const std::string& text) {
    if (print_and_may_show(title, text)) host_sdl_show_info_box(title, text.c_str());
}

void host_startup_failure(const std::string& text) {
    psx_message("%s", text.c_str());
    if (!g_headless && !g_hidden_window && g_host_message_boxes_allowed)
        host_sdl_show_error_box("Tessary", text.c_str());
}
