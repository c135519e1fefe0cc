// The freeze watchdog driven tick by tick with its own wall clock against a
// fake emulation thread: the heartbeat file is always whole, a stalled
// thread gives one hard-freeze dump with its stack, later wedges follow the
// dump policy, a fatal event stops automatic dumps, a pause restarts the
// window, the thread itself starts and is joined, and the heartbeat shows
// the interpreter's exit-gap interrupt checks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "core/core_debug_hooks.h"
#include "core/dirty_ram_dispatch.h"
#include "core/guest_runner.h"
#include "core/interp_diag.h"
#include "debug/crash_trace.h"
#include "debug/freeze_watchdog.h"
#include "debug/report_folder.h"
#include "gpu/present/present_settings.h"
#include "json_check.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_traps.h"

namespace fs = std::filesystem;

namespace {

using test_common::read_text;

int64_t fixed_wall() { return 1700000000; }

// Waits for the watchdog thread's first heartbeat, however long a busy
// machine keeps the thread from running (the suite's time limit guards
// against a thread that never writes).
void wait_until_written(const fs::path& heartbeat) {
    while (!fs::exists(heartbeat)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A guest that runs in place: the emulation thread only sleeps, and each
// tick the test moves the frame counter and the guest position itself.
class FreezeWatchdog : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = fs::current_path();
        fs::current_path(dir_.path());
        freeze_heartbeat_reset_for_tests();
        freeze_heartbeat_set_wall_clock(fixed_wall);
        s_frame_count = 100;
        g_debug_current_func_addr = 0x80010000;
        emu_ = std::thread([this] {
            freeze_heartbeat_bind_emulation_thread(label_.c_str());
            bound_ = true;
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!bound_) std::this_thread::yield();
    }
    void TearDown() override {
        freeze_heartbeat_reset_for_tests();
        stop_ = true;
        emu_.join();
        g_psx_fatal_reason = nullptr;
        g_present_slow_count = 0;
        fs::current_path(before_);
    }

    // Ticks with frames advancing by `frames_per_tick` (every `every` ticks).
    void ticks(int n, uint64_t frames_per_tick, int every = 1, bool move_guest = false) {
        for (int i = 0; i < n; ++i) {
            if (++tick_ % every == 0) s_frame_count += frames_per_tick;
            if (move_guest) g_debug_current_func_addr += 4;
            freeze_heartbeat_tick();
        }
    }
    std::vector<fs::path> dumps() const {
        std::vector<fs::path> out;
        for (const auto &e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string heartbeat() const { return read_text(dir_.path() / "psx_freeze_heartbeat.json"); }

    test_common::TempDir dir_{"tessary_freeze"};
    fs::path before_;
    std::string label_ = "psx-runtime";
    std::thread emu_;
    std::atomic<bool> bound_{false}, stop_{false};
    int tick_ = 0;
};

TEST_F(FreezeWatchdog, StalledThreadGivesOneHardFreezeDumpThenPolicyHolds) {
    // Two presents were slow before the stall: the dump says so.
    g_present_slow_count = 2;
    ticks(19, 0);
    EXPECT_TRUE(dumps().empty()) << "fewer than 20 samples are not classified";
    ticks(1, 0);
    std::vector<fs::path> d = dumps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].filename(), "psx_freeze_dump_psx-runtime_1700000000_0.json");
    const std::string dump = read_text(d[0]);
    EXPECT_TRUE(debug_test::well_formed(dump)) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("\"wedge_kind\":1,\n  \"wedge_kind_name\":\"hard_freeze\""), std::string::npos);
    EXPECT_NE(dump.find("\"present_slow_count\":2,\n"), std::string::npos);
    const size_t stack = dump.find("\"main_stack\":[{\"depth\":0,\"addr\":\"0x");
    ASSERT_NE(stack, std::string::npos) << dump.substr(dump.find("\"main_stack\""), 200);
    EXPECT_EQ(dump.find("\"addr\":\"0x0000000000000000\"", stack), std::string::npos);
    // The stalled thread sleeps: some frame names the C library's sleep.
    EXPECT_NE(dump.find("\"module\":\"libc.so.6\"", stack), std::string::npos);
    EXPECT_NE(dump.find("\"heartbeat_ring\":[\n    {\"wall\":1700000000,\"frame\":100,"), std::string::npos);
    EXPECT_NE(dump.find("\"main_stack_samples\":[]"), std::string::npos);

    // The freeze goes on: still one dump. Then it recovers and, two seconds
    // later, slows down: the other class has its own dump.
    ticks(30, 0);
    ticks(25, 5, 1, true);
    ticks(20, 1, 3);
    d = dumps();
    ASSERT_EQ(d.size(), 2u);
    const std::string slow = read_text(d[1]);
    EXPECT_NE(slow.find("\"wedge_kind_name\":\"slow_frames\""), std::string::npos);
    // Slow frames sample the stack eight times instead.
    EXPECT_NE(slow.find("\"main_stack\":[],\n  \"main_stack_samples\":[[{\"depth\":0"), std::string::npos);
    // A later slow-frames episode finds its class used up and is counted.
    ticks(25, 5, 1, true);
    ticks(20, 1, 3);
    EXPECT_EQ(dumps().size(), 2u);
    const std::string hb = heartbeat();
    EXPECT_NE(hb.find("\"automatic_freeze_dumps\":2,\n  \"failed_freeze_dumps\":0,\n"
                      "  \"suppressed_freeze_events\":1,\n  \"automatic_freeze_dump_limit\":2,\n"),
              std::string::npos)
        << hb.substr(0, 3000);
    EXPECT_NE(hb.find("\"fatal\":null"), std::string::npos);
    EXPECT_TRUE(debug_test::well_formed(hb));
}

TEST_F(FreezeWatchdog, PausingNeverWedgesAndTheWindowRestarts) {
    freeze_heartbeat_set_paused(1);
    ticks(100, 0);
    EXPECT_TRUE(dumps().empty());
    freeze_heartbeat_set_paused(0);
    ticks(19, 0);
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(freeze_heartbeat_last_wedge_kind(), 0u);
    ticks(1, 0);
    EXPECT_EQ(dumps().size(), 1u);
    EXPECT_EQ(freeze_heartbeat_last_wedge_kind(), 1u);
}

TEST_F(FreezeWatchdog, HeartbeatShowsTheReturnAddressTripwire) {
    CPUState cpu{};
    cpu.gpr[31] = 1;
    cpu.gpr[29] = 0x801FFF00;
    s_frame_count = 321;
    psx_ra_tripwire(&cpu, 0x80012348, 0x80012340, 7);
    ticks(1, 0);
    const std::string hb = heartbeat();
    EXPECT_NE(hb.find("  \"ra_tw_latched\":1,\n  \"ra_tw_site\":7,\n  \"ra_tw_pc\":\"0x80012340\",\n"
                      "  \"ra_tw_prev_ra\":\"0x80012348\",\n  \"ra_tw_frame\":321,\n  \"ra_tw_in_exc\":0,\n"
                      "  \"ra_tw_sp\":\"0x801FFF00\",\n"),
              std::string::npos)
        << hb.substr(0, 3000);
    g_ra_tw_latched = g_ra_tw_site = g_ra_tw_pc = g_ra_tw_prev_ra = g_ra_tw_frame = g_ra_tw_sp = 0;
}

TEST_F(FreezeWatchdog, AfterAFatalEventOnlyTheFatalDumpIsWritten) {
    g_psx_fatal_reason = "guest \"BREAK\"\tat 0x80010000";
    ticks(40, 0);
    EXPECT_TRUE(dumps().empty());
    EXPECT_NE(heartbeat().find("  \"fatal\":\"guest \\\"BREAK\\\" at 0x80010000\",\n  \"ring\":[\n"),
              std::string::npos)
        << heartbeat().substr(0, 3000);
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    const std::vector<fs::path> d = dumps();
    ASSERT_EQ(d.size(), 1u);
    const std::string dump = read_text(d[0]);
    EXPECT_NE(dump.find("\"wedge_kind\":4,\n  \"wedge_kind_name\":\"fatal\""), std::string::npos);
    EXPECT_EQ(dump.find("BREAK"), std::string::npos) << "the reason is the heartbeat's, not the dump's";
    EXPECT_TRUE(debug_test::well_formed(dump));
}

TEST_F(FreezeWatchdog, HeartbeatIsAlwaysWholeWhileItIsReplaced) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) ticks(1, 1, 1, true);
    });
    while (!fs::exists(dir_.path() / "psx_freeze_heartbeat.json")) std::this_thread::yield();
    int parsed = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string text = heartbeat();
        ASSERT_TRUE(debug_test::well_formed(text)) << i << "\n" << text.substr(0, 400);
        ++parsed;
    }
    done = true;
    writer.join();
    EXPECT_EQ(parsed, 1000);
}

