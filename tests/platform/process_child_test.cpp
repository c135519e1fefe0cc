// Background programs: the explicit environment (the caller's own is neither
// read nor changed), the raised niceness, output read as it comes, the kill
// of the whole process group, and the parent-death signal when the thread
// that started the program ends; standard error left to the caller and the
// end seen without waiting.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"

namespace {

std::string read_all(PlatChild *child) {
    std::string out;
    char buf[256];
    for (long n; (n = plat_child_read(child, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    return out;
}

TEST(ProcessChild, ExplicitEnvironmentNicenessAndExitCode) {
    setenv("TESSARY_CHILD_TEST_CALLER", "mine", 1);
    PlatChildOptions o;
    o.argv = {"/bin/sh", "-c", "echo \"[$TESSARY_CHILD_TEST_CALLER][$ONLY]\"; nice; exit 7"};
    o.env = {"ONLY=given", "PATH=/usr/bin:/bin"};
    o.nice_increment = 5;
    PlatChild child;
    std::string error;
    ASSERT_TRUE(plat_child_start(o, &child, &error)) << error;
    const std::string out = read_all(&child);
    plat_child_close_output(&child);
    plat_child_wait_ended(&child);
    EXPECT_EQ(plat_child_collect(&child), 7);
    EXPECT_EQ(child.pid, -1);
    errno = 0;
    const int nice_now = getpriority(PRIO_PROCESS, 0);
    const int expected = nice_now + 5 > 19 ? 19 : nice_now + 5;
    EXPECT_EQ(out, "[][given]\n" + std::to_string(expected) + "\n")
        << "only the given variables; niceness +5";
    EXPECT_STREQ(getenv("TESSARY_CHILD_TEST_CALLER"), "mine");

    o.argv = {"no-such-program-here"};
    EXPECT_FALSE(plat_child_start(o, &child, &error));
    EXPECT_NE(error.find("no-such-program-here"), std::string::npos);
}

TEST(ProcessChild, GroupKillEndsTheProgramAndWhatItStarted) {
    PlatChildOptions o;
    o.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30; echo never"};
    o.env = plat_environment_with({});
    PlatChild child;
    std::string error;
    ASSERT_TRUE(plat_child_start(o, &child, &error)) << error;
    plat_child_kill_group(&child);
    // Both sleeps hold the output open: its end shows the whole group is gone.
    EXPECT_EQ(read_all(&child), "");
    plat_child_close_output(&child);
    plat_child_wait_ended(&child);
    EXPECT_EQ(plat_child_collect(&child), -1) << "ended by a signal";
}

// With inherit_stderr the pipe carries standard output alone; the end is
// seen without waiting, and only once the program has ended.
TEST(ProcessChild, StandardErrorKeptOutOfThePipeAndTheEndSeenWithoutWaiting) {
    PlatChildOptions o;
    o.argv = {"/bin/sh", "-c", "echo out; echo err >&2; read line; exit 3"};
    o.env = plat_environment_with({});
    o.inherit_stderr = true;
    PlatChild child;
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(plat_child_start(o, &child, &error)) << error;
    // Standard input is /dev/null: `read` returns at once and the program ends.
    plat_child_wait_ended(&child);
    EXPECT_TRUE(plat_child_has_ended(&child));
    EXPECT_EQ(read_all(&child), "out\n");
    plat_child_close_output(&child);
    EXPECT_EQ(plat_child_collect(&child), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "err\n");

    o.argv = {"/bin/sleep", "30"};
    o.inherit_stderr = false;
    ASSERT_TRUE(plat_child_start(o, &child, &error)) << error;
    EXPECT_FALSE(plat_child_has_ended(&child));
    plat_child_kill_group(&child);
    plat_child_wait_ended(&child);
    EXPECT_TRUE(plat_child_has_ended(&child));
    plat_child_close_output(&child);
    EXPECT_EQ(plat_child_collect(&child), -1);
    EXPECT_TRUE(plat_child_has_ended(&child)) << "a collected child has ended";
}

TEST(ProcessChild, EndsWhenTheStartingThreadEnds) {
    PlatChild child;
    std::string error;
    std::thread starter([&] {
        PlatChildOptions o;
        o.argv = {"/bin/sleep", "30"};
        o.env = plat_environment_with({});
        ASSERT_TRUE(plat_child_start(o, &child, &error)) << error;
    });
    starter.join();
    const uint64_t start = plat_clock_now_ns();
    plat_child_wait_ended(&child);
    EXPECT_LT(plat_clock_now_ns() - start, 5000000000ull);
    plat_child_close_output(&child);
    EXPECT_EQ(plat_child_collect(&child), -1) << "killed by the parent-death signal";
}

}  // namespace
