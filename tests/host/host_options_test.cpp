// The command-line argument loop and option values, environment switches, the unsigned
// environment reader and game-mode detection.

#include "host/host_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_test_util.h"

namespace {

using host_test::ScratchDir;
using host_test::write_file;

// Holds the outcome of one parser run. Each run starts from fresh values, with net zeroed, so a
// field that differs from its default was set by the arguments of that run.
struct Parsed {
    LaunchOptions opts;
    PsxNetplayConfig net{};
    std::string err;
};

// Runs the argument loop over {"tessary", args...}; "@" in an argument is
// replaced by the scratch folder path.
Parsed parse(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> store{"tessary"};
    for (std::string a : args) {
        // The search restarts at the front after each replacement, so an argument may hold several
        // "@", but dir itself must contain none or the loop would not end.
        for (std::size_t p; (p = a.find('@')) != std::string::npos;) a.replace(p, 1, dir);
        store.push_back(a);
    }
    // Pointers are taken only once store is complete: a later push_back could move the strings and
    // leave argv dangling. No null pointer closes the list, so the count passed along is what
    // marks its end.
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    Parsed out;
    // Capture surrounds nothing but the parser call, so err is exactly what the parser wrote.
    testing::internal::CaptureStderr();
    host_parse_arguments(static_cast<int>(argv.size()), argv.data(), out.opts, out.net);
    out.err = testing::internal::GetCapturedStderr();
    return out;
}

// One row of the table below. An empty disc means that disc_path must hold no value at all, not
// that it holds an empty string.
struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    std::string bios;  // expected bios_path ("@" = scratch folder)
    bool bios_given;
    std::string disc;     // expected disc_path, "" = none
    std::string warning;  // expected stderr text ("" = nothing)
};

TEST(HostArguments, ArgumentLoopCases) {
    ScratchDir dir;
    const std::string d = dir.path().string();
    // "my disc.cue" exists; "other half" does not exist joined.
    write_file(dir / "my disc.cue", "x");
    write_file(dir / "a b c.bin", "x");
    write_file(dir / "solo.bin", "x");
    // This file exists so that joining "name" and "--x" would succeed if it were tried. The case
    // therefore shows that the leading "--" stops the join, not a missing file.
    write_file(dir / "name --x", "x");

    const std::string pos_warn = "tessary: ignoring unexpected positional argument after BIOS selection: ";
    // Tokens left over from a failed join go through the ordinary positional rule. With "--disc",
    // "@/other", "half.cue" there is no file "other half.cue", so the disc stays "@/other" and
    // "half.cue", being the first positional, becomes the BIOS without a warning.
    const std::vector<ArgCase> cases = {
        {"no arguments", {}, "bios/openbios.bin", false, "", ""},
        {"bios as last argument is ignored", {"--bios"}, "bios/openbios.bin", false, "", ""},
        {"first positional selects the BIOS", {"x.bin"}, "x.bin", true, "", ""},
        {"second positional is reported", {"x.bin", "y.bin"}, "x.bin", true, "", pos_warn + "y.bin\n"},
        {"positional after --bios is reported",
         {"--bios", "b.bin", "y.bin"},
         "b.bin",
         true,
         "",
         pos_warn + "y.bin\n"},
        {"--bios replaces a positional BIOS", {"x.bin", "--bios", "b.bin"}, "b.bin", true, "", ""},
        {"split disc path joined when the file exists",
         {"--disc", "@/my", "disc.cue"},
         "bios/openbios.bin",
         false,
         "@/my disc.cue",
         ""},
        {"three tokens joined",
         {"--disc", "@/a", "b", "c.bin"},
         "bios/openbios.bin",
         false,
         "@/a b c.bin",
         ""},
        {"split path not joined when the file is missing: the rest is positional",
         {"--disc", "@/other", "half.cue"},
         "half.cue",
         true,
         "@/other",
         ""},
        {"joining stops at an argument beginning with --",
         {"--disc", "@/name", "--x"},
         "bios/openbios.bin",
         false,
         "@/name",
         ""},
        {"longest existing join wins, the rest stays positional",
         {"--disc", "@/solo.bin", "extra"},
         "extra",
         true,
         "@/solo.bin",
         ""},
        {"unknown options are ignored silently", {"--frobnicate", "-v"}, "bios/openbios.bin", false, "", ""},
    };
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.args, d);
        std::string bios = c.bios;
        if (bios.find('@') != std::string::npos) bios.replace(bios.find('@'), 1, d);
        EXPECT_EQ(p.opts.bios_path, bios);
        EXPECT_EQ(p.opts.bios_given, c.bios_given);
        std::string disc = c.disc;
        if (!disc.empty() && disc[0] == '@') disc.replace(0, 1, d);
        if (disc.empty()) {
            EXPECT_FALSE(p.opts.disc_path.has_value());
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional and must
            // not run when it is empty.
            ASSERT_TRUE(p.opts.disc_path.has_value());
            EXPECT_EQ(*p.opts.disc_path, disc);
        }
        // An exact comparison, so the cases with an empty warning also check that the parser
        // stayed silent.
        EXPECT_EQ(p.err, c.warning);
    }
}

