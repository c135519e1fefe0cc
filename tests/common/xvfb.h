// A private virtual X server for windowed tests, of a given screen size, on
// a display number the server picks itself (so parallel test processes never
// race for one), stopped on destruction by the process that started it (a
// forked child that exits - a death test, a program run in a child - runs
// the destructors of the statics it inherited, and must leave the server
// to its parent). The server reports its number on a pipe once it accepts
// connections. ok() is false when it could not start.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace test_common {

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer (scripts/sanitize): the X, OpenGL (Mesa) and
// D-Bus libraries a windowed run loads keep allocations until the process
// ends, and once a driver is unloaded its allocations cannot be told from
// ours. A process that starts a virtual screen, and every program it starts
// afterwards, skip the leak check; the other checks stay.
inline bool g_skip_leak_check = false;
inline void skip_leak_check_for_windows() {
    g_skip_leak_check = true;
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(old ? old : "") + (old && *old ? ":" : "") + "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}
#else
inline void skip_leak_check_for_windows() {}
#endif

class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1920x1080x24") {
        skip_leak_check_for_windows();
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        // -noreset: without it the server resets whenever its last client
        // leaves, and a test that reopens SDL can catch it mid-reset.
        std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                                      screen,          "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Close the read end first: it may itself be descriptor 3.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return;
        }
        pid_ = pid;
        owner_ = ::getpid();
        // Blocks until the server writes its display number, or closes the
        // pipe by exiting.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        ok_ = true;
    }
    ~Xvfb() {
        if (pid_ > 0 && owner_ == ::getpid()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool ok() const { return ok_; }
    // The display name (":N") to put in DISPLAY.
    const std::string& display() const { return display_; }

private:
    bool ok_ = false;
    pid_t pid_ = 0;
    pid_t owner_ = 0;
    std::string display_;
};

// One 1280x1024 server for the whole test program, started on first use.
// Every call points DISPLAY at it again and tells SDL to use X11: a test
// that ran before on a server of its own may have left DISPLAY naming that
// server, which is gone.
inline Xvfb* shared_x_server() {
    static std::unique_ptr<Xvfb> s;
    if (!s) s = std::make_unique<Xvfb>("1280x1024x24");
    if (s->ok()) {
        setenv("DISPLAY", s->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    return s.get();
}

}  // namespace test_common

#if defined(__SANITIZE_ADDRESS__)
// Asked by the leak checker when the process ends.
extern "C" __attribute__((used)) inline int __lsan_is_turned_off() {
    return test_common::g_skip_leak_check ? 1 : 0;
}
#endif
