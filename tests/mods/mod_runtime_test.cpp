// The mod runtime's session record: start-up on a mods folder, commits of
// the selection, plan installation and its sector indices, prepared plans
// and netplay fingerprints.
#include "mods/mod_runtime.h"
#include "mods/mod_commands.h"
#include "mods/mod_hooks.h"
#include "mods/mod_runtime_detail.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using mod_runtime_detail::state;

const fs::path kRuntimeFixtures = fs::path(TESSARY_FIXTURE_DIR) / "mods" / "runtime";

// A writable copy of one fixture mods root.
fs::path copy_root(const test_common::TempDir& tmp, const char* fixture) {
    // Tests edit manifests and commits write state.toml in the root, so they must not run on the
    // shared fixtures.
    const fs::path root = tmp.path() / "mods";
    fs::copy(kRuntimeFixtures / fixture, root, fs::copy_options::recursive);
    return root;
}

bool init(const fs::path& root, const std::string& game_id = "A:B C") {
    std::string error;
    const bool ok = mod_runtime_initialize(root, game_id, 0x80010000u, {}, &error);
    // EXPECT is used because ASSERT macros return without a value and cannot stand in a function
    // returning bool. Callers that need a working runtime wrap init in ASSERT_TRUE.
    EXPECT_TRUE(ok) << error;
    return ok;
}

// The dispatcher asks the mod runtime about the boot address only, and only
// until the boot writes have gone in.
TEST(ModRuntimeStart, DispatchesAreWatchedAtTheBootAddressUntilItIsReached) {
    test_common::TempDir tmp("mod-runtime");
    ASSERT_TRUE(init(copy_root(tmp, "broken")));
    EXPECT_EQ(g_psx_mod_dispatch_watch, 1);
    // The watch holds the physical address: 0x80010000 with its segment bits removed.
    EXPECT_EQ(g_psx_mod_dispatch_watch_phys, 0x00010000u);
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0x80010004u);
    EXPECT_EQ(g_psx_mod_dispatch_watch, 1) << "another address changes nothing";
    // 0xA0010000 is the uncached mirror of 0x80010000. Both map to physical 0x00010000, so this
    // dispatch counts as reaching the boot address and ends the watch.
    mod_runtime_on_dispatch(0xA0010000u);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(state().boot_applied);
    EXPECT_EQ(g_psx_mod_dispatch_watch, 0);
}

TEST(ModRuntimeStart, BadManifestIsReportedAndDormantSelectionKept) {
    test_common::TempDir tmp("mod-runtime");
    const fs::path root = copy_root(tmp, "broken");
    // Both streams are captured before start-up and released before the first check, because the
    // reports are printed during initialisation.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string error;
    const bool ok = mod_runtime_initialize(root, "A:B C", 0, {}, &error);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // One unreadable manifest does not fail start-up; it is ignored and reported on stderr,
    // whereas the dormant selection is reported on stdout.
    EXPECT_TRUE(ok) << error;
    const std::string bad = (root / "installed" / "bad" / "1.0.0" / "manifest.toml").string();
    // Only the prefix and the path are matched, which leaves the wording of the parse error free
    // to change.
    EXPECT_NE(err.find("tessary: mod manifest ignored: " + bad + ": "), std::string::npos) << err;
    EXPECT_NE(out.find("tessary: mod selection kept but inactive: gone is not in this build's mod catalog\n"),
              std::string::npos)
        << out;
}

