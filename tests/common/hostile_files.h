// Hostile inputs made at test time: FIFOs in place of files, deeply nested
// TOML text, and a guard that turns a reader stuck on a FIFO into a test
// failure instead of a hung suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace test_common {

inline bool make_fifo(const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }

// Runs f on a thread of its own. When it has not returned after `limit`,
// unblock() is called every 50 ms until it does (it should end whatever f
// waits on); the call is then joined and the result is false. True when f
// returned in time. SIGPIPE is ignored from the first call on: a writer let
// through this way may find no reader, and that must be an error return,
// not the end of the test program.
template <class F, class U>
bool returns_within_or_unblock(std::chrono::milliseconds limit, F&& f, U&& unblock) {
    ::signal(SIGPIPE, SIG_IGN);
    std::packaged_task<void()> task(std::forward<F>(f));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool in_time = done.wait_for(limit) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) unblock();
    runner.join();
    done.get();
    return in_time;
}

// As above; a reader or writer stuck on one of the FIFOs given is let go
// by opening the FIFO from the other end and closing it again.
template <class F>
bool returns_within(std::chrono::milliseconds limit, F&& f,
                    std::initializer_list<std::filesystem::path> fifos = {}) {
    return returns_within_or_unblock(limit, std::forward<F>(f), [&] {
        for (const std::filesystem::path& p : fifos) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            const int rd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
            if (rd >= 0) ::close(rd);
        }
    });
}

// `depth` opening brackets after "key = ", then as many closing ones; each
// opening bracket is followed by `sep`.
inline std::string nested_array(int depth, const char* sep = "") {
    std::string s = "a = ";
    for (int i = 0; i < depth; ++i) s += std::string("[") + sep;
    return s + std::string(std::size_t(depth), ']') + "\n";
}

// a = {b = {b = ... {b = 1} ... }}, each "{b = " followed by `sep`.
inline std::string nested_inline_tables(int depth, const char* sep = "") {
    std::string s = "a = ";
    for (int i = 0; i < depth; ++i) s += std::string("{b = ") + sep;
    s += "1";
    s += std::string(std::size_t(depth), '}');
    return s + "\n";
}

// a.a.a ... .a = 1, with `parts` parts.
inline std::string dotted_key(int parts) {
    std::string s = "a";
    for (int i = 1; i < parts; ++i) s += ".a";
    return s + " = 1\n";
}

}  // namespace test_common
