// Opening the player's files for reading: only regular files pass, a FIFO, folder, device or
// socket is refused without waiting, the size limit is exact, and the whole-file and stdio forms.

#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/file_text.h"
#include "common/hostile_files.h"
#include "common/temp_dir.h"

namespace fs = std::filesystem;
using psx::FileRefusal;
using test_common::TempDir;
using test_common::write_text;

TEST(RegularFile, OnlyRegularFilesOpen) {
    TempDir dir("tessary-regular");
    write_text(dir.path() / "plain", "hello");
    ASSERT_TRUE(test_common::make_fifo(dir.path() / "fifo"));
    fs::create_directories(dir.path() / "folder");
    fs::create_symlink(dir.path() / "plain", dir.path() / "link");
    const fs::path sock_path = dir.path() / "sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        fs::path path;
        FileRefusal refusal;
        const char* reason;
    };
    const Case cases[] = {
        {dir.path() / "plain", FileRefusal::kNone, ""},
        {dir.path() / "link", FileRefusal::kNone, ""},  // links are followed
        {dir.path() / "missing", FileRefusal::kMissing, "no such file"},
        {dir.path() / "plain" / "below", FileRefusal::kMissing, "no such file"},
        {dir.path() / "fifo", FileRefusal::kNotRegular, "not a regular file (a FIFO)"},
        {dir.path() / "folder", FileRefusal::kNotRegular, "not a regular file (a folder)"},
        {"/dev/null", FileRefusal::kNotRegular, "not a regular file (a character device)"},
        {sock_path, FileRefusal::kNotRegular, "not a regular file (a socket)"},
    };
    for (const Case& c : cases) {
        psx::RegularFile f;
        bool opened = false;
        ASSERT_TRUE(test_common::returns_within(std::chrono::seconds(10), [&] { opened = f.open(c.path); },
                                                {dir.path() / "fifo"}))
            << c.path;
        EXPECT_EQ(opened, c.refusal == FileRefusal::kNone) << c.path;
        EXPECT_EQ(f.is_open(), opened) << c.path;
        EXPECT_EQ(f.refusal(), c.refusal) << c.path;
        EXPECT_EQ(f.reason(), c.reason) << c.path;
    }
    ::close(sock);
}

TEST(RegularFile, SizeLimitIsExactAndReadsArePositioned) {
    TempDir dir("tessary-regular");
    const fs::path p = dir.path() / "ten";
    write_text(p, "0123456789");
    psx::RegularFile f;
    EXPECT_FALSE(f.open(p, 9));
    EXPECT_EQ(f.refusal(), FileRefusal::kTooLarge);
    EXPECT_EQ(f.reason(), "10 bytes, over the 9-byte limit");
    ASSERT_TRUE(f.open(p, 10));
    EXPECT_EQ(f.size(), 10u);
    char buf[4] = {};
    ASSERT_TRUE(f.read_at(6, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_FALSE(f.read_at(7, buf, 4));  // short
    EXPECT_EQ(f.read_some_at(7, buf, 4), 3);

    std::string text, why;
    FileRefusal kind = FileRefusal::kNone;
    EXPECT_TRUE(psx::read_regular_file(p, 10, text, &why, &kind));
    EXPECT_EQ(text, "0123456789");
    EXPECT_FALSE(psx::read_regular_file(p, 9, text, &why, &kind));
    EXPECT_EQ(kind, FileRefusal::kTooLarge);
    EXPECT_TRUE(text.empty());

    std::FILE* s = psx::fopen_regular_file(p, 10, &why, &kind);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::fgetc(s), '0');
    std::fclose(s);
    EXPECT_EQ(psx::fopen_regular_file(dir.path(), psx::kAnySize, &why, &kind), nullptr);
    EXPECT_EQ(why, "not a regular file (a folder)");
}
