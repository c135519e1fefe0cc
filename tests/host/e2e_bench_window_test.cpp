// The benchmark window on real runs of the program on the demo disc: a
// valid window reports its frames and ends the run by itself with status 0
// and the matching exit origin; invalid windows are refused with their
// message and the run goes on (ended here by SIGTERM). Without a window the
// diagnostics print the runtime cadence line once per interval.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::install_program;
using host_test::ScratchDir;

using e2e::have_demo;

std::vector<std::string> demo_args(const ScratchDir& dir) {
    return {(dir / "tessary").string(),
            "--headless",
            "--bios",
            e2e::kBootRom.string(),
            "--disc",
            e2e::kDemoCue.string(),
            "--memcard-dir",
            (dir / "cards").string()};
}

TEST(E2eBenchWindow, WindowReportsItsFramesAndEndsTheRunNormally) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    install_program(dir.path());
    e2e::Child run;
    ASSERT_TRUE(run.start(
        demo_args(dir), dir.path(),
        {{"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", "100:200"}, {"PSX_BENCH_EXIT", "1"}}));
    ASSERT_TRUE(run.wait_exit()) << "the run did not end by itself\n" << run.output();
    const std::string& out = run.output();
    EXPECT_EQ(run.exit_code(), 0) << out;

    EXPECT_NE(out.find("tessary: runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n"),
              std::string::npos)
        << out;
    // Every field of the report line, in its order; the window's frames are
    // the difference of the host frame counter between its two ends.
    const std::regex window(
        R"(\[BENCH\] window=100:200 frames=100 wall_ms=[0-9]+\.[0-9]{3} guest_work_ms=[0-9]+\.[0-9]{3} )"
        R"(pacer_ms=[0-9]+\.[0-9]{3} autocapture_main_ms=[0-9]+\.[0-9]{3} provider_poll_ms=[0-9]+\.[0-9]{3} )"
        R"(dirty_insns=\+[0-9]+ dirty_dispatches=\+[0-9]+ overlay_native=\+[0-9]+ overlay_interp=\+[0-9]+ )"
        R"(overlay_loads=\+[0-9]+ overlay_invalidations=\+[0-9]+ overlay_unregistered=\+[0-9]+ )"
        R"(overlay_stale=\+[0-9]+ overlay_revalidations=\+[0-9]+ capture_triggers=\+[0-9]+ )"
        R"(capture_overlays=\+-?[0-9]+ capture_last_dispatch_delta=[0-9]+\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, window)) << out;
    const size_t exit_line = out.find("[BENCH] self_exit=normal frame=200\n");
    ASSERT_NE(exit_line, std::string::npos) << out;
    EXPECT_LT(size_t(m.position(0)), exit_line);
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;

    // The run ended through the normal shutdown: the last-run report names
    // the benchmark as the exit's origin, and the memory cards are there.
    const std::string report = e2e::slurp(dir / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"reason\": \"atexit\",\n  \"exit_origin\": \"finite_guest_frame_complete\","),
              std::string::npos)
        << report.substr(0, 200);
    EXPECT_TRUE(fs::exists(dir / "cards" / "card1.mcd"));
}

TEST(E2eBenchWindow, WithoutTheExitSwitchTheRunGoesOnAfterTheReport) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    install_program(dir.path());
    // Only the exact text "1" ends the run.
    for (const char* exit_value : {"", "01", "true"}) {
        SCOPED_TRACE(std::string("PSX_BENCH_EXIT='") + exit_value + "'");
        e2e::Child run;
        ASSERT_TRUE(run.start(
            demo_args(dir), dir.path(),
            {{"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", "3:6"}, {"PSX_BENCH_EXIT", exit_value}}));
        ASSERT_TRUE(run.wait_for("[BENCH] window=3:6 frames=3 ")) << run.output();
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait_exit()) << run.output();
        EXPECT_EQ(run.exit_code(), 0) << run.output();
        EXPECT_EQ(run.output().find("self_exit"), std::string::npos) << run.output();
        EXPECT_NE(e2e::slurp(dir / "psx_last_run_report.json").find("\"exit_origin\": \"signal_sigterm\""),
                  std::string::npos);
    }
}

