// The background compiler's runs: configuration checks, starting the
// compile child (argument vector, explicit environment, own process group,
// lower priority), the watch thread that reads its output line by line,
// completing a run on the emulation thread, backing off after failures and
// ending the child's whole process group at shutdown.

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/messages.h"
#include "disc/disc_hooks.h"
#include "native/autocompile.h"
#include "native/autocompile_detail.h"
#include "native/overlay_loader_status.h"

namespace autocompile_detail {

namespace {

// Drives a run through the states idle, running, done and back to idle. A request starts the child
// and two threads: the watch thread turns output into result counts, announced paths and the tail,
// and the prepare thread marks the run done after the output has ended and been drained. The poll
// then joins both threads, judges the run and sets the time before which no new request starts.
// The child, line, tail and publication fields are shared with the threads under the lock, while
// the retry time and failure streak are handled by the calling side alone.
constexpr int kChildNice = 5;  // below the game's own priority
constexpr size_t kReadBlock = 1024;
constexpr size_t kTailSearchLine = 255;
constexpr const char *kResultTag = "PSX_SHARD_RESULT";
constexpr const char *kPublishedTag = "PSX_SHARD_PUBLISHED ";

void report_broken_once() {
    Compiler &c = compiler();
    // The warning comes with the third failure in a row. A success clears the streak but not
    // reported_broken, so a later streak prints nothing more.
    if (c.reported_broken || c.consecutive_fails <= 2) return;
    c.reported_broken = true;
    const int last_exit = c.last_exit.load();
    char reason[kReasonLimit + 1];
    snprintf(reason, sizeof reason,
             "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to "
             "native code, so overlay execution stays in the interpreter. Check [runtime] "
             "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process working "
             "directory.",
             c.consecutive_fails, last_exit);
    record_degraded(reason);
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        // The tail can hold 8192 bytes, so when it is full its oldest byte is left out here.
        const size_t n = c.tail_len < kCommandLimit ? c.tail_len : kCommandLimit;
        tail.assign(c.tail + c.tail_len - n, n);
    }
    if (tail.empty())
        tail = "    (no output captured)\n";
    else if (tail.back() != '\n')
        tail += '\n';
    psx_message_out(
        "WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
        "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
        "  frame times will be far worse than this build is capable of.\n"
        "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
        "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
        "  Last compiler output:",
        c.consecutive_fails, last_exit);
    // The child's own output follows as it was (up to 8191 bytes, longer
    // than one message line may be).
    fwrite(tail.data(), 1, tail.size(), stdout);
    fflush(stdout);
}

void count_failed_run() {
    Compiler &c = compiler();
    ++c.fails;
    uint64_t delay = kRetryCapMs;
    // The delay is taken from the count before it is raised: the first failure waits 1000 ms, the
    // second 2000 and the third 4000. The count stops at 31, from where the cap applies directly.
    if (c.consecutive_fails <= 30) {
        delay = retry_delay_ms(c.consecutive_fails);
        ++c.consecutive_fails;
    }
    c.retry_not_before_ms = now_ms() + delay;
    report_broken_once();
}

// A line of the child's output is complete (under the lock).
void end_line_locked() {
    Compiler &c = compiler();
    const size_t n = c.line_len;
    const size_t tag = strlen(kPublishedTag);
    // An overlong line holds only its first 1023 bytes, so it is not parsed even when it starts
    // with a known tag. It counts as a parse failure, which fails the run.
    if (c.line_overflow) {
        ++c.pub.parse_failures;
    } else if (parse_result_line(c.line, n, &c.ok, &c.failed, &c.skipped)) {
        c.result_seen = true;
    } else if (n > tag && memcmp(c.line, kPublishedTag, tag) == 0) {
        // The path is passed by length because the line buffer has no terminator. The branch needs
        // at least one byte after the tag.
        publish_announce_locked(c.line + tag, n - tag);
    }
    c.line_len = 0;
    c.line_overflow = false;
}

void append_tail_locked(const char *data, size_t n) {
    Compiler &c = compiler();
    // Input as large as the whole buffer replaces it. Below that size, the drop computed further
    // down is less than tail_len, so the subtraction cannot wrap.
    if (n >= kTailBytes) {
        memcpy(c.tail, data + n - kTailBytes, kTailBytes);
        c.tail_len = kTailBytes;
        return;
    }
    if (c.tail_len + n > kTailBytes) {
        // Only the oldest bytes go. With 8000 held and 1000 arriving, 808 are dropped, 7192 move
        // to the front and the tail ends at exactly 8192.
        const size_t drop = c.tail_len + n - kTailBytes;
        memmove(c.tail, c.tail + drop, c.tail_len - drop);
        c.tail_len -= drop;
    }
    memcpy(c.tail + c.tail_len, data, n);
    c.tail_len += n;
}

// Works on its own copy of the child, while c.child serves shutdown. The lock is taken for each
// block and not during the read, so the other threads can go on while the child is silent.
void watch_thread_main(PlatChild child) {
    Compiler &c = compiler();
    const uint64_t span = g_disc_hooks.host_span_begin();
    char block[kReadBlock];
    for (;;) {
        const long n = plat_child_read(&child, block, sizeof block);
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(c.lock);
        for (long i = 0; i < n; ++i) {
            const char ch = block[i];
            // Carriage returns are left out of the assembled line only; the tail receives the
            // block as it was read.
            if (ch == '\r') continue;
            if (ch == '\n') {
                end_line_locked();
            } else if (c.line_len < kLineLimit) {
                c.line[c.line_len++] = ch;
            } else {
                c.line_overflow = true;
            }
        }
        append_tail_locked(block, size_t(n));
    }
    plat_child_close_output(&child);
    plat_child_wait_ended(&child);
    int exit_code;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        // Whatever the script left running in its group ends with it; the
        // group id is still reserved because the child is not collected yet.
        plat_child_kill_group(&child);
        // Collecting and setting child_collected happen under one hold. Shutdown tests that flag
        // under the same lock, so it cannot signal a group id that has been released and perhaps
        // reused.
        exit_code = plat_child_collect(&child);
        c.child_collected = true;
        c.child = PlatChild{};
        // Output that ends in the middle of a line counts as a parse failure, so the run fails
        // even if the exit code is 0.
        if (c.line_len > 0 || c.line_overflow) ++c.pub.parse_failures;
    }
    g_disc_hooks.host_span_end(12, span, uint32_t(exit_code));
    // Stored before input_done is set, since that flag lets the prepare thread mark the run done.
    // A reader that sees the done state therefore finds this run's exit code.
    c.last_exit.store(exit_code);
    std::lock_guard<std::mutex> hold(c.lock);
    c.pub.input_done = true;
    c.wake.notify_all();
}

