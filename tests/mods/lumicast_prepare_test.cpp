// The dub's media preparer over synthetic discs: the receipt, reuse of a
// prepared pack, what makes it build again, the recipe changing under it,
// publication failures, and the registration the package manager finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/hostile_files.h"
#include "common/temp_dir.h"
#include "lumicast_fixture.h"
#include "mods/lumicast_prepare.h"
#include "mods/mod_registry.h"

namespace {

using namespace lumicast_test;
using TessaryV4::ModPackage;
using TessaryV4::ModPrepareContext;
using TessaryV4::ModResource;

// A file that cannot be opened gives an empty string rather than an error, so a missing receipt
// shows up as a mismatch in the comparison.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string file_sha(const fs::path& p) {
    const std::string text = slurp(p);
    return sha(Bytes(text.begin(), text.end()));
}

std::vector<std::string> temporaries(const fs::path& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".tmp") found.push_back(e.path().string());
    return found;
}

// One complete environment per test or case. The order of the members matters: dir must exist
// before discs is built inside it. ctx holds a pointer to package and a callback that captures
// this, so the object has to stay where it was constructed.
struct Preparation {
    test_common::TempDir dir{"lumicast-prepare"};
    Discs discs{dir.path() / "package"};
    ModPackage package;
    ModPrepareContext ctx;
    std::vector<std::string> texts;
    std::function<bool(const std::string&)> on_report;  // false cancels
    std::string pack_sha;

    Preparation() {
        // Computed before any test changes the fixture, so a later change to the recipe does not
        // alter the expected hash.
        const Bytes pack = discs.expected_pack();
        pack_sha = sha(pack);
        package.directory = discs.dir;
        ModResource out;
        out.feature = "lumicast";
        out.id = "pack";
        out.size = std::int64_t(pack.size());
        out.sha256 = pack_sha;
        // The donor goes first in package.resource and the output second; the failure cases rely
        // on this when they edit resource[1].
        ModResource donor;
        donor.feature = "lumicast";
        donor.id = "quorvex";
        donor.input_only = true;
        package.resource = {donor, out};
        ctx.package = &package;
        ctx.feature_id = "lumicast";
        ctx.source_path = discs.game;
        ctx.cache_root = dir.path() / "cache";
        ctx.inputs["quorvex"] = discs.donor;
        // Checks that progress stays within 0 to 1 on every call and records the text before
        // on_report can cancel, so the refused step is in texts too.
        ctx.progress = [this](float f, const std::string& t) {
            EXPECT_GE(f, 0.0f);
            EXPECT_LE(f, 1.0f);
            texts.push_back(t);
            return on_report ? on_report(t) : true;
        };
    }
    fs::path folder() const {
        std::uint8_t d[32];
        // The key is the builder name, the hash of the recipe file and the pack hash, joined by
        // line feeds with none at the end. The recipe is read at each call, so the result moves
        // when the file is edited; keep the old path before editing.
        const std::string key = "kz-overlay-builder-3\n" + file_sha(discs.recipe_path) + "\n" + pack_sha;
        psx_sha256_compute(key.data(), key.size(), d);
        return ctx.cache_root / "ironveil-lumicast" / psx_sha256_hex(d);
    }
    bool run(std::string& error, lc::Outputs& outputs) {
        // Without this, built would still find the message from an earlier run.
        texts.clear();
        return lc::prepare(ctx, outputs, error);
    }
    bool built() const { return std::find(texts.begin(), texts.end(), "Voice pack prepared") != texts.end(); }
};

