// The launcher's native pickers over the platform dialog layer, waited for
// or left open beside the frame loop; the extension check after an
// open-file dialog and the picker self-test.

#include "launcher_pickers.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace {

// Shows native open, save and folder dialogs through the plat_file_dialog layer and turns their
// outcome into small integer codes. Each pick goes through begin(), which fills g_dialog and
// starts the job, and answer(), which polls that job and checks the chosen name. The waiting
// pickers do both inside run(), while launcher_pick_begin and launcher_pick_poll do them in
// separate calls from a frame loop. They all share the one g_dialog, so starting a dialog replaces
// the title, mode and patterns that an earlier answer would have been checked against.
void sdl_message_box(const char* title, const char* message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, message, nullptr);
}

// Never null: the setter puts sdl_message_box back when it is given null, so answer() calls this
// without a check.
LauncherMessageBox g_message_box = sdl_message_box;

constexpr const char* kWrongType =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
    "PlayStation "
    "discs, select the .cue sheet).";

void clear(char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
}

// The one desktop dialog that may be open, and what its answer is checked
// against when it comes.
struct OpenDialog {
    // Kept here and not in a local because a polled dialog is answered long after the function
    // that started it has returned.
    PlatFileDialogJob job;
    PlatFileDialogMode mode = PlatFileDialogMode::kOpenFile;
    std::string title;
    // Owned copies: the caller's pattern strings need to live only until begin() returns, although
    // the check against them comes with the answer.
    std::vector<std::string> patterns;
} g_dialog;

// Starts the dialog; 1 when it runs, -1 when no dialog could be shown (the
// caller then falls back to its own picker, which a plain cancellation
// must not trigger).
int begin(PlatFileDialogMode mode, const char* title, const char* fallback, const char* start,
          const char* const* patterns, int count, const char* description) {
    PlatFileDialogRequest request;
    request.mode = mode;
    request.title = title ? title : fallback;
    request.start_folder = start ? start : "";
    // Cleared even when no patterns are passed; otherwise a pick without a filter would be checked
    // against those of the dialog before it.
    g_dialog.patterns.clear();
    if (patterns && count > 0) {
        PlatFileFilter f;
        f.name = description ? description : "";
        // Null entries are dropped, so g_dialog.patterns can be shorter than count. That is why
        // answer() takes its count from the vector.
        for (int i = 0; i < count; ++i)
            if (patterns[i]) f.patterns.emplace_back(patterns[i]);
        g_dialog.patterns = f.patterns;
        request.filters.push_back(f);
    }
    g_dialog.mode = mode;
    // Kept for the heading of the wrong-type box, with the fallback for a null or empty title.
    g_dialog.title = title && *title ? title : fallback;
    std::string reason;
    if (plat_file_dialog_start(request, &g_dialog.job, &reason)) return 1;
    if (!reason.empty()) std::fprintf(stderr, "tessary: file picker: %s\n", reason.c_str());
    return -1;
}

