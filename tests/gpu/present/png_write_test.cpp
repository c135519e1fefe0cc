// PNG writer: known checksums, an image decoded independently, stored
// blocks split at 65535 bytes, and the screenshot request protocol.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gpu/present/png_write.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/screenshot.h"
#include "png_decode.h"

namespace fs = std::filesystem;

namespace {

// The process id in the directory name keeps test runs at the same time apart. Within one run a
// name is reused, so each image overwrites the one before it.
fs::path scratch(const char* name) {
    fs::path dir = fs::temp_directory_path() / ("tessary_present_png_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / name;
}

TEST(PngChecksums, KnownValues) {
    const std::string nine = "123456789";
    EXPECT_EQ(png_crc32(0, reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size()), 0xCBF43926u);
    // A PNG's IEND chunk has no body, so the CRC of its four type letters is the one that ends
    // every PNG file.
    EXPECT_EQ(png_crc32(0, reinterpret_cast<const std::uint8_t*>("IEND"), 4), 0xAE426082u);
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(png_adler32(reinterpret_cast<const std::uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
    // Long input: sums reduced modulo 65521 along the way.
    std::vector<std::uint8_t> ff(100000, 0xFF);
    // This reference reduces after every byte. Unreduced, b would reach about 1.3e12 for 100,000
    // bytes of 0xFF, far past 32 bits, so a writer that reduces too rarely gives a different sum.
    std::uint64_t a = 1, b = 0;
    for (std::uint8_t v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(png_adler32(ff.data(), ff.size()), std::uint32_t((b << 16) | a));
}

TEST(PngWriter, ImagesDecodeIndependentlyIncludingMultiBlockStreams) {
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {7, 3}, {300, 100}};  // the last needs two stored blocks
    // Each row is a filter byte plus 3 bytes per pixel, so 300 x 100 gives 901 * 100 = 90,100
    // bytes: one block of 65,535 and one of 24,565.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        std::vector<std::uint32_t> px(std::size_t(c.w) * c.h);
        // Multiplying by a large odd number makes neighbouring pixels differ in all channels, so
        // swapped channels or shifted rows show up. The cast keeps the low 32 bits.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | std::uint32_t(i * 2654435761u);
        const fs::path path = scratch("image.png");
        ASSERT_TRUE(screenshot_write_argb(path.c_str(), px.data(), c.w, c.h, c.w));
        std::string rgb, err;
        int w = 0, h = 0;
        // The decoder runs python3, so on a machine without it this test fails instead of being
        // skipped.
        ASSERT_TRUE(presenttest::png_decode_python(path.string(), &rgb, &w, &h, &err)) << err;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        ASSERT_EQ(rgb.size(), px.size() * 3);
        for (std::size_t i = 0; i < px.size(); ++i) {
            // Pixels are 0xAARRGGBB words while the file holds R, G, B bytes; alpha is dropped.
            ASSERT_EQ(std::uint8_t(rgb[i * 3]), std::uint8_t(px[i] >> 16)) << i;
            ASSERT_EQ(std::uint8_t(rgb[i * 3 + 1]), std::uint8_t(px[i] >> 8)) << i;
            ASSERT_EQ(std::uint8_t(rgb[i * 3 + 2]), std::uint8_t(px[i])) << i;
        }
    }
    std::string out;
    EXPECT_FALSE(png_encode_rgb(nullptr, 1, 1, &out));
    std::uint8_t one[3] = {};
    EXPECT_FALSE(png_encode_rgb(one, 0, 1, &out));
}

TEST(PngWriter, AFailedWriteLeavesNothingAtThePath) {
    const fs::path dir = scratch("blocked");
    // Leftovers in this directory would change the entry count checked below.
    fs::remove_all(dir);
    // A directory in the way makes the write fail for every user, which a read-only permission
    // would not do for root.
    fs::create_directories(dir / "shot.png");  // a directory where the file should go
    std::uint32_t px[4] = {0xFFFFFFFFu, 0, 0, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(screenshot_write_argb((dir / "shot.png").c_str(), px, 2, 2, 2));
    testing::internal::GetCapturedStderr();
    // Nothing but the blocking directory is left: no partial or temporary file.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        ++entries;
        EXPECT_TRUE(e.is_directory()) << e.path();
    }
    EXPECT_EQ(entries, 1);
    fs::remove_all(dir);
}

// Saves the two flags and restores them in the destructor, so they are reset even when an ASSERT
// leaves the test early. The final take removes a request still waiting, which the next test would
// otherwise receive.
struct ShotGlobals {
    std::int32_t headless = g_headless, vk = g_vk_active;
    ~ShotGlobals() {
        g_headless = headless;
        g_vk_active = vk;
        char drain[600];
        present_shot_take(drain, sizeof drain);
    }
};

TEST(ScreenshotRequest, RefusalsAndTheHandOver) {
    ShotGlobals keep;
    g_headless = 0;
    g_vk_active = 0;
    char path[600];
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request(""), 0);

    // A path longer than the buffer is refused with a message, not cut.
    const std::string long_path(600, 'a');
    testing::internal::CaptureStderr();
    EXPECT_EQ(present_shot_request(long_path.c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(long_path.c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: screenshot path too long"), std::string::npos);
    // Neither refused path was left waiting, not even a shortened one.
    EXPECT_EQ(present_shot_take(path, sizeof path), 0);
    // With its terminator this path fills 512 bytes, and it comes back whole.
    const std::string max_path(511, 'b');
    EXPECT_EQ(present_shot_request(max_path.c_str()), 1);
    ASSERT_EQ(present_shot_take(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), max_path);

    // Only present_shot_done moves this counter. Refused requests leave it as it is, and after the
    // accepted requests and takes below it is still just one higher once the first done is
    // reported.
    const std::uint32_t seq = present_shot_seq();
    g_vk_active = 1;
    EXPECT_EQ(present_shot_request("/tmp/x.png"), 0);
    EXPECT_EQ(present_shot_seq(), seq);
    g_vk_active = 0;
    g_headless = 1;
    EXPECT_EQ(present_shot_request("/tmp/x.png"), 0);
    g_headless = 0;

    // A second request replaces the first; take cuts to the buffer.
    EXPECT_EQ(present_shot_request("/tmp/first.png"), 1);
    EXPECT_EQ(present_shot_request("/tmp/second.png"), 1);
    char small[8];
    ASSERT_EQ(present_shot_take(small, sizeof small), 1);
    // Eight bytes hold seven characters and the terminator. A shortened take still uses up the
    // request, so the next one finds nothing.
    EXPECT_STREQ(small, "/tmp/se");
    EXPECT_EQ(present_shot_take(small, sizeof small), 0);
    EXPECT_EQ(present_shot_take(small, 0), 0);

    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    // Any nonzero result counts as success and is reported as 1.
    present_shot_done(7);
    EXPECT_EQ(present_shot_ok(), 1);
}

}  // namespace

namespace {

// The stored deflate blocks of a written PNG's zlib stream: each block's
// length and whether it is marked final.
std::vector<std::pair<int, bool>> stored_blocks(const fs::path& path) {
    std::vector<std::pair<int, bool>> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // An unreadable file gives an empty list, which equals none of the expected ones.
    if (!f) return out;
    std::string s;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    const size_t idat = s.find("IDAT");
    if (idat == std::string::npos) return out;
    // This walk expects the whole zlib stream in one IDAT chunk, since it never steps over another
    // chunk header.
    size_t at = idat + 4 + 2;  // past the type and the zlib header
    for (;;) {
        const auto b = [&](size_t i) { return uint8_t(s[at + i]); };
        // A stored block starts with a header byte, then its length and the length's complement,
        // two bytes each with the low byte first.
        const int len = b(1) | b(2) << 8, nlen = b(3) | b(4) << 8;
        // The two fields must be exact complements; if not, the walk has lost its place and
        // returns the blocks found so far.
        if ((len ^ nlen) != 0xFFFF) break;
        out.emplace_back(len, b(0) == 1);
        // A header byte of 1 means final and stored, 0 means stored with more to follow.
        if (b(0) == 1) break;
        at += 5 + size_t(len);
    }
    return out;
}

// Filtered rows are 3 w + 1 bytes: 1 x 1 gives 4, 1456 x 15 exactly 65,535
// and 21 x 1024 exactly 65,536.
TEST(PngWriter, StoredBlocksSplitAt65535FilteredBytes) {
    // The length field has 16 bits, so 65,535 is the most a block can hold. At exactly that size
    // the full block must itself be final, with no empty block after it; one byte more needs a
    // second block of length 1.
    struct Case {
        int w, h;
        std::vector<std::pair<int, bool>> blocks;
    } cases[] = {
        {1, 1, {{4, true}}},
        {1456, 15, {{65535, true}}},
        {21, 1024, {{65535, false}, {1, true}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> px(std::size_t(c.w) * c.h, 0xFF336699u);
        const fs::path path = scratch("blocks.png");
        ASSERT_TRUE(screenshot_write_argb(path.c_str(), px.data(), c.w, c.h, c.w));
        EXPECT_EQ(stored_blocks(path), c.blocks) << c.w << "x" << c.h;
    }
}

}  // namespace
