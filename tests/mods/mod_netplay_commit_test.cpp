// The netplay commits on a mods folder of test packages: the lobby's
// feature-list text, the lobby commit and what a failed one leaves, the
// direct and own-view commits, the vanilla clear, the end of netplay, the
// title's settings offer and commit with its refusals, and the save-state
// scope. Fingerprints the host would announce come from the same store
// selecting what the host selected; the title's texts and digests were
// computed apart from the program.

#include "core/imm_patch_sites.h"
#include "mods/mod_interface.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_detail.h"
#include "netplay/lobby_client.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using mod_runtime_detail::state;

// Set by the build. SetUp copies this folder for each test, so saving a selection never touches
// the fixtures themselves.
const fs::path kFixtures = fs::path(TESSARY_FIXTURE_DIR) / "mods" / "netplay";

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fills a fixed-size field: shorter text is padded with zeros, while text of the field's size or
// more is cut to fit and leaves no terminating zero.
void put(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

// One entry of the host's package list. feats holds features separated by commas, each optionally
// followed by "=" and its options, as in "hud=scale~2+anchor~left,music".
struct Listed {
    std::string id, ver, feats;
};

// Builds the offer a host would announce, starting from the default caps. The copy stops at 12
// entries, though mod_count takes the full list size.
PsxLobbyMatchCaps caps_of(const std::string& fp, const std::vector<Listed>& packages) {
    PsxLobbyMatchCaps c = psx_lobby_default_match_caps();
    c.valid = 1;
    put(c.mod_plan_fp, sizeof c.mod_plan_fp, fp);
    c.mod_count = int(packages.size());
    for (std::size_t i = 0; i < packages.size() && i < 12; ++i) {
        put(c.mods[i].id, sizeof c.mods[i].id, packages[i].id);
        put(c.mods[i].ver, sizeof c.mods[i].ver, packages[i].ver);
        put(c.mods[i].feats, sizeof c.mods[i].feats, packages[i].feats);
    }
    return c;
}

void offer(const PsxLobbyMatchCaps& c) { psx_lobby_set_local_match_caps(&c); }

// Keeps the plan's order, so comparisons with this list check the order of the plugins as well as
// their presence.
std::vector<std::string> plugin_ids(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan.plugins) out.push_back(p.id);
    return out;
}

// The runtime, the lobby caps and the title profile are process-wide, so SetUp and TearDown both
// reset them; otherwise one test's offer or profile would steer the next test's commit.
struct NetplayCommits : ::testing::Test {
    // Must stay ahead of root, whose initialiser calls tmp.path(): members are initialised in
    // declaration order.
    test_common::TempDir tmp{"mod-netplay"};
    fs::path root = tmp.path() / "mods";

    void SetUp() override {
        // The activation functions do nothing, since the tests look at plans and not at effects.
        // "np.absent" is deliberately not among the ids: the title refusals use it as a plugin
        // nobody registered.
        for (const char* id : {"np.hud", "np.music", "np.fps", "np.palette", "np.loader", "np.sim", "np.wide"})
            mod_register_activation_plugin(id, [] {});
        // With no profile registered, mod_runtime_commit_for_netplay works from the lobby's
        // package list; tests of the title route register a profile themselves.
        mod_netplay_profile_reset_for_tests();
        psx_lobby_set_local_match_caps(nullptr);
        fs::copy(kFixtures, root, fs::copy_options::recursive);
        std::string error;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(mod_runtime_initialize(root, "SKYR-00001", 0x80010000u, {}, &error)) << error;
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        // Runs while the store is still marked initialised, so a selection held for netplay is
        // given back before the flag is cleared below.
        mod_runtime_end_netplay();
        testing::internal::GetCapturedStdout();
        mod_netplay_profile_reset_for_tests();
        psx_lobby_set_local_match_caps(nullptr);
        mod_runtime_set_session_plan_fp("");
        state().initialized = false;
    }
    // The very store that the commits read and change, so edits made through it act as the
    // player's own.
    static ModPackageManager& store() { return state().store; }
    // The store's selection as state.toml would hold it.
    std::string saved_selection() {
        // This call itself rewrites state.toml from the live store. A test that wants to know what
        // the file held beforehand must read it with file_text instead.
        std::string error;
        EXPECT_TRUE(store().save_state(&error)) << error;
        return file_text(root / "state.toml");
    }
};

