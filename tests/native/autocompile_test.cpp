// The background compiler against a stand-in compile script: a run that
// builds, announces and registers a module; the result-line rules, exit
// codes and backoff; the broken-configuration report; the command checks;
// publication refusals; and shutdown ending the child's process group.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core_native_hooks.h"
#include "core/guest_runner.h"
#include "native/autocompile.h"
#include "native/autocompile_detail.h"
#include "native/overlay_cache_fixture.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_loader_status.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

using namespace overlay_test;

const std::string kScript = std::string(TESSARY_SOURCE_DIR) + "/tests/native/fixtures/compile_overlay.sh";
const std::string kModuleSource = std::string(TESSARY_SOURCE_DIR) + "/tests/native/modules/test_module.c";
const std::string kRuntimeInclude = std::string(TESSARY_SOURCE_DIR) + "/runtime/include";

std::string status() {
    char buf[16384];
    autocompile_status_json(buf, sizeof buf);
    return buf;
}

// The number after "key": in the status object.
long long member(const std::string &json, const std::string &key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return -999;
    return std::atoll(json.c_str() + at + key.size() + 3);
}

struct AutocompileTest : CacheTest {
    core_test::GuestMachine m;
    std::string module, manifest;

    void SetUp() override {
        CacheTest::SetUp();
        autocompile_detail::reset_for_tests();
        autocompile_detail::reset_status_for_tests();
        m.boot();
        overlay_loader_init(root.c_str(), "GAME", kConfigHash);
        module = tag_dir() + "/00010000_00000001.dll";
        manifest = (tmp.path() / "module.ranges").string();
        write_text(manifest, "F 80010000 0\nR 80010000 40\n");
    }
    void TearDown() override {
        autocompile_detail::reset_for_tests();
        autocompile_detail::reset_status_for_tests();
        ovl::loader_reset();
        g_core_native_hooks = kCoreNativeHookDefaults;
        CacheTest::TearDown();
    }

    std::vector<std::string> command(const char *mode, const char *compiler = "cc",
                                     const std::string &out = {}) {
        return {"/bin/sh",
                kScript,
                mode,
                compiler,
                kModuleSource,
                out.empty() ? module : out,
                manifest,
                "-I" + kRuntimeInclude,
                "-DTEST_MODULE_ABI=35"};
    }
    void configure(const std::vector<std::string> &argv) {
        autocompile_configure_argv(argv, tmp.path().c_str());
        autocompile_set_cache_paths(root.c_str(), (tmp.path() / "captures.json").c_str());
    }

    // Polls once per "frame" (1 ms apart) until the run is complete; the
    // registered count may grow by at most one per poll.
    int run_to_completion(int *max_commits_per_frame = nullptr) {
        int frames = 0, worst = 0;
        const uint64_t deadline = plat_clock_now_ns() + 60ull * 1000000000ull;
        while (autocompile_busy() && plat_clock_now_ns() < deadline) {
            const int before = ovl::s_cand_n;
            autocompile_poll_main();
            const int grew = ovl::s_cand_n - before;
            if (grew > worst) worst = grew;
            ++frames;
            plat_sleep_ms(1);
        }
        if (max_commits_per_frame) *max_commits_per_frame = worst;
        return frames;
    }
};

TEST_F(AutocompileTest, FixtureRunRegistersItsModuleWithEachCompiler) {
    for (const char *compiler : {"gcc", "tcc"}) {
        SCOPED_TRACE(compiler);
        if (plat_find_executable(compiler, getenv("PATH")).empty()) {
            ADD_FAILURE() << compiler << " is not installed (scripts/setup)";
            continue;
        }
        autocompile_detail::reset_for_tests();
        ovl::loader_reset();
        overlay_loader_init(root.c_str(), "GAME", kConfigHash);
        std::remove(module.c_str());
        configure(command("ok", compiler));
        ASSERT_EQ(autocompile_request(), 1);
        EXPECT_EQ(autocompile_request(), 0) << "a second request while running starts nothing";
        int worst = 0;
        run_to_completion(&worst);
        const std::string s = status();
        EXPECT_EQ(member(s, "runs"), 1) << s;
        EXPECT_EQ(member(s, "fails"), 0) << s;
        EXPECT_EQ(member(s, "shard_ok"), 1) << s;
        EXPECT_EQ(member(s, "shard_result_seen"), 1) << s;
        EXPECT_EQ(member(s, "publish_prepare_count"), 1) << s;
        EXPECT_EQ(member(s, "publish_prepare_fail"), 0) << s;
        EXPECT_EQ(member(s, "last_exit"), 0) << s;
        EXPECT_EQ(member(s, "retry_ms"), 0) << s;
        EXPECT_NE(s.find("\"state\":\"idle\""), std::string::npos) << s;
        EXPECT_EQ(worst, 1) << "the module is registered in one frame";
        EXPECT_EQ(ovl::s_cand_n, 1);
        EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    }
}

