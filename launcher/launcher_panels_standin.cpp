// Stand-in bodies for the panels whose pages have not landed yet: each
// draws its card (a bordered child as wide as its column, fitted to its
// content) with its heading, so the dashboard and settings layouts work
// end to end. Each page replaces its function here when it lands.

#include <string>

#include "launcher_imgui_internal.h"

namespace {

void panel_card(const char* id, const char* heading) {
    const std::string child = std::string("##panel_") + id;
    const bool fill = g_save_fill_h && std::string(id) == "save";
    begin_container(child.c_str(), ImVec2(0.0f, 0.0f), true, 0, !fill);
    eyebrow_tracked(heading);
    end_container();
    ui_probe_item(2, id, true);
}

}  // namespace

void panel_save_draw(LauncherModel*, const LauncherTheme*) { panel_card("save", "SAVES"); }
