// Helpers of the NAT-traversal tests: helper programs (the Python fakes,
// coturn) run as children and stopped by their pid, files they write, and a
// clock the tests move by hand.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/znet_nat_clock.h"

namespace nat_test {

// The texts a host's lobby link was handed, and what each send answers.
struct Sent {
    std::vector<std::string> texts;
    int rc = 0;
    static int cb(const char* json, void* user) {
        auto* s = static_cast<Sent*>(user);
        s->texts.emplace_back(json);
        return s->rc;
    }
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool wait_for(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

inline std::string script(const char* name) { return std::string(TESSARY_SOURCE_DIR "/tests/net/") + name; }

// A child program, ended with SIGTERM (then SIGKILL) by its pid.
class Child {
public:
    explicit Child(std::vector<std::string> argv) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            ::execvp(a[0], a.data());
            ::_exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (!wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 2000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A hand-moved clock for the NAT-traversal objects while the test lives.
struct ManualClock {
    uint64_t now = 5000000;
    ManualClock() {
        znet_nat_set_clock([](void* u) { return static_cast<ManualClock*>(u)->now; }, this);
    }
    ~ManualClock() { znet_nat_set_clock(nullptr, nullptr); }
};

}  // namespace nat_test
