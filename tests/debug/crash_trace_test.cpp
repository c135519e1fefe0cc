// How a run ends: crashes on a helper thread, guest BREAK traps, fatal
// halts, SIGTERM and the debug server's quit each leave their report and
// exit status. Each case runs in a child process inside its own folder.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal_halt.h"
#include "common/crash_report_check.h"
#include "common/file_text.h"
#include "cpu_state.h"
#include "debug/crash_trace.h"
#include "debug/debug_machine_hooks.h"
#include "debug/debug_server.h"
#include "debug_test_util.h"
#include "json_check.h"
#include "psx_traps.h"

namespace fs = std::filesystem;

namespace {

using debug_test::well_formed;

using test_common::read_text;

class CrashTraceDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        before_ = fs::current_path();
        // The death-test child runs this again: it inherits the parent's
        // process id through the environment, so both use one folder.
        if (!std::getenv("TESSARY_CRASH_TEST_PID"))
            setenv("TESSARY_CRASH_TEST_PID", std::to_string(getpid()).c_str(), 1);
        dir_ = fs::temp_directory_path() /
               (std::string("tessary_crash_") + std::getenv("TESSARY_CRASH_TEST_PID") + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        // As at start-up: the machine reaches the crash capture through its table.
        debug_attach_machine_hooks();
    }
    void TearDown() override {
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    std::string report() const { return read_text(dir_ / "psx_last_run_report.json"); }

    fs::path before_, dir_;
};

CPUState g_cpu;

void bind_cpu_with_marks() {
    psx_cpu_state_reset(&g_cpu);
    g_cpu.gpr[4] = 0xA0A0A0A0u;
    g_cpu.gpr[31] = 0x80012340u;
    g_cpu.pc = 0x80045678u;
    debug_server_set_cpu(&g_cpu);
}

volatile int g_fault_sink;

// A write to an address in the unmapped first page, not null, so that a
// build with the undefined-behaviour checker also faults in hardware rather
// than stopping at its own check; a few calls deep, so that the stack holds
// return addresses into this program.
[[gnu::noinline]] void fault_after_calls(int depth) {
    if (depth > 0) {
        fault_after_calls(depth - 1);
        g_fault_sink = g_fault_sink + 1;  // no tail call
        return;
    }
    volatile std::uintptr_t where = 16;
    volatile int *p = reinterpret_cast<volatile int *>(std::uintptr_t{where});
    *p = 1;
}

TEST_F(CrashTraceDeathTest, SegfaultOnAHelperThreadLeavesTheSignalReport) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            bind_cpu_with_marks();
            for (uint32_t i = 0; i < 60; ++i)
                psx_unknown_dispatch_record(0x80100000u + 4 * i, 0x100000u + 4 * i, 1, 2, 3);
            std::thread([] { fault_after_calls(4); }).join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string r = report();
    EXPECT_NE(r.find("\"reason\": \"signal_11\""), std::string::npos) << r.substr(0, 400);
    // The fault: signal 11, a write to address 0x10 by an instruction of
    // this program, on a stack the report bounds.
    EXPECT_NE(r.find("  \"seh\": {\n    \"code\": \"0x0000000B\",\n    \"address\": \"0x"), std::string::npos)
        << r.substr(0, 1500);
    EXPECT_NE(r.find("\"access\": \"write\",\n    \"fault_addr\": \"0x10\",\n"), std::string::npos);
    const std::regex image(
        "\"module\": \"(/[^\"]+)\",\n    \"module_base\": \"0x([0-9A-F]+)\",\n"
        "    \"module_offset\": \"0x([0-9A-F]+)\",\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r, m, image)) << r.substr(0, 1500);
    EXPECT_EQ(fs::path(m[1].str()).filename(), fs::read_symlink("/proc/self/exe").filename());
    EXPECT_NE(m[2].str(), "0");
    const std::regex stack("\"stack_base\": \"0x([0-9A-F]+)\",\n    \"stack_limit\": \"0x([0-9A-F]+)\",\n");
    ASSERT_TRUE(std::regex_search(r, m, stack));
    EXPECT_LT(std::stoull(m[2], nullptr, 16), std::stoull(m[1], nullptr, 16));
    EXPECT_NE(r.find("\"registers\": {\"rax\":\"0x"), std::string::npos);
    // Code addresses above the stack pointer, named by their image.
    EXPECT_NE(r.find("    \"stack_scan\": [\n      {\"module\": \""), std::string::npos);
    EXPECT_NE(r.find("\n    ]\n  },\n  \"cpu\": {"), std::string::npos);
    EXPECT_NE(r.find("\"pc\": \"0x80045678\""), std::string::npos);
    EXPECT_NE(r.find("\"0xA0A0A0A0\""), std::string::npos);
    EXPECT_NE(r.find("  \"ce_profile\": {\"cur_frame\":4294967295,"), std::string::npos);
    test_common::expect_native_stack_walked(r);
    // The 50 newest unknown dispatches, oldest first.
    EXPECT_NE(r.find("\"unknown_dispatch_tail\": {\n    \"total\": 60,\n    \"count\": 50"),
              std::string::npos);
    EXPECT_NE(r.find("{\"seq\":10,\"addr\":\"0x80100028\""), std::string::npos);
    EXPECT_EQ(r.find("{\"seq\":9,"), std::string::npos);
    EXPECT_EQ(r.substr(r.size() - 4), "}\n}\n");
    EXPECT_TRUE(well_formed(r));
    // No temporary file is left beside it.
    for (const auto &e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().extension(), ".json") << e.path();
}

TEST_F(CrashTraceDeathTest, GuestBreakWritesCrashTextAndFatalReport) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            bind_cpu_with_marks();
            psx_break(&g_cpu, 0x1234, 0x80045670u);
        },
        ::testing::ExitedWithCode(1), "tessary: FATAL: ");
    std::string text = read_text(dir_ / "psx_crash.txt");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    const std::string r = report();
    // The at-exit handler left the fatal report alone.
    EXPECT_EQ(r.find("\"reason\": \"atexit\""), std::string::npos);
    std::string expected_reason;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32) continue;
        if (c == '"' || c == '\\') expected_reason += '\\';
        expected_reason += c;
    }
    EXPECT_NE(r.find("\"reason\": \"" + expected_reason.substr(0, 100)), std::string::npos)
        << r.substr(0, 600);
    EXPECT_NE(r.find("\"cpu\": {"), std::string::npos);
    EXPECT_TRUE(well_formed(r));
}

