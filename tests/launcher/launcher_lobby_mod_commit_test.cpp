// The lobby's match start through the program's own mod provider: the room's
// mod plan is committed before the game starts, and a plan this machine
// cannot apply keeps the player in the lobby with the reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/temp_dir.h"
#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_detail.h"
#include "netplay/lobby_client.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;

// Counts how often the launcher dropped the pending start. It is a global because the callbacks
// are captureless lambdas.
int g_pending_cleared = 0;

// A room that reports a valid launch each time it is asked. Whether the match starts then depends
// on the mod plan and not on the lobby service.
DoderoLauncherCNetplayCallbacks launching_room() {
    DoderoLauncherCNetplayCallbacks np{};
    np.fill_launch = [](void*, DoderoLauncherCNetplayLaunch* out) {
        out->valid = 1;
        out->slot = 1;
        out->session_id = 77;
        return 1;
    };
    np.clear_launch_pending = [](void*) { ++g_pending_cleared; };
    return np;
}

// Describes a host plan with one package, or with none when package is null. The 64-character
// fingerprint is the same in both, so the listed package is what tells the cases apart.
PsxLobbyMatchCaps room_listing(const char* package) {
    PsxLobbyMatchCaps c = psx_lobby_default_match_caps();
    c.valid = 1;
    std::snprintf(c.mod_plan_fp, sizeof c.mod_plan_fp, "%s", std::string(64, 'a').c_str());
    c.mod_count = package != nullptr ? 1 : 0;
    if (package != nullptr) {
        std::snprintf(c.mods[0].id, sizeof c.mods[0].id, "%s", package);
        std::snprintf(c.mods[0].feats, sizeof c.mods[0].feats, "%s", "hud");
    }
    return c;
}

class LobbyModCommit : public ::testing::Test {
protected:
    void SetUp() override {
        // The plugin ids are registered with empty bodies before the runtime is initialised over
        // the mods folder, so activating one of them has no effect of its own.
        for (const char* id : {"np.hud", "np.music", "np.fps", "np.palette", "np.loader", "np.sim", "np.wide"})
            TessaryV4::mod_register_activation_plugin(id, [] {});
        TessaryV4::mod_netplay_profile_reset_for_tests();
        // The runtime works on a copy of the packages, which keeps the shared fixture folder
        // unchanged by the test.
        fs::copy(fs::path(TESSARY_FIXTURE_DIR) / "mods" / "netplay", tmp.path() / "mods",
                 fs::copy_options::recursive);
        std::string error;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(
            TessaryV4::mod_runtime_initialize(tmp.path() / "mods", "SKYR-00001", 0x80010000u, {}, &error))
            << error;
        testing::internal::GetCapturedStdout();
        g_pending_cleared = 0;
        np = launching_room();
        m = pm.model.get();
        m->netplay = &np;
        m->netplay_available = true;
        // This is the runtime's own provider and not a scripted one, so the commit is carried out
        // against the copied packages.
        m->mod_provider = TessaryV4::mod_runtime_launcher_provider();
        pm.ready_disc();
    }
    // The session, the match caps, the negotiation flag, the fingerprint and the initialised mark
    // outlive the fixture. Left as they are, they would carry over into later tests of the same
    // program.
    void TearDown() override {
        testing::internal::CaptureStdout();
        TessaryV4::mod_runtime_end_netplay();
        testing::internal::GetCapturedStdout();
        psx_lobby_set_local_match_caps(nullptr);
        TessaryV4::mod_runtime_set_netplay_content_negotiation(false);
        TessaryV4::mod_runtime_set_session_plan_fp("");
        TessaryV4::mod_runtime_detail::state().initialized = false;
    }
    test_common::TempDir tmp{"lobby-mod-commit"};
    ui_test::PsxModel pm;
    LauncherModel* m = nullptr;
    DoderoLauncherCNetplayCallbacks np{};
};

TEST_F(LobbyModCommit, StartWaitsInTheLobbyWhileTheRoomsModsCannotBeApplied) {
    const struct {
        const char* what;
        bool negotiation;
        const char* listed;  // the package the host's plan lists, null for none
        bool starts;
        const char* status;
    } cases[] = {
        {"a listed package is not installed here", true, "ghost", false, "Cannot start: ghost is not installed"},
        {"the host lists no package", true, nullptr, true, ""},
        {"peers do not negotiate mods", false, "ghost", true, ""},
    };
    for (const auto& c : cases) {
        // All cases share one model. An exit request or a status left from the case before would
        // otherwise pass for this one's result.
        m->exit_request = 0;
        m->lobby_status[0] = '\0';
        m->mod_status[0] = '\0';
        m->settings.netplay_launch = DoderoLauncherCNetplayLaunch{};
        g_pending_cleared = 0;
        // With negotiation off the host's plan does not hold the match back: the package ghost is
        // listed and not installed, and the match still starts.
        TessaryV4::mod_runtime_set_netplay_content_negotiation(c.negotiation);
        const PsxLobbyMatchCaps caps = room_listing(c.listed);
        psx_lobby_set_local_match_caps(&caps);
        testing::internal::CaptureStdout();
        np_try_launch(m);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(m->exit_request != 0, c.starts) << c.what;
        EXPECT_EQ(m->settings.netplay_launch.valid != 0, c.starts) << c.what;
        // A start clears the pending mark once. When ghost stops it the count stays 0, so the
        // launcher can try again later.
        EXPECT_EQ(g_pending_cleared, c.starts ? 1 : 0) << c.what << ": a held start stays pending";
        EXPECT_STREQ(m->lobby_status, c.status) << c.what;
        // Ends the session a successful case has opened, so its mod plan is not in force when the
        // next case begins.
        TessaryV4::mod_runtime_end_netplay();
    }
}

}  // namespace
