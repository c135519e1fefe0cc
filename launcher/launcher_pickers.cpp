// The launcher's native pickers over the platform dialog layer, the
// extension check after an open-file dialog and the picker self-test.

#include "launcher_pickers.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_dialog.h"

namespace {

void sdl_message_box(const char* title, const char* message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, message, nullptr);
}

LauncherMessageBox g_message_box = sdl_message_box;

constexpr const char* kWrongType =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
    "PlayStation "
    "discs, select the .cue sheet).";

void clear(char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
}

// Runs the dialog; 1 with the path in the buffer, 0 when the player chose
// nothing, -1 when no dialog could be shown (the caller then falls back to
// its own picker, which a plain cancellation must not trigger).
int run(PlatFileDialogMode mode, const char* title, const char* start, const char* const* patterns, int count,
        const char* description, char* buffer, int size) {
    PlatFileDialogRequest request;
    request.mode = mode;
    request.title = title ? title : "";
    request.start_folder = start ? start : "";
    if (patterns && count > 0) {
        PlatFileFilter f;
        f.name = description ? description : "";
        for (int i = 0; i < count; ++i)
            if (patterns[i]) f.patterns.emplace_back(patterns[i]);
        request.filters.push_back(f);
    }
    std::string chosen, reason;
    const PlatFileDialog answer = plat_file_dialog_run(request, &chosen, &reason);
    if (answer == PlatFileDialog::kUnavailable) {
        if (!reason.empty()) std::fprintf(stderr, "tessary: file picker: %s\n", reason.c_str());
        return -1;
    }
    if (answer != PlatFileDialog::kChosen) return 0;
    if (chosen.empty()) return 0;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", chosen.c_str());
    return 1;
}

int pick_file(PlatFileDialogMode mode, const char* title, const char* fallback, const char* const* patterns,
              int count, const char* description, char* buffer, int size) {
    const int got = run(mode, title ? title : fallback, nullptr, patterns, count, description, buffer, size);
    if (got != 1) return got;
    if (mode == PlatFileDialogMode::kOpenFile && patterns && count > 0 &&
        !launcher_picker_filter_accepts(buffer, patterns, count)) {
        g_message_box(title && *title ? title : "Select file", kWrongType);
        clear(buffer, size);
        return 0;
    }
    // A save name typed without any extension gets the file type's, so the
    // file can be chosen again with the same filter ("mycard" -> "mycard.mcd").
    const char* ext =
        mode == PlatFileDialogMode::kSaveFile ? launcher_save_default_extension(patterns, count) : nullptr;
    const char* slash = std::strrchr(buffer, '/');
    if (ext != nullptr && std::strchr(slash != nullptr ? slash + 1 : buffer, '.') == nullptr) {
        const std::size_t used = std::strlen(buffer), add = std::strlen(ext);
        if (used + add >= static_cast<std::size_t>(size)) {
            clear(buffer, size);
            return 0;
        }
        std::memcpy(buffer + used, ext, add + 1);
    }
    return 1;
}

}  // namespace

void launcher_pickers_set_message_box(LauncherMessageBox box) { g_message_box = box ? box : sdl_message_box; }

int launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count) {
    if (!path) return 0;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* pat = patterns ? patterns[i] : nullptr;
        if (!pat) continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return 1;
        if (ext && pat[0] == '*' && pat[1] == '.' && pat[2] && strcasecmp(pat + 1, ext) == 0) return 1;
    }
    return 0;
}

const char* launcher_save_default_extension(const char* const* patterns, int count) {
    for (int i = 0; i < count && patterns != nullptr; ++i) {
        const char* pat = patterns[i];
        if (pat == nullptr) continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return nullptr;
        if (pat[0] == '*' && pat[1] == '.' && pat[2] != '\0' && std::strpbrk(pat + 1, "*?/\\") == nullptr)
            return pat + 1;
    }
    return nullptr;
}

int launcher_native_file_picker_available() { return plat_file_dialog_available() ? 1 : 0; }

int launcher_pick_rom(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    clear(buffer, size);
    return run(PlatFileDialogMode::kOpenFile, "Select game file", nullptr, nullptr, 0, nullptr, buffer,
               size) == 1
               ? 1
               : 0;
}

int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    clear(buffer, size);
    return run(PlatFileDialogMode::kFolder, title ? title : "Select folder", start_folder ? start_folder : "",
               nullptr, 0, nullptr, buffer, size);
}

int launcher_try_pick_folder(const char* title, char* buffer, int size) {
    return launcher_try_pick_folder_in(title, nullptr, buffer, size);
}

int launcher_pick_folder(const char* title, char* buffer, int size) {
    return launcher_try_pick_folder(title, buffer, size) == 1 ? 1 : 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    clear(buffer, size);
    return pick_file(PlatFileDialogMode::kOpenFile, title, "Select file", patterns, count < 0 ? 0 : count,
                     description, buffer, size);
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                       char* buffer, int size) {
    return launcher_try_pick_file(title, patterns, count, description, buffer, size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    clear(buffer, size);
    return pick_file(PlatFileDialogMode::kSaveFile, title, "Save file", patterns, count < 0 ? 0 : count,
                     description, buffer, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* buffer, int size) {
    return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1 ? 1 : 0;
}

int launcher_file_picker_selftest() {
    const char* v = std::getenv("LOOM_KIT_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    const int native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native);
    char path[1024] = {};
    const int chosen = native ? launcher_pick_rom(path, sizeof path) : 0;
    std::printf("[picker-selftest] result=%d path=[%s]\n", chosen, chosen ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
    std::fflush(stdout);
    return 1;
}
