// The game description's draw-distance clamp and immediate patch sites
// reach the execution core when the host applies the description.
#include <gtest/gtest.h>

#include <string>

#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "host/host_config_load.h"
#include "host_test_util.h"

namespace {

using host_test::ScratchDir;
using host_test::write_file;

const char kSitesGame[] =
    "[game]\nname = \"Sites\"\nexe = \"game.exe\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n"
    "[recompiler]\nseeds = \"seeds.txt\"\n";

bool load(const ScratchDir& dir, const std::string& extra) {
    write_file(dir / "game.toml", std::string(kSitesGame) + extra);
    HostConfig cfg;
    testing::internal::CaptureStdout();
    const bool ok = host_load_game_description((dir / "game.toml").string(), cfg);
    testing::internal::GetCapturedStdout();
    return ok;
}

TEST(HostModSites, DescriptionTablesAreInstalledAndReplaced) {
    ScratchDir dir;
    ASSERT_TRUE(load(dir,
                     "[[draw_distance.clamp]]\naddress = \"0x8009A000\"\nexpected = \"0x24620001\"\n"
                     "reg = 3\nmax = -100\n"
                     "[[mod_immediate.sites]]\naddress = \"0x8009B000\"\nexpected = \"0x24620005\"\n"
                     "group = 3\nvalues = [7, 65535]\n"));
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 1);
    const DrawDistanceClampSite* clamp = psx_draw_distance_clamp_find(0x8009A000u, 0x24620001u);
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->reg, 3u);
    EXPECT_EQ(clamp->max, -100);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x8009A000u, 0x24620002u), nullptr);

    // The immediate site answers a selection of its group with that
    // alternative (selection 2 is the second value).
    ASSERT_EQ(psx_mod_immediate_site_count(), 1);
    psx_mod_immediate_begin_activation();
    EXPECT_EQ(psx_mod_set_immediate_selector(3, 2), 1);
    psx_mod_immediate_end_activation();
    EXPECT_EQ(psx_mod_immediate_patch(0x8009B000u, 0x24620005u), 0x2462FFFFu);
    EXPECT_EQ(psx_mod_immediate_patch(0x8009B000u, 0x24620006u), 0x24620006u);
    psx_mod_immediate_reset();

    // A description without the tables leaves none installed.
    ScratchDir plain;
    ASSERT_TRUE(load(plain, ""));
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 0);
    EXPECT_EQ(psx_mod_immediate_site_count(), 0);
}

}  // namespace
