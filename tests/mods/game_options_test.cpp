// Game options persistence: the remembered-values file read at arming
// (automatic number bases, ranges, the format version), the store query,
// the writer at exit (published whole, nothing for a first run of zeros,
// little-endian 2-byte values) and the escaped debug report.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"
#include "core/guest_runner.h"
#include "mods/game_options.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kByteOpt = 0x80040000u;
constexpr uint32_t kHalfOpt = 0x80040010u;

struct GameOptions : ::testing::Test {
    test_common::TempDir tmp{"game-options"};
    fs::path file = tmp.path() / "game.options";

    void SetUp() override {
        core_test::boot();
        put(kByteOpt, 0);
        put(kHalfOpt, 0);
    }
    static void put(uint32_t address, uint32_t word) { core_test::put_ram_word(address, word); }

    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // "volume" (1 byte, 0..20, at kByteOpt) and "layout" (2 bytes, no range).
    void arm() {
        const int32_t addrs[] = {int32_t(kByteOpt), int32_t(kHalfOpt)};
        const uint8_t sizes[] = {1, 2};
        const char* names[] = {"volume", "layout"};
        const int32_t mins[] = {0, INT32_MIN};
        const int32_t maxs[] = {20, INT32_MAX};
        game_options_configure(file.string().c_str(), addrs, sizes, names, mins, maxs, 2);
    }
    static std::string report() {
        char text[2048];
        game_options_debug_json(text, sizeof text);
        return text;
    }
};

TEST_F(GameOptions, RemembersAChangedValueAcrossTwoRuns) {
    arm();
    EXPECT_EQ(psx_game_option_store(kByteOpt, 3), 3u) << "nothing remembered yet";
    // The game changes its setting; the program exits.
    psx_write_byte(kByteOpt, 7);
    game_options_save_now();
    // Next run: guest RAM starts over and the game stores its default.
    core_test::boot();
    put(kByteOpt, 0);
    arm();
    EXPECT_EQ(psx_game_option_store(kByteOpt | 0xA0000000u, 3), 7u) << "any segment matches";
    EXPECT_EQ(psx_game_option_store(kHalfOpt, 9), 0u) << "the 2-byte option was remembered as 0";
    EXPECT_EQ(psx_game_option_store(0x80050000u, 9), 9u);
}

TEST_F(GameOptions, FileValuesUseAutomaticBasesAndRanges) {
    const struct {
        const char* text;
        int store_byte;  // what a store of 1 to the 1-byte option gives
        int matched, rejected, version_rejected;
    } cases[] = {
        {"volume=0x10\n", 16, 1, 0, 0},
        {"volume=010\n", 8, 1, 0, 0},
        {"volume=21\n", 1, 0, 1, 0},
        {"volume =5\n", 1, 0, 0, 0},  // the key is taken exactly
        {"# volume=5\nvolume=5\r\n", 5, 1, 0, 0},
        {"format_version=1\nvolume=5\n", 5, 1, 0, 0},
        {"format_version=2\nvolume=5\n", 1, 0, 0, 1},
        {"volume=5\nformat_version=2\n", 1, 0, 0, 1},  // values read before go unused
        {"volume=4\nvolume=6\n", 6, 2, 0, 0},
    };
    for (const auto& c : cases) {
        write(c.text);
        arm();
        EXPECT_EQ(psx_game_option_store(kByteOpt, 1), uint32_t(c.store_byte)) << c.text;
        const std::string json = report();
        EXPECT_NE(json.find("\"matched\":" + std::to_string(c.matched) + ","), std::string::npos)
            << c.text << json;
        EXPECT_NE(json.find("\"rejected\":" + std::to_string(c.rejected) + ","), std::string::npos) << c.text;
        EXPECT_NE(json.find("\"version_rejected\":" + std::to_string(c.version_rejected) + ","),
                  std::string::npos)
            << c.text;
    }
}

TEST_F(GameOptions, WriterSkipsFirstRunZerosAndWritesLittleEndianValues) {
    arm();
    game_options_save_now();
    EXPECT_FALSE(fs::exists(file)) << "no file of zeros on a first run";

    psx_write_byte(kHalfOpt, 0x34);
    psx_write_byte(kHalfOpt + 1, 0x12);
    game_options_save_now();
    const std::string text = read();
    EXPECT_NE(text.find("\nformat_version=1\nvolume=0\nlayout=4660\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("# ", 0), 0u);

    // Once a file was read, zeros are written too.
    arm();
    put(kHalfOpt, 0);
    game_options_save_now();
    EXPECT_NE(read().find("layout=0\n"), std::string::npos);
}

TEST_F(GameOptions, FileOfANewerFormatIsKept) {
    write("format_version=2\nvolume=5\n");
    arm();
    psx_write_byte(kByteOpt, 9);
    game_options_save_now();
    EXPECT_EQ(read(), "format_version=2\nvolume=5\n");
}

TEST_F(GameOptions, ABlockedDestinationKeepsTheOldFile) {
    write("volume=5\n");
    arm();
    // A directory where the temporary file would go makes the write fail.
    fs::create_directories(tmp.path() / ("game.options." + std::to_string(getpid()) + ".tmp"));
    psx_write_byte(kByteOpt, 9);
    game_options_save_now();
    EXPECT_EQ(read(), "volume=5\n") << "the remembered values survive a failed write";
}

TEST_F(GameOptions, ReportEscapesNamesAndPathAndKeepsWholeFields) {
    file = tmp.path() / "we\"ird\\dir";
    const int32_t addrs[40] = {};
    const char* names[40];
    for (const char*& n : names) n = "a\"b";
    game_options_configure(file.string().c_str(), addrs, nullptr, names, nullptr, nullptr, 40);
    char whole[8192];
    const int whole_length = game_options_debug_json(whole, sizeof whole);
    const std::string json = whole;
    EXPECT_EQ(whole_length, int(json.size()));
    EXPECT_EQ(json.substr(json.size() - 3), "}]}");
    EXPECT_NE(json.find("\"count\":32,"), std::string::npos);
    EXPECT_NE(json.find("we\\\"ird/dir\""), std::string::npos) << "backslashes become slashes" << json;
    EXPECT_NE(json.find("{\"name\":\"a\\\"b\",\"addr\":\"0x00000000\",\"size\":1,\"min\":-2147483648,"),
              std::string::npos);
    // A short buffer keeps whole fields and the closing brackets.
    char small[400];
    const int full = game_options_debug_json(small, sizeof small);
    EXPECT_GT(full, int(sizeof small));
    const std::string cut = small;
    EXPECT_EQ(cut.substr(cut.size() - 3), "}]}") << cut;
    EXPECT_EQ(full, int(json.size()));
}

}  // namespace
