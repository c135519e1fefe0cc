#pragma once
// File and folder dialogs: zenity (Debian's zenity package), or kdialog when
// only that is on PATH, started with an argument vector through the process
// runner, never through a shell, so a title or a pattern reaches it exactly
// as given (less control characters). Without a display, or when neither
// program can be started, no dialog is shown.

#include <string>
#include <vector>

#include "platform/process.h"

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
PlatFileDialog plat_file_dialog_run(const PlatFileDialogRequest& request, std::string* out,
                                    std::string* reason);

// A dialog that runs beside the caller's own loop: started, then asked for
// its answer as often as the caller likes until it has one, or closed.
struct PlatFileDialogJob {
    PlatChild child;           // the dialog program in a process group of its own; pid -1 when none runs
    std::string output;        // what it printed so far (at most 64 KiB kept)
    const char* program = "";  // its name, for the reasons
};

// Starts the dialog; false with *reason when none can be shown (nothing
// runs then). A job still running is closed first.
bool plat_file_dialog_start(const PlatFileDialogRequest& request, PlatFileDialogJob* job,
                            std::string* reason);
// Waits at most wait_ms (0 not at all, below 0 until it comes) for the
// player's answer: false while there is none; otherwise true with *answer
// as plat_file_dialog_run gives it, and nothing of the dialog runs any more.
bool plat_file_dialog_poll(PlatFileDialogJob* job, int wait_ms, PlatFileDialog* answer, std::string* out,
                           std::string* reason);
// Ends a dialog still open, with whatever it started; its answer is lost.
void plat_file_dialog_close(PlatFileDialogJob* job);
// Whether the job's dialog still runs (started and not yet answered or closed).
bool plat_file_dialog_running(const PlatFileDialogJob& job);

// An open-file dialog.
PlatFileDialog plat_file_dialog_open(const std::string& title, const std::vector<PlatFileFilter>& filters,
                                     std::string* out, std::string* reason);

// True when a display is set and zenity or kdialog is on PATH.
bool plat_file_dialog_available();

// The text with every control character (below 32, and 127) removed.
std::string plat_dialog_clean_text(const std::string& text);