TEST_F(NetplayCommits, FeatureListTextWantsAndAppliesOptions) {
    // A comma separates features, "=" starts a feature's options, "+" separates options and "~"
    // stands between name and value.
    const std::string list = "hud=scale~2+anchor~left,music";
    EXPECT_TRUE(feat_csv_wants(list, "hud"));
    EXPECT_TRUE(feat_csv_wants(list, "music"));
    EXPECT_FALSE(feat_csv_wants(list, "fps"));
    EXPECT_TRUE(feat_csv_wants("", "fps")) << "an empty list wants every feature";
    ASSERT_TRUE(store().set_feature_enabled("hud", "hud", true));
    std::string error;
    ASSERT_TRUE(feat_csv_apply_options(store(), "hud", "hud", list, &error)) << error;
    EXPECT_EQ(store().feature_option_value("hud", "hud", "scale"), "2");
    EXPECT_EQ(store().feature_option_value("hud", "hud", "anchor"), "left");

    // Only the first token of a feature with settings is read; a trailing
    // "+" ends the list.
    ASSERT_TRUE(feat_csv_apply_options(store(), "hud", "hud", "hud=scale~3+,hud=scale~4", &error)) << error;
    EXPECT_EQ(store().feature_option_value("hud", "hud", "scale"), "3");

    // The rows are an option without a name, one without "~", and an empty item between two plus
    // signs. That last one is refused although a single trailing "+" was accepted above.
    const struct {
        const char* list;
        const char* message;
    } refused[] = {
        {"hud=~2", "hud/hud: malformed option in netplay mod plan"},
        {"hud=scale", "hud/hud: malformed option in netplay mod plan"},
        {"hud=scale~2++anchor~left", "hud/hud: malformed option in netplay mod plan"},
    };
    for (const auto& r : refused) {
        error.clear();
        EXPECT_FALSE(feat_csv_apply_options(store(), "hud", "hud", r.list, &error)) << r.list;
        EXPECT_EQ(error, r.message) << r.list;
    }
    // "bogus~1" is well formed, so the refusal is about an option the feature does not have. Only
    // the presence of a message is checked.
    EXPECT_FALSE(feat_csv_apply_options(store(), "hud", "hud", "hud=bogus~1", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(NetplayCommits, LobbyCommitTakesTheHostsSelectionAndEndingNetplayGivesItBack) {
    // The player's own choice before netplay. It must survive the host's selection being laid over
    // it and come back unchanged afterwards.
    ASSERT_TRUE(store().set_feature_enabled("hud", "fps", true));
    ASSERT_TRUE(store().save_state());
    const std::string own = saved_selection();

    // The host selected hud (scale 2, anchor left) and music.
    const auto before = store().selections;
    // The same store plays the host for a moment: it takes the host's selection, yields the
    // fingerprint, and is then put back from the copy.
    ASSERT_TRUE(store().set_feature_enabled("hud", "hud", true));
    ASSERT_TRUE(store().set_feature_enabled("hud", "music", true));
    ASSERT_TRUE(store().set_feature_option("hud", "hud", "scale", "2"));
    ASSERT_TRUE(store().set_feature_option("hud", "hud", "anchor", "left"));
    const std::string host_fp = mod_runtime_plan_fingerprint_portable();
    ASSERT_EQ(host_fp.size(), 64u);
    // Without this the host's features would already be on, and the commit could pass without
    // reading the offer at all.
    store().selections = before;

    // The entry has to spell out the host's options exactly, because the plan built from it must
    // arrive at host_fp.
    offer(caps_of(host_fp, {{"hud", "1.0.0", "hud=scale~2+anchor~left,music"}}));
    std::string error;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(mod_runtime_session_plan_fp(), host_fp);
    EXPECT_TRUE(store().feature_enabled("hud", "hud"));
    EXPECT_TRUE(store().feature_enabled("hud", "music"));
    EXPECT_TRUE(store().feature_enabled("hud", "fps")) << "host-only features keep the player's choice";
    EXPECT_EQ(store().feature_option_value("hud", "hud", "scale"), "2");
    EXPECT_EQ(store().feature_option_value("hud", "hud", "anchor"), "left");
    EXPECT_EQ(plugin_ids(state().plan), (std::vector<std::string>{"np.hud", "np.music", "np.fps"}));

    // An edit during netplay writes nothing to the player's file.
    EXPECT_EQ(psx_mod_save_selection(), 0);
    // Read straight from disk: saved_selection() would first save the store, which now holds the
    // host's features.
    EXPECT_EQ(file_text(root / "state.toml"), own);

    testing::internal::CaptureStdout();
    mod_runtime_end_netplay();
    testing::internal::GetCapturedStdout();
    // The player had neither hud nor music on, so giving the selection back switches both off
    // again.
    EXPECT_FALSE(store().feature_enabled("hud", "hud"));
    EXPECT_FALSE(store().feature_enabled("hud", "music"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_EQ(saved_selection(), own);
    EXPECT_EQ(psx_mod_save_selection(), 1);
}

TEST_F(NetplayCommits, FailedLobbyCommitLeavesStoreAndFingerprintAsBefore) {
    ASSERT_TRUE(store().set_feature_enabled("hud", "music", true));
    const std::string own = saved_selection();
    // A recognisable earlier fingerprint: had it been empty, a failed commit that cleared it would
    // look the same as one that left it alone.
    const std::string prior_fp(64, '1');
    mod_runtime_set_session_plan_fp(prior_fp);
    // Has the right shape but belongs to no plan here. The "other plan" row lists an installed
    // version and a real feature, so it fails only when the fingerprints are compared.
    const std::string wrong_fp(64, 'a');
    const std::string long_feats(384, 'x');

    const struct {
        const char* what;
        PsxLobbyMatchCaps caps;
        std::string message;  // empty: any message
    } cases[] = {
        {"no fingerprint", caps_of("", {{"hud", "1.0.0", ""}}), "Netplay mod plan is missing its fingerprint."},
        {"unknown feature", caps_of(wrong_fp, {{"hud", "1.0.0", "hud,ghost"}}), "hud: unknown netplay feature ghost"},
        {"malformed option", caps_of(wrong_fp, {{"hud", "1.0.0", "hud=~1"}}),
         "hud/hud: malformed option in netplay mod plan"},
        {"missing version", caps_of(wrong_fp, {{"hud", "9.9.9", "hud"}}), ""},
        {"missing package", caps_of(wrong_fp, {{"ghost", "", "hud"}}), "ghost is not installed"},
        {"other plan", caps_of(wrong_fp, {{"hud", "1.0.0", "hud"}}), ""},
        {"thirteen packages", caps_of(wrong_fp, {{"hud", "1.0.0", "hud"}}), "Netplay mod plan lists more than 12 packages."},
        {"feature list of 384 characters", caps_of(wrong_fp, {{"hud", "1.0.0", long_feats}}),
         "hud: netplay mod plan entry is too long"},
    };
    // Takes a copy of each row, because the next line changes the caps and the table is const.
    for (auto c : cases) {
        // Only the count is raised; the list still holds one real package. The refusal therefore
        // rests on mod_count alone.
        if (std::string(c.what) == "thirteen packages") c.caps.mod_count = 13;
        offer(c.caps);
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error)) << c.what;
        testing::internal::GetCapturedStdout();
        if (!c.message.empty()) {
            EXPECT_EQ(error, c.message) << c.what;
        }
        EXPECT_FALSE(error.empty()) << c.what;
        // Saving the store again and getting the same text shows that nothing of the refused
        // selection stayed behind, so the next row starts from the same state.
        EXPECT_EQ(saved_selection(), own) << c.what;
        EXPECT_EQ(mod_runtime_session_plan_fp(), prior_fp) << c.what;
        EXPECT_FALSE(mod_runtime_netplay_selection_held()) << c.what;
    }
}

TEST_F(NetplayCommits, EmptyRoomListKeepsOnlyHostOnlyOwnViewFeatures) {
    // hud and fps are both own-view features and music is not. hud drops out in a room with an
    // empty list and returns only in the commit without content negotiation further down.
    for (const char* f : {"hud", "music", "fps"}) ASSERT_TRUE(store().set_feature_enabled("hud", f, true));
    // Set beforehand so that the empty fingerprint after the commit shows it was cleared.
    mod_runtime_set_session_plan_fp(std::string(64, '2'));
    offer(caps_of("", {}));
    std::string error = "stale";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_for_netplay({}, &error));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    // The reduced plan is built without editing the store, which is why music is missing here yet
    // still enabled in the selection.
    EXPECT_EQ(plugin_ids(state().plan), std::vector<std::string>{"np.fps"});
    EXPECT_NE(out.find("tessary: netplay keeps hud/fps for this player's own view only\n"), std::string::npos) << out;
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_TRUE(store().feature_enabled("hud", "music")) << "the player's selection is not changed";

    // Without content negotiation every own-view feature stays.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_netplay_view({}, &error));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plugin_ids(state().plan), (std::vector<std::string>{"np.hud", "np.fps"}));
    EXPECT_FALSE(mod_runtime_netplay_input_active());
}

// A refused installation of the own-view plan says why on standard error
// and leaves the session vanilla; the netplay commit still goes ahead.
TEST_F(NetplayCommits, RefusedOwnViewInstallRunsVanillaAndSaysWhy) {
    ASSERT_TRUE(store().set_feature_enabled("hud", "hud", true));
    // A progress callback that returns false stops the preparation, which is a simple way to make
    // the installation fail.
    const ModPrepareProgress cancel = [](float, const std::string&) { return false; };
    // The runtime is handed a pointer to a local object, so it has to be withdrawn before this
    // test returns.
    mod_runtime_detail::set_active_progress(&cancel);
    std::string error = "stale";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is kept and checked later, after both captures have ended and the callback is
    // withdrawn.
    const bool ok = mod_runtime_commit_netplay_view({}, &error);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    mod_runtime_detail::set_active_progress(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("tessary: netplay own-view mods unavailable (Preparation canceled.)\n"), std::string::npos)
        << err;
    EXPECT_EQ(out.find("own view only"), std::string::npos) << out;
    EXPECT_TRUE(state().plan.plugins.empty());
    EXPECT_FALSE(mod_runtime_netplay_view_active());
    // Since the commit counts as a success, the caller's error text is emptied and the reason
    // appears on standard error alone.
    EXPECT_EQ(error, "");
    EXPECT_TRUE(store().feature_enabled("hud", "hud")) << "the player's selection is not changed";
}

TEST_F(NetplayCommits, ClearLeavesAVanillaInstalledPlan) {
    ASSERT_TRUE(store().set_feature_enabled("hud", "music", true));
    std::string error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, false)) << error;
    // There has to be a modded plan in place first, or clearing it would prove nothing.
    ASSERT_FALSE(state().plan.plugins.empty());
    error = "stale";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tessary: mods cleared for netplay (vanilla session)\n");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(state().plan.plugins.empty());
    // An empty plan still counts as installed. The save-state scope below depends on that, as it
    // is refused while no plan has been committed.
    EXPECT_TRUE(state().plan_installed);
    std::string scope = "x";
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(scope, "");
}

