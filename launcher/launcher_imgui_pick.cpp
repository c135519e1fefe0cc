// File requests of the launcher UI: one request record served by the
// desktop dialog when one can run (open beside the frame loop, its answer
// taken when it comes), otherwise (or after it failed) by the built-in
// browser, and the builders of the game-disc and disc-slot requests.

#include <cstdlib>
#include <system_error>
#include <utility>

#include "launcher_imgui_pick.h"
#include "launcher_pickers.h"

// Starts a file request, holds it while a desktop dialog is open and hands the result to the
// request's callback. ui_pick parks the request in g_native, and ui_pick_poll must then run every
// frame to take it out again. A dialog that fails, at the start or later, passes the same request
// with its callback on to the built-in browser. The helpers further down only fill in a request
// and end in ui_pick.
char g_pick_buf[512];
// Set when a dialog fails to start or fails while open, and not cleared here. ui_pick does not
// consult it, so the next request tries the desktop dialog again.
bool g_native_picker_failed = false;

namespace {

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool regular_file(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

// The pointer belongs to the given string, so that string must outlive its use.
const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

namespace {

// The request a desktop dialog open beside the frame loop answers.
struct NativePick {
    bool open = false;
    PickRequest request;
} g_native;

}  // namespace

void ui_pick(LauncherModel* model, PickRequest request) {
    if (launcher_native_file_picker_available()) {
        // One dialog at a time: a new request replaces one still open,
        // whose callback is dropped.
        ui_pick_close();
        // These pointers refer to the strings in request.filters, which is why the request is
        // moved away only after launcher_pick_begin has returned.
        std::vector<const char*> patterns;
        patterns.reserve(request.filters.size());
        for (const std::string& f : request.filters) patterns.push_back(f.c_str());
        const int count = static_cast<int>(patterns.size());
        // Only a folder request hands its default path to the desktop dialog.
        const char* start = request.kind == kPickFolder ? or_null(request.default_path) : nullptr;
        if (launcher_pick_begin(request.kind, or_null(request.title), start, patterns.data(), count,
                                or_null(request.filter_description)) == 1) {
            g_native.open = true;
            g_native.request = std::move(request);
            return;
        }
        g_native_picker_failed = true;
    }
    // Reached without a desktop dialog or after a failed start; in both cases the request has not
    // been moved from yet.
    open_builtin_picker(model, std::move(request));
}

void ui_pick_poll(LauncherModel* model) {
    if (!g_native.open) return;
    const int result = launcher_pick_poll(g_pick_buf, sizeof g_pick_buf);
    // A result of 2 means no answer yet, so the request stays parked for the next frame.
    if (result == 2) return;
    // The parked state is emptied before the callback runs, so a callback may call ui_pick again
    // without its new request being wiped afterwards.
    g_native.open = false;
    PickRequest request = std::move(g_native.request);
    g_native.request = PickRequest{};
    if (result == 1 || result == 0) {
        // Result 1 delivers the path in the buffer, and 0 delivers null for no choice. Anything
        // else falls through as a failure.
        if (request.on_pick) request.on_pick(result == 1 ? g_pick_buf : nullptr);
        return;
    }
    g_native_picker_failed = true;
    open_builtin_picker(model, std::move(request));
}

bool ui_pick_dialog_open() { return g_native.open; }

void ui_pick_close() {
    // Does nothing when no dialog is open, which lets ui_pick call it every time.
    if (!g_native.open) return;
    launcher_pick_close();
    g_native.open = false;
    g_native.request = PickRequest{};
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> filters,
                  const char* filter_description, PickCallback on_pick) {
    PickRequest r;
    r.kind = kPickOpen;
    if (title != nullptr) r.title = title;
    r.filters = std::move(filters);
    if (filter_description != nullptr) r.filter_description = filter_description;
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, PickCallback on_pick) {
    PickRequest r;
    r.kind = kPickFolder;
    r.title = title != nullptr ? title : "";
    r.on_pick = std::move(on_pick);
    ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* filters, int count,
                             const char* filter_description, bool in_wizard) {
    PickRequest r;
    r.kind = kPickOpen;
    r.title = (title != nullptr && *title != '\0') ? title : "Select game file";
    // Null entries are skipped, and a null array gives no filters whatever the count says.
    if (filters != nullptr)
        for (int i = 0; i < count; ++i)
            if (filters[i] != nullptr) r.filters.emplace_back(filters[i]);
    if (filter_description != nullptr) r.filter_description = filter_description;
    const char* hint = std::getenv("DODERO_DISC_HINT");
    // The start path is the model's current file if it exists, then the file named by
    // DODERO_DISC_HINT, and otherwise stays empty. A current path whose file has been deleted
    // therefore gives way to the hint.
    if (model != nullptr && regular_file(model->rom_path))
        r.default_path = model->rom_path;
    else if (regular_file(hint))
        r.default_path = hint;
    r.in_wizard = in_wizard;
    return r;
}

PickCallback rom_pick_callback(LauncherModel* model) {
    // The lambda keeps the bare model pointer, so the model must outlive the pending request. A
    // null path leaves the current media as it is.
    return [model](const char* path) {
        if (path != nullptr) launcher_model_set_rom(model, path);
    };
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* filters, int count,
                        const char* filter_description, bool in_wizard) {
    PickRequest r = rom_pick_request(model, title, filters, count, filter_description, in_wizard);
    r.on_pick = rom_pick_callback(model);
    ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* filters,
                              int count, const char* filter_description, bool in_wizard) {
    PickRequest r = rom_pick_request(model, title, filters, count, filter_description, in_wizard);
    // Replaces the usual disc callback with one that remembers the slot by value, so the answer
    // reaches the right slot even frames later. The start path still comes from the model's
    // rom_path, not from the slot.
    r.on_pick = [model, slot](const char* path) {
        if (path != nullptr) launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}
