// Start-up stage timing: nested scopes and their parents, long texts cut and flagged, and the
// ring of the last 256 stages.

#include "host/host_launch_timing.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "host_test_util.h"

namespace {

using TessaryV4::HostLaunchStage;
using TessaryV4::HostLaunchTimingRing;
using TessaryV4::HostLaunchTimingScope;

TEST(HostLaunchTiming, NestedScopesRecordParentsAndFinishInnerFirst) {
    // The ring is declared before the scopes that write to it and so outlives them: a scope writes
    // its record when it is destroyed.
    auto ring = std::make_unique<HostLaunchTimingRing>();
    {
        HostLaunchTimingScope outer(HostLaunchStage::commit, "outer", "", *ring);
        { HostLaunchTimingScope inner(HostLaunchStage::disc_hash, "inner", "d", *ring); }
        // A scope on another ring does not count as a parent.
        auto other = std::make_unique<HostLaunchTimingRing>();
        // Opened while outer is still running, but on its own ring. It is destroyed before other,
        // the ring it writes to.
        HostLaunchTimingScope foreign(HostLaunchStage::resolve, "foreign", "", *other);
    }
    // Two scopes finished on this ring; the foreign one went to the other and is not counted here.
    ASSERT_EQ(ring->write_counter, 2u);
    // Slots fill in the order scopes end, so inner comes before the outer scope that encloses it.
    const auto& inner = ring->slots[0];
    const auto& outer = ring->slots[1];
    EXPECT_STREQ(inner.package, "inner");
    EXPECT_STREQ(inner.feature, "d");
    EXPECT_EQ(inner.seq, 1u);
    EXPECT_EQ(inner.stage, HostLaunchStage::disc_hash);
    EXPECT_STREQ(outer.package, "outer");
    EXPECT_EQ(outer.seq, 2u);
    // Ids are handed out when a scope starts and seq when it ends, so the two run in opposite
    // directions here: outer has id 1 and seq 2, inner id 2 and seq 1. Parent 0 means none.
    EXPECT_EQ(outer.scope_id, 1u);
    EXPECT_EQ(outer.parent_id, 0u);
    EXPECT_EQ(inner.scope_id, 2u);
    EXPECT_EQ(inner.parent_id, 1u);

    // After the outer scope ended, a new scope has no parent.
    { HostLaunchTimingScope later(HostLaunchStage::commit, "later", "", *ring); }
    EXPECT_EQ(ring->slots[2].parent_id, 0u);

    // Scopes on another thread have their own nesting.
    HostLaunchTimingScope held(HostLaunchStage::commit, "held", "", *ring);
    // held is still open on this thread, yet must not become t's parent. The join makes sure the
    // record is written before it is read; held has none yet, so t takes slot 3.
    std::thread([&] { HostLaunchTimingScope t(HostLaunchStage::overlay_worker, "t", "", *ring); }).join();
    EXPECT_EQ(ring->slots[3].parent_id, 0u);
}

TEST(HostLaunchTiming, LongTextsAreCutAndFlagged) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    // A label holds 63 characters and its terminator: 63 fit exactly, and 64 is the shortest
    // length that is cut.
    const std::string l63(63, 'a'), l64(64, 'b');
    { HostLaunchTimingScope s(HostLaunchStage::commit, l63.c_str(), l63.c_str(), *ring); }
    { HostLaunchTimingScope s(HostLaunchStage::commit, "x", l64.c_str(), *ring); }
    EXPECT_FALSE(ring->slots[0].labels_truncated);
    EXPECT_EQ(std::string(ring->slots[0].package), l63);
    // The flag covers both labels: here the package "x" fits and the feature alone is too long.
    EXPECT_TRUE(ring->slots[1].labels_truncated);
    EXPECT_EQ(std::string(ring->slots[1].feature), std::string(63, 'b'));
}

