// The mod runtime in start-up: a mods folder that cannot be scanned leaves
// the run without mods, and a selection that cannot be committed ends it
// with the commit's reason.

#include "host/host_mod_startup.h"
#include "host/host_bios_hle_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gpu/present/present_globals.h"
#include "host/host_test_util.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"

namespace fs = std::filesystem;
using host_test::ScratchDir;

namespace {

const fs::path kBasicMods = fs::path(TESSARY_FIXTURE_DIR) / "mods" / "runtime" / "basic";

TEST(HostModStartup, UnscannableModsFolderIsReportedAndTheRunGoesOn) {
    ScratchDir dir;
    fs::create_directories(dir / "mods");
    std::ofstream(dir / "mods" / "installed") << "not a folder";
    HostConfig cfg;
    testing::internal::CaptureStderr();
    host_mods_initialize(cfg, dir.path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("tessary: mods unavailable: ", 0), 0u) << err;
    // Without an initialised runtime there is nothing to commit.
    EXPECT_EQ(host_commit_mod_plan({}), 0);
}

TEST(HostModStartup, ASelectionThatCannotBeCommittedEndsTheRun) {
    ScratchDir dir;
    fs::copy(kBasicMods, dir / "mods", fs::copy_options::recursive);
    HostConfig cfg;
    cfg.expected_serial = "A:B C";
    testing::internal::CaptureStderr();
    host_mods_initialize(cfg, dir.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The catalogue changes after it was read: the plan no longer matches it.
    std::ofstream(dir / "mods" / "installed" / "speed" / "1.0.0" / "manifest.toml", std::ios::app)
        << "# edited\n";
    // Each commit names what could not be done: a launch, a session started
    // again from the launcher, a match of a title that negotiates its
    // content, and such a match started again.
    const std::string why = "Mod catalog changed after loading; reopen the launcher to rescan it.\n";
    const struct {
        bool netplay, rematch;
        const char* line;
    } cases[] = {
        {false, false, "tessary: cannot launch with selected mods: "},
        {false, true, "tessary: cannot relaunch with selected mods: "},
        {true, false, "tessary: cannot apply netplay mods: "},
        {true, true, "tessary: cannot apply netplay mods for rematch: "},
    };
    for (const auto& c : cases) {
        TessaryV4::mod_runtime_set_netplay_content_negotiation(c.netplay);
        testing::internal::CaptureStderr();
        EXPECT_EQ(
            c.netplay ? host_commit_netplay_mod_plan({}, c.rematch) : host_commit_mod_plan({}, c.rematch), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + why);
    }
    TessaryV4::mod_runtime_set_netplay_content_negotiation(false);
}

TEST(HostModStartup, NetplayAspectFromTheDisplayAspect) {
    const struct {
        int num, den, aspect;
    } cases[] = {{21, 9, 2}, {16, 9, 1}, {32, 18, 1}, {4, 3, 0}, {0, 9, 0}, {16, -9, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(host_netplay_aspect_of(c.num, c.den), c.aspect) << c.num << ":" << c.den;
}

// A match of a title with a netplay profile shows the profile's chosen
// aspect; without aspects in the profile, or without a profile, the
// display keeps its own.
TEST(HostModStartup, TitleProfileFixesTheMatchAspect) {
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    const struct {
        bool profile;
        unsigned mask, chosen;
        int want_num, want_den;
    } cases[] = {
        {false, 0, 0, 5, 4}, {true, 0, 0, 5, 4}, {true, 7, 0, 4, 3}, {true, 6, 1, 16, 9}, {true, 6, 2, 21, 9},
    };
    for (const auto& c : cases) {
        static PSXModNetplayProfile profile{};
        profile.simulation_plugin = "np.sim";
        profile.version = "aspect-1";
        profile.rollback = 1;
        profile.aspect_mask = c.mask;
        TessaryV4::mod_netplay_profile_reset_for_tests();
        if (c.profile) {
            ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
            if (c.mask) ASSERT_EQ(psx_mod_netplay_set_aspect(c.chosen), 1);
        }
        g_video_aspect_num = 5;
        g_video_aspect_den = 4;
        host_netplay_fix_display_aspect();
        EXPECT_EQ(g_video_aspect_num, c.want_num) << c.mask << "/" << c.chosen;
        EXPECT_EQ(g_video_aspect_den, c.want_den) << c.mask << "/" << c.chosen;
    }
    TessaryV4::mod_netplay_profile_reset_for_tests();
    g_video_aspect_num = num;
    g_video_aspect_den = den;
}

// A netplay match of a title whose profile overrides the BIOS choice boots
// every peer the same way whatever each player asked for: kernel calls stay
// on the real BIOS and the intro is skipped. Outside netplay, or without the
// override, the player's requests stand.
TEST(HostModStartup, TitleProfileOverridesTheBiosChoiceOnlyInNetplay) {
    ::unsetenv("PSX_BIOS_HLE");
    ::unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
    HostConfig cfg;
    cfg.bios_hle = true;
    cfg.fast_boot = false;
    cfg.has_game = true;
    cfg.game.runtime.bios_hle_keep_intro = true;
    const struct {
        bool profile;
        unsigned override_bios;
        bool netplay;
        unsigned hle, keep_intro, fast_boot;
    } cases[] = {
        {false, 0, true, 1, 1, 0},  // no profile
        {true, 0, true, 1, 1, 0},   // profile without the override
        {true, 1, false, 1, 1, 0},  // override, but a local run
        {true, 1, true, 0, 0, 1},   // override in a match
    };
    for (const auto& c : cases) {
        static PSXModNetplayProfile profile{};
        profile.simulation_plugin = "np.sim";
        profile.version = "bios-1";
        profile.bios_hle_override = c.override_bios;
        TessaryV4::mod_netplay_profile_reset_for_tests();
        if (c.profile) ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        const BiosHlePlanInput in = host_bios_hle_plan_input(cfg, true, c.netplay);
        EXPECT_EQ(in.hle_requested, c.hle) << c.profile << c.override_bios << c.netplay;
        EXPECT_EQ(in.keep_intro, c.keep_intro) << c.profile << c.override_bios << c.netplay;
        EXPECT_EQ(in.fast_boot, c.fast_boot) << c.profile << c.override_bios << c.netplay;
        EXPECT_EQ(in.game_entry_known, 1u);
    }
    TessaryV4::mod_netplay_profile_reset_for_tests();
}

}  // namespace
