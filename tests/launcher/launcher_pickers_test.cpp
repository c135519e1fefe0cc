// The launcher's native pickers against fake zenity and kdialog programs on
// PATH: the extension check after the dialog, the answer codes, the
// argument vector, and the self-test with and without a native picker.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "launcher/launcher_pickers.h"

namespace {

namespace fs = std::filesystem;

// Drives the launcher's picker functions with shell scripts standing in for the dialog programs.
// The fixture makes a temporary directory the whole of PATH, so a picker can find only the scripts
// a test has put there. Each script saves its arguments to a file that the test reads back.
// Results are checked through the return code, the caller's buffer and a message box callback that
// stores into these globals. Writing a script again replaces the earlier one, so a test moves from
// case to case by rewriting it before the next call.
std::string g_box_title, g_box_text;
int g_boxes = 0;
void record_box(const char* title, const char* text) {
    ++g_boxes;
    g_box_title = title;
    g_box_text = text;
}

class Pickers : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv gives null for an unset variable, and a later setenv may invalidate its pointer,
        // so the values are copied before anything is changed.
        const char* p = std::getenv("PATH");
        saved_path = p ? p : "";
        const char* d = std::getenv("DISPLAY");
        saved_display = d ? d : "";
        setenv("DISPLAY", ":97", 1);  // the fake programs never connect
        // PATH is replaced, not extended, so a dialog program installed on the machine is never
        // found. The scripts name their shell by absolute path and so still start.
        setenv("PATH", dir.path().c_str(), 1);
        // The globals outlive the fixture object, so the count must start again for each test.
        g_boxes = 0;
        launcher_pickers_set_message_box(record_box);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        // An empty saved value stands for a variable that was not set, which is removed again
        // rather than left behind as an empty string.
        if (saved_display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved_display.c_str(), 1);
        unsetenv("LOOM_KIT_PICKER_SELFTEST");
        launcher_pickers_set_message_box(nullptr);
    }
    // A fake dialog program that records its arguments one per line, prints
    // `answer` and exits with `code`.
    void fake(const char* name, const std::string& answer, int code) {
        const fs::path p = dir.path() / name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable and run; a file still open for writing could not be
        // executed. The answer stands between single quotes and must not contain one.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                         << args_path().string() << "'\nprintf '%s\\n' '" << answer << "'\nexit " << code
                         << "\n";
        ::chmod(p.c_str(), 0755);
    }
    fs::path args_path() const { return dir.path() / "args.txt"; }
    // Shows the latest run only, because the script truncates the file each time. An argument with
    // a newline in it would appear as two entries, and a missing file gives an empty list.
    std::vector<std::string> args() const {
        std::ifstream in(args_path());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    test_common::TempDir dir{"launcher-pickers"};
    std::string saved_path, saved_display;
    // Starts non-empty so that a picker which fails to clear the buffer is noticed.
    char buf[256] = "stale";
};