TEST(HostLaunchTiming, RingKeepsTheLast256Stages) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    for (int i = 0; i < 300; ++i) {
        // Labels count from 0 and sequence numbers from 1, so label "256" belongs to record 257.
        const std::string label = std::to_string(i);
        HostLaunchTimingScope s(HostLaunchStage::commit, label.c_str(), "", *ring);
    }
    EXPECT_EQ(ring->write_counter, 300u);
    // Record n (1-based sequence) sits in slot (n - 1) mod 256.
    EXPECT_EQ(ring->slots[0].seq, 257u);
    EXPECT_STREQ(ring->slots[0].package, "256");
    // Record 300 lands in slot 299 mod 256 = 43, which makes slot 44 the oldest one left, still
    // holding record 45.
    EXPECT_EQ(ring->slots[43].seq, 300u);
    EXPECT_EQ(ring->slots[44].seq, 45u);
}

}  // namespace

TEST(HostLaunchTiming, SnapshotCopiesTheNewestRecordsOldestFirst) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    // The scope is the whole loop body, so it ends, and is recorded, once in each turn.
    for (int i = 0; i < 300; ++i) HostLaunchTimingScope s(HostLaunchStage::resolve, "", "", *ring);
    std::uint64_t total = 0, overwritten = 0;
    auto out = std::make_unique<TessaryV4::HostLaunchTimingRecord[]>(300);
    // max 0 copies nothing but still reports the totals.
    EXPECT_EQ(TessaryV4::host_launch_timing_snapshot(*ring, out.get(), 0, &total, &overwritten), 0u);
    EXPECT_EQ(total, 300u);
    // 300 written less the 256 the ring holds.
    EXPECT_EQ(overwritten, 44u);
    // Asking for more than the ring holds gives what is there. Either count pointer may be null.
    ASSERT_EQ(TessaryV4::host_launch_timing_snapshot(*ring, out.get(), 300, &total, nullptr), 256u);
    EXPECT_EQ(out[0].seq, 45u);
    EXPECT_EQ(out[255].seq, 300u);
    ASSERT_EQ(TessaryV4::host_launch_timing_snapshot(*ring, out.get(), 3, nullptr, nullptr), 3u);
    // With room for three the newest are chosen, 298 to 300, but still written oldest first.
    EXPECT_EQ(out[0].seq, 298u);
    // Without an output array nothing is copied and the result is 0, even though three were asked
    // for.
    EXPECT_EQ(TessaryV4::host_launch_timing_snapshot(*ring, nullptr, 3, &total, &overwritten), 0u);

    auto few = std::make_unique<HostLaunchTimingRing>();
    { HostLaunchTimingScope s(HostLaunchStage::resolve, "", "", *few); }
    EXPECT_EQ(TessaryV4::host_launch_timing_snapshot(*few, out.get(), 10, &total, &overwritten), 1u);
    // The variable held 44 from the larger ring, so 0 shows that the call writes it and does not
    // leave it alone.
    EXPECT_EQ(overwritten, 0u);
}

TEST(HostLaunchTiming, StageNamesAndMarkedStages) {
    const struct {
        int stage;
        const char* name;
    } cases[] = {{0, "provider_commit"}, {2, "commit"}, {8, "derived_disc"}, {10, "build_disc_index"},
                 {15, "provider_netplay_commit"}, {16, "unknown"}, {-1, "unknown"}};
    // Numbers on either side of the known stages, -1 and 16, give "unknown" instead of reading
    // past the names.
    for (const auto& c : cases) EXPECT_STREQ(host_launch_timing_stage_name(c.stage), c.name) << c.stage;

    // A scope counts as failed until mark_ok is called, so code that leaves early on an error
    // needs no extra step to be recorded as failed.
    auto ring = std::make_unique<HostLaunchTimingRing>();
    { HostLaunchTimingScope failed(HostLaunchStage::resolve, "", "", *ring); }
    {
        HostLaunchTimingScope done(HostLaunchStage::resolve, "", "", *ring);
        done.mark_ok();
    }
    EXPECT_FALSE(ring->slots[0].ok);
    EXPECT_TRUE(ring->slots[1].ok);
}

