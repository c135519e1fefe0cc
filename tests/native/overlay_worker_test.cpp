// The overlay worker's start-up: where the capture store goes (environment,
// environment files and their ownership walk, the default), the stale
// toolchain check, the compile command it builds, and the environment
// switches that override or disable the background compiler.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "core/core_harness.h"
#include "core/core_native_hooks.h"
#include "native/autocompile.h"
#include "native/autocompile_detail.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_cache_names.h"
#include "native/overlay_capture_detail.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_loader_status.h"
#include "native/overlay_worker.h"
#include "psx_dispatch.h"

namespace {

namespace fs = std::filesystem;

// Starts the overlay worker inside a temporary folder tree and judges it by the store path it
// picks, the argument list it builds, the lines it prints and the state it leaves in the compiler
// and autocapture modules. The fixture supplies the inputs and clears these variables before and
// after a test, so settings from the developer's shell cannot change a result. Since the modules
// keep process-wide state, a test that starts the worker more than once calls TearDown between
// runs; the folders and the inputs survive that call.
const char *const kEnv[] = {
    "PSX_OVERLAY_CAPTURES",        "PSX_OVERLAY_CAPTURE_ROOT",    "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN",
    "PSX_OVERLAY_AUTOCOMPILE_CMD", "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD",
    "PSX_OVERLAY_BACKEND"};

struct WorkerTest : ::testing::Test {
    test_common::TempDir tmp{"tessary-worker"};
    OverlayWorkerInputs in;

    // Translated code linked into this suite marks continuation form from
    // its static initialiser; the commands here are those of a program
    // without it.
    int32_t cps_mode = g_psx_cps_mode;