// The result line searched in the tail when none was seen as it came.
void result_from_tail_locked() {
    Compiler &c = compiler();
    const std::string tail(c.tail, c.tail_len);
    // The last tag wins, and it may stand in the middle of a line. Text such as "note
    // PSX_SHARD_RESULT ok=1 failed=0 skipped=0" is refused by the line parser but found here.
    const size_t at = tail.rfind(kResultTag);
    if (at == std::string::npos) return;
    size_t end = tail.find('\n', at);
    if (end == std::string::npos) end = tail.size();
    std::string line = tail.substr(at, end - at < kTailSearchLine ? end - at : kTailSearchLine);
    if (parse_result_line(line.data(), line.size(), &c.ok, &c.failed, &c.skipped)) c.result_seen = true;
}

// Call it without the lock, because both threads need the lock to finish. A thread that never
// started or was already joined is not joinable, so repeated calls do no harm.
void join_run_threads() {
    Compiler &c = compiler();
    if (c.prepare_thread.joinable()) c.prepare_thread.join();
    if (c.watch_thread.joinable()) c.watch_thread.join();
}

void complete_run() {
    Compiler &c = compiler();
    const uint64_t span = g_disc_hooks.host_span_begin();
    join_run_threads();
    g_disc_hooks.host_span_end(10, span, 0);
    bool success;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (!c.result_seen) result_from_tail_locked();
        if (c.result_seen) c.failed_total += c.failed;
        // A result line with no failures is not enough. One that says ok=5 failed=0 still fails
        // the run if the child exited with 1, or if an announced module was dropped, unreadable or
        // not loaded.
        success = c.result_seen && c.failed == 0 && c.pub.drops == 0 && c.pub.load_failures == 0 &&
                  c.pub.parse_failures == 0 && c.last_exit.load() == 0;
    }
    c.state.store(kIdle);
    overlay_loader_rescan();
    ++c.rescans;
    if (success) {
        c.consecutive_fails = 0;
        c.retry_not_before_ms = 0;
    } else {
        count_failed_run();
    }
}

