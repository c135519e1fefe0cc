// The panel registry (every launcher panel with its page, column,
// availability test and draw function), the lookup through the console
// profile's panel lists, and the dashboard's one- and two-column layouts.

#include <algorithm>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_imgui_internal.h"
#include "launcher_players.h"

// Layout hints that draw_dashboard sets before it draws the panels. The height is refreshed on
// every call; the two fill flags are raised only around the draw they concern.
float g_game_visible_h = 0.0f;
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

// Memory-card systems always keep saves; cartridge systems when the game
// has battery RAM.
bool avail_save(const LauncherModel* m) {
    if (m->profile == nullptr) return false;
    if (m->profile->disc_system) return true;
    return m->sram_path != nullptr && *m->sram_path != '\0';
}
bool avail_solar(const LauncherModel* m) { return m->solar_sensor_offered; }
bool avail_identity(const LauncherModel* m) { return m->identity_offered; }
// Offered only while the controller panel is hidden and at least one pak port has it enabled.
bool avail_tpak(const LauncherModel* m) {
    if (!m->controller_panel_hidden) return false;
    const int ports = launcher_model_pak_ports(m);
    for (int port = 0; port < ports; ++port)
        if (launcher_model_tpak_enabled(m, port)) return true;
    return false;
}
bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m); }
bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

// Each row holds id, page, column, availability test and draw function. A null test means the
// panel is always available. The last row's null id ends the walk in launcher_panel_find, so new
// rows go above it.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Accepts null, so the result of find_composed can be passed on unchecked.
void draw_panel(const LauncherPanel* row, LauncherModel* model, const LauncherTheme& theme) {
    if (row != nullptr && row->draw != nullptr) row->draw(model, &theme);
}

void gap_line(float gap) { ImGui::Dummy(ImVec2(0.0f, gap)); }

}  // namespace

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
    if (id == nullptr) return nullptr;
    for (const LauncherPanel* row = kPanelRegistry; row->id != nullptr; ++row)
        if (std::strcmp(row->id, id) == 0) return row;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* model) {
    if (row == nullptr) return false;
    return row->available == nullptr || row->available(model);
}

// A panel is returned only if the profile lists its id, the registry knows it and its availability
// test passes. Null entries in the list are skipped, and a listed id without a registry row gives
// null.
const LauncherPanel* find_composed(const char* const* list, int count, const char* id,
                                   const LauncherModel* model) {
    if (list == nullptr || id == nullptr) return nullptr;
    bool listed = false;
    for (int i = 0; i < count && !listed; ++i) listed = list[i] != nullptr && std::strcmp(list[i], id) == 0;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(id);
    return launcher_panel_available(row, model) ? row : nullptr;
}

void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, float width) {
    const float gap = theme.panel_gap;
    // Measured before any container is opened; inside one, ImGui would report that child's height
    // instead.
    g_game_visible_h = ImGui::GetWindowHeight();
    // Without a profile the list is null, so every lookup below yields null and no panel is drawn.
    const char* const* list = model->profile != nullptr ? model->profile->dashboard_panels : nullptr;
    const int count = model->profile != nullptr ? model->profile->dashboard_panel_count : 0;
    const LauncherPanel* game = find_composed(list, count, "game", model);
    const LauncherPanel* controller = find_composed(list, count, "controller", model);
    const LauncherPanel* save = find_composed(list, count, "save", model);
    const LauncherPanel* tpak = find_composed(list, count, "tpak", model);
    const LauncherPanel* identity = find_composed(list, count, "identity", model);

    // Below 820 everything is stacked in one column. From 820 on, the left column takes a fixed
    // 400 and the right one the rest: with a gap of 20, 400 remain at the threshold.
    if (width < 820.0f) {
        g_game_fill_h = false;
        draw_panel(game, model, theme);
        if (controller != nullptr) {
            if (game != nullptr) ImGui::Spacing();
            draw_panel(controller, model, theme);
        }
        for (const LauncherPanel* p : {tpak, identity, save}) {
            if (p == nullptr) continue;
            ImGui::Spacing();
            draw_panel(p, model, theme);
        }
        return;
    }

    if (save != nullptr) {
        // Taken before the left column is drawn, so it is the full height still available to both
        // columns.
        const float h = ImGui::GetContentRegionAvail().y;
        const int players = launcher_model_visible_player_count(model);
        if (game == nullptr && controller == nullptr) return;
        if (game != nullptr) {
            g_game_fill_h = false;
            begin_container("dash_l", ImVec2(400.0f, 0.0f), false, 0, true);
            draw_panel(game, model, theme);
            end_container();
            if (controller == nullptr) return;
            ImGui::SameLine(0.0f, gap);
        }
        // Up to two players, the cards sit directly in the right column. With more, the column
        // gets a fixed height and the cards a child window of their own, so a long list can't push
        // the save panel out of view.
        if (players <= 2) {
            begin_container("dash_r", ImVec2(0.0f, 0.0f), false, 0, true);
            draw_panel(controller, model, theme);
        } else {
            begin_container("dash_r", ImVec2(0.0f, std::max(h, 80.0f)), false, ImGuiWindowFlags_NoScrollbar);
            // Reserves 300 plus the gap for the save panel, but never leaves the cards less than
            // 100. With 720 available and a gap of 12 they get 408; with 380 the result would be
            // 68, so 100 is used.
            const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
            begin_container("dash_ctrl", ImVec2(0.0f, ctrl_h), false, 0);
            draw_panel(controller, model, theme);
            end_container();
        }
        for (const LauncherPanel* p : {tpak, identity}) {
            if (p == nullptr) continue;
            gap_line(gap);
            draw_panel(p, model, theme);
        }
        gap_line(gap);
        // Raised for this one draw and cleared right after, so the flag can't leak into another
        // layout.
        g_save_fill_h = players > 2;
        draw_panel(save, model, theme);
        g_save_fill_h = false;
        // Closes dash_r for both branches; dash_ctrl was already closed in its own branch. Each
        // begin_container needs its matching end on every path.
        end_container();
        return;
    }

    // Layout without a save panel: the game panel is told to fill its column. The flag is cleared
    // before the early return below, so it never outlasts this draw.
    g_game_fill_h = true;
    begin_container("dash_l", ImVec2(400.0f, 0.0f), false, 0);
    draw_panel(game, model, theme);
    end_container();
    g_game_fill_h = false;
    if (controller == nullptr) return;
    ImGui::SameLine(0.0f, gap);
    begin_container("dash_r", ImVec2(0.0f, 0.0f), false, 0);
    draw_panel(controller, model, theme);
    for (const LauncherPanel* p : {tpak, identity}) {
        if (p == nullptr) continue;
        gap_line(gap);
        draw_panel(p, model, theme);
    }
    end_container();
}
