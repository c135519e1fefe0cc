// The built-in file browser: one request at a time, listed one folder per
// frame with folders first, filtered by the request's patterns, for opening
// a file, saving to a file (with an overwrite confirmation) or choosing a
// folder. Drawn as its own modal by the view dispatcher, or inside the setup
// wizard.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <imgui_internal.h>

#include "launcher_imgui_pick.h"
#include "launcher_pickers.h"
#include "launcher_services.h"

namespace fs = std::filesystem;

// Holds the state of the single request that the browser is serving. open_builtin_picker fills it,
// the draw functions edit its text buffers in place frame after frame, confirm checks the result,
// and builtin_picker_finish resets it and then reports to the request's callback. Since the reset
// destroys this state, a path handed to the callback must be a copy rather than a pointer into it.
BuiltinPickerState g_picker;

namespace {

// N is deduced from the array, so the bound can't disagree with the buffer. Text that doesn't fit
// is cut to N - 1 bytes and the result is still terminated.
template <std::size_t N>
void put(char (&out)[N], const std::string& text) {
    std::snprintf(out, N, "%s", text.c_str());
}

// u8string gives char8_t text, which does not convert to std::string, so the bytes are copied one
// by one. ImGui labels and the char buffers in g_picker hold this form.
std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// A null pointer becomes an empty path, which is_folder and is_regular both reject.
fs::path from_utf8(const char* text) { return fs::u8path(text != nullptr ? text : ""); }

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters stay intact. Accented
// letters therefore still compare case-sensitively.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The error_code overload keeps an unreadable path from throwing inside a frame; such a path
// simply counts as not a folder. Links are followed.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// Returns an empty path when the working directory can't be read, so callers must cope with an
// empty folder.
fs::path current_folder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path() : p;
}

void set_error(const char* text) { put(g_picker.error, text); }

// The selection is dropped along with the message, because both refer to the folder being left.
void go_to(const fs::path& folder) {
    put(g_picker.folder, utf8(folder));
    g_picker.selected[0] = '\0';
    g_picker.error[0] = '\0';
}

// CloseCurrentPopup acts on the popup being drawn, so in_popup must be true only between the
// modal's begin and end. The callback runs last, when the popup is already marked for closing.
void finish(bool in_popup, const char* path) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

// Ends the request only when the choice passes the checks for its kind; otherwise it sets a
// message and leaves the browser open for another try.
void confirm(bool in_popup) {
    const fs::path folder = from_utf8(g_picker.folder);
    if (g_picker.kind == kPickFolder) {
        if (is_folder(folder)) {
            // Copied because finish resets g_picker before the callback reads the path.
            const std::string chosen = g_picker.folder;
            finish(in_popup, chosen.c_str());
        } else {
            set_error("Open an existing folder first.");
        }
        return;
    }
    if (g_picker.kind == kPickSave) {
        fs::path p = from_utf8(g_picker.selected);
        // The second test catches text ending in a separator, such as "saves/", which names a
        // folder but no file.
        if (p.empty() || !p.has_filename()) {
            set_error("Type a file name to save as.");
            return;
        }
        // A bare or relative name is taken from the listed folder: "a.sav" in /home/u becomes
        // /home/u/a.sav, while /tmp/a.sav is kept as typed.
        if (!(p.has_root_name() && p.has_root_directory()) && !p.is_absolute()) p = folder / p;
        // A name typed without any extension gets the file type's.
        if (!p.has_extension()) {
            // The helper takes C strings, so this array only borrows from g_picker.filters, which
            // must stay unchanged until the call returns.
            std::vector<const char*> patterns;
            for (const std::string& f : g_picker.filters) patterns.push_back(f.c_str());
            const char* ext =
                launcher_save_default_extension(patterns.data(), static_cast<int>(patterns.size()));
            // += appends to the file name itself, where /= would start a new path component. Doing
            // this before the status check means the final name is the one tested for an existing
            // file. "game.v1" already has the extension ".v1" and never gets here.
            if (ext != nullptr) p += ext;
        }
        fs::path d = p.parent_path();
        if (d.empty()) d = folder;
        // Missing folders are not created; the save is refused instead.
        if (!is_folder(d)) {
            set_error("That folder does not exist.");
            return;
        }
        // A target whose status cannot be read may still be a file the
        // player would lose; it needs the same confirmation as one that
        // exists.
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        const bool absent = st.type() == fs::file_type::not_found;
        // The first press on an existing target falls through and arms the overwrite; the second
        // press finds the flag set and goes ahead.
        if (absent || g_picker.overwrite_armed) {
            const std::string chosen = utf8(p);
            finish(in_popup, chosen.c_str());
            return;
        }
        g_picker.overwrite_armed = true;
        set_error("That file already exists. Press Overwrite to replace it.");
        return;
    }
    const fs::path p = from_utf8(g_picker.selected);
    // The pattern is tested again although the listing is already filtered, because the name can
    // also be typed into the field.
    if (is_regular(p) && builtin_picker_matches(p)) {
        const std::string chosen = g_picker.selected;
        finish(in_popup, chosen.c_str());
        return;
    }
    char line[256];
    if (!g_picker.filter_description.empty())
        std::snprintf(line, sizeof line, "Select an existing file matching: %s",
                      g_picker.filter_description.c_str());
    else
        std::snprintf(line, sizeof line, "%s", "Select an existing file of the right type.");
    set_error(line);
}

