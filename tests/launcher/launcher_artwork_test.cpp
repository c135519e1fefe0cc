// Cover art discovery over a scratch artwork folder: ranking by name,
// accepted extensions and sizes, links and folders left out, the order of
// equal ranks, and folder names that must list nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "launcher/launcher_artwork.h"

namespace fs = std::filesystem;

namespace {

// Checks how cover images are ranked from a path alone and how a folder of them is listed. The
// listing joins a base folder and a folder name, drops what is not an acceptable image file, and
// sorts by rank and then by file name. The stub files hold no picture, so name, size and kind of
// file decide the result. The inner braces here close the stream before the resize, or the
// buffered bytes might be written after it.
void write_sized_file(const fs::path& p, std::uintmax_t size = 4) {
    { std::ofstream(p, std::ios::binary) << "img"; }
    fs::resize_file(p, size);
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(LauncherArtwork, Rank) {
    // Front is 0, back 1, disc 2 and anything else 3, and the lowest match wins: disc_back is 1.
    // Only the file name counts, so a folder called front does not help a.png.
    const struct {
        const char* path;
        int rank;
    } cases[] = {
        {"/art/SLUS/Front.PNG", 0}, {"disc_back.jpg", 1}, {"cover.jpeg", 3},       {"DISC1.tga", 2},
        {"front_and_back.png", 0},  {"x/y/", 3},          {"/art/front/a.png", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher_artwork::rank(c.path), c.rank) << c.path;
}

TEST(LauncherArtwork, ScanListsAcceptedImagesInOrder) {
    test_common::TempDir dir("launcher-artwork");
    const fs::path folder = dir.path() / "artwork" / "SLUS-01234";
    fs::create_directories(folder);
    write_sized_file(folder / "a.png");
    write_sized_file(folder / "B.png");
    write_sized_file(folder / "cover.jpeg");
    write_sized_file(folder / "disc_back.jpg");
    write_sized_file(folder / "Front.PNG");
    write_sized_file(folder / "label_disc.TGA");
    write_sized_file(folder / "art.webp");
    write_sized_file(folder / "notes.txt");
    // The size limit is inclusive: 33554432 bytes is listed, and one byte more is dropped even
    // with a name that would rank first.
    write_sized_file(folder / "exact.png", 33554432);
    write_sized_file(folder / "huge_front.png", 33554433);
    // The link and the folder below have names of rank 0, so either would show near the top of the
    // list if it were let in.
    fs::create_symlink(folder / "Front.PNG", folder / "front_link.png");
    fs::create_directories(folder / "front.png");

    // A relative base with a dot component comes back absolute and normal.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<fs::path> found = launcher_artwork::scan(fs::path("artwork/./"), "SLUS-01234");
    // Equal ranks sort by character code, which puts capital B before small a.
    const std::vector<std::string> expected = {"Front.PNG", "disc_back.jpg", "label_disc.TGA", "B.png",
                                               "a.png",     "cover.jpeg",    "exact.png"};
    EXPECT_EQ(names(found), expected);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], folder / "Front.PNG");
    // The working folder belongs to the whole process, so it is put back before the temporary
    // folder goes out of scope.
    fs::current_path(old_cwd);
}

TEST(LauncherArtwork, NamesThatListNothing) {
    test_common::TempDir dir("launcher-artwork");
    fs::create_directories(dir.path() / "SLUS" / "x");
    write_sized_file(dir.path() / "SLUS" / "front.png");
    // An image in the base folder itself, which "" or "." would find if it were taken as a folder
    // name.
    write_sized_file(dir.path() / "front.png");
    // Shows that the folder does list its image, so the empty results below come from the names.
    ASSERT_EQ(launcher_artwork::scan(dir.path(), "SLUS").size(), 1u);

    const std::string long_name(65, 'a');
    const char* bad[] = {"",          long_name.c_str(), ".",        "..",   ".SLUS", "SL US",
                         "x/../SLUS", "SLUS/",           "..\\SLUS", "SLÜS", nullptr};
    for (const char* name : bad) {
        EXPECT_TRUE(launcher_artwork::scan(dir.path(), name).empty()) << (name != nullptr ? name : "(null)");
    }
    EXPECT_TRUE(launcher_artwork::scan(dir.path(), "missing").empty());
    // 64 characters, one fewer than the long name above, and still empty because no such folder
    // exists.
    EXPECT_TRUE(launcher_artwork::scan(dir.path(), std::string(64, 'b').c_str()).empty());
}

}  // namespace
