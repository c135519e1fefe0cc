// The generate job against the stand-in translator command line: progress
// lines, the translator's failures as the player reads them, refusal of a
// project in the temporary folder, a stalled translator, and a real
// generation with psx-translate that completes the project.

#include <gtest/gtest.h>

#include <ctime>

#include "native/codegen_fixture.h"

using namespace codegen_test;
namespace cd = codegen_detail;

namespace {

// Each line goes to handle_progress_line with its own recorder and must give exactly the listed
// calls. A space before the pct value is accepted, but one after "event": makes the whole line be
// ignored. A missing pct becomes -1, a message wins over the phase name, and a phase line with
// neither reports "(null)".
TEST(CodegenProgress, EachKindOfLineReportsAsTheLauncherExpects) {
    struct Case {
        const char* line;
        // Fraction and text of the expected calls, in order; an empty list means the line must
        // report nothing.
        std::vector<std::pair<float, std::string>> calls;
    } cases[] = {
        {R"({"event":"phase","phase":"bios","pct":0.25})", {{0.25f, "bios"}}},
        {R"({"event":"phase","phase":"bios","pct": 0.5,"message":"Reading BIOS"})", {{0.5f, "Reading BIOS"}}},
        {R"({"event":"phase","phase":"x"})", {{-1.0f, "x"}}},
        {R"({"event":"phase"})", {{-1.0f, "(null)"}}},
        {R"({"event": "phase", "phase": "bios", "pct": 0.25})", {}},
        {R"({"event":"log"})", {}},
        {R"({"event":"log","message":"a \"b\" \\ c"})", {{-1.0f, "a \"b\" \\ c"}}},
        {R"({"event":"error","message":"bad"})", {{-1.0f, "bad"}}},
        {R"({"event":"other","message":"m"})", {}},
        {"plain text", {}},
    };
    for (const Case& c : cases) {
        Progress progress;
        cd::handle_progress_line(c.line, Progress::fn, &progress);
        EXPECT_EQ(progress.calls, c.calls) << c.line;
    }
}

// Callback and user pointer are both null here, so adopting the folder must not depend on a
// progress receiver.
TEST(CodegenProgress, AResultLineAdoptsTheTranslatorsToolchainEvenWithoutProgress) {
    Project p;
    p.apply();
    make_pack(p.base() / "tc", "1.0.15");
    cd::handle_progress_line(
        R"({"event":"result","toolchain_bin":")" + (p.base() / "tc/bin").string() + "\"}", nullptr, nullptr);
    EXPECT_EQ(cd::state().cli_toolchain_bin, (p.base() / "tc/bin").string());
    // The variable gets the parent folder, tc for tc/bin, while the state keeps the bin folder
    // itself.
    EXPECT_EQ(std::string(cd::env_get("TESSARY_TOOLCHAIN_DIR")), (p.base() / "tc").string());
    // A folder that does not exist must leave the one adopted before in place.
    cd::handle_progress_line(R"({"event":"result","toolchain_bin":"/no/such/bin"})", nullptr, nullptr);
    EXPECT_EQ(cd::state().cli_toolchain_bin, (p.base() / "tc/bin").string());
}

// gtest builds a new fixture for each test, so p and progress start afresh. FAKE_CLI_MODE belongs
// to the process, so SetUp clears what an earlier test may have set.
struct GenerateJob : testing::Test {
    void SetUp() override {
        ::setenv("FAKE_CLI_TRANSLATOR",
                 (fs::path(TESSARY_BINARY_DIR) / "tools/translate/psx-translate").c_str(), 1);
        ::setenv("FAKE_CLI_ELF", (fs::path(TESSARY_GUEST_DIR) / "xlate_fixture.elf").c_str(), 1);
        ::unsetenv("FAKE_CLI_MODE");
        write_text(p.base() / "disc.cue", "FILE \"disc.bin\" BINARY\n");
    }
    // Returns the job's result, 1 for success and 0 for failure. A null mode leaves FAKE_CLI_MODE
    // as it stands.
    int run(const char* mode) {
        if (mode) ::setenv("FAKE_CLI_MODE", mode, 1);
        p.apply();
        // Clearing both texts keeps a message from an earlier run in the same test from passing
        // for this run's.
        err[0] = out[0] = '\0';
        return cd::host_prepare_generate((p.base() / "disc.cue").c_str(), out, sizeof out, err, sizeof err,
                                         Progress::fn, &progress);
    }
    Project p;
    Progress progress;
    char out[512] = {}, err[256] = {};
};

