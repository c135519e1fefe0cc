// The host's side of the mods' disc links: the drive's disc as mods see it
// and a mod's disc request switching the drive's roster disc once per new
// request, with the on-screen message when the disc cannot be served.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/fntrace.h"
#include "disc/cdrom.h"
#include "host/host_mod_disc.h"
#include "host/host_osd.h"
#include "mods/mod_disc.h"
#include "mods/mod_hooks_detail.h"

namespace {

namespace detail = TessaryV4::mod_runtime_detail;

int g_wanted = 0;
int ask(int32_t* ready) {
    *ready = 1;
    return g_wanted;
}

struct HostModDisc : testing::Test {
    void SetUp() override {
        for (const char* name : {"one.iso", "two.iso"}) {
            paths.push_back((dir.path() / name).string());
            std::ofstream(paths.back(), std::ios::binary) << std::string(2048 * 20, char(name[0]));
        }
        const char* roster[8] = {paths[0].c_str(), paths[1].c_str()};
        cdrom_disc_roster_set(roster, 2, 1);
        cdrom_init(paths[0].c_str());
        host_mod_disc_links_reset();
        host_osd_reset();
        // A committed plan whose plugin installed the disc request hook.
        detail::RuntimeMods& mods = detail::state();
        mods.plan = TessaryV4::ModResolution{};
        mods.plan.ok = true;
        mods.plan.plugins = {TessaryV4::ModResolution::Plugin{"test.disc", "pkg", "feat"}};
        mods.initialized = true;
        mods.activating = true;
        TessaryV4::mod_hooks_detail::context().plugin = &mods.plan.plugins[0];
        psx_mod_set_disc_request_provider(ask);
        TessaryV4::mod_hooks_detail::context().plugin = nullptr;
        mods.activating = false;
        fntrace_restore_game_started(1);
    }
    void TearDown() override {
        psx_mod_set_disc_request_provider(nullptr);
        detail::state().plan = TessaryV4::ModResolution{};
        detail::state().initialized = false;
        fntrace_restore_game_started(0);
        host_mod_disc_links_reset();
        host_osd_reset();
        cdrom_disc_roster_set(nullptr, 0, 0);
        cdrom_init("/nonexistent/tessary-no-disc.cue");
    }
    static std::string poll() {
        testing::internal::CaptureStdout();
        host_mod_disc_request_poll();
        return testing::internal::GetCapturedStdout();
    }
    test_common::TempDir dir{"host-mod-disc"};
    std::vector<std::string> paths;
};

TEST_F(HostModDisc, TheDriveSwitchesOncePerNewRequestAndAMissingDiscIsShown) {
    host_mod_disc_links_install(paths[0]);
    EXPECT_EQ(psx_mod_mounted_disc(), 1);
    g_wanted = 0;
    EXPECT_EQ(poll(), "");

    g_wanted = 2;
    EXPECT_EQ(poll(), "tessary: mod disc request 2 -> inserted\n");
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    // The same request on later frames changes nothing.
    EXPECT_EQ(poll(), "");

    g_wanted = 3;
    EXPECT_EQ(poll(), "tessary: mod disc request 3 -> unavailable\n");
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(poll(), "");
    EXPECT_EQ(cdrom_disc_selected(), 2);

    // After the request is withdrawn the same disc may be asked again.
    g_wanted = 0;
    EXPECT_EQ(poll(), "");
    g_wanted = 1;
    EXPECT_EQ(poll(), "tessary: mod disc request 1 -> inserted\n");
    EXPECT_EQ(cdrom_disc_selected(), 1);

    // The session reset removes the link: mods no longer see a drive disc.
    host_mod_disc_links_reset();
    EXPECT_EQ(psx_mod_mounted_disc(), 0);
}

}  // namespace
