// Runs the program itself: start-up lines, exit codes, the exit trace, the
// settings and memory-card folder handling, and a windowed run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crc32.h"
#include "common/precondition.h"
#include "cpu_state.h"
#include "host/host_relaunch.h"
#include "host/host_session.h"
#include "host_test_util.h"
#include "native/bios_backend.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using host_test::install_boot_rom;
using host_test::install_program;
using host_test::lines_with_prefix;
using host_test::make_quick_disc;
using host_test::read_file;
using host_test::run_program;
using host_test::ScratchDir;
using host_test::write_file;

// Output lines that start with "tessary" (the program's own diagnostics).
std::vector<std::string> tessary_lines(const std::string& out) { return lines_with_prefix(out, "tessary"); }

// Index of the first line equal to `line` (or starting with it when
// `prefix` is set), -1 when absent.
int find_line(const std::vector<std::string>& lines, const std::string& line, bool prefix = false) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (prefix ? lines[i].rfind(line, 0) == 0 : lines[i] == line) return static_cast<int>(i);
    }
    return -1;
}

TEST(HostProgram, HeadlessRunPrintsTheStartUpLinesInOrderAndEndsCleanly) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    const fs::path disc = make_quick_disc(dir.path());
    // Every dispatch is traced, so the exit trace's tail holds the program's
    // last guest calls; start-up's timing marks are switched on.
    const auto r = run_program(dir.path(), {"--headless", "--disc", disc.string()},
                               {{"PSX_FNTRACE_ALL", "1"}, {"PSX_LAUNCHER_BOOT_TIMING", "1"}});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;

    // The marks of start-up, in the order its stages run.
    std::vector<std::string> marks;
    for (const std::string& line : lines_with_prefix(r.output, "[boot-timing] "))
        marks.push_back(line.substr(line.rfind("  ") + 2));
    const std::vector<std::string> want = {"host:main_enter", "host:crash_handlers", "host:game_config_done",
                                           "host:pre_overlay_worker"};
    EXPECT_EQ(marks, want) << r.output;

    // Standard output and error share one pipe here: every diagnostic line
    // arrives whole, never inside another line.
    for (const std::string& line : lines_with_prefix(r.output, ""))
        EXPECT_TRUE(line.find("tessary") == std::string::npos || line.rfind("tessary", 0) == 0) << line;
    const auto lines = tessary_lines(r.output);
    const std::string bios = (dir / "bios" / "openbios.bin").string();
    const int a = find_line(lines, "tessary runtime: loading BIOS from " + bios);
    const int b = find_line(lines, "tessary: renderer backend requested: software (headless)");
    const int c = find_line(lines, "tessary: headless frontend enabled");
    const int be = find_line(lines,
                             "tessary: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  "
                             "image=OPENBIOS");
    const int d = find_line(lines, "tessary runtime: executing from PC=0xBFC00000");
    const int e = find_line(lines, "tessary runtime: execution completed, PC=0x", true);
    ASSERT_GE(a, 0) << r.output;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, be);
    EXPECT_LT(be, d);
    EXPECT_LT(d, e);
    // The program ran interpreted (it has no translation here): the exit's
    // slice line counts its instructions.
    const int sl =
        find_line(lines, "tessary runtime: [slice diag] slice_fired=0 slice_irq_taken=0 dirty_insns=", true);
    ASSERT_EQ(sl, e + 1) << r.output;
    EXPECT_EQ(lines[sl].find("dirty_insns=0 "), std::string::npos) << lines[sl];

    // The exit trace lands in the working folder.
    const std::string trace = read_file(dir / "psx_cps_exit_trace.json");
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x", 0), 0u) << trace;
    EXPECT_EQ(trace.find("  \"fntrace_seq\": 0,"), std::string::npos) << trace;
    // The newest traced call is one of the booted program's (its text is
    // at 0x80010000).
    const std::size_t tail_end = trace.find("\n  ],\n  \"stack\"");
    ASSERT_NE(tail_end, std::string::npos) << trace;
    const std::size_t last = trace.rfind("\"target\":\"0x", tail_end);
    ASSERT_NE(last, std::string::npos) << trace;
    EXPECT_EQ(trace.compare(last, 16, "\"target\":\"0x8001"), 0) << trace.substr(last, 40);
    EXPECT_NE(trace.find("  \"stack\": [\n"), std::string::npos);
    EXPECT_EQ(trace.substr(trace.size() - 6), "  ]\n}\n");
}

