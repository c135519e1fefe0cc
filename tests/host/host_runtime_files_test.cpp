// Runtime files found from the executable's folder: the folder's fallbacks, the bounded upward
// search, runtime-relative names, the remembered-path sidecars, and the open-file dialog (zenity
// with an argument vector; no dialog where no one can answer).

#include "host/host_runtime_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/present/present_globals.h"
#include "host/host_globals.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

TEST(RuntimeFiles, ExecutableFolderFallsBackFromTheModuleToAppImageToArgv0) {
    const fs::path cwd = fs::current_path();
    struct Case {
        const char* name;
        std::string module;
        const char* appimage;
        const char* argv0;
        fs::path want;
    } cases[] = {
        {"the module's folder first", "/opt/g/bin/tessary", "/apps/T.AppImage", "/usr/bin/t", "/opt/g/bin"},
        {"then APPIMAGE", "", "/apps/T.AppImage", "/usr/bin/t", "/apps"},
        {"an empty APPIMAGE is skipped", "", "", "/usr/bin/t", "/usr/bin"},
        {"a relative argv0 is made absolute", "", nullptr, "tessary", cwd},
        {"nothing at all", "", nullptr, nullptr, "."},
    };
    for (const Case& c : cases) EXPECT_EQ(exe_dir_from(c.module, c.appimage, c.argv0), c.want) << c.name;
}

TEST(RuntimeFiles, UpwardSearchLooksAtFourFoldersAtMost) {
    ScratchDir dir;
    const fs::path g = dir / "G";
    const fs::path bin = g / "build" / "bin";
    fs::create_directories(bin);
    write_file(g / "tools" / "x.py", "x");
    // Two levels up, from a folder or from a file in it.
    EXPECT_EQ(find_upward(bin, "tools/x.py"), g);
    write_file(bin / "tessary", "");
    EXPECT_EQ(find_upward(bin / "tessary", "tools/x.py"), g);
    EXPECT_EQ(find_upward(bin, "tools/none.py"), fs::path());
    // The start and its three parents are searched; a fourth parent is not.
    const fs::path deep = g / "a" / "b" / "c";
    fs::create_directories(deep / "d");
    EXPECT_EQ(find_upward(deep, "tools/x.py"), g);
    EXPECT_EQ(find_upward(deep / "d", "tools/x.py"), fs::path());
}

TEST(RuntimeFiles, RuntimeNamesAreFoundFromTheExecutableNeverFromTheWorkingFolder) {
    ScratchDir dir;
    const fs::path exe = dir / "G" / "build" / "bin";
    fs::create_directories(exe);
    write_file(dir / "G" / "game.toml", "x");
    EXPECT_EQ(resolve_existing_runtime_path_in("game.toml", exe), dir / "G" / "game.toml");
    write_file(exe / "game.toml", "y");
    EXPECT_EQ(resolve_existing_runtime_path_in("game.toml", exe), exe / "game.toml");
    // A host-absolute name that does not exist is not looked for elsewhere.
    EXPECT_EQ(resolve_existing_runtime_path_in((dir / "elsewhere" / "game.toml").c_str(), exe), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path_in((dir / "G" / "game.toml").c_str(), exe),
              dir / "G" / "game.toml");
    EXPECT_EQ(resolve_existing_runtime_path_in("", exe), fs::path());
    EXPECT_EQ(resolve_existing_runtime_path_in(nullptr, exe), fs::path());
    // The working folder holds a file the executable's folders do not.
    write_file(dir / "cwd" / "only-here.toml", "z");
    const fs::path was = fs::current_path();
    fs::current_path(dir / "cwd");
    EXPECT_EQ(resolve_existing_runtime_path_in("only-here.toml", exe), fs::path());
    fs::current_path(was);
}

