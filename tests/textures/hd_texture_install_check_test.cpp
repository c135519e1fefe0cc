// The texture pack install check: which folder is the pack (picked folder,
// its replacements folder, game ids by name or texture-pack.toml, search
// depth, several packs), and the image checks (links, names, scale).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_install_check.h"

namespace {

namespace fs = std::filesystem;
namespace fx = hd_png_fixture;

// A 128 x 64 texture of 4-bit texels (32 words by 64 rows).
std::string name_128x64(const std::string& hash = "0123456789abcdef") {
    return "texupload-P4-" + hash + "-00000000000000AA-32x64-0-0-128x64-P0-15.png";
}

class InstallCheck : public ::testing::Test {
protected:
    // A pack folder with one image of the given size.
    fs::path pack(const fs::path& folder, uint32_t w = 256, uint32_t h = 128) {
        fx::write_png(folder / "replacements" / name_128x64(), w, h, 1);
        return folder;
    }
    int check(const fs::path& folder, const char* target = "ABC_12345") {
        status_[0] = 'x';
        root_[0] = 'x';
        return gpu_hd_textures_validate_install(folder.c_str(), target, root_, sizeof root_, status_,
                                                sizeof status_);
    }
    test_common::TempDir tmp_{"hdinstall"};
    char root_[4096];
    char status_[1024];
};

TEST(InstallCheckIds, NormalizedKeepsLettersAndDigitsInUpperCase) {
    EXPECT_EQ(hd_textures_normalized_game_id("abc-123.45"), "ABC12345");
    EXPECT_EQ(hd_textures_normalized_game_id("ABC_12345"), "ABC12345");
    EXPECT_EQ(hd_textures_normalized_game_id("Abc 123 45"), "ABC12345");
    EXPECT_EQ(hd_textures_normalized_game_id("\xC3\xA9-"), "");
}

TEST_F(InstallCheck, PickedReplacementsFolderInstallsItsParentByGameIdName) {
    const fs::path p = pack(tmp_.path() / "ABC-123.45");
    ASSERT_EQ(check(p / "replacements"), 1) << status_;
    EXPECT_EQ(fs::path(root_), fs::absolute(p));
    EXPECT_STREQ(status_,
                 "Installed - 1 validated images; target ABC_12345. Asset coverage depends on the pack.");
    // Found one level down from the picked folder as well.
    ASSERT_EQ(check(tmp_.path()), 1) << status_;
    EXPECT_EQ(fs::path(root_), fs::absolute(p));
}

TEST_F(InstallCheck, TexturePackTomlDecidesOverTheName) {
    const fs::path p = pack(tmp_.path() / "ABC-123.45");
    fx::write_file(p / "texture-pack.toml", "game_ids = [\"XYZ-999.99\"]\n");
    EXPECT_EQ(check(tmp_.path()), 0);
    EXPECT_STREQ(
        status_,
        "Not installed - Incompatible or unidentified pack: no target for ABC_12345. Select a matching "
        "game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    EXPECT_STREQ(root_, "");
    fx::write_file(p / "texture-pack.toml", "game_ids = [\"XYZ-999.99\", \"abc 123 45\"]\n");
    EXPECT_EQ(check(tmp_.path()), 1) << status_;
    // A file the parser refuses, or a `game_ids` of another type, ends the
    // check with one line that names the file and the line, and quotes none
    // of the file's bytes.
    const std::string head = "Not installed - " + (p / "texture-pack.toml").string() + ": ";
    for (const char* text : {"game_ids = 7\n", "game_ids = [\"ABC_12345\"\nsecret-bytes ]\n",
                             "# ids\n\ngame_ids = [\"ABC_12345\", 12]\n"}) {
        fx::write_file(p / "texture-pack.toml", text);
        EXPECT_EQ(check(tmp_.path()), 0);
        const std::string status = status_;
        EXPECT_EQ(status.rfind(head, 0), 0u) << status;
        EXPECT_EQ(status.find('\n'), std::string::npos) << status;
        EXPECT_EQ(status.find("secret"), std::string::npos) << status;
        EXPECT_NE(status.find(" at line "), std::string::npos) << status;
    }
}

TEST_F(InstallCheck, SearchDepthAndSeveralPacks) {
    pack(tmp_.path() / "a" / "b" / "c" / "ABC12345");  // depth 3
    EXPECT_EQ(check(tmp_.path()), 1) << status_;
    pack(tmp_.path() / "x" / "ABC_12345");
    EXPECT_EQ(check(tmp_.path()), 0);
    EXPECT_STREQ(status_, "Not installed - Several compatible packs found; select the desired pack folder.");

    test_common::TempDir deep{"hdinstall4"};
    pack(deep.path() / "a" / "b" / "c" / "d" / "ABC12345");  // depth 4
    EXPECT_EQ(check(deep.path()), 0);
    EXPECT_NE(std::string(status_).find("no target for ABC_12345"), std::string::npos) << status_;
}

TEST_F(InstallCheck, ImageChecks) {
    const fs::path p = tmp_.path() / "ABC12345";
    fs::create_directories(p / "replacements");
    EXPECT_EQ(check(p), 0);
    EXPECT_STREQ(status_, "No texture pack installed");
    EXPECT_EQ(check(tmp_.path() / "missing"), 0);
    EXPECT_STREQ(status_, "No texture pack installed - selected folder is missing.");

    pack(p, 512, 256);  // 4x both ways
    fx::write_file(p / "replacements" / "notes.txt", "skipped");
    EXPECT_EQ(check(p), 1) << status_;

    pack(p, 512, 128);  // 4x wide, 2x high
    EXPECT_EQ(check(p), 0);
    EXPECT_STREQ(status_,
                 ("Not installed - Replacement image has an incompatible scale: " + name_128x64()).c_str());

    pack(p);
    fs::create_directory_symlink(p / "replacements", p / "replacements" / "loop");
    EXPECT_EQ(check(p), 0);
    EXPECT_STREQ(status_, "Not installed - Linked replacement files are not supported.");
    fs::remove(p / "replacements" / "loop");

    fx::write_png(p / "replacements" / "picture.png", 4, 4);
    EXPECT_EQ(check(p), 0);
    EXPECT_STREQ(status_, "Not installed - Invalid replacement filename: picture.png");
    fs::remove(p / "replacements" / "picture.png");

    // An image far larger than the 8192-pixel limit is called too large.
    fx::write_file(p / "replacements" / name_128x64(), duck_fixture::png_header(32768, 16384));
    EXPECT_EQ(check(p), 0);
    EXPECT_STREQ(status_, ("Not installed - Invalid image " + name_128x64() +
                           ": texture image dimensions exceed 8192 pixels per side")
                              .c_str());
}

}  // namespace
