// Mod snapshots: the payload's layout against a hand-written file, the
// refusal of malformed payloads, the layout cookie against values computed
// apart from the program (FNV-1a over name, NUL and tag), legacy guards,
// a capture whose sizes move, observers and the activity rule.

#include "mods/mod_netplay.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using TessaryV4::ModPackage;
using TessaryV4::mod_runtime_detail::state;

// Two providers with fixed contents; `beta_size` lets a test move beta's
// size answer between the sizing and the writing pass.
uint8_t g_alpha[4] = {1, 2, 3, 4};
uint8_t g_beta[3] = {'B', 'B', 'B'};
int g_beta_size_calls = 0;
// Off by default, and set back to off by SetUp, so only a test that sets it sees the size change.
bool g_beta_size_moves = false;
int g_guard_validations = 0;
int g_observer_calls = 0;

uint32_t alpha_size() { return 4; }
int alpha_capture(void *d, uint32_t n) { return std::memcpy(d, g_alpha, n), 1; }
// Takes any data, so when a payload is refused in these tests, the refusal comes from the snapshot
// code's own checks and not from a provider.
int accept(const void *, uint32_t) { return 1; }
void alpha_read(const void *p, uint32_t n) { std::memcpy(g_alpha, p, n); }
// The counter advances only while g_beta_size_moves is set. Then the first call answers 3 and each
// later one 5; otherwise the answer stays 3.
uint32_t beta_size() { return g_beta_size_moves && g_beta_size_calls++ > 0 ? 5 : 3; }
int beta_capture(void *d, uint32_t n) { return std::memset(d, 'B', n), 1; }
void beta_read(const void *p, uint32_t n) { std::memcpy(g_beta, p, n < 3 ? n : 3); }
// Counts its calls so a test can tell that the guard was really consulted.
int guard_validate(const void *, uint32_t) { return ++g_guard_validations, 1; }
void observer(const void *, uint32_t) { ++g_observer_calls; }

// The tag comes first, then the size, capture, validate and read callbacks. Its four bytes all
// differ, so a payload with the wrong byte order cannot match the file.
const PSXModSnapshotProvider kAlpha{0x11223344u, alpha_size, alpha_capture, accept, alpha_read, nullptr};
const PSXModSnapshotProvider kBeta{2u, beta_size, beta_capture, accept, beta_read, nullptr};