TEST_F(AutocompileTest, ChildSeesTheProtocolEnvironmentWithoutChangingOurs) {
    unsetenv("PSX_OVERLAY_LIVE_AUTOCOMPILE");
    configure(command("env"));
    ASSERT_EQ(autocompile_request(), 1);
    run_to_completion();
    const std::string s = status();
    EXPECT_NE(s.find("live=1 flavor=0 cache=" + root), std::string::npos) << s;
    EXPECT_NE(s.find("tmpdir=" + root + "/tmp"), std::string::npos) << s;
    EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr) << "the runtime's environment is untouched";
    EXPECT_TRUE(fs::is_directory(root + "/tmp"));
}

// Runs that finish but do not count as successful.
TEST_F(AutocompileTest, FailedRunsFromResultLineAndExitCode) {
    struct Case {
        const char *mode;
        int result_seen, shard_ok, shard_skipped, last_exit;
    };
    const Case cases[] = {
        {"silent", 0, 0, 0, 0},  // no result line although the exit code is 0
        {"nolf", 1, 1, 2, 0},    // unfinished last line: a parse failure, counts read from the tail
        {"fail", 0, 0, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        autocompile_detail::reset_for_tests();
        ovl::loader_reset();
        overlay_loader_init(root.c_str(), "GAME", kConfigHash);
        std::remove(module.c_str());
        configure(command(c.mode));
        ASSERT_EQ(autocompile_request(), 1);
        run_to_completion();
        const std::string s = status();
        EXPECT_EQ(member(s, "fails"), 1) << s;
        EXPECT_EQ(member(s, "consecutive_fails"), 1) << s;
        EXPECT_EQ(member(s, "shard_result_seen"), c.result_seen) << s;
        EXPECT_EQ(member(s, "shard_ok"), c.shard_ok) << s;
        EXPECT_EQ(member(s, "shard_skipped"), c.shard_skipped) << s;
        EXPECT_EQ(member(s, "last_exit"), c.last_exit) << s;
        EXPECT_GT(member(s, "retry_ms"), 0) << s;
        EXPECT_LE(member(s, "retry_ms"), 1000) << s;
        EXPECT_EQ(autocompile_request(), 0) << "no new run before the retry time";
    }
}

TEST(AutocompileBackoff, DelaysDoubleFromOneSecondToTheCapAtTheTenthFailure) {
    const uint64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (uint32_t previous = 0; previous < 11; ++previous)
        EXPECT_EQ(autocompile_detail::retry_delay_ms(previous), expected[previous])
            << "failure " << previous + 1;
    EXPECT_EQ(autocompile_detail::retry_delay_ms(19), 300000u);
    EXPECT_EQ(autocompile_detail::retry_delay_ms(31), 300000u);
}

TEST_F(AutocompileTest, ThirdFailureWarnsOnceAndRecordsTheDegradedReason) {
    configure(command("fail"));
    testing::internal::CaptureStdout();
    for (int i = 0; i < 4; ++i) {
        autocompile_detail::clear_retry_for_tests();
        ASSERT_EQ(autocompile_request(), 1) << "run " << i + 1;
        run_to_completion();
        if (i == 1) {
            EXPECT_EQ(autocompile_degraded_reason(), nullptr);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string warning = "WARNING: overlay autocompile has failed 3 consecutive runs (last exit 3).";
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING: overlay autocompile has failed", out.find(warning) + 1), std::string::npos)
        << "printed once";
    EXPECT_NE(out.find("compiler: internal error"), std::string::npos) << "the child's output follows";
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason())
                  .rfind("overlay autocompile failed 3 consecutive runs "
                         "(last exit 3)",
                         0),
              0u);
    const std::string s = status();
    EXPECT_EQ(member(s, "degraded"), 1);
    EXPECT_EQ(member(s, "fails"), 4);
}

TEST_F(AutocompileTest, PublishedModuleOutsideTheCacheIsRefusedAfterThreeTries) {
    const std::string outside = (tmp.path() / "00010000_00000001.dll").string();
    configure(command("ok", "cc", outside));
    const uint64_t start = plat_clock_now_ns();
    ASSERT_EQ(autocompile_request(), 1);
    run_to_completion();
    const std::string s = status();
    EXPECT_EQ(member(s, "publish_prepare_retry"), 2) << s;
    EXPECT_EQ(member(s, "publish_prepare_giveup"), 1) << s;
    EXPECT_EQ(member(s, "publish_prepare_count"), 1) << s;
    EXPECT_EQ(member(s, "fails"), 1) << "a refused module fails the run";
    EXPECT_GE(plat_clock_now_ns() - start, 200ull * 1000000ull) << "two pauses of 100 ms between the tries";
    EXPECT_EQ(ovl::s_cand_n, 0);
}

TEST_F(AutocompileTest, ShutdownEndsTheWholeProcessGroup) {
    // Orphans of the script come back to this process, so they can be
    // collected and the group checked for emptiness.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    configure(command("sleep"));
    ASSERT_EQ(autocompile_request(), 1);
    plat_sleep_ms(200);  // the script has started its sleeping child
    const int pgid = autocompile_detail::compiler().last_pgid;
    ASSERT_GT(pgid, 0);
    EXPECT_EQ(kill(-pgid, 0), 0) << "the group runs";
    EXPECT_EQ(autocompile_shutdown(), 1) << "it was running";
    const uint64_t deadline = plat_clock_now_ns() + 5000000000ull;
    while (plat_clock_now_ns() < deadline) {
        if (waitpid(-pgid, nullptr, WNOHANG) < 0 && errno == ECHILD) break;
        plat_sleep_ms(5);
    }
    errno = 0;
    EXPECT_EQ(kill(-pgid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "no process of the group remains";
    EXPECT_FALSE(autocompile_busy());
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(AutocompileTest, CommandChecksAtConfiguration) {
    const std::string at_limit = "true " + std::string(autocompile_detail::kCommandLimit - 5, 'x');
    autocompile_configure(at_limit.c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 1) << "8191 characters are accepted";

    const std::string over = at_limit + "y";
    testing::internal::CaptureStderr();
    autocompile_configure(over.c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_NE(err.find("tessary: overlay autocompile command is 8192 chars, over the 8191-char limit; "
                       "autocompile DISABLED."),
              std::string::npos)
        << err;
    EXPECT_EQ(autocompile_request(), 0);

    // A relative path option is checked against the working folder.
    fs::create_directories(tmp.path() / "tools");
    write_text((tmp.path() / "tools" / "translate").string(), "");
    testing::internal::CaptureStdout();
    autocompile_configure("sh compile.sh --recompiler tools/translate --runtime-include=missing/include",
                          tmp.path().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("--recompiler"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: overlay autocompile --runtime-include \"missing/include\" does not exist "
                       "(resolved to \"" +
                       tmp.path().string() + "/missing/include\")."),
              std::string::npos)
        << out;
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason())
                  .rfind("overlay autocompile cannot start: --runtime-include", 0),
              0u);

    // The first reason stays; a missing interpreter is reported but not recorded over it.
    testing::internal::CaptureStdout();
    autocompile_configure("\"no such interpreter\" x", nullptr);
    const std::string missing = testing::internal::GetCapturedStdout();
    EXPECT_NE(missing.find("overlay autocompile interpreter 'no such interpreter' does not resolve on PATH — "
                           "every compile run will fail."),
              std::string::npos)
        << missing;
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("--runtime-include"), std::string::npos);
}

TEST(AutocompileCommand, SplitsAtBlanksAndGroupsDoubleQuotes) {
    struct Case {
        const char *text;
        std::vector<std::string> argv;
        bool ok;
    };
    const Case cases[] = {
        {"python3 compile.py --out-dir cache", {"python3", "compile.py", "--out-dir", "cache"}, true},
        {"  \"/opt/my tools/py\"\t-x  \"a b\"c ", {"/opt/my tools/py", "-x", "a bc"}, true},
        {"sh -c \"$(id); rm -rf x\" '*'", {"sh", "-c", "$(id); rm -rf x", "'*'"}, true},
        {"a \"\" b", {"a", "", "b"}, true},
        {"a \"unclosed b", {"a", "unclosed b"}, false},
        {"", {}, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv;
        EXPECT_EQ(autocompile_split_command(c.text, &argv), c.ok) << c.text;
        EXPECT_EQ(argv, c.argv) << c.text;
    }
}

TEST(AutocompileResultLine, AcceptsTrailingCountersOnly) {
    struct Case {
        const char *line;
        bool ok;
    };
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2", true},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 elapsed_ms=40\tmodules=2\r", true},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2 done", false},
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2x=1", false},
        {"PSX_SHARD_RESULT ok=3 failed=1", false},
        {"PSX_SHARD_RESULT ok=99999999999 failed=0 skipped=0", false},
    };
    for (const Case &c : cases) {
        uint32_t ok = 0, failed = 0, skipped = 0;
        EXPECT_EQ(autocompile_detail::parse_result_line(c.line, strlen(c.line), &ok, &failed, &skipped), c.ok)
            << c.line;
        if (c.ok) {
            EXPECT_TRUE(ok == 3 && failed == 1 && skipped == 2) << c.line;
        }
    }
}

TEST(AutocompileToolchain, HashHeaderAndSearchPath) {
    test_common::TempDir tmp("tessary-toolchain");
    autocompile_detail::reset_status_for_tests();
    const std::string dir = tmp.path().string();
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.c_str(), 0x1234u), 1) << "no header";
    std::ofstream(dir + "/overlay_codegen_hash.h")
        << "#pragma once\n#define PSX_OVERLAY_CODEGEN_HASH 0x1234u\n";
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.c_str(), 0x1234u), 1);
    EXPECT_EQ(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(autocompile_check_toolchain_hash(dir.c_str(), 0x5678u), 0);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason())
                  .rfind("stale overlay toolchain: " + dir +
                             "/overlay_codegen_hash.h names codegen hash "
                             "0x00001234 but this runtime was built with "
                             "0x00005678",
                         0),
              0u);

    const std::string saved = getenv("PATH") ? getenv("PATH") : "";
    unsetenv("PATH");
    autocompile_detail::reset_status_for_tests();
    EXPECT_EQ(autocompile_toolchain_available(), 0);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(autocompile_toolchain_available(), 0) << "the answer is cached";
    autocompile_detail::reset_status_for_tests();
    EXPECT_EQ(autocompile_toolchain_available(), 1) << "gcc is on the search path";
    autocompile_detail::reset_status_for_tests();
}

TEST(AutocompileStatus, NeverConfiguredReadsIdleAndEmpty) {
    autocompile_detail::reset_for_tests();
    autocompile_detail::reset_status_for_tests();
    const std::string s = status();
    EXPECT_EQ(
        s.rfind("{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":0,\"state\":\"idle\",\"runs\":0,",
                0),
        0u)
        << s;
    EXPECT_NE(s.find("\"last_exit\":-1"), std::string::npos);
    EXPECT_NE(s.find("\"output_tail\":\"\"}"), std::string::npos);
}

TEST(AutocompileStatus, EscapingOfTailAndReason) {
    std::string out;
    const char text[] = "a\"b\\c\nd\te\rf\x01g\xC3\xA9";
    autocompile_detail::json_escape(out, text, sizeof text - 1, 2040);
    EXPECT_EQ(out, "a\\\"b\\\\c\\nd\\tef\\u0001g\\u00c3\\u00a9");
    out.clear();
    autocompile_detail::json_escape(out, "abcdef", 6, 3);
    EXPECT_EQ(out, "abc") << "nothing more once the limit is reached";
}

}  // namespace
