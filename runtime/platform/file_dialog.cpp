// File and folder dialogs through zenity or kdialog, started with an
// argument vector in a process group of their own and watched without
// blocking (or waited for).

#include "platform/file_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/clock.h"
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

// The dialog's answer is one path; more than this is not kept.
constexpr size_t kMaxOutput = 64 * 1024;
constexpr int kWaitSliceMs = 20;
// After the answer, output still in flight is taken for at most this many
// slices (a program it started could hold the pipe open).
constexpr int kDrainSlices = 50;

// Takes what the program has written so far; false once its output is at
// its end (or cannot be read).
bool take_output(PlatFileDialogJob* job) {
    if (job->child.output_fd < 0) return false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(job->child.output_fd, buf, sizeof buf);
        if (n > 0) {
            const size_t room = kMaxOutput - std::min(kMaxOutput, job->output.size());
            job->output.append(buf, std::min(room, size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        plat_child_close_output(&job->child);
        return false;
    }
}

// Waits at most `ms` for output or the end of the output.
void wait_for_output(PlatFileDialogJob* job, int ms) {
    if (job->child.output_fd < 0) {
        ::usleep(useconds_t(ms) * 1000u);
        return;
    }
    pollfd p = {job->child.output_fd, POLLIN, 0};
    ::poll(&p, 1, ms);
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

bool plat_file_dialog_start(const PlatFileDialogRequest& request, PlatFileDialogJob* job,
                            std::string* reason) {
    plat_file_dialog_close(job);
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        if (reason) *reason = "no display";
        return false;
    }
    const Program program = find_program();
    if (program == Program::kNone) {
        // The host's prompt names zenity, the program Debian installs.
        if (reason) *reason = "zenity could not be started";
        return false;
    }
    job->program = program == Program::kZenity ? "zenity" : "kdialog";
    PlatChildOptions o;
    o.argv = program == Program::kZenity ? zenity_argv(request) : kdialog_argv(request);
    o.env = plat_environment_with({});
    // The toolkit's warnings belong in the log, not in the chosen path.
    o.inherit_stderr = true;
    std::string error;
    if (!plat_child_start(o, &job->child, &error)) {
        if (reason) *reason = std::string(job->program) + " could not be started";
        return false;
    }
    ::fcntl(job->child.output_fd, F_SETFL, ::fcntl(job->child.output_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool plat_file_dialog_running(const PlatFileDialogJob& job) { return job.child.pid > 0; }

void plat_file_dialog_close(PlatFileDialogJob* job) {
    if (job->child.pid > 0) {
        plat_child_kill_group(&job->child);
        plat_child_collect(&job->child);
    }
    plat_child_close_output(&job->child);
    job->output.clear();
}

bool plat_file_dialog_poll(PlatFileDialogJob* job, int wait_ms, PlatFileDialog* answer, std::string* out,
                           std::string* reason) {
    if (job->child.pid <= 0) {
        if (reason) *reason = "no dialog is open";
        *answer = PlatFileDialog::kUnavailable;
        return true;
    }
    const uint64_t deadline = wait_ms > 0 ? plat_clock_now_ns() + uint64_t(wait_ms) * 1000000u : 0;
    for (;;) {
        take_output(job);
        if (plat_child_has_ended(&job->child)) break;
        if (wait_ms == 0) return false;
        int slice = kWaitSliceMs;
        if (wait_ms > 0) {
            const uint64_t now = plat_clock_now_ns();
            if (now >= deadline) return false;
            slice = int(std::min<uint64_t>(kWaitSliceMs, (deadline - now + 999999) / 1000000));
        }
        wait_for_output(job, slice);
    }
    // Answered: whatever the program left running goes with it, then the
    // rest of its output is taken and its status collected.
    plat_child_kill_group(&job->child);
    for (int i = 0; i < kDrainSlices && take_output(job); ++i) wait_for_output(job, kWaitSliceMs);
    const int status = plat_child_collect(&job->child);
    plat_child_close_output(&job->child);
    std::string path;
    path.swap(job->output);
    if (status == 0) {
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        *answer = path.empty() ? PlatFileDialog::kCancelled : PlatFileDialog::kChosen;
        if (!path.empty()) *out = path;
    } else if (status == 1) {
        *answer = PlatFileDialog::kCancelled;
    } else {
        if (reason) *reason = std::string(job->program) + " failed";
        *answer = PlatFileDialog::kUnavailable;
    }
    return true;
}

PlatFileDialog plat_file_dialog_run(const PlatFileDialogRequest& request, std::string* out,
                                    std::string* reason) {
    PlatFileDialogJob job;
    if (!plat_file_dialog_start(request, &job, reason)) return PlatFileDialog::kUnavailable;
    PlatFileDialog answer = PlatFileDialog::kUnavailable;
    plat_file_dialog_poll(&job, -1, &answer, out, reason);
    return answer;
}

PlatFileDialog plat_file_dialog_open(const std::string& title, const std::vector<PlatFileFilter>& filters,
                                     std::string* out, std::string* reason) {
    PlatFileDialogRequest request;
    request.title = title;
    request.filters = filters;
    return plat_file_dialog_run(request, out, reason);
}
