// A netplay match between a copy drawing with the software rasteriser and a
// copy drawing with the OpenGL renderer (hidden context on a virtual X
// server): the OpenGL copy keeps its CPU copy of VRAM exact from its first
// operation, so every state digest both copies log, the VRAM digest
// included, is equal from the first one on; with a higher internal
// resolution chosen, both still simulate at the console's own scale.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "common/precondition.h"
#include "host_test_util.h"
#include "netplay_match_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using namespace netplay_match;

// A match between the software copy and the OpenGL copy with `env` added
// to both; their logs, pictures and results.
struct Pair {
    Side s[2];
    bool ran = false;
};
Pair play_software_against_opengl(const fs::path& dir, const std::string& display,
                                  const std::vector<std::pair<std::string, std::string>>& env) {
    Pair p;
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    EXPECT_TRUE(elf) << error;
    if (!elf) return p;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    const int p0 = free_udp_port(), p1 = free_udp_port();
    auto with = [&](std::vector<std::pair<std::string, std::string>> own) {
        own.insert(own.end(), env.begin(), env.end());
        return own;
    };
    p.s[0].dir = dir / "software";
    p.s[1].dir = dir / "opengl";
    p.s[0].pid = spawn(p.s[0].dir, 0, p0, p1, with({{"PSX_HOLD_PADS", "FFDF"}}), result_addr);
    p.s[1].pid = spawn(p.s[1].dir, 1, p1, p0, with({{"DISPLAY", display}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}),
                       result_addr, {"--renderer", "opengl", "--headless-opengl"});
    wait_both(p.s, "result.txt");
    // Both copies' output on a failure: one that never linked says why in
    // the other's.
    for (const Side& side : p.s) EXPECT_EQ(side.status, 0) << side.log;
    p.ran = p.s[0].status == 0 && p.s[1].status == 0;
    return p;
}

TEST(NetplayRenderers, OpenGlCopyDigestsAsTheSoftwareCopyFromTheFirstDigest) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    // Idle skipping asked for offline gives way to the match.
    const Pair p = play_software_against_opengl(dir.path(), x.display(), {{"PSX_IDLE_SKIP", "1"}});
    ASSERT_TRUE(p.ran);
    const Side(&s)[2] = p.s;
    for (const Side& side : s) EXPECT_EQ(side.log.find("FIRST CORE DIVERGE"), std::string::npos) << side.log;
    // Each copy names the renderer a match gives it: the software
    // simulation alone, or with OpenGL presenting it.
    EXPECT_NE(s[0].log.find("tessary: renderer backend requested: software (netplay sim)\n"),
              std::string::npos)
        << s[0].log;
    EXPECT_NE(s[1].log.find(
                  "tessary: netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; "
                  "no FBO readback)\ntessary: renderer backend requested: opengl (netplay dual-raster)\n"),
              std::string::npos)
        << s[1].log;
    EXPECT_NE(s[1].log.find("tessary: GL GPU pipeline ready (dual-raster, "), std::string::npos) << s[1].log;
    // Both wait for each other, then run in lockstep from the first tick
    // with idle skipping off.
    for (const Side& side : s) {
        const std::size_t waiting =
            side.log.find("tessary: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
        const std::size_t idle_off = side.log.find("tessary: netplay \xE2\x80\x94 idle_skip forced off\n");
        const std::size_t armed = side.log.find("tessary: netplay lockstep armed (sim_tick=");
        EXPECT_NE(waiting, std::string::npos) << side.log;
        EXPECT_NE(armed, std::string::npos) << side.log;
        EXPECT_LT(waiting, idle_off) << side.log;
        EXPECT_LT(idle_off, armed) << side.log;
        EXPECT_NE(side.log.find("tessary: netplay transport=lan slot="), std::string::npos) << side.log;
    }
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    ASSERT_FALSE(d0.empty());
    ASSERT_FALSE(d1.empty());
    // The first digest of each copy is the same tick and the same digest.
    EXPECT_EQ(d0.begin()->first, d1.begin()->first);
    EXPECT_EQ(d0.begin()->second, d1.begin()->second);
    EXPECT_GE(expect_equal_where_both(d0, d1), 3);
    EXPECT_EQ(s[0].shot, s[1].shot);
}

// Both players ask for a 3x internal resolution: the match still
// simulates at the console's own scale on both copies, which stay in
// step, and each copy says what became of its choice: the software copy
// keeps it for offline play, the OpenGL copy presents at 3x.
TEST(NetplayRenderers, SupersampledCopiesSimulateAtTheConsoleScaleAndSaySo) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    const Pair p = play_software_against_opengl(dir.path(), x.display(), {{"PSX_INTERNAL_RESOLUTION", "3x"}});
    ASSERT_TRUE(p.ran);
    const Side(&s)[2] = p.s;
    EXPECT_NE(
        s[0].log.find("tessary: netplay sim supersampling clamped to 1x (settings 3x kept for offline)\n"),
        std::string::npos)
        << s[0].log;
    EXPECT_NE(s[1].log.find("tessary: netplay GL present supersampling 3x (SW authority stays 1x)\n"),
              std::string::npos)
        << s[1].log;
    EXPECT_NE(s[1].log.find("tessary: GL GPU pipeline ready (dual-raster, internal scale 3x"),
              std::string::npos)
        << s[1].log;
    for (const Side& side : s) EXPECT_EQ(side.log.find("FIRST CORE DIVERGE"), std::string::npos) << side.log;
    EXPECT_GE(expect_equal_where_both(digests(s[0].log), digests(s[1].log)), 3);
}

}  // namespace