TEST(PickerFilter, ComparesTheLastExtensionIgnoringCase) {
    const char* cue_chd[] = {"*.cue", "*.CHD"};
    const char* bare[] = {"cue"};
    const char* tgz[] = {"*.tar.gz"};
    const char* any[] = {"x", "*.*"};
    const char* star[] = {"*"};
    const char* dot_only[] = {"*."};
    // Only the part after the last dot counts: "b.tar.gz" has the extension "gz", which differs
    // from "tar.gz". A pattern without "*." matches nothing, while "*" and "*.*" accept even a
    // name without a dot.
    const struct {
        const char* path;
        const char* const* patterns;
        int count;
        int want;
    } cases[] = {
        {"/games/GAME.CUE", cue_chd, 2, 1},
        {"/games/disc.chd", cue_chd, 2, 1},
        {"/games/x.bin", cue_chd, 2, 0},
        {"/games.cue/README", cue_chd, 2, 0},  // the folder's dot is not the file's
        {"C:\\games\\a.Cue", cue_chd, 2, 1},
        {"/games/a.cue", bare, 1, 0},
        {"/a/b.tar.gz", tgz, 1, 0},
        {"/a/noext", any, 2, 1},
        {"/a/noext", star, 1, 1},
        {"/a/x.", dot_only, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_picker_filter_accepts(c.path, c.patterns, c.count), c.want) << c.path;
}

TEST_F(Pickers, AnswerCodesOfTheDialogProgram) {
    const char* cue_chd[] = {"*.cue", "*.CHD"};
    fake("zenity", "/games/GAME.CUE", 0);
    EXPECT_EQ(launcher_try_pick_file("Disc", cue_chd, 2, "Discs", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/games/GAME.CUE");

    // The program reports success here, yet the choice is refused because "bin" is in neither
    // pattern; the buffer is emptied and one box is shown. The null title becomes the default that
    // the box carries.
    fake("zenity", "/games/x.bin", 0);
    EXPECT_EQ(launcher_try_pick_file(nullptr, cue_chd, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_box_title, "Select file");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(g_box_text.rfind("That file type is not allowed for this picker.\n", 0), 0u);

    fake("zenity", "", 1);  // cancelled
    // The refusal above left the buffer empty, so it is filled again to make the clearing on
    // cancel visible.
    std::snprintf(buf, sizeof buf, "stale");
    EXPECT_EQ(launcher_try_pick_file("Disc", cue_chd, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    fake("zenity", "/games/GAME.CUE", 5);  // failed: its output is not a choice
    EXPECT_EQ(launcher_pick_file("Disc", cue_chd, 2, "Discs", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // Still the one box from the refused file: neither cancelling nor a failing program adds
    // another.
    EXPECT_EQ(g_boxes, 1);

    // A save dialog is not filtered afterwards; a folder has no patterns.
    fake("zenity", "/saves/out.bin", 0);
    EXPECT_EQ(launcher_try_pick_save_file("Save", cue_chd, 2, "Discs", buf, sizeof buf), 1);
    // Without a usable buffer the launcher_try_ functions answer -1, while launcher_pick_folder
    // turns the same case into 0.
    EXPECT_EQ(launcher_try_pick_file("Disc", cue_chd, 2, "Discs", nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_folder("Disc", buf, 0), -1);
    EXPECT_EQ(launcher_pick_folder(nullptr, nullptr, 0), 0);
}

// A save name typed without any extension gets the first pattern's, so a
// new memory card "mycard" is "mycard.mcd"; a name with its own extension
// and a dialog that takes any name keep what was typed.
TEST_F(Pickers, ASaveNameWithoutExtensionGetsTheFileTypes) {
    const char* cards[] = {"*.mcd", "*.mcr", "*.mc"};
    const char* any[] = {"*"};
    const struct {
        const char* typed;
        const char* const* patterns;
        int count;
        const char* chosen;
    } rows[] = {
        {"/saves/mycard", cards, 3, "/saves/mycard.mcd"},
        {"/saves/my.cards/mycard", cards, 3, "/saves/my.cards/mycard.mcd"},
        {"/saves/mycard.MCR", cards, 3, "/saves/mycard.MCR"},
        {"/saves/my.card", cards, 3, "/saves/my.card"},
        {"/saves/mycard", any, 1, "/saves/mycard"},
        {"/saves/mycard", nullptr, 0, "/saves/mycard"},
    };
    // In "/saves/my.cards/mycard" the dot belongs to the folder, so ".mcd" is still added.
    // "my.card" keeps its name although ".card" is in no pattern.
    for (const auto& row : rows) {
        fake("zenity", row.typed, 0);
        EXPECT_EQ(launcher_try_pick_save_file("New card", row.patterns, row.count, "Cards", buf, sizeof buf),
                  1)
            << row.typed;
        EXPECT_STREQ(buf, row.chosen);
    }
}

TEST_F(Pickers, TitleAndPatternsReachTheProgramAsSeparateArgumentsWithoutControlCharacters) {
    const char* pats[] = {"*.cue", "*.CHD\n--save"};
    fake("zenity", "/games/a.cue", 0);
    // Control characters are dropped, not replaced, so the text after the line break stays inside
    // the title and never becomes an option of its own. The bar goes from the label too, since
    // zenity uses it to divide label and patterns.
    EXPECT_EQ(launcher_pick_file("Disc \"1\"; rm -rf ~\r\n--directory", pats, 2, "Discs|x", buf, sizeof buf),
              1);
    const std::vector<std::string> want{"--file-selection", "--title=Disc \"1\"; rm -rf ~--directory",
                                        "--file-filter=Discsx | *.cue *.CHD--save"};
    EXPECT_EQ(args(), want);

    fake("zenity", "/games", 0);
    EXPECT_EQ(launcher_try_pick_folder_in(nullptr, "/start here", buf, sizeof buf), 1);
    const std::vector<std::string> folder{"--file-selection", "--directory", "--title=Select folder",
                                          "--filename=/start here/"};
    EXPECT_EQ(args(), folder);

    // Only kdialog on PATH: it is used instead.
    fs::remove(dir.path() / "zenity");
    fake("kdialog", "/games/b.cue", 0);
    EXPECT_EQ(launcher_pick_file("Disc", pats, 1, "Discs", buf, sizeof buf), 1);
    // kdialog takes the patterns before the label, the reverse of zenity. Only the first pattern
    // appears because the count passed is 1.
    const std::vector<std::string> kd{"--title", "Disc", "--getopenfilename", ".", "*.cue |Discs"};
    EXPECT_EQ(args(), kd);
}

TEST_F(Pickers, SelfTestRunsOnlyWhenAskedAndReportsTheFallbackTruthfully) {
    fake("zenity", "/games/GAME.CUE", 0);
    for (const char* off : {"", "0", "false"}) {
        setenv("LOOM_KIT_PICKER_SELFTEST", off, 1);
        EXPECT_EQ(launcher_file_picker_selftest(), 0);
    }
    // The script creates this file on every run, so its absence proves that none ran.
    EXPECT_FALSE(fs::exists(args_path()));  // no dialog was opened

    setenv("LOOM_KIT_PICKER_SELFTEST", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/GAME.CUE]\n"
              "[picker-selftest] builtin_fallback=no\n");
    EXPECT_EQ(args()[1], "--title=Select game file");

    fs::remove(dir.path() / "zenity");
    testing::internal::CaptureStdout();
    // The return value says that the self-test ran, not that a file was chosen: it is 1 here as
    // well, with no program left and an empty path.
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
              "[picker-selftest] builtin_fallback=yes\n");
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
}

}  // namespace