TEST_F(GenerateJob, ARealGenerationCompletesTheProjectAndStampsIt) {
    // The stamp holds whole seconds, so it is bracketed by two clock readings with equality
    // allowed: a run within one second gives the same number three times.
    const long long before = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(run("phases"), 1) << err;
    EXPECT_EQ(std::string(out), (p.base() / "disc.cue").string());
    EXPECT_TRUE(fs::exists(p.root() / "generated/SLUS_907.31_dispatch.c"));
    EXPECT_TRUE(fs::exists(p.root() / "generated/SLUS_907_31_full_00.cpp")) << "written by psx-translate";
    const long long stamp = std::stoll(read_text(p.root() / ".tessary_last_generate"));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, static_cast<long long>(std::time(nullptr)));
    // The order matters as well as the content. The -1 entry is a line without a fraction, so the
    // values need not rise from call to call.
    const std::vector<std::pair<float, std::string>> want = {{0.02f, "Starting tessary generate\xE2\x80\xA6"},
                                                             {0.25f, "bios"},
                                                             {0.5f, "Reading BIOS"},
                                                             {-1.0f, "wrote \"quoted\" name"},
                                                             {0.99f, "done"},
                                                             {1.0f, "Generate complete"}};
    EXPECT_EQ(progress.calls, want);
    // The command line the translator got: no BIOS, the marker's file name.
    EXPECT_EQ(read_text(p.root() / "cli_calls.jsonl"),
              "[\"generate\", \"--project-root\", \"" + p.root().string() + "\", \"--config\", \"" +
                  (p.root() / "game.toml").string() + "\", \"--disc\", \"" +
                  (p.base() / "disc.cue").string() +
                  "\", \"--gen-marker\", \"SLUS_907.31_dispatch.c\", \"--json-progress\"]\n");
    EXPECT_EQ(read_text(p.root() / "disc.cfg"), (p.base() / "disc.cue").string() + "\n");
    // Applying again looks at the files the job has just written.
    EXPECT_EQ(p.apply().setup_required, 0) << "the sources are complete now";
}

TEST_F(GenerateJob, TheTranslatorsFailuresReachThePlayer) {
    EXPECT_EQ(run("reject"), 0);
    EXPECT_STREQ(err, "Disc verification failed: serial SLUS-00000 is not this game");
    EXPECT_EQ(run("traceback"), 0);
    EXPECT_STREQ(err, "tessary generate failed (exit 1): ValueError: bad sector count");
    // A stamp left by a failed run would make the next apply, with sources still missing, warn of
    // a Generate loop.
    EXPECT_FALSE(fs::exists(p.root() / ".tessary_last_generate"));
}

TEST_F(GenerateJob, ATranslatorThatStopsWritingIsEnded) {
    codegen_set_child_silence_limit_ms(300);
    EXPECT_EQ(run("silent"), 0);
    codegen_set_child_silence_limit_ms(0);
    // The 300 ms limit is reported as 1 s, not as the 0 s that whole-number division would give.
    EXPECT_STREQ(err, "tessary generate printed nothing for 1 s and was stopped.");
}

TEST_F(GenerateJob, TheChosenBiosIsPassedAndAMissingOneStopsTheJob) {
    const fs::path bios = p.base() / "my bios.bin";
    write_text(bios, "bios");
    p.apply();
    // Only the BIOS is given, and its name holds a space, so it must arrive as one argument.
    cd::host_persist_setup(nullptr, nullptr, bios.c_str());
    ::setenv("FAKE_CLI_MODE", "reject", 1);
    // The result is ignored because reject mode fails anyway; only the recorded command line
    // counts.
    cd::host_prepare_generate((p.base() / "disc.cue").c_str(), out, sizeof out, err, sizeof err, nullptr,
                              nullptr);
    EXPECT_NE(read_text(p.root() / "cli_calls.jsonl").find("\"--bios\", \"" + bios.string() + "\""),
              std::string::npos);
    fs::remove(bios);
    // With the old record gone, finding none after the next run proves that the translator was not
    // started.
    fs::remove(p.root() / "cli_calls.jsonl");
    EXPECT_EQ(cd::host_prepare_generate((p.base() / "disc.cue").c_str(), out, sizeof out, err, sizeof err,
                                        nullptr, nullptr),
              0);
    EXPECT_STREQ(err, ("Staged BIOS not found: " + bios.string()).c_str());
    EXPECT_FALSE(fs::exists(p.root() / "cli_calls.jsonl"));
}

TEST_F(GenerateJob, AProjectInsideTheTemporaryFolderIsRefusedBeforeAnythingStarts) {
    ::setenv("TMPDIR", p.base().c_str(), 1);
    EXPECT_EQ(run(nullptr), 0);
    // rfind with position 0 matches at the start only, so the rest of the message stays free to
    // change.
    EXPECT_EQ(
        std::string(err).rfind("This game is running from a temporary folder (" + p.root().string() + ")", 0),
        0u)
        << err;
    EXPECT_FALSE(fs::exists(p.root() / "cli_calls.jsonl"));
    // Not even the "Starting" line may be reported, so the refusal has to come before it.
    EXPECT_TRUE(progress.calls.empty());
}

}  // namespace