TEST(HostLaunchTiming, ModRuntimeCommitsAreTimedOnceLinked) {
    TessaryV4::host_link_mod_launch_timing();
    // A runtime on an empty mods folder of its own, as a run starts it,
    // whatever an earlier start in this process left.
    host_test::ScratchDir dir;
    std::filesystem::create_directories(dir / "mods");
    std::string error;
    ASSERT_TRUE(TessaryV4::mod_runtime_initialize(dir / "mods", "SLUS-99999", 0x80010000u, {}, &error)) << error;
    // The ring behind the global functions is shared by the whole process, so the test looks at
    // how far the total grows and not at its value.
    std::uint64_t before = 0;
    ::host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    ASSERT_TRUE(TessaryV4::mod_runtime_commit({}, &error, true)) << error;
    TessaryV4::HostLaunchTimingRecord records[32];
    std::uint64_t after = 0;
    const std::size_t n = ::host_launch_timing_snapshot(records, 32, &after, nullptr);
    ASSERT_GT(after, before);
    // The new records must fit in the copy, or the unsigned start index below would wrap around.
    ASSERT_LE(after - before, n);
    // The commit encloses whatever it times inside, so it is recorded once,
    // last.
    int commits = 0;
    // Skips records from before the commit: with 32 copied and 3 of them new, the loop starts at
    // 29.
    for (std::size_t i = n - std::size_t(after - before); i < n; ++i)
        commits += records[i].stage == HostLaunchStage::commit;
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(records[n - 1].stage, HostLaunchStage::commit);
    EXPECT_TRUE(records[n - 1].ok);
}

// Each preparer call is one media_provider stage, labelled with the package
// and the feature, and marked failed when the preparer refuses.
TEST(HostLaunchTiming, MediaPreparersAreTimedPerFeature) {
    TessaryV4::host_link_mod_launch_timing();
    // Static, so the lambda can use it without a capture and it stays valid for as long as the
    // preparer is registered.
    static bool refuse = false;
    ASSERT_TRUE(TessaryV4::mod_register_media_preparer(
        "timing-prep",
        [](const TessaryV4::ModPrepareContext&, std::map<std::string, std::filesystem::path>&, std::string& e) {
            e = "refused";
            // The error text is set in both cases; the return value alone decides whether the
            // preparer succeeded.
            return !refuse;
        },
        nullptr));
    TessaryV4::ModPackageManager store;
    TessaryV4::ModPackage p;
    p.id = "dub";
    p.version = "1.0.0";
    p.name = "Dub";
    // Must be the name registered above, since it is what ties the package to the preparer.
    p.prepare = "timing-prep";
    p.target.push_back({.game_id = "*"});
    // Enabled by default, because the call below selects no feature.
    p.feature.push_back({.id = "voices", .name = "Voices", .default_enabled = true});
    store.packages["dub"]["1.0.0"] = p;
    // The success comes first, so the failed record after it cannot be mistaken for one that was
    // never marked.
    for (const bool refused : {false, true}) {
        refuse = refused;
        std::string error;
        EXPECT_EQ(store.prepare_resources("SKYR-00001", "", "", &error, false, {}), !refused) << error;
        TessaryV4::HostLaunchTimingRecord last;
        // Room for one record gives the newest, which is the preparer call just made.
        ASSERT_EQ(::host_launch_timing_snapshot(&last, 1, nullptr, nullptr), 1u);
        EXPECT_EQ(last.stage, HostLaunchStage::media_provider);
        EXPECT_STREQ(last.package, "dub");
        EXPECT_STREQ(last.feature, "voices");
        EXPECT_EQ(last.ok, !refused);
    }
}