TEST(E2eBenchWindow, InvalidWindowIsRefusedAndTheRunGoesOn) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    install_program(dir.path());
    for (const char* value : {"5:5", "0:10", "5", "", "10:5", "1:2x", "-1:5"}) {
        SCOPED_TRACE(std::string("PSX_BENCH_WINDOW='") + value + "'");
        e2e::Child run;
        ASSERT_TRUE(run.start(
            demo_args(dir), dir.path(),
            {{"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", value}, {"PSX_BENCH_EXIT", "1"}}));
        const std::string refusal = std::string("tessary: ignoring invalid PSX_BENCH_WINDOW='") + value +
                                    "' (expected start:end, start >= 1, end > start)\n";
        // The diagnostics start on the first frame; without a window they
        // report no bench and the run does not end by itself.
        ASSERT_TRUE(run.wait_for("tessary: runtime perf diagnostics enabled: interval=5000 ms\n"))
            << run.output();
        EXPECT_NE(run.output().find(refusal), std::string::npos) << run.output();
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait_exit()) << run.output();
        EXPECT_EQ(run.exit_code(), 0) << run.output();
        EXPECT_EQ(run.output().find("[BENCH]"), std::string::npos) << run.output();
    }
}

// The cadence line on a real run: the first call only takes the baseline,
// every later report prints the rates of its interval. How fast the game
// runs is not assumed.
TEST(E2eBenchWindow, CadenceLineReportsTheGuestFrameRateEveryInterval) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    install_program(dir.path());
    e2e::Child run;
    ASSERT_TRUE(run.start(demo_args(dir), dir.path(),
                          {{"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_RUNTIME_PERF_DIAG_MS", "250"}}));
    ASSERT_TRUE(run.wait_for("tessary: runtime perf diagnostics enabled: interval=250 ms\n")) << run.output();
    const std::regex line(
        R"(tessary: runtime cadence: guest=([0-9]+\.[0-9]{2}) Hz, spu=[0-9]+\.[0-9] Hz, )"
        R"(audio_fill=-?[0-9]+\.[0-9] ms, underruns=\+[0-9]+, overflows=\+[0-9]+, corr=[-+][0-9]\.[0-9]{5}; )"
        R"(GL upload=[0-9.]+ calls/s [0-9.]+ rect/s [0-9.]+ Mpix/s, cpu=[0-9.]+ tex=[0-9.]+ draw=[0-9.]+ ms/s; )"
        R"(work guest=[0-9.]+ pacer=[0-9.]+ autocapture=[0-9.]+ provider_poll=[0-9.]+ ms/s, )"
        R"(dirty=[0-9]+ insn/s [0-9]+ dispatch/s; overlay native=\+[0-9]+ interp=\+[0-9]+ )"
        R"(hot_native_owner=0x[0-9A-F]{8}/activations>=\+[0-9]+ shadow=\+[0-9]+ div=\+[0-9]+ )"
        R"(first_div=0x[0-9A-F]{8} loads=\+[0-9]+ revalidations=\+[0-9]+ load_wall=[0-9.]+ ms )"
        R"(max=[0-9.]+ last=[0-9.]+ ms; capture triggers=\+[0-9]+ overlays=\+-?[0-9]+ )"
        R"(last_dispatch_delta=[0-9]+\n)");
    // A report runs on a frame after the one that took the baseline, so
    // its guest rate is never zero while the game runs.
    const std::string head = "tessary: runtime cadence: ";
    ASSERT_TRUE(run.wait_for(head)) << run.output();
    const std::size_t at = run.output().find(head);
    ASSERT_TRUE(run.wait_for("\n", e2e::kWaitMs, at)) << run.output();
    const std::string text = run.output().substr(at, run.output().find('\n', at) + 1 - at);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    EXPECT_GT(std::stod(m[1].str()), 0.0) << text;
    run.signal(SIGTERM);
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
}

}  // namespace