TEST(HostProgram, NoBiosEndsTheRunWithAnError) {
    // Outside the build tree: the search for the built-in image beside the
    // program also looks in the folders above it.
    ScratchDir dir(true);
    install_program(dir.path());
    // Given but missing, and the default missing too.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless"},
          std::vector<std::string>{"--headless", "--bios", "nowhere.bin"}}) {
        const auto r = run_program(dir.path(), args);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_GE(find_line(tessary_lines(r.output), "tessary: no BIOS selected; exiting."), 0) << r.output;
        EXPECT_LT(find_line(tessary_lines(r.output), "tessary runtime: loading BIOS from", true), 0);
    }
}

TEST(HostProgram, LoadSlotOutsideTheRangeIsIgnored) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "my bios.bin");
    const fs::path disc = make_quick_disc(dir.path());
    struct Case {
        const char* value;
        const char* line;
    };
    for (const Case c : {Case{"12", "tessary: PSX_LOAD_SLOT=12 ignored (expected 0..11)"},
                         Case{"-1", "tessary: PSX_LOAD_SLOT=-1 ignored (expected 0..11)"},
                         Case{"3x", "tessary: PSX_LOAD_SLOT=3x ignored (expected 0..11)"},
                         // Save states are not available, so a valid slot is refused.
                         Case{"11", "tessary: PSX_LOAD_SLOT=11 could not be staged"}}) {
        SCOPED_TRACE(c.value);
        // The BIOS path arrives split at its space and is joined again.
        const auto r =
            run_program(dir.path(), {"--headless", "--bios", "my", "bios.bin", "--disc", disc.string()},
                        {{"PSX_LOAD_SLOT", c.value}});
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_GE(find_line(tessary_lines(r.output), c.line), 0) << r.output;
    }
}

