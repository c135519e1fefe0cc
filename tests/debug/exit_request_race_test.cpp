// A SIGTERM that arrives before the host loop has ever asked for exit
// requests is carried out by the helper thread. When the host loop asks
// while that exit is under way, it must not start a second exit of its own:
// two exits at once run the at-exit handlers concurrently and can end the
// process with the report half written.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "debug/crash_trace.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_exit_started{0};
std::atomic<int> g_host_took_exit{0};

class ExitRequestDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("tessary_exit_race_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    fs::path before_, dir_;
};

TEST_F(ExitRequestDeathTest, HostLoopStandsAsideWhileTheHelperEndsTheProcess) {
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            // Runs first among the at-exit handlers: the helper's exit has
            // begun. Give the host loop below the chance to misbehave.
            std::atexit([] {
                g_exit_started.store(1);
                for (int i = 0; i < 500 && !g_host_took_exit.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            raise(SIGTERM);
            for (int i = 0; i < 60000 && !g_exit_started.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The host loop's first ask, while the helper is exiting.
            if (psx_exit_requested()) {
                g_host_took_exit.store(1);
                std::fprintf(stderr, "host loop started a second exit\n");
                _exit(3);
            }
            _exit(4);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(dir_ / "psx_last_run_report.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("\"reason\": \"atexit\",\n  \"exit_origin\": \"signal_sigterm\""),
              std::string::npos)
        << ss.str().substr(0, 300);
    for (const auto &e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().extension(), ".json") << e.path();
}

}  // namespace
