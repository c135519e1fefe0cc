// Every trace the debug server keeps, turned on the way a maintainer turns
// them on: the server started on a free loopback port (its stores mapped,
// its recorders placed in the machine's tables, the GP0 ring and the GTE
// traces running), then the write trace armed over all of RAM, the function
// ring opened to every address and the read trace over the I/O ports, each
// through its own command. Off takes the recorders out again; the server
// keeps listening with no client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "debug/trace_producers.h"

namespace bench_debug_traces {

inline void start_server_once() {
    static bool started = false;
    if (started) return;
    started = true;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tessary_trace_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        std::abort();
    close(probe);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    if (debug_server_init(ntohs(a.sin_port)) != 0) std::abort();
    fs::current_path(before);
    // Replies go nowhere: no request is being answered.
    for (const char *line : {R"({"cmd":"wtrace_range","lo":"0","hi":"0x200000"})",
                             R"({"cmd":"fn_filter","lo":"0","hi":"0xFFFFFFFF"})",
                             R"({"cmd":"rtrace_arm","lo":"0x1F801000","hi":"0x1F803000"})"}) {
        const std::string text(line);
        const size_t at = text.find("\"cmd\":\"") + 7;
        const std::string word = text.substr(at, text.find('"', at) - at);
        DebugCommandHandler handler = debug_command_find(word.c_str());
        if (!handler) std::abort();
        handler(0, line);
    }
}

inline void on() {
    start_server_once();
    debug_trace_producers_install();
}

inline void off() { debug_trace_producers_remove(); }

}  // namespace bench_debug_traces