TEST_F(NetplayCommits, DirectCommitPublishesItsFingerprintOrChangesNothing) {
    ASSERT_TRUE(store().set_feature_enabled("hud", "music", true));
    std::string error;
    // No lobby offer is involved: the plan comes from the player's own selection, and its
    // fingerprint becomes the session's.
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay({}, &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    EXPECT_EQ(mod_runtime_session_plan_fp(), mod_runtime_plan_fingerprint_portable());
    testing::internal::CaptureStdout();
    // Leaves an empty fingerprint and no held selection, which is the state the refused commit
    // below has to preserve.
    mod_runtime_end_netplay();
    testing::internal::GetCapturedStdout();

    // A resource without a declared digest is not netplay grade.
    ASSERT_TRUE(store().set_feature_enabled("retro", "palette", true));
    // Taken after palette is switched on, so the later comparison shows that the refused feature
    // stays selected.
    const std::string own = saved_selection();
    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay({}, &error));
    EXPECT_EQ(error, "retro/palette: netplay requires a verified size and SHA-256 for resource colours");
    EXPECT_EQ(saved_selection(), own);
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_FALSE(mod_runtime_netplay_selection_held());
}

TEST(NetplayViewFeatures, OnlyFeaturesWhosePluginsAllHaveRolesAndNoDiscData) {
    auto plugin = [](const char* id, const char* pkg, const char* feat, bool local_view, bool host_output) {
        ModResolution::Plugin p;
        p.id = id;
        p.package_id = pkg;
        p.feature_id = feat;
        p.netplay_local_view = local_view;
        p.netplay_host_output = host_output;
        return p;
    };
    ModResolution plan;
    // Worked through: hud/mixed falls because plugin b has neither role, hud/writes because of the
    // write added below, and disc/view because its package derives a disc. The features of e, f
    // and g remain.
    plan.plugins = {plugin("a", "hud", "mixed", true, false),  plugin("b", "hud", "mixed", false, false),
                    plugin("c", "hud", "writes", false, true), plugin("d", "disc", "view", true, false),
                    plugin("e", "b-pack", "view", true, false), plugin("f", "Zed", "view", true, false),
                    plugin("g", "a-pack", "view", true, false)};
    ModResolution::Write w;
    w.package_id = "hud";
    w.feature_id = "writes";
    plan.writes.push_back(w);
    ModResolution::DerivedDisc d;
    // Only the package is named here, and that is enough to drop disc/view.
    d.package_id = "disc";
    plan.derived_discs.push_back(d);
    // The result is sorted by byte value and not in plan order: "Z" comes before "a", so Zed/view
    // leads although it was listed after b-pack.
    EXPECT_EQ(mod_runtime_netplay_view_features(plan),
              (std::vector<std::string>{"Zed/view", "a-pack/view", "b-pack/view"}));
}