TEST_F(CrashTraceDeathTest, FatalHaltReportKeepsItsReasonThroughExit) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            psx_fatal_halt_set_hook(
                [](const char *reason) { std::fprintf(stderr, "hook saw [%s]\n", reason); });
            psx_fatal_haltf("bad \"opcode\"\n0x%08X", 0xFC000000u);
        },
        ::testing::ExitedWithCode(1), "tessary: FATAL: bad \"opcode\"\n0xFC000000\nhook saw \\[bad");
    const std::string r = report();
    EXPECT_NE(r.find("\"reason\": \"bad \\\"opcode\\\"0xFC000000\""), std::string::npos) << r.substr(0, 300);
    EXPECT_NE(r.find("\"exit_origin\": \"unknown\""), std::string::npos);
    EXPECT_NE(r.find("\"cpu\": null"), std::string::npos);
    // No fault: no fault member, and the host stack is walked from the
    // dumping code's own frame.
    EXPECT_EQ(r.find("\"seh\""), std::string::npos);
    test_common::expect_native_stack_walked(r);
    EXPECT_TRUE(well_formed(r));
}

// Signals another process sends end the run through the normal exit (no
// host loop asks for exit requests here, so the request is carried out by a
// plain exit from the helper thread, which runs the at-exit report); only
// the terminal's own Ctrl+C, Ctrl+\ and hang-up are console events.
TEST_F(CrashTraceDeathTest, SentSignalsEndWithTheNormalExitAndTheirOrigin) {
    struct Case {
        int sig;
        const char *origin;
    };
    for (const Case c :
         {Case{SIGTERM, "signal_sigterm"}, Case{SIGHUP, "signal_soft"}, Case{SIGQUIT, "signal_soft"}}) {
        SCOPED_TRACE(c.origin);
        EXPECT_EXIT(
            {
                psx_crash_trace_install_handlers();
                std::atexit([] { std::fprintf(stderr, "normal exit path ran\n"); });
                kill(getpid(), c.sig);
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            },
            ::testing::ExitedWithCode(0), "normal exit path ran");
        const std::string r = report();
        EXPECT_NE(r.find(std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""),
                  std::string::npos)
            << r.substr(0, 300);
    }
}

