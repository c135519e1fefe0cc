// The mod archive reader's helpers: capped whole-file reads, canonical
// Huffman tables and symbol decoding, entry-name safety, and a small
// inflater built on them against streams made by Python's zlib.
#include "mods/mod_archive.h"

#include "common/temp_dir.h"
#include "fuzz/deflate_inflater.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace TessaryV4 {
namespace {

// The cap is inclusive: a file of exactly 268435456 bytes is read whole, and one byte more is
// refused. The steps share one vector and one error string, so each check also depends on what the
// step before left there.
TEST(ModArchiveFile, SizeCapAndFailures) {
    test_common::TempDir dir("mod-archive");
    const auto big = dir.path() / "big.zip";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 268435456), 0);  // sparse: no disk used
        ::close(fd);
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(read_file(big, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), 268435456u);
    // clear() alone keeps the capacity, so shrink_to_fit() asks for the 256 MiB buffer to be
    // released before the test goes on.
    bytes.clear();
    bytes.shrink_to_fit();

    ASSERT_EQ(::truncate(big.c_str(), 268435457), 0);
    // Three marker bytes show that a refused read leaves the caller's vector alone: the size must
    // still be 3 afterwards.
    bytes = {1, 2, 3};
    EXPECT_FALSE(read_file(big, bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    EXPECT_EQ(bytes.size(), 3u);

    const auto missing = dir.path() / "missing.zip";
    EXPECT_FALSE(read_file(missing, bytes, &error));
    EXPECT_EQ(error, "cannot open " + missing.string());
    // A directory is refused with the same message as a missing file.
    EXPECT_FALSE(read_file(dir.path(), bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir.path().string());

    const auto empty = dir.path() / "empty";
    std::ofstream(empty).close();
    // The vector still holds the marker bytes here, so finding it empty proves that a successful
    // read replaces the old contents. Success also has to work without an error string.
    EXPECT_TRUE(read_file(empty, bytes, nullptr));
    EXPECT_TRUE(bytes.empty());
}

// Feeds `bits` (first bit first) into a byte stream, least significant bit
// of each byte first, as DEFLATE packs them.
std::vector<std::uint8_t> pack_bits(const std::string& bits) {
    // Rounds up to whole bytes: 11 bits give (11 + 7) / 8 = 2 bytes. The 5 unused high bits of the
    // last byte stay 0.
    std::vector<std::uint8_t> out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return out;
}

TEST(ModArchiveHuffman, DecodesCanonicalCodes) {
    DeflateHuffman table;
    // The index is the symbol and the value its code length. Symbols are listed by length, then by
    // number, so lengths {2, 1, 3, 3} give the order 1, 0, 2, 3.
    ASSERT_TRUE(build_huffman({2, 1, 3, 3}, table));
    EXPECT_EQ(table.code_counts[1], 1);
    EXPECT_EQ(table.code_counts[2], 1);
    EXPECT_EQ(table.code_counts[3], 2);
    EXPECT_EQ(table.symbols, (std::vector<std::uint16_t>{1, 0, 2, 3}));

    // 0 -> 1, 10 -> 0, 110 -> 2, 111 -> 3, one after another in one stream.
    const auto stream = pack_bits(
        "0"
        "10"
        "110"
        "111"
        "10");
    DeflateBits bits{stream.data(), stream.data() + stream.size(), 0, 0};
    for (const std::uint16_t expected : {1, 0, 2, 3, 0}) {
        // 99 is no symbol of this table, so a decode that reports success without storing a result
        // fails the comparison.
        std::uint16_t symbol = 99;
        ASSERT_TRUE(decode_symbol(bits, table, symbol));
        EXPECT_EQ(symbol, expected);
    }
    std::uint16_t s = 0;
    const std::uint8_t byte = 0;
    // Start and end are equal, so there is no input. The zero bit buffer must not pass for the
    // one-bit code "0" of symbol 1, because its bit count is 0.
    DeflateBits none{&byte, &byte, 0, 0};
    EXPECT_FALSE(decode_symbol(none, table, s));
    // Two bits "11" buffered and no more input: a 3-bit code cannot finish.
    DeflateBits two{&byte, &byte, 0b11, 2};
    EXPECT_FALSE(decode_symbol(two, table, s));
}

TEST(ModArchiveHuffman, AcceptsAndRefusesLengthSets) {
    // DEFLATE's fixed literal/length code. It fills the code space exactly: 152/256 + 112/512 +
    // 24/128 = 1.
    std::vector<std::uint8_t> fixed(288, 8);
    for (int i = 144; i < 256; ++i) fixed[i] = 9;
    for (int i = 256; i < 280; ++i) fixed[i] = 7;
    DeflateHuffman table;
    EXPECT_TRUE(build_huffman(fixed, table));
    EXPECT_EQ(table.symbols.size(), 288u);
    std::vector<std::uint8_t> single(30, 0);
    single[0] = 1;
    EXPECT_TRUE(build_huffman(single, table));  // incomplete, still usable

    // Three one-bit codes would need 3/2 of the code space.
    EXPECT_FALSE(build_huffman({1, 1, 1}, table));     // over-subscribed
    EXPECT_FALSE(build_huffman({1, 16}, table));       // length 16
    EXPECT_FALSE(build_huffman({0, 0, 0, 0}, table));  // nothing used
    EXPECT_FALSE(build_huffman({}, table));
    EXPECT_TRUE(table.symbols.empty());

    // A 15-bit code walks past the fast table and still decodes.
    std::vector<std::uint8_t> deep(16);
    // Symbol i gets i ones and then a zero, for i up to 14. The second length 15 below gives
    // symbol 15 fifteen ones and completes the code.
    for (int i = 0; i < 15; ++i) deep[i] = static_cast<std::uint8_t>(i + 1);
    deep[15] = 15;
    ASSERT_TRUE(build_huffman(deep, table));
    const auto stream = pack_bits(std::string(14, '1') + "0" + std::string(15, '1'));
    DeflateBits bits{stream.data(), stream.data() + stream.size(), 0, 0};
    std::uint16_t s = 0;
    ASSERT_TRUE(decode_symbol(bits, table, s));
    EXPECT_EQ(s, 14);
    ASSERT_TRUE(decode_symbol(bits, table, s));
    EXPECT_EQ(s, 15);
}

// Both slashes separate components. ".." is fine while the path stays at or below its root, so
// "a/../b" passes and "a/../../b" fails. The last component must be a real name, and 512
// characters is the longest accepted. The name with a NUL needs an explicit length, or the string
// would end at "a".
TEST(ModArchiveNames, SafeNames) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"manifest.toml", true},
        {"a/b", true},
        {"a\\b", true},
        {std::string(512, 'x'), true},
        {"a/../b", true},
        {"./a", true},
        {"a//b", true},
        {"/a", false},
        {"\\a", false},
        {"C:x", false},
        {"z:", false},
        {"..", false},
        {".", false},
        {"../a", false},
        {"a/../../b", false},
        {"a\\..\\..\\b", false},
        {"a/", false},
        {"a\\", false},
        {"a/.", false},
        {"a/b/..", false},
        {std::string(513, 'x'), false},
        {"", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << "'" << c.name << "'";
}

TEST(ModArchiveInflate, MatchesZlibOnTheFuzzSeeds) {
    test_common::TempDir dir("mod-deflate");
    const std::string script = std::string(TESSARY_SOURCE_DIR) + "/tests/fuzz/make_deflate_seeds.py";
    const std::string command = "python3 '" + script + "' '" + dir.path().string() + "' --expected";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".out") continue;
        auto read = [](const std::filesystem::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
        };
        const auto stream = read(entry.path());
        // The suffix is appended to the whole file name, not swapped for its extension.
        const auto expected = read(entry.path().string() + ".out");
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(deflate_test::inflate(stream.data(), stream.size(), out, 1 << 20, true)) << entry.path();
        EXPECT_EQ(out, expected) << entry.path();
        ++seeds;
    }
    // The loop would pass without checking anything in an empty directory, so a minimum number of
    // streams is required.
    EXPECT_GE(seeds, 60);
}

}  // namespace
}  // namespace TessaryV4