TEST(HostProgram, BrokenSettingsAreSetAsideAndTheRunContinues) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    write_file(dir / "settings.toml", "[video\n");
    const fs::path disc = make_quick_disc(dir.path());
    const auto r = run_program(dir.path(), {"--headless", "--disc", disc.string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    EXPECT_EQ(read_file(dir / "settings.toml.bad"), "[video\n");
    EXPECT_NE(r.output.find("Settings file ignored: settings.toml has a TOML syntax error"),
              std::string::npos)
        << r.output;
    // Said once, naming the file and the line the parser stopped at.
    const std::string named = (dir / "settings.toml").string() + ": ";
    const size_t at = r.output.find(named);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.substr(at, r.output.find('\n', at) - at).find(" at line 1"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Settings file ignored", r.output.find("Settings file ignored") + 1),
              std::string::npos)
        << r.output;
}

TEST(HostProgram, MemcardDirIsCreatedOrRefused) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");

    const std::string disc = make_quick_disc(dir.path()).string();
    auto r = run_program(dir.path(), {"--headless", "--disc", disc, "--memcard-dir", "saves/cards"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::is_directory(dir / "saves" / "cards"));
    EXPECT_GE(find_line(tessary_lines(r.output),
                        "tessary: CLI writable-state directory = " + (dir / "saves" / "cards").string()),
              0)
        << r.output;

    // The cards are created in the writable-state folder.
    EXPECT_EQ(fs::file_size(dir / "saves" / "cards" / "card1.mcd"), 131072u);
    EXPECT_EQ(fs::file_size(dir / "saves" / "cards" / "card2.mcd"), 131072u);

    // A slot switched off in the settings gets no card file.
    write_file(dir / "settings.toml", "[memcard]\nenable2 = false\n");
    r = run_program(dir.path(), {"--headless", "--disc", disc, "--memcard-dir", "other"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "other" / "card1.mcd"));
    EXPECT_FALSE(fs::exists(dir / "other" / "card2.mcd"));

    write_file(dir / "blocker", "x");
    r = run_program(dir.path(), {"--headless", "--disc", disc, "--memcard-dir", "blocker/cards"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_GE(find_line(tessary_lines(r.output),
                        "tessary: cannot create --memcard-dir " + (dir / "blocker" / "cards").string() + ": ",
                        true),
              0)
        << r.output;
}

TEST(HostProgram, WindowedRunsOnAVirtualScreen) {
    host_test::Xvfb x("1920x1080x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    const std::string disc = make_quick_disc(dir.path()).string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"software window",
         {"--no-launcher", "--renderer", "software", "--disc", disc},
         {},
         "tessary: renderer backend requested: software"},
        {"OpenGL falls back to the software present",
         {"--no-launcher", "--renderer", "opengl", "--disc", disc},
         {},
         "tessary: renderer backend requested: opengl"},
        // Measured on the window's display (1080 lines at 240 a scale step).
        {"an internal resolution that follows the display",
         {"--no-launcher", "--renderer", "opengl", "--disc", disc},
         {{"PSX_INTERNAL_RESOLUTION", "display"}},
         "tessary: internal resolution Match display: 1080 px -> 5x requested (supersample 1x)"},
        {"hidden window",
         {"--hidden-window", "--renderer", "software", "--disc", disc},
         {},
         "tessary: renderer backend requested: software"},
        {"game mode with a disc set up",
         {"--disc", disc},
         {{"PSX_GAME_MODE", "1"}},
         "tessary: game mode (PSX_GAME_MODE): fullscreen, no launcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = c.env;
        env.push_back({"DISPLAY", x.display()});
        env.push_back({"SDL_VIDEODRIVER", "x11"});
        env.push_back({"SDL_AUDIODRIVER", "dummy"});
        const auto r = run_program(dir.path(), c.args, env);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        const auto lines = tessary_lines(r.output);
        EXPECT_GE(find_line(lines, c.line), 0) << r.output;
        EXPECT_LT(find_line(lines, "tessary: headless frontend enabled"), 0);
        EXPECT_GE(find_line(lines, "tessary runtime: execution completed, PC=", true), 0);
    }
}

TEST(HostProgram, FrontEndFailuresEndTheRun) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    const std::string disc = make_quick_disc(dir.path()).string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdout_line;  // expected renderer line
        std::string failure;      // expected failure line (prefix)
    };
    const std::vector<Case> cases = {
        {"window without a display",
         {"--no-launcher", "--renderer", "software"},
         "tessary: renderer backend requested: software",
         "SDL_Init failed: "},
        {"hidden OpenGL validation without a display",
         {"--headless-opengl"},
         "tessary: renderer backend requested: opengl (hidden context)",
         "tessary: hidden OpenGL SDL init failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--disc");
        args.push_back(disc);
        const auto r = run_program(dir.path(), args,
                                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}});
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.exit_code, 1) << r.output;
        const auto lines = lines_with_prefix(r.output, "");
        EXPECT_GE(find_line(lines, c.stdout_line), 0) << r.output;
        EXPECT_GE(find_line(lines, c.failure, true), 0) << r.output;
        EXPECT_LT(find_line(lines, "tessary runtime: executing from", true), 0);
    }
}

