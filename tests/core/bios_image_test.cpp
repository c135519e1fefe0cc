// Loading the BIOS image into the memory map: size rules, the messages the
// host prints, and the image checksum.

#include <cstring>

#include "core_harness.h"
#include "host/bios_boot.h"

using namespace core_test;

TEST(BiosImage, ShortFileIsRefusedWithItsSize) {
    std::string path = write_bios("bios_short.bin", 524287);
    EXPECT_EQ(memory_init(path.c_str()), -1);
    EXPECT_EQ(std::string(memory_init_error()),
              "FATAL: BIOS file " + path + " is 524287 bytes (expected 524288)\n");
}

TEST(BiosImage, MissingFileCannotBeOpened) {
    std::string path = (temp_dir() / "no_such_bios.bin").string();
    EXPECT_EQ(memory_init(path.c_str()), -1);
    EXPECT_EQ(std::string(memory_init_error()), "FATAL: cannot open BIOS file: " + path + "\n");
}

// The host checks the image against the backends before the map loads it:
// the check's warning (the CRC-32 is Python's zlib.crc32 of the file), then
// the refusal line.
TEST(BiosImageDeathTest, HostPrintsTheMessageAndExitsOne) {
    std::string shortp = write_bios("bios_short_exit.bin", 524287);
    EXPECT_EXIT(host_memory_init_or_exit(shortp.c_str()), testing::ExitedWithCode(1),
                "^BIOS Mismatch: That BIOS \\(524287 bytes, CRC32 16B7488C\\) is not an image this build was "
                "compiled from\\.\n(.|\n)*\ntessary: BIOS activate failed for .*bios_short_exit\\.bin\n$");
    std::string missing = (temp_dir() / "absent.bin").string();
    EXPECT_EXIT(
        host_memory_init_or_exit(missing.c_str()), testing::ExitedWithCode(1),
        "^BIOS Mismatch: That BIOS \\(0 bytes, CRC32 00000000\\)(.|\n)*\ntessary: BIOS activate failed "
        "for .*absent\\.bin\n$");
    // A session started again says so.
    EXPECT_EXIT(host_memory_init_or_exit(missing.c_str(), true), testing::ExitedWithCode(1),
                "\ntessary: BIOS activate failed for .*absent\\.bin \\(rematch\\)\n$");
}

TEST(BiosImage, LongerFileUsesItsFirst512KiB) {
    std::string path = write_bios("bios_long.bin", 524289);
    ASSERT_EQ(memory_init(path.c_str()), 0);
    EXPECT_STREQ(memory_init_error(), "");
    // Last ROM byte is byte 524287 of the file: (524287 * 7 + 3) & 0xFF.
    EXPECT_EQ(psx_read_byte(0xBFC7FFFFu), uint32_t((524287u * 7 + 3) & 0xFF));
    EXPECT_EQ(psx_read_byte(0xBFC80000u), 0u);  // past the ROM: unmapped
}

// The checksum is a wrapping sum of the image's little-endian words.
TEST(BiosImage, ChecksumIsWrappingSumOfLittleEndianWords) {
    struct Case {
        const char *name;
        void (*fill)(std::vector<uint8_t> &);
        uint32_t expected;
    } cases[] = {
        {"one_word", [](std::vector<uint8_t> &b) { b[0] = 1, b[1] = 2, b[2] = 3, b[3] = 4; }, 0x04030201u},
        {"all_ones", [](std::vector<uint8_t> &b) { std::memset(b.data(), 0xFF, b.size()); }, 0xFFFE0000u},
        {"index_words",
         [](std::vector<uint8_t> &b) {
             for (uint32_t i = 0; i < b.size() / 4; ++i) std::memcpy(&b[i * 4], &i, 4);
         },
         0xFFFF0000u},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes(PSX_BIOS_BYTES, 0);
        c.fill(bytes);
        auto path = temp_dir() / (std::string("bios_sum_") + c.name + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        ASSERT_EQ(memory_init(path.c_str()), 0) << c.name;
        EXPECT_EQ(memory_get_bios_checksum(), c.expected) << c.name;
    }
}
