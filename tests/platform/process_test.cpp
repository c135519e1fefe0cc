// Running programs: captured output and exit code, literal arguments, working folder and extra
// environment, timeouts, leftover children, start failures and ending signals.

#include "platform/process.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

PlatProcessResult run(std::vector<std::string> argv, int timeout_ms = 0, std::string dir = {},
                      std::vector<std::pair<std::string, std::string>> env = {}) {
    PlatProcessOptions opt;
    opt.argv = std::move(argv);
    opt.timeout_ms = timeout_ms;
    opt.working_dir = std::move(dir);
    opt.extra_env = std::move(env);
    PlatProcessResult res;
    plat_process_run(opt, &res);
    return res;
}

TEST(Process, CapturesStdoutAndStderrAndExitCode) {
    PlatProcessOptions opt;
    opt.argv = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"};
    PlatProcessResult res;
    EXPECT_FALSE(plat_process_run(opt, &res));  // non-zero status is not success
    EXPECT_TRUE(res.started);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 3);
    EXPECT_EQ(res.term_signal, 0);
    EXPECT_EQ(res.output, "out\nerr\n");

    opt.argv = {"true"};  // found through PATH
    EXPECT_TRUE(plat_process_run(opt, &res));
    EXPECT_EQ(res.exit_code, 0);
}

TEST(Process, ArgumentsPassThroughLiterally) {
    const std::vector<std::string> args = {
        "two words", "; echo injected", "$(id) `id` $HOME", "a|b&c>d<e", "*", "'\"\\", ""};
    std::vector<std::string> argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    const PlatProcessResult res = run(argv);
    std::string expect;
    for (const auto &a : args) expect += "[" + a + "]\n";
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.output, expect);
}

TEST(Process, WorkingDirectoryAndExtraEnvironment) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    setenv("TESSARY_PROCESS_TEST_KEEP", "kept", 1);
    setenv("TESSARY_PROCESS_TEST_OVER", "old", 1);
    const PlatProcessResult res =
        run({"/bin/sh", "-c",
             "pwd; echo \"$TESSARY_PROCESS_TEST_KEEP $TESSARY_PROCESS_TEST_OVER "
             "$TESSARY_PROCESS_TEST_NEW\"; env | grep -c '^TESSARY_PROCESS_TEST_OVER='"},
            0, dir, {{"TESSARY_PROCESS_TEST_OVER", "new value"}, {"TESSARY_PROCESS_TEST_NEW", "x=y"}});
    unsetenv("TESSARY_PROCESS_TEST_KEEP");
    unsetenv("TESSARY_PROCESS_TEST_OVER");
    EXPECT_EQ(res.output, std::filesystem::canonical(dir).string() + "\nkept new value x=y\n1\n");
}

TEST(Process, TimeoutKillsTheProgramAndWhatItStarted) {
    // The background sleep keeps the output pipe open: only killing the whole
    // process group lets the run end before it would.
    const PlatProcessResult res = run({"/bin/sh", "-c", "sleep 60 & echo started; sleep 60"}, 300);
    EXPECT_TRUE(res.started);
    EXPECT_TRUE(res.timed_out);
    EXPECT_EQ(res.exit_code, -1);
    EXPECT_EQ(res.term_signal, SIGKILL);
    EXPECT_EQ(res.output, "started\n");
}

TEST(Process, LeftoverChildrenAreEndedWithTheProgram) {
    // Without ending the leftover sleep the run would wait on the open pipe
    // until the time limit.
    const PlatProcessResult res = run({"/bin/sh", "-c", "sleep 600 & echo $!"}, 30000);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0);
    ASSERT_FALSE(res.output.empty());
    const std::string stat_path = "/proc/" + res.output.substr(0, res.output.size() - 1) + "/stat";
    // The kill is delivered asynchronously: give the leftover a bounded
    // moment to die (a zombie or a reaped, vanished entry both count).
    std::string state = "Z";
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream stat(stat_path);
        std::string pid, comm;
        if (!(stat >> pid >> comm >> state)) {
            state = "Z";
            break;
        }
        if (state == "Z" || state == "X") break;
        plat_sleep_ms(10);
    }
    EXPECT_TRUE(state == "Z" || state == "X") << "leftover still runs (state " << state << ")";
}

TEST(Process, StartFailuresAreReported) {
    PlatProcessResult res = run({"/nonexistent/tessary-no-such-program"});
    EXPECT_FALSE(res.started);
    EXPECT_NE(res.error.find("cannot start /nonexistent/tessary-no-such-program"), std::string::npos);
    res = run({"tessary-no-such-program-in-path"});
    EXPECT_FALSE(res.started);
    res = run({"/bin/true"}, 0, "/nonexistent-dir-for-tessary");
    EXPECT_FALSE(res.started);
    EXPECT_NE(res.error.find("in /nonexistent-dir-for-tessary"), std::string::npos);
    res = run({});
    EXPECT_FALSE(res.started);
    res = run({"/bin/true"}, 0, {}, {{"BAD=NAME", "v"}});
    EXPECT_FALSE(res.started);
}

TEST(Process, ReportsTheSignalThatEndedIt) {
    const PlatProcessResult res = run({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(res.exit_code, -1);
    EXPECT_EQ(res.term_signal, SIGTERM);
    EXPECT_FALSE(res.timed_out);
}

// A started program runs on its own: the caller gets its id and reaps it
// here only to read its status. Arguments arrive literally, the caller's
// descriptors stay behind, and a bare name is not searched in PATH.
TEST(Process, DetachedStartPassesArgumentsAndKeepsDescriptors) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("tessary-detached-" + std::to_string(getpid()));
    const int held = open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(held, 3);
    std::string error;
    const int pid = plat_spawn_detached({"/bin/sh", "-c",
                                         "printf '[%s]' \"$@\" > \"$0\"; test -e /proc/self/fd/" +
                                             std::to_string(held) + " && echo leaked >> \"$0\"",
                                         out.string(), "two words", "\"q\"", ""},
                                        &error);
    close(held);
    ASSERT_GT(pid, 0) << error;
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[two words][\"q\"][]");
    std::filesystem::remove(out);

    EXPECT_EQ(plat_spawn_detached({"sh", "-c", "true"}, &error), -1);
    EXPECT_NE(error.find("cannot start sh"), std::string::npos);
    EXPECT_EQ(plat_spawn_detached({}, nullptr), -1);
}

}  // namespace
