// Host path rules (the absolute test, resolving against a base) and the atomic whole-file write
// with its failure paths.

#include "base/host_paths.h"
#include "common/file_text.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using TessaryV4::host_absolute;
using TessaryV4::host_path_is_absolute;
using TessaryV4::host_resolve;

namespace {

using test_common::names_in;
using test_common::read_text;
using test_common::TempDir;
using test_common::write_text;

std::string temp_name_for(const std::string& file) { return file + "." + std::to_string(getpid()) + ".tmp"; }

}  // namespace

// ---------------------------------------------------------------- path rules

TEST(HostPaths, AbsoluteRule) {
    struct Case {
        const char* path;
        bool absolute;
    };
    const Case cases[] = {
        {"\\\\server\\share\\a.bin", true},  // network path, backslashes
        {"//server/share/a.bin", true},      // network path, slashes
        {"\\/server", true},                 // mixed separators
        {"\\\\\\x", false},                  // three separators: not a network path
        {"///x", true},                      // not a network path, but rooted at '/'
        {"//", true},                        // too short for a network path; rooted
        {"\\\\", false},                     // too short, and no '/' root
        {"/a/b", true},
        {"a/b", false},
        {"", false},
        {"\\a", false},        // no drive or '/' root here
        {"C:\\games", false},  // drive forms are not roots on this host
    };
    for (const Case& c : cases) EXPECT_EQ(host_path_is_absolute(c.path), c.absolute) << c.path;
}

TEST(HostPaths, ResolveAgainstAbsoluteBase) {
    const fs::path base = "/base/dir";
    struct Case {
        fs::path base;
        const char* p;
        fs::path expected;
    };
    const Case cases[] = {
        {base, "\\\\server\\share\\a.bin", "\\\\server\\share\\a.bin"},
        {base, "//server/share/a.bin", "//server/share/a.bin"},
        {base, "/a/b", "/a/b"},
        {base, "///x", "///x"},
        {base, "\\\\\\x", "/base/dir/\\\\\\x"},
        // Joined as written: no normalisation of '..' or '.'.
        {base, "../up/./f.bin", "/base/dir/../up/./f.bin"},
        {"/base/dir/", "f.bin", "/base/dir/f.bin"},
        // A network base is absolute, so the join is returned as is.
        {"//server/share", "sub/f.bin", "//server/share/sub/f.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_resolve(c.base, c.p).native(), c.expected.native()) << c.base << " + " << c.p;
}

TEST(HostPaths, RelativeBaseIsAnchoredOnTheCurrentFolder) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(host_resolve("rel/base", "f.bin"), cwd / "rel/base/f.bin");
    EXPECT_EQ(host_resolve("", "f.bin"), cwd / "f.bin");
    EXPECT_EQ(host_resolve("rel", "../f.bin"), cwd / "rel/../f.bin");
}

TEST(HostPaths, HostAbsolute) {
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(host_absolute("/a/../b", ec).native(), "/a/../b");
    EXPECT_EQ(ec.value(), 0);
    EXPECT_EQ(ec.category(), std::system_category());

    ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(host_absolute("//server/share", ec).native(), "//server/share");
    EXPECT_EQ(ec.value(), 0);

    ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(host_absolute("x/y", ec), fs::current_path() / "x/y");
    EXPECT_FALSE(ec);
}

// ---------------------------------------------------------------- atomic write

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporary) {
    TempDir dir("tessary-paths");
    const fs::path dest = dir.path() / "report.json";
    write_text(dest, "old content that is longer than the new one");

    std::string error = "earlier text";
    ASSERT_TRUE(psx::atomic_write_file(dest, std::string_view("new\0bytes", 9), &error));
    EXPECT_EQ(read_text(dest), std::string("new\0bytes", 9));
    EXPECT_EQ(error, "earlier text");  // success leaves the text alone
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.json"});

    // A fresh destination, an empty payload and a null error pointer.
    ASSERT_TRUE(psx::atomic_write_file(dir.path() / "empty.bin", ""));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "empty.bin"));
    EXPECT_EQ(fs::file_size(dir.path() / "empty.bin"), 0u);
}

