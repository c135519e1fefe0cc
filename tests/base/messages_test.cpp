// The "tessary: " line writer: prefix, one newline, long text cut to one
// whole line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/messages.h"

namespace {

// Runs fn with standard error (and standard output too when `both`) sent
// into one pipe and returns what arrived.
std::string captured(void (*fn)(), bool both) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fflush(stdout);
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int saved_out = dup(STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    if (both) dup2(fds[1], STDOUT_FILENO);
    fn();
    fflush(stdout);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    close(saved);
    close(saved_out);
    close(fds[1]);
    std::string out;
    char buf[8192];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    return out;
}

std::string captured_stderr(void (*fn)()) { return captured(fn, false); }

}  // namespace

TEST(Messages, PrefixAndExactlyOneNewline) {
    EXPECT_EQ(captured_stderr([] { psx_message("disc %s has %d tracks", "a.cue", 3); }),
              "tessary: disc a.cue has 3 tracks\n");
    EXPECT_EQ(captured_stderr([] { psx_message("already ended\n"); }), "tessary: already ended\n");
    EXPECT_EQ(captured_stderr([] { psx_message("%s", ""); }), "tessary: \n");
}

TEST(Messages, LongTextIsCutAndStillOneWholeLine) {
    const std::string out = captured_stderr([] {
        const std::string big(10000, 'x');
        psx_message("%s", big.c_str());
    });
    ASSERT_EQ(out.size(), 2048u);
    EXPECT_EQ(out.compare(0, 9, "tessary: "), 0);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\n'), out.size() - 1);
}

// Both streams on one file: text printed earlier comes first and every
// line stays whole, whichever stream it goes to.
TEST(Messages, LinesOnBothStreamsStayWholeAndInOrder) {
    const std::string out = captured(
        [] {
            std::setvbuf(stdout, nullptr, _IOFBF, 4096);
            std::printf("early line\n");  // still in the buffer
            psx_message("main() entered");
            std::printf("start\n");
            psx_message_out("thread scheduler = %s", "HLE");
            psx_line_out("tessary runtime: executing from PC=0x%08X", 0xBFC00000u);
            psx_message("last");
            std::setvbuf(stdout, nullptr, _IOLBF, 512);
        },
        true);
    EXPECT_EQ(out,
              "early line\n"
              "tessary: main() entered\n"
              "start\n"
              "tessary: thread scheduler = HLE\n"
              "tessary runtime: executing from PC=0xBFC00000\n"
              "tessary: last\n");
}
