// Helpers for the end-to-end tests that run the real program on the demo
// disc and talk to it while it runs: a child process whose output is read
// as it comes, a free loopback port, one-request loopback connections of
// the debug server, and the listening sockets a process holds.
//
// Every wait has a limit only so that a hang fails the test instead of
// blocking the run; no test measures time.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

inline const fs::path kBinary(TESSARY_BINARY_DIR);
inline const fs::path kDemoCue = kBinary / "demo" / "demo.cue";
inline const fs::path kGameCue = kBinary / "demo" / "game.cue";
inline const fs::path kBootRom = kBinary / "bios" / "openbios.bin";

// Whether the demo disc and the boot ROM were built.
inline bool have_demo() { return fs::exists(kDemoCue) && fs::exists(kBootRom); }

// Generous limit for any single wait on the program.
constexpr int kWaitMs = 60000;

inline int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The environment handed to the program: the caller's, without anything
// that would steer the run (a display, the program's own variables), plus
// `extra`, whose variables replace inherited ones of the same name.
inline std::vector<std::string> program_env(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string key = kv.substr(0, kv.find('='));
        if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key.rfind("PSX_", 0) == 0 ||
            key.rfind("TESSARY_", 0) == 0 || key.rfind("SDL_", 0) == 0)
            continue;
        // A variable the caller gives replaces the inherited one.
        bool given = false;
        for (const auto& kv_extra : extra) given = given || kv_extra.first == key;
        if (given) continue;
        env.push_back(kv);
    }
    // A message box would wait for a user who is not there.
    env.push_back("TESSARY_NO_MESSAGE_BOXES=1");
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

// A program started in the background with stdout and stderr on one pipe.
// Killed (SIGKILL) on destruction if it still runs.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    bool start(const std::vector<std::string>& argv_in, const fs::path& cwd,
               const std::vector<std::pair<std::string, std::string>>& env_extra) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = argv_in;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = program_env(env_extra);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return false;
        }
        pid_ = pid;
        fd_ = fds[0];
        return true;
    }

    pid_t pid() const { return pid_; }
    const std::string& output() const { return out_; }

    // Reads output until `needle` has appeared at or after offset `from`,
    // the pipe closes or the limit passes. True when it has.
    bool wait_for(const std::string& needle, int limit_ms = kWaitMs, std::size_t from = 0) {
        const int64_t end = now_ms() + limit_ms;
        while (out_.find(needle, from) == std::string::npos) {
            if (!read_some(end)) break;
        }
        return out_.find(needle, from) != std::string::npos;
    }

    // Waits for the program to end (reading its output to the end). False
    // when it is still running at the limit: it is then killed.
    bool wait_exit(int limit_ms = kWaitMs) {
        const int64_t end = now_ms() + limit_ms;
        while (read_some(end)) {
        }
        if (fd_ >= 0 && !eof_) {
            ::kill(pid_, SIGKILL);
        }
        int st = 0;
        if (::waitpid(pid_, &st, 0) == pid_) {
            exited_ = true;
            status_ = st;
        }
        return eof_ && exited_;
    }

    void signal(int sig) {
        if (pid_ > 0 && !exited_) ::kill(pid_, sig);
    }

    // Exit status when it exited normally, else -1.
    int exit_code() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    int term_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

private:
    // One read of whatever is there; false at end of output or the limit.
    bool read_some(int64_t end) {
        if (fd_ < 0 || eof_) return false;
        const int64_t left = end - now_ms();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left < 200 ? left : 200));
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n == 0) {
            eof_ = true;
            return false;
        }
        out_.append(buf, size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool eof_ = false;
    bool exited_ = false;
    int status_ = 0;
    std::string out_;
};

// A loopback port nothing listens on right now (the system's pick).
inline int free_loopback_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// One request on its own connection to 127.0.0.1:port: sends `line` and a
// newline, returns every byte the server sent until it closed the
// connection. `ok` is false when the connection failed or the reply did not
// end within the limit.
inline std::string request(int port, const std::string& line, bool* ok = nullptr, int limit_ms = kWaitMs) {
    if (ok) *ok = false;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return {};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string text = line + "\n";
        if (::send(s, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
            const int64_t end = now_ms() + limit_ms;
            for (;;) {
                const int64_t left = end - now_ms();
                if (left <= 0) break;
                pollfd p{s, POLLIN, 0};
                const int r = ::poll(&p, 1, int(left));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                char buf[65536];
                const ssize_t n = ::recv(s, buf, sizeof buf, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (n == 0 && ok) *ok = true;
                    break;
                }
                reply.append(buf, size_t(n));
            }
        }
    }
    ::close(s);
    return reply;
}

// A TCP socket in the listening state, as the kernel reports it.
struct Listener {
    bool v6 = false;
    std::string address;  // kernel's hexadecimal form of the local address
    int port = 0;
};

// The listening TCP sockets (IPv4 and IPv6) that process `pid` holds open:
// its socket descriptors matched by inode against the kernel's tables.
inline std::vector<Listener> listening_sockets(pid_t pid) {
    std::set<std::string> inodes;
    const fs::path fd_dir = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fd_dir, ec)) {
        std::error_code ec2;
        const std::string target = fs::read_symlink(e.path(), ec2).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<Listener> out;
    for (const bool v6 : {false, true}) {
        std::ifstream in(fs::path("/proc") / std::to_string(pid) / "net" / (v6 ? "tcp6" : "tcp"));
        std::string line;
        std::getline(in, line);  // heading
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (state != "0A" || !inodes.count(inode)) continue;
            const size_t colon = local.rfind(':');
            Listener l;
            l.v6 = v6;
            l.address = local.substr(0, colon);
            l.port = int(std::stoul(local.substr(colon + 1), nullptr, 16));
            out.push_back(l);
        }
    }
    return out;
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of an integer member of a one-line JSON reply, or -1.
inline long long reply_int(const std::string& reply, const std::string& key) {
    const std::string pat = "\"" + key + "\":";
    const size_t at = reply.find(pat);
    if (at == std::string::npos) return -1;
    return std::strtoll(reply.c_str() + at + pat.size(), nullptr, 10);
}

// Runs xdotool with `args` on the test's X display; whether it succeeded.
inline bool xdo(const std::string& args) {
    return std::system(("/usr/bin/xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace e2e
