// The post-load probe on a scripted machine: silent unless armed (and
// armed only with PSX_POST_LOAD_PROBE), the print rule over 300 vblanks, a
// 40-vblank stall with its end line, the eight-address limit of the stall
// table, per-vblank deltas, and the summary.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/interp_diag.h"
#include "core/io_registers.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/post_load_probe.h"

namespace {

// The scripted machine: GP0 words grow by 100 a vblank except inside the
// stall window [stall_from, stall_to) of probe vblanks; during a stall the
// interrupt-check pc walks through `stall_pcs` distinct addresses.
struct Script {
    int vblank = 0;  // readings taken, the arming one included
    int stall_from = 0, stall_to = 0;
    int stall_pcs = 1;
    std::uint64_t gp0 = 0, swaps = 0;
};
Script g_script;

void scripted(PostLoadProbeSample* s) {
    *s = PostLoadProbeSample{};
    Script& m = g_script;
    const int i = m.vblank++;  // probe vblank number of this reading
    if (!(i >= m.stall_from && i < m.stall_to)) m.gp0 += 100;
    m.swaps += 1;
    s->gp0 = m.gp0;
    s->swaps = m.swaps;
    s->cycles = std::uint64_t(i) * 564480;
    s->host_counter = std::uint64_t(i) * 16683;
    s->host_frequency = 1000000;
    s->irq_pc = 0x80010000u + 4u * std::uint32_t((i - m.stall_from) % m.stall_pcs);
    s->live_pc = 0x80020000u;
    s->func = 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct Probe : testing::Test {
    void SetUp() override {
        g_script = Script{};
        post_load_probe_set_sampler(scripted);
    }
    void TearDown() override {
        // Run any armed probe to its end quietly, then restore the machine.
        testing::internal::CaptureStderr();
        while (post_load_probe_left() > 0) post_load_probe_on_vblank(0, 0);
        testing::internal::GetCapturedStderr();
        post_load_probe_set_sampler(nullptr);
        unsetenv("PSX_POST_LOAD_PROBE");
    }
    // Arms and runs all 300 vblanks; returns standard error's lines.
    std::vector<std::string> run() {
        testing::internal::CaptureStderr();
        post_load_probe_arm();
        for (int i = 0; i < 300; ++i) post_load_probe_on_vblank(0, 1);
        return lines_of(testing::internal::GetCapturedStderr());
    }
};

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

TEST_F(Probe, SilentUnlessArmedFromTheEnvironment) {
    unsetenv("PSX_POST_LOAD_PROBE");
    testing::internal::CaptureStderr();
    post_load_probe_arm_from_env();
    for (int i = 0; i < 5; ++i) post_load_probe_on_vblank(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(post_load_probe_left(), 0);
    setenv("PSX_POST_LOAD_PROBE", "0", 1);
    post_load_probe_arm_from_env();
    EXPECT_EQ(post_load_probe_left(), 0);
    setenv("PSX_POST_LOAD_PROBE", "2", 1);
    post_load_probe_arm_from_env();
    EXPECT_EQ(post_load_probe_left(), 0);
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    post_load_probe_arm_from_env();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
    EXPECT_EQ(post_load_probe_left(), 300);
    // A later load with the probe switched off stops the running probe.
    unsetenv("PSX_POST_LOAD_PROBE");
    post_load_probe_arm_from_env();
    EXPECT_EQ(post_load_probe_left(), 0);
}

// The machine's own reading: the vblank acknowledgements, dirty-RAM blocks
// and exit-gap interrupt checks of one vblank are printed as that vblank's
// deltas.
TEST_F(Probe, TheMachinesCountersArePrintedAsDeltas) {
    post_load_probe_set_sampler(nullptr);
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    g_vblank_ack_count += 3;
    g_dirty_ram_blocks_run += 5;
    g_dirty_pump_count += 2;
    post_load_probe_on_vblank(0, 1);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(" a=3) "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" dirty_blks=5 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" dpump=2 "), std::string::npos) << lines[0];
}

TEST_F(Probe, PrintRuleDeltasAndSummaryWithoutStalls) {
    g_script.stall_from = g_script.stall_to = 1000;
    const std::vector<std::string> lines = run();
    // 1..32, then every 15th (45, 60, ..., 300): 18 more, 300 among them.
    EXPECT_EQ(count_prefix(lines, "post_load_probe #"), 32 + 18);
    EXPECT_EQ(count_prefix(lines, "post_load_probe #33:"), 0);
    EXPECT_EQ(count_prefix(lines, "post_load_probe #45:"), 1);
    EXPECT_EQ(count_prefix(lines, "post_load_probe STALL_END"), 0);
    const std::string& first = lines.front();
    EXPECT_EQ(first.rfind("post_load_probe #1: live=0x80020000 ", 0), 0u) << first;
    EXPECT_NE(first.find(" turbo=0 reached=1 swap=1 skip=0 "), std::string::npos) << first;
    EXPECT_NE(first.find(" gp0=100 "), std::string::npos) << first;
    EXPECT_NE(first.find(" cyc=564480 host_ms=16.68 "), std::string::npos) << first;
    EXPECT_EQ(lines.back(), "post_load_probe DONE: n=300 swap_tot=300 skip_tot=0 dirty_tot=0 gp0_tot=30000");
    EXPECT_EQ(post_load_probe_left(), 0);
}

TEST_F(Probe, AFortyVblankStallPrintsEachVblankAndOneEnd) {
    g_script.stall_from = 50;
    g_script.stall_to = 90;  // probe vblanks 50..89 send nothing
    const std::vector<std::string> lines = run();
    int stall_lines = 0;
    for (int i = 50; i < 90; ++i) {
        const std::string p = "post_load_probe #" + std::to_string(i) + ":";
        ASSERT_EQ(count_prefix(lines, p), 1) << i;
        for (const std::string& l : lines)
            if (l.rfind(p, 0) == 0 && l.find(" gp0=0 ") != std::string::npos) ++stall_lines;
    }
    EXPECT_EQ(stall_lines, 40);
    ASSERT_EQ(count_prefix(lines, "post_load_probe STALL_END"), 1);
    for (const std::string& l : lines) {
        if (l.rfind("post_load_probe STALL_END", 0) == 0) {
            EXPECT_EQ(l.rfind("post_load_probe STALL_END at #90 after 40 vblanks (irq_pc=0x", 0), 0u) << l;
        }
    }
    // The tables are dumped at the end of the stall.
    EXPECT_EQ(count_prefix(lines, "post_load_probe stall_pcs (end): 0x"), 1);
    EXPECT_EQ(count_prefix(lines, "post_load_probe live_pcs (end): 0x"), 1);
    EXPECT_EQ(lines.back().rfind("post_load_probe DONE: n=300 ", 0), 0u);
}

TEST_F(Probe, TheStallTableKeepsTheFirstEightAddresses) {
    g_script.stall_from = 10;
    g_script.stall_to = 22;   // twelve stall vblanks
    g_script.stall_pcs = 12;  // each at an address of its own
    const std::vector<std::string> lines = run();
    // One line per table: the first eight addresses, each with its count.
    std::string stall = "post_load_probe stall_pcs (end):";
    for (int i = 0; i < 8; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry,
                      " 0x%08X\xC3\x97"
                      "1",
                      0x80010000u + 4u * i);
        stall += entry;
    }
    EXPECT_EQ(count_prefix(lines, stall), 1);
    for (const std::string& l : lines)
        if (l.rfind("post_load_probe stall_pcs (end):", 0) == 0) EXPECT_EQ(l, stall);
    EXPECT_EQ(count_prefix(lines,
                           "post_load_probe live_pcs (end): 0x80020000\xC3\x97"
                           "12"),
              1);
}

TEST_F(Probe, AStallStillOpenAtTheEndIsReported) {
    g_script.stall_from = 290;
    g_script.stall_to = 400;
    const std::vector<std::string> lines = run();
    EXPECT_EQ(count_prefix(lines, "post_load_probe STALL_END"), 0);
    EXPECT_EQ(count_prefix(lines, "post_load_probe stall_pcs (done-still-stalled):"), 1);
    EXPECT_EQ(lines.back().rfind("post_load_probe DONE: n=300 ", 0), 0u);
}

// On the machine the presenter's counts are taken each vblank: what was
// counted before arming is forgotten, and each line shows the swaps, skips
// and present-cell marks of its own vblank.
TEST(ProbeMachine, EachLineCarriesThePresenterCountsOfItsVblank) {
    post_load_probe_set_sampler(nullptr);
    using gl_present_detail::s_probe_skip;
    using gl_present_detail::s_probe_swap;
    s_probe_swap += 5;  // before the load
    gl_detail::coh_record(gl_detail::kCohDraw, 0, 0, 15, 15);
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int i = 0; i < 3; ++i) gl_detail::coh_record(gl_detail::kCohDraw, 0, 0, 15, 15);
    s_probe_swap += 1;
    post_load_probe_on_vblank(0, 1);
    gl_detail::coh_record(gl_detail::kCohFill, 16, 16, 31, 31);
    s_probe_skip += 2;
    post_load_probe_on_vblank(0, 1);
    while (post_load_probe_left() > 0) post_load_probe_on_vblank(0, 0);
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    post_load_probe_set_sampler(nullptr);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" swap=1 skip=0 dirty_marks=3 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" swap=0 skip=2 dirty_marks=1 "), std::string::npos) << lines[1];
    EXPECT_NE(lines.back().find("swap_tot=1 skip_tot=2 dirty_tot=4 "), std::string::npos) << lines.back();
}

}  // namespace
