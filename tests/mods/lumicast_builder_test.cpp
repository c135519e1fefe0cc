// The dub's voice-pack builder on synthetic discs: the pack it builds, the
// check-only mode, the donor entry cache and its byte cap, and a fixture
// for every failure it reports.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "common/temp_dir.h"
#include "lumicast_fixture.h"

namespace {

using namespace lumicast_test;

// Gives the what() text of a std::exception, or an empty string when f returns normally, so
// comparing with "" asserts success. Something thrown that is not a std::exception passes through
// and fails the test in gtest itself.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Runs the full build first and the check-only call second on the same discs, then compares the
// two: they must report the same recipe hash but different progress texts.
TEST(LumicastBuilder, BuildsThePackTheRecipeDescribesAndChecksTheSameWay) {
    test_common::TempDir dir("lumicast-builder");
    Discs d(dir.path());
    std::vector<std::string> texts;
    // The callback returns true to let the build go on; false would cancel it. Progress values
    // have to stay within 0 and 1, ends included.
    const lc::BuildResult r = lc::build(d.game, d.donor, d.recipe_path, [&](float f, const std::string& t) {
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
        texts.push_back(t);
        return true;
    });
    // The pack is the voices resource followed directly by the attack sectors in raw form, 2352
    // bytes each. That is why later offsets into the attack audio start at kVoicesSize.
    EXPECT_EQ(r.pack.size(), kVoicesSize + kAttackSectors * 2352);
    EXPECT_EQ(sha(r.pack), sha(d.expected_pack()));
    // The hash is taken over the recipe file's bytes as they lie on disk, not over the parsed
    // values, so even a changed comment in the recipe gives a different recipe_sha256.
    std::ifstream in(d.recipe_path, std::ios::binary);
    const Bytes recipe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.recipe_sha256, sha(recipe));
    // The channel next to the replaced one is the game's own.
    EXPECT_TRUE(std::equal(d.attack.begin() + 2352, d.attack.begin() + 2 * 2352,
                           r.pack.begin() + kVoicesSize + 2352));
    // Only the presence of each text is checked, not its order or how often it is reported.
    const std::vector<std::string> wanted = {"Checking supported game images",
                                             "Reading original audio resources",
                                             "Preparing Hero voices",
                                             "Preparing character voices",
                                             "Preparing Boss voices",
                                             "Locating original attack audio",
                                             "Checking original attack audio",
                                             "Preparing attack audio",
                                             "Voice pack prepared"};
    for (const std::string& w : wanted) EXPECT_NE(std::find(texts.begin(), texts.end(), w), texts.end()) << w;

    // The same vector serves both runs. Without clearing it, the "Preparing attack audio" left by
    // the build would fail the last check of this test.
    texts.clear();
    EXPECT_EQ(lc::validate_sources(d.game, d.donor, d.recipe_path,
                                   [&](float, const std::string& t) {
                                       texts.push_back(t);
                                       return true;
                                   }),
              r.recipe_sha256);
    // The check-only mode ends with its own text and says "Checking" where the build says
    // "Preparing". It must never reach the step that encodes the attack audio.
    EXPECT_EQ(texts.back(), "Voice sources verified");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Checking Hero voices"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Preparing attack audio"), texts.end());
}

// Passing nullptr drops the identities the fixture works with. The same images that build in the
// other tests are then refused for their content, before any voice work.
TEST(LumicastBuilder, ShippedIdentitiesRefuseEveryDonorUntilTheReleaseIsKnown) {
    test_common::TempDir dir("lumicast-builder");
    Discs d(dir.path());
    lc::set_disc_identities(nullptr);
    EXPECT_EQ(failure([&] { lc::build(d.game, d.donor, d.recipe_path, {}); }),
              "Unsupported Quorvex USA content; image label alone is insufficient");
}

