#pragma once
// File and folder dialogs: zenity (Debian's zenity package), or kdialog when
// only that is on PATH, started with an argument vector through the process
// runner, never through a shell, so a title or a pattern reaches it exactly
// as given (less control characters). Without a display, or when neither
// program can be started, no dialog is shown.

#include <string>
#include <vector>

struct PlatFileFilter {
    std::string name;                   // shown to the player, without '|'
    std::vector<std::string> patterns;  // shell patterns such as "*.cue"
};

enum class PlatFileDialog {
    kChosen,       // *out holds the chosen path
    kCancelled,    // the player closed the dialog without a choice
    kUnavailable,  // no dialog could be shown; *reason says why
};

enum class PlatFileDialogMode { kOpenFile, kSaveFile, kFolder };

struct PlatFileDialogRequest {
    PlatFileDialogMode mode = PlatFileDialogMode::kOpenFile;
    std::string title;
    std::string start_folder;  // empty: the program's own choice
    std::vector<PlatFileFilter> filters;
};

// Shows the dialog and blocks until the player answers. *out is set only
// for kChosen, *reason only for kUnavailable. The program answers 0 with
// the path, 1 when the player cancels; any other end is a failure.
PlatFileDialog plat_file_dialog_run(const PlatFileDialogRequest& request, std::string* out, std::string* reason);

// An open-file dialog.
PlatFileDialog plat_file_dialog_open(const std::string& title, const std::vector<PlatFileFilter>& filters,
                                     std::string* out, std::string* reason);

// True when a display is set and zenity or kdialog is on PATH.
bool plat_file_dialog_available();

// The text with every control character (below 32, and 127) removed.
std::string plat_dialog_clean_text(const std::string& text);
