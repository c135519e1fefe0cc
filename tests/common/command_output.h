// What a shell command prints on standard output, for tests that check our
// files with independent tools (Python, sha256sum, genisoimage).
#pragma once

#include <cstdio>
#include <string>

namespace test_common {

// Runs the command through the shell and returns its standard output
// (empty when it cannot be started).
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
}

}  // namespace test_common
