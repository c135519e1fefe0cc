// Media preparation: what a registered preparer is handed, which outputs are
// recorded as chosen paths (declared, conditioned and with the declared
// digest), every refusal with the selections left as they were,
// cancellation, and the media_provider timing record of each call.
#include "mods/mod_package_manager.h"

#include "common/command_output.h"
#include "common/temp_dir.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime_seams.h"

#include <gtest/gtest.h>

#include <fstream>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

using Outputs = std::map<std::string, fs::path>;
// What the test preparer does this time.
std::function<bool(const ModPrepareContext&, Outputs&, std::string&)> g_prepare;
// Feature ids in the order the preparer was called. The wrapper below adds to the list before it
// runs g_prepare, so a call that refuses or throws is still counted.
std::vector<std::string> g_prepared_features;

// Registered once, during static initialisation, and kept for the whole process. The callback
// forwards to g_prepare, so a test changes the behaviour by assigning that variable instead of
// registering again, which would be refused for a taken id. The last argument is the probe step,
// and there is none here.
const bool kRegistered = mod_register_media_preparer(
    "test-media-prep",
    [](const ModPrepareContext& context, Outputs& out, std::string& error) {
        g_prepared_features.push_back(context.feature_id);
        return g_prepare(context, out, error);
    },
    nullptr);

// One record per stage_begin call. The ok field starts false and changes only when stage_end
// reports, so a stage that was never ended reads as failed.
struct StageRecord {
    int stage;
    std::string package, feature;
    bool ok;
};
std::vector<StageRecord> g_stages;

// A store with one package, "Dub", built in memory, and a default g_prepare that succeeds. The
// member order matters: store takes its root from dir, and saved copies the seams before the
// constructor body replaces them. A test must set its own g_prepare after constructing the
// fixture, since the constructor overwrites it.
struct Fixture {
    test_common::TempDir dir{"mod-prepare"};
    ModPackageManager store{dir.path() / "mods"};
    fs::path good;  // bytes "prepared\n"
    std::string good_sha;
    ModRuntimeSeams saved = mod_runtime_seams();

    Fixture() {
        EXPECT_TRUE(kRegistered);
        good = dir.path() / "out.bin";
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before sha256sum reads them.
        std::ofstream(good) << "prepared\n";
        // sha256sum prints the digest first and the file name after it; 32 bytes as hex are the 64
        // characters kept.
        good_sha = test_common::command_output("sha256sum '" + good.string() + "'").substr(0, 64);
        g_prepared_features.clear();
        g_stages.clear();
        mod_runtime_seams().stage_begin = [](int stage, const char* p, const char* f) -> void* {
            g_stages.push_back({stage, p ? p : "", f ? f : "", false});
            // The handle is the record's position counted from one, so the first is 1 and not
            // null. An index also stays good when the vector grows and moves its records, which a
            // pointer to a record would not.
            return reinterpret_cast<void*>(g_stages.size());
        };
        mod_runtime_seams().stage_end = [](void* handle, bool ok) {
            g_stages[reinterpret_cast<std::size_t>(handle) - 1].ok = ok;
        };

        ModPackage p;
        p.id = "dub";
        p.version = "1.0.0";
        p.name = "Dub";
        p.prepare = "test-media-prep";
        p.target.push_back({.game_id = "SKYR-00001"});
        p.feature.push_back({.id = "voices", .name = "Voices", .default_enabled = true});
        p.feature.push_back({.id = "music", .name = "Music", .default_enabled = false});
        // A required input: with no path selected for it, preparation stops with "select Donor
        // disc" before the preparer can help.
        p.resource.push_back({.feature = "voices",
                              .id = "donor",
                              .label = "Donor disc",
                              .required = true,
                              .input_only = true});
        // An optional input that the fixture leaves without a selection; the preparer must still
        // see its id, with an empty path.
        p.resource.push_back({.feature = "voices", .id = "extra", .label = "Extra", .input_only = true});
        p.resource.push_back({.feature = "voices",
                              .id = "track",
                              .label = "Voice track",
                              .required = true,
                              .sha256 = good_sha});
        p.resource.push_back({.feature = "voices", .id = "nodigest", .label = "No digest"});
        // The digest is that of the good file, so when a voices call returns "score" the bytes
        // match and the refusal can only come from the resource belonging to music.
        p.resource.push_back({.feature = "music", .id = "score", .label = "Score", .sha256 = good_sha});
        store.packages["dub"]["1.0.0"] = p;
        // Nothing creates this file. The tests only look at the path being handed on to the
        // preparer.
        store.selections["dub"].features["voices"].resources["donor"] = "/discs/donor.cue";
        g_prepare = [this](const ModPrepareContext&, Outputs& out, std::string&) {
            out["track"] = good;
            return true;
        };
    }
    // The seams are global to the process, so they are put back to keep these recording hooks out
    // of later tests.
    ~Fixture() { mod_runtime_seams() = saved; }

