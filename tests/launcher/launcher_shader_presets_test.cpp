// Shader presets: which files under the shader folder are listed, their
// names and order, the cache, and how a chosen preset is stored and found.

#include "launcher/launcher_shader_presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds small shader trees in temporary directories and checks what the preset code makes of
// them. touch_shader creates a file with its parent folders, a scan or refresh fills one list
// shared by the whole process, and names() copies the display names out in list order. Since that
// list outlives a test, a test that reads it scans its own root first.
void touch_shader(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "void main() {}\n";
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const ShaderPresetEntry& e : shader_presets()) out.push_back(e.name);
    return out;
}

TEST(ShaderPresets, ListsOnlyVisibleGlslFilesByteOrdered) {
    test_common::TempDir dir{"shader-presets"};
    const fs::path root = dir.path() / "assets" / "shaders";
    // A leading underscore or dot hides a file, and on a folder it hides what lies below, even one
    // level down as in deep/_inner. The extension matches in either case, so Scanline.GLSL counts.
    for (const char* f : {"crt/crt-royale.glslp", "Scanline.GLSL", "CRT.glsl", "Crt.glsl", "Crt Lottes.glsl",
                          "_x/hidden.glsl", ".x/hidden.glsl", "deep/_inner/hidden.glsl", "_own.glsl",
                          ".own.glsl", "old.glsl.bak", "notes.txt", "plain_name.glslp"})
        touch_shader(root / f);
    shader_presets_scan(root);
    // Byte order puts "CRT" before "Crt", because 'R' is 0x52 and 'r' is 0x72. The folder becomes
    // part of the name, so crt/crt-royale.glslp is listed as "Crt Crt Royale" at index 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"CRT", "Crt", "Crt Crt Royale", "Crt Lottes", "Plain Name",
                                                 "Scanline"}));
    EXPECT_EQ(shader_presets()[2].path, (root / "crt/crt-royale.glslp").generic_string());
}

TEST(ShaderPresets, MissingFolderListsNothingAndTheCacheFollowsChanges) {
    test_common::TempDir dir{"shader-presets"};
    const fs::path root = dir.path() / "shaders";
    shader_presets_scan(root);
    EXPECT_TRUE(shader_presets().empty());
    fs::create_directories(root);
    touch_shader(root / "a.glsl");
    // The first refresh sees that the folder has appeared and walks it; the second finds nothing
    // changed and reports false.
    EXPECT_TRUE(shader_presets_refresh(root));
    EXPECT_FALSE(shader_presets_refresh(root));
    ASSERT_EQ(names(), std::vector<std::string>{"A"});
    // A file added to the folder moves its time, so the next refresh walks.
    fs::last_write_time(root, fs::last_write_time(root) - std::chrono::seconds(5));
    touch_shader(root / "b.glsl");
    // Pushing the time 10 seconds on makes it differ from the cached one even if the file system's
    // clock is too coarse to tell the two file creations apart.
    fs::last_write_time(root, fs::last_write_time(root) + std::chrono::seconds(10));
    EXPECT_TRUE(shader_presets_refresh(root));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
}

TEST(ShaderPresets, StoredUnderTheAssetFolderAndFoundFromTheProgramFolder) {
    test_common::TempDir exe{"shader-exe"}, elsewhere{"shader-cwd"};
    const fs::path root = exe.path() / "assets" / "shaders";
    touch_shader(root / "crt" / "royale.glslp");
    const std::string preset = (root / "crt" / "royale.glslp").generic_string();
    const std::string stored = shader_preset_stored_path(preset, root);
    EXPECT_EQ(stored, "assets/shaders/crt/royale.glslp");
    const fs::path old = fs::current_path();
    // The working directory belongs to the whole process. The checks before it is restored are
    // EXPECTs, so a failed one still reaches the restore.
    fs::current_path(elsewhere.path());
    EXPECT_TRUE(shader_path_matches(preset, stored.c_str(), exe.path()));
    // A full path matches whatever base folder is passed.
    EXPECT_TRUE(shader_path_matches(preset, preset.c_str(), elsewhere.path()));
    fs::current_path(old);
    // A file outside the folder is kept whole and matches no preset.
    touch_shader(elsewhere.path() / "mine.glsl");
    const std::string outside = (elsewhere.path() / "mine.glsl").generic_string();
    EXPECT_EQ(shader_preset_stored_path(outside, root), outside);
    EXPECT_FALSE(shader_path_matches(preset, outside.c_str(), exe.path()));
    EXPECT_FALSE(shader_path_matches(preset, "", exe.path()));
    EXPECT_FALSE(shader_path_matches(preset, nullptr, exe.path()));
}

}  // namespace
