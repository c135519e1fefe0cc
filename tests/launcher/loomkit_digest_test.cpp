// The launcher's digests against published and independently computed
// answers, and the blank memory-card writer against an image built here
// from the card's frame layout.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "launcher/loomkit_digest.h"

namespace {

// The digest tests feed fixed inputs to the compute functions and compare the results with stored
// answers, using hex to turn raw digest bytes into lower-case text. The memory-card test lets
// loomkit_memcard_format_file write into a temporary directory and compares the whole file, read
// by file_bytes, with the image from expected_blank_card. It then checks that existing files and
// unusable paths give -1.
std::string hex(const std::uint8_t* d, int n) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, so the comparison fails instead of crashing.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LoomkitDigest, Crc32KnownAnswers) {
    EXPECT_EQ(loomkit_crc32_compute("123456789", 9), 0xCBF43926u);
    // With no input, CRC-32's initial value and final inversion cancel out to zero.
    EXPECT_EQ(loomkit_crc32_compute("", 0), 0u);
}

TEST(LoomkitDigest, ShaAtPaddingBoundaries) {
    // Input byte i is (7 * i + 1) mod 256; answers from Python's hashlib.
    struct Case {
        int length;
        const char* sha1;
        const char* sha256;
    };
    // Padding adds one byte and an 8-byte length to 64-byte blocks. So 55 is the longest input
    // that fits one block (55 + 9 = 64), 56 spills into a second, and 119 exactly fills two (119 +
    // 9 = 128).
    const Case cases[] = {
        {0, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {3, "29c4bb974bf7a401e2e225f0f9d7ab5e498cc742",
         "ce562c676ea7aba9812f54db146b0096011bf3e423edfb0a6f8fb2b02674a801"},
        {55, "04bb34aef4880b625e6b1564a014abd25fc02bfe",
         "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {56, "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44",
         "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {63, "ab15090e8dbe512f3733350f9623ab11f9b5165b",
         "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        {64, "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f",
         "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {119, "6839d6c27f22ed884ac43ae6bd3bfcee9e04b938",
         "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
    };
    for (const Case& c : cases) {
        // The extra byte keeps data() pointing at real storage when the length is 0.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.length) + 1);
        for (int i = 0; i < c.length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::uint8_t s1[20];
        std::uint8_t s256[32];
        loomkit_sha1_compute(data.data(), c.length, s1);
        loomkit_sha256_compute(data.data(), c.length, s256);
        EXPECT_EQ(hex(s1, 20), c.sha1) << c.length;
        EXPECT_EQ(hex(s256, 32), c.sha256) << c.length;

        // Room for 40 digits, the terminator at index 40 and one guard byte at index 41.
        char text[42];
        std::memset(text, 'x', sizeof text);
        loomkit_sha1_hex(s1, text);
        EXPECT_EQ(std::strlen(text), 40u);
        EXPECT_EQ(std::string(text), c.sha1);
        EXPECT_EQ(text[41], 'x');  // nothing written past the terminator
    }
}

// The blank card built from the frame table, independently of the writer.
std::vector<std::uint8_t> expected_blank_card() {
    // 131072 bytes are 1024 frames of 128 bytes each.
    std::vector<std::uint8_t> img(131072, 0);
    auto frame = [&](int n) { return img.data() + 128 * n; };
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    // The last byte of a frame is the XOR of the others: 0x4D ^ 0x43 = 0x0E.
    frame(0)[127] = 0x0E;
    for (int f = 1; f <= 15; ++f) {
        frame(f)[0] = 0xA0;
        frame(f)[8] = 0xFF;
        frame(f)[9] = 0xFF;
        // The two 0xFF bytes cancel in the XOR, which leaves 0xA0.
        frame(f)[127] = 0xA0;
    }
    // Six 0xFF bytes, an even number, XOR to 0, hence the zero checksum.
    for (int f = 16; f <= 35; ++f) {
        for (int i = 0; i < 4; ++i) frame(f)[i] = 0xFF;
        frame(f)[8] = 0xFF;
        frame(f)[9] = 0xFF;
        frame(f)[127] = 0x00;
    }
    // Copied only once frame 0 is complete. Frames 36 to 62 stay zero.
    std::memcpy(frame(63), frame(0), 128);
    // 0x2000 is 64 * 128, so the fill starts right after frame 63.
    for (std::size_t i = 0x2000; i < img.size(); ++i) img[i] = 0xFF;
    return img;
}

TEST(LoomkitMemcard, FormatsABlankCardAndNeverReplacesAFile) {
    test_common::TempDir dir("loomkit-card");
    const std::filesystem::path card = dir.path() / "card1.mcd";
    ASSERT_EQ(loomkit_memcard_format_file(card.c_str()), 0);
    EXPECT_EQ(file_bytes(card), expected_blank_card());
    EXPECT_EQ(std::filesystem::status(card).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::filesystem::path other = dir.path() / "mine.mcd";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // formatter runs.
    std::ofstream(other) << "precious";
    EXPECT_EQ(loomkit_memcard_format_file(other.c_str()), -1);
    EXPECT_EQ(file_bytes(other), std::vector<std::uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));

    EXPECT_EQ(loomkit_memcard_format_file(""), -1);
    EXPECT_EQ(loomkit_memcard_format_file(nullptr), -1);
    // The parent directory does not exist, and the call reports failure for it.
    EXPECT_EQ(loomkit_memcard_format_file((dir.path() / "missing" / "c.mcd").c_str()), -1);
}

}  // namespace
