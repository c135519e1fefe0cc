// The runtime disc menu ("Game menu"): a small built-in menu that lets the
// player pick a disc of a multi-disc set and insert it when no in-game menu
// provider is attached, drawn into a 640 x 480 image the presenters lay over
// the picture. The menu model belongs to the launcher library, above the
// host, so the program fills the model's operations at start-up; without
// them no menu exists. Main thread only.
#pragma once

#include <cstdint>

// What the runtime menu asks of a model. The menu's own answers come back
// through `HostDiscMenuCallbacks`, which the host passes when it creates
// the model.
struct HostDiscMenuCallbacks {
    int (*get_value)(const char* id, int* out);
    int (*set_value)(const char* id, int value);
    int (*action)(const char* id);
    int (*enabled)(const char* id);
};
struct HostDiscMenuModelOps {
    // The disc menu's model: title "Game menu", the subtitle text (read at
    // every draw), the items "media.disc" (1..disc_count), "media.insert"
    // and "system.resume". Null when it could not be made.
    void* (*create)(int disc_count, const char* subtitle, const HostDiscMenuCallbacks* callbacks);
    void (*destroy)(void* model);
    void (*open)(void* model);
    void (*close)(void* model);
    int (*is_open)(void* model);
    void (*input)(void* model, int input, int repeat);
    void (*set_status)(void* model, const char* text);
    void (*render_argb8888)(void* model, std::uint32_t* pixels, int width, int height, int pitch);
};
// Installs (null: removes) the model's operations.
void psx_runtime_menu_set_model_ops(const HostDiscMenuModelOps* ops);

// Start-up, after the drive's roster is set: the menu exists only for a
// set of two or more discs; the fallback role is given back.
void psx_runtime_menu_init();
// 1 when opened; refused without a menu, while an in-game menu provider is
// attached (fallback off) or during netplay.
int psx_runtime_menu_open();
void psx_runtime_menu_close();
int psx_runtime_menu_is_open();
// Navigation input 0..6 of the menu model; others are ignored.
void psx_runtime_menu_input(int input, int repeat);
// 1 when n was taken as the selected disc (menu open, 1..disc count, no
// netplay).
int psx_runtime_menu_select_disc(int n);
int psx_runtime_menu_selected_disc();
// Inserts the selected disc through the tray; 1 when the disc changed (the
// menu closes), else the status line says why.
int psx_runtime_menu_insert();
// The model (null without a menu).
void* psx_runtime_menu_model();
// Off while an in-game menu provider is attached (closes the menu).
void psx_runtime_menu_set_fallback_enabled(int on);
// The 640 x 480 ARGB8888 image of the open menu; 0 when closed.
int psx_runtime_menu_overlay_image(std::uint32_t** pixels, int* width, int* height);
// The runtime menu's image when it is open, else the save-state menu's.
int psx_host_menu_overlay_image(std::uint32_t** pixels, int* width, int* height);
// The subtitle text shown under the title.
const char* psx_runtime_menu_subtitle();
// Tests: replaces the netplay query (null restores the session's own).
void psx_runtime_menu_set_netplay_probe_for_tests(int (*probe)());