    bool run(std::string& error, bool probe = false,
             const std::function<bool(float, const std::string&)>& progress = {}) {
        return store.prepare_resources("SKYR-00001", "/discs/game.cue", dir.path() / "cache", &error, probe,
                                       progress);
    }
};

TEST(ModPrepare, RecordsAcceptedOutputsAndHandsThePreparerItsInputs) {
    Fixture f;
    ModPrepareContext seen;
    g_prepare = [&](const ModPrepareContext& context, Outputs& out, std::string&) {
        // Copied, because the reference is only good during the call and the checks below run
        // after it.
        seen = context;
        out["track"] = f.good;
        return true;
    };
    std::vector<std::string> reports;
    std::string error;
    ASSERT_TRUE(f.run(error, false, [&](float fraction, const std::string& text) {
        EXPECT_EQ(fraction, -1.0f);
        reports.push_back(text);
        return true;
    })) << error;
    // The order shows the two points where progress is reported: before the preparer runs, and
    // before its outputs are checked. The cancellation test below stops at each of them.
    EXPECT_EQ(reports, (std::vector<std::string>{"Preparing Voices", "Verifying prepared content"}));
    EXPECT_EQ(g_prepared_features, std::vector<std::string>{"voices"});
    EXPECT_EQ(seen.feature_id, "voices");
    EXPECT_EQ(seen.source_path, fs::path("/discs/game.cue"));
    EXPECT_EQ(seen.cache_root, f.dir.path() / "cache");
    // The store's root is the "mods" folder inside the temporary directory, so base_dir is the
    // parent of that root.
    EXPECT_EQ(seen.base_dir, f.dir.path());
    // Only the input_only resources are listed. The outputs "track" and "nodigest" are left out,
    // and the unselected "extra" is present with an empty path.
    EXPECT_EQ(seen.inputs, (Outputs{{"donor", "/discs/donor.cue"}, {"extra", ""}}));
    EXPECT_EQ(f.store.feature_resource_path("dub", "voices", "track"), f.good);
    // Recording a chosen path must not turn the default-enabled state into an explicit choice by
    // the user.
    EXPECT_FALSE(f.store.selections["dub"].features["voices"].enabled_set);
    // There is one record for one call: music is off by default, so its feature is not prepared.
    ASSERT_EQ(g_stages.size(), 1u);
    EXPECT_EQ(g_stages[0].stage, kModStageMediaProvider);
    EXPECT_EQ(g_stages[0].package, "dub");
    EXPECT_EQ(g_stages[0].feature, "voices");
    EXPECT_TRUE(g_stages[0].ok);

    // Another game, or no feature enabled: no preparer runs.
    g_prepared_features.clear();
    // No package targets this game, so there is nothing to do and the call succeeds, even with
    // empty paths.
    EXPECT_TRUE(f.store.prepare_resources("OTHR-00002", "", "", &error, false, {}));
    f.store.selections["dub"].features["voices"].enabled = false;
    // The enabled field counts only when enabled_set is true; without this line the feature would
    // keep its default, which is on.
    f.store.selections["dub"].features["voices"].enabled_set = true;
    EXPECT_TRUE(f.run(error));
    EXPECT_TRUE(g_prepared_features.empty());
}

