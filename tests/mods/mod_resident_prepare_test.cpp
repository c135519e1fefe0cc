// Resident pack preparation over a made disc (the cache folder, the
// outcomes and their counters, verification against the disc, builds with
// digests and derived blobs), pruning of the cache, and the status and
// event reports.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/psx_sha256.h"
#include "common/temp_dir.h"
#include "core/core_debug_hooks.h"
#include "core/guest_runner.h"
#include "disc_writer.h"
#include "mod_disc_test_util.h"
#include "mods/mod_commands.h"
#include "mods/mod_resident_detail.h"
#include "mods/mod_resident_status.h"

namespace {

namespace fs = std::filesystem;
namespace rd = TessaryV4::mod_resident_detail;
namespace detail = TessaryV4::mod_runtime_detail;
using Bytes = std::vector<std::uint8_t>;
using mod_disc_test::pattern;

// Takes a snapshot of the whole counter table and searches it for the name. A name that is not in
// the snapshot reads as 0, so a counter that has not been counted yet still gives a correct
// difference in Counters.
std::uint64_t counter(const char *name) {
    const char *names[256];
    std::uint64_t counts[256], last[256], overflow = 0;
    const std::uint64_t n = psx_mod_counters_snapshot(names, counts, last, 256, &overflow);
    // Both bounds are needed: n stops the loop at the filled entries, and 256 keeps it inside the
    // arrays should the returned count be larger than the room that was offered.
    for (std::uint64_t i = 0; i < n && i < 256; ++i)
        if (std::string(names[i]) == name) return counts[i];
    return 0;
}

// Counter growth across one step.
struct Counters {
    // The growth constants below are written column by column in this order, so a name added or
    // moved here changes what they mean. The count of 6 is repeated in the array and both loops.
    static constexpr const char *kNames[] = {"resident.invalid_spec",       "resident.prepared",
                                             "resident.verified",           "resident.cache_rejected",
                                             "resident.cache_write_failed", "resident.prepare_failed"};
    std::uint64_t before[6];
    // The baseline is taken on construction, so the object has to be made directly before the step
    // it measures. Reading the growth does not move the baseline.
    Counters() {
        for (int i = 0; i < 6; ++i) before[i] = counter(kNames[i]);
    }
    // The growth of each counter, in the order of kNames.
    std::vector<std::uint64_t> grown() const {
        std::vector<std::uint64_t> g;
        for (int i = 0; i < 6; ++i) g.push_back(counter(kNames[i]) - before[i]);
        return g;
    }
};

using Growth = std::vector<std::uint64_t>;
// One column for each name in kNames. Comparing whole vectors also proves that the columns holding
// 0 did not move. Two outcomes raise two counters: kRebuilt is a rejected cache file followed by a
// fresh build, and kMemoryOnly is a build whose cache write failed.
const Growth kPrepared{0, 1, 0, 0, 0, 0}, kVerified{0, 0, 1, 0, 0, 0}, kRebuilt{0, 1, 0, 1, 0, 0},
    kMemoryOnly{0, 1, 0, 0, 1, 0}, kFailed{0, 0, 0, 0, 0, 1}, kRefused{1, 0, 0, 0, 0, 0};

// Gives null when no record has this title and format. The tests look the record up again after
// each prepare instead of keeping the pointer, since it refers into the list that prepare works
// on.
const rd::Record *record(const std::string &title, const std::string &format) {
    for (const rd::Record &r : rd::records())
        if (r.title == title && r.format == format) return &r;
    return nullptr;
}

// The declaration order matters: cache is initialized from tmp, so tmp has to come first. SetUp
// points spec at the files array of the same fixture, which keeps the description valid for the
// whole test.
struct ResidentPrepare : ::testing::Test {
    test_common::TempDir tmp{"resident-prepare"};
    fs::path cache = tmp.path() / "cache";
    // A size of 0 and a null digest state no expectation, so packs built from this description
    // never count their files as stock.
    PSXResidentSpecFile files[2] = {{"FILE.BIN", 0, nullptr}, {"DATA/TWO.BIN", 0, nullptr}};
    PSXResidentSpec spec{};