// Characters that do not suit a folder name become "_", so "A:B C" gives "A_B_C"; "-" and "_"
// stay, and an empty game id falls back to "game".
TEST(ModRuntimeStart, TexturePackFoldersAreNamedAfterTheGame) {
    const struct {
        const char* game_id;
        const char* folder;
    } cases[] = {{"A:B C", "A_B_C"}, {"", "game"}, {"x-1_y", "x-1_y"}};
    for (const auto& c : cases) {
        // A fresh root for each row keeps the folder count below from including the previous row's
        // pack.
        test_common::TempDir tmp("mod-runtime");
        const fs::path root = copy_root(tmp, "basic");
        testing::internal::CaptureStdout();
        ASSERT_TRUE(init(root, c.game_id));
        testing::internal::GetCapturedStdout();
        const fs::path pack = root / "texture-packs" / c.folder;
        EXPECT_TRUE(fs::is_directory(pack / "replacements")) << c.game_id;
        EXPECT_TRUE(fs::is_directory(pack / "dumps")) << c.game_id;
        // Only the package that targets this game (or every game) gets one.
        size_t folders = 0;
        for (const auto& e : fs::directory_iterator(root / "texture-packs")) folders += e.is_directory();
        EXPECT_EQ(folders, 1u) << c.game_id;
        EXPECT_EQ(state().store.feature_resource_path("hd", "tex", "pack"), pack) << c.game_id;
        // A package that does not target the game gets an empty path, which is how a caller tells
        // that it has no pack.
        EXPECT_TRUE(state().store.feature_resource_path("other", "tex", "pack").empty()) << c.game_id;
    }
}

TEST(ModRuntimeCommit, BeforeInitialisingCommitsNothing) {
    test_common::TempDir tmp("mod-runtime");
    // A mods root whose package folder cannot be listed fails to initialise.
    fs::create_directories(tmp.path() / "mods");
    // A plain file where the package folder belongs makes the listing fail.
    std::ofstream(tmp.path() / "mods" / "installed") << "not a folder";
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(tmp.path() / "mods", "A:B C", 0, {}, &error));
    EXPECT_FALSE(error.empty());

    // The runtime's record is shared by the tests in this process, so generation and last_error
    // are compared with a snapshot and not with fixed values.
    const ModRuntimeView before = mod_runtime_view();
    error = "untouched";
    // Without an initialised runtime a commit reports success but does nothing: error, generation
    // and disk are all left as they were.
    EXPECT_TRUE(mod_runtime_commit({}, &error, true));
    const ModRuntimeView after = mod_runtime_view();
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(after.initialized);
    EXPECT_FALSE(after.plan_installed);
    EXPECT_EQ(after.generation, before.generation);
    EXPECT_EQ(after.last_error, before.last_error);
    EXPECT_FALSE(fs::exists(tmp.path() / "mods" / "state.toml"));
}

// The first commit installs a plan with one write and saves state.toml; the second must refuse,
// because the catalog in memory no longer matches the manifests on disk.
TEST(ModRuntimeCommit, InstallsThePlanAndNoticesEditedManifests) {
    test_common::TempDir tmp("mod-runtime");
    const fs::path root = copy_root(tmp, "basic");
    ASSERT_TRUE(init(root));
    std::string error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    ModRuntimeView v = mod_runtime_view();
    ASSERT_TRUE(v.plan_installed);
    ASSERT_EQ(v.plan->writes.size(), 1u);
    EXPECT_FALSE(mod_runtime_fingerprint().empty());
    EXPECT_TRUE(fs::exists(root / "state.toml"));

    // The added line is only a TOML comment, so the manifest's meaning is the same; a change to
    // the file itself is enough to refuse the commit.
    std::ofstream(root / "installed" / "speed" / "1.0.0" / "manifest.toml", std::ios::app) << "# edited\n";
    EXPECT_FALSE(mod_runtime_commit({}, &error, true));
    EXPECT_EQ(error, "Mod catalog changed after loading; reopen the launcher to rescan it.");
    EXPECT_FALSE(mod_runtime_view().ticket_valid);
}