TEST(LumicastPrepare, PublishesThePackWithASixLineReceiptAndReusesIt) {
    Preparation p;
    lc::Outputs outputs;
    std::string error;
    ASSERT_TRUE(p.run(error, outputs)) << error;
    const fs::path folder = p.folder();
    EXPECT_EQ(outputs.at("pack"), folder / "voices.pack");
    EXPECT_EQ(file_sha(folder / "voices.pack"), p.pack_sha);
    const std::string recipe_sha = file_sha(p.discs.recipe_path);
    EXPECT_EQ(slurp(folder / "receipt.toml"),
              "builder = \"kz-overlay-builder-3\"\n"
              "recipe = \"" +
                  recipe_sha +
                  "\"\n"
                  "pack_sha256 = \"" +
                  p.pack_sha +
                  "\"\n"
                  "target = \"\"\n"
                  "donor = \"\"\n"
                  "pack = \"\"\n");
    EXPECT_TRUE(p.built());
    EXPECT_EQ(p.texts.back(), "Lumicast ready");
    EXPECT_TRUE(temporaries(p.ctx.cache_root).empty());

    // Nothing changed: the pack is reused without touching the discs.
    fs::remove(p.discs.donor);
    outputs.clear();
    ASSERT_TRUE(p.run(error, outputs)) << error;
    EXPECT_FALSE(p.built());
    // The exact list shows that no build step reported in between; with the donor image gone, a
    // build could not have succeeded.
    EXPECT_EQ(p.texts, (std::vector<std::string>{"Checking prepared Lumicast", "Using cached Lumicast"}));
    EXPECT_EQ(outputs.at("pack"), folder / "voices.pack");

    lc::Outputs probed;
    std::string probe_error;
    EXPECT_TRUE(lc::probe(p.ctx, probed, probe_error));
    EXPECT_EQ(probed.at("pack"), folder / "voices.pack");
}

