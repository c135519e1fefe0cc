// Removing installed package versions: the refusals while something uses
// the version, bundled packages, folders that are links or lie outside
// "installed", and a removal that leaves the selection dormant.
#include "common/temp_dir.h"
#include "mods/mod_package_manager.h"

#include <gtest/gtest.h>

#include <fstream>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;

// Writes the smallest manifest these tests need, with one feature "f" for every game. The on
// argument makes that feature enabled by default, which is how a package becomes active here
// without a selection. The extra text goes after the feature table, so it must open a table of its
// own.
void write_package(const fs::path& folder, const std::string& id, const std::string& version, bool on,
                   const std::string& extra = "") {
    fs::create_directories(folder);
    std::ofstream(folder / "manifest.toml")
        << "format_version = 11\nid = \"" << id << "\"\nversion = \"" << version << "\"\nname = \"" << id
        << "\"\n\n[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"f\"\n"
           "name = \"F\"\ndefault_enabled = "
        << (on ? "true" : "false") << "\n"
        << extra;
}

// The store is rooted in the temporary directory. tmp_ is declared before store_ because the store
// is built from its path, and it also outlives the store.
class ModRemove : public ::testing::Test {
protected:
    ModRemove() : tmp_("mod-remove"), store_(tmp_.path()) {}

    fs::path installed(const std::string& id, const std::string& version) const {
        return tmp_.path() / "installed" / id / version;
    }
    bool rescan() {
        std::string error;
        const bool ok = store_.scan(&error);
        // The call to front() runs only when the expectation fails, that is, when the list has an
        // entry to show.
        EXPECT_TRUE(store_.ignored_manifests.empty()) << store_.ignored_manifests.front();
        return ok;
    }
    // Expects the removal to fail and returns the reason, so that a test can compare the text.
    std::string refusal(const std::string& id, const std::string& version) {
        std::string error;
        EXPECT_FALSE(store_.remove_version(id, version, &error));
        return error;
    }

    test_common::TempDir tmp_;
    ModPackageManager store_;
};

TEST_F(ModRemove, RefusalsWhileInUseOrBundled) {
    write_package(tmp_.path() / "bundled" / "core" / "1.0.0", "core", "1.0.0", false);
    write_package(installed("lib", "1.0.0"), "lib", "1.0.0", false);
    write_package(installed("lib", "2.0.0"), "lib", "2.0.0", false);
    // App is on by default, so its dependency on lib counts as being in use.
    write_package(installed("app", "1.0.0"), "app", "1.0.0", true,
                  "\n[[dependency]]\nid = \"lib\"\nversion = \"^1.0.0\"\n");
    write_package(installed("used", "1.0.0"), "used", "1.0.0", true);
    // Pulled is off by default; it is protected only because puller, which is on, requires its
    // feature.
    write_package(installed("pulled", "1.0.0"), "pulled", "1.0.0", false);
    write_package(installed("puller", "1.0.0"), "puller", "1.0.0", true,
                  "\n[[requirement]]\nfeature = \"f\"\npackage = \"pulled\"\nrequires_feature = \"f\"\n");
    ASSERT_TRUE(rescan());

    EXPECT_EQ(refusal("core", "1.0.0"), "cannot remove a bundled package; it ships with the game");
    EXPECT_EQ(refusal("used", "1.0.0"), "cannot remove an active package version");
    // A feature requirement is reported as package/feature, while a package dependency, as for lib
    // below, names the package alone.
    EXPECT_EQ(refusal("pulled", "1.0.0"), "cannot remove a version required by puller/f");
    // app's requirement protects every version it accepts, not only the
    // one it would use.
    EXPECT_EQ(refusal("lib", "1.0.0"), "cannot remove a version required by app");
    EXPECT_EQ(refusal("lib", "9.0.0"), "package version is not installed");
    EXPECT_TRUE(fs::exists(tmp_.path() / "bundled" / "core" / "1.0.0"));
    EXPECT_TRUE(fs::exists(installed("used", "1.0.0")));

    // 2.0.0 does not satisfy ^1.0.0 and is not designated while off.
    std::string error;
    ASSERT_TRUE(store_.remove_version("lib", "2.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(installed("lib", "2.0.0")));
    // The removal updates the package map itself, without another scan. Version 1.0.0 keeps the
    // "lib" entry in place.
    EXPECT_EQ(store_.packages.at("lib").count("2.0.0"), 0u);
}

TEST_F(ModRemove, RemovalLeavesTheSelectionDormant) {
    write_package(installed("old", "1.0.0"), "old", "1.0.0", false);
    ASSERT_TRUE(rescan());
    // The pin only names a version. The feature stays off, so the package is not active and the
    // removal is allowed.
    store_.selections["old"].version = "1.0.0";
    std::string error;
    ASSERT_TRUE(store_.remove_version("old", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(installed("old", "1.0.0")));
    // When the last version goes, the id leaves the package map as well.
    EXPECT_EQ(store_.packages.count("old"), 0u);
    EXPECT_EQ(store_.selections.at("old").version, "1.0.0");
    // The selection and its pinned version are kept, and the id is now reported as one whose
    // package is not there.
    EXPECT_EQ(store_.dormant_selections(), std::vector<std::string>{"old"});
}

TEST_F(ModRemove, LinkedFoldersAreNeverDeleted) {
    // A version folder that is a link to a folder elsewhere, and an id
    // folder that is one.
    const fs::path elsewhere = tmp_.path() / "elsewhere";
    write_package(elsewhere / "v" / "1.0.0", "v", "1.0.0", false);
    write_package(elsewhere / "i" / "1.0.0", "i", "1.0.0", false);
    // Makes only the folder installed/v: "x" is dropped again by parent_path(). The "installed"
    // folder made on the way is also needed for the link two lines down.
    fs::create_directories(installed("v", "x").parent_path());
    fs::create_directory_symlink(elsewhere / "v" / "1.0.0", installed("v", "1.0.0"));
    fs::create_directory_symlink(elsewhere / "i", tmp_.path() / "installed" / "i");
    // The scan follows both links and finds the packages, so the refusals below come from the
    // removal and not from an unknown version.
    ASSERT_TRUE(rescan());
    ASSERT_EQ(store_.packages.count("v"), 1u);
    ASSERT_EQ(store_.packages.count("i"), 1u);

    for (const char* id : {"v", "i"}) {
        const std::string error = refusal(id, "1.0.0");
        // Only the start of the message is compared; the rest is shown if the check fails.
        EXPECT_EQ(error.rfind("cannot remove package version: ", 0), 0u) << error;
        // Looks at the real folder behind the link, where a deletion that followed the link would
        // have done its damage.
        EXPECT_TRUE(fs::exists(elsewhere / id / "1.0.0" / "manifest.toml")) << id;
        EXPECT_EQ(store_.packages.count(id), 1u);
    }
}

}  // namespace
}  // namespace TessaryV4