TEST(ModRuntimeCommit, CancelledPreparationStops) {
    test_common::TempDir tmp("mod-runtime");
    ASSERT_TRUE(init(copy_root(tmp, "basic")));
    std::vector<float> fractions;
    // Returning false from the progress callback asks the preparation to stop.
    ModPrepareProgress stop = [&](float f, const std::string&) {
        fractions.push_back(f);
        return false;
    };
    std::string error;
    mod_runtime_prepare_for_launcher({}, &error, stop);
    EXPECT_EQ(error, "Preparation canceled.");
    // A single entry proves that the work ended at the first report, whose fraction is -1 and not
    // a position between 0 and 1.
    EXPECT_EQ(fractions, std::vector<float>{-1.0f});
    EXPECT_FALSE(mod_runtime_view().plan_installed);
}

TEST(ModRuntimeInstall, RefusedPlanKeepsTheCommittedOne) {
    test_common::TempDir tmp("mod-runtime");
    ASSERT_TRUE(init(copy_root(tmp, "basic")));
    std::string error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    auto& mods = state();
    // These two fields are set by hand in the live record, so that an install which clears them
    // before checking the plan would be noticed.
    mods.effective_disc_path = "/derived.bin";
    mods.boot_applied = true;
    const std::string fingerprint = mods.plan.fingerprint;
    // A copy, not a reference; otherwise the comparison after the refused install would test the
    // index against itself.
    const auto index = mods.raw_write_index;

    // ok is not set and two errors are given, so the plan is refused. Two entries in each list
    // also show how errors are joined and that each implicit feature gets its own line.
    ModResolution refused;
    refused.errors = {"a", "b"};
    refused.implicit_features = {{"p", "f", "q", "g"}, {"p2", "f2", "q2", "g2"}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mod_runtime_detail::install_plan(mods, refused, true, false, &error, nullptr));
    // Implicit activations are printed even though the plan is then refused.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: mod feature p/f activated implicitly (required by q/g)\n"
              "tessary: mod feature p2/f2 activated implicitly (required by q2/g2)\n");
    EXPECT_EQ(error, "a\nb");
    EXPECT_EQ(mods.last_error, "a\nb");
    // The committed plan, its disc path, boot flag and index must survive together, as the index
    // holds positions within that plan.
    EXPECT_EQ(mods.plan.fingerprint, fingerprint);
    EXPECT_EQ(mods.effective_disc_path, "/derived.bin");
    EXPECT_TRUE(mods.boot_applied);
    EXPECT_EQ(mods.raw_write_index, index);
    // The refused resolution is kept apart from the active plan, so its errors stay available
    // afterwards.
    EXPECT_EQ(mods.last_resolution.errors, refused.errors);

    // A plan deriving a disc image from a patch that cannot be verified is
    // refused in one line.
    ModResolution derived;
    derived.ok = true;
    // Only the package id is filled in, so there is no patch to verify. ok is true, which means
    // the refusal comes from the install step and not from the resolution.
    derived.derived_discs.push_back({.package_id = "legacy"});
    EXPECT_FALSE(mod_runtime_detail::install_plan(mods, derived, false, false, &error, nullptr));
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // rfind with position 0 matches only at the start, so this tests for the prefix "legacy: ".
    EXPECT_EQ(error.rfind("legacy: ", 0), 0u) << error;
    EXPECT_EQ(mods.plan.fingerprint, fingerprint);
}