    // The program folder lies three levels down, at home/build/bin, so a search towards the root
    // passes through folders that belong to the test. The project folder sits outside that chain,
    // so its files can be found only through project_root.
    void SetUp() override {
        g_psx_cps_mode = 0;
        for (const char *name : kEnv) unsetenv(name);
        in.exe_dir = tmp.path() / "home" / "build" / "bin";
        in.project_root = tmp.path() / "project";
        in.game_id = "SLUS_000.01";
        fs::create_directories(in.exe_dir);
        fs::create_directories(in.project_root);
    }
    // Tests also call this in the middle of their body, so it must be repeatable. It removes the
    // variables in kEnv as well, which means a test has to set its own after the call, not before.
    void TearDown() override {
        g_psx_cps_mode = cps_mode;
        for (const char *name : kEnv) unsetenv(name);
        autocompile_detail::reset_for_tests();
        autocompile_detail::reset_status_for_tests();
        overlay_autocapture_reset_for_tests();
        capture_detail::capture_reset();
        capture_detail::store_reset();
        ovl::loader_reset();
        g_core_native_hooks = kCoreNativeHookDefaults;
    }
    // Opening the stream truncates, so a second write to the same path replaces the text. The
    // temporary stream closes at the end of the statement, and the text is on file before the next
    // line reads it.
    static void write(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // The machine boots before capturing begins, so the returned text holds what the worker prints
    // and none of the boot output.
    std::string run_worker() {
        core_test::boot();
        testing::internal::CaptureStdout();
        overlay_worker_run(in);
        return testing::internal::GetCapturedStdout();
    }
    // A toolchain folder beside the program whose hash header names `hash`.
    OverlayToolchain toolchain(uint32_t hash) {
        OverlayToolchain tc = overlay_worker_toolchain(in.exe_dir);
        // An empty file is enough to make the interpreter's path exist; there is nothing in it to
        // run.
        write(tc.interpreter, "");
        char text[96];
        // The hash is padded to eight hex digits, so the line is always 45 characters long and
        // fits the buffer.
        snprintf(text, sizeof text, "#define PSX_OVERLAY_CODEGEN_HASH 0x%08Xu\n", hash);
        write(tc.include / "overlay_codegen_hash.h", text);
        return tc;
    }
};

// The sources are added from weakest to strongest and are not removed in between, so each new
// expectation also shows that the new source beats those already present.
TEST_F(WorkerTest, StorePathFromEnvironmentFilesAndDefault) {
    EXPECT_EQ(overlay_worker_store_path(in), in.exe_dir / "overlay_captures.json") << "nothing set";

    // Two folders above the program; relative to the file's own folder.
    const fs::path above = in.exe_dir.parent_path().parent_path();
    // One file covers a comment line, a blank line, spaces around the name and the value, and
    // single quotes. The relative value is joined to the folder of the file, not to the program's
    // folder.
    write(above / ".tessary.env", "# captures\n\n  PSX_OVERLAY_CAPTURES = 'caps/store.json'  \n");
    EXPECT_EQ(overlay_worker_store_path(in), above / "caps/store.json");

    // A later line wins; one pair of quotes goes; a one-character value keeps its quote.
    write(above / ".tessary.env", "PSX_OVERLAY_CAPTURES=a.json\nPSX_OVERLAY_CAPTURES=\"b.json\"\n");
    EXPECT_EQ(overlay_worker_store_path(in), above / "b.json");
    // The value is a lone double quote. Having no partner, it is not stripped and becomes the file
    // name.
    write(above / ".tessary.env", "PSX_OVERLAY_CAPTURES=\"\n");
    EXPECT_EQ(overlay_worker_store_path(in), above / "\"");

    // The project root's files come first; a root gives a per-game store.
    write(in.project_root / ".env", "OTHER=1\nPSX_OVERLAY_CAPTURE_ROOT=roots\n");
    EXPECT_EQ(overlay_worker_store_path(in),
              in.project_root / "roots" / in.game_id / "overlay_captures.json");

    // The environment beats the files; the captures path beats the root.
    setenv("PSX_OVERLAY_CAPTURE_ROOT", "/var/tmp/r", 1);
    EXPECT_EQ(overlay_worker_store_path(in), fs::path("/var/tmp/r") / in.game_id / "overlay_captures.json");
    // A relative path from the environment has no file to be relative to, and is resolved against
    // the project root.
    setenv("PSX_OVERLAY_CAPTURES", "mine.json", 1);
    EXPECT_EQ(overlay_worker_store_path(in), in.project_root / "mine.json");
}

TEST_F(WorkerTest, WalkStopsAtAFolderAnotherUserOwns) {
    const fs::path above = in.exe_dir.parent_path().parent_path();
    write(above / ".tessary.env", "PSX_OVERLAY_CAPTURES=/elsewhere/store.json\n");
    // Establishes that the file is found while the ownership is right; without this, the default
    // path expected below could have come from a file that was never seen. An absolute value is
    // used unchanged.
    ASSERT_EQ(overlay_worker_store_path(in), fs::path("/elsewhere/store.json"));
    // The folder between the program and the file belongs to someone else.
    const fs::path middle = in.exe_dir.parent_path();
    // Giving a folder to another user normally needs root rights, so without them the test fails
    // here.
    ASSERT_EQ(chown(middle.c_str(), geteuid() + 1, getegid()), 0);
    EXPECT_EQ(overlay_worker_store_path(in), in.exe_dir / "overlay_captures.json");
    // So does a file in a folder of our own.
    ASSERT_EQ(chown(middle.c_str(), geteuid(), getegid()), 0);
    // The folder has been handed back first, so the owner of the file is the one thing left that
    // can cause the fallback.
    ASSERT_EQ(chown((above / ".tessary.env").c_str(), geteuid() + 1, getegid()), 0);
    EXPECT_EQ(overlay_worker_store_path(in), in.exe_dir / "overlay_captures.json");
}

TEST_F(WorkerTest, BuiltCommandPassesEachPathAsOneArgument) {
    // The spaces and double quotes would break a command joined into one string. None of these
    // folders is created, as the command is built from the paths alone.
    in.exe_dir = tmp.path() / "my games" / "bin \"x\"";
    in.game_description_path = "/home/p/game one.toml";
    OverlayToolchain tc = overlay_worker_toolchain(in.exe_dir);
    tc.gcc_path = "/opt/gcc 12/bin/gcc";
    const fs::path store = "/data/cap store.json";
    const std::string t = tc.dir.string();
    const std::vector<std::string> gcc = overlay_worker_built_command(in, tc, store, "gcc");
    const std::vector<std::string> want = {t + "/python/python",
                                           t + "/compile_overlays.py",
                                           "--captures",
                                           "/data/cap store.json",
                                           "--game-toml",
                                           "/home/p/game one.toml",
                                           "--recompiler",
                                           t + "/tessary-game",
                                           "--runtime-include",
                                           t + "/include",
                                           "--project-root",
                                           t,
                                           "--out-dir",
                                           (in.exe_dir / "cache").string(),
                                           "--compiler",
                                           "gcc",
                                           "--gcc",
                                           "/opt/gcc 12/bin/gcc"};
    EXPECT_EQ(gcc, want);
    in.game_description_path.clear();
    const std::vector<std::string> tcc = overlay_worker_built_command(in, tc, store, "tcc");
    ASSERT_GE(tcc.size(), 4u);
    // Element 5 is the value that follows --game-toml. With no description path given, it falls
    // back to the bare name game.toml.
    EXPECT_EQ(tcc[5], "game.toml");
    // The compiler choice comes last, as two option and value pairs. No tcc path was set by the
    // test, so the expected one lies inside the toolchain folder.
    EXPECT_EQ(std::vector<std::string>(tcc.end() - 4, tcc.end()),
              (std::vector<std::string>{"--compiler", "tcc", "--tcc", t + "/tcc/tcc"}));
}

TEST_F(WorkerTest, StaleToolchainGivesNoBuiltCommandUnlessAllowed) {
    // Adding one to the loader's own hash gives a mismatch whatever that hash is, even when the
    // addition wraps round.
    toolchain(overlay_loader_codegen_hash() + 1);
    std::string out = run_worker();
    EXPECT_EQ(autocompile_configured(), 0) << out;
    EXPECT_EQ(out.find("tier using bundled toolchain"), std::string::npos) << out;
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("stale overlay toolchain: ", 0), 0u);
    // The capture store is set up all the same: a stale toolchain holds back compiling, not
    // capturing.
    EXPECT_NE(out.find("tessary: additive overlay capture store = " +
                       (in.exe_dir / "overlay_captures.json").string() + " (+ .d history)"),
              std::string::npos)
        << out;

