// The "tessary: " line writer: prefix, one newline, long text cut to one
// whole line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/messages.h"

namespace {

// Runs fn with standard error sent into a pipe and returns what arrived.
std::string captured_stderr(void (*fn)()) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    fn();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    std::string out;
    char buf[8192];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    return out;
}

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
