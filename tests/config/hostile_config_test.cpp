// Hostile configuration files against every TOML reader (game description, BIOS profile, game
// options, user settings) and the key bindings file: deep nesting, over-long lines and files, FIFOs
// and folders in place of files. Each is refused with its reason and never hangs or crashes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/hostile_files.h"
#include "config/bios_profile.h"
#include "config/config_file.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/keybinds.h"
#include "config/user_settings.h"
#include "config_test_util.h"

namespace fs = std::filesystem;
using config_test::ScratchDir;
using config_test::write_file;
using test_common::returns_within;

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

// What a reader made of a file: "ok", the exception's message, or the
// settings reader's flags.
std::string outcome(const std::string& reader, const fs::path& p) {
    try {
        if (reader == "game") {
            (void)TessaryV4::load_game_config(p);
        } else if (reader == "bios") {
            (void)TessaryV4::load_bios_config(p);
        } else if (reader == "options") {
            (void)TessaryV4::load_game_options(p);
        } else {
            const TessaryV4::UserSettings s = TessaryV4::load_user_settings(p);
            if (s.parse_failed) return "parse_failed";
            if (s.read_failed) return "read_failed";
            if (!(s == TessaryV4::UserSettings{})) return "settings taken";
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

// Every entry of a folder tree with its size (folders -1), to show that a
// reader changed nothing.
std::map<std::string, long long> listing(const fs::path& dir) {
    std::map<std::string, long long> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::error_code ec;
        const auto st = fs::symlink_status(e.path(), ec);
        out[e.path().string()] =
            fs::is_regular_file(st) ? static_cast<long long>(fs::file_size(e.path())) : -1;
    }
    return out;
}

std::string one_line_array(std::size_t bytes) {
    std::string s = "a = [";
    while (s.size() + 4 < bytes) s += "1, ";
    s += "1]";
    s.resize(bytes - 1, ' ');
    return s + "\n";
}

std::string syntax(const fs::path& p, const std::string& why) {
    return "TOML syntax error in " + p.string() + ": " + why;
}

}  // namespace

// Deep nesting crashed the parser by exhausting the stack, and long lines
// or files took it minutes; every reader now refuses them before parsing,
// as a syntax error.
TEST(HostileConfig, NestingAndSizeCapsAreSyntaxErrorsInEveryReader) {
    const std::string deep = "nesting deeper than 32 levels at line ";
    const std::string long_line =
        " bytes long, over the 2048-byte limit (split long arrays over several lines)";
    const std::string big = "1100000 bytes, over the 131072-byte limit for configuration files";
    struct Case {
        const char* name;
        std::string text;
        std::string why;
    };
    const std::vector<Case> cases = {
        // One level per line: the first line past the cap is named.
        {"arrays 10000 deep", test_common::nested_array(10000, "\n"), deep + "32"},
        {"inline tables 10000 deep", test_common::nested_inline_tables(10000, "\n"), deep + "16"},
        {"dotted key of 2000 parts", test_common::dotted_key(2000), deep + "1"},
        {"table header of 2000 parts", "[" + test_common::dotted_key(2000).substr(0, 3999) + "]\n",
         deep + "1"},
        {"deep array after a header and a comment",
         "[video]\n# [[[[ in a comment\nx = ['[[[[', " + std::string(40, '[') + std::string(40, ']') + "]\n",
         deep + "3"},
        // The 20 KB line of the first report: the nesting is what is named.
        {"arrays 10000 deep on one line", test_common::nested_array(10000), deep + "1"},
        // The parser read past its buffer on this (found by the fuzz target).
        {"malformed UTF-8 in a string", "a = 1\nb = '\xda'\n", "invalid UTF-8 at line 2"},
        {"UTF-8 cut short at the end", "a = '\xe2\x82", "invalid UTF-8 at line 1"},
        {"one-line array of 100 KB", one_line_array(102400), "line 1 is 102399" + long_line},
        {"one-line array of 1.1 MB", one_line_array(1100000), big},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const fs::path p = dir / "game.toml";
        write_file(p, c.text);
        const auto before = listing(dir.path());
        for (const char* reader : {"game", "bios", "options"}) {
            std::string got;
            ASSERT_TRUE(returns_within(kLimit, [&] { got = outcome(reader, p); })) << c.name;
            EXPECT_EQ(got, syntax(p, c.why)) << c.name << " / " << reader;
        }
        std::string got;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(returns_within(kLimit, [&] { got = outcome("settings", p); })) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, "parse_failed") << c.name;
        // The settings reader hands the reason to the caller that sets the
        // file aside, which says it once.
        EXPECT_EQ(err, "") << c.name;
        std::string problem;
        EXPECT_TRUE(TessaryV4::load_user_settings(p, &problem).parse_failed) << c.name;
        EXPECT_EQ(problem, c.why) << c.name;
        EXPECT_EQ(listing(dir.path()), before) << c.name;
    }
}

