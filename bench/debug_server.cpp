// Debug server round trips over loopback while an idle client holds a connection open and sends
// nothing: a ping answered by the I/O thread, a read_ram served by a thread that polls like the
// emulation thread, and a bare connect and close. Times are per request, client side.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cpu_state.h"
#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int connect_to(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// One request, the whole reply; the reply's size (0 on failure).
size_t request(int port, const std::string& line) {
    const int s = connect_to(port);
    if (s < 0) return 0;
    send(s, line.data(), line.size(), MSG_NOSIGNAL);
    char buf[4096];
    size_t got = 0;
    for (;;) {
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(s);
    return got;
}

struct Server {
    int port = 0;
    int idle = -1;
    std::atomic<bool> polling{true};
    std::thread emulation;
    CPUState cpu{};

    Server() {
        const fs::path dir = fs::temp_directory_path() / ("tessary_dbg_bench_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const fs::path bios = dir / "zero_bios.bin";
        std::ofstream(bios, std::ios::binary).write(std::string(PSX_BIOS_BYTES, '\0').data(), PSX_BIOS_BYTES);
        if (memory_init(bios.c_str()) != 0) std::abort();
        psx_cpu_state_reset(&cpu);
        debug_server_set_cpu(&cpu);
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        close(probe);
        port = ntohs(a.sin_port);
        const fs::path before = fs::current_path();
        fs::current_path(dir);
        if (debug_server_init(port) != 0) std::abort();
        fs::current_path(before);
        // The emulation thread's safe points, as often as it can.
        emulation = std::thread([this] {
            while (polling.load()) {
                debug_server_poll();
                std::this_thread::yield();
            }
        });
        // The idle client connects, sends nothing and is kept open for the
        // whole run.
        debug_server_set_read_deadline_ms(600000);
        idle = connect_to(port);
    }
};

Server& server() {
    static Server* s = new Server;  // lives until the process ends
    return *s;
}

void BM_PingWithIdleClient(benchmark::State& state) {
    Server& s = server();
    for (auto _ : state) {
        if (request(s.port, "{\"cmd\":\"ping\"}\n") == 0) state.SkipWithError("no reply");
    }
}
BENCHMARK(BM_PingWithIdleClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadRamWithIdleClient(benchmark::State& state) {
    Server& s = server();
    for (auto _ : state) {
        if (request(s.port, "{\"cmd\":\"read_ram\",\"addr\":\"0x80001000\",\"len\":256}\n") == 0) {
            state.SkipWithError("no reply");
        }
    }
}
BENCHMARK(BM_ReadRamWithIdleClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareConnectClose(benchmark::State& state) {
    Server& s = server();
    for (auto _ : state) {
        const int fd = connect_to(s.port);
        if (fd < 0) state.SkipWithError("no connection");
        close(fd);
    }
}
BENCHMARK(BM_BareConnectClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
