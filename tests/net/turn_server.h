// A coturn TURN/STUN server for tests: started on a free loopback UDP port
// (user "u", password "p" unless another is given, realm "t"), waited for
// until it answers a STUN binding request, and stopped by its process id.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "net/znet_ipv4.h"
#include "net/znet_os.h"

namespace net_test {

class TurnServer {
public:
    static constexpr const char* kBinary = "/usr/bin/turnserver";

    // folder: where its pid file and log go.
    explicit TurnServer(const std::string& folder, const std::string& password = "p") {
        if (access(kBinary, X_OK) != 0) return;
        static int next = 30000 + static_cast<int>((getpid() * 197) % 20000);
        // The port and the next one (coturn's alternative port) must be free.
        for (int tries = 0; tries < 50 && port_ <= 0; ++tries) {
            const int p = znet_udp_find_free_port(next, 500);
            if (p <= 0) return;
            next = p + 2;
            if (znet_udp_port_available(p + 1)) port_ = p;
        }
        if (port_ <= 0) return;
        const std::string port = "--listening-port=" + std::to_string(port_);
        const std::string pid_file = "--pidfile=" + folder + "/turnserver.pid";
        const std::string log = folder + "/turnserver.log";
        const std::string user = "--user=u:" + password;
        // Relayed addresses come from a band near the listening port.
        const std::string min_port = "--min-port=" + std::to_string(port_ + 2);
        const std::string max_port = "--max-port=" + std::to_string(port_ + 200);
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            execl(kBinary, "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
                  "--lt-cred-mech", user.c_str(), "--realm=t", "--allow-loopback-peers", "--no-tls",
                  "--no-dtls", "--no-cli", port.c_str(), min_port.c_str(), max_port.c_str(), pid_file.c_str(),
                  "--log-file=stdout", "--simple-log", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0 || !wait_ready()) stop();
    }
    ~TurnServer() { stop(); }
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    bool running() const { return pid_ > 0; }
    uint16_t port() const { return static_cast<uint16_t>(port_); }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &st, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
    }

private:
    // A STUN binding request answered within twenty seconds: on a busy
    // machine (a parallel test run beside another) the server's start-up,
    // which spawns its relay threads, can take several seconds.
    bool wait_ready() {
        int64_t s = znet_os_socket_create_dgram();
        if (!znet_os_socket_valid(s)) return false;
        znet_os_set_nonblocking(s);
        sockaddr_in to{};
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port_), &to);
        const uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1,  2,
                                     3,    4,    5,    6,    7,    8,    9,    10,   11, 12};
        bool ok = false;
        for (int i = 0; i < 400 && !ok; ++i) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            znet_os_sendto(s, request, sizeof request, &to);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            uint8_t buf[512];
            ok = znet_os_recvfrom(s, buf, sizeof buf, nullptr, nullptr) >= 20;
        }
        znet_os_socket_destroy(&s);
        return ok;
    }

    int port_ = -1;
    pid_t pid_ = -1;
};

}  // namespace net_test
