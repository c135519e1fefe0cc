// The one debug server a test process starts: every suite that talks to it
// shares the server, its output folder (the working folder at start, removed
// when the process ends) and the resident memory measured around the start.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "debug/debug_server.h"
#include "debug_test_util.h"
#include "gpu/core/gpu.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace debug_test {

struct SharedServer {
    int port = 0;
    std::filesystem::path dir;
    long rss_before_kib = -1, rss_after_kib = -1;
    bool ok = false;
};

inline long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Starts the server on first use (memory on a zero BIOS, the GPU, the read
// watch the server tests expect) and answers the same record afterwards.
inline const SharedServer &shared_server() {
    // Removed when the process that made it ends (not by a forked child).
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("tessary_dbg_" + std::to_string(getpid()));
        pid_t owner = getpid();
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            if (getpid() == owner) std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    static const SharedServer server = [] {
        SharedServer s;
        s.dir = folder.path;
        const std::filesystem::path bios = s.dir / "zero_bios.bin";
        std::ofstream(bios, std::ios::binary).write(std::string(PSX_BIOS_BYTES, '\0').data(), PSX_BIOS_BYTES);
        if (memory_init(bios.c_str()) != 0) {
            ADD_FAILURE() << memory_init_error();
            return s;
        }
        psx_cycles_reset_for_boot();
        gpu_init();
        setenv("PSX_READ_WATCH", "0x80004000,0x80004010", 1);
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(s.dir);
        s.port = free_loopback_port();
        s.rss_before_kib = resident_kib();
        s.ok = debug_server_init(s.port) == 0;
        s.rss_after_kib = resident_kib();
        std::filesystem::current_path(before);
        return s;
    }();
    return server;
}

}  // namespace debug_test