    // Counters, disc state, records and the environment are shared by the whole process, so each
    // is put into a known state before a test. The cache variable leads into the temporary folder,
    // but that folder is not created here, which lets tests check that prepare did not create it.
    void SetUp() override {
        mod_runtime_reset_counters();  // other tests may have filled the table
        mod_disc_test::reset_disc_state();
        rd::records().clear();
        ::setenv("PSX_RESIDENT_CACHE", cache.c_str(), 1);
        spec.struct_size = sizeof spec;
        spec.title = "mod_x";
        spec.format = "sectors";
        spec.files = files;
        spec.file_count = 2;
        // The fingerprint must be the same text that pack_path uses, or the tests would look for
        // the pack under another key.
        use_disc(make_disc("game", false), "fp-1");
    }
    // Records own their packs, so clearing the list also frees what the test prepared and leaves
    // an empty list for tests that follow.
    void TearDown() override {
        ::unsetenv("PSX_RESIDENT_CACHE");
        rd::records().clear();
        mod_disc_test::reset_disc_state();
    }

    // FILE.BIN (5000 bytes) and DATA/TWO.BIN (100 bytes); `shifted` puts a
    // file of three sectors before them, so both move.
    std::string make_disc(const char *name, bool shifted) {
        mkdisc::DiscSpec d;
        // 6000 bytes need three sectors of 2048 bytes, as two hold only 4096. The files after it
        // therefore start 3 sectors later than on the unshifted disc.
        if (shifted) d.files.push_back({"AAA.BIN", pattern(6000, 9)});
        d.files.push_back({"FILE.BIN", pattern(5000, 1)});
        d.files.push_back({"DATA/TWO.BIN", pattern(100, 2)});
        mkdisc::WrittenDisc disc;
        std::string error;
        // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(mkdisc::write_disc(d, (tmp.path() / name).string(), disc, error)) << error;
        return disc.cue_path;
    }
    // Stands in for starting the runtime with a disc and a plan. The plan is replaced as a whole,
    // so nothing of an earlier disc's plan remains, and the index is built only after that. An
    // empty fingerprint makes prepare act as if there were no mod plan.
    static void use_disc(const std::string &cue, const std::string &fingerprint) {
        detail::RuntimeMods &mods = detail::state();
        mods.plan = TessaryV4::ModResolution{};
        mods.plan.ok = true;
        mods.plan.fingerprint = fingerprint;
        detail::build_disc_index(mods);
        mods.initialized = true;
        mods.stock_disc_path = cue;
    }
    // Computes where the pack of the current description belongs: a folder for the title, then a
    // file named by format and key. The key is taken from spec at the time of the call, so later
    // changes to spec may give another path.
    fs::path pack_path() const {
        return cache / "mod_x" / rd::cache_file_name("sectors", rd::cache_key(spec, "fp-1"));
    }
    // SHA-256 of FILE.BIN's three whole sectors as the disc holds them.
    static std::string file_digest() {
        Bytes sectors = pattern(5000, 1);
        // The 5000 bytes fill two sectors and part of a third, so 1144 zero bytes are added to
        // reach 3 * 2048 = 6144. The digest covers that padding too.
        sectors.resize(6144, 0);
        std::uint8_t d[32];
        rd::sha(d, sectors.data(), sectors.size());
        return psx_sha256_hex(d);
    }
};

// Each entry starts as a copy of the valid description and has one property broken, so a refusal
// can be traced to that property. A refusal returns null and raises only resident.invalid_spec.
TEST_F(ResidentPrepare, RefusedDescriptionsTouchNothingButTheirCounter) {
    const PSXResidentSpecFile no_path[1] = {{"", 0, nullptr}};
    const PSXResidentSpecFile short_digest[1] = {{"FILE.BIN", 0, "abc"}};
    std::vector<PSXResidentSpec> bad(10, spec);
    // The struct holds pointers, so its size is a multiple of their alignment and can never be the
    // odd number 71.
    bad[0].struct_size = 71;
    // Title and format become folder and file names in the cache, which is why characters such as
    // the dot, the backslash and the space are refused in them.
    bad[1].title = "a.b";
    bad[2].title = "a\\b";
    bad[3].title = "";
    bad[4].format = "a b";
    bad[5].files = nullptr;
    bad[6].file_count = 0;
    // The flag takes 0 or 1, and other values are refused instead of being read as true.
    bad[7].strict = 2;
    bad[8].files = no_path;
    // The count is lowered along with the array, which has one element, so that the empty path is
    // the only thing wrong.
    bad[8].file_count = 1;
    bad[9].files = short_digest;
    bad[9].file_count = 1;
    for (const PSXResidentSpec &s : bad) {
        Counters c;
        EXPECT_EQ(psx_resident_prepare(&s), nullptr);
        EXPECT_EQ(c.grown(), kRefused);
    }
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    char json[64];
    // A refused description leaves no record, unlike a failed build, which can be looked up with
    // its error text.
    ASSERT_EQ(psx_resident_status_json(json, sizeof json), 1);
    EXPECT_STREQ(json, "[]");
    EXPECT_FALSE(fs::exists(cache));
}

// Runs the same description four times: built, verified, rebuilt after damage, verified again.
// Each run gets its own Counters so that the growth of one step does not leak into the next.
TEST_F(ResidentPrepare, APublishedPackIsVerifiedNextTimeAndRebuiltWhenDamaged) {
    Counters first;
    const PSXResidentPack *pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr) << record("mod_x", "sectors")->error;
    EXPECT_EQ(first.grown(), kPrepared);
    EXPECT_EQ(record("mod_x", "sectors")->state, "prepared");
    EXPECT_EQ(record("mod_x", "sectors")->path, pack_path().string());
    ASSERT_TRUE(fs::is_regular_file(pack_path()));
    // The mask is octal 0077. A folder with mode 0700 leaves nothing under it, while 0750 would
    // leave 0050 and fail.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(cache / "mod_x").permissions() & others, fs::perms::none) << "made for this user only";
    const std::string name = pack_path().filename().string();
    EXPECT_EQ(name.substr(0, 8), "sectors-");
    // The name is "sectors-" with 8 characters, a key of 32 and ".pack" with 5, which makes 45.
    EXPECT_EQ(name.size(), 8u + 32 + 5);
    EXPECT_EQ(psx_resident_file_count(pack), 2u);
    std::uint32_t size = 0, padded = 0;
    const std::uint8_t *bytes = psx_resident_file(pack, 0, &size, &padded);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 5000u);
    // The size is the file's own length, while the padded size counts whole sectors, here 3 *
    // 2048.
    EXPECT_EQ(padded, 6144u);
    EXPECT_EQ(Bytes(bytes, bytes + 5000), pattern(5000, 1));
    EXPECT_EQ(psx_resident_modified_files(pack), 2u) << "no expected digests: never stock";
    const std::uint32_t lba = psx_resident_file_lba(pack, 0);

    Counters second;
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(second.grown(), kVerified);
    EXPECT_EQ(record("mod_x", "sectors")->state, "verified");
    EXPECT_EQ(psx_resident_file_lba(pack, 0), lba);
    // Two sectors past the start of the file is byte 2 * 2048 = 4096, and the 2048 bytes asked for
    // end exactly at the padded size of 6144. Comparing pointers shows that the lookup answers
    // from the pack's own bytes.
    EXPECT_EQ(psx_resident_find_lba(pack, lba + 2, 2048, nullptr),
              psx_resident_file(pack, 0, nullptr, nullptr) + 4096);

    // One byte of FILE.BIN's sectors flipped in the cached file.
    {
        // Opening for both reading and writing keeps the existing content and length. The
        // enclosing block closes the stream, so the change has reached the file before the next
        // prepare reads it.
        std::fstream f(pack_path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(-200, std::ios::end);
        char c;
        f.read(&c, 1);
        // The read moved the position on by one, and a file stream needs a seek between reading
        // and writing anyway. Without it the flipped byte would not go back to its own place.
        f.seekp(-200, std::ios::end);
        // Flipping a bit changes the byte whatever its value was, so the damage is certain.
        c = char(c ^ 0x10);
        f.write(&c, 1);
    }
    Counters third;
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(third.grown(), kRebuilt);
    EXPECT_EQ(record("mod_x", "sectors")->state, "prepared");
    Counters fourth;
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(fourth.grown(), kVerified) << "the rebuilt file is sound again";
}