TEST(HostProgram, HiddenOpenGlValidationRefusesTheSoftwareFallback) {
    host_test::Xvfb x("1280x720x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    const fs::path disc = make_quick_disc(dir.path());
    // A driver held to OpenGL 3.0 cannot give the 3.3 core context.
    const auto r = run_program(dir.path(), {"--headless-opengl", "--disc", disc.string()},
                               {{"DISPLAY", x.display()},
                                {"SDL_VIDEODRIVER", "x11"},
                                {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                {"MESA_GL_VERSION_OVERRIDE", "3.0"}});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const auto lines = tessary_lines(r.output);
    const int failed = find_line(lines, "tessary: GL context creation failed (", true);
    const int refused = find_line(lines, "tessary: hidden OpenGL validation unavailable; refusing fallback");
    EXPECT_GE(failed, 0) << r.output;
    EXPECT_GT(refused, failed) << r.output;
}

TEST(HostProgram, NetplayThatCannotStartNeverContinuesOffline) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    // The first case finds its disc in the settings, not on the command line.
    const std::string disc = make_quick_disc(dir.path()).string();
    write_file(dir / "settings.toml", "[disc]\npath = \"quick.cue\"\n");
    write_file(dir / "proj" / ".git", "");
    write_file(dir / "proj" / "game.toml",
               "[game]\nname = \"Skyrend\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
               "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n"
               "[netplay]\nrequired_tracks = 3\n");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--headless", "--netplay"},
         "tessary: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the "
         "supported .cue dump)"},
        // The start record binds 0.0.0.0:7777 unless told otherwise.
        {{"--headless", "--net-slot", "1", "--net-session-id", "77", "--net-bind", "", "--disc", disc},
         "tessary: netplay refused \xE2\x80\x94 empty bind (bind='' peer='' session=77)"},
        // A disc that is not the dump the game's netplay asks for.
        {{"--headless", "--netplay", "--game", "proj/game.toml", "--disc", disc},
         "tessary: netplay refused \xE2\x80\x94 disc mount not valid for online (Disc has 1 track(s); "
         "netplay requires 3 (use the supported multi-track .cue dump).)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = run_program(dir.path(), c.args);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.exit_code, 1) << r.output;
        EXPECT_GE(find_line(tessary_lines(r.output), c.line), 0) << r.output;
        EXPECT_LT(find_line(tessary_lines(r.output), "tessary runtime: executing from", true), 0);
    }
}

