// A netplay match between a copy drawing with the software rasteriser and a
// copy drawing with the OpenGL renderer (hidden context on a virtual X
// server): the OpenGL copy keeps its CPU copy of VRAM exact from its first
// operation, so every state digest both copies log, the VRAM digest
// included, is equal from the first one on.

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

TEST(NetplayRenderers, OpenGlCopyDigestsAsTheSoftwareCopyFromTheFirstDigest) {
    if (!fs::exists(kCue) || !fs::exists(kRom)) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    std::string error;
    auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    const uint32_t result_addr = elf->symbol("result") ? *elf->symbol("result") : 0;
    ScratchDir dir;
    const int p0 = free_udp_port(), p1 = free_udp_port();
    Side s[2];
    s[0].dir = dir / "software";
    s[1].dir = dir / "opengl";
    s[0].pid = spawn(s[0].dir, 0, p0, p1, {{"PSX_HOLD_PADS", "FFDF"}}, result_addr);
    s[1].pid = spawn(s[1].dir, 1, p1, p0, {{"DISPLAY", x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                     result_addr, {"--renderer", "opengl", "--headless-opengl"});
    wait_both(s, "result.txt");
    // Both copies' output on a failure: one that never linked says why in
    // the other's.
    for (const Side& side : s) EXPECT_EQ(side.status, 0) << side.log;
    ASSERT_TRUE(s[0].status == 0 && s[1].status == 0);
    for (const Side& side : s) EXPECT_EQ(side.log.find("FIRST CORE DIVERGE"), std::string::npos) << side.log;
    EXPECT_NE(s[1].log.find("tessary: GL GPU pipeline ready"), std::string::npos) << s[1].log;
    const auto d0 = digests(s[0].log), d1 = digests(s[1].log);
    ASSERT_FALSE(d0.empty());
    ASSERT_FALSE(d1.empty());
    // The first digest of each copy is the same tick and the same digest.
    EXPECT_EQ(d0.begin()->first, d1.begin()->first);
    EXPECT_EQ(d0.begin()->second, d1.begin()->second);
    EXPECT_GE(expect_equal_where_both(d0, d1), 3);
    EXPECT_EQ(s[0].shot, s[1].shot);
}

}  // namespace