// The text serves as the stored command and for the length check; it is not split again. Spaces
// inside an argument are not quoted, so {"a b", "c"} becomes "a b c", while the child still gets
// the original list.
std::string join_argv(const std::vector<std::string> &argv) {
    std::string text;
    for (const std::string &a : argv) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

void check_interpreter() {
    Compiler &c = compiler();
    const std::string &token = c.argv.front();
    if (token.empty()) return;
    std::string lookup = token;
    // A relative name with a slash is taken from the working folder: "tools/py" with "/opt/game"
    // becomes "/opt/game/tools/py". A bare name goes unchanged to the search along PATH.
    if (token.find('/') != std::string::npos && token[0] != '/' && !c.working_dir.empty())
        lookup = c.working_dir + "/" + token;
    const std::string found = plat_find_executable(lookup, getenv("PATH"));
    if (found.empty()) {
        char reason[kReasonLimit + 1];
        snprintf(
            reason, sizeof reason,
            "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail "
            "and overlay execution will stay in the interpreter.",
            token.c_str());
        record_degraded(reason);
        psx_message_out(
            "overlay autocompile interpreter '%s' does not resolve on PATH — every compile run "
            "will fail.",
            token.c_str());
        return;
    }
    psx_message_out("overlay autocompile interpreter: %s", found.c_str());
}

void check_path_option(const char *option) {
    Compiler &c = compiler();
    const size_t len = strlen(option);
    std::string value;
    bool present = false;
    // The program name at index 0 is skipped, and the first occurrence of the option decides.
    for (size_t i = 1; i < c.argv.size() && !present; ++i) {
        const std::string &a = c.argv[i];
        if (a == option) {
            present = true;
            if (i + 1 < c.argv.size()) value = c.argv[i + 1];
        } else if (a.size() > len && a.compare(0, len, option) == 0 && a[len] == '=') {
            // The '=' right after the name is required, so "--recompiler=/x" matches and
            // "--recompiler-x=/x" does not.
            present = true;
            value = a.substr(len + 1);
        }
    }
    // An absent option, one that is the last argument, and an empty value after '=' all end here
    // without a warning.
    if (value.empty()) return;
    std::string resolved = value;
    if (value[0] != '/' && !c.working_dir.empty()) resolved = c.working_dir + "/" + value;
    std::error_code ec;
    // The error_code form does not throw. A path that cannot be examined gives false and is
    // reported as missing.
    if (std::filesystem::exists(resolved, ec)) return;
    char reason[kReasonLimit + 1];
    snprintf(reason, sizeof reason,
             "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile "
             "will fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
             "overlay_autocompile_cmd, or build the recompiler where it points.",
             option, value.c_str(), resolved.c_str());
    record_degraded(reason);
    psx_message_out(
        "WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
        "  Every overlay compile will fail and execution will stay in the interpreter.\n"
        "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.",
        option, value.c_str(), resolved.c_str());
}

void configure_checked(std::string command, std::vector<std::string> argv, const char *working_dir) {
    Compiler &c = compiler();
    c.working_dir = working_dir ? working_dir : "";
    if (command.size() > kCommandLimit) {
        psx_message(
            "overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
            "Shorten the command (an @file for long --force-interior lists) instead of relying on "
            "truncation.",
            command.size(), kCommandLimit);
        // Clearing both fields makes autocompile_configured answer 0 and autocompile_request
        // refuse to start, also when an earlier command had been accepted.
        c.command.clear();
        c.argv.clear();
        return;
    }
    c.command = std::move(command);
    c.argv = std::move(argv);
    // Set even for an empty command. From here on the poll and the shutdown do their work instead
    // of returning early.
    c.lock_ready.store(1);
    if (c.command.empty() || c.argv.empty()) return;
    // The order decides which reason is kept, because record_degraded ignores later ones. None of
    // these checks prevents a later request.
    check_interpreter();
    check_path_option("--recompiler");
    check_path_option("--runtime-include");
}

// The child's environment: ours with the protocol's variables, and the
// temporary folder inside the cache folder when there is one.
bool child_environment(std::vector<std::string> *env) {
    Compiler &c = compiler();
    std::vector<std::pair<std::string, std::string>> set;
    if (!c.cache_dir.empty()) set.emplace_back("PSX_OVERLAY_CACHE_DIR", c.cache_dir);
    if (!c.captures_path.empty()) set.emplace_back("PSX_OVERLAY_CAPTURES", c.captures_path);
    set.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE", "1");
    set.emplace_back("PSX_OVERLAY_FLAVOR", "0");
    set.emplace_back("PSX_OVERLAY_ARCH_ABI", "linux-x64");
    if (!c.cache_dir.empty()) {
        const std::string tmp = c.cache_dir + "/tmp";
        std::error_code ec;
        std::filesystem::create_directories(tmp, ec);
        // The result of creating the folder is not used; this test decides. A folder that already
        // exists passes, and a plain file of that name makes the request fail.
        if (!std::filesystem::is_directory(tmp, ec)) return false;
        for (const char *name : {"TMPDIR", "TEMP", "TMP"}) set.emplace_back(name, tmp);
    }
    *env = plat_environment_with(set);
    return true;
}

}  // namespace