TEST(HostProgram, GameDescriptionIsLoadedOrEndsTheRun) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    write_file(dir / "proj" / ".git", "");
    write_file(dir / "proj" / "game.toml",
               "[game]\nname = \"Skyrend\"\nid = \"SLUS-00001\"\nexe = \"GAME.EXE\"\n"
               "load_address = \"0x80010000\"\nentry_pc = \"0x80010100\"\n"
               "text_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
               "[recompiler]\nseeds = \"seeds.txt\"\n"
               "[runtime]\nturbo_loads = true\noffer_turbo_loads = false\n");
    // With a game description save states are configured, so a load slot
    // is staged (the missing slot file then fails the load itself).
    const std::string disc = make_quick_disc(dir.path()).string();
    auto r = run_program(dir.path(), {"--headless", "--game", "proj/game.toml", "--disc", disc},
                         {{"PSX_LOAD_SLOT", "3"}});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const auto lines = tessary_lines(r.output);
    EXPECT_GE(find_line(lines, "tessary: PSX_LOAD_SLOT=3 staged"), 0) << r.output;
    // A relative path is found beside the executable, never in the working
    // folder, and used in absolute form.
    EXPECT_GE(find_line(lines, "tessary: loaded game config " + (dir / "proj" / "game.toml").string() +
                                   " (Skyrend, SLUS-00001)"),
              0)
        << r.output;
    EXPECT_GE(find_line(lines,
                        "tessary: game.toml [runtime] turbo_loads / offer_turbo_loads is "
                        "DEPRECATED and ignored;",
                        true),
              0)
        << r.output;

    write_file(dir / "proj" / "game.toml", "[game]\nname = 7\n");
    r = run_program(dir.path(), {"--headless", "--game", "proj/game.toml"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_GE(
        find_line(tessary_lines(r.output),
                  "tessary: failed to load --game " + (dir / "proj" / "game.toml").string() + ": ", true),
        0)
        << r.output;
}

TEST(HostProgram, DiscRegionSelectsThePowerOnVideoMode) {
    ScratchDir dir;
    install_program(dir.path());
    install_boot_rom(dir / "bios" / "openbios.bin");
    ASSERT_FALSE(make_quick_disc(dir.path(), "my game", "SLES_123.45").empty());
    // The cue path arrives split at its space.
    const auto r = run_program(dir.path(), {"--headless", "--disc", (dir / "my").string(), "game.cue"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const auto lines = tessary_lines(r.output);
    EXPECT_GE(find_line(lines, "tessary: disc region PAL (serial SLES-12345)"), 0) << r.output;
    EXPECT_EQ(find_line(lines, "tessary: ignoring unexpected positional argument", true), -1);
}

// A BIOS other than the built-in one, for the one path only such a BIOS
// reaches: an all-zero image whose code returns at once, registered only in
// the child that runs the host's entry.
int inert_dispatch(CPUState* cpu, uint32_t) {
    cpu->pc = 0;
    return 0;
}
int inert_dispatch_call(CPUState* cpu, uint32_t, uint32_t) {
    cpu->pc = 0;
    return 0;
}

// Runs host_main in a child (working folder `dir`) with the inert BIOS
// registered; returns the exit status and the output.
host_test::RunResult run_with_inert_bios(const fs::path& dir, std::vector<std::string> args) {
    static const std::string zeros(PSX_BIOS_BYTES, '\0');
    static PsxBiosImage image{};
    image.size = PSX_BIOS_BYTES;
    image.crc32 = crc32_compute(zeros.data(), zeros.size());
    image.image_id = "INERT";
    static PsxBiosBackend backend{};
    backend.image = &image;
    backend.dispatch = inert_dispatch;
    backend.dispatch_call = inert_dispatch_call;
    write_file(dir / "inert.bin", zeros);
    args.insert(args.begin(), {"tessary", "--bios", (dir / "inert.bin").string(), "--memcard-dir",
                               (dir / "cards").string()});
    const fs::path log = dir / "inert.log";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::chdir(dir.c_str()) != 0) _exit(120);
        ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
        psx_bios_register(&backend);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(int(args.size()), argv.data()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    host_test::RunResult r;
    r.ran = WIFEXITED(status);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_file(log);
    return r;
}

// A cue sheet whose track file is not there is refused before anything
// tries to read it, naming the missing file, whatever the BIOS: the run
// ends there rather than booting with an empty drive.
TEST(HostProgram, CueSheetWithoutItsTrackFileIsRefusedNamingIt) {
    ScratchDir dir;
    write_file(dir / "broken.cue",
               "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
               "    INDEX 01 00:00:00\n");
    const auto r = run_with_inert_bios(dir.path(), {"--headless", "--disc", (dir / "broken.cue").string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(
        r.output.find("Disc Image Not Found: The cue sheet \"broken.cue\" references files that are not "
                      "next to it: \"missing.bin\".\n\nGive your game disc's .cue sheet"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Disc Could Not Be Mounted"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos) << r.output;
}

// The built-in ROM refuses a disc it cannot boot before the drive mounts
// it; with another BIOS the drive's own refusal shows: here a disc whose
// image is sound, behind a cue sheet that declares a sector size the drive
// does not read.
TEST(HostProgram, UnmountableDiscWarnsAndBootsWithAnEmptyDrive) {
    ScratchDir dir;
    ASSERT_FALSE(host_test::make_quick_disc(dir.path()).empty());
    write_file(dir / "broken.cue",
               "FILE \"quick.bin\" BINARY\n  TRACK 01 MODE2/2336\n"
               "    INDEX 01 00:00:00\n");
    const auto r = run_with_inert_bios(dir.path(), {"--headless", "--disc", (dir / "broken.cue").string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Disc Could Not Be Mounted: The disc image was found and verified, but "
                            "the CD-ROM drive could not mount it, so the game would boot with an "
                            "empty drive.\n\nSelected:\n" +
                            (dir / "broken.cue").string()),
              std::string::npos)
        << r.output;
    // The path was not changed by the resolution, so no "Mounted as" part.
    EXPECT_EQ(r.output.find("Mounted as:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n\nIf this is a .cue, check that every FILE line it names exists next "
                            "to it; selecting the .bin directly also works.\n"),
              std::string::npos)
        << r.output;
    EXPECT_GE(find_line(tessary_lines(r.output), "tessary runtime: execution completed, PC=", true), 0);
}

// A copy that cannot be started is reported, and the in-game menu's
// relaunch then ends the run as a quit does (0).
TEST(HostRelaunch, FailureToStartTheNewProcessIsReported) {
    char arg0[] = "tessary";
    char* argv[] = {arg0, nullptr};
    testing::internal::CaptureStderr();
    const int rc = host_relaunch_from_menu("/nonexistent/tessary", 1, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "tessary: relaunch failed (No such file or directory)\n");
}

}  // namespace