TEST(HostArguments, OptionValuesAndFlags) {
    ScratchDir dir;
    const std::string long_bind(100, 'b');
    const Parsed p = parse({"--renderer", "metal", "--window-title", "My Game", "--headless", "--net-bind",
                            long_bind, "--net-slot", "1", "--net-session-id", "4000000000", "--game-mode"},
                           dir.path().string());
    // An unknown renderer word is consumed and leaves the renderer unset.
    EXPECT_EQ(p.opts.renderer, -1);
    // Also shows that the options took their values: a word such as "My Game" left behind would
    // have counted as a positional BIOS.
    EXPECT_EQ(p.opts.bios_given, false);
    ASSERT_TRUE(p.opts.window_title.has_value());
    EXPECT_EQ(*p.opts.window_title, "My Game");
    EXPECT_TRUE(p.opts.headless);
    // No argument names the launcher; this follows from the other options, just as PSX_HEADLESS
    // alone sets it in the environment test below.
    EXPECT_TRUE(p.opts.no_launcher);
    EXPECT_FALSE(p.opts.hidden_window);
    // Of the 100 characters given, 63 are kept. Building the string reads up to the terminating
    // null, so this checks the termination as well as the cut.
    EXPECT_EQ(std::string(p.net.bind), std::string(63, 'b'));
    EXPECT_EQ(p.net.local_slot, 1);
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so the id has to be read as
    // unsigned.
    EXPECT_EQ(p.net.session_id, 4000000000u);
    EXPECT_EQ(p.net.enabled, 1);
    EXPECT_EQ(p.opts.game_mode, 1);

    const Parsed q = parse({"--renderer", "vulkan", "--headless-opengl", "--hidden-window", "--netplay-query",
                            "q.json", "--no-game-mode"},
                           dir.path().string());
    // The explicit renderer stands even though --headless-opengl comes after it.
    EXPECT_EQ(q.opts.renderer, 2);
    EXPECT_TRUE(q.opts.headless && q.opts.headless_opengl && q.opts.hidden_window);
    EXPECT_TRUE(q.opts.force_launcher);
    EXPECT_EQ(q.opts.game_mode, 0);
    // Unlike the --net- options of the first parse, --netplay-query leaves netplay off.
    EXPECT_EQ(q.net.enabled, 0);
}

TEST(HostArguments, EnvironmentSwitchesTestOnlyTheFirstCharacter) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case c : {Case{"0", false}, Case{"00", false}, Case{"", false}, Case{"1", true},
                         Case{"yes", true}, Case{"10", true}}) {
        SCOPED_TRACE(c.value);
        setenv("PSX_HEADLESS", c.value, 1);
        // Fresh options for each value, so a switch turned on by one case cannot show up in the
        // next.
        LaunchOptions o;
        host_apply_env_switches(o);
        EXPECT_EQ(o.headless, c.on);
        EXPECT_EQ(o.no_launcher, c.on);
    }
    // The loop leaves "10" behind, which would turn headless on again and make the no_launcher
    // check below fail.
    unsetenv("PSX_HEADLESS");

    // The hidden window from the environment does not suppress the launcher.
    setenv("PSX_HIDDEN_WINDOW", "1", 1);
    LaunchOptions o;
    host_apply_env_switches(o);
    EXPECT_TRUE(o.hidden_window);
    EXPECT_FALSE(o.no_launcher);
    unsetenv("PSX_HIDDEN_WINDOW");
}

// The prefix picks the base: "0x1F" is 31, "017" is octal, 1 * 8 + 7 = 15, and "42" is decimal.
// Empty and unset both give the default, and 7 differs from each parsed result, so a fallback
// cannot pass for a parsed value.
TEST(HostArguments, EnvUintAcceptsEveryBasePrefix) {
    setenv("TESSARY_TEST_UINT", "0x1F", 1);
    EXPECT_EQ(env_uint_or_default("TESSARY_TEST_UINT", 7), 0x1Fu);
    setenv("TESSARY_TEST_UINT", "017", 1);
    EXPECT_EQ(env_uint_or_default("TESSARY_TEST_UINT", 7), 15u);
    setenv("TESSARY_TEST_UINT", "42", 1);
    EXPECT_EQ(env_uint_or_default("TESSARY_TEST_UINT", 7), 42u);
    setenv("TESSARY_TEST_UINT", "", 1);
    EXPECT_EQ(env_uint_or_default("TESSARY_TEST_UINT", 7), 7u);
    unsetenv("TESSARY_TEST_UINT");
    EXPECT_EQ(env_uint_or_default("TESSARY_TEST_UINT", 7), 7u);
}

TEST(HostArguments, GameModeDetection) {
    struct Case {
        const char* name;
        GameModeInputs in;
        int result;
        const char* label;
    };
    // The last input is the command line's choice: 1 on, 0 off, -1 none. It beats PSX_GAME_MODE,
    // which beats the session hints. PSX_GAME_MODE is off only for "0" as a whole, so "00" turns
    // it on, unlike the switches above, and "" counts as unset. The row with {} expects "desktop",
    // so that last input must not default to 0.
    const std::vector<Case> cases = {
        {"command line on wins", {"0", "gamescope", "x", "1", 1}, 1, "--game-mode"},
        {"command line off wins", {nullptr, "gamescope", nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {"PSX_GAME_MODE 0 disables", {"0", "gamescope", nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        {"PSX_GAME_MODE 00 enables", {"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {"gamescope desktop", {"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {"gamescope display", {nullptr, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {"Steam gamepad UI", {nullptr, nullptr, "", "1", -1}, 1, "Steam gamepad session"},
        {"Steam gamepad UI must be exactly 1", {nullptr, nullptr, nullptr, "10", -1}, 0, "desktop"},
        {"nothing set", {}, 0, "desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* label = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &label), c.result);
        EXPECT_STREQ(label, c.label);
    }
    const char* label = nullptr;
    // Null inputs are accepted and told apart from empty ones by the label, "no environment"
    // instead of "desktop".
    EXPECT_EQ(psx_game_mode_detect(nullptr, &label), 0);
    EXPECT_STREQ(label, "no environment");
}

}  // namespace
