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
