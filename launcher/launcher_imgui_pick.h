// File and folder requests of the launcher UI: the request record, the one
// entry point that serves it through the desktop dialog or the built-in
// ImGui browser, the usual request builders, and the built-in browser's
// state, drawing and filter. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher_imgui_internal.h"

enum PickKind : int { kPickOpen = 0, kPickSave = 1, kPickFolder = 2 };

// Receives the chosen path, or null when nothing was chosen; the text lives
// only for the duration of the call.
using PickCallback = std::function<void(const char* path)>;

struct PickRequest {
    int kind = kPickOpen;
    std::string title;                 // empty: the default of the kind
    std::vector<std::string> filters;  // patterns such as "*.cue"; empty: any file
    std::string filter_description;
    std::string default_path;  // a file or folder to start from
    bool in_wizard = false;    // the built-in browser is drawn inside the setup wizard
    PickCallback on_pick;
};

// The desktop dialog's answer buffer and the one-way failure flag the game
// panel reads to offer the built-in browser.
extern char g_pick_buf[512];
extern bool g_native_picker_failed;

// Serves the request: a desktop dialog is opened beside the frame loop
// and its answer reaches the callback in the frame it comes
// (ui_pick_poll); without one, or when it fails, the built-in browser
// takes the request.
void ui_pick(LauncherModel* model, PickRequest request);
// Once a frame (draw_ui): takes the desktop dialog's answer when it has
// come.
void ui_pick_poll(LauncherModel* model);
// Whether a desktop dialog is open.
bool ui_pick_dialog_open();
// Closes a desktop dialog still open (the launcher is closing); its
// callback is dropped.
void ui_pick_close();
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters,
                  const char* filter_description, PickCallback on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick);
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* filters, int count,
                             const char* filter_description, bool in_wizard);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* filters, int count,
                        const char* filter_description, bool in_wizard);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* filters,
                              int count, const char* filter_description, bool in_wizard);
// The callback every game-disc request carries: a chosen path becomes the
// model's media.
PickCallback rom_pick_callback(LauncherModel* model);

// ---- built-in browser ------------------------------------------------------
struct BuiltinPickerState {
    bool open = false;
    bool in_wizard = false;
    bool focus_name = false;
    int kind = kPickOpen;
    char title[96] = "Select file";
    char folder[1024] = "";
    char selected[1024] = "";
    char error[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> filters;
    std::string filter_description;
    PickCallback on_pick;
};
extern BuiltinPickerState g_picker;

struct PickerEntry {
    std::filesystem::path path;
    bool is_dir;
};

void open_builtin_picker(LauncherModel* model, PickRequest&& request);
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool in_popup);
// The view dispatcher's host: the browser as its own modal while a request
// outside the setup wizard is open.
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme);
bool builtin_picker_matches(const std::filesystem::path& p);
void builtin_picker_finish(const char* path);
// The folder's entries the browser lists, folders first, then by file name
// compared byte by byte with ASCII letters lower-cased; false when the
// folder cannot be opened.
bool builtin_picker_list(const char* folder, int kind, std::vector<PickerEntry>* out);