// Each index maps a sector number to positions in the plan's overlays or writes. User data is
// divided into sectors of 2048 bytes and raw data into 2352, so the same offset may fall in
// different sectors for the two targets.
TEST(ModRuntimeInstall, DiscWritesAndOverlaysAreFiledUnderTheirSectors) {
    using Index = std::map<std::uint32_t, std::vector<std::uint64_t>>;
    ModResolution plan;
    plan.ok = true;
    auto overlay = [](ModPatchTarget target, std::uint64_t offset, std::size_t size) {
        ModResolution::Overlay o;
        o.target = target;
        o.offset = offset;
        o.payload.assign(size, 0xAB);
        return o;
    };
    auto write = [](ModPatchTarget target, std::uint64_t address) {
        ModResolution::Write w;
        w.target = target;
        w.address = address;
        // One byte is replaced by one byte, so a write built here touches a single sector.
        w.expected = {0};
        w.replace = {1};
        return w;
    };
    plan.overlays = {
        overlay(ModPatchTarget::disc_user, 1000, 5000),      // 1000..5999: sectors 0-2
        overlay(ModPatchTarget::disc_user, 1000, 3096),      // ends at 4095, the end of sector 1
        overlay(ModPatchTarget::disc_raw, 2352 * 3 - 1, 2),  // crosses from sector 2 into 3
        overlay(ModPatchTarget::disc_raw, 2352 * 7, 2352),   // exactly sector 7
    };
    // The executable write takes position 0 but belongs to no sector. The raw write is therefore
    // filed as 1 under sector 5, and the user write as 2 under sector 3, where it hits the last
    // byte.
    plan.writes = {write(ModPatchTarget::main_exe, 0x80010000u), write(ModPatchTarget::disc_raw, 2352 * 5 + 10),
                   write(ModPatchTarget::disc_user, 2048 * 3 + 2047)};
    auto& mods = state();
    std::string error;
    ASSERT_TRUE(mod_runtime_detail::install_plan(mods, plan, false, false, &error, nullptr)) << error;
    // Overlay 0 covers sectors 0 to 2. Overlay 1 ends at byte 4095, and 4095 / 2048 gives 1, so it
    // must not appear under sector 2. Where both overlap, they are listed in plan order.
    EXPECT_EQ(mods.user_overlay_index, (Index{{0, {0, 1}}, {1, {0, 1}}, {2, {0}}}));
    // Overlay 2 covers bytes 7055 and 7056, the last of sector 2 and the first of sector 3.
    EXPECT_EQ(mods.raw_overlay_index, (Index{{2, {2}}, {3, {2}}, {7, {3}}}));
    EXPECT_EQ(mods.raw_write_index, (Index{{5, {1}}}));
    EXPECT_EQ(mods.user_write_index, (Index{{3, {2}}}));

    // Installing a plan without disc changes has to empty all four indices. Entries left from the
    // earlier plan would point to positions this one does not have.
    ModResolution exe_only;
    exe_only.ok = true;
    exe_only.writes = {write(ModPatchTarget::main_exe, 0x80010000u)};
    ASSERT_TRUE(mod_runtime_detail::install_plan(mods, exe_only, false, false, &error, nullptr)) << error;
    EXPECT_TRUE(mods.raw_write_index.empty());
    EXPECT_TRUE(mods.user_write_index.empty());
    EXPECT_TRUE(mods.raw_overlay_index.empty());
    EXPECT_TRUE(mods.user_overlay_index.empty());
}

TEST(ModRuntimeFingerprint, MismatchNamesBothSidesAndInvalidatesTickets) {
    test_common::TempDir tmp("mod-runtime");
    ASSERT_TRUE(init(copy_root(tmp, "basic")));
    std::string error;
    // With no fingerprint announced there is nothing to compare, so verification passes.
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
    ModPrepareProgress go = [](float, const std::string&) { return true; };
    mod_runtime_prepare_for_launcher({}, &error, go);
    ASSERT_TRUE(mod_runtime_view().ticket_valid) << error;
    const std::string here = mod_runtime_fingerprint();
    ASSERT_EQ(here.size(), 64u);

    const std::uint64_t generation = mod_runtime_view().generation;
    // Even an empty announcement drops the prepared ticket and raises the generation by one.
    mod_runtime_set_session_plan_fp("");
    EXPECT_FALSE(mod_runtime_view().ticket_valid);
    EXPECT_EQ(mod_runtime_view().generation, generation + 1);

    // The message quotes at most 16 characters of a fingerprint. The short "abc" shows that an
    // announcement below that length is quoted whole.
    const std::string host(64, 'f');
    const struct {
        std::string announced;
        std::string quoted;
    } cases[] = {{host, host.substr(0, 16)}, {"abc", "abc"}};
    for (const auto& c : cases) {
        mod_runtime_set_session_plan_fp(c.announced);
        error.clear();
        EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&error));
        EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host " + c.quoted +
                             ", here " + here.substr(0, 16) + ")");
    }
    mod_runtime_set_session_plan_fp(here);
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
    // The announced fingerprint lives in the shared runtime, so it is cleared for the tests that
    // follow.
    mod_runtime_set_session_plan_fp("");
}

