// The deferred rebuild: the script the rebuild and PGO jobs write, run for
// real with /bin/sh after its parent lets go of the pipe, building a small
// program with cmake and Ninja through the stand-in translator command
// line and starting it with --launcher.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "native/codegen_fixture.h"

using namespace codegen_test;
namespace cd = codegen_detail;

namespace {

// Waits for the script to end; its exit status, or -1 after two minutes.
int wait_script(int pid) {
    for (int i = 0; i < 1200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// The JSON arguments of the stand-in's calls, one a line.
std::vector<std::string> cli_calls(const fs::path& root) {
    std::vector<std::string> out;
    std::istringstream in(read_text(root / "cli_calls.jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string quoted(const std::string& s) {
    std::string out;
    run_python("import json,sys\nsys.stdout.write(json.dumps(sys.argv[1]))", {s}, &out);
    return out;
}

struct DeferredRebuild : testing::Test {
    explicit DeferredRebuild(const std::string& suffix = "") : p(suffix) {}
    void SetUp() override {
        p.write_generated();
        fs::copy(fs::path(TESSARY_SOURCE_DIR) / "tests/native/fixtures/codegen/app", p.root() / "app");
        make_pack(p.root() / "toolchain", "1.0.15");
        write_text(p.base() / "disc one.cue", "FILE \"x.bin\" BINARY\n");
        ::unsetenv("FAKE_CLI_REBUILD");
        offer = p.apply();
    }
    // Runs a job's script to its end with the test as the parent that exits.
    int run_script(const std::string& script) {
        int hold = -1;
        std::string error;
        const int pid = cd::start_deferred_script(script, &hold, &error);
        EXPECT_GT(pid, 0) << error;
        if (pid <= 0) return -1;
        // While the parent holds the pipe the script waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the script went on before its parent ended";
        EXPECT_FALSE(fs::exists(p.root() / "cli_calls.jsonl"));
        ::close(hold);
        return wait_script(pid);
    }
    Project p;
    CodegenLauncherOffer offer{};
    char out[512] = {}, err[256] = {};
};

TEST_F(DeferredRebuild, BuildsAfterTheParentEndsAndStartsTheNewProgramWithLauncher) {
    ASSERT_EQ(offer.rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    const std::string script = out;
    EXPECT_EQ(script, (p.root() / "build-release/dodero_deferred_rebuild.sh").string());
    EXPECT_TRUE(cd::state().relaunch_is_helper);
    ASSERT_EQ(run_script(script), 0);
    const std::vector<std::string> calls = cli_calls(p.root());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "[\"ensure-toolchain\", \"--project-root\", " + quoted(p.root().string()) + "]");
    EXPECT_EQ(calls[1],
              "[\"rebuild\", \"--project-root\", " + quoted(p.root().string()) + ", \"--config\", " +
                  quoted((p.root() / "game.toml").string()) + ", \"--build-dir\", " +
                  quoted((p.root() / "build-release").string()) +
                  ", \"--target\", \"psx-runtime\", \"--exe-basename\", \"SkyrendIronveil\", \"--no-pgo\", "
                  "\"--prune-after\", \"build-intermediates\"]");
    // The rebuilt program ran in the project root with --launcher.
    EXPECT_EQ(read_text(p.root() / "launched.txt"), "--launcher\n");
}

// A project whose path holds characters a shell would act on.
struct OddPathRebuild : DeferredRebuild {
    OddPathRebuild() : DeferredRebuild("-%PATH% it's \"$HOME\" `x`") {}
};

TEST_F(OddPathRebuild, PathsReachTheCommandLineUnchangedAndOnlyThePgoFormPassesTheDisc) {
    ::setenv("FAKE_CLI_REBUILD", "record", 1);
    const fs::path disc = p.base() / "disc one.cue";
    ASSERT_EQ(offer.rebuild_game(disc.c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
    EXPECT_EQ(run_script(out), 1) << "the stand-in's rebuild fails in this mode";
    ASSERT_EQ(cli_calls(p.root()).size(), 2u);
    EXPECT_EQ(cli_calls(p.root())[1], "[\"rebuild\", \"--project-root\", " + quoted(p.root().string()) +
                                          ", \"--config\", " + quoted((p.root() / "game.toml").string()) +
                                          ", \"--build-dir\", " +
                                          quoted((p.root() / "build-release").string()) +
                                          ", \"--target\", \"psx-runtime\", \"--exe-basename\", "
                                          "\"SkyrendIronveil\", \"--no-pgo\", \"--prune-after\", "
                                          "\"build-intermediates\"]");
    fs::remove(p.root() / "cli_calls.jsonl");

    Progress progress;
    ASSERT_EQ(cd::host_pgo_optimize(disc.c_str(), out, sizeof out, err, sizeof err, Progress::fn, &progress),
              1)
        << err;
    EXPECT_EQ(run_script(out), 1);
    ASSERT_EQ(cli_calls(p.root()).size(), 2u);
    EXPECT_NE(cli_calls(p.root())[1].find("\"--disc\", " + quoted(disc.string()) +
                                          ", \"--force-pgo\", \"--pgo-video\""),
              std::string::npos)
        << cli_calls(p.root())[1];
    EXPECT_FALSE(fs::exists(p.root() / "launched.txt")) << "a failed build starts nothing";
    EXPECT_EQ(progress.calls.back().first, 1.0f);
}

TEST_F(DeferredRebuild, TheJobsRefuseWhatCannotBuild) {
    EXPECT_EQ(cd::host_pgo_optimize("/no/such/disc.cue", out, sizeof out, err, sizeof err, nullptr, nullptr),
              0);
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
    fs::remove(p.root() / "generated/SLUS_907.31_dispatch.c");
    EXPECT_EQ(cd::host_pgo_optimize((p.base() / "disc one.cue").c_str(), out, sizeof out, err, sizeof err,
                                    nullptr, nullptr),
              0);
    EXPECT_STREQ(
        err, "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
    // A build folder that cannot be made: a file stands in its way.
    write_text(p.base() / "blocked", "file");
    ::setenv("TESSARY_BUILD_DIR", (p.base() / "blocked/build").c_str(), 1);
    p.write_generated();
    offer = p.apply();
    EXPECT_EQ(offer.rebuild_game(nullptr, out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, ("Failed to create build dir: " + (p.base() / "blocked/build").string()).c_str());
    EXPECT_FALSE(cd::state().relaunch_is_helper);
}

}  // namespace