// The value of an unsigned member of the heartbeat.
uint64_t heartbeat_number(const std::string &hb, const std::string &key) {
    const size_t at = hb.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? 0 : std::stoull(hb.substr(at + key.size() + 3));
}

TEST_F(FreezeWatchdog, HeartbeatCountsExitGapChecksOfLongInterpretedRuns) {
    core_test::GuestMachine m;
    m.boot();
    // Straight-line modified code ending in a refused instruction (COP1):
    // no control transfer checks interrupts on the way, so only the run's
    // end can, and it must once more than 4,095 instructions ran.
    constexpr uint32_t kAt = 0x80100000u;
    dirty_ram_irq_ambient_resync_after_restore();
    g_dirty_pump_max_gap_insns = 0;
    // The gap is measured at a check: runs without one leave it alone.
    struct Case {
        uint32_t nops;
        uint64_t checks, max_gap;
    } cases[] = {{100, 0, 0}, {4094, 0, 0}, {4200, 1, 4201}};
    for (const Case &c : cases) {
        for (uint32_t i = 0; i < c.nops; ++i) core_test::put_ram_word(kAt + 4 * i, 0);
        core_test::put_ram_word(kAt + 4 * c.nops, 0x44000000u);
        dirty_ram_mark_executable_range(kAt & 0x1FFFFFu, 4 * (c.nops + 1));
        ticks(1, 1);
        const uint64_t before = heartbeat_number(heartbeat(), "dirty_pump_count");
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kAt, 0), 1) << c.nops;
        EXPECT_EQ(m.cpu.pc, 0u) << "a refusal mid-run leaves nothing pending";
        ticks(1, 1);
        const std::string hb = heartbeat();
        EXPECT_EQ(heartbeat_number(hb, "dirty_pump_count"), before + c.checks) << c.nops;
        // The refused instruction is counted with the run.
        EXPECT_EQ(heartbeat_number(hb, "dirty_pump_max_gap_insns"), c.max_gap) << c.nops;
        dirty_ram_irq_ambient_resync_after_restore();
    }
}