// Binary mode keeps the bytes unchanged on each platform. If the file cannot be opened the result
// is empty, and the comparisons against it fail.
Bytes golden() {
    std::ifstream in(std::filesystem::path(TESSARY_FIXTURE_DIR) / "mods" / "snapshot" / "two_providers.msnp",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the value in the host's byte order; the caller must make sure that four bytes exist at
// the offset.
void store32(Bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The packages are members because the plan keeps only pointers to them, so they must live as long
// as the plan does.
struct ModSnapshot : ::testing::Test {
    ModPackage alpha, beta, old_cache;

    // Registrations, the plan and the counters are global to the process, so each test starts by
    // clearing what an earlier one left. old_cache gets an id but is left out of the commit, which
    // makes it known by name only.
    void SetUp() override {
        TessaryV4::mod_snapshot_reset_for_tests();
        alpha.id = "alpha";
        beta.id = "beta-pack";
        old_cache.id = "old-cache";
        g_beta_size_calls = 0;
        g_beta_size_moves = false;
        g_guard_validations = 0;
        g_observer_calls = 0;
        commit({&alpha, &beta});
    }
    // The plan is emptied here because its pointers would dangle once the fixture is destroyed.
    void TearDown() override {
        TessaryV4::mod_snapshot_reset_for_tests();
        auto &mods = state();
        mods.plan = TessaryV4::ModResolution{};
        mods.initialized = false;
        mods.own_features_only = false;
    }
    // Replaces the whole plan, so a package left out of the list stops being active even if its
    // provider stays registered.
    static void commit(std::vector<const ModPackage *> packages) {
        auto &mods = state();
        mods.plan = TessaryV4::ModResolution{};
        mods.plan.ok = true;
        mods.plan.packages = std::move(packages);
        mods.initialized = true;
    }
    // Registers beta before alpha (the reverse of name order).
    static void register_both() {
        ASSERT_EQ(psx_mod_register_snapshot_provider("beta-pack", &kBeta), 1);
        ASSERT_EQ(psx_mod_register_snapshot_provider("alpha", &kAlpha), 1);
    }
    // The caller owns the block and releases it with std::free, so the bytes are copied out first.
    // EXPECT is used because ASSERT cannot be used in a function that returns a value.
    static Bytes capture() {
        uint8_t *block = nullptr;
        size_t len = 0;
        EXPECT_EQ(psx_mod_snapshot_capture(&block, &len), 1);
        Bytes out(block, block + len);
        std::free(block);
        return out;
    }
};

TEST_F(ModSnapshot, PayloadMatchesTheHandWrittenFileAndRestores) {
    register_both();
    const Bytes payload = capture();
    EXPECT_EQ(payload, golden());
    // The reused-buffer form writes the same bytes.
    const uint8_t *view = nullptr;
    size_t len = 0;
    // This view is not freed, unlike the block from the plain capture: the buffer stays with the
    // snapshot code.
    ASSERT_EQ(psx_mod_snapshot_capture_reused(&view, &len), 1);
    EXPECT_EQ(Bytes(view, view + len), payload);

    // Cleared first, so the values checked below can only have come from the payload.
    std::memset(g_alpha, 0, sizeof g_alpha);
    std::memset(g_beta, 0, sizeof g_beta);
    ASSERT_EQ(psx_mod_snapshot_validate(payload.data(), payload.size()), 1);
    ASSERT_EQ(psx_mod_snapshot_read(payload.data(), payload.size()), 1);
    EXPECT_EQ(0, std::memcmp(g_alpha, "\x01\x02\x03\x04", 4));
    EXPECT_EQ(0, std::memcmp(g_beta, "BBB", 3));
}

TEST_F(ModSnapshot, MalformedPayloadsAreRefusedAndRestoreNothing) {
    register_both();
    const Bytes good = golden();
    // A 16-byte header, then for each record 12 bytes of head, the name and the data: 37 bytes up
    // to the end of alpha and 61 in all.
    ASSERT_EQ(good.size(), 16u + 12 + 5 + 4 + 12 + 9 + 3);
    // Offset 37, where beta's record starts.
    const size_t second = 16 + 12 + 5 + 4;

    // The header and both records stay intact and only their order changes, so the refusal shows
    // that records must be in name order.
    Bytes swapped(good.begin(), good.begin() + 16);
    swapped.insert(swapped.end(), good.begin() + long(second), good.end());
    swapped.insert(swapped.end(), good.begin() + 16, good.begin() + long(second));
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes count0 = good, count65 = good, version2 = good, reserved = good, wrong_tag = good;
    // In the header the version is at offset 4, the record count at 8 and the reserved word at 12.
    // Offset 16 is the tag of the first record.
    store32(count0, 8, 0);
    store32(count65, 8, 65);
    store32(version2, 4, 2);
    store32(reserved, 12, 1);
    store32(wrong_tag, 16, 0x11223345u);
    // Only alpha's record: beta is active, so its record must be there.
    Bytes missing(good.begin(), good.begin() + long(second));
    // The count is lowered to match, so the absent provider is the only thing wrong.
    store32(missing, 8, 1);
    // A third record, after two good ones, whose name is 97 characters long.
    Bytes long_name = good;
    store32(long_name, 8, 3);
    // One character over the limit of 96. A name of z sorts after beta-pack, so the record is not
    // refused for its order.
    const std::string name(97, 'z');
    // A record head holds the tag, the name length and the data length, four bytes each.
    Bytes head(12);
    store32(head, 0, 0x11223344u);
    store32(head, 4, 97);
    store32(head, 8, 0);
    long_name.insert(long_name.end(), head.begin(), head.end());
    long_name.insert(long_name.end(), name.begin(), name.end());

    const struct {
        const char *what;
        const Bytes &payload;
    } cases[] = {{"swapped records", swapped},      {"trailing byte", trailing},  {"truncated", truncated},
                 {"record count 0", count0},        {"record count 65", count65}, {"version 2", version2},
                 {"reserved word set", reserved},   {"wrong tag", wrong_tag},     {"missing provider", missing},
                 {"97-character name", long_name}};
    for (const auto &c : cases) {
        // 0xEE differs from the 1 that the payload would restore, so the check below notices a
        // provider that was read before the refusal.
        std::memset(g_alpha, 0xEE, sizeof g_alpha);
        EXPECT_EQ(psx_mod_snapshot_validate(c.payload.data(), c.payload.size()), 0) << c.what;
        // read is called although validate has failed, because it has to refuse a bad payload by
        // itself.
        EXPECT_EQ(psx_mod_snapshot_read(c.payload.data(), c.payload.size()), 0) << c.what;
        EXPECT_EQ(g_alpha[0], 0xEE) << c.what << ": a refused payload restored a provider";
    }
}

TEST_F(ModSnapshot, RegistrationNamesFollowTheIdRule) {
    const char *refused[] = {".alpha", "alpha.", "Alpha", "", "a b"};
    for (const char *name : refused) EXPECT_EQ(psx_mod_register_snapshot_provider(name, &kAlpha), 0) << name;
    // The two calls mark the boundary: 97 characters are refused and 96 accepted.
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(97, 'a').c_str(), &kAlpha), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider(std::string(96, 'a').c_str(), &kAlpha), 1);
    EXPECT_EQ(psx_mod_register_snapshot_provider("alpha", &kAlpha), 1);
    // The second provider differs from the first, so this is neither a replacement nor an accepted
    // repeat.
    EXPECT_EQ(psx_mod_register_snapshot_provider("alpha", &kBeta), 0) << "a name registers once";
    PSXModSnapshotProvider no_tag = kAlpha;
    no_tag.tag = 0;
    EXPECT_EQ(psx_mod_register_snapshot_provider("zeta", &no_tag), 0);
    // A guard with a tag needs a validate callback and one without must not have one.
    EXPECT_EQ(psx_mod_register_snapshot_guard("g1", nullptr, 5, nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g2", nullptr, 0, guard_validate), 0);
}

TEST_F(ModSnapshot, CookieIsFnv1aOverActiveProvidersAndLegacyGuardsMatchBothWays) {
    // Both packages are in the plan at this point; without a registered provider they add nothing
    // to the cookie.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u) << "nothing included gives 0";
    register_both();
    // Computed apart: FNV-1a 32 of "alpha\0" 44 33 22 11 "beta-pack\0" 02 00 00 00.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0x3a7806a3u);
    // old-cache is not in the plan, yet its guard still takes part in matching cookies and in
    // validating records.
    ASSERT_EQ(psx_mod_register_snapshot_guard("old-cache", nullptr, 7, guard_validate), 1);
    // The guard is not in cookie(0), but a state saved while it was a
    // provider (cookie with "old-cache\0" 07 00 00 00 appended) still matches.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0x3a7806a3u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0x3a7806a3u), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0x1023dd9au), 1);
    // One more than the accepted value, so a match has to be exact.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0x1023dd9bu), 0);

    // A payload carrying the guard's record is valid, the guard validates
    // it and its record is not read.
    Bytes payload = golden();
    store32(payload, 8, 3);
    // Tag 7, a name of 9 characters and 2 bytes of data. The record goes last because old-cache
    // sorts after beta-pack, and the count above is raised to 3 for it.
    Bytes rec(12);
    store32(rec, 0, 7);
    store32(rec, 4, 9);
    store32(rec, 8, 2);
    payload.insert(payload.end(), rec.begin(), rec.end());
    for (char c : std::string("old-cache")) payload.push_back(uint8_t(c));
    payload.push_back(0xAA);
    payload.push_back(0xBB);
    EXPECT_EQ(psx_mod_snapshot_validate(payload.data(), payload.size()), 1);
    // Checked before the read below, so the count belongs to the validate call alone.
    EXPECT_EQ(g_guard_validations, 1);
    EXPECT_EQ(psx_mod_snapshot_read(payload.data(), payload.size()), 1);
}

TEST_F(ModSnapshot, SizeThatMovesDuringTheCaptureFailsIt) {
    register_both();
    // The sizing pass sees 3 and a later call sees 5, so what was allocated no longer fits what
    // would be written.
    g_beta_size_moves = true;
    // Both outputs start with odd values, so the checks below prove that a failed capture resets
    // them. The pointer is never followed.
    uint8_t *block = reinterpret_cast<uint8_t *>(1);
    size_t len = 99;
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &len), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST_F(ModSnapshot, OnlyPlanPackagesTakePartAndOwnViewTurnsEverythingOff) {
    register_both();
    // The same function is registered under both names, which sets up the single call expected
    // below.
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("alpha", observer), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("beta-pack", observer), 1);
    const uint8_t blob[4] = {1, 2, 3, 4};
    psx_mod_snapshot_notify_loaded(blob, sizeof blob);
    EXPECT_EQ(g_observer_calls, 1) << "one callback under two names is called once per load";

    // Only alpha is in the plan: beta's record is no longer wanted.
    commit({&alpha});
    const Bytes only_alpha = capture();
    // 37 bytes: the header and alpha's record, with nothing left of beta although its provider is
    // still registered.
    EXPECT_EQ(only_alpha.size(), 16u + 12 + 5 + 4);
    const Bytes both = golden();
    // The same bytes are valid while both packages are in the plan, so the set of records must
    // match the active providers exactly.
    EXPECT_EQ(psx_mod_snapshot_validate(both.data(), both.size()), 0) << "beta is not active";

    // Own-view netplay: no name is active.
    commit({&alpha, &beta});
    // The plan again holds both packages, so only this flag can be what turns them off.
    state().own_features_only = true;
    uint8_t *block = nullptr;
    size_t len = 1;
    // Having nothing to save counts as success with a null block and length 0; a failed capture
    // returns 0 instead.
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &len), 1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    // The observer already ran once above, so the counter is cleared before checking that it stays
    // silent.
    g_observer_calls = 0;
    psx_mod_snapshot_notify_loaded(blob, sizeof blob);
    EXPECT_EQ(g_observer_calls, 0);
}

}  // namespace