// The second cue of the entry comes after the donor file's copy of it was
// changed: a cached entry is still the one first read, an evicted one is
// read again and fails its checksum.
TEST(LumicastBuilder, DonorEntriesAreReadOnceWhileTheCacheHoldsThem) {
    // Both passes run the same recipe and the same mid-run change of the donor; only the cache cap
    // differs, so the cap alone decides the outcome.
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "entry cached" : "cache too small");
        test_common::TempDir dir(fits ? "lumicast-cache-fits" : "lumicast-cache-small");
        Discs d(dir.path());
        // The large cap holds both donor entries at once. The small one has room for the bank
        // alone, so the ADX entry cannot still be held once the bank has been read.
        d.ids.donor_cache_bytes = fits ? d.adx1.size() + d.bank.size() : d.bank.size();
        // A copy of the first cue keeps its donor entry, so that entry is needed twice. The new id
        // and target range keep it apart from the first cue, and the new character name gives it a
        // progress text of its own to hook into.
        Table again = d.recipe.cues[0];
        again.str("id", "hero-2").set("target_offset", 1024).str("target_character", "Again");
        // The target checksum must describe the 320 original bytes at the new offset, 1024 to
        // 1343, or the cue would fail on the game side before the cache matters.
        again.str("target_sha256", sha(Bytes(d.voices.begin() + 1024, d.voices.begin() + 1344)));
        // Inserted at index 2, behind the bank cue, so the order of donor reads is ADX entry,
        // bank, ADX entry again. Placed right after the first cue, the small cache would have had
        // no reason to drop the entry.
        d.recipe.cues.insert(d.recipe.cues.begin() + 2, again);
        d.write_recipe();
        Bytes changed = d.adx1;
        // One flipped bit in the last byte leaves the size and the header as they were, so a
        // second read can only be caught by the entry checksum.
        changed.back() ^= 1;
        const auto progress = [&](float, const std::string& t) {
            // This text is reported after the first cue has used the entry and before the new cue
            // fetches it, which is the one moment when the change tells a cached copy from a fresh
            // read.
            if (t == "Checking Again voices") put(d.donor, d.archive_base(0) + kAdx1Offset, changed);
            return true;
        };
        // The check-only call is enough here, since it also reads donor entries and verifies their
        // checksums.
        const std::string error =
            failure([&] { lc::validate_sources(d.game, d.donor, d.recipe_path, progress); });
        EXPECT_EQ(error, fits ? "" : "Donor voice entry checksum failed");
    }
}

TEST(LumicastBuilder, TouchingSamplesAndAFullChannelWindowAreAccepted) {
    test_common::TempDir dir("lumicast-builder");
    Discs d(dir.path());
    // The first two cues already touch at byte 384. The XA window covers the
    // whole channel: 8064 samples with 4064 of silence inserted first.
    d.recipe.cues[2].set("target_replace_first_sample", 0).set("target_replace_end_sample", 8064);
    // The two sectors of the channel hold 2 * 4032 = 8064 samples. With 4064 of them inserted as
    // silence, 8064 - 4064 = 4000 remain for the excerpt.
    d.recipe.cues[2].set("target_samples", 8064).set("target_insert_offset_samples", 4064);
    d.write_recipe();
    const lc::BuildResult r = lc::build(d.game, d.donor, d.recipe_path, {});
    // The attack audio begins at kVoicesSize in the pack. Its first sector covers samples 0 to
    // 4031, all of them before the excerpt's start at 4064, so the sector must decode to pure
    // silence.
    lc::History h;
    lc::XaSector first;
    std::copy_n(r.pack.begin() + kVoicesSize, 2352, first.begin());
    const auto samples = lc::decode_xa_mono(first, h).samples;
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; }));

    // One sample more than the two sectors hold. The end and the sample count move together, so
    // they still agree with each other and only the channel's capacity is exceeded.
    d.recipe.cues[2].set("target_replace_end_sample", 8065).set("target_samples", 8065);
    d.write_recipe();
    EXPECT_EQ(failure([&] { lc::build(d.game, d.donor, d.recipe_path, {}); }),
              "XA replacement exceeds its original cue window");
}

