// The plug-in audit: ids declared by the manifests found in folders,
// unreadable manifests and unusable paths as errors, and registered
// plug-ins that no manifest declares.
#include "mods/mod_plugin_audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"
#include "mods/mod_registry.h"

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
const fs::path kFeatures = fs::path(TESSARY_FIXTURE_DIR) / "mods" / "valid" / "features.toml";

bool has(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The fixture manifest with the payload files it names, in `folder`.
void place_manifest(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(kFeatures, folder / "manifest.toml");
    fs::copy(kFeatures.parent_path() / "payloads", folder / "payloads", fs::copy_options::recursive);
}

TEST(ModPluginAudit, FoldersAreWalkedForManifestsAndBadOnesBecomeErrors) {
    test_common::TempDir dir("plugin-audit");
    place_manifest(dir.path() / "a" / "deep" / "er");
    place_manifest(dir.path() / "c");  // declares the same ids again
    fs::create_directories(dir.path() / "b");
    const fs::path bad = dir.path() / "b" / "manifest.toml";
    std::ofstream(bad) << "format_version = \"not a number\"\n";
    std::ofstream(dir.path() / "b" / "Manifest.toml") << "ignored: the name differs in case\n";
    // A link to a manifest file is read like the file.
    fs::create_directories(dir.path() / "d");
    std::ofstream(dir.path() / "plain.toml") << "format_version = 4\nid = \"plain\"\nversion = \"1.0.0\"\n"
                                                "name = \"Plain\"\ndescription = \"d\"\n[[target]]\n"
                                                "game_id = \"SKYR-00001\"\n";
    fs::create_symlink(dir.path() / "plain.toml", dir.path() / "d" / "manifest.toml");
    // A link to a folder is not walked: its manifest is not counted.
    fs::create_directory_symlink(dir.path() / "c", dir.path() / "e");

    const fs::path missing = dir.path() / "missing";
    const ModPluginAudit audit = mod_audit_registered_plugins({dir.path(), missing, kFeatures});
    EXPECT_EQ(audit.manifests, 3u);
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"frame-pacer", "relay-plugin"}));
    ASSERT_EQ(audit.errors.size(), 3u);
    // The reader's message begins with the path too, so it stands twice.
    EXPECT_EQ(audit.errors[0].rfind(bad.string() + ": " + bad.string() + ": ", 0), 0u) << audit.errors[0];
    EXPECT_EQ(audit.errors[1], missing.string() + ": not a directory");
    EXPECT_EQ(audit.errors[2], kFeatures.string() + ": not a directory");

    // The suite's own compiled-in plug-in is declared by no manifest.
    EXPECT_TRUE(has(audit.undeclared, "test-linked-plugin"));
    EXPECT_TRUE(std::is_sorted(audit.undeclared.begin(), audit.undeclared.end()));
    for (const std::string& id : audit.undeclared) EXPECT_FALSE(has(audit.declared, id)) << id;
    for (const std::string& id : mod_registered_plugin_ids())
        EXPECT_TRUE(has(audit.declared, id) || has(audit.undeclared, id)) << id;

    const ModPluginAudit none = mod_audit_registered_plugins({});
    EXPECT_EQ(none.manifests, 0u);
    EXPECT_TRUE(none.declared.empty());
    EXPECT_TRUE(none.errors.empty());
    EXPECT_EQ(none.undeclared, mod_registered_plugin_ids());
}

}  // namespace
}  // namespace TessaryV4
