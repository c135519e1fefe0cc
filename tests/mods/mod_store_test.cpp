// The package store's scan of the mods root: which manifests it keeps and
// under which origin, the notes for the ones it cannot use, the move of the
// older "packages" layout into "installed", and developer features.
#include "mods/mod_package_manager.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

// Writes a minimal manifest for `id` and `version` into `dir`, with any
// further tables appended.
void write_manifest(const fs::path& dir, const std::string& id, const std::string& version,
                    const std::string& extra = "") {
    // dir is given apart from id and version so that a test can put a manifest where it does not
    // belong. extra follows the [[target]] table and has to open tables of its own.
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.toml")
        << "format_version = 11\nid = \"" << id << "\"\nversion = \"" << version
        << "\"\nname = \"N\"\n\n[[target]]\ngame_id = \"SKYR-00001\"\n"
        << extra;
}

// The option hangs on the feature through its feature key, so stripping has to remove both; a
// package with nothing else ends up empty.
const char* kDeveloperOnly =
    "\n[[feature]]\nid = \"probe\"\nname = \"Probe\"\nchannel = \"developer\"\n"
    "\n[[option]]\nfeature = \"probe\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";

TEST(ModStore, EmptyRootScansToNothing) {
    test_common::TempDir tmp("mod-store");
    ModPackageManager store(tmp.path() / "mods");
    std::string error;
    // The root itself does not exist here; that counts as an empty store, not as an error.
    EXPECT_TRUE(store.scan(&error)) << error;
    EXPECT_TRUE(store.packages.empty());
    EXPECT_TRUE(store.ignored_manifests.empty());
}