// Tests the size limit from both sides: exactly 1048576 bytes is read, one byte more is refused.
TEST(LumicastBuilder, RecipesUpToOneMebibyteAreRead) {
    test_common::TempDir dir("lumicast-builder");
    Discs d(dir.path());
    // The "#" opens a TOML comment, so the padding that follows adds bytes without changing what
    // the recipe says.
    std::string text = d.recipe.render() + "#";
    text.resize(1048576, 'x');
    std::ofstream(d.recipe_path, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(failure([&] { lc::validate_sources(d.game, d.donor, d.recipe_path, {}); }), "");
    // The extra byte extends the same comment. The text would still parse, so the refusal comes
    // from the size alone.
    std::ofstream(d.recipe_path, std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(failure([&] { lc::validate_sources(d.game, d.donor, d.recipe_path, {}); }),
              "Lumicast recipe exceeds its preparation bound");
}

// One way to make the build fail and the exact message expected for it. The same message may
// appear in several cases, one for each condition that leads to it.
struct FailureCase {
    const char* message;
    // May edit the recipe tables in memory, the image files on disk or the identities. Without a
    // trigger it runs before the build, and the recipe is written out afterwards.
    std::function<void(Discs&)> spoil;
    const char* progress_trigger = nullptr;  // spoil runs when this text is reported
};

// Returns a reference, so chained set and str calls change the recipe in place. Nothing reaches
// the disk until write_recipe runs. Cues 0 and 1 are SPU voices, cue 2 is the XA attack voice.
Table& cue(Discs& d, int i) { return d.recipe.cues[std::size_t(i)]; }
// Index 0 is the voices resource with user-data sectors, index 1 the attack resource with raw
// sectors.
Table& file(Discs& d, int i) { return d.recipe.files[std::size_t(i)]; }

// Table records start at byte 8 and take 8 bytes each, offset first and size second: entry 5 has
// its offset at byte 48 and its size at byte 52. The cases that use this expect errors from behind
// the table fingerprint check, so the donor is written and the identities installed again after
// the edit.
void rewrite_table(Discs& d, int a, std::uint32_t entry, std::uint32_t offset, std::uint32_t size) {
    put32(d.tables[a], 8 + 8 * entry, offset);
    put32(d.tables[a], 12 + 8 * entry, size);
    d.write_donor();
    d.install();
}

TEST(LumicastBuilder, EveryFailureHasAFixture) {
    // As long as a real SHA-256 in hex, so the cases using it are refused because the digest
    // differs from the data.
    const std::string bad = std::string(64, '0');
    // Each case breaks one rule and repairs whatever an earlier check would trip over, such as a
    // resource checksum. Where a limit is tested, the value often lies just past it, as with
    // gain_q16 262145 or fade_ms 1001.
    const FailureCase cases[] = {
        {"Select the original Ironveil disc and a supported Quorvex USA ISO",
         [](Discs& d) { fs::remove(d.game); }},
        {"Select the original Ironveil disc and a supported Quorvex USA ISO",
         [](Discs& d) { fs::remove(d.donor); }},
        {"Lumicast recipe is missing; reinstall the mod", [](Discs& d) { fs::remove(d.recipe_path); }},
        {"Negative audio recipe extent", [](Discs& d) { d.recipe.top.set("format_version", -1); }},
        {"Unsupported Lumicast recipe version", [](Discs& d) { d.recipe.top.set("format_version", 3); }},
        {"Unsupported Lumicast recipe version",
         [](Discs& d) { d.recipe.top.str("codec", "kz-float-audio"); }},
        {"Unsupported game image size",
         [](Discs& d) { fs::resize_file(d.game, d.ids.game_image_bytes + 1); }},
        {"Unsupported game image size",
         [](Discs& d) { fs::resize_file(d.donor, d.ids.donor_image_bytes - 2048); }},
        {"Unsupported Quorvex USA content; image label alone is insufficient",
         [](Discs& d) { put(d.donor, 16 * 2048 + 40, Bytes{'X'}); }},
        {"Quorvex archive table fingerprint does not match the supported release",
         [](Discs& d) { put(d.donor, d.archive_base(1) + 3, Bytes{7}); }},
        {"Unsupported Lumicast resource count", [](Discs& d) { d.recipe.files.clear(); }},
        {"Unsupported Lumicast resource count",
         [](Discs& d) {
             // The added resources get distinct ids, because a repeated id is refused with another
             // message.
             for (int i = 0; i < 7; ++i)
                 d.recipe.files.push_back(Table{d.recipe.files[0]}.str("id", "x" + std::to_string(i)));
         }},
        {"Unsupported original audio resource layout",
         [](Discs& d) { file(d, 0).str("layout", "disc_mode1"); }},
        {"Unsupported original audio resource layout",
         [](Discs& d) { d.recipe.top.set("format_version", 1); }},
        {"Invalid target file layout", [](Discs& d) { file(d, 0).set("size", 0); }},
        {"Invalid target file layout", [](Discs& d) { file(d, 1).str("id", "voices"); }},
        {"Invalid target file layout", [](Discs& d) { file(d, 1).set("size", 134217728 - 5096 + 2352); }},
        {"Original resource exceeds disc geometry", [](Discs& d) { file(d, 0).set("lba", 67522); }},
        {"Original resource exceeds disc geometry", [](Discs& d) { file(d, 0).set("lba", 67520); }},
        {"Original resource exceeds disc geometry", [](Discs& d) { file(d, 1).set("size", 4 * 2352 - 1); }},
        {"Expected original Form1 resource sector", [](Discs& d) { file(d, 0).set("lba", kAttackLba); }},
        {"Expected original Form1 resource sector", [](Discs& d) { file(d, 0).set("lba", 5); }},
        {"Original Ironveil resource checksum failed", [](Discs& d) { file(d, 0).set("size", 5095); }},
        {"Unsupported Lumicast cue count", [](Discs& d) { d.recipe.cues.clear(); }},
        {"Unsupported Lumicast cue count",
         [](Discs& d) {
             while (d.recipe.cues.size() <= 1024) d.recipe.cues.push_back(d.recipe.cues[0]);
         }},
        {"Unknown target audio file", [](Discs& d) { cue(d, 0).str("target_file", "music"); }},
        {"Unsupported target audio encoding", [](Discs& d) { cue(d, 0).str("target_kind", "pcm"); }},
        {"Unsupported target audio encoding",
         [](Discs& d) {
             // Format version 1 does not accept the raw-sector resource, as an earlier case shows.
             // It is removed and its cue pointed at the voices, so the refusal comes from the
             // cue's XA encoding and not from the file layout.
             d.recipe.top.set("format_version", 1);
             d.recipe.files.pop_back();
             cue(d, 2).str("target_file", "voices");
         }},
        {"SPU voices require an original user-data resource",
         [](Discs& d) { cue(d, 0).str("target_file", "attack"); }},
        {"Target audio sample exceeds its file", [](Discs& d) { cue(d, 0).set("target_offset", 5097); }},
        {"Target audio sample exceeds its file",
         [](Discs& d) { cue(d, 0).set("target_offset", 5096 - 304); }},
        {"Invalid original ADPCM sample length", [](Discs& d) { cue(d, 0).set("target_size", 24); }},
        {"Invalid original ADPCM sample length", [](Discs& d) { cue(d, 0).set("target_size", 0); }},
        {"Two Lumicast cues overlap", [](Discs& d) { cue(d, 1).set("target_offset", 368); }},
        {"XA voices require an original raw-sector resource",
         [](Discs& d) { cue(d, 2).str("target_file", "voices"); }},
        {"Unsupported XA channel identity", [](Discs& d) { cue(d, 2).set("target_channel", 32); }},
        {"Unsupported XA channel identity", [](Discs& d) { cue(d, 2).set("target_xa_file", 256); }},
        {"Unsupported XA channel identity", [](Discs& d) { cue(d, 2).set("target_coding", 1); }},
        {"Two Lumicast cues replace one XA channel",
         [](Discs& d) { d.recipe.cues.push_back(d.recipe.cues[2]); }},
        {"Original XA channel changes encoding",
         [](Discs& d) {
             // Bytes 19 and 23 are the coding byte and its copy in the subheader. Both change,
             // since a differing copy would be refused for another reason. Sector 2 is the next
             // one of the cue's channel, so the channel now starts with coding 0 and goes on with
             // coding 4.
             d.attack[2 * 2352 + 19] = d.attack[2 * 2352 + 23] = 4;
             put(d.game, kAttackLba * 2352, d.attack);
             // The resource checksum has to follow the edit, or it would fail before the channel
             // is examined.
             file(d, 1).str("sha256", sha(d.attack));
         }},
        {"Original XA channel exceeds its preparation bound",
         [](Discs& d) {
             // Repeating the first attack sector 1025 times puts them all in the cue's own
             // channel, so the channel's length is what exceeds the bound.
             Bytes many;
             for (int k = 0; k < 1025; ++k)
                 many.insert(many.end(), d.attack.begin(), d.attack.begin() + 2352);
             // Written to a separate place in the image; the resource's lba, size and checksum are
             // then moved there so the earlier checks pass.
             put(d.game, 10000 * 2352, many);
             file(d, 1).set("lba", 10000).set("size", 1025 * 2352).str("sha256", sha(many));
         }},
        {"Original XA channel sector count changed",
         [](Discs& d) { cue(d, 2).set("target_sector_count", 3); }},
        {"Original XA channel sector count changed", [](Discs& d) { cue(d, 2).set("target_channel", 9); }},
        {"XA replacement exceeds its original cue window",
         [](Discs& d) { cue(d, 2).set("target_samples", 3999); }},
        {"XA replacement exceeds its original cue window",
         [](Discs& d) { cue(d, 2).set("target_replace_end_sample", 1000).set("target_samples", 0); }},
        {"XA cue rate does not match its original channel",
         [](Discs& d) { cue(d, 2).set("target_rate_numerator", 18900); }},
        {"XA cue rate does not match its original channel",
         [](Discs& d) { cue(d, 2).set("target_rate_denominator", 2); }},
        {"Original voice cue checksum failed", [bad](Discs& d) { cue(d, 0).str("target_sha256", bad); }},
        {"Original voice cue checksum failed", [bad](Discs& d) { cue(d, 2).str("target_sha256", bad); }},
        {"Unknown donor archive entry", [](Discs& d) { cue(d, 0).set("archive", 3); }},
        {"Unknown donor archive entry", [](Discs& d) { cue(d, 0).set("entry", 3399); }},
        {"Donor archive entry exceeds its archive",
         [](Discs& d) { rewrite_table(d, 0, 5, 0x57249800u - 16, 17); }},
        {"Donor archive entry exceeds its archive", [](Discs& d) { rewrite_table(d, 0, 5, 0x57249801u, 0); }},
        {"Audio resource exceeds its preparation bound",
         [](Discs& d) { rewrite_table(d, 0, 5, 0, 134217729); }},
        {"Audio source extent is outside the image",
         [](Discs& d) {
             // The archive is declared as large as the whole image. Otherwise this far offset
             // would already be refused for exceeding its archive, and the image bound would not
             // be reached.
             d.ids.archives[1].bytes = d.ids.donor_image_bytes;
             rewrite_table(d, 1, 100, 0x7FFFFFF0u, 0x100);
         }},
        {"Cannot read audio source", [](Discs& d) { fs::resize_file(d.donor, 4096); },
         "Preparing Hero voices"},
        {"Donor voice entry checksum failed", [bad](Discs& d) { cue(d, 1).str("entry_sha256", bad); }},
        {"Unsupported donor codec", [](Discs& d) { cue(d, 0).str("source_codec", "vag"); }},
        {"Audio sample is outside its bank", [](Discs& d) { cue(d, 1).set("source_offset", 1024 - 479); }},
        {"Donor short-sample checksum failed", [bad](Discs& d) { cue(d, 1).str("source_sha256", bad); }},
        {"Invalid SPU sample extent/rate",
         [](Discs& d) { cue(d, 1).set("source_rate", 4294967296 + 11025); }},
        {"Invalid ADX header", [](Discs& d) { cue(d, 1).str("source_codec", "adx"); }},
        {"Audible voice capacity exceeds original extent",
         [](Discs& d) { cue(d, 0).set("target_samples", 561); }},
        {"Unsupported target voice pitch",
         [](Discs& d) { cue(d, 0).set("target_rate_numerator", 4294967296); }},
        {"Unsupported target voice pitch", [](Discs& d) { cue(d, 0).set("target_rate_denominator", 65537); }},
        {"Invalid Lumicast edit bounds", [](Discs& d) { cue(d, 0).set("end_sample", 1201); }},
        {"Invalid Lumicast edit bounds", [](Discs& d) { cue(d, 0).set("first_sample", 600); }},
        {"Invalid Lumicast edit bounds", [](Discs& d) { cue(d, 0).set("gain_q16", 262145); }},
        {"Invalid Lumicast edit bounds", [](Discs& d) { cue(d, 0).set("fade_ms", 1001); }},
        {"Invalid attack voice insertion offset",
         [](Discs& d) { cue(d, 0).set("target_insert_offset_samples", 1); }},
        {"Invalid attack voice insertion offset",
         [](Discs& d) { cue(d, 2).set("target_insert_offset_samples", -1); }},
        {"Invalid attack voice insertion offset",
         [](Discs& d) { cue(d, 2).set("target_insert_offset_samples", 4001); }},
        {"Donor excerpt exceeds the original playback slot",
         [](Discs& d) { cue(d, 2).set("target_insert_offset_samples", 851); }},
        {"Invalid audio edit recipe", [](Discs& d) { cue(d, 0).set("target_rate_denominator", 0); }},
        {"Preparation canceled.", [](Discs&) {}, "Preparing Boss voices"},
    };
    // Numbers the cases, both for the trace and for a temporary directory of their own. The trace
    // reads n before the directory name increments it, so the two agree.
    int n = 0;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n << ": " << c.message);
        test_common::TempDir dir("lumicast-failure-" + std::to_string(n++));
        Discs d(dir.path());
        // Stays empty for cases without a trigger; the build accepts an empty callback.
        lc::Progress progress;
        if (c.progress_trigger) {
            progress = [&](float, const std::string& t) {
                if (t != c.progress_trigger) return true;
                // Spoils the disc in the middle of the build. Shrinking the donor beforehand would
                // be caught by the image size check, so a failing read can only be provoked after
                // that check has passed.
                c.spoil(d);
                // Returns false, which cancels, only for the cancel case. The message is wrapped
                // in std::string because comparing two const char pointers would compare
                // addresses.
                return std::string(c.message) != "Preparation canceled.";
            };
        } else {
            c.spoil(d);
            // The case that deletes the recipe relies on this test: writing it again would bring
            // the file back.
            if (fs::exists(d.recipe_path)) d.write_recipe();
        }
        EXPECT_EQ(failure([&] { lc::build(d.game, d.donor, d.recipe_path, progress); }), c.message);
    }
}