// The open dialog's answer after waiting at most wait_ms for it: 2 while
// it is open, 1 with the path in the buffer, 0 when the player chose
// nothing (or a file of the wrong type), -1 when the dialog failed.
int answer(int wait_ms, char* buffer, int size) {
    // Asking with no dialog running gives -1 at once, and the buffer is not touched.
    if (!plat_file_dialog_running(g_dialog.job)) return -1;
    std::string chosen, reason;
    // Starts as unavailable, so a poll that ended without setting an outcome would count as a
    // failure and not as a choice.
    PlatFileDialog got = PlatFileDialog::kUnavailable;
    if (!plat_file_dialog_poll(&g_dialog.job, wait_ms, &got, &chosen, &reason)) return 2;
    // Reached only when the dialog is over: while answer() gives 2, the buffer keeps what the
    // caller had in it.
    clear(buffer, size);
    if (got == PlatFileDialog::kUnavailable) {
        if (!reason.empty()) std::fprintf(stderr, "tessary: file picker: %s\n", reason.c_str());
        return -1;
    }
    // A choice that comes back with an empty path counts as a cancellation.
    if (got != PlatFileDialog::kChosen || chosen.empty()) return 0;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", chosen.c_str());
    // The pointers borrow the strings of g_dialog.patterns, and ext below points into the same
    // strings, so the patterns must not change until the name is finished.
    const std::vector<const char*> pats = [] {
        std::vector<const char*> v;
        for (const std::string& p : g_dialog.patterns) v.push_back(p.c_str());
        return v;
    }();
    const int count = static_cast<int>(pats.size());
    // Only opened files are checked; a saved name gets an extension instead. With "*.cue",
    // choosing "disc.bin" shows the box, empties the buffer and gives 0, which a caller must not
    // take as a reason to open its own picker.
    if (g_dialog.mode == PlatFileDialogMode::kOpenFile && count > 0 &&
        !launcher_picker_filter_accepts(buffer, pats.data(), count)) {
        g_message_box(g_dialog.title.c_str(), kWrongType);
        clear(buffer, size);
        return 0;
    }
    // A save name typed without any extension gets the file type's, so the
    // file can be chosen again with the same filter ("mycard" -> "mycard.mcd").
    const char* ext = g_dialog.mode == PlatFileDialogMode::kSaveFile
                          ? launcher_save_default_extension(pats.data(), count)
                          : nullptr;
    // Only the last path component is searched for a dot, so "/home/me/my.cards/slot" still gets
    // its extension. A dot anywhere in the name itself counts, and "card.v2" stays as typed.
    const char* slash = std::strrchr(buffer, '/');
    if (ext != nullptr && std::strchr(slash != nullptr ? slash + 1 : buffer, '.') == nullptr) {
        const std::size_t used = std::strlen(buffer), add = std::strlen(ext);
        // The >= keeps room for the ending zero: "mycard" and ".mcd" are 6 + 4 characters and need
        // a size of at least 11. A name that doesn't fit is refused, not cut in the middle of its
        // extension.
        if (used + add >= static_cast<std::size_t>(size)) {
            clear(buffer, size);
            return 0;
        }
        // One byte more than the extension's length, to bring its ending zero along.
        std::memcpy(buffer + used, ext, add + 1);
    }
    return 1;
}

// A dialog shown and waited for: the answer codes of answer().
int run(PlatFileDialogMode mode, const char* title, const char* fallback, const char* start,
        const char* const* patterns, int count, const char* description, char* buffer, int size) {
    if (begin(mode, title, fallback, start, patterns, count, description) != 1) return -1;
    // The waiting pickers promise 1, 0 or -1, so this relies on a wait of -1 lasting until the
    // dialog is over; a 2 would be passed straight on to their callers.
    return answer(-1, buffer, size);
}

}  // namespace

void launcher_pickers_set_message_box(LauncherMessageBox box) { g_message_box = box ? box : sdl_message_box; }

int launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count) {
    if (!path) return 0;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // The last dot is looked for in the name alone, so a dotted folder can't supply the extension:
    // "/a.b/disc" has none and passes only "*" or "*.*".
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* pat = patterns ? patterns[i] : nullptr;
        if (!pat) continue;
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return 1;
        // pat + 1 keeps the dot, so "*.cue" compares ".cue" with ".CUE" and accepts it. A pattern
        // with two dots, such as "*.tar.gz", matches nothing, because the name only offers ".gz".
        if (ext && pat[0] == '*' && pat[1] == '.' && pat[2] && strcasecmp(pat + 1, ext) == 0) return 1;
    }
    // No usable pattern means refused, so a picker without a filter must skip this check, as
    // answer() does when count is 0.
    return 0;
}