    // Clears the configured state and the degraded reason of the first run. The stale toolchain
    // files stay on disk, so the variable set next is what changes the outcome.
    TearDown();
    setenv("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "1", 1);
    out = run_worker();
    EXPECT_EQ(autocompile_configured(), 1) << out;
    EXPECT_NE(out.find("tier using bundled toolchain (" + (in.exe_dir / "overlay_toolchain").string() + ")"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("tessary: overlay autocompile enabled ("), std::string::npos) << out;
}

TEST_F(WorkerTest, EnvironmentSwitchesOfTheCompiler) {
    // A null off or cmd means that the variable stays unset for that case.
    struct Case {
        const char *off, *cmd;
        bool configured;
        const char *line;
    };
    // The second value is a zero followed by two letters, not the word "off", and it leaves the
    // compiler on just as "0" does. Of the values tried here, "1" is the one that disables it.
    const Case cases[] = {
        {"0", nullptr, true, "overlay autocompile enabled (gcc)"},
        {"0ff", nullptr, true, "overlay autocompile enabled (gcc)"},
        {"1", nullptr, false, "tessary: overlay autocompile disabled by environment"},
        {nullptr, "sh -c true", true, "tessary: overlay autocompile command overridden by environment"},
    };
    // Supplies a compile command directly, so these cases need no toolchain folder. The command
    // does nothing and succeeds if it is ever run.
    in.compile_cmd = "true";
    in.native_block = {0x80100000u, 0x80100040u};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("off=") + (c.off ? c.off : "(unset)"));
        // Has to come before the setenv calls, as it would remove what they set. It also stops the
        // compiler state of one case from deciding the next.
        TearDown();
        if (c.off) setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", c.off, 1);
        if (c.cmd) setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", c.cmd, 1);
        const std::string out = run_worker();
        EXPECT_EQ(autocompile_configured(), c.configured ? 1 : 0) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("tessary: overlay native blocklist seeded with 2 entries"), std::string::npos);
        // Starting at -1 makes a status call that writes nothing fail the check, as neither
        // expected value is negative.
        int enabled = -1;
        overlay_autocapture_get_status(&enabled, nullptr, nullptr);
        EXPECT_EQ(enabled, c.configured ? 1 : 0) << "autocapture follows the compiler";
    }
}

}  // namespace