// Description and fingerprint stay the same, so the key still leads to the earlier file. The
// growth of kRebuilt shows that this file was found and then rejected because the disc no longer
// matches it.
TEST_F(ResidentPrepare, AFileThatMovedOnTheDiscMakesTheCachedPackStale) {
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    const std::uint32_t lba = psx_resident_file_lba(record("mod_x", "sectors")->pack.get(), 0);
    use_disc(make_disc("moved", true), "fp-1");
    Counters c;
    const PSXResidentPack *pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(c.grown(), kRebuilt);
    EXPECT_EQ(psx_resident_file_lba(pack, 0), lba + 3);
}

// With an empty fingerprint nothing is stored, so the second round builds again where a cached
// pack would have been verified. The second half has a plan but a cache that cannot be written,
// and the caller still gets a pack.
TEST_F(ResidentPrepare, WithoutAPlanOrACacheThePackLivesInMemory) {
    use_disc(make_disc("game2", false), "");
    for (int i = 0; i < 2; ++i) {
        Counters c;
        ASSERT_NE(psx_resident_prepare(&spec), nullptr);
        EXPECT_EQ(c.grown(), kPrepared);
        EXPECT_EQ(record("mod_x", "sectors")->state, "prepared (uncached: no mod plan)");
        EXPECT_TRUE(record("mod_x", "sectors")->path.empty());
    }
    EXPECT_FALSE(fs::exists(cache));

    // The title's cache folder is a regular file: the cache cannot be used.
    use_disc(make_disc("game3", false), "fp-1");
    fs::create_directories(cache);
    // The temporary stream closes at the end of the statement, so the file that blocks the title's
    // folder exists before prepare runs.
    std::ofstream(cache / "mod_x") << "x";
    Counters c;
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(c.grown(), kMemoryOnly);
    const std::string state = record("mod_x", "sectors")->state;
    // A reverse search limited to position 0 tests for a prefix. The reason between the prefix and
    // the closing bracket is left open.
    EXPECT_EQ(state.rfind("prepared (memory only: ", 0), 0u) << state;
    EXPECT_EQ(state.back(), ')');
}

