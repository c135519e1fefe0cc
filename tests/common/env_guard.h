// Environment variables a test changes, put back as they were when the
// guard ends: set or cleared, with their old values. A test program runs
// many tests in one process, and a variable left behind (DISPLAY naming a
// virtual screen that is gone, a forced driver) changes what a later test
// meets. keep() records a variable that code the test calls will change.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_common {

class EnvGuard {
public:
    EnvGuard() = default;
    // Records each named variable as it is now.
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) keep(n);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        // Latest first, though each name is recorded once.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void keep(const char* name) {
        for (const auto& s : saved_)
            if (s.first == name) return;
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // Sets name to value, or clears it when value is null.
    void set(const char* name, const char* value) {
        keep(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test_common