// The clipper limits the work to the visible rows, so labels are not built for thousands of
// entries in each frame. It relies on all rows having the same height.
void draw_listing(const std::vector<PickerEntry>& entries) {
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), true);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(entries.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const PickerEntry& e = entries[static_cast<std::size_t>(i)];
            const std::string full = utf8(e.path);
            // ImGui hides whatever follows "##" but still uses it for the widget's ID: "[Folder]
            // saves##/home/u/saves" shows only the part before the marks, and the full path keeps
            // the rows distinct.
            const std::string label = (e.is_dir ? "[Folder] " : "") + utf8(e.path.filename()) + "##" + full;
            const bool highlighted = !e.is_dir && full == g_picker.selected;
            const bool clicked =
                ImGui::Selectable(label.c_str(), highlighted, ImGuiSelectableFlags_AllowDoubleClick);
            ui_probe_item(0, label.c_str(), true);
            if (!clicked) continue;
            if (e.is_dir) {
                // Changes g_picker.folder only. The loop goes on over this frame's entries, and
                // the new folder is read on the next frame.
                go_to(e.path);
            } else {
                // The whole path is stored, not just the name. The highlight above compares
                // against the same text, and confirm can use it without joining it to the folder.
                put(g_picker.selected, full);
                g_picker.error[0] = '\0';
            }
        }
    }
    ImGui::EndChild();
}

}  // namespace

// Compares the name without regard to ASCII case. A pattern with a leading star matches by ending,
// and one without must equal the whole name; a star further in has no special meaning. No patterns
// at all accept everything.
bool builtin_picker_matches(const fs::path& p) {
    if (g_picker.filters.empty()) return true;
    const std::string name = ascii_lower(utf8(p.filename()));
    for (const std::string& raw : g_picker.filters) {
        const std::string pat = ascii_lower(raw);
        if (pat.empty() || pat == "*" || pat == "*.*") return true;
        if (pat[0] == '*') {
            const std::size_t n = pat.size() - 1;
            // For "*.SFC" n is 4, so the last four characters of "Game.sfc" are compared with
            // ".sfc". The size test comes first because the unsigned subtraction would wrap for a
            // name shorter than the ending.
            if (name.size() >= n && name.compare(name.size() - n, n, pat, 1, n) == 0) return true;
        }
        if (name == pat) return true;
    }
    return false;
}