TEST_F(ResidentPrepare, WithoutTheVariableThePerUserCacheFolderHoldsThePacks) {
    ::unsetenv("PSX_RESIDENT_CACHE");
    const char *saved = std::getenv("XDG_CACHE_HOME");
    // The text is copied before the variable is set, because setting it may invalidate the pointer
    // from getenv. The pointer itself then only tells an unset variable from an empty one.
    const std::string old = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", (tmp.path() / "xdg").c_str(), 1);
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record("mod_x", "sectors")->state, "prepared");
    // Under the per-user folder the path gains a level on each side of the title, so only the file
    // name is taken from pack_path.
    EXPECT_TRUE(
        fs::is_regular_file(tmp.path() / "xdg" / "tessary" / "mod_x" / "seamless" / pack_path().filename()));
    if (saved)
        ::setenv("XDG_CACHE_HOME", old.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(ResidentPrepare, ExpectedDigestsDecideStockAndStrictness) {
    const std::string digest = file_digest();
    // The size is that of the file, 5000, while the digest is that of the padded sectors. The
    // description keeps a plain pointer to the digest text, so the string has to outlive every
    // prepare that uses it.
    PSXResidentSpecFile one[1] = {{"FILE.BIN", 5000, digest.c_str()}};
    spec.files = one;
    spec.file_count = 1;
    const PSXResidentPack *pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr) << record("mod_x", "sectors")->error;
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 1u);
    EXPECT_EQ(psx_resident_modified_files(pack), 0u);

    // The description points at this array, so the change is seen by the next prepare without
    // setting spec.files again.
    one[0].expected_size = 4999;  // right digest, wrong size
    pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 0u);
    // The mismatch that only cleared the stock mark before now makes the whole preparation fail.
    spec.strict = 1;
    Counters c;
    EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(c.grown(), kFailed);
    EXPECT_EQ(record("mod_x", "sectors")->state, "failed");
    EXPECT_EQ(record("mod_x", "sectors")->error, "FILE.BIN: differs from the original disc");
    // The pack of the earlier successful run must not stay in the record as if it were current.
    EXPECT_EQ(record("mod_x", "sectors")->pack, nullptr);
}

