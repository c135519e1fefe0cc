// The rule the player's files are replaced by: through links (which stay
// links), never over a read-only file, with the file's permissions kept,
// and copies kept aside under names no earlier copy holds.

#include "base/player_files.h"
#include "common/file_text.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

using test_common::names_in;
using test_common::file_mode;
using test_common::read_text;
using test_common::TempDir;
using test_common::write_text;

TEST(PlayerFiles, EachKindOfFileIsReplacedByTheOneRule) {
    struct Case {
        const char* name;
        // Lays out the case's files in dir; returns the path written.
        std::function<fs::path(const fs::path& dir)> setup;
        psx::PlayerFileWrite result;
        std::string error;
        // Where the bytes must be afterwards (empty: nowhere), and the file
        // that must still hold "old\n".
        const char* written;
        const char* kept;
        std::set<std::string> names;
        std::set<std::string> links;
    };
    const Case cases[] = {
        {"a plain file",
         [](const fs::path& d) {
             write_text(d / "settings.toml", "old\n");
             return d / "settings.toml";
         },
         psx::PlayerFileWrite::kWritten, "", "settings.toml", nullptr, {"settings.toml"}},
        {"a missing file is made",
         [](const fs::path& d) { return d / "keybinds.ini"; }, psx::PlayerFileWrite::kWritten, "",
         "keybinds.ini", nullptr, {"keybinds.ini"}},
        {"a relative link is written through and stays a link",
         [](const fs::path& d) {
             fs::create_directories(d / "kept");
             write_text(d / "kept" / "real.ini", "old\n");
             fs::create_symlink("kept/real.ini", d / "keybinds.ini");
             return d / "keybinds.ini";
         },
         psx::PlayerFileWrite::kWritten, "", "kept/real.ini", nullptr, {"kept", "keybinds.ini"}, {"keybinds.ini"}},
        {"a chain of links",
         [](const fs::path& d) {
             write_text(d / "real.pst", "old\n");
             fs::create_symlink(d / "real.pst", d / "first.pst");
             fs::create_symlink("first.pst", d / "slot.pst");
             return d / "slot.pst";
         },
         psx::PlayerFileWrite::kWritten, "", "real.pst", nullptr, {"real.pst", "first.pst", "slot.pst"}, {"first.pst", "slot.pst"}},
        {"a read-only file is never replaced",
         [](const fs::path& d) {
             write_text(d / "slot.pst", "old\n");
             ::chmod((d / "slot.pst").c_str(), 0444);
             return d / "slot.pst";
         },
         psx::PlayerFileWrite::kReadOnly, "is read-only", nullptr, "slot.pst", {"slot.pst"}},
        {"a link to a read-only file",
         [](const fs::path& d) {
             write_text(d / "real.mcd", "old\n");
             ::chmod((d / "real.mcd").c_str(), 0444);
             fs::create_symlink("real.mcd", d / "card1.mcd");
             return d / "card1.mcd";
         },
         psx::PlayerFileWrite::kReadOnly, "is read-only", nullptr, "real.mcd", {"real.mcd", "card1.mcd"}, {"card1.mcd"}},
        {"a link that leads nowhere",
         [](const fs::path& d) {
             fs::create_symlink("gone/missing.ini", d / "keybinds.ini");
             return d / "keybinds.ini";
         },
         psx::PlayerFileWrite::kBrokenLink, "is a symbolic link to gone/missing.ini, which does not exist",
         nullptr, nullptr, {"keybinds.ini"}, {"keybinds.ini"}},
        {"links that loop",
         [](const fs::path& d) {
             fs::create_symlink("b.ini", d / "a.ini");
             fs::create_symlink("a.ini", d / "b.ini");
             return d / "a.ini";
         },
         psx::PlayerFileWrite::kBrokenLink, "is a symbolic link that leads round in a loop", nullptr, nullptr,
         {"a.ini", "b.ini"}, {"a.ini", "b.ini"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("tessary-player-files");
        const fs::path path = c.setup(dir.path());
        std::string error;
        EXPECT_EQ(psx::write_player_file(path, "new\n", &error), c.result);
        EXPECT_EQ(error, c.error);
        if (c.written) EXPECT_EQ(read_text(dir.path() / c.written), "new\n");
        if (c.kept) EXPECT_EQ(read_text(dir.path() / c.kept), "old\n");
        // What was a link is a link still.
        for (const std::string& name : c.links) EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << name;
        EXPECT_EQ(names_in(dir.path()), c.names);
        if (c.kept) ::chmod((dir.path() / c.kept).c_str(), 0644);
    }
}

// The player's permissions stay with the file a save replaces, group and
// other bits too whatever the umask; a file made anew follows the umask.
TEST(PlayerFiles, AReplacedFileKeepsItsPermissions) {
    const mode_t old_mask = ::umask(022);
    TempDir dir("tessary-player-files");
    const fs::path card = dir.path() / "card1.mcd";
    for (const unsigned mode : {0600u, 0664u, 0666u}) {
        SCOPED_TRACE(mode);
        write_text(card, "old\n");
        ::chmod(card.c_str(), mode);
        ASSERT_EQ(psx::write_player_file(card, "new\n"), psx::PlayerFileWrite::kWritten);
        EXPECT_EQ(read_text(card), "new\n");
        EXPECT_EQ(file_mode(card), mode);
    }
    const fs::path fresh = dir.path() / "settings.toml";
    ASSERT_EQ(psx::write_player_file(fresh, "new\n"), psx::PlayerFileWrite::kWritten);
    EXPECT_EQ(file_mode(fresh), 0644u);
    ::umask(old_mask);
}

// A copy kept aside takes the first name no earlier copy holds, and
// something other than a file under a name is never replaced.
TEST(PlayerFiles, CopiesKeptAsideNeverReplaceEarlierOnes) {
    TempDir dir("tessary-player-files");
    const fs::path settings = dir.path() / "settings.toml";
    for (const char* text : {"first\n", "second\n", "third\n"}) {
        write_text(settings, text);
        fs::path aside;
        ASSERT_TRUE(psx::move_aside(settings, ".bad", aside)) << text;
        EXPECT_FALSE(fs::exists(settings));
    }
    EXPECT_EQ(read_text(dir.path() / "settings.toml.bad"), "first\n");
    EXPECT_EQ(read_text(dir.path() / "settings.toml.bad.2"), "second\n");
    EXPECT_EQ(read_text(dir.path() / "settings.toml.bad.3"), "third\n");

    fs::create_directory(dir.path() / "settings.toml.bak");
    write_text(settings, "kept\n");
    fs::path aside;
    EXPECT_FALSE(psx::free_kept_name(settings, ".bak", aside));
    EXPECT_FALSE(psx::move_aside(settings, ".bak", aside));
    EXPECT_EQ(read_text(settings), "kept\n");
}

}  // namespace