// Replaces the contents of out and returns false only when the folder can't be opened. An empty
// folder is a success with no entries.
bool builtin_picker_list(const char* folder, int kind, std::vector<PickerEntry>* out) {
    out->clear();
    std::error_code ec;
    // With skip_permission_denied, a folder the user may not read comes back as an empty listing
    // without an error.
    fs::directory_iterator it(from_utf8(folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // an error mid-listing keeps what was read so far
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        bool is_dir = false;
        // Plain entries are asked for their type directly. Links, and entries whose type query
        // failed, go through fs::status, which follows the link, so a link to a folder is listed
        // as a folder and a dangling link is left out.
        const bool link = entry.is_symlink(type_ec);
        if (!type_ec && !link) {
            is_dir = entry.is_directory(type_ec);
            if (type_ec) continue;
        } else {
            std::error_code st_ec;
            const fs::file_status st = fs::status(entry.path(), st_ec);
            if (st_ec || st.type() == fs::file_type::not_found) continue;
            is_dir = fs::is_directory(st);
        }
        if (kind == kPickFolder && !is_dir) continue;
        // Folders skip the pattern test; otherwise a filter such as "*.sfc" would hide the way
        // into subfolders.
        if (!is_dir && !builtin_picker_matches(entry.path())) continue;
        out->push_back({entry.path(), is_dir});
    }
    // The comparator's keys are made once per entry rather than once per
    // comparison: a folder of thousands of files is listed every frame.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out->size());
    // The leading digit puts folders first: "0saves" sorts before "1a.sfc". The index remembers
    // which entry each key belongs to.
    for (std::size_t i = 0; i < out->size(); ++i)
        keys.emplace_back(((*out)[i].is_dir ? "0" : "1") + ascii_lower(utf8((*out)[i].path.filename())), i);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PickerEntry> sorted;
    sorted.reserve(out->size());
    // Each index occurs once in keys, so no entry is moved from twice.
    for (const auto& k : keys) sorted.push_back(std::move((*out)[k.second]));
    out->swap(sorted);
    return true;
}

// The callback is moved out and the state reset before the call, so a callback may open another
// request without having it wiped afterwards. A null path means the user cancelled.
void builtin_picker_finish(const char* path) {
    PickCallback callback = std::move(g_picker.on_pick);
    g_picker = BuiltinPickerState{};
    if (callback) callback(path);
}

// Replaces whatever request was pending without calling its callback. The filters, description and
// callback are moved out of the request; its title and default path are still read below.
void open_builtin_picker(LauncherModel* model, PickRequest&& request) {
    // A text field still being edited for the previous request would write
    // its text into the new one.
    if (ImGui::GetCurrentContext() != nullptr) ImGui::ClearActiveID();
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.in_wizard = request.in_wizard;
    g_picker.filters = std::move(request.filters);
    g_picker.filter_description = std::move(request.filter_description);
    g_picker.on_pick = std::move(request.on_pick);
    const char* title = request.kind == kPickFolder ? "Select folder"
                        : request.kind == kPickSave ? "Save file"
                                                    : "Select file";
    put(g_picker.title, request.title.empty() ? std::string(title) : request.title);

    fs::path start;
    const fs::path given = from_utf8(request.default_path.c_str());
    const char* appimage = std::getenv("DODERO_APPIMAGE_PATH");
    const char* home = std::getenv("HOME");
    std::error_code ec;
    // The starting point is the first that applies: the request's default if it exists on disk,
    // the model's ROM, the folder of the AppImage, HOME, then the working directory.
    if (!request.default_path.empty() && (is_regular(given) || is_folder(given))) {
        start = given;
    } else if (model != nullptr && is_regular(from_utf8(model->rom_path))) {
        start = from_utf8(model->rom_path);
    } else if (appimage != nullptr && fs::exists(from_utf8(appimage).parent_path(), ec)) {
        start = from_utf8(appimage).parent_path();
    } else if (home != nullptr) {
        start = from_utf8(home);
    } else {
        start = current_folder();
    }
    // A start that is a file is split in two: /roms/a.sfc goes whole into the selection for open
    // and save requests, and /roms becomes the folder to list.
    if (is_regular(start)) {
        if (g_picker.kind == kPickOpen || g_picker.kind == kPickSave) put(g_picker.selected, utf8(start));
        start = start.parent_path();
    }
    // HOME is taken above without a check, so a start that is no folder is replaced by the working
    // directory here.
    put(g_picker.folder, utf8(is_folder(start) ? start : current_folder()));
    g_picker.focus_name = true;
}

// Draws one frame of the browser. The folder controls come before the listing, so Up and Home
// already show their new folder in the same frame.
void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& theme, bool in_popup) {
    ui_text_colored(theme.accent, g_picker.title);
    ui_text_colored(theme.text_dim, "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.filter_description.empty()) {
        const std::string line = "Showing: " + g_picker.filter_description;
        ui_text_colored(theme.text_dim, line.c_str());
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    ImGui::AlignTextToFramePadding();
    ui_text(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    // The field edits g_picker.folder in place, so there is nothing to copy back. Enter only
    // decides whether an error is shown or cleared.
    const bool entered = ImGui::InputText("##builtin_picker_directory", g_picker.folder,
                                          sizeof g_picker.folder, ImGuiInputTextFlags_EnterReturnsTrue);
    ui_probe_item(0, "##builtin_picker_directory", true);
    if (entered) {
        if (is_folder(from_utf8(g_picker.folder)))
            g_picker.error[0] = '\0';
        else
            set_error("That folder does not exist or cannot be opened.");
    }
    if (ui_button("Up", ImVec2(82.0f, 30.0f))) {
        // The parent of "/" is "/" itself, so Up stays at the root. A single relative component
        // has an empty parent, and the folder is then left as it is.
        const fs::path parent = from_utf8(g_picker.folder).parent_path();
        if (!parent.empty()) put(g_picker.folder, utf8(parent));
        g_picker.selected[0] = '\0';
        g_picker.error[0] = '\0';
    }
    ImGui::SameLine();
    if (ui_button("Home", ImVec2(82.0f, 30.0f))) {
        if (const char* home = std::getenv("HOME")) go_to(from_utf8(home));
    }

    std::vector<PickerEntry> entries;
    // The listing is tried every frame, so its error is set only when no message is showing;
    // otherwise it would replace the one from confirm.
    if (!builtin_picker_list(g_picker.folder, g_picker.kind, &entries) && g_picker.error[0] == '\0')
        set_error("Unable to open this folder.");
    draw_listing(entries);

    if (g_picker.kind == kPickOpen || g_picker.kind == kPickSave) {
        ImGui::AlignTextToFramePadding();
        ui_text(g_picker.kind == kPickOpen ? "File" : "Save as");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1.0f);
        // Focus is requested once per request; asking every frame would pull the keyboard back
        // from the other fields. The call has to come right before the field, as it targets the
        // next widget.
        if (g_picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", g_picker.selected, sizeof g_picker.selected))
            g_picker.overwrite_armed = false;
        ui_probe_item(0, "##builtin_picker_selected", true);
    }
    if (g_picker.error[0] != '\0') ui_text_colored(theme.warn, g_picker.error);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    const char* confirm_label = g_picker.kind == kPickFolder ? "Use this folder"
                                : g_picker.kind == kPickSave
                                    ? (g_picker.overwrite_armed ? "Overwrite" : "Save here")
                                    : "Use selected file";
    if (ui_button(confirm_label, ImVec2(180.0f, 34.0f))) {
        confirm(in_popup);
        // confirm may have reset g_picker, or its callback may have opened a new request, so
        // nothing more is drawn from the state in this frame.
        return;
    }
    ImGui::SameLine();
    if (ui_button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f))) finish(in_popup, nullptr);
}

// The popup follows g_picker.open: OpenPopup is repeated while a request is pending, and once the
// request finishes the early return stops it from being opened again.
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme) {
    if (!g_picker.open || g_picker.in_wizard) return;
    ImGui::OpenPopup("##builtin_picker_modal");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
    if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        ui_probe_item(2, "##builtin_picker_modal", true);
        draw_builtin_rom_picker_contents(model, theme, true);
        ImGui::EndPopup();
    }
}