TEST(RuntimeFiles, SidecarsRememberOnePathLine) {
    ScratchDir dir;
    const fs::path exe = dir / "G";
    fs::create_directories(exe);
    struct Write {
        fs::path value;
        std::string line;
    } writes[] = {
        {exe / "discs" / "Game (USA).cue", "discs/Game (USA).cue\n"},
        {"/x/a.cue", "/x/a.cue\n"},
        // Its relative form would begin with "..".
        {dir / "a.cue", (dir / "a.cue").string() + "\n"},
    };
    for (const Write& w : writes) {
        write_cached_path_in(exe, "disc.cfg", w.value);
        EXPECT_EQ(read_file(exe / "disc.cfg"), w.line);
        EXPECT_EQ(read_cached_path_in(exe, "disc.cfg"), w.value);
    }
    // Published whole: nothing but the file is left in the folder.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(exe)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"disc.cfg"});

    struct Read {
        const char* text;
        fs::path want;
    } reads[] = {
        {"discs/a.cue\r\nnext line\n", exe / "discs" / "a.cue"},
        {"discs/a.cue", exe / "discs" / "a.cue"},
        {" spaced.cue \n", exe / " spaced.cue "},
        {"\n", ""},
        {"\r\n", ""},
        {"", ""},
    };
    for (const Read& r : reads) {
        write_file(exe / "bios.cfg", r.text);
        EXPECT_EQ(read_cached_path_in(exe, "bios.cfg"), r.want) << r.text;
    }
    EXPECT_EQ(read_cached_path_in(exe, "missing.cfg"), fs::path());
    // A line longer than any path is no remembered path.
    write_file(exe / "bios.cfg", std::string(5000, 'a') + "\n");
    EXPECT_EQ(read_cached_path_in(exe, "bios.cfg"), fs::path());

    // A sidecar that cannot be written is left alone, silently.
    fs::create_directories(exe / "blocked.cfg");
    testing::internal::CaptureStderr();
    write_cached_path_in(exe, "blocked.cfg", exe / "a.cue");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_directory(exe / "blocked.cfg"));
    EXPECT_EQ(read_cached_path_in(exe, "blocked.cfg"), fs::path());
}

// The dialog state of one case: the front-end flags and message boxes.
struct DialogFlags {
    DialogFlags(int headless, int hidden, int boxes) {
        g_headless = headless;
        g_hidden_window = hidden;
        g_host_message_boxes_allowed = boxes;
    }
    ~DialogFlags() {
        g_headless = 0;
        g_hidden_window = 0;
        g_host_message_boxes_allowed = 0;
    }
};

TEST(RuntimeFiles, NoDialogWhereNoOneCanAnswer) {
    const std::string message =
        "tessary: headless \xE2\x80\x94 cannot prompt for 'Select Skyrend disc image'.\n  Supply it on the "
        "command line:  --disc <path>   (or set it in game.toml).\n";
    // Headless, a hidden window, and message boxes forbidden (unattended runs).
    const int cases[][3] = {{1, 0, 1}, {0, 1, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        DialogFlags flags(c[0], c[1], c[2]);
        fs::path out = "untouched";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pick_runtime_file("Select Skyrend disc image", "All\0*.*\0", out, "--disc"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
        EXPECT_EQ(out, "untouched");
    }
}

// A fake zenity first on PATH records its arguments (NUL-separated) and
// answers with a path, or cancels.
TEST(RuntimeFiles, ZenityGetsAnArgumentVectorAndItsAnswerIsTakenWhole) {
    ScratchDir dir;
    const fs::path bin = dir / "bin";
    write_file(bin / "zenity",
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_ZENITY_LOG\"\n"
               "[ -n \"$FAKE_ZENITY_ANSWER\" ] || exit 1\n"
               "printf '%s\\n' \"$FAKE_ZENITY_ANSWER\"\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* old_display = std::getenv("DISPLAY");
    const std::string saved_display = old_display ? old_display : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    setenv("DISPLAY", ":fake", 1);
    setenv("FAKE_ZENITY_LOG", (dir / "args").c_str(), 1);
    const std::string answer = "/discs/My \"odd\" 'disc' $(none) (USA).cue";
    setenv("FAKE_ZENITY_ANSWER", answer.c_str(), 1);

    {
        DialogFlags flags(0, 0, 1);
        const char title[] = "Pick \"the\" disc; $(echo no) 'now'";
        const char filter[] = "PS1 Disc Images (*.cue;*.bin)\0*.cue;*.BIN\0All Files (*.*)\0*.*\0";
        fs::path out;
        ASSERT_TRUE(pick_runtime_file(title, filter, out, "--disc"));
        EXPECT_EQ(out, fs::path(answer));
        const std::string args = read_file(dir / "args");
        const std::string want =
            std::string("--file-selection") + '\0' + "--title=" + title + '\0' +
            "--file-filter=PS1 Disc Images (*.cue;*.bin) | *.[cC][uU][eE] *.[bB][iI][nN]" + '\0' +
            "--file-filter=All Files (*.*) | *" + '\0';
        EXPECT_EQ(args, want);

        // Cancelled: false, and the path is left as it was.
        setenv("FAKE_ZENITY_ANSWER", "", 1);
        out = "kept";
        EXPECT_FALSE(pick_runtime_file(title, filter, out, "--disc"));
        EXPECT_EQ(out, "kept");

        // No zenity at all: the option to pass instead, at once.
        setenv("PATH", (dir / "empty").c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pick_runtime_file("Select", filter, out, "--bios"));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(
            err.find("tessary: no file dialog (zenity could not be started) \xE2\x80\x94 cannot prompt for "
                     "'Select'.\n  Supply it on the command line:  --bios <path>"),
            std::string::npos)
            << err;
    }
    setenv("PATH", old_path.c_str(), 1);
    if (old_display) {
        setenv("DISPLAY", saved_display.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
