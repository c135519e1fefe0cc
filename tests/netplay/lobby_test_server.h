// The test lobby server (tests/net/lobby_server.py) as a child process on
// 127.0.0.1, with the small helpers the lobby tests share: waiting for a
// condition, loopback connections, files, reading one server frame and a
// hand-written second client.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netplay/znet_ws.h"
#include "platform/process.h"

namespace lobby_test {

namespace fs = std::filesystem;

// Starts the lobby server script as a child process and gives tests the means to talk to it.
// LobbyServer forks the interpreter, polls the port until a connection succeeds, and reaps the
// child on destruction. RawClient performs the upgrade by hand, then exchanges text frames through
// the znet_ws functions on a nonblocking socket. Waiting in both classes goes through wait_for.
// The port is fixed, so two servers cannot run at once in one network namespace.
constexpr int kPort = 9000;

// A file that cannot be opened reads as an empty string, so a log can be polled before the server
// has created it.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the missing parent folders and replaces existing content. The temporary stream closes at
// the end of its statement, so the bytes can be read back on return.
inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Checks before the first sleep and once more after the last, so a condition that comes true
// during the final 20 ms still counts. It returns at the first true without calling done again,
// which matters for conditions that consume input. Only the sleeps count towards ms: with 10000
// there are up to 500 of them, plus the time done itself takes.
inline bool wait_for(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The caller owns the returned descriptor, which is in blocking mode; -1 means that nothing
// accepted the connection.
inline int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

// The test lobby server as a child process, stopped by its pid.
class LobbyServer {
public:
    LobbyServer(const fs::path& folder, std::vector<std::string> flags)
        : folder_(folder), flags_(std::move(flags)) {}
    ~LobbyServer() { stop(); }

    bool start() {
        // The interpreter has to be a path, since execv does not search PATH. The strings are
        // built before the fork, and the child's argv points into its own copy of them.
        std::vector<std::string> args = {TESSARY_LOBBY_PYTHON,
                                         TESSARY_SOURCE_DIR "/tests/net/lobby_server.py",
                                         "--port",
                                         std::to_string(kPort),
                                         "--db",
                                         (folder_ / "lobby.sqlite").string(),
                                         "--log",
                                         log_path().string()};
        args.insert(args.end(), flags_.begin(), flags_.end());
        pid_ = ::fork();
        // If execv fails, the child leaves through _exit, so it never returns into the test or
        // runs the parent's exit handlers.
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The server counts as started once it accepts a connection; the probe is closed at once.
        // On a timeout pid_ stays set, so stop() still ends the child.
        return wait_for(
            [] {
                const int fd = connect_loopback(kPort);
                if (fd >= 0) ::close(fd);
                return fd >= 0;
            },
            15000);
    }
    // Asks the server to end, and ends it when it lingers (it would wait
    // for open WebSocket connections).
    void stop() {
        // Also guards the kill call, where a pid of 0 or -1 would address a whole group of
        // processes instead of one child.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which
        // also reaps it. After three seconds the child is killed and reaped with a blocking wait.
        if (!wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 3000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // Makes a second stop(), such as the one from the destructor, do nothing.
        pid_ = -1;
    }
    fs::path log_path() const { return folder_ / "server.log"; }
    std::string log() const { return read_file(log_path()); }

private:
    fs::path folder_;
    std::vector<std::string> flags_;
    pid_t pid_ = -1;
};

inline std::string url() { return "ws://127.0.0.1:" + std::to_string(kPort) + "/lobby"; }

// Tries the import in the same interpreter that will run the server. The text in why is set only
// on failure.
inline bool python_has_aiohttp(std::string* why) {
    PlatProcessOptions o;
    o.argv = {TESSARY_LOBBY_PYTHON, "-c", "import aiohttp"};
    o.timeout_ms = 20000;
    PlatProcessResult r;
    if (plat_process_run(o, &r)) return true;
    *why = "the test lobby server needs python3-aiohttp (run scripts/setup): " + r.output;
    return false;
}

// A macro, because ASSERT_TRUE must return from the test body itself. It calls python_has_aiohttp
// unqualified, so the using code needs that name in scope.
#define NEED_SERVER()                                   \
    do {                                                \
        std::string why_;                               \
        ASSERT_TRUE(python_has_aiohttp(&why_)) << why_; \
    } while (0)

// Polls for up to five seconds. A negative result is handed back at once like a length, and 0
// means that no frame came.
inline int read_frame(int fd, char* buf, size_t cap) {
    for (int waited = 0; waited < 5000; waited += 10) {
        const int n = znet_ws_read_text(fd, buf, cap, nullptr);
        if (n != 0) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// A hand-written second client on the test lobby server: upgrade, then
// masked text frames out and unmasked frames in.
class RawClient {
public:
    bool open(int port) {
        fd_ = connect_loopback(port);
        if (fd_ < 0) return false;
        const std::string req =
            "GET /lobby HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (::send(fd_, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size())) return false;
        // The reply is read one byte at a time up to the blank line, so a frame sent right behind
        // it stays in the socket for the first read. Only then does the socket become nonblocking,
        // as the polling reads below need.
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) head += c;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return head.rfind("HTTP/1.1 101", 0) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The 1 asks for a masked frame, which the protocol requires from a client.
    void say(const std::string& text) { znet_ws_write_text(fd_, text.c_str(), 1); }
    // Reads until a message with that op arrives, running `pump` (the
    // lobby client's) meanwhile; the message, or empty.
    std::string wait_op(const std::string& op, void (*pump)() = nullptr) {
        static char buf[20000];
        std::string found;
        wait_for(
            [&] {
                if (pump) pump();
                const int n = znet_ws_read_text(fd_, buf, sizeof buf, nullptr);
                // Plain text search: it matches only when the server writes no space after the
                // colon. Messages with another op are dropped here, so use until_op when they
                // matter.
                if (n > 0 && std::string(buf).find("\"op\":\"" + op + "\"") != std::string::npos) found = buf;
                return !found.empty();
            },
            10000);
        return found;
    }

    // Every message read until one with that op (included); empty when it
    // does not come.
    std::vector<std::string> until_op(const std::string& op) {
        static char buf[20000];
        std::vector<std::string> seen;
        const bool came = wait_for(
            [&] {
                const int n = znet_ws_read_text(fd_, buf, sizeof buf, nullptr);
                // Nothing to read ends this poll, and a message with another op is kept in seen
                // before the next one.
                if (n <= 0) return false;
                seen.emplace_back(buf);
                return seen.back().find("\"op\":\"" + op + "\"") != std::string::npos;
            },
            10000);
        // Clears a partial list, so that an empty result reliably means the op did not arrive.
        if (!came) seen.clear();
        return seen;
    }

private:
    int fd_ = -1;
};

}  // namespace lobby_test