TEST_F(FreezeWatchdog, HeartbeatCountsTheVerticalBlanksCyclePacingRaised) {
    core_test::GuestMachine m;
    m.boot();
    ticks(1, 0);
    const uint64_t before = heartbeat_number(heartbeat(), "vblank_raise_count");
    // Guest cycles reaching two frame ends raise two vertical blanks.
    interrupts_advance_cycles(interrupts_cycles_to_vblank());
    interrupts_advance_cycles(interrupts_cycles_to_vblank());
    ticks(1, 0);
    EXPECT_EQ(heartbeat_number(heartbeat(), "vblank_raise_count"), before + 2);
}

class FreezeWatchdogLongLabel : public FreezeWatchdog {
public:
    FreezeWatchdogLongLabel() { label_ = "a-label-of-forty-characters-for-the-dump"; }
};

TEST_F(FreezeWatchdogLongLabel, LabelIsCutAt31Characters) {
    EXPECT_STREQ(freeze_heartbeat_label(), "a-label-of-forty-characters-for");
    ticks(20, 0);
    const std::vector<fs::path> d = dumps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].filename(), "psx_freeze_dump_a-label-of-forty-characters-for_1700000000_0.json");
    EXPECT_NE(heartbeat().find("\"backend\":\"a-label-of-forty-characters-for\""), std::string::npos);
}

TEST(FreezeWatchdogThread, StartsOnceTicksAndIsJoinedAtStop) {
    test_common::TempDir dir("tessary_freeze_thread");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    freeze_heartbeat_reset_for_tests();
    ASSERT_EQ(freeze_heartbeat_start("watch-me"), 1);
    EXPECT_EQ(freeze_heartbeat_start("other"), 1);
    EXPECT_EQ(freeze_heartbeat_running(), 1);
    wait_until_written(dir.path() / "psx_freeze_heartbeat.json");
    freeze_heartbeat_stop();
    EXPECT_EQ(freeze_heartbeat_running(), 0);
    EXPECT_NE(read_text(dir.path() / "psx_freeze_heartbeat.json").find("\"backend\":\"watch-me\""),
              std::string::npos);
    // The thread is gone: nothing replaces the heartbeat any more.
    fs::remove(dir.path() / "psx_freeze_heartbeat.json");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_FALSE(fs::exists(dir.path() / "psx_freeze_heartbeat.json"));
    freeze_heartbeat_reset_for_tests();
    fs::current_path(before);
}

// The reports go to the folder the host names (the working folder cannot
// be written), and a heartbeat temporary that a killed run left there goes
// when the watchdog starts.
TEST(FreezeWatchdogThread, ReportsGoToTheFolderNamedAndAKilledRunsTemporaryGoes) {
    test_common::TempDir dir("tessary_freeze_reports");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const fs::path reports = dir.path() / "reports";
    fs::create_directories(reports);
    test_common::write_text(reports / "psx_freeze_heartbeat.json.tmp", "{\"cut\":");
    ASSERT_EQ(psx_report_folder_set(reports.c_str()), 1);
    freeze_heartbeat_reset_for_tests();
    ASSERT_EQ(freeze_heartbeat_start("reports"), 1);
    EXPECT_FALSE(fs::exists(reports / "psx_freeze_heartbeat.json.tmp"));
    wait_until_written(reports / "psx_freeze_heartbeat.json");
    freeze_heartbeat_stop();
    EXPECT_TRUE(debug_test::well_formed(read_text(reports / "psx_freeze_heartbeat.json")));
    EXPECT_EQ(psx_crash_trace_dump("reports", nullptr), 0);
    EXPECT_NE(read_text(reports / "psx_last_run_report.json").find("\"reason\": \"reports\""), std::string::npos);
    // Nothing lands in the working folder.
    EXPECT_EQ(test_common::names_in(dir.path()), std::set<std::string>{"reports"});
    freeze_heartbeat_reset_for_tests();
    psx_report_folder_set(nullptr);
    fs::current_path(before);
}

}  // namespace
