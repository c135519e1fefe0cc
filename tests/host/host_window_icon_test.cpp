// The window icon: which candidate wins, what is refused before or while
// decoding, and that the search runs once per process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "host/host_window_icon.h"

namespace {

namespace fs = std::filesystem;

// Gives the raw bytes of the icon; a file that cannot be opened gives an empty string, which the
// size check in the decode test catches.
std::string shipped_icon() {
    std::ifstream in(fs::path(TESSARY_SOURCE_DIR) / "assets" / "tessary.png", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes are written out before the caller looks for the file.
void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Candidates are added from the weakest to the strongest, so each new file has to win over those
// already there.
TEST(WindowIcon, AssetsFolderWinsAndFoldersAreSkipped) {
    test_common::TempDir dir("icon");
    const fs::path base = dir.path() / "bin";
    fs::create_directories(base);
    EXPECT_TRUE(host_window_icon_find(base).empty());
    put(dir.path() / "assets" / "tessary.png", "up");
    // Paths compare by their text, so the ".." must be kept as it is in the result.
    EXPECT_EQ(host_window_icon_find(base), base / ".." / "assets" / "tessary.png");
    put(base / "tessary.png", "beside");
    EXPECT_EQ(host_window_icon_find(base), base / "tessary.png");
    fs::create_directories(base / "assets" / "tessary.png");  // a folder, not an icon
    EXPECT_EQ(host_window_icon_find(base), base / "tessary.png");
    // The empty folder has to go first, since a file of the same name could not be created over
    // it.
    fs::remove(base / "assets" / "tessary.png");
    put(base / "assets" / "tessary.png", "in assets");
    EXPECT_EQ(host_window_icon_find(base), base / "assets" / "tessary.png");
}

TEST(WindowIcon, DecodeRefusesBadAndOversizedFiles) {
    const std::string png = shipped_icon();
    // A PNG's signature (8 bytes) and its IHDR chunk (25) make 33, so the width bytes patched
    // below exist.
    ASSERT_GT(png.size(), 33u);
    test_common::TempDir dir("icon");
    HostIconImage img;
    put(dir.path() / "good.png", png);
    ASSERT_TRUE(host_window_icon_decode(dir.path() / "good.png", &img));
    EXPECT_EQ(img.width, 64);
    EXPECT_EQ(img.height, 64);
    EXPECT_EQ(img.rgba.size(), 64u * 64u * 4u);

    std::string wide = png;  // IHDR width (bytes 16..19, big-endian) set to 2000
    // 0x07D0 is 7 * 256 + 208 = 2000.
    wide[16] = 0;
    wide[17] = 0;
    wide[18] = char(0x07);
    wide[19] = char(0xD0);
    std::string huge = png;
    // One byte over 4 MiB, with the whole valid image still at the front.
    huge.resize(4u * 1024 * 1024 + 1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The 40 bytes of the truncated case hold the full header and only 7 bytes of the next chunk.
    for (const Case& c : {Case{"empty", ""}, Case{"truncated", png.substr(0, 40)},
                          Case{"text", "not an image"}, Case{"wide", wide}, Case{"huge", huge}}) {
        put(dir.path() / c.name, c.bytes);
        HostIconImage out;
        EXPECT_FALSE(host_window_icon_decode(dir.path() / c.name, &out)) << c.name;
        EXPECT_TRUE(out.rgba.empty()) << c.name;
    }
    fs::create_directories(dir.path() / "folder.png");
    EXPECT_FALSE(host_window_icon_decode(dir.path() / "folder.png", &img));
}

TEST(WindowIcon, SearchRunsOnce) {
    const char* first = psx_window_icon_path(nullptr);
    const std::string seen = first;
    // Comparing two char pointers compares addresses, so a different program path must still give
    // the very same string.
    EXPECT_EQ(psx_window_icon_path("/nowhere/else/prog"), first);
    EXPECT_EQ(seen, psx_window_icon_path(nullptr));
    psx_apply_window_icon(nullptr, nullptr);  // no window: nothing happens
}

}  // namespace