// A title profile with a settings offer: rules/match, whose view option
// asks for the renderer plugin.
PSXModNetplayProfile settings_profile() {
    // The braces zero every field first, so what is not set below stays null or 0; this profile
    // thus names no loading feature.
    PSXModNetplayProfile p{};
    p.simulation_plugin = "np.sim";
    p.version = "skyrend-np-3";
    p.rollback = 1;
    p.aspect_mask = 6;
    p.renderer_plugin = "np.wide";
    p.settings_package = "rules";
    p.settings_feature = "match";
    p.renderer_option = "view";
    p.renderer_option_value = "wide";
    return p;
}

// The counterpart without settings or renderer: it names a package feature that may replace the
// disc loader, and the plugin that feature is expected to bring.
PSXModNetplayProfile loading_profile() {
    PSXModNetplayProfile p{};
    p.simulation_plugin = "np.sim";
    p.version = "skyrend-np-3";
    p.loading_package = "loader";
    p.loading_feature = "resident";
    p.loading_plugin = "np.loader";
    return p;
}

TEST_F(NetplayCommits, SettingsOfferFingerprintIgnoresOptionOrder) {
    // Static because the profile is registered by address and is reset only in TearDown, after the
    // test body has returned.
    static PSXModNetplayProfile profile = settings_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // SHA-256 of "psx-trusted-settings-v1\nrules\n2.0.0\nmatch\nlaps=5\nview=wide\n".
    const char* want = "14a86987caaacb2750473983b679fee2585e475e6f2256b0fc67824c7faa3ff6";
    // Both spellings give the same digest because the hashed text lists options by name, laps
    // before view, whatever order the offer used.
    for (const char* feats : {"match=view~wide+laps~5", "match=laps~5+view~wide"}) {
        std::string fp, error;
        ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(caps_of("", {{"rules", "2.0.0", feats}}), fp, &error))
            << error;
        EXPECT_EQ(fp, want) << feats;
    }
    std::string fp, error;
    // A list without the profile's settings package is an error here and does not fall back to the
    // defaults.
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(caps_of("", {}), fp, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
    EXPECT_EQ(store().feature_option_value("rules", "match", "laps"), "3") << "the live store is not changed";
}