// A FIFO made every reader wait forever for a writer; a folder is not a
// file either. Both are refused at once with one reason.
TEST(HostileConfig, FifosAndFoldersAreRefusedWithoutWaiting) {
    ScratchDir dir;
    const fs::path fifo = dir / "fifo.toml";
    ASSERT_TRUE(test_common::make_fifo(fifo));
    const fs::path folder = dir / "folder.toml";
    fs::create_directories(folder);
    const auto before = listing(dir.path());
    for (const auto& [p, kind] : {std::pair{fifo, "a FIFO"}, std::pair{folder, "a folder"}}) {
        for (const char* reader : {"game", "bios", "options"}) {
            std::string got;
            ASSERT_TRUE(returns_within(kLimit, [&] { got = outcome(reader, p); }, {fifo}))
                << reader << " waited on " << kind;
            EXPECT_EQ(got, p.string() + ": not a regular file (" + kind + ")") << reader;
        }
        std::string got;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(returns_within(kLimit, [&] { got = outcome("settings", p); }, {fifo}));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, "read_failed");
        EXPECT_EQ(err, "tessary: " + p.string() + ": not a regular file (" + kind +
                           "), so the settings in it are not used and nothing is saved over it; make it a "
                           "readable file, or remove it, to have your settings kept\n");
    }
    EXPECT_EQ(listing(dir.path()), before);

    // The executable a game description names is read for its header: a
    // FIFO there is no header, found at once.
    const fs::path exe = dir / "game.exe";
    ASSERT_TRUE(test_common::make_fifo(exe));
    write_file(dir / "game.toml", "[game]\nname = \"x\"\nexe = \"game.exe\"\n");
    std::string got;
    ASSERT_TRUE(returns_within(kLimit, [&] { got = outcome("game", dir / "game.toml"); }, {exe}));
    EXPECT_EQ(got, "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
}

// Just inside every cap the file is parsed as usual; one step past it, it
// is refused.
TEST(HostileConfig, CapsAreExactBoundaries) {
    ScratchDir dir;
    const fs::path p = dir / "settings.toml";
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // The key is the first level, so 31 brackets reach the cap of 32.
    const std::string comment_line = "#" + std::string(98, 'x') + "\n";
    std::string at_size;
    while (at_size.size() + comment_line.size() <= TessaryV4::kConfigMaxBytes) at_size += comment_line;
    at_size += std::string(TessaryV4::kConfigMaxBytes - at_size.size() - 1, '#') + "\n";
    const std::string at_line = "#" + std::string(TessaryV4::kConfigMaxLineBytes - 1, 'x') + "\n";
    const Case cases[] = {
        {"31 nested arrays", test_common::nested_array(31), false},
        {"32 nested arrays", test_common::nested_array(32), true},
        {"dotted key of 32 parts", test_common::dotted_key(32), false},
        {"dotted key of 33 parts", test_common::dotted_key(33), true},
        {"file at the size cap", at_size, false},
        {"file one byte over", at_size + "\n", true},
        {"line at the length cap", at_line, false},
        {"line one byte over", "x" + at_line, true},
        {"well-formed UTF-8", "a = \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xae\"\n", false},
        {"brackets inside strings do not nest",
         "a = \"" + std::string(100, '[') + "\"\nb = '''\n" + std::string(100, '{') + "\n'''\n", false},
    };
    for (const Case& c : cases) {
        write_file(p, c.text);
        testing::internal::CaptureStderr();
        const TessaryV4::UserSettings s = TessaryV4::load_user_settings(p);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.parse_failed, c.refused) << c.name;
    }
}

// The key bindings file: a FIFO or an oversized file keeps the bindings
// and leaves the path as it is.
TEST(HostileConfig, KeybindsFifoAndHugeFileKeepTheBindings) {
    ScratchDir dir;
    const fs::path exe = dir / "game.exe";
    const fs::path ini = dir / "keybinds.ini";
    psx_keybinds_init(exe.c_str());  // writes the defaults
    ASSERT_TRUE(fs::is_regular_file(ini));
    fs::remove(ini);
    ASSERT_TRUE(test_common::make_fifo(ini));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(returns_within(kLimit, [&] { psx_keybinds_init(exe.c_str()); }, {ini}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: cannot read " + ini.string() +
                  ": not a regular file (a FIFO); keeping the current key bindings\n");
    EXPECT_TRUE(fs::is_fifo(ini));

    fs::remove(ini);
    write_file(ini, "[player1]\n" + std::string(70000, '#') + "\n");
    testing::internal::CaptureStderr();
    psx_keybinds_init(exe.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: cannot read " + ini.string() +
                  ": 70011 bytes, over the 65536-byte limit; keeping the current key bindings\n");
    EXPECT_EQ(fs::file_size(ini), 70011u);
}