// A derive callback that tests can steer: an answer of 0 reports failure, and name_file_offset
// makes the emitted blob claim another file than the one being built. The object reaches the
// static function through the user pointer.
struct Deriver {
    int answer = 1;
    std::uint32_t name_file_offset = 0;
    static int derive(PSXResidentSink *sink, std::uint32_t file, const std::uint8_t *bytes,
                      std::uint32_t padded, std::uint32_t stock, void *user) {
        auto *self = static_cast<Deriver *>(user);
        const std::uint8_t tag[16] = {'t', 'a', 'g'};
        // The first 16 bytes of each file, reversed.
        std::uint8_t out[16];
        // Element 0 receives byte 15 of the file, which the test checks later. Sixteen bytes are
        // there to read because the data is padded to at least one sector.
        for (int i = 0; i < 16; ++i) out[i] = bytes[15 - i];
        // The id is 100 plus the file number, so the blob of file 1 has id 101 and cannot be
        // confused with that of file 0.
        psx_resident_emit(sink, file + self->name_file_offset, int32_t(100 + file), tag, out, 16);
        return self->answer;
    }
};

TEST_F(ResidentPrepare, DerivedBlobsBelongToTheFileBeingBuilt) {
    Deriver d;
    spec.derive = Deriver::derive;
    spec.user = &d;
    const PSXResidentPack *pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr) << record("mod_x", "sectors")->error;
    ASSERT_EQ(psx_resident_derived_count(pack), 2u);
    // The starting 9 is no valid file number here, so a call that failed to fill it in would show.
    std::uint32_t file = 9, size = 0;
    int32_t id = 0;
    std::uint8_t tag[16] = {};
    const std::uint8_t *blob = psx_resident_derived(pack, 1, &file, &id, tag, &size);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(id, 101);
    EXPECT_EQ(tag[2], 'g');
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(blob[0], pattern(100, 2)[15]);
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record("mod_x", "sectors")->state, "verified") << "derived blobs survive the cache";
    EXPECT_EQ(psx_resident_derived_count(record("mod_x", "sectors")->pack.get()), 2u);

    // Another format has its own record and cache file, so derive has to run again instead of the
    // stored "sectors" pack being verified.
    spec.format = "other";
    d.answer = 0;
    EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record("mod_x", "other")->error, "FILE.BIN: derive failed");
    d.answer = 1;
    // While file 0 is built the blob names file 1. That file exists in the description and derive
    // reports success, yet the blob is refused because it does not belong to the file in progress.
    d.name_file_offset = 1;
    EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(record("mod_x", "other")->error, "FILE.BIN: derived blob names another file");
}

TEST(ResidentKey, EveryTextAndLimitOfTheDescriptionCounts) {
    PSXResidentSpecFile f[1] = {{"FILE.BIN", 0, nullptr}};
    PSXResidentSpec a{};
    a.struct_size = sizeof a;
    a.title = "t";
    a.format = "f";
    a.files = f;
    a.file_count = 1;
    PSXResidentSpec b = a;
    b.max_file_bytes = 737280000;
    EXPECT_NE(rd::cache_key(a, "fp"), rd::cache_key(b, "fp")) << "0 stays 0 in the key";
    EXPECT_NE(rd::cache_key(a, "fp"), rd::cache_key(a, "fq"));
    EXPECT_EQ(rd::cache_key(a, "fp"), rd::cache_key(a, "fp"));
    PSXResidentSpecFile g[1] = {{"FILE.BIN", 0, ""}};
    // Starting again from a drops the changed limit, so the digest is the only difference left
    // between the two.
    b = a;
    b.files = g;
    // A null digest and an empty one feed the same text.
    EXPECT_EQ(rd::cache_key(a, "fp"), rd::cache_key(b, "fp"));
}

struct ResidentPrune : ::testing::Test {
    test_common::TempDir tmp{"resident-prune"};
    fs::path file(const std::string &name, int age_minutes) {
        const fs::path p = tmp.path() / name;
        std::ofstream(p) << "x";
        // The age is set explicitly because files written moments apart have almost equal times,
        // and pruning has to order them. This comes after the write, which would set the time
        // anew.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(age_minutes));
        return p;
    }
    // A name part with the length of a real key, 32 equal characters.
    static std::string hex(char c) { return std::string(32, c); }
};