void touch(const fs::path& file) {
    // The access time becomes now and the modification time one second after the epoch. Such an
    // old time differs from that of a file just written, whatever the clock's resolution, and the
    // contents stay the same.
    struct timespec times[2] = {{0, UTIME_NOW}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Counts {
    // now() fills these by position, so the order of the fields must match the order of its
    // counter names.
    std::uint64_t reuse, resolve, install, disc_hash;
    // The counters are running totals, so tests compare two snapshots and never absolute numbers.
    static Counts now() {
        return {mod_runtime_counter("startup.plan_reuse"), mod_runtime_counter("startup.resolve"),
                mod_runtime_counter("startup.install"), mod_runtime_counter("startup.disc_hash")};
    }
};

TEST(ModRuntimeTicket, UnchangedLaunchReusesThePreparedPlan) {
    test_common::TempDir tmp("mod-runtime");
    const fs::path root = copy_root(tmp, "basic");
    // Start-up must come first: it creates the dumps folder that the loop below fills, and opening
    // files in a missing folder would fail silently.
    ASSERT_TRUE(init(root));
    // Texture dumps do not count against the walk's cap.
    for (int i = 0; i < 4200; ++i) std::ofstream(root / "texture-packs" / "A_B_C" / "dumps" / std::to_string(i));
    std::string error;
    ModPrepareProgress go = [](float, const std::string&) { return true; };
    mod_runtime_prepare_for_launcher({}, &error, go);
    ASSERT_TRUE(mod_runtime_view().ticket_valid) << error;

    // Taken after the preparation, so that the work done there is not charged to the launch.
    const Counts before = Counts::now();
    // The commit takes the prepared plan as it stands: reuse goes up by one, while resolve,
    // install and disc hashing do not move.
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    const Counts reused = Counts::now();
    EXPECT_EQ(reused.reuse, before.reuse + 1);
    EXPECT_EQ(reused.resolve, before.resolve);
    EXPECT_EQ(reused.install, before.install);
    EXPECT_EQ(reused.disc_hash, before.disc_hash);
    EXPECT_FALSE(mod_runtime_view().ticket_valid);  // a real launch consumes it

    // Touching any file the plan depends on sends the launch down the full path.
    for (const fs::path& dep : {root / "state.toml", root / "installed" / "hd" / "1.0.0" / "manifest.toml"}) {
        // The commit before this consumed the ticket, so each round prepares a new one.
        mod_runtime_prepare_for_launcher({}, &error, go);
        ASSERT_TRUE(mod_runtime_view().ticket_valid) << error;
        // The touch has to fall between preparing and committing; any earlier and the ticket would
        // already record the new time.
        touch(dep);
        const Counts b = Counts::now();
        ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
        EXPECT_EQ(Counts::now().reuse, b.reuse) << dep;
        EXPECT_EQ(Counts::now().resolve, b.resolve + 1) << dep;
    }
}

// A counter as the debug server's counter list shows it.
std::uint64_t listed(const char* name) {
    const char* names[PSX_MOD_COUNTERS_MAX];
    std::uint64_t counts[PSX_MOD_COUNTERS_MAX];
    // The return value can exceed the room in the arrays, hence the two bounds on the loop below.
    const std::uint64_t used = psx_mod_counters_snapshot(names, counts, nullptr, PSX_MOD_COUNTERS_MAX, nullptr);
    for (std::uint64_t i = 0; i < used && i < PSX_MOD_COUNTERS_MAX; ++i)
        if (std::string(names[i]) == name) return counts[i];
    // A counter that is not in the list yet reads as 0, so differences also work for its first
    // use.
    return 0;
}

TEST(ModRuntimeTicket, StartUpCountersShowInTheCounterListAfterTheSessionStarts) {
    test_common::TempDir tmp("mod-runtime");
    ASSERT_TRUE(init(copy_root(tmp, "basic")));
    const std::uint64_t hits = listed("startup.preload_hit"), reuses = listed("startup.plan_reuse");
    // The launcher hand-off's preload, the host's commit that reuses the
    // plan it prepared, then the plug-in activation of the session start.
    ASSERT_TRUE(mod_runtime_try_prepare_cached({}));
    std::string error;
    ASSERT_TRUE(mod_runtime_commit({}, &error, true)) << error;
    // The list is read only after activation, because the start-up counts have to be still there
    // once the session has started.
    mod_runtime_activate_plugins();
    EXPECT_EQ(listed("startup.preload_hit"), hits + 1);
    EXPECT_EQ(listed("startup.plan_reuse"), reuses + 1);
}

TEST(ModRuntimeTicket, NoTicketForLargeTreesOrDiscLaunches) {
    test_common::TempDir tmp("mod-runtime");
    const fs::path root = copy_root(tmp, "basic");
    ASSERT_TRUE(init(root));
    std::string error;
    ModPrepareProgress go = [](float, const std::string&) { return true; };

    // A launch with a disc path never records a ticket.
    const fs::path disc = tmp.path() / "disc.bin";
    // 2352 zero bytes make up one raw sector.
    std::ofstream(disc) << std::string(2352, '\0');
    mod_runtime_prepare_for_launcher(disc, &error, go);
    // The plan is still installed in both cases; only the shortcut for the next launch is
    // withheld.
    EXPECT_TRUE(mod_runtime_view().plan_installed) << error;
    EXPECT_FALSE(mod_runtime_view().ticket_valid);

    fs::create_directories(root / "extras");
    // Unlike texture dumps, these files count in the walk, and 4097 of them are too many for a
    // ticket.
    for (int i = 0; i < 4097; ++i) std::ofstream(root / "extras" / std::to_string(i));
    // Initialising again makes the runtime take in the tree with the added files.
    ASSERT_TRUE(init(root));
    mod_runtime_prepare_for_launcher({}, &error, go);
    EXPECT_TRUE(mod_runtime_view().plan_installed) << error;
    EXPECT_FALSE(mod_runtime_view().ticket_valid);
    EXPECT_FALSE(mod_runtime_view().catalog_valid);
}

TEST(ModRuntimeMediaCache, PerUserFolderWithPrivateMode) {
    test_common::TempDir tmp("mod-runtime");
    const char* old_local = std::getenv("LOCALAPPDATA");
    const char* old_xdg = std::getenv("XDG_CACHE_HOME");
    // setenv may invalidate the pointers from getenv, so the text is copied first. From then on
    // the pointers serve only to tell an unset variable from an empty one.
    const std::string saved_local = old_local ? old_local : "", saved_xdg = old_xdg ? old_xdg : "";
    ::setenv("LOCALAPPDATA", "", 1);
    ::setenv("XDG_CACHE_HOME", tmp.path().c_str(), 1);
    // LOCALAPPDATA is empty at this point and is passed over, so the folder comes from
    // XDG_CACHE_HOME. The call also creates it, as the stat below relies on.
    const fs::path root = mod_runtime_media_cache_root();
    EXPECT_EQ(root, tmp.path() / "tessary" / "imports");
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type. Only the owner may have access,
    // and the parent folder is held to the same mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((tmp.path() / "tessary").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A variable that was unset is removed again and not set to "", as the two can mean different
    // things to later code.
    old_local ? ::setenv("LOCALAPPDATA", saved_local.c_str(), 1) : ::unsetenv("LOCALAPPDATA");
    old_xdg ? ::setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace TessaryV4
