// The launcher's game information: shortcut defaults with the title's
// direct shortcut, netplay for two players, the disc list, and the mod
// catalogue readers (package by exact id, feature options in a 384-byte
// text that is never overrun).

#include "program/launcher_game_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/temp_dir.h"
#include "host/host_globals.h"
#include "host/host_regional.h"
#include "launcher/launcher_display.h"
#include "launcher/launcher_model.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_detail.h"
#include "program/launcher_media_checks.h"
#include "program/netplay_table_internal.h"

namespace {

struct GameInfo : testing::Test {
    void TearDown() override {
        g_title_direct_shortcut = -1;
        g_title_direct_button = -1;
        g_lnch_mod_provider = nullptr;
    }
    DoderoLauncherCGameInfo fill(int players, const DoderoLauncherCDisc* discs = nullptr, int count = 0) {
        DoderoLauncherCGameInfo info{};
        ae_fill_psx_launcher_game_info(&info, "Skyrend", "(USA)", players, false, false, 1, discs, count,
                                       false);
        return info;
    }
};

TEST_F(GameInfo, DirectShortcutReplacesOneDefaultChord) {
    g_title_direct_shortcut = 2;
    g_title_direct_button = 5;
    DoderoLauncherCGameInfo info = fill(1);
    EXPECT_EQ(info.direct_shortcut, 3);
    ASSERT_NE(info.shortcut_pad_defaults, nullptr);
    const std::int32_t want[4] = {1272, 2040, 1032, 0};
    EXPECT_EQ(std::memcmp(info.shortcut_pad_defaults, want, sizeof want), 0);
    EXPECT_EQ(info.shortcut_count, 4);
    EXPECT_STREQ(info.shortcut_labels[2], "Fast-forward");

    // A later fill with another shortcut starts from the plain defaults.
    g_title_direct_shortcut = 0;
    g_title_direct_button = 0;
    info = fill(1);
    const std::int32_t again[4] = {1001, 2040, 1528, 0};
    EXPECT_EQ(std::memcmp(info.shortcut_pad_defaults, again, sizeof again), 0);

    // Outside the four shortcuts, or without a button: nothing is offered
    // and the table keeps its entries.
    for (const auto& [k, b] : {std::pair{4, 5}, std::pair{-1, 5}, std::pair{1, -1}, std::pair{1, 26}}) {
        g_title_direct_shortcut = k;
        g_title_direct_button = b;
        info = fill(1);
        EXPECT_EQ(info.direct_shortcut, 0) << k << "/" << b;
        EXPECT_EQ(info.shortcut_pad_defaults, nullptr);
        EXPECT_EQ(std::memcmp(launcher_shortcut_pad_defaults(), again, sizeof again), 0);
    }
}

TEST_F(GameInfo, NetplayIsOfferedToTwoPlayerGamesOnly) {
    DoderoLauncherCGameInfo info = fill(1);
    EXPECT_EQ(info.netplay_available, 0);
    EXPECT_EQ(info.netplay, nullptr);
    EXPECT_FALSE(g_lnch_netplay_available);
    info = fill(2);
    EXPECT_EQ(info.netplay_available, 1);
    EXPECT_EQ(info.netplay, &g_lnch_netplay_callbacks);
    EXPECT_TRUE(g_lnch_netplay_available);
    EXPECT_EQ(g_lnch_game_players, 2);
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_STREQ(info.title, "Skyrend");
    EXPECT_EQ(info.disc_verify, ae_disc_verify);
    EXPECT_EQ(info.bios_verify, ae_bios_verify);
    EXPECT_EQ(info.memcard_inspect, ae_memcard_inspect);
    EXPECT_EQ(info.fast_forward_min, 10);
    EXPECT_EQ(info.fast_forward_max, 50);
}

TEST_F(GameInfo, AnEmptyDiscListIsPassedAsNone) {
    const DoderoLauncherCDisc discs[2] = {{1, "", "/a.cue"}, {2, "", "/b.cue"}};
    DoderoLauncherCGameInfo info = fill(1, discs, 0);
    EXPECT_EQ(info.discs, nullptr);
    EXPECT_EQ(info.disc_count, 0);
    info = fill(1, discs, 2);
    EXPECT_EQ(info.discs, discs);
    EXPECT_EQ(info.disc_count, 2);
}

TEST_F(GameInfo, RegionalCatalogLocksTheDiscAndGivesTheArtwork) {
    TessaryV4::regional::reset();
    DoderoLauncherCGameInfo info = fill(1);
    EXPECT_EQ(info.disc_selection_locked, 0);
    EXPECT_EQ(info.regional_artwork, nullptr);
    TessaryV4::regional::root = "/games/skyrend";
    TessaryV4::regional::disc_selection_locked = true;
    info = fill(1);
    EXPECT_EQ(info.disc_selection_locked, 1);
    EXPECT_STREQ(info.regional_artwork, "/games/skyrend/artwork");
    TessaryV4::regional::reset();
}

// The launcher's netplay pages tell the mod runtime that they are shown:
// while they are, a title whose netplay loads one feature lists that one
// alone among the mods, as its matches load it; back on the dashboard the
// whole catalogue is listed again.
TEST_F(GameInfo, TheNetplayPagesListOnlyTheFeatureATitlesMatchLoads) {
    test_common::TempDir tmp("lobby-view");
    const std::filesystem::path root = tmp.path() / "mods";
    std::filesystem::copy(std::filesystem::path(TESSARY_FIXTURE_DIR) / "mods" / "netplay", root,
                          std::filesystem::copy_options::recursive);
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(TessaryV4::mod_runtime_initialize(root, "SKYR-00001", 0x80010000u, {}, &error)) << error;
    testing::internal::GetCapturedStdout();
    static PSXModNetplayProfile loading{};
    loading.simulation_plugin = "np.sim";
    loading.version = "skyrend-np-3";
    loading.loading_package = "loader";
    loading.loading_feature = "resident";
    loading.loading_plugin = "np.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&loading), 1);
    g_lnch_mod_provider = TessaryV4::mod_runtime_launcher_provider();
    DoderoLauncherCGameInfo info = fill(2);
    DoderoLauncherCSettings settings{};
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    const DoderoLauncherCModProvider* p = info.mod_provider;
    ASSERT_NE(p, nullptr);
    const int all = p->feature_count(p->user_data);
    ASSERT_GT(all, 1);

    launcher_model_set_view(model.get(), 8);  // the netplay pages
    ASSERT_EQ(p->feature_count(p->user_data), 1);
    DoderoLauncherCModFeature f{};
    ASSERT_EQ(p->feature_get(p->user_data, 0, &f), 1);
    EXPECT_STREQ(f.package_id, "loader");
    EXPECT_STREQ(f.id, "resident");
    launcher_model_set_view(model.get(), 0);  // the dashboard
    EXPECT_EQ(p->feature_count(p->user_data), all);

    TessaryV4::mod_netplay_profile_reset_for_tests();
    TessaryV4::mod_runtime_detail::state().initialized = false;
}

// A catalogue of two packages; feature options come from a table.
struct Catalogue {
    const char* options[4][2];
    int count;
};
Catalogue s_catalogue;

int package_count(void*) { return 2; }
int package_get(void*, int i, DoderoLauncherCModPackage* out) {
    std::snprintf(out->id, sizeof out->id, "%s", i == 0 ? "widescreen" : "Dub-Pack");
    out->enabled = i;
    return 1;
}
int feature_option_get(void*, const char*, const char*, int i, DoderoLauncherCModOption* out) {
    if (i >= s_catalogue.count) return 0;
    std::snprintf(out->id, sizeof out->id, "%s", s_catalogue.options[i][0]);
    std::snprintf(out->value, sizeof out->value, "%s", s_catalogue.options[i][1]);
    return 1;
}

DoderoLauncherCModProvider provider() {
    DoderoLauncherCModProvider p{};
    p.package_count = package_count;
    p.package_get = package_get;
    p.feature_option_get = feature_option_get;
    return p;
}

// Two enabled features of two packages, for a room's mod plan.
int plan_package_get(void*, int i, DoderoLauncherCModPackage* out) {
    std::snprintf(out->id, sizeof out->id, "%s", i == 0 ? "loader" : "hud");
    std::snprintf(out->version, sizeof out->version, "1.0.0");
    out->enabled = 1;
    return 1;
}
int plan_feature_count(void*) { return 2; }
int plan_feature_get(void*, int i, DoderoLauncherCModFeature* out) {
    std::snprintf(out->id, sizeof out->id, "%s", i == 0 ? "resident" : "hud");
    std::snprintf(out->package_id, sizeof out->package_id, "%s", i == 0 ? "loader" : "hud");
    out->enabled = 1;
    return 1;
}

// A title whose netplay profile names a loading feature offers that
// feature alone of what the player enabled; without a profile every
// enabled feature is offered.
TEST_F(GameInfo, ALoadingProfileOffersOnlyItsFeature) {
    DoderoLauncherCModProvider p{};
    p.package_count = [](void*) { return 2; };
    p.package_get = plan_package_get;
    p.feature_count = plan_feature_count;
    p.feature_get = plan_feature_get;
    g_lnch_mod_provider = &p;
    const NpModPlanServices kept = g_np_mod_plan_services;
    g_np_mod_plan_services.prepare_resources = [](const std::filesystem::path&, std::string*) {
        return true;
    };
    g_np_mod_plan_services.plan_fingerprint = [](const std::filesystem::path&, std::string*) {
        return std::string("fp");
    };
    g_np_mod_plan_services.host_only = [](const std::string&, const std::string&) { return false; };

    PsxLobbyMatchCaps caps{};
    ASSERT_EQ(ae_np_fill_caps_mod_plan(&caps), 1) << g_lnch_mod_plan_error;
    EXPECT_EQ(caps.mod_count, 2);
    static PSXModNetplayProfile loading{};
    loading.simulation_plugin = "np.sim";
    loading.version = "skyrend-np-3";
    loading.loading_package = "loader";
    loading.loading_feature = "resident";
    loading.loading_plugin = "np.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&loading), 1);
    ASSERT_EQ(ae_np_fill_caps_mod_plan(&caps), 1) << g_lnch_mod_plan_error;
    ASSERT_EQ(caps.mod_count, 1);
    EXPECT_STREQ(caps.mods[0].id, "loader");
    EXPECT_STREQ(caps.mods[0].feats, "resident");
    EXPECT_STREQ(caps.mod_plan_fp, "fp");

    g_np_mod_plan_services = kept;
    g_lnch_mod_provider = nullptr;
    TessaryV4::mod_netplay_profile_reset_for_tests();
}

TEST_F(GameInfo, PackagesAreFoundByTheirExactId) {
    const DoderoLauncherCModProvider p = provider();
    g_lnch_mod_provider = &p;
    DoderoLauncherCModPackage pkg{};
    ASSERT_EQ(ae_mod_package_get_by_id("Dub-Pack", &pkg), 1);
    EXPECT_STREQ(pkg.id, "Dub-Pack");
    EXPECT_EQ(pkg.enabled, 1);
    EXPECT_EQ(ae_mod_package_get_by_id("dub-pack", &pkg), 0);
    EXPECT_EQ(ae_mod_package_get_by_id("", &pkg), 0);
    g_lnch_mod_provider = nullptr;
    EXPECT_EQ(ae_mod_package_get_by_id("widescreen", &pkg), 0);
}

TEST_F(GameInfo, FeatureOptionsAreAppendedWholeOrNotAtAll) {
    const DoderoLauncherCModProvider p = provider();
    DoderoLauncherCModFeature feature{};
    std::snprintf(feature.id, sizeof feature.id, "hud");
    feature.option_count = 3;
    // The second option has no id and is skipped.
    s_catalogue = {{{"scale", "2"}, {"", "x"}, {"colour", "warm"}}, 3};
    char text[384] = "hud";
    ae_append_feature_options(text, &p, feature);
    EXPECT_STREQ(text, "hud=scale~2+colour~warm");

    // 383 characters fit exactly; one more leaves every byte as it was.
    const std::string before(372, 'a');  // + "=scale~2+c~w" (12) = 384 characters: too long
    for (const auto& [value, fits] : {std::pair{"w", false}, std::pair{"", true}}) {
        char buf[384];
        std::memset(buf, '#', sizeof buf);
        std::snprintf(buf, sizeof buf, "%s", before.c_str());
        char saved[384];
        std::memcpy(saved, buf, sizeof buf);
        s_catalogue = {{{"scale", "2"}, {"c", value}}, 2};
        feature.option_count = 2;
        ae_append_feature_options(buf, &p, feature);
        if (fits) {
            EXPECT_EQ(std::strlen(buf), 383u);
            EXPECT_EQ(std::string(buf).substr(372), "=scale~2+c~");
        } else {
            EXPECT_EQ(std::memcmp(buf, saved, sizeof buf), 0);
        }
    }
    // A feature without options changes nothing.
    feature.option_count = 0;
    char plain[384] = "hud";
    ae_append_feature_options(plain, &p, feature);
    EXPECT_STREQ(plain, "hud");
}

TEST(SidecarPaths, BindingFilesSitBesideTheProgram) {
    ae_lmk_set_sidecar_paths(nullptr);
    ASSERT_FALSE(g_lmk_keybinds_path.empty());
    EXPECT_EQ(std::filesystem::path(g_lmk_keybinds_path).filename(), "keybinds.ini");
    EXPECT_EQ(std::filesystem::path(g_lmk_config_ini_path).filename(), "config.ini");
    EXPECT_EQ(std::filesystem::path(g_lmk_keybinds_path).parent_path(),
              std::filesystem::path(g_lmk_config_ini_path).parent_path());
}

// A hosted room of a title whose netplay profile offers match settings
// publishes that offer alone: the settings package with its feature and the
// host's option values, and the offer's fingerprint (SHA-256 of its settings
// text) in place of the plan's.
TEST_F(GameInfo, AHostedRoomPublishesTheTitlesSettingsOffer) {
    test_common::TempDir tmp("settings-offer");
    const std::filesystem::path root = tmp.path() / "mods";
    std::filesystem::copy(std::filesystem::path(TESSARY_FIXTURE_DIR) / "mods" / "netplay", root,
                          std::filesystem::copy_options::recursive);
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(TessaryV4::mod_runtime_initialize(root, "SKYR-00001", 0x80010000u, {}, &error)) << error;
    testing::internal::GetCapturedStdout();
    static PSXModNetplayProfile profile{};
    profile.simulation_plugin = "np.sim";
    profile.version = "skyrend-np-3";
    profile.settings_package = "rules";
    profile.settings_feature = "match";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    g_lnch_mod_provider = TessaryV4::mod_runtime_launcher_provider();

    PsxLobbyMatchCaps caps{};
    caps.valid = 1;
    ASSERT_EQ(ae_np_fill_caps_mod_plan(&caps), 1) << g_lnch_mod_plan_error;
    ASSERT_EQ(caps.mod_count, 1);
    EXPECT_STREQ(caps.mods[0].id, "rules");
    EXPECT_STREQ(caps.mods[0].ver, "2.0.0");
    EXPECT_EQ(std::string(caps.mods[0].feats).rfind("match=", 0), 0u) << caps.mods[0].feats;
    // "psx-trusted-settings-v1\nrules\n2.0.0\nmatch\nlaps=3\nview=normal\n": the defaults.
    EXPECT_STREQ(caps.mod_plan_fp, "4a0726c32fef0098074d628c968f10a826904d4441b9cf5896ba2a19d08c07db");

    // An offer naming a feature its package does not have, or a package
    // that is not installed, publishes nothing.
    profile.settings_feature = "absent";
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "Title netplay settings feature is unavailable");
    EXPECT_EQ(caps.mod_count, 0);
    profile.settings_feature = "match";
    profile.settings_package = "absent";
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "Title netplay settings package is unavailable");
    EXPECT_EQ(caps.mod_count, 0);
    EXPECT_STREQ(caps.mod_plan_fp, "");
    // A profile that names neither a settings package nor a loading feature
    // offers nothing, whatever the player enabled.
    profile.settings_package = nullptr;
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 1);
    EXPECT_EQ(caps.mod_count, 0);

    g_lnch_mod_provider = nullptr;
    TessaryV4::mod_netplay_profile_reset_for_tests();
    TessaryV4::mod_runtime_detail::state().initialized = false;
}

}  // namespace