TEST_F(ResidentPrune, KeepsTheNewestPacksOfExactlyThisFormat) {
    const fs::path target = file("A-" + hex('0') + ".pack", 100);  // the oldest, never a candidate
    std::vector<fs::path> others;
    // The candidates are 10, 20, 30, 40 and 50 minutes old. Keeping three leaves those of 10 to 30
    // minutes, at indexes 0 to 2.
    for (int i = 1; i <= 5; ++i) others.push_back(file("A-" + hex(char('0' + i)) + ".pack", i * 10));
    // Each name misses the pattern in one respect: a longer format that also begins with "A-", an
    // upper case extension, another format, a further suffix, an upper case digit, a short key. At
    // 500 minutes they would be the first to go if they matched.
    const fs::path left_alone[] = {
        file("A-B-" + hex('a') + ".pack", 500), file("A-" + hex('b') + ".PACK", 500),
        file("B-" + hex('c') + ".pack", 500),   file("A-" + hex('d') + ".pack.tmp", 500),
        file("A-" + hex('E') + ".pack", 500),   file("A-short.pack", 500)};
    rd::prune(target, "A", 3);
    EXPECT_TRUE(fs::exists(target));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(others[i]), i < 3) << others[i];
    for (const fs::path &p : left_alone) EXPECT_TRUE(fs::exists(p)) << p;
    rd::prune(target, "A", 3);
    EXPECT_TRUE(fs::exists(others[2])) << "three or fewer: nothing goes";
    // The folder does not exist, and the call has to return without throwing.
    rd::prune(tmp.path() / "missing" / "A-x.pack", "A", 0);
}

TEST(ResidentReports, StatusListsEveryRecordWithEscapedTexts) {
    rd::records().clear();
    rd::Record failed;
    failed.title = "q\"b\\n\n";
    failed.format = "f";
    failed.state = "failed";
    failed.error = "x: derive failed";
    // 2.25 is exact in binary and lies halfway between two one-digit results, so it is rounded to
    // the even digit and printed as 2.2.
    failed.ms = 2.25;
    rd::records().push_back(std::move(failed));
    rd::Record ok;
    ok.title = "t";
    ok.format = "g";
    ok.state = "prepared";
    ok.path = "/c/t/g.pack";
    ok.pack = std::make_unique<PSXResidentPack>();
    ok.pack->files.resize(3);
    // One of the three files is stock, so the report counts 2 as modified.
    ok.pack->files[1].stock = 1;
    ok.pack->derived.resize(1);
    ok.pack->blobs.resize(2);
    ok.pack->data.resize(4112);
    TessaryV4::mod_resident_detail::index_lba(*ok.pack);
    rd::records().push_back(std::move(ok));
    const std::string want =
        "[{\"title\":\"q\\\"b\\\\n\\u000a\",\"format\":\"f\",\"state\":\"failed\",\"error\":\"x: derive "
        "failed\","
        "\"path\":\"\",\"files\":0,\"modified\":0,\"derived\":0,\"blobs\":0,\"bytes\":0,\"ms\":2.2},"
        "{\"title\":\"t\",\"format\":\"g\",\"state\":\"prepared\",\"error\":\"\",\"path\":\"/c/t/g.pack\","
        "\"files\":3,\"modified\":2,\"derived\":1,\"blobs\":2,\"bytes\":4112,\"ms\":0.0}]";
    // The extra byte is for the terminating zero. The smaller buffer below lacks only that byte
    // and must be refused.
    std::vector<char> buf(want.size() + 1, '#');
    ASSERT_EQ(psx_resident_status_json(buf.data(), buf.size()), 1);
    EXPECT_EQ(std::string(buf.data()), want);
    std::vector<char> small(want.size(), '#');
    EXPECT_EQ(psx_resident_status_json(small.data(), small.size()), 0);
    EXPECT_EQ(small[0], '#') << "untouched when it does not fit";
    rd::records().clear();
}

