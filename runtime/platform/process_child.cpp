// Background programs: started with vfork and exec in their own process
// group, at a lower priority, with a parent-death signal and an explicit
// environment; their merged output read through a pipe as it comes. vfork
// keeps the start cheap for a large process (no page tables are copied), so
// starting a job does not stall the thread that starts it.

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

bool is_executable_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

const char *env_value(const std::vector<std::string> &env, const char *name) {
    const size_t n = std::strlen(name);
    for (const std::string &e : env)
        if (e.size() > n && e.compare(0, n, name) == 0 && e[n] == '=') return e.c_str() + n + 1;
    return nullptr;
}

// Everything after vfork: the child borrows the caller's memory and stack,
// so it makes only system calls until exec and never returns.
[[noreturn]] void child_exec(const char *path, char *const *argv, char *const *envp, const char *dir,
                             int out_fd, pid_t parent, int nice_increment, bool inherit_stderr) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent already went away
    if (nice_increment != 0) {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, 0);
        if (errno == 0) setpriority(PRIO_PROCESS, 0, now + nice_increment);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    dup2(out_fd, 1);
    if (!inherit_stderr) dup2(out_fd, 2);
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
#endif
        for (int fd = 3; fd < 4096; ++fd) close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaction(sig, &dfl, nullptr);
    if (dir && *dir && chdir(dir) != 0) {
        static const char msg[] = "tessary: cannot enter the working folder\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    execve(path, argv, envp);
    static const char msg[] = "tessary: exec failed\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
}

}  // namespace

std::string plat_find_executable(const std::string &name, const char *path_value) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    if (!path_value) return {};
    const std::string path = path_value;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> plat_environment_with(const std::vector<std::pair<std::string, std::string>> &set) {
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        const size_t len = eq ? size_t(eq - *e) : std::strlen(*e);
        bool replaced = false;
        for (const auto &kv : set)
            if (kv.first.size() == len && std::strncmp(*e, kv.first.data(), len) == 0) replaced = true;
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto &kv : set) env.push_back(kv.first + "=" + kv.second);
    return env;
}

bool plat_child_start(const PlatChildOptions &options, PlatChild *child, std::string *error) {
    *child = PlatChild{};
    auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (options.argv.empty() || options.argv[0].empty()) return fail("no program to run");
    const char *path_value = env_value(options.env, "PATH");
    if (!path_value) path_value = std::getenv("PATH");
    const std::string program = plat_find_executable(options.argv[0], path_value);
    if (program.empty()) return fail("cannot start " + options.argv[0] + ": no such executable");
    for (const std::string &e : options.env)
        if (e.empty() || e[0] == '=' || e.find('=') == std::string::npos)
            return fail("cannot start " + options.argv[0] + ": bad environment entry \"" + e + "\"");

    // Everything the child needs is laid out before the fork.
    std::vector<std::string> args = options.argv;
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options.env;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    const pid_t parent = getpid();
    const pid_t pid = vfork();
    if (pid < 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        return fail(std::string("vfork: ") + std::strerror(err));
    }
    if (pid == 0)
        child_exec(program.c_str(), argv.data(), envp.data(), options.working_dir.c_str(), fds[1], parent,
                   options.nice_increment, options.inherit_stderr);
    // Both sides set the group, so it exists whichever runs first.
    setpgid(pid, pid);
    close(fds[1]);
    child->pid = pid;
    child->output_fd = fds[0];
    return true;
}

long plat_child_read(PlatChild *child, char *buf, unsigned long size) {
    if (child->output_fd < 0) return 0;
    for (;;) {
        const ssize_t n = read(child->output_fd, buf, size);
        if (n >= 0) return long(n);
        if (errno != EINTR) return -1;
    }
}

void plat_child_close_output(PlatChild *child) {
    if (child->output_fd >= 0) close(child->output_fd);
    child->output_fd = -1;
}

void plat_child_wait_ended(const PlatChild *child) {
    if (child->pid <= 0) return;
    siginfo_t info;
    while (waitid(P_PID, id_t(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

bool plat_child_has_ended(const PlatChild *child) {
    if (child->pid <= 0) return true;
    siginfo_t info{};
    for (;;) {
        if (waitid(P_PID, id_t(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == child->pid;
        if (errno != EINTR) return true;  // not ours to wait for: nothing runs
    }
}

void plat_child_kill_group(const PlatChild *child) {
    if (child->pid > 0) kill(-child->pid, SIGKILL);
}

int plat_child_collect(PlatChild *child) {
    if (child->pid <= 0) return -1;
    int status = 0;
    pid_t r;
    while ((r = waitpid(child->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child->pid = -1;
    if (r < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