TEST(ModPrepare, RefusalsLeaveTheSelectionsAsTheyWere) {
    struct Row {
        const char* what;
        std::function<void(Fixture&)> setup;
        std::string message;
    };
    // Builds a setup whose preparer returns a correct "track" and then one more output called
    // name. The required output is thus present, and the extra one must cause the refusal. For
    // name "track" with good false, the second assignment replaces the first, so the declared
    // digest meets the tampered bytes.
    const auto output = [](const char* name, bool good = true) {
        return [=](Fixture& f) {
            const fs::path path = good ? f.good : f.dir.path() / "bad.bin";
            std::ofstream(f.dir.path() / "bad.bin") << "tampered\n";
            const fs::path first = f.good;
            g_prepare = [=](const ModPrepareContext&, Outputs& out, std::string&) {
                out["track"] = good ? path : first;
                out[name] = path;
                return true;
            };
        };
    };
    // A rejected output and a thrown exception give their text bare; the other refusals are
    // prefixed with the package name.
    const std::vector<Row> rows = {
        {"unknown output", output("nosuch"), "preparer returned an undeclared or unverified output"},
        {"an input as output", output("donor"), "preparer returned an undeclared or unverified output"},
        {"output of another feature", output("score"),
         "preparer returned an undeclared or unverified output"},
        {"output without digest", output("nodigest"), "preparer returned an undeclared or unverified output"},
        {"output with other bytes", output("track", false),
         "preparer returned an undeclared or unverified output"},
        {"required output omitted",
         [](Fixture&) { g_prepare = [](const ModPrepareContext&, Outputs&, std::string&) { return true; }; },
         "Dub: preparer omitted Voice track"},
        {"required input missing",
         [](Fixture& f) { f.store.selections["dub"].features["voices"].resources.clear(); },
         "Dub: select Donor disc"},
        {"preparer refuses",
         [](Fixture&) {
             g_prepare = [](const ModPrepareContext&, Outputs&, std::string& e) {
                 e = "donor disc unreadable";
                 return false;
             };
         },
         "Dub: donor disc unreadable"},
        {"preparer throws",
         [](Fixture&) {
             // The body has no return statement, so the bool return type is spelled out; a deduced
             // void would not convert to the type of g_prepare.
             g_prepare = [](const ModPrepareContext&, Outputs&, std::string&) -> bool {
                 throw std::runtime_error("out of space");
             };
         },
         "out of space"},
        {"preparer not registered",
         [](Fixture& f) { f.store.packages["dub"]["1.0.0"].prepare = "absent-prep"; },
         "Dub: media preparer is not installed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        row.setup(f);
        // Taken after the setup, since one row clears the donor selection itself and that change
        // belongs to the starting state.
        const auto before = f.store.selections;
        std::string error;
        EXPECT_FALSE(f.run(error));
        EXPECT_EQ(error, row.message);
        EXPECT_EQ(f.store.selections["dub"].features["voices"].resources,
                  before.at("dub").features.at("voices").resources);
        EXPECT_EQ(f.store.selections.size(), before.size());
    }
    // A refusing preparer's timing record is marked failed; a probe-only
    // pass without a probe step fails with the package name.
    Fixture f;
    g_prepare = [](const ModPrepareContext&, Outputs&, std::string&) { return false; };
    std::string error;
    EXPECT_FALSE(f.run(error));
    // Checked before the probe-only run, so that the count speaks of the first run alone.
    ASSERT_EQ(g_stages.size(), 1u);
    EXPECT_FALSE(g_stages[0].ok);
    EXPECT_FALSE(f.run(error, true));
    // The text after the prefix is empty because no probe step ran that could have given a reason.
    EXPECT_EQ(error, "Dub: ");
}

TEST(ModPrepare, CancellationAndASecondFeatureFailing) {
    std::string error;
    {
        Fixture f;
        // Answering false to the first report, "Preparing Voices", stops the pass before the
        // preparer is called.
        EXPECT_FALSE(f.run(error, false, [](float, const std::string&) { return false; }));
        EXPECT_EQ(error, "Preparation canceled.");
        EXPECT_TRUE(g_prepared_features.empty());
    }
    {
        Fixture f;
        // Here the first report is accepted and the second refused, so the preparer has already
        // run and its output must be dropped.
        EXPECT_FALSE(f.run(error, false, [](float, const std::string& text) {
            return text != "Verifying prepared content";
        }));
        EXPECT_EQ(error, "Preparation canceled.");
        EXPECT_EQ(g_prepared_features, std::vector<std::string>{"voices"});
        EXPECT_TRUE(f.store.feature_resource_path("dub", "voices", "track").empty());
    }
    {
        // Music fails after voices succeeded: nothing of voices is kept.
        Fixture f;
        f.store.selections["dub"].features["music"].enabled = true;
        f.store.selections["dub"].features["music"].enabled_set = true;
        g_prepare = [&](const ModPrepareContext& context, Outputs& out, std::string& e) {
            if (context.feature_id == "music") {
                e = "no score";
                return false;
            }
            out["track"] = f.good;
            return true;
        };
        EXPECT_FALSE(f.run(error));
        EXPECT_EQ(error, "Dub: no score");
        // Voices ran first, in the order the package declares its features and not in the order of
        // their ids.
        EXPECT_EQ(g_prepared_features, (std::vector<std::string>{"voices", "music"}));
        // Paths become selections only once all enabled features have succeeded, so a later
        // failure also discards earlier good results.
        EXPECT_TRUE(f.store.feature_resource_path("dub", "voices", "track").empty());
    }
}

}  // namespace
}  // namespace TessaryV4