const char* launcher_save_default_extension(const char* const* patterns, int count) {
    for (int i = 0; i < count && patterns != nullptr; ++i) {
        const char* pat = patterns[i];
        if (pat == nullptr) continue;
        // The first pattern that decides ends the search: "*" ahead of "*.mcd" gives null, but
        // behind it ".mcd" has already been returned.
        if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return nullptr;
        // An extension with a wildcard or a slash in it, as in "*.mc?", is passed over, since it
        // would end up literally in the file name. The result points into the caller's pattern and
        // lives as long as that does.
        if (pat[0] == '*' && pat[1] == '.' && pat[2] != '\0' && std::strpbrk(pat + 1, "*?/\\") == nullptr)
            return pat + 1;
    }
    return nullptr;
}

int launcher_native_file_picker_available() { return plat_file_dialog_available() ? 1 : 0; }

int launcher_pick_rom(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    clear(buffer, size);
    // No patterns are given, so any file the player chooses is accepted here.
    return run(PlatFileDialogMode::kOpenFile, "Select game file", "Select game file", nullptr, nullptr, 0,
               nullptr, buffer, size) == 1
               ? 1
               : 0;
}

int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    clear(buffer, size);
    return run(PlatFileDialogMode::kFolder, title, "Select folder", start_folder, nullptr, 0, nullptr, buffer,
               size);
}

int launcher_try_pick_folder(const char* title, char* buffer, int size) {
    return launcher_try_pick_folder_in(title, nullptr, buffer, size);
}

int launcher_pick_folder(const char* title, char* buffer, int size) {
    // Folds "cancelled" and "no dialog could be shown" into 0; a caller with a picker of its own
    // to fall back on needs the try form to tell them apart.
    return launcher_try_pick_folder(title, buffer, size) == 1 ? 1 : 0;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, int size) {
    if (!buffer || size <= 0) return -1;
    clear(buffer, size);
    return run(PlatFileDialogMode::kOpenFile, title, "Select file", nullptr, patterns, count < 0 ? 0 : count,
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
    return run(PlatFileDialogMode::kSaveFile, title, "Save file", nullptr, patterns, count < 0 ? 0 : count,
               description, buffer, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count,
                            const char* description, char* buffer, int size) {
    return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1 ? 1 : 0;
}

int launcher_pick_begin(int kind, const char* title, const char* start_folder, const char* const* patterns,
                        int count, const char* description) {
    if (count < 0) count = 0;
    // start_folder reaches only the folder dialog; the two file kinds ignore it.
    switch (kind) {
        case 0:
            return begin(PlatFileDialogMode::kOpenFile, title, "Select file", nullptr, patterns, count,
                         description);
        case 1:
            return begin(PlatFileDialogMode::kSaveFile, title, "Save file", nullptr, patterns, count,
                         description);
        case 2:
            return begin(PlatFileDialogMode::kFolder, title, "Select folder", start_folder, nullptr, 0,
                         nullptr);
        default:
            return -1;
    }
}

int launcher_pick_poll(char* buffer, int size) {
    // This -1 comes before the dialog is looked at, so an open dialog stays open, unlike after the
    // -1 of a failed one.
    if (!buffer || size <= 0) return -1;
    return answer(0, buffer, size);
}

void launcher_pick_close() { plat_file_dialog_close(&g_dialog.job); }

int launcher_file_picker_selftest() {
    const char* v = std::getenv("LOOM_KIT_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    const int native = launcher_native_file_picker_available();
    std::printf("[picker-selftest] native_available=%d\n", native);
    char path[1024] = {};
    // Blocks until the player answers; without a native dialog nothing is opened and the result is
    // 0.
    const int chosen = native ? launcher_pick_rom(path, sizeof path) : 0;
    std::printf("[picker-selftest] result=%d path=[%s]\n", chosen, chosen ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", native ? "no" : "yes");
    std::fflush(stdout);
    // 1 means that the self-test ran, even when the pick was cancelled or no native dialog exists.
    return 1;
}
