// Switching launcher views with the host's netplay lobby notice, the
// restore-defaults confirmation, the enumeration of a cycling row's labels
// for sizing drop-downs, and the mod feature that forces vertical sync off.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_display.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

// Changes the view, settings and netplay flags of a model the caller owns, and answers a few
// questions about it; the functions that take a model accept null. Restoring defaults takes two
// steps: a request opens the confirmation, then restoring or cancelling closes it. The label
// enumeration and the vertical sync query work in static buffers, so they must not run on two
// threads at once, and their strings last only until the next call.
const char* const kViewNames[] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                  "Mods",      "Assist Tools", "Credits",    "Lobby"};

bool netplay_page(int view) { return view == 3 || view == 7 || view == 8 || view == 9; }

using launcher_model_queries::one_of;

}  // namespace

void launcher_model_set_view(LauncherModel* model, int view) {
    if (model == nullptr || view < 0 || view > 9) return;
    // lobby_view_told pairs the two notices. Going through views 0, 3, 1, 7, 0 sends 1 on reaching
    // 3 and 0 on the final return to 0; visiting Settings in between sends nothing.
    if (netplay_page(view) && model->netplay_available && !model->lobby_view_told) {
        model->lobby_view_told = true;
        if (model->set_netplay_lobby_view != nullptr) model->set_netplay_lobby_view(1);
    }
    if (view == kViewDashboard && model->lobby_view_told) {
        model->lobby_view_told = false;
        if (model->set_netplay_lobby_view != nullptr) model->set_netplay_lobby_view(0);
    }
    // Needs the old view, so it must run before the assignment below.
    if (model->view == kViewNetplay && view != kViewNetplay) model->netplay_autostart = false;
    model->view = view;
}

void launcher_model_open_config(LauncherModel* model, int player) {
    if (model == nullptr) return;
    model->view = kViewController;
    model->config_player = std::clamp(player, 0, kLauncherMaxPlayers - 1);
}

// A negative number converted to unsigned becomes huge and so gives "?", as do views 8 and 9,
// which can be set but have no name here.
const char* launcher_view_name(unsigned view) {
    return view < sizeof kViewNames / sizeof kViewNames[0] ? kViewNames[view] : "?";
}

bool launcher_model_can_restore_defaults(const LauncherModel* model) {
    return model != nullptr && model->has_defaults;
}

void launcher_model_request_restore_defaults(LauncherModel* model) {
    if (model != nullptr && model->has_defaults) model->restore_confirm_open = true;
}

void launcher_model_restore_defaults(LauncherModel* model) {
    if (model == nullptr || !model->has_defaults) return;
    DoderoLauncherCSettings& s = model->settings;
    s = model->defaults;
    // Stored defaults outside the accepted choices are replaced: a depth of 75 becomes 50, an
    // interval of 10 becomes 15, and a run_ahead of 7 becomes 4.
    if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15, 30})) s.rewind_interval = 15;
    s.run_ahead = std::clamp(s.run_ahead, 0, 4);
    model->restore_confirm_open = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* model) {
    if (model != nullptr) model->restore_confirm_open = false;
}

int launcher_model_each_cycle_label(const LauncherModel* model, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelSink sink, void* user) {
    if (model == nullptr || cycle == nullptr || label == nullptr || sink == nullptr) return 0;
    // The scratch copy keeps the real model untouched; static because the
    // model is large and this runs for every drop-down row of every frame.
    static LauncherModel scratch;
    static char seen[64][64];
    scratch = *model;
    const char* text = label(&scratch);
    if (text == nullptr) text = "";
    int delivered = 0;
    while (delivered < 64) {
        // Copied before the next cycle call, because the label may point into scratch, which that
        // call changes.
        lm_copy(seen[delivered], text);
        sink(seen[delivered], user);
        ++delivered;
        if (delivered == 64) break;
        cycle(&scratch);
        text = label(&scratch);
        if (text == nullptr) text = "";
        bool repeated = false;
        // A slot holds 63 characters and a NUL, so comparing further would keep a longer label
        // from matching its own copy. A repeat of any earlier label ends the walk: A, B, C, B
        // delivers three.
        for (int i = 0; i < delivered && !repeated; ++i) repeated = std::strncmp(seen[i], text, 63) == 0;
        if (repeated) break;
    }
    return delivered;
}

const char* launcher_model_vsync_forced_off_by(const LauncherModel* model) {
    if (model == nullptr || model->mod_provider == nullptr) return nullptr;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p->feature_count == nullptr || p->feature_get == nullptr) return nullptr;
    static char name[128];
    static DoderoLauncherCModFeature feature;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        std::memset(&feature, 0, sizeof feature);
        if (p->feature_get(p->user_data, i, &feature) == 0) continue;
        if (feature.enabled == 0 || feature.forces_vsync == 0) continue;
        // Terminates both texts before they are read as strings, in case the provider filled an
        // array to its last byte.
        feature.name[sizeof feature.name - 1] = '\0';
        feature.id[sizeof feature.id - 1] = '\0';
        std::snprintf(name, sizeof name, "%s", feature.name[0] != '\0' ? feature.name : feature.id);
        return name;
    }
    return nullptr;
}