TEST(ModStore, ScanKeepsMatchingManifestsAndNotesTheRest) {
    test_common::TempDir tmp("mod-store");
    const fs::path root = tmp.path();
    write_manifest(root / "bundled" / "shared" / "1.0.0", "shared", "1.0.0");
    // Same id and version under both origins: the installed copy wins.
    write_manifest(root / "installed" / "shared" / "1.0.0", "shared", "1.0.0");
    write_manifest(root / "bundled" / "only-bundled" / "2.0.0", "only-bundled", "2.0.0");
    write_manifest(root / "installed" / "wrong-name" / "1.0.0", "other", "1.0.0");
    // Version folders are matched as text: 1.0 does not stand for 1.0.0.
    write_manifest(root / "installed" / "short" / "1.0", "short", "1.0.0");
    write_manifest(root / "installed" / "excluded" / "1.0.0", "excluded", "1.0.0");
    fs::create_directories(root / "installed" / "empty" / "1.0.0");  // no manifest: silent
    std::ofstream(root / "installed" / "shared" / "notes.txt") << "a file among versions";
    fs::create_directories(root / "installed" / "broken" / "1.0.0");
    std::ofstream(root / "installed" / "broken" / "1.0.0" / "manifest.toml") << "format_version = 11\n";
    // A linked id folder counts like a folder.
    write_manifest(root / "elsewhere" / "1.0.0", "linked", "1.0.0");
    // The link's name is what has to match the manifest id; the folder it points to is called
    // elsewhere and would not.
    fs::create_directory_symlink(root / "elsewhere", root / "installed" / "linked");

    ModPackageManager store(root);
    // Must be set before the scan. An excluded package is left out without a note, which is why
    // three notes are expected and not four.
    store.excluded_package_ids = {"excluded"};
    ASSERT_TRUE(store.scan());

    ASSERT_EQ(store.packages.size(), 3u);
    EXPECT_EQ(store.packages.at("shared").at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_EQ(store.packages.at("shared").at("1.0.0").directory, root / "installed" / "shared" / "1.0.0");
    EXPECT_EQ(store.packages.at("only-bundled").at("2.0.0").origin, ModPackageOrigin::bundled);
    EXPECT_EQ(store.packages.at("linked").size(), 1u);

    const fs::path wrong = root / "installed" / "wrong-name" / "1.0.0" / "manifest.toml";
    const fs::path shorter = root / "installed" / "short" / "1.0" / "manifest.toml";
    const fs::path broken = root / "installed" / "broken" / "1.0.0" / "manifest.toml";
    std::vector<std::string> notes = store.ignored_manifests;
    // Folders are listed in no fixed order, so the notes are sorted first. They then differ at the
    // folder name: broken, short, wrong-name.
    std::sort(notes.begin(), notes.end());
    ASSERT_EQ(notes.size(), 3u);
    // The path is expected twice: the note's own prefix, then a manifest error that itself starts
    // with the path. The reason after it is left open.
    EXPECT_EQ(notes[0].rfind(broken.string() + ": " + broken.string() + ": ", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1], shorter.string() + ": package path does not match manifest id/version");
    EXPECT_EQ(notes[2], wrong.string() + ": package path does not match manifest id/version");

    // Selections outlive a rescan that no longer finds their package.
    store.selections["gone"].enabled = true;
    fs::remove_all(root / "bundled");
    // The scan rebuilds the packages from disk, so the deleted bundled one disappears, while the
    // selections are left alone.
    ASSERT_TRUE(store.scan());
    EXPECT_EQ(store.packages.count("only-bundled"), 0u);
    EXPECT_EQ(store.selections.count("gone"), 1u);
}

TEST(ModStore, LegacyLayoutMovesIntoInstalled) {
    test_common::TempDir tmp("mod-store");
    const fs::path root = tmp.path();
    // dup is both bundled and in the old layout. The old copy is not moved and goes away with the
    // packages folder; had it been moved, the installed copy would win and the origin checked at
    // the end would differ.
    write_manifest(root / "bundled" / "dup" / "1.0.0", "dup", "1.0.0");
    write_manifest(root / "packages" / "dup" / "1.0.0", "dup", "1.0.0");
    write_manifest(root / "packages" / "moved" / "3.1.4", "moved", "3.1.4");

    ModPackageManager store(root);
    ASSERT_TRUE(store.scan());
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_FALSE(fs::exists(root / "packages"));
    EXPECT_FALSE(fs::exists(root / "installed" / "dup"));
    EXPECT_TRUE(fs::exists(root / "installed" / "moved" / "3.1.4" / "manifest.toml"));
    EXPECT_EQ(store.packages.at("moved").at("3.1.4").origin, ModPackageOrigin::installed);
    EXPECT_EQ(store.packages.at("dup").at("1.0.0").origin, ModPackageOrigin::bundled);
}

TEST(ModStore, BlockedLegacyMoveIsNotedAndRetried) {
    test_common::TempDir tmp("mod-store");
    const fs::path root = tmp.path();
    write_manifest(root / "packages" / "stuck" / "1.0.0", "stuck", "1.0.0");
    std::ofstream(root / "installed") << "not a folder";

    ModPackageManager store(root);
    // The file also cannot be listed as the installed packages' folder.
    std::string error;
    // One obstacle has two effects: the move fails and leaves a note, and listing installed fails
    // and makes the scan return false. The note has to survive the failed scan.
    EXPECT_FALSE(store.scan(&error));
    EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::not_a_directory).message());
    ASSERT_EQ(store.ignored_manifests.size(), 1u);
    EXPECT_EQ(store.ignored_manifests[0],
              (root / "packages").string() + ": could not migrate 1 package version(s) to " +
                  (root / "installed").string() + "; the old catalog was left in place");
    EXPECT_TRUE(fs::exists(root / "packages" / "stuck" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(store.packages.empty());

    // With the obstacle gone, the same store object tries the move again, and the new scan clears
    // the old note.
    fs::remove(root / "installed");
    ASSERT_TRUE(store.scan());
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_FALSE(fs::exists(root / "packages"));
    EXPECT_EQ(store.packages.at("stuck").at("1.0.0").origin, ModPackageOrigin::installed);
}

TEST(ModStore, DeveloperFeaturesAreStripped) {
    test_common::TempDir tmp("mod-store");
    const fs::path root = tmp.path();
    write_manifest(root / "installed" / "dev" / "1.0.0", "dev", "1.0.0", kDeveloperOnly);
    write_manifest(
        root / "installed" / "mixed" / "1.0.0", "mixed", "1.0.0",
        std::string(kDeveloperOnly) +
            "\n[[feature]]\nid = \"keep\"\nname = \"Keep\"\n"
            "\n[[option]]\nfeature = \"keep\"\nid = \"level\"\nlabel = \"L\"\ntype = \"boolean\"\n");

    ModPackageManager store(root);
    // Has to be set before the scan. dev holds nothing but developer parts, so it disappears whole
    // and without a note; mixed keeps its other feature and that feature's option.
    store.allow_developer_features = false;
    ASSERT_TRUE(store.scan());
    EXPECT_TRUE(store.ignored_manifests.empty());
    EXPECT_EQ(store.packages.count("dev"), 0u);
    const ModPackage& mixed = store.packages.at("mixed").at("1.0.0");
    ASSERT_EQ(mixed.feature.size(), 1u);
    EXPECT_EQ(mixed.feature[0].id, "keep");
    ASSERT_EQ(mixed.option.size(), 1u);
    EXPECT_EQ(mixed.option[0].feature, "keep");

    // With developer features allowed nothing is removed.
    ModPackage plain = mixed;
    // The scan has already stripped this copy, so a second pass changes nothing. True means that
    // something is left.
    EXPECT_TRUE(ModPackageManager::strip_developer_features(plain));
    EXPECT_EQ(plain.feature.size(), 1u);
    ModPackage only;
    // Reads the manifest without a store, so the store's flag plays no part and the developer
    // feature is still there for the next call to remove.
    ASSERT_TRUE(
        ModPackageManager::read_manifest(root / "installed" / "dev" / "1.0.0" / "manifest.toml", only));
    // False tells the caller that the strip left nothing, in line with the scan leaving dev out.
    EXPECT_FALSE(ModPackageManager::strip_developer_features(only));
    EXPECT_TRUE(only.feature.empty());
    EXPECT_TRUE(only.option.empty());
}

}  // namespace
}  // namespace TessaryV4