uint64_t retry_delay_ms(uint32_t previous) {
    if (previous == 0) return 1000;
    // Bounds the shift before it is made. Eight previous failures give 256000 ms, and nine would
    // give 512000, which is cut to 300000.
    if (previous > 18) return kRetryCapMs;
    const uint64_t d = 1000ull << previous;
    return d < kRetryCapMs ? d : kRetryCapMs;
}

void reset_for_tests() {
    // Ends the child and joins both threads first, so no thread is using the fields cleared below.
    // The degraded reason is cleared separately by reset_status_for_tests.
    autocompile_shutdown();
    Compiler &c = compiler();
    std::lock_guard<std::mutex> hold(c.lock);
    c.command.clear();
    c.argv.clear();
    c.working_dir.clear();
    c.cache_dir.clear();
    c.captures_path.clear();
    c.lock_ready.store(0);
    c.state.store(kIdle);
    c.runs = c.fails = c.rescans = c.consecutive_fails = 0;
    c.retry_not_before_ms = 0;
    c.last_exit.store(-1);
    c.reported_broken = false;
    c.result_seen = false;
    c.ok = c.failed = c.skipped = c.failed_total = 0;
    c.tail_len = c.line_len = 0;
    c.line_overflow = false;
    c.pub = Publication{};
    c.last_pgid = -1;
}

void clear_retry_for_tests() { compiler().retry_not_before_ms = 0; }

}  // namespace autocompile_detail

using namespace autocompile_detail;

void autocompile_configure_argv(const std::vector<std::string> &argv, const char *working_dir) {
    configure_checked(join_argv(argv), argv, working_dir);
}

