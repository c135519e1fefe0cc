// The plug-in audit: ids declared by manifests (given as files or found in
// folders), unreadable manifests as errors, and registered plug-ins that
// no manifest declares.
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

TEST(ModPluginAudit, DeclaredIdsCoverRegisteredPluginsOrNameTheRest) {
    const ModPluginAudit audit = mod_audit_registered_plugins({kFeatures});
    EXPECT_EQ(audit.manifests, 1u);
    EXPECT_TRUE(audit.errors.empty());
    EXPECT_EQ(audit.declared_ids, (std::vector<std::string>{"frame-pacer", "relay-plugin"}));
    // The suite's own compiled-in plug-in is declared by no manifest.
    EXPECT_TRUE(has(audit.undeclared, "test-linked-plugin"));
    for (const std::string& id : audit.undeclared) {
        EXPECT_FALSE(has(audit.declared_ids, id)) << id;
        EXPECT_TRUE(has(mod_registered_plugin_ids(), id)) << id;
    }
}

TEST(ModPluginAudit, FoldersAreSearchedAndBadManifestsBecomeErrors) {
    test_common::TempDir dir("plugin-audit");
    fs::create_directories(dir.path() / "a" / "deep");
    fs::create_directories(dir.path() / "b");
    // The manifest with the payload files it names.
    fs::copy_file(kFeatures, dir.path() / "a" / "deep" / "manifest.toml");
    fs::copy(kFeatures.parent_path() / "payloads", dir.path() / "a" / "deep" / "payloads",
             fs::copy_options::recursive);
    std::ofstream(dir.path() / "b" / "manifest.toml") << "format_version = \"not a number\"\n";
    std::ofstream(dir.path() / "b" / "other.toml") << "ignored: not named manifest.toml\n";

    const ModPluginAudit audit = mod_audit_registered_plugins({dir.path(), dir.path() / "missing.toml"});
    EXPECT_EQ(audit.manifests, 1u);
    EXPECT_EQ(audit.declared_ids.size(), 2u);
    ASSERT_EQ(audit.errors.size(), 2u);
    EXPECT_NE(audit.errors[0].find((dir.path() / "b" / "manifest.toml").string()), std::string::npos)
        << audit.errors[0];
    EXPECT_NE(audit.errors[1].find("missing.toml"), std::string::npos) << audit.errors[1];

    const ModPluginAudit none = mod_audit_registered_plugins({});
    EXPECT_EQ(none.manifests, 0u);
    EXPECT_TRUE(none.declared_ids.empty());
    EXPECT_EQ(none.undeclared.size(), mod_registered_plugin_ids().size());
}

}  // namespace
}  // namespace TessaryV4
