// Fills the host's menu seams from the launcher library: the built-in menu
// provider, and the runtime disc menu's model made from three items with
// its callbacks routed back to the host.

#include "program/menu_link.h"

#include "host/host_input_config.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"
#include "launcher/dodero_runtime_ui.h"
#include "launcher/launcher_records.h"
#include "launcher/psx_menu_provider.h"

namespace {

// Connects the host's menu hooks to the launcher library. program_attach_menus registers the
// settings functions, the disc menu operations and the built-in provider. The host then creates a
// disc menu model through kOps, and the library's item callbacks pass each item's id on to the
// host callbacks held in s_callbacks. That pointer and the item table are shared by all models, so
// a later create also redirects the callbacks and disc limit of an earlier one.
const HostDiscMenuCallbacks* s_callbacks = nullptr;

// The ids are the keys the host callbacks receive, so they must match what the host expects. The
// table is not const because create writes the disc count into the first item.
DoderoRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.",
     DODERO_RUNTIME_UI_RANGE, 1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     DODERO_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.",
     DODERO_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

int get_value(void*, const DoderoRuntimeUiItem* item, int* out) {
    // Without callbacks the result is 0 and out is left unwritten.
    return s_callbacks ? s_callbacks->get_value(item->id, out) : 0;
}
int set_value(void*, const DoderoRuntimeUiItem* item, int value) {
    return s_callbacks ? s_callbacks->set_value(item->id, value) : 0;
}
int action(void*, const DoderoRuntimeUiItem* item) { return s_callbacks ? s_callbacks->action(item->id) : 0; }
int enabled(void*, const DoderoRuntimeUiItem* item) {
    // Unlike the other forwarders this one defaults to 1, so items count as enabled when no
    // callbacks are set.
    return s_callbacks ? s_callbacks->enabled(item->id) : 1;
}

void* create(int disc_count, const char* subtitle, const HostDiscMenuCallbacks* callbacks) {
    // Only the pointer is kept, so the host's callback table must outlive the menu.
    s_callbacks = callbacks;
    // Sets the top of the disc range: with three discs the maximum becomes 3.
    s_items[0].max = disc_count;
    DoderoRuntimeUiDesc desc{};
    desc.title = "Game menu";
    desc.subtitle = subtitle;
    desc.items = s_items;
    desc.item_count = 3;
    desc.get_value = get_value;
    desc.set_value = set_value;
    desc.action = action;
    desc.enabled = enabled;
    desc.system = "psx";
    desc.accept_label = "Enter / Cross";
    desc.back_label = "Esc / Circle";
    return dodero_runtime_ui_create(&desc);
}

DoderoRuntimeUi* ui(void* model) { return static_cast<DoderoRuntimeUi*>(model); }

// The entries are matched to HostDiscMenuModelOps by position, so their order must follow that
// struct. Each lambda turns the opaque pointer returned by create back into the library's type.
const HostDiscMenuModelOps kOps = {
    create,
    [](void* m) { dodero_runtime_ui_destroy(ui(m)); },
    [](void* m) { dodero_runtime_ui_open(ui(m)); },
    [](void* m) { dodero_runtime_ui_close(ui(m)); },
    [](void* m) { return dodero_runtime_ui_is_open(ui(m)); },
    [](void* m, int input, int repeat) { dodero_runtime_ui_handle_input(ui(m), input, 1, repeat); },
    [](void* m, const char* text) { dodero_runtime_ui_set_status(ui(m), text); },
    [](void* m, std::uint32_t* px, int w, int h, int pitch) {
        dodero_runtime_ui_render_argb8888(ui(m), px, w, h, pitch);
    },
};

// The in-game menu's view of the launcher settings: the video choices in
// force and the two local players' sources (always analog pads).
int launcher_settings_get(void* out) {
    // Returns 0 for a null record. Otherwise only the fields set below are written, and the rest
    // of the record keeps its contents.
    if (!out) return 0;
    auto* s = static_cast<DoderoLauncherCSettings*>(out);
    PsxHostVideoSettings v{};
    psx_menu_host()->video_get(&v);
    s->fullscreen = v.window_fullscreen;
    s->frame_generation = v.frame_generation;
    s->renderer = v.renderer;
    s->render_thread = v.render_thread;
    s->present_thread = v.present_thread;
    for (int i = 0; i < 2; ++i) {
        s->player_source[i] = g_players[i].source;
        s->pad_mode[i] = 1;
    }
    return 1;
}

int launcher_settings_apply(const void* in) {
    if (!in) return 0;
    const auto* s = static_cast<const DoderoLauncherCSettings*>(in);
    // Just the five video values go to the host, whose result is returned. Changes to player
    // sources or pad modes in the record have no effect here.
    return psx_menu_host_post_launcher_video(s->fullscreen, s->frame_generation, s->renderer,
                                             s->render_thread, s->present_thread);
}

}  // namespace

void program_attach_menus() {
    psx_menu_host_set_launcher_services(nullptr, launcher_settings_get, launcher_settings_apply);
    // The host is given the address of kOps, which has static storage and so stays valid for the
    // whole run.
    psx_runtime_menu_set_model_ops(&kOps);
    psx_menu_set_builtin_provider(loom_kit_psx_menu_provider);
}
