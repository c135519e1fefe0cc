#pragma once
// Running another program and collecting what it printed.

#include <string>
#include <utility>
#include <vector>

struct PlatProcessOptions {
    // Program and its arguments, passed to it exactly as given (no shell is
    // involved, so spaces and shell characters mean nothing special).
    // argv[0] is the program; without a '/' it is looked up in PATH.
    std::vector<std::string> argv;
    // Folder to run in; empty keeps the caller's.
    std::string working_dir;
    // Variables set for the program on top of (or replacing) the caller's
    // environment.
    std::vector<std::pair<std::string, std::string>> extra_env;
    // After this many milliseconds the program and everything it started are
    // killed; 0 or less means no limit.
    int timeout_ms = 0;
    // The program's standard error goes to the caller's instead of into
    // `output`, which then holds only its standard output.
    bool inherit_stderr = false;
};

struct PlatProcessResult {
    bool started = false;    // the program was found and began running
    bool timed_out = false;  // killed because the time limit passed
    int exit_code = -1;      // its exit status when it exited normally, else -1
    int term_signal = 0;     // the signal that ended it, else 0
    std::string output;      // everything written to stdout and stderr, interleaved (stdout only
                             // with inherit_stderr)
    std::string error;       // why it could not be started or watched, else empty
};

// Runs the program to completion (or until the time limit) with stdin from
// /dev/null and stdout and stderr captured together (unless inherit_stderr); descriptors of the
// caller other than 0-2 are not passed on. The program runs in its own
// process group: a timeout ends everything it started, and programs it
// started that still run when it ends are ended with it. Returns
// true when the program ran and exited by itself with status 0; everything
// else (not started, non-zero status, signal, timeout) is in *result.
bool plat_process_run(const PlatProcessOptions &options, PlatProcessResult *result);

// ---- A program left running in the background ----
//
// For a long job whose output is read as it comes: the caller reads the
// output, waits for the end and can end the whole process group at any time.

struct PlatChildOptions {
    // Program and arguments, passed exactly as given (no shell). argv[0]
    // without a '/' is looked up in the PATH of `env` (else of the caller).
    std::vector<std::string> argv;
    std::string working_dir;  // empty keeps the caller's
    // The program's whole environment, one "NAME=value" per entry; the
    // caller's own environment is neither read nor changed by the start.
    std::vector<std::string> env;
    // Added to the program's scheduling niceness (setpriority); 0 keeps it.
    int nice_increment = 0;
    // The program's standard error stays the caller's; the pipe then
    // carries only its standard output.
    bool inherit_stderr = false;
};

struct PlatChild {
    int pid = -1;        // also the id of its own process group
    int output_fd = -1;  // read end of its merged stdout and stderr
};

// Starts the program in a new process group with stdin from /dev/null and
// stdout and stderr on one pipe (stdout alone with inherit_stderr). The program gets SIGKILL when the thread
// that started it ends (the parent-death signal is tied to that thread), so
// start it from a thread that lives as long as the job may. Returns false
// with the reason in *error when it could not be started.
bool plat_child_start(const PlatChildOptions &options, PlatChild *child, std::string *error);

// Reads up to `size` bytes of output, blocking; 0 at the end of the output,
// -1 on a read error.
long plat_child_read(PlatChild *child, char *buf, unsigned long size);

// Closes the output's read end (the program then gets SIGPIPE on writing).
void plat_child_close_output(PlatChild *child);

// Waits until the program has ended without collecting it: its process
// group id stays reserved, so plat_child_kill_group stays safe until
// plat_child_collect.
void plat_child_wait_ended(const PlatChild *child);

// Whether the program has ended, without waiting and without collecting it
// (as plat_child_wait_ended); true for a child that never started.
bool plat_child_has_ended(const PlatChild *child);

// Sends SIGKILL to every process of the program's group. Only valid before
// plat_child_collect.
void plat_child_kill_group(const PlatChild *child);

// Collects the ended program: its exit status, or -1 when a signal ended it
// or the status is unknown. Afterwards child->pid is -1.
int plat_child_collect(PlatChild *child);

// The caller's environment as "NAME=value" entries, with each of `set`
// replacing a variable of the same name or added.
std::vector<std::string> plat_environment_with(const std::vector<std::pair<std::string, std::string>> &set);

// Full path of an executable file named `name` (a name with '/' is checked
// as is) in the colon-separated `path_value`; empty when there is none.
std::string plat_find_executable(const std::string &name, const char *path_value);

// ---- A program started and left to run on its own ----

// Starts the program with posix_spawn, its arguments passed exactly as given
// (no shell; argv[0] names the file itself, no PATH search), with the
// caller's environment, current folder and standard streams; descriptors
// above 2 are not passed on. Nothing waits for it or watches it. Returns its
// process id, or -1 with the reason in *error (when error is not null).
int plat_spawn_detached(const std::vector<std::string> &argv, std::string *error);

// The same with a folder to start in (empty keeps the caller's), a whole
// environment ("NAME=value" entries; empty passes the caller's) and a
// descriptor that becomes the program's standard input (-1 keeps the
// caller's). Standard output and error stay the caller's.
struct PlatDetachedOptions {
    std::vector<std::string> argv;
    std::string working_dir;
    std::vector<std::string> env;
    int stdin_fd = -1;
};
int plat_spawn_detached_with(const PlatDetachedOptions &options, std::string *error);
