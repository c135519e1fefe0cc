// The open-file dialog through zenity, started with an argument vector.

#include "platform/file_dialog.h"

#include <cstdlib>

#include "platform/process.h"

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

PlatFileDialog plat_file_dialog_open(const std::string& title, const std::vector<PlatFileFilter>& filters,
                                     std::string* out, std::string* reason) {
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        if (reason) *reason = "no display";
        return PlatFileDialog::kUnavailable;
    }
    PlatProcessOptions o;
    o.argv = {"zenity", "--file-selection"};
    if (!title.empty()) o.argv.push_back("--title=" + title);
    for (const PlatFileFilter& f : filters) {
        std::string arg = "--file-filter=" + f.name + " |";
        for (const std::string& p : f.patterns) arg += " " + p;
        o.argv.push_back(arg);
    }
    // The toolkit's warnings belong in the log, not in the chosen path.
    o.inherit_stderr = true;
    PlatProcessResult r;
    plat_process_run(o, &r);
    if (!r.started) {
        if (reason) *reason = "zenity could not be started";
        return PlatFileDialog::kUnavailable;
    }
    // zenity answers 0 with the path and a line break, 1 when the player
    // cancels (or no display could be opened).
    if (r.exit_code == 0) {
        std::string path = r.output;
        if (!path.empty() && path.back() == '\n') path.pop_back();
        if (path.empty()) return PlatFileDialog::kCancelled;
        *out = path;
        return PlatFileDialog::kChosen;
    }
    if (r.exit_code == 1) return PlatFileDialog::kCancelled;
    if (reason) *reason = "zenity failed";
    return PlatFileDialog::kUnavailable;
}
