// The native BIOS module builder's outside half: log lines, progress
// reports from the build script's output, and running the build command
// in its own process group with a time limit.

#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "native/bios_module.h"
#include "native/bios_module_detail.h"
#include "platform/process.h"

namespace {

// Runs the build command as a child process and turns its output into progress calls. run_build
// polls the child's output, echoes each chunk to stdout and feeds it to a LineSplitter;
// report_line gets the resulting lines and maps known prefixes to fractions for progress. The
// callback, its context and the last message are file-level statics that outlive a build, and the
// callback runs synchronously on the thread inside run_build.
BiosModuleProgressFn s_progress_fn;
void *s_progress_ctx;
// Empty until the first remembered line; each later one overwrites it, cut to 511 bytes.
char s_last_message[512];

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// Monotonic, so setting the wall clock during a build does not move its deadline.
long long build_clock_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

namespace bios_module {

void log_line(bool remember, const char *fmt, ...) {
    char text[8192];  // the build command line is the longest
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (remember) snprintf(s_last_message, sizeof s_last_message, "%s", text);
    fprintf(stdout, "psx_bios_module: %s\n", text);
    fflush(stdout);
}

void progress(float fraction, const char *text) {
    if (s_progress_fn) s_progress_fn(s_progress_ctx, fraction, text);
}

void report_line(const std::string &raw) {
    size_t at = 0;
    while (at < raw.size() && (raw[at] == ' ' || raw[at] == '\t')) ++at;
    std::string line = raw.substr(at);
    if (line.empty() || line.find("opcode 0x2F") != std::string::npos) return;
    if (!s_progress_fn) return;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    struct Kind {
        const char *prefix;
        float fraction;
        const char *shown;  // null: the line itself
    };
    static const Kind kKinds[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Doderoiling your BIOS image\u2026"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {"self-check:", 0.90f, "Checking the built backend\u2026"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    float fraction = -1.0f;
    std::string text = line.substr(0, 199);
    // The first matching prefix wins, tested on the whole line rather than the cut text: "compile:
    // a.c" reports 0.30 with the fixed text, "dump: x" 0.05 with the line itself, and an unmatched
    // line keeps -1.
    for (const Kind &k : kKinds) {
        if (!starts_with(line, k.prefix)) continue;
        fraction = k.fraction;
        if (k.shown) text = k.shown;
        break;
    }
    progress(fraction, text.c_str());
}

BuildOutcome run_build(const std::vector<std::string> &argv, int timeout_s) {
    BuildOutcome out;
    PlatChildOptions options;
    options.argv = argv;
    options.env = plat_environment_with({});
    options.nice_increment = 5;
    PlatChild child;
    std::string error;
    if (!plat_child_start(options, &child, &error)) {
        log_line(true, "cannot start the BIOS build: %s", error.c_str());
        return out;
    }
    // Widened before multiplying, so a timeout above 2147483 seconds does not overflow int; zero
    // or less times out on the first pass.
    const long long deadline = build_clock_ms() + (long long)timeout_s * 1000;
    LineSplitter splitter;
    char chunk[511];
    for (;;) {
        const long long left = deadline - build_clock_ms();
        if (left <= 0) {
            out.timed_out = true;
            break;
        }
        pollfd p{child.output_fd, POLLIN, 0};
        // Capped so the deadline is checked again at least every second: with 2500 ms left and no
        // output, the waits are 1000, 1000 and 500 ms.
        const int ready = poll(&p, 1, int(left > 1000 ? 1000 : left));
        if (ready < 0) break;
        if (ready == 0) continue;
        const long n = plat_child_read(&child, chunk, sizeof chunk);
        if (n <= 0) break;
        fwrite(chunk, 1, size_t(n), stdout);
        splitter.feed(chunk, size_t(n), report_line);
    }
    splitter.finish(report_line);
    fflush(stdout);
    // After a timeout the build may still be running, so this kill comes before the wait below,
    // which could otherwise last as long as the build.
    if (out.timed_out) plat_child_kill_group(&child);
    plat_child_close_output(&child);
    plat_child_wait_ended(&child);
    if (!out.timed_out) {
        // Whatever the script started and left running ends with it.
        plat_child_kill_group(&child);
    }
    out.exit_code = plat_child_collect(&child);
    return out;
}

}  // namespace bios_module

extern "C" {

void psx_bios_module_set_progress(BiosModuleProgressFn fn, void *context) {
    s_progress_fn = fn;
    s_progress_ctx = context;
}

const char *psx_bios_module_last_message(void) { return s_last_message; }

}  // extern "C"