TEST_F(NetplayCommits, TitleCommitBuildsThePlanFromTheProfile) {
    static PSXModNetplayProfile profile = settings_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    std::string error;
    testing::internal::CaptureStdout();
    // No offer has been made, so the settings are the package's defaults. The registered profile
    // is what sends this commit down the title's route.
    ASSERT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: title netplay profile skyrend-np-3 (np.sim)\n"), std::string::npos) << out;
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    // Defaults: SHA-256 of the settings text with laps=3 and view=normal.
    EXPECT_STREQ(psx_mod_netplay_options_identity(),
                 "4a0726c32fef0098074d628c968f10a826904d4441b9cf5896ba2a19d08c07db");
    // The fixed aspect brings the renderer plugin in.
    EXPECT_EQ(plugin_ids(state().plan), (std::vector<std::string>{"np.sim", "np.wide"}));
    EXPECT_EQ(state().plan.fingerprint, "ae861cc6c50febd8e64eb3eb7995af23726c0f7a6fe519c96015e7d9a6b306b7");
    EXPECT_EQ(state().plan.selections.at("rules").features.at("match").values.at("laps"), "3");
    // On this route the session's plan fingerprint stays empty; the title's options identity above
    // is what describes the settings.
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    testing::internal::CaptureStdout();
    mod_runtime_end_netplay();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

TEST_F(NetplayCommits, TitleCommitRefusalsLeaveTheTitleStateInactive) {
    std::map<std::string, std::string> messages;
    std::istringstream lines(file_text(kFixtures / "title_refusals.tsv"));
    // Each line is a case name, a tab and the expected message. Only the first tab splits, and
    // blank lines, "#" lines and lines without a tab are skipped.
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        messages[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // Registered by address like the other profiles, hence static; the cases refer to them by
    // index.
    static PSXModNetplayProfile profiles[8];
    const std::string none(64, '0');
    struct Case {
        const char* name;
        int profile;
        PsxLobbyMatchCaps caps;
        bool player_loads;
    };
    profiles[0] = settings_profile();
    profiles[1] = loading_profile();
    // The following entries copy a working profile and spoil one field each, so that each can fail
    // in just one way. Entry 6 has neither settings nor loading, so any listed package is too many
    // for it.
    profiles[2] = settings_profile();
    profiles[2].simulation_plugin = "np.absent";
    profiles[3] = loading_profile();
    profiles[3].loading_plugin = "np.hud";
    profiles[4] = settings_profile();
    profiles[4].settings_feature = "ghost";
    profiles[5] = settings_profile();
    profiles[5].renderer_plugin = "np.absent";
    profiles[6] = PSXModNetplayProfile{};
    profiles[6].simulation_plugin = "np.sim";
    profiles[6].version = "plain-1";
    const PsxLobbyMatchCaps no_caps = psx_lobby_default_match_caps();
    // player_loads is set only for the plugin mismatch: with no room the player's choice decides,
    // so the loading feature has to be on before its plugin is compared with the profile's.
    const Case cases[] = {
        {"simulation-missing", 2, no_caps, false},
        {"loading-two-packages", 1, caps_of(none, {{"loader", "1.0.0", "resident"}, {"hud", "1.0.0", "hud"}}), false},
        {"loading-options-in-feats", 1, caps_of(none, {{"loader", "1.0.0", "resident=x~1"}}), false},
        {"loading-plugin-mismatch", 3, no_caps, true},
        {"loading-other-host-plan", 1, caps_of(none, {{"loader", "1.0.0", "resident"}}), false},
        {"settings-other-version", 0, caps_of(none, {{"rules", "1.0.0", "match"}}), false},
        {"settings-two-tokens", 0, caps_of(none, {{"rules", "2.0.0", "match,match"}}), false},
        {"settings-fingerprint", 0, caps_of(none, {{"rules", "2.0.0", "match=laps~5"}}), false},
        {"settings-missing-feature", 4, no_caps, false},
        {"renderer-missing", 5, no_caps, false},
        {"plain-profile-with-packages", 6, caps_of(none, {{"hud", "1.0.0", "hud"}}), false},
    };
    // Keeps the table and the message file in step: a line without a case shows up here, and a
    // case without a line makes messages.at throw.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (const Case& c : cases) {
        // The previous row's profile is still registered at this point and must go before the next
        // one is tried.
        mod_netplay_profile_reset_for_tests();
        ASSERT_EQ(psx_mod_register_netplay_profile(&profiles[c.profile]), 1) << c.name;
        // Otherwise the loading feature switched on for one row would still be selected in the
        // rows after it.
        store().selections.clear();
        if (c.player_loads) {
            ASSERT_TRUE(store().set_feature_enabled("loader", "resident", true));
        }
        offer(c.caps);
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mod_runtime_commit_netplay({}, &error)) << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, messages.at(c.name)) << c.name;
        EXPECT_EQ(psx_mod_netplay_is_active(), 0) << c.name;
        EXPECT_TRUE(state().plan.plugins.empty()) << c.name;
    }
}