TEST(AtomicWrite, StaleTemporaryIsReplacedWithoutFollowingLinks) {
    TempDir dir("tessary-paths");
    const fs::path dest = dir.path() / "card1.mcd";
    const fs::path victim = dir.path() / "victim.bin";
    write_text(victim, "must stay");
    // A leftover temporary that is a link to another file.
    fs::create_symlink(victim, dir.path() / temp_name_for("card1.mcd"));

    ASSERT_TRUE(psx::atomic_write_file(dest, "fresh"));
    EXPECT_EQ(read_text(dest), "fresh");
    EXPECT_FALSE(fs::is_symlink(dest));
    EXPECT_EQ(read_text(victim), "must stay");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"card1.mcd", "victim.bin"}));
}

TEST(AtomicWrite, CallersTemporaryNameIsUsedAndConsumed) {
    TempDir dir("tessary-paths");
    const fs::path dest = dir.path() / "state.toml";
    write_text(dest, "old");
    write_text(dir.path() / "state.toml.tmp", "stale leftover");

    std::string error;
    ASSERT_TRUE(psx::atomic_write_file_through(dest, dir.path() / "state.toml.tmp", "new", 0666, &error))
        << error;
    EXPECT_EQ(read_text(dest), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.toml"});
    EXPECT_FALSE(psx::atomic_write_file_through(dest, dir.path() / "sub/", "x", 0666, &error));
    EXPECT_EQ(error, "destination has no filename");
}

TEST(AtomicWrite, DestinationWithoutFileName) {
    TempDir dir("tessary-paths");
    for (const fs::path& dest : {dir.path() / "sub/", fs::path(), fs::path("/")}) {
        std::string error;
        EXPECT_FALSE(psx::atomic_write_file(dest, "data", &error)) << dest;
        EXPECT_EQ(error, "destination has no filename") << dest;
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_FALSE(psx::atomic_write_file(dir.path() / "sub/", "data"));  // null error pointer
}

TEST(AtomicWrite, MissingFolderFailsTheTemporaryWrite) {
    TempDir dir("tessary-paths");
    std::string error;
    EXPECT_FALSE(psx::atomic_write_file(dir.path() / "absent" / "f.bin", "data", &error));
    EXPECT_EQ(error, "temporary write failed");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, BlockedTemporaryKeepsTheOldDestination) {
    TempDir dir("tessary-paths");
    const fs::path dest = dir.path() / "settings.toml";
    write_text(dest, "old");
    // A folder with content sits where the temporary file would go.
    const fs::path blocker = dir.path() / temp_name_for("settings.toml");
    fs::create_directory(blocker);
    write_text(blocker / "inside", "x");

    std::string error;
    EXPECT_FALSE(psx::atomic_write_file(dest, "new", &error));
    EXPECT_EQ(error, "temporary write failed");
    EXPECT_EQ(read_text(dest), "old");
    EXPECT_EQ(read_text(blocker / "inside"), "x");
}

TEST(AtomicWrite, ReplaceFailureRemovesTheTemporary) {
    TempDir dir("tessary-paths");
    // The destination is a non-empty folder, which a file cannot replace.
    const fs::path dest = dir.path() / "state.bin";
    fs::create_directory(dest);
    write_text(dest / "keep.txt", "kept");

    std::string error;
    EXPECT_FALSE(psx::atomic_write_file(dest, "data", &error));
    EXPECT_EQ(error, "atomic replace failed");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.bin"});
    EXPECT_EQ(read_text(dest / "keep.txt"), "kept");
}

// kill -9 during a save left "<dest>.<pid>.tmp" behind (5 kills of 50).
// Writers killed at random points leave the destination whole (one
// complete version), and whatever temporary a kill still left is removed
// when the folder is next opened, as its writer no longer runs.
TEST(AtomicWrite, KilledWritersLeaveAWholeFileAndNoTemporaryOnceTheFolderIsOpened) {
    TempDir dir("tessary-paths");
    const fs::path dest = dir.path() / "state_slot00.pst";
    constexpr std::size_t kSize = 4u << 20;
    ASSERT_TRUE(psx::atomic_write_file(dest, std::string(kSize, 'z')));
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (char v = 'a';; v = v == 'z' ? 'a' : char(v + 1)) {
                psx::atomic_write_file(dest, std::string(kSize, v));
            }
        }
        usleep(useconds_t(2000 + round * 1500));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    psx::remove_stale_temporaries(dir.path(), "state_");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state_slot00.pst"});
    const std::string got = read_text(dest);
    ASSERT_EQ(got.size(), kSize);
    EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos);
}
