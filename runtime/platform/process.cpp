// Running a program with posix_spawn in its own process group: its output collected through a
// pipe, a time limit that kills the group, and the exit status.

#include "platform/process.h"

#include "base/messages.h"
#include "platform/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

// After the program is killed, output still in flight is collected for at
// most this long (a process that left the group could hold the pipe open).
constexpr int kDrainAfterKillMs = 1000;
// Poll slice when the kernel offers no process descriptor to wait on.
constexpr int kPollSliceMs = 20;

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

bool fail(PlatProcessResult *result, std::string text) {
    result->error = std::move(text);
    psx_message("%s", result->error.c_str());
    return false;
}

// The caller's environment with the extra variables laid over it.
std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        const size_t name_len = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
        bool replaced = false;
        for (const auto &kv : extra) {
            if (kv.first.size() == name_len && std::strncmp(*e, kv.first.data(), name_len) == 0) {
                replaced = true;
                break;
            }
        }
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto &kv : extra) env.push_back(kv.first + "=" + kv.second);
    return env;
}

std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (auto &s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// True once the child has ended; it stays a zombie (its id stays reserved)
// until reaped, so its process group can still be signalled safely.
bool child_ended(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

// Reads what is available; false at end of file.
bool read_some(int fd, std::string *out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

int ms_until(uint64_t deadline_ns) {
    const uint64_t now = plat_clock_now_ns();
    if (now >= deadline_ns) return 0;
    const uint64_t ms = (deadline_ns - now + 999999) / 1000000;
    return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

}  // namespace

bool plat_process_run(const PlatProcessOptions &options, PlatProcessResult *result) {
    *result = PlatProcessResult{};
    if (options.argv.empty() || options.argv[0].empty()) return fail(result, "no program to run");
    const std::string &program = options.argv[0];
    for (const auto &kv : options.extra_env) {
        if (kv.first.empty() || kv.first.find('=') != std::string::npos) {
            return fail(result,
                        "cannot start " + program + ": bad environment variable name \"" + kv.first + "\"");
        }
    }

    Fd read_end, write_end;
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return fail(result, "cannot start " + program + ": pipe: " + std::strerror(errno));
        }
        read_end.fd = fds[0];
        write_end.fd = fds[1];
    }

    SpawnActions sp;
    posix_spawn_file_actions_addopen(&sp.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&sp.actions, write_end.fd, 1);
    if (!options.inherit_stderr) posix_spawn_file_actions_adddup2(&sp.actions, write_end.fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&sp.actions, 3);
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&sp.actions, options.working_dir.c_str());
    }
    // Own process group (so a timeout can end everything the program started),
    // no blocked signals, and default handling of the signals a caller commonly
    // ignores or catches.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setflags(&sp.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&sp.attr, 0);
    posix_spawnattr_setsigmask(&sp.attr, &none);
    posix_spawnattr_setsigdefault(&sp.attr, &defaults);

    std::vector<std::string> args = options.argv;
    std::vector<char *> argv = pointers(args);
    std::vector<std::string> env_strings = build_environment(options.extra_env);
    std::vector<char *> envp = pointers(env_strings);

    pid_t pid = -1;
    const bool search_path = program.find('/') == std::string::npos;
    const int rc = search_path
                       ? posix_spawnp(&pid, program.c_str(), &sp.actions, &sp.attr, argv.data(), envp.data())
                       : posix_spawn(&pid, program.c_str(), &sp.actions, &sp.attr, argv.data(), envp.data());
    if (rc != 0) {
        std::string where = options.working_dir.empty() ? "" : " in " + options.working_dir;
        return fail(result, "cannot start " + program + where + ": " + std::strerror(rc));
    }
    result->started = true;
    write_end.reset();
    fcntl(read_end.fd, F_SETFL, fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);

    Fd pidfd;
    pidfd.fd = open_pidfd(pid);
    const bool has_limit = options.timeout_ms > 0;
    const uint64_t deadline =
        has_limit ? plat_clock_now_ns() + static_cast<uint64_t>(options.timeout_ms) * 1000000ull : 0;

    // Collect output until the program ends or the time runs out.
    bool pipe_open = true;
    bool ended = false;
    while (!ended) {
        int wait_ms = has_limit ? ms_until(deadline) : -1;
        if (has_limit && wait_ms == 0) {
            result->timed_out = !child_ended(pid);
            break;
        }
        if (pidfd.fd < 0 && (wait_ms < 0 || wait_ms > kPollSliceMs)) wait_ms = kPollSliceMs;
        pollfd fds[2];
        nfds_t count = 0;
        if (pipe_open) fds[count++] = {read_end.fd, POLLIN, 0};
        if (pidfd.fd >= 0) fds[count++] = {pidfd.fd, POLLIN, 0};
        int n = 0;
        if (count) {
            n = poll(fds, count, wait_ms);
        } else {
            usleep(static_cast<useconds_t>(wait_ms) * 1000);
        }
        if (n < 0 && errno != EINTR) {
            result->error = std::string("poll: ") + std::strerror(errno);
            break;
        }
        if (pipe_open && n > 0 && fds[0].revents) pipe_open = read_some(read_end.fd, &result->output);
        ended = child_ended(pid);
    }

    // The program has ended, timed out or cannot be watched: end whatever is
    // left of its process group (the child is not reaped yet, so the group id
    // cannot have been reused), then take the remaining output.
    kill(-pid, SIGKILL);
    const uint64_t drain_deadline = plat_clock_now_ns() + kDrainAfterKillMs * 1000000ull;
    while (pipe_open) {
        const int wait_ms = ms_until(drain_deadline);
        if (wait_ms == 0) break;
        pollfd pfd = {read_end.fd, POLLIN, 0};
        const int n = poll(&pfd, 1, wait_ms);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) pipe_open = read_some(read_end.fd, &result->output);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result->error = std::string("waitpid: ") + std::strerror(errno);
            psx_message("%s: %s", program.c_str(), result->error.c_str());
            return false;
        }
    }
    if (WIFEXITED(status)) {
        result->exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result->term_signal = WTERMSIG(status);
    }
    if (!result->error.empty()) {
        psx_message("%s: %s", program.c_str(), result->error.c_str());
        return false;
    }
    return !result->timed_out && result->exit_code == 0;
}
