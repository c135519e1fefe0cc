// The code-generation host's apply, setup self-check, project layout and
// setup files, on scratch projects beside the program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "native/codegen_fixture.h"

using namespace codegen_test;
namespace cd = codegen_detail;

namespace {

// Runs the body with the current folder at `dir`, then returns.
struct InDir {
    // The old folder is stored before the body changes it; a relative `dir` is therefore resolved
    // against the old one.
    explicit InDir(const fs::path& dir) : old(fs::current_path()) {
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit the
    // folder.
    ~InDir() { fs::current_path(old); }
    fs::path old;
};

// The keys of a JSON object in order, one a line, as Python reads them.
std::string json_keys(const std::string& report) {
    std::string out;
    // The pairs hook keeps the object as a list, so order and repeated keys both show in the
    // result. EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_TRUE(
        run_python("import json,sys\n"
                   "d=json.loads(sys.argv[1],object_pairs_hook=lambda p:p)\n"
                   "print('\\n'.join(k+'='+json.dumps(v) for k,v in d))\n",
                   {report}, &out))
        << report;
    return out;
}

// Exit code 1 stands for a configuration that cannot be used, whether it is null or has an empty
// cmake_target. This keeps it apart from 2, which the later tests expect for missing sources.
TEST(CodegenSelfcheck, WithoutAUsableConfigurationItReportsAndExitsWithOne) {
    std::string report;
    EXPECT_EQ(tessary_codegen_selfcheck_report(nullptr, &report), 1);
    EXPECT_EQ(report, "{\"error\": \"no codegen host config linked\"}\n");
    CodegenHostConfig no_target = kConfig;
    no_target.cmake_target = "";
    EXPECT_EQ(tessary_codegen_selfcheck_report(&no_target, &report), 1);
    EXPECT_EQ(report, "{\"error\": \"no codegen host config linked\"}\n");
    char arg0[] = "tessary", arg1[] = "--setup-selfcheck";
    char* argv[] = {arg0, arg1, nullptr};
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the test. The empty
    // pattern accepts whatever is printed to stderr.
    EXPECT_EXIT(tessary_codegen_host_forward_if_built(nullptr, 2, argv), testing::ExitedWithCode(1), "");
    // Without the option it returns.
    tessary_codegen_host_forward_if_built(nullptr, 1, argv);
}

TEST(CodegenSelfcheck, ReportsMissingSourcesWithEveryKeyInOrderAndExitTwo) {
    // A root whose name needs escaping: quotes, a backslash and a tab.
    Project p("-\"q\\\t");
    // The key comes three times with different spacing, as true, false and true, and the report
    // must say true.
    write_text(p.root() / "game.toml",
               "[runtime]\noverlay_cache = true\n  overlay_cache =   false\noverlay_cache=true\n");
    p.apply();  // a fresh host state, as at start-up
    std::string report;
    EXPECT_EQ(tessary_codegen_selfcheck_report(&kConfig, &report), 2);
    EXPECT_EQ(
        json_keys(report),
        "display_name=\"Skyrend: Ironveil\"\n"
        "project_root=" +
            std::string("\"") +
            [&] {
                std::string e;
                // Repeats by hand the escaping json.dumps applies, so a root ending in a backslash
                // and a tab is expected with \\\t at its end. The std::string in the last branch
                // gives the whole conditional that type.
                for (char c : p.root().string())
                    e += c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\t' ? "\\t" : std::string(1, c);
                return e;
            }() +
            "\"\n"
            "expected_bios_stem=\"\"\nexpected_bios_id=\"\"\nexpected_bios_crc32=null\n"
            "game_dispatch=\"generated/SLUS_907.31_dispatch.c\"\n"
            "game_dispatch_present=false\nbios_backends_present=false\nsources_missing=true\n"
            "overlay_cache_configured=true\ntoolchain_ready=false\ntoolchain_note=\"\"\n");
}

TEST(CodegenSelfcheck, CompleteSourcesExitZeroAndAnIncompleteBiosBackendCountsAsMissing) {
    Project p;
    p.write_generated();
    p.apply();
    std::string report;
    EXPECT_EQ(tessary_codegen_selfcheck_report(&kConfig, &report), 0) << report;
    EXPECT_NE(json_keys(report).find("sources_missing=false\noverlay_cache_configured=false\n"),
              std::string::npos)
        << report;
    // The BIOS dispatch source without the backend's name is incomplete.
    write_text(p.root() / "tessary/generated/OpenBIOS_dispatch.c", "/* nothing */\n");
    // There is no apply between the two reports, so the second must look at the files again
    // instead of using an earlier answer.
    EXPECT_EQ(tessary_codegen_selfcheck_report(&kConfig, &report), 2);
    // This checks the raw text, so the line break and the two-space indent are part of the
    // expectation.
    EXPECT_NE(report.find("\"game_dispatch_present\": true,\n  \"bios_backends_present\": false"),
              std::string::npos);
    EXPECT_EQ(tessary_codegen_host_sources_missing(&kConfig), 1);
}

// Setup is required if the sources are missing or the variable forces it. "00" counts as off and
// "yes" as on, so neither comparing with "0" alone nor reading the text as a number would satisfy
// the table.
TEST(CodegenApply, SetupIsRequiredWhenSourcesAreMissingOrSetupIsForced) {
    struct Case {
        const char* force;  // null: unset
        bool generated;
        int setup_required;
    } cases[] = {{nullptr, true, 0}, {"0", true, 0},   {"00", true, 0},    {"", true, 0},
                 {"1", true, 1},     {"yes", true, 1}, {nullptr, false, 1}};
    for (const Case& c : cases) {
        Project p;
        fs::create_directories(p.root() / "build-release");
        if (c.generated) p.write_generated();
        // The variable outlasts a turn of the loop, so each case sets or unsets it before apply
        // reads it.
        if (c.force)
            ::setenv("TESSARY_FORCE_SETUP", c.force, 1);
        else
            ::unsetenv("TESSARY_FORCE_SETUP");
        const CodegenLauncherOffer o = p.apply();
        // The trace names the case in failures below it; a null value needs the substitute text.
        SCOPED_TRACE(c.force ? c.force : "(unset)");
        EXPECT_EQ(o.codegen_enabled, 1);
        EXPECT_EQ(o.setup_required, c.setup_required);
        EXPECT_EQ(o.generate_required, c.setup_required);
        // The jobs are offered in every case, even when nothing has to be generated.
        EXPECT_NE(o.prepare_generate, nullptr);
        EXPECT_EQ(o.build_available, 1);
        EXPECT_NE(o.rebuild_game, nullptr);
        EXPECT_NE(o.ensure_toolchain, nullptr);
        EXPECT_STREQ(o.generate_button_label, "Generate & rebuild\xE2\x80\xA6");
    }
}

TEST(CodegenApply, AnUnusableConfigurationOrMissingScriptInstallsNoJob) {
    Project p;
    CodegenHostConfig no_exe = kConfig;
    no_exe.exe_basename = nullptr;
    CodegenLauncherOffer untouched{};
    // 7 is a marker: finding it unchanged shows that apply left this field alone for a
    // configuration it cannot use.
    untouched.setup_required = 7;
    tessary_codegen_host_apply(&untouched, &no_exe);
    EXPECT_EQ(untouched.codegen_enabled, 0);
    EXPECT_EQ(untouched.setup_required, 7);

    fs::remove(p.root() / "tessary/tessary_cli.py");
    const CodegenLauncherOffer o = p.apply();
    EXPECT_EQ(o.codegen_enabled, 1);
    EXPECT_EQ(o.prepare_generate, nullptr) << "no project is found without the translator script";
}

TEST(CodegenApply, ARecentGenerationThatLeftSourcesMissingTurnsTheHintIntoALoopWarning) {
    Project p;
    // A dispatch source under another name does not count as present, but the warning has to list
    // it.
    write_text(p.root() / "generated/SLUS_123.45_dispatch.c", "");
    const long long now = static_cast<long long>(std::time(nullptr));
    write_text(p.root() / ".tessary_last_generate", std::to_string(now - 60) + "\n");
    CodegenLauncherOffer o = p.apply();
    ASSERT_NE(o.generate_hint, nullptr);
    EXPECT_STREQ(
        o.generate_hint,
        "A Generate completed here recently, yet the launcher still cannot find "
        "generated/SLUS_907.31_dispatch.c and the BIOS backends under tessary/generated/. generated/ "
        "contains: SLUS_123.45_dispatch.c. Running Generate again will very likely loop \xE2\x80\x94 please "
        "report this to the port maintainer: the project's boot-EXE names disagree.");
    // Older than six hours: no warning.
    write_text(p.root() / ".tessary_last_generate", std::to_string(now - 21601) + "\n");
    // Six hours are 21600 s, so this stamp is one second too old. Time passing during the test
    // only makes it older.
    o = p.apply();
    EXPECT_EQ(std::string(o.generate_hint).find("A Generate completed"), std::string::npos);
    // Complete sources delete the stamp.
    p.write_generated();
    p.apply();
    EXPECT_FALSE(fs::exists(p.root() / ".tessary_last_generate"));
}

// From releases/v1.2/app the search climbs to the folder that holds releases and takes src/current
// beside it.
TEST(CodegenLayout, AProgramTwoLevelsBelowReleasesFindsSrcCurrent) {
    Project p;
    ::unsetenv("TESSARY_PROJECT_ROOT");
    const fs::path current = p.base() / "src/current";
    write_text(current / "game.toml", "[game]\n");
    write_text(current / "tessary/tessary_cli.py", "");
    // Declared after p and so destroyed first, which moves the current folder out of the scratch
    // tree before p goes.
    InDir in(p.base() / "releases/v1.2/app");
    ASSERT_TRUE(cd::try_release_layout(fs::current_path().string()));
    EXPECT_EQ(cd::state().project_root, current.string());
    // A root variable naming a folder without the script is passed over.
    ::setenv("TESSARY_PROJECT_ROOT", (p.base() / "home").c_str(), 1);
    EXPECT_EQ(p.apply().codegen_enabled, 1);
    EXPECT_EQ(cd::state().project_root, current.string());
}

TEST(CodegenLayout, TheGameSectionsDiscListFormsARosterOfTwoOrMore) {
    Project p;
    // Three traps for the reader: a list in another section, a commented-out list, and an array
    // spread over lines with a comment after an entry. Only the two paths in the [game] array may
    // be taken.
    write_text(p.root() / "game.toml",
               "[other]\ndiscs = [\"elsewhere.cue\", \"x.cue\"]\n"
               "[game]\n# discs = [\"commented.cue\"]\ndiscs = [\n  \"disc1.cue\", # first\n  "
               "\"/abs/disc2.cue\"\n]\n");
    CodegenLauncherOffer o = p.apply();
    // ASSERT stops here on a wrong count, because the entries are indexed next.
    ASSERT_EQ(o.disc_roster_count, 2);
    EXPECT_EQ(o.disc_roster[0].number, 1);
    // A relative entry is joined to the project root, while the absolute one below stays as
    // written.
    EXPECT_STREQ(o.disc_roster[0].path, (p.root() / "disc1.cue").c_str());
    EXPECT_EQ(o.disc_roster[1].number, 2);
    EXPECT_STREQ(o.disc_roster[1].path, "/abs/disc2.cue");
    EXPECT_NE(o.persist_setup_discs, nullptr);

    // One disc is no set, so both the roster and the callback for saving a set must be gone after
    // the next apply.
    write_text(p.root() / "game.toml", "[game]\ndiscs = [\"only.cue\"]\n");
    o = p.apply();
    EXPECT_EQ(o.disc_roster_count, 0);
    EXPECT_EQ(o.persist_setup_discs, nullptr);
}

TEST(CodegenLayout, TheWizardsChoicesLandInEverySidecarAndNoBiosDeletesThemAll) {
    Project p;
    fs::create_directories(p.root() / "build-release");
    const CodegenLauncherOffer o = p.apply();
    // The current folder changes after apply, so the sidecar there must follow the folder at the
    // time of the call.
    InDir in(p.base() / "cwd");
    const fs::path bios = p.base() / "bios image.bin";
    write_text(bios, "bios");
    const std::vector<fs::path> places = {p.root() / "bios.cfg", p.base() / "cwd/bios.cfg",
                                          p.root() / "build-release/bios.cfg"};
    o.persist_setup(nullptr, "/discs/game.cue", bios.c_str());
    for (const fs::path& f : places) EXPECT_EQ(read_text(f), bios.string() + "\n") << f;
    EXPECT_EQ(read_text(p.root() / "disc.cfg"), "/discs/game.cue\n");

    // An empty BIOS string means that the player chose none, and it removes the file from all
    // three places.
    o.persist_setup(nullptr, nullptr, "");
    for (const fs::path& f : places) EXPECT_FALSE(fs::exists(f)) << f;
    // The choice counts as explicit even though it names no BIOS.
    EXPECT_TRUE(cd::state().wizard_bios_explicit);

    // A disc set keeps empty entries as empty lines.
    const char* discs[] = {"/d/1.cue", nullptr, "/d/3.cue"};
    cd::host_persist_setup_discs(nullptr, discs, 3, nullptr);
    // The empty line keeps disc 3 on the third line; dropping it would turn disc 3 into disc 2.
    EXPECT_EQ(read_text(p.base() / "cwd/disc.cfg"), "/d/1.cue\n\n/d/3.cue\n");
    EXPECT_EQ(cd::state().wizard_disc_count, 3);
}

TEST(CodegenLayout, TheBuildFolderVariableAndThePublishedProgramName) {
    Project p;
    ::setenv("TESSARY_BUILD_DIR", (p.base() / "not-yet").c_str(), 1);
    p.apply();
    EXPECT_EQ(cd::state().build_dir, (p.base() / "not-yet").string()) << "used as given even when missing";
    ::unsetenv("TESSARY_BUILD_DIR");
    // The trailing space, tab, carriage return and line feed must all be trimmed, leaving
    // "Published".
    write_text(p.root() / "build/tessary_exe_name-psx-runtime.txt", "Published \t\r\n");
    p.apply();
    EXPECT_EQ(cd::state().exe_path, (p.root() / "build/Published").string());
    // Blanks only, or a name that leaves the build folder, keep the configured name.
    for (const char* text : {"   \n", "../elsewhere\n"}) {
        // The file is read again at each apply, so both texts can be tried on the same project.
        write_text(p.root() / "build/tessary_exe_name-psx-runtime.txt", text);
        p.apply();
        EXPECT_EQ(cd::state().exe_path, (p.root() / "build/SkyrendIronveil").string()) << text;
    }
}

TEST(CodegenLayout, PathHelpers) {
    EXPECT_EQ(cd::dirname_of("file.bin"), ".");
    // The trailing slash is dropped before the last part is cut off; otherwise the answer would be
    // /a/b/c.
    EXPECT_EQ(cd::dirname_of("/a/b/c/"), "/a/b");
    EXPECT_EQ(cd::dirname_of("/a"), "/");
    EXPECT_TRUE(cd::path_is_under_dir("/a/b/c", "/a/b"));
    // A folder counts as being under itself, with or without a slash at the end.
    EXPECT_TRUE(cd::path_is_under_dir("/a/b", "/a/b/"));
    // /a/bc begins with the text /a/b, so a bare prefix test would wrongly accept it; the match
    // has to end at a path separator.
    EXPECT_FALSE(cd::path_is_under_dir("/a/bc", "/a/b"));
}

TEST(CodegenRelaunch, WithoutAScheduledScriptTheProgramRestartsWithLauncherInTheProjectRoot) {
    Project p;
    fs::create_directories(p.root() / "build-release");
    write_text(p.root() / "bios.cfg", "/old/bios.bin\n");
    write_text(p.root() / "build-release/bios.cfg", "/old/bios.bin\n");
    const CodegenLauncherOffer o = p.apply();
    o.persist_setup(nullptr, nullptr, "");  // the player chose no BIOS
    const fs::path program = p.base() / "new program";
    write_text(
        program,
        "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > \"$0.ran.tmp\" && mv \"$0.ran.tmp\" \"$0.ran\"\n",
        0755);
    // The relaunch ends its own process with 0, so it runs in a child. The state set by apply and
    // persist_setup above is carried into it.
    EXPECT_EXIT(tessary_codegen_host_relaunch_or_exit(program.c_str(), "/d/game.cue"),
                testing::ExitedWithCode(0), "tessary-codegen: relaunching ");
    const fs::path ran = program.string() + ".ran";
    // The new program runs on its own after that exit, so the test polls for its file, up to 500
    // times 10 ms, or about 5 s.
    for (int i = 0; i < 500 && !fs::exists(ran); ++i) usleep(10000);
    // --launcher is the only argument; the disc reaches the new program's folders through
    // disc.cfg, not the command line.
    EXPECT_EQ(read_text(ran), p.root().string() + "\n--launcher\n");
    EXPECT_EQ(read_text(p.root() / "build-release/disc.cfg"), "/d/game.cue\n");
    EXPECT_EQ(read_text(p.root() / "disc.cfg"), "/d/game.cue\n");
    // The relaunch writes the disc files but must not bring back the BIOS files that the empty
    // choice removed.
    EXPECT_FALSE(fs::exists(p.root() / "bios.cfg"));
    EXPECT_FALSE(fs::exists(p.root() / "build-release/bios.cfg"));
}

// A null and an empty program path are treated alike, whether or not a disc is given.
TEST(CodegenRelaunch, WithoutAPathItSaysSoAndExitsWithOne) {
    EXPECT_EXIT(tessary_codegen_host_relaunch_or_exit(nullptr, "/d/game.cue"), testing::ExitedWithCode(1),
                "tessary-codegen: relaunch requested but no path");
    EXPECT_EXIT(tessary_codegen_host_relaunch_or_exit("", ""), testing::ExitedWithCode(1),
                "tessary-codegen: relaunch requested but no path");
}

}  // namespace