TEST_F(NetplayCommits, LoadingProfileFollowsTheHostOrThePlayer) {
    static PSXModNetplayProfile profile = loading_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // Gives the store something of the player's own that the title's selection has to set aside
    // and later return.
    ASSERT_TRUE(store().set_feature_enabled("hud", "music", true));
    std::string error;
    // No room: the player's choice (off) decides.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay({}, &error)) << error;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tessary: title netplay loading = original disc loader\n"), std::string::npos) << out;
    // With loading off the plan holds the simulation plugin alone; np.loader is left out and so is
    // the player's music.
    EXPECT_EQ(plugin_ids(state().plan), std::vector<std::string>{"np.sim"});
    EXPECT_FALSE(store().feature_enabled("hud", "music")) << "the store holds the title's loading selection";
    testing::internal::CaptureStdout();
    mod_runtime_end_netplay();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store().feature_enabled("hud", "music"));
}

TEST(SaveStateScope, IsolatedPlansNeedAVerifiedPlanAndSelectorsHashTheirValues) {
    // This test does not use the fixture: it sets fields of the process-wide state by hand to
    // reach each refusal in turn, and has to put them back itself at the end.
    auto& mods = state();
    ModPackage shared, isolated;
    shared.id = "shared";
    isolated.id = "iso";
    isolated.save_compatibility = "isolated";
    std::string scope, error;

    mods.initialized = false;
    // With no mods folder configured there is nothing to tell apart, so the scope is empty even
    // before initialisation. Once a root is set, the same uninitialised state is refused.
    mods.store.root.clear();
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(scope, "");
    mods.store.root = "/nonexistent-mods";
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, "Save-state mod catalog is unavailable");
    mods.initialized = true;
    mods.plan_installed = false;
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");

    mods.plan_installed = true;
    mods.plan = ModResolution{};
    mods.plan.ok = true;
    // The plan holds pointers to the local packages, so it must be emptied before they go out of
    // scope.
    mods.plan.packages = {&shared};
    mods.plan.fingerprint = std::string(64, 'c');
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(scope, "") << "shared packages share the unmodded scope";

    mods.plan.packages = {&shared, &isolated};
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error)) << error;
    EXPECT_EQ(scope, std::string(64, 'c'));
    const char* kUnverified = "Isolated save states require a verified content plan";
    // Still 64 characters, but the last one is an upper-case C, and only lower-case hex counts as
    // verified. The scope from the previous success has to be emptied too.
    mods.plan.fingerprint = std::string(63, 'c') + "C";
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, kUnverified);
    EXPECT_EQ(scope, "");
    mods.plan.fingerprint = std::string(64, 'c');
    ModResolution::Resource r;
    r.sha256 = std::string(64, 'd');
    mods.plan.resources.push_back(r);  // digest declared but no data loaded
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, kUnverified);

    // Live selectors: slots 1 and 2 select 7 and 12. SHA-256 of
    // "tessary/fixed-immediates/v1\n\n0,7,12,0,...,0," (64 values).
    mods.plan.resources.clear();
    // Back to the shared package alone, whose scope was empty above, so the value below comes from
    // the selectors.
    mods.plan.packages = {&shared};
    const PSXModImmediateSite site{0x80010000u, 0, 0, 1, {0}};
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    // The selectors are set between the begin and end calls. Slot 0 is left unset, which is why
    // the hashed list starts with 0 before 7 and 12.
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(1, 7);
    psx_mod_set_immediate_selector(2, 12);
    psx_mod_immediate_end_activation();
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error)) << error;
    EXPECT_EQ(scope, "7875395f88904b31348e1568b9ba1fe593167ffa84c5420422c5d5e2a1d41c87");
    // Selectors and sites are process-wide as well; left in place they would change the scope seen
    // by later tests.
    psx_mod_immediate_reset();
    psx_mod_immediate_set_sites(nullptr, 0);
    mods.plan = ModResolution{};
    mods.plan_installed = false;
    mods.initialized = false;
    mods.store.root.clear();
}

}  // namespace
}  // namespace TessaryV4