// Checks only that the message names the offending key, because the wording belongs to the TOML
// library.
TEST(LumicastBuilder, RecipeShapeErrorsAreTheTomlLibrarysOwn) {
    test_common::TempDir dir("lumicast-builder");
    Discs d(dir.path());
    d.recipe.top.erase("codec");
    d.write_recipe();
    EXPECT_NE(failure([&] { lc::build(d.game, d.donor, d.recipe_path, {}); }).find("codec"),
              std::string::npos);
    // The codec is restored first; a recipe still missing it would fail there and never show the
    // wrong type of gain_q16.
    d.recipe.top.str("codec", "kz-integer-audio-1");
    cue(d, 0).str("gain_q16", "loud");
    d.write_recipe();
    const std::string wrong_type = failure([&] { lc::build(d.game, d.donor, d.recipe_path, {}); });
    EXPECT_NE(wrong_type.find("gain_q16"), std::string::npos) << wrong_type;

    // Cancelling at the first report opens nothing: not even a missing
    // game image is noticed.
    fs::remove(d.game);
    // The recipe on disk still holds the wrong type from above, and the game image is gone.
    // Getting the cancel message shows that the first report comes before either is looked at.
    EXPECT_EQ(failure([&] {
                  lc::build(d.game, d.donor, d.recipe_path, [](float, const std::string&) { return false; });
              }),
              "Preparation canceled.");
}

}  // namespace
