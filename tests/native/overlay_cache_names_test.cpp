// Module file names, directory segments, tag directories and the cache
// path helpers of the overlay module cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "native/overlay_cache_names.h"

namespace {

// Pins down the string rules that tie a module's path to its region, tag, segment and build. The
// file name gives region and tag, the folder right above it gives the segment, and the tag
// directory carries the hashes of the build. The last test covers the path comparisons and the
// canonical forms, including exact buffer limits.
TEST(OverlayCacheNames, ParsesOnlyTheTwoModuleForms) {
    struct Case {
        const char *name;
        int ok;
        uint32_t region, tag;
    };
    // Both hex fields need eight digits each: 0001000_1A2B3C4D0.dll has the right total length but
    // splits seven and nine, so it is refused. Digits may be in either case, the suffix may not,
    // and the optional third field must be hex too.
    const Case cases[] = {
        {"00010000_1A2B3C4D.dll", 1, 0x10000u, 0x1A2B3C4Du},
        {"8001f000_deadbeef_00000000.dll", 1, 0x8001F000u, 0xDEADBEEFu},
        {"00010000_1A2B3C4D.DLL", 0, 0, 0},
        {"0001000_1A2B3C4D0.dll", 0, 0, 0},
        {"00010000-1A2B3C4D.dll", 0, 0, 0},
        {"00010000_1A2B3C4D_0000000g.dll", 0, 0, 0},
        {"00010000_1A2B3C4D.so", 0, 0, 0},
        {"00010000_1A2B3C4D.dll.bak", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        uint32_t region = 0, tag = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &tag), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(region, c.region) << c.name;
            EXPECT_EQ(tag, c.tag) << c.name;
        }
    }
    // A null name is refused, but null outputs are allowed, so a caller can merely test whether a
    // name is valid.
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(psx_overlay_cache_name_parse("00010000_1A2B3C4D.dll", nullptr, nullptr), 1);
}

TEST(OverlayCacheNames, SegmentComesFromTheParentFolderName) {
    // The segment name matches in either case but must match whole and sit directly above the
    // file. Anything else, including a path with no folder, gives 0x80000000.
    EXPECT_EQ(overlay_cache_dir_segment("/c/g/seg-KSEG1/00010000_1A2B3C4D.dll"), 0xA0000000u);
    EXPECT_EQ(overlay_cache_dir_segment("/c/g/seg-kuseg/00010000_1A2B3C4D.dll"), 0x00000000u);
    EXPECT_EQ(overlay_cache_dir_segment("/c/g/seg-kseg1x/00010000_1A2B3C4D.dll"), 0x80000000u);
    EXPECT_EQ(overlay_cache_dir_segment("/c/seg-kseg1/g/00010000_1A2B3C4D.dll"), 0x80000000u);
    EXPECT_EQ(overlay_cache_dir_segment("00010000_1A2B3C4D.dll"), 0x80000000u);
}

TEST(OverlayCacheNames, TagDirectoryCarriesArchHashesAndFlavour) {
    char dir[512];
    overlay_cache_tag_dir(dir, sizeof dir, "/cache", "GAME1", "gcc", 0x00ABCDEFu);
    char want[512];
    // The code generation hash is asked of the running build, while the configuration hash is
    // padded to eight lower-case digits.
    snprintf(want, sizeof want, "/cache/GAME1/gcc/linux-x64/cg18_%08x_gc00abcdef_f0",
             overlay_loader_codegen_hash());
    EXPECT_STREQ(dir, want);
}

TEST(OverlayCacheNames, PathHelpersCompareExactly) {
    EXPECT_TRUE(cache_path_equal("/a/b.dll", "/a/b.dll"));
    EXPECT_FALSE(cache_path_equal("/a/B.dll", "/a/b.dll"));
    EXPECT_TRUE(cache_path_has_root("/cache/x/y.dll", "/cache"));
    // Trailing slashes on the root are ignored, yet the match must end at a path separator, so
    // /cachex is not under /cache, and the root does not count as lying below itself.
    EXPECT_TRUE(cache_path_has_root("/cache/x/y.dll", "/cache//"));
    EXPECT_FALSE(cache_path_has_root("/cachex/y.dll", "/cache"));
    EXPECT_FALSE(cache_path_has_root("/cache", "/cache"));
    EXPECT_TRUE(cache_path_has_root("/anything", "//"));
    EXPECT_TRUE(path_component_eq("/a//seg-kuseg/b", "seg-kuseg"));
    EXPECT_FALSE(path_component_eq("/a/seg-kusegx/b", "seg-kuseg"));
    char out[4096];
    EXPECT_EQ(overlay_path_canonicalize("/tmp/../tmp", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), std::filesystem::canonical("/tmp").string());
    EXPECT_EQ(overlay_path_canonicalize("/no/such/path/here", out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize("/tmp", out, 2), 0);
    // The size must include the terminating zero: if /tmp is its own canonical path, 4 bytes fail
    // and 5 succeed.
    const std::string tmp = std::filesystem::canonical("/tmp").string();
    EXPECT_EQ(overlay_path_canonicalize("/tmp", out, tmp.size()), 0);
    EXPECT_EQ(overlay_path_canonicalize("/tmp", out, tmp.size() + 1), 1);
    int fd = open("/tmp/.", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(overlay_path_canonicalize_handle(fd, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), tmp);
    close(fd);
    EXPECT_EQ(overlay_path_canonicalize_handle(-1, out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize_handle(0, nullptr, sizeof out), 0);
}

}  // namespace