TEST_F(CrashTraceDeathTest, HostLoopHonoursTheExitRequest) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            EXPECT_EQ(psx_exit_requested(), 0);  // the host loop asks once per frame
            raise(SIGINT);
            for (int frame = 0;; ++frame) {
                if (psx_exit_requested()) {
                    std::fprintf(stderr, "host shutdown at frame %d\n", frame);
                    std::exit(0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        ::testing::ExitedWithCode(0), "host shutdown at frame 0");
    EXPECT_NE(report().find("\"exit_origin\": \"signal_sigint\""), std::string::npos);
}

std::string g_quit_reply;
std::thread g_quit_client;

TEST_F(CrashTraceDeathTest, QuitRepliesThenTakesTheExitPath) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            // Runs last: the server has been shut down and the reply delivered.
            std::atexit([] {
                if (g_quit_client.joinable()) g_quit_client.join();
                std::fprintf(stderr, "client got [%s]\n", g_quit_reply.c_str());
            });
            const int port = debug_test::free_loopback_port();
            if (debug_server_init(port) != 0) std::abort();
            g_quit_client = std::thread([port] {
                debug_test::loopback_request(port, "{\"cmd\":\"quit\",\"id\":9}\n", &g_quit_reply);
            });
            for (;;) {
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        ::testing::ExitedWithCode(0), "client got \\[\\{\"id\":9,\"ok\":true\\}\n\\]");
    EXPECT_NE(report().find("\"exit_origin\": \"tcp_quit\""), std::string::npos);
}

TEST_F(CrashTraceDeathTest, TakenPortLeavesTheServerOffAndTheGameRunning) {
    const int port = debug_test::free_loopback_port();
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = debug_test::loopback_addr(port);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    EXPECT_EXIT(
        {
            const int rc = debug_server_init(port);
            int up = 1;
            int err = 0;
            debug_server_get_status(&up, nullptr, &err);
            debug_server_poll();  // returns at once
            std::fprintf(stderr, "rc=%d up=%d inuse=%d\n", rc, up, err == EADDRINUSE);
            std::fflush(nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "rc=-1 up=0 inuse=1");
    close(holder);
}

// A port whose last connection waits out TIME_WAIT (the server closed it,
// as the debug server of a copy that just ended did) cannot be bound
// without address reuse; the debug server binds it.
TEST_F(CrashTraceDeathTest, APortInTimeWaitIsBoundAgain) {
    const int port = debug_test::free_loopback_port();
    sockaddr_in a = debug_test::loopback_addr(port);
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        const int client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        const int served = accept(listener, nullptr, nullptr);
        ASSERT_GE(served, 0);
        close(served);
        char c;
        ASSERT_EQ(recv(client, &c, 1, 0), 0);  // the server's close arrived
        close(client);
        close(listener);
    }
    const int plain = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(bind(plain, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << "no TIME_WAIT was left";
    close(plain);
    EXPECT_EXIT(
        {
            const int rc = debug_server_init(port);
            int up = 0;
            debug_server_get_status(&up, nullptr, nullptr);
            std::fprintf(stderr, "rc=%d up=%d\n", rc, up);
            std::fflush(nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "rc=0 up=1");
}

// Several threads dumping at once while a reader watches the file: every
// version ever published is one whole, well-formed report.
TEST_F(CrashTraceDeathTest, ConcurrentDumpsNeverInterleave) {
    static const char *const reasons[] = {"first", "second", "third", "fourth"};
    std::atomic<int> writers{4};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (writers.load() > 0) {
            const std::string r = report();
            if (r.empty()) continue;
            ++reads;
            if (!well_formed(r)) ++bad;
        }
    });
    std::vector<std::thread> threads;
    for (const char *reason : reasons) {
        threads.emplace_back([reason, &writers] {
            for (int i = 0; i < 15; ++i) psx_crash_trace_dump(reason, nullptr);
            --writers;
        });
    }
    for (std::thread &t : threads) t.join();
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(well_formed(report()));
    for (const auto &e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().extension(), ".json") << e.path();
}

}  // namespace