TEST(LumicastPrepare, AReceiptOrPackThatNoLongerVerifiesMakesARebuild) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& folder, const std::string& receipt);
    };
    const Case cases[] = {
        {"receipt of 32,769 bytes",
         [](const fs::path& f, const std::string& r) {
             // The receipt ends in a line feed, so the # opens a comment that swallows the
             // padding. The text still parses, and size alone, one byte over 32 KiB, can rule it
             // out.
             std::string big = r + "#";
             big.resize(32769, 'x');
             std::ofstream(f / "receipt.toml", std::ios::binary | std::ios::trunc) << big;
         }},
        {"receipt nested 10000 levels deep",
         [](const fs::path& f, const std::string& r) {
             std::ofstream(f / "receipt.toml", std::ios::trunc) << r << test_common::nested_array(10000);
         }},
        {"receipt that does not parse",
         [](const fs::path& f, const std::string& r) {
             std::ofstream(f / "receipt.toml") << r << "pack = = 1\n";
         }},
        {"another builder",
         [](const fs::path& f, const std::string& r) {
             std::string other = r;
             // Both names have nine characters and the receipt stays valid TOML, so only the
             // builder comparison can catch it.
             other.replace(other.find("builder-3"), 9, "builder-2");
             std::ofstream(f / "receipt.toml", std::ios::trunc) << other;
         }},
        {"pack damaged",
         [](const fs::path& f, const std::string&) {
             // Overwrites the first byte in place. That byte is 1 in the voices pattern, so the
             // content changes while the size does not.
             std::fstream(f / "voices.pack", std::ios::in | std::ios::out | std::ios::binary).put('!');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preparation p;
        lc::Outputs outputs;
        std::string error;
        ASSERT_TRUE(p.run(error, outputs)) << error;
        const fs::path folder = p.folder();
        const std::string receipt = slurp(folder / "receipt.toml");
        c.spoil(folder, receipt);
        lc::Outputs probed;
        std::string probe_error;
        EXPECT_FALSE(lc::probe(p.ctx, probed, probe_error));
        // Being unprepared is an ordinary answer for the probe, not an error.
        EXPECT_TRUE(probe_error.empty());
        EXPECT_TRUE(probed.empty());
        ASSERT_TRUE(p.run(error, outputs)) << error;
        EXPECT_TRUE(p.built());
        // Recipe and pack hash are unchanged, so the rebuild lands in the same folder and writes
        // the same receipt.
        EXPECT_EQ(slurp(folder / "receipt.toml"), receipt);
    }
}

TEST(LumicastPrepare, ARecipeEditMovesThePreparationToANewFolder) {
    Preparation p;
    lc::Outputs outputs;
    std::string error;
    ASSERT_TRUE(p.run(error, outputs)) << error;
    const fs::path before = p.folder();
    // A comment changes the bytes but not the meaning of the recipe; the file's hash is what
    // counts.
    std::ofstream(p.discs.recipe_path, std::ios::app) << "# edited\n";
    std::string probe_error;
    lc::Outputs probed;
    EXPECT_FALSE(lc::probe(p.ctx, probed, probe_error));
    EXPECT_TRUE(probe_error.empty());
    ASSERT_TRUE(p.run(error, outputs)) << error;
    EXPECT_TRUE(p.built());
    EXPECT_NE(p.folder(), before);
    EXPECT_EQ(outputs.at("pack"), p.folder() / "voices.pack");
    EXPECT_TRUE(fs::exists(before / "voices.pack"));
}

TEST(LumicastPrepare, FailuresPublishNothingAndLeaveNoTemporaries) {
    struct Case {
        const char* message;
        std::function<void(Preparation&)> setup;
    };
    // Rows pair the exact message with the change that provokes it, and different causes can share
    // a message. The size row declares 14505 bytes against the 5096 + 9408 = 14504 of the two
    // files, while the row with 64 letters a is a well-formed hash and so fails only at the
    // checksum of the built pack.
    const Case cases[] = {
        {"Lumicast recipe changed during preparation; try again",
         [](Preparation& p) {
             p.on_report = [&p](const std::string& t) {
                 // Edits the recipe once the pack is built, so the change falls between building
                 // and publishing.
                 if (t == "Voice pack prepared")
                     std::ofstream(p.discs.recipe_path, std::ios::app) << "# late\n";
                 return true;
             };
         }},
        {"Lumicast recipe changed; reopen the launcher",
         [](Preparation& p) {
             p.on_report = [&p](const std::string& t) {
                 // Here the edit comes before the pack is built, and gives the other message.
                 if (t == "Checking supported game images")
                     std::ofstream(p.discs.recipe_path, std::ios::app) << "# early\n";
                 return true;
             };
         }},
        {"Lumicast recipe changed; reopen the launcher",
         [](Preparation& p) { p.package.resource[1].size += 1; }},
        {"Prepared Lumicast checksum failed; original audio is available with Lumicast disabled",
         [](Preparation& p) { p.package.resource[1].sha256 = std::string(64, 'a'); }},
        {"Select your Quorvex USA ISO to prepare Lumicast",
         [](Preparation& p) { p.ctx.inputs["quorvex"].clear(); }},
        {"Select your Quorvex USA ISO to prepare Lumicast", [](Preparation& p) { p.ctx.inputs.clear(); }},
        {"Unsupported Lumicast selection", [](Preparation& p) { p.ctx.feature_id = "widescreen"; }},
        {"Lumicast package is missing its verified output identity",
         [](Preparation& p) { p.package.resource[1].sha256.pop_back(); }},
        {"Lumicast package is missing its verified output identity",
         [](Preparation& p) { p.package.resource[1].input_only = true; }},
        {"Cannot read Lumicast content", [](Preparation& p) { fs::remove(p.discs.recipe_path); }},
        {"Preparation canceled.",
         [](Preparation& p) {
             p.on_report = [](const std::string& t) { return t != "Verifying voice pack"; };
         }},
        {"Preparation canceled.",
         [](Preparation& p) {
             // The name comes from target_character of the attack-1 cue, so this cancels at that
             // cue.
             p.on_report = [](const std::string& t) { return t != "Preparing Boss voices"; };
         }},
        {"Cannot publish prepared Lumicast content",
         [](Preparation& p) { fs::create_directories(p.folder() / "voices.pack" / "blocked"); }},
        {"Unsupported Quorvex USA content; image label alone is insufficient",
         [](Preparation&) { lc::set_disc_identities(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new fixture per row installs its identities again, which undoes the row that withdraws
        // them. setup must follow, because that row works by clearing what the constructor
        // installed.
        Preparation p;
        c.setup(p);
        lc::Outputs outputs;
        std::string error;
        EXPECT_FALSE(p.run(error, outputs));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(outputs.empty());
        EXPECT_TRUE(temporaries(p.ctx.cache_root).empty());
        // The blocked row leaves its own folders in the cache, so the check looks for a receipt
        // instead of an empty cache.
        if (fs::exists(p.ctx.cache_root))
            for (const auto& e : fs::recursive_directory_iterator(p.ctx.cache_root))
                EXPECT_NE(e.path().filename(), "receipt.toml");
    }
}

TEST(LumicastPrepare, IsRegisteredAsAMediaPreparerWithItsProbe) {
    const auto& preparers = TessaryV4::media_preparers();
    const auto it = preparers.find("ironveil.lumicast.prepare");
    // This has to stop the test on failure, since the lines below dereference the iterator.
    ASSERT_NE(it, preparers.end());
    EXPECT_TRUE(bool(it->second.prepare));
    EXPECT_TRUE(bool(it->second.probe));
}

}  // namespace
