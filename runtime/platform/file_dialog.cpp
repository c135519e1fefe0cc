// File and folder dialogs through zenity or kdialog, started with an
// argument vector.

#include "platform/file_dialog.h"

#include <cstdlib>

#include "platform/process.h"

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

enum class Program { kNone, kZenity, kKdialog };

Program find_program() {
    const char* path = std::getenv("PATH");
    if (!plat_find_executable("zenity", path).empty()) return Program::kZenity;
    if (!plat_find_executable("kdialog", path).empty()) return Program::kKdialog;
    return Program::kNone;
}

std::string patterns_of(const PlatFileFilter& f) {
    std::string out;
    for (const std::string& p : f.patterns) {
        const std::string clean = plat_dialog_clean_text(p);
        if (clean.empty()) continue;
        if (!out.empty()) out += ' ';
        out += clean;
    }
    return out;
}

std::string filter_name(const PlatFileFilter& f) {
    std::string name;
    for (char c : plat_dialog_clean_text(f.name))
        if (c != '|') name += c;
    return name;
}

std::vector<std::string> zenity_argv(const PlatFileDialogRequest& r) {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (r.mode == PlatFileDialogMode::kFolder) argv.push_back("--directory");
    if (r.mode == PlatFileDialogMode::kSaveFile) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    const std::string title = plat_dialog_clean_text(r.title);
    if (!title.empty()) argv.push_back("--title=" + title);
    const std::string start = plat_dialog_clean_text(r.start_folder);
    if (!start.empty()) argv.push_back("--filename=" + start + (start.back() == '/' ? "" : "/"));
    if (r.mode != PlatFileDialogMode::kFolder) {
        for (const PlatFileFilter& f : r.filters) {
            const std::string pats = patterns_of(f);
            if (!pats.empty()) argv.push_back("--file-filter=" + filter_name(f) + " | " + pats);
        }
    }
    return argv;
}

std::vector<std::string> kdialog_argv(const PlatFileDialogRequest& r) {
    std::vector<std::string> argv{"kdialog"};
    const std::string title = plat_dialog_clean_text(r.title);
    if (!title.empty()) {
        argv.push_back("--title");
        argv.push_back(title);
    }
    const std::string start = plat_dialog_clean_text(r.start_folder);
    switch (r.mode) {
        case PlatFileDialogMode::kFolder:
            argv.push_back("--getexistingdirectory");
            break;
        case PlatFileDialogMode::kSaveFile:
            argv.push_back("--getsavefilename");
            break;
        default:
            argv.push_back("--getopenfilename");
            break;
    }
    argv.push_back(start.empty() ? "." : start);
    if (r.mode != PlatFileDialogMode::kFolder) {
        std::string filter;
        for (const PlatFileFilter& f : r.filters) {
            const std::string pats = patterns_of(f);
            if (pats.empty()) continue;
            if (!filter.empty()) filter += '\n';
            filter += pats + " |" + filter_name(f);
        }
        if (!filter.empty()) argv.push_back(filter);
    }
    return argv;
}

}  // namespace

std::string plat_dialog_clean_text(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 32 && c != 127) out += static_cast<char>(c);
    return out;
}

bool plat_file_dialog_available() {
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
    return find_program() != Program::kNone;
}

PlatFileDialog plat_file_dialog_run(const PlatFileDialogRequest& request, std::string* out, std::string* reason) {
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        if (reason) *reason = "no display";
        return PlatFileDialog::kUnavailable;
    }
    const Program program = find_program();
    if (program == Program::kNone) {
        // The host's prompt names zenity, the program Debian installs.
        if (reason) *reason = "zenity could not be started";
        return PlatFileDialog::kUnavailable;
    }
    PlatProcessOptions o;
    o.argv = program == Program::kZenity ? zenity_argv(request) : kdialog_argv(request);
    // The toolkit's warnings belong in the log, not in the chosen path.
    o.inherit_stderr = true;
    PlatProcessResult r;
    plat_process_run(o, &r);
    const char* name = program == Program::kZenity ? "zenity" : "kdialog";
    if (!r.started) {
        if (reason) *reason = std::string(name) + " could not be started";
        return PlatFileDialog::kUnavailable;
    }
    if (r.exit_code == 0) {
        std::string path = r.output;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (path.empty()) return PlatFileDialog::kCancelled;
        *out = path;
        return PlatFileDialog::kChosen;
    }
    if (r.exit_code == 1) return PlatFileDialog::kCancelled;
    if (reason) *reason = std::string(name) + " failed";
    return PlatFileDialog::kUnavailable;
}

PlatFileDialog plat_file_dialog_open(const std::string& title, const std::vector<PlatFileFilter>& filters,
                                     std::string* out, std::string* reason) {
    PlatFileDialogRequest request;
    request.title = title;
    request.filters = filters;
    return plat_file_dialog_run(request, out, reason);
}