extern "C" {

void autocompile_configure(const char *command, const char *working_dir) {
    std::string text = command ? command : "";
    std::vector<std::string> argv;
    // Text over the limit is not split, since configure_checked refuses it by its length anyway.
    if (text.size() <= kCommandLimit && !autocompile_split_command(text.c_str(), &argv)) {
        psx_message("overlay autocompile command has an unclosed double quote: %s", text.c_str());
        // The command text is kept, so autocompile_configured still answers 1, but the empty list
        // keeps any run from starting.
        argv.clear();
    }
    configure_checked(std::move(text), std::move(argv), working_dir);
}

// The values take effect at the next request, when the child's environment is built. A null
// becomes an empty string, and the matching variable is then not set for the child.
void autocompile_set_cache_paths(const char *cache_dir, const char *captures_path) {
    Compiler &c = compiler();
    c.cache_dir = cache_dir ? cache_dir : "";
    c.captures_path = captures_path ? captures_path : "";
}

int autocompile_configured(void) { return compiler().command.empty() ? 0 : 1; }

// A finished run still counts as busy until the poll has completed it and set the state back to
// idle.
int autocompile_busy(void) { return compiler().state.load() != kIdle ? 1 : 0; }

int autocompile_request(void) {
    Compiler &c = compiler();
    if (c.command.empty() || c.argv.empty() || c.state.load() != kIdle) return 0;
    // Zero means that no delay is pending.
    if (c.retry_not_before_ms != 0 && now_ms() < c.retry_not_before_ms) return 0;
    // Frees what an earlier run left in the queues, and must come before the reset below, which
    // would lose the records. While a preparation or commit is active, the request is refused and
    // can be made again later.
    if (!publish_discard_all()) return 0;
    const uint64_t span = g_disc_hooks.host_span_begin();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        publish_reset_run_locked();
        c.line_len = 0;
        c.line_overflow = false;
        c.tail_len = 0;
        c.last_exit.store(-1);
        c.result_seen = false;
        c.ok = c.failed = c.skipped = 0;
    }
    PlatChildOptions options;
    options.argv = c.argv;
    options.working_dir = c.working_dir;
    options.nice_increment = kChildNice;
    std::string error;
    if (!child_environment(&options.env)) {
        psx_message("overlay autocompile cannot prepare %s/tmp", c.cache_dir.c_str());
        count_failed_run();
        return 0;
    }
    PlatChild child;
    if (!plat_child_start(options, &child, &error)) {
        psx_message("overlay autocompile: %s", error.c_str());
        {
            std::lock_guard<std::mutex> hold(c.lock);
            // Done before the failure is counted, because that call may print the tail, and the
            // message then appears there as the last output.
            append_tail_locked(error.data(), error.size());
        }
        count_failed_run();
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(c.lock);
        // Recorded before the threads start, so the watch thread's clearing of these fields cannot
        // be overwritten by this block.
        c.child = child;
        c.child_collected = false;
        c.last_pgid = child.pid;
    }
    // Stored before the threads exist. Afterwards it could overwrite the done state of a child
    // that ended quickly.
    c.state.store(kRunning);
    ++c.runs;
    try {
        c.prepare_thread = std::thread(publish_prepare_thread_main);
        c.watch_thread = std::thread(watch_thread_main, child);
    } catch (...) {
        {
            std::lock_guard<std::mutex> hold(c.lock);
            // Creating a thread can throw after the prepare thread is already waiting. The stop
            // flag ends that thread so that it can be joined.
            c.pub.stop = true;
            c.wake.notify_all();
            if (!c.child_collected) plat_child_kill_group(&child);
        }
        if (c.prepare_thread.joinable()) c.prepare_thread.join();
        // Without a watch thread nothing else would close the pipe or collect the child, so both
        // are done here.
        if (!c.watch_thread.joinable()) {
            plat_child_close_output(&child);
            plat_child_collect(&child);
            std::lock_guard<std::mutex> hold(c.lock);
            c.child_collected = true;
            c.child = PlatChild{};
        }
        join_run_threads();
        c.state.store(kIdle);
        count_failed_run();
        return 0;
    }
    g_disc_hooks.host_span_end(9, span, c.runs);
    return 1;
}

void autocompile_poll_main(void) {
    Compiler &c = compiler();
    if (!c.lock_ready.load(std::memory_order_relaxed)) return;
    publish_commit_step();
    if (c.state.load() != kDone) return;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        // The run can be marked done while its last module still sits in the ready queue.
        // Completion waits until that module is committed, so its outcome counts in judging the
        // run.
        if (!publish_idle_locked()) return;
    }
    complete_run();
}

int autocompile_shutdown(void) {
    Compiler &c = compiler();
    if (!c.lock_ready.load()) return c.state.load();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        // Stays set after the shutdown, until the next request resets the publication fields.
        c.pub.stop = true;
        c.wake.notify_all();
        if (!c.child_collected) plat_child_kill_group(&c.child);
    }
    // The lock is released by now, and the killed child lets the watch thread finish. With the
    // prepare thread joined, its preparing count is back to zero before the discard below.
    join_run_threads();
    publish_discard_all();
    // Returns the state found at the end: 1 for a run that was cut short, 2 for one that was done
    // but not completed, 0 when idle.
    return c.state.exchange(kIdle);
}

}  // extern "C"