TEST(ResidentReports, EventsAreFilteredByFrameAndTheRingKeepsTheLast8192) {
    core_test::boot();
    // Earlier tests may have logged events, so all expected sequence numbers and totals are
    // counted from this value.
    const std::uint64_t base = rd::event_total();
    char op[16] = "read";
    s_frame_count = 5;
    // The last argument is handed back to the caller, and the log reduces it to a flag: 7 becomes
    // "served":1.
    EXPECT_EQ(psx_resident_record(op, -1, 20, 2048, 7), 7u);
    std::strcpy(op, "gone");  // the logged text is the caller's text at the time
    s_frame_count = 7;
    psx_resident_record(nullptr, 2, 30, 4096, 0);
    auto report = [](std::uint64_t lo, std::uint64_t hi, std::uint32_t n) {
        // A full ring needs roughly 110 bytes for each of 8192 entries with the long names used
        // below, about 900000 in all, which fits into this 1 MiB.
        std::vector<char> buf(1 << 20);
        EXPECT_EQ(psx_resident_events_json(buf.data(), buf.size(), lo, hi, n), 1);
        return std::string(buf.data());
    };
    const std::string head = "{\"total\":" + std::to_string(base + 2) + ",\"capacity\":8192,\"entries\":[";
    const std::string e0 =
        "{\"seq\":" + std::to_string(base) +
        ",\"frame\":5,\"cycle\":0,\"op\":\"read\",\"file\":-1,\"lba\":20,\"bytes\":2048,\"served\":1}";
    const std::string e1 =
        "{\"seq\":" + std::to_string(base + 1) +
        ",\"frame\":7,\"cycle\":0,\"op\":\"?\",\"file\":2,\"lba\":30,\"bytes\":4096,\"served\":0}";
    // Both frame bounds are inclusive and entries come oldest first. The total counts all events
    // ever logged, whatever the filter leaves out.
    EXPECT_EQ(report(5, 7, 10), head + e0 + "," + e1 + "]}");
    EXPECT_EQ(report(6, 7, 10), head + e1 + "]}");
    EXPECT_EQ(report(0, UINT64_MAX, 1), head + e1 + "]}") << "the newest when fewer are asked for";
    EXPECT_EQ(report(7, 6, 10), head + "]}");
    EXPECT_EQ(report(0, UINT64_MAX, 0), head + "]}");
    char tiny[8] = "#";
    EXPECT_EQ(psx_resident_events_json(tiny, sizeof tiny, 0, UINT64_MAX, 1), 0);
    EXPECT_EQ(tiny[0], '#');

    // The widest numbers still make whole entries.
    s_frame_count = 8;
    psx_resident_record("wide", INT32_MIN, UINT32_MAX, UINT32_MAX, 1);
    EXPECT_EQ(report(8, 8, 10), "{\"total\":" + std::to_string(base + 3) +
                                    ",\"capacity\":8192,\"entries\":[{\"seq\":" + std::to_string(base + 2) +
                                    ",\"frame\":8,\"cycle\":0,\"op\":\"wide\",\"file\":-2147483648,"
                                    "\"lba\":4294967295,\"bytes\":4294967295,\"served\":1}]}");

    // Fill the ring so the next event lands in slot 0 again.
    s_frame_count = 9;
    const std::string long_op(100, 'z');
    while ((rd::event_total() & 8191u) != 0) psx_resident_record(long_op.c_str(), 0, 0, 0, 1);
    const std::uint64_t wrap = rd::event_total();
    psx_resident_record("last", 1, 2, 3, 1);
    const std::string all = report(0, UINT64_MAX, 100000);
    EXPECT_EQ(all.rfind("{\"total\":" + std::to_string(wrap + 1) + ",", 0), 0u);
    EXPECT_NE(all.find("{\"seq\":" + std::to_string(wrap) + ",\"frame\":9"), std::string::npos);
    // With wrap at 8192, the last event has number 8192 and takes slot 0 from number 0, so number
    // 1 is now the oldest one left.
    EXPECT_EQ(all.find("{\"seq\":" + std::to_string(wrap - 8192) + ","), std::string::npos) << "overwritten";
    EXPECT_NE(all.find("{\"seq\":" + std::to_string(wrap - 8191) + ","), std::string::npos);
    // The quotes on both sides prove that exactly 31 of the 100 characters were kept.
    EXPECT_NE(all.find("\"op\":\"" + std::string(31, 'z') + "\""), std::string::npos) << "a bounded copy";
    // The frame counter is global and would otherwise reach later tests with this value.
    s_frame_count = 0;
}

}  // namespace
