#pragma once
// The open-file dialog: zenity (Debian's zenity package) started with an
// argument vector through the process runner, never through a shell, so a
// title or a pattern reaches it exactly as given. Without a display, or
// when zenity cannot be started, no dialog is shown.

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

// Shows the dialog and blocks until the player answers. *out is set only
// for kChosen, *reason only for kUnavailable.
PlatFileDialog plat_file_dialog_open(const std::string& title, const std::vector<PlatFileFilter>& filters,
                                     std::string* out, std::string* reason);
