// The launcher's file requests: the desktop dialog path against fake zenity
// programs on PATH (answers taken in a later frame, cancellation, failure
// falling back to the built-in browser), the request builders, and the built-in browser drawn
// headless: its filter, its listing order, where it starts, and the open,
// save and cancel flows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_imgui_pick.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;
using ui_test::Headless;
using ui_test::PsxModel;

void touch_marked(const fs::path& p) { std::ofstream(p) << "x"; }

// Saves and restores the environment variables the requests read.
class Env {
public:
    // Each variable is stored with a flag saying whether it was set at all, since an unset
    // variable and one set to an empty string would otherwise look the same when restored. Only
    // the name pointers are kept, so the names must outlive this object; string literals do.
    explicit Env(std::vector<const char*> names) : names_(std::move(names)) {
        for (const char* n : names_) {
            const char* v = std::getenv(n);
            saved_.emplace_back(v != nullptr, v != nullptr ? v : "");
        }
    }
    // Puts each variable back as the constructor found it. One that was unset is removed again
    // instead of being left behind as an empty value.
    ~Env() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i].first)
                setenv(names_[i], saved_[i].second.c_str(), 1);
            else
                unsetenv(names_[i]);
        }
    }

private:
    std::vector<const char*> names_;
    // Runs parallel to names_: entry i holds the was-set flag and the old value of names_[i].
    std::vector<std::pair<bool, std::string>> saved_;
};

// Shared fixture. The picker state lives in globals, so it is reset both before and after each
// test. The order of the members matters: env comes first, so it records the environment before
// SetUp changes it and restores it last, after the UI and the model are gone.
class PickTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
        for (const char* n : {"DODERO_DISC_HINT", "DODERO_APPIMAGE_PATH"}) unsetenv(n);
        // PATH holds nothing but this one folder, so a dialog program installed on the machine is
        // not found by a PATH search. It also means the fake script has to manage with an absolute
        // /bin/sh and shell builtins.
        setenv("PATH", bin.c_str(), 1);  // no dialog program unless a test makes one
        setenv("DISPLAY", ":97", 1);     // the fake programs never connect
        fs::create_directories(bin);
    }
    void TearDown() override {
        ui_pick_close();
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }
    // A fake zenity that records its arguments, prints `answer` and exits with `code`.
    void fake_zenity(const std::string& answer, int code) {
        const fs::path p = bin / "zenity";
        // The script writes one argument per line before it prints the answer, so the record is
        // complete once an answer has arrived. Each run overwrites the record of the last. The
        // answer is pasted between single quotes and must not contain one itself. The temporary
        // stream closes at the end of this statement, so the script is fully written before it is
        // made executable and run.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                         << (root / "args").string() << "'\nprintf '%s\\n' '" << answer << "'\nexit " << code
                         << "\n";
        ::chmod(p.c_str(), 0755);
    }
    // Returns the arguments of the latest fake zenity run, or an empty list if none has run. An
    // argument with a newline in it would come back as several entries.
    std::vector<std::string> args() const {
        std::ifstream in(root / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The returned function captures the fixture, not copies of the model or theme, so every frame
    // draws their current state.
    auto draw_modal() {
        return [this] { draw_builtin_picker_modal(m.model.get(), ui.theme); };
    }
    // A modal settles its size and place in its first frames; click after that.
    bool click(const std::string& label) {
        ui.frame(draw_modal());
        ui.frame(draw_modal());
        return ui.click(0, label, draw_modal());
    }
    std::string shown_error() const { return g_picker.error; }
    // The desktop dialog runs beside the frame loop: frames are drawn (or
    // the answer polled) until it has answered.
    void answered(const std::function<void()>& frame = nullptr) {
        // The deadline keeps a dialog that never answers from hanging the whole run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ui_pick_dialog_open() && std::chrono::steady_clock::now() < until) {
            // The direct poll happens only when no frame function is given. A caller that passes
            // one relies on that function to take the answer in while drawing, as the full UI does
            // in the ROM patch test.
            if (frame)
                ui.frame(frame);
            else
                ui_pick_poll(m.model.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A timeout is recorded as a failure but does not stop the test, so the checks after the
        // call still run.
        EXPECT_FALSE(ui_pick_dialog_open()) << "the dialog never answered";
    }

    // A variable that a test sets or removes has to be listed here, or the change leaks into the
    // tests that follow.
    Env env{{"PATH", "DISPLAY", "HOME", "DODERO_DISC_HINT", "DODERO_APPIMAGE_PATH"}};
    Headless ui;
    PsxModel m;
    // Initialised from m, and bin from root, so these three must stay declared in this order.
    fs::path root = m.dir_.path();
    fs::path bin = root / "bin";
};

TEST(BuiltinPickerMatches, PatternsCompareTheNameEndIgnoringAsciiCase) {
    // Only a leading star is a wildcard, and the rest is compared literally with the end of the
    // name. "*.cue" needs the four characters ".cue", so a file called just "cue" fails. The
    // question mark in "disc?.cue" matches only a real question mark, and the inner star of
    // "*.c*e" matches no "u". An empty filter list, an empty pattern and "*.*" let every name
    // through, even one without a dot.
    struct Case {
        std::vector<std::string> filters;
        const char* name;
        bool pass;
    } cases[] = {
        {{"*.cue"}, "/g/Disc 1.CUE", true},
        {{"*.cue"}, "/g/Disc 1.bin", false},
        {{"*.cue"}, "/g/cue", false},
        {{"*.cue", "*.CHD"}, "/g/b.chd", true},
        {{"*"}, "/g/anything", true},
        {{"*.*"}, "/g/noext", true},
        {{}, "/g/noext", true},
        {{""}, "/g/x.bin", true},
        {{"disc?.cue"}, "/g/disc1.cue", false},
        {{"disc?.cue"}, "/g/DISC?.CUE", true},
        {{"*.c*e"}, "/g/a.cue", false},
        {{"scph1001.bin"}, "/bios/SCPH1001.BIN", true},
    };
    for (const Case& c : cases) {
        g_picker.filters = c.filters;
        EXPECT_EQ(builtin_picker_matches(c.name), c.pass) << c.name << " / " << c.filters.size();
    }
    // This test does not use the fixture, so it clears the filters it put into the global state
    // itself.
    g_picker = BuiltinPickerState{};
}

TEST_F(PickTest, ListingPutsFoldersFirstAndIgnoresLetterCase) {
    for (const char* d : {"b", "A"}) fs::create_directories(root / "list" / d);
    for (const char* f : {"c.cue", "B.cue", "x.bin"}) touch_marked(root / "list" / f);
    // The filter drops x.bin but does not apply to folders, which stay visible so that the user
    // can move through them.
    g_picker.filters = {"*.cue"};
    std::vector<PickerEntry> out;
    ASSERT_TRUE(builtin_picker_list((root / "list").c_str(), kPickOpen, &out));
    std::vector<std::string> names;
    for (const PickerEntry& e : out)
        names.push_back((e.is_dir ? "[Folder] " : "") + e.path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"[Folder] A", "[Folder] b", "B.cue", "c.cue"}));

    // The vector still holds the four entries of the first listing. Getting exactly two back shows
    // that a listing replaces the contents and that folder mode leaves files out.
    ASSERT_TRUE(builtin_picker_list((root / "list").c_str(), kPickFolder, &out));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FALSE(builtin_picker_list((root / "missing").c_str(), kPickOpen, &out));
}

// The order of preference is the request's own path, the folder of the current game, the folder of
// the AppImage, HOME, and last the working directory. The test takes these away one at a time, so
// each step shows the next choice.
TEST_F(PickTest, TheBrowserStartsAtTheFirstUsablePlace) {
    const fs::path home = root / "home", app = root / "app", rom_dir = root / "roms", given = root / "given";
    for (const fs::path& d : {home, app, rom_dir, given}) fs::create_directories(d);
    touch_marked(rom_dir / "game.cue");
    touch_marked(given / "card.mcd");
    setenv("HOME", home.c_str(), 1);
    setenv("DODERO_APPIMAGE_PATH", (app / "Skyrend.AppImage").c_str(), 1);
    std::snprintf(m.model->rom_path, sizeof m.model->rom_path, "%s", (rom_dir / "game.cue").c_str());

    // Opens the browser and returns the folder and the selection it started with. An empty second
    // value means that nothing is preselected.
    auto open = [&](int kind, const std::string& default_path) {
        PickRequest r;
        r.kind = kind;
        r.default_path = default_path;
        open_builtin_picker(m.model.get(), std::move(r));
        return std::pair<std::string, std::string>(g_picker.folder, g_picker.selected);
    };
    EXPECT_EQ(open(kPickSave, (given / "card.mcd").string()),
              std::make_pair(given.string(), (given / "card.mcd").string()));
    // A folder request given a file starts in that file's folder and selects nothing.
    EXPECT_EQ(open(kPickFolder, (given / "card.mcd").string()),
              std::make_pair(given.string(), std::string()));
    // The folder of nowhere.cue does exist, but for an open request a missing file is not a usable
    // start, so the current game is taken instead.
    EXPECT_EQ(open(kPickOpen, (root / "nowhere.cue").string()),
              std::make_pair(rom_dir.string(), (rom_dir / "game.cue").string()));
    m.model->rom_path[0] = '\0';
    // The AppImage file itself is never created; its folder existing is enough.
    EXPECT_EQ(open(kPickOpen, ""), std::make_pair(app.string(), std::string()));
    unsetenv("DODERO_APPIMAGE_PATH");
    EXPECT_EQ(open(kPickOpen, ""), std::make_pair(home.string(), std::string()));
    unsetenv("HOME");
    EXPECT_EQ(open(kPickOpen, ""), std::make_pair(fs::current_path().string(), std::string()));
    EXPECT_STREQ(g_picker.title, "Select file");
    open(kPickFolder, "");
    EXPECT_STREQ(g_picker.title, "Select folder");
    PickRequest long_title;
    long_title.title = std::string(120, 't');
    // A request can be opened without a model. A title of 120 characters is cut to 95 to fit its
    // buffer.
    open_builtin_picker(nullptr, std::move(long_title));
    EXPECT_EQ(std::string(g_picker.title), std::string(95, 't'));
}

TEST_F(PickTest, OpenConfirmsOnlyAnExistingMatchingFileAndCancelAnswersNull) {
    fs::create_directories(root / "discs" / "sub");
    touch_marked(root / "discs" / "Game.CUE");
    touch_marked(root / "discs" / "game.bin");
    std::vector<std::string> answers;
    int calls = 0;
    PickRequest r;
    r.filters = {"*.cue"};
    r.filter_description = "Disc image";
    r.default_path = (root / "discs").string();
    r.on_pick = [&](const char* path) {
        ++calls;
        EXPECT_FALSE(g_picker.open);  // the state is reset before the callback runs
        answers.push_back(path != nullptr ? path : "(null)");
    };
    open_builtin_picker(m.model.get(), std::move(r));
    ui.frame(draw_modal());
    // ImGui does not display what follows "##", but it is part of the widget's identity. The full
    // path there keeps entries with the same visible name apart.
    EXPECT_NE(ui.find(0, "Game.CUE##" + (root / "discs" / "Game.CUE").string()), nullptr);
    EXPECT_EQ(ui.find(0, "game.bin##" + (root / "discs" / "game.bin").string()), nullptr);
    EXPECT_NE(ui.find(3, "Showing: Disc image"), nullptr);

    // The default path is a folder, so nothing is selected yet. The click reports an error and
    // leaves the browser open.
    ASSERT_TRUE(click("Use selected file"));
    EXPECT_EQ(shown_error(), "Select an existing file matching: Disc image");
    ASSERT_TRUE(click("[Folder] sub##" + (root / "discs" / "sub").string()));
    EXPECT_EQ(std::string(g_picker.folder), (root / "discs" / "sub").string());
    ASSERT_TRUE(click("Up"));
    ASSERT_TRUE(click("Game.CUE##" + (root / "discs" / "Game.CUE").string()));
    EXPECT_EQ(shown_error(), "");
    ASSERT_TRUE(click("Use selected file"));
    EXPECT_EQ(answers, std::vector<std::string>{(root / "discs" / "Game.CUE").string()});
    EXPECT_FALSE(g_picker.open);

    PickRequest again;
    again.on_pick = [&](const char* path) { answers.push_back(path != nullptr ? path : "(null)"); };
    open_builtin_picker(m.model.get(), std::move(again));
    ASSERT_TRUE(click("Cancel"));
    EXPECT_EQ(answers.back(), "(null)");
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_FALSE(g_picker.open);
}

TEST_F(PickTest, FolderThatCannotBeListedSaysSo) {
    PickRequest r;
    r.kind = kPickFolder;
    r.default_path = root.string();
    open_builtin_picker(m.model.get(), std::move(r));
    // The folder is overwritten after opening, because a missing default path would have been
    // swapped for a usable one.
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (root / "gone").c_str());
    ui.frame(draw_modal());
    EXPECT_EQ(shown_error(), "Unable to open this folder.");
    EXPECT_EQ(ui.find(0, "##builtin_picker_selected"), nullptr);  // no name row for folders
    ASSERT_TRUE(click("Use this folder"));
    EXPECT_EQ(shown_error(), "Open an existing folder first.");
    // The parent of the missing folder is root, which exists, so going up recovers and clears the
    // error.
    ASSERT_TRUE(click("Up"));
    EXPECT_EQ(shown_error(), "");
    // The request has no callback, and accepting still closes the browser.
    ASSERT_TRUE(click("Use this folder"));
    EXPECT_FALSE(g_picker.open);
}

TEST_F(PickTest, SaveNeedsOverwriteForAnExistingOrUnreadableTarget) {
    const fs::path cards = root / "cards";
    fs::create_directories(cards);
    touch_marked(cards / "old.mcd");
    // The link points to itself, so resolving it fails. Such a target must count as existing, or a
    // save could go ahead without asking.
    fs::create_symlink("loop.mcd", cards / "loop.mcd");  // its status cannot be read
    std::vector<std::string> saved;
    // Opens a save request in the cards folder, then writes the name straight into the buffer as
    // if it had been typed. There are no filters, so no extension is added.
    auto open = [&](const char* name) {
        PickRequest r;
        r.kind = kPickSave;
        r.default_path = cards.string();
        r.on_pick = [&](const char* path) { saved.push_back(path != nullptr ? path : "(null)"); };
        open_builtin_picker(m.model.get(), std::move(r));
        std::snprintf(g_picker.selected, sizeof g_picker.selected, "%s", name);
    };
    open("new.mcd");
    ASSERT_TRUE(click("Save here"));
    EXPECT_EQ(saved, std::vector<std::string>{(cards / "new.mcd").string()});

    // A name typed without an extension gets the file type's; the one that
    // then exists needs Overwrite as well.
    for (const char* typed : {"mycard", "old"}) {
        PickRequest r;
        r.kind = kPickSave;
        r.default_path = cards.string();
        r.filters = {"*.mcd", "*.mcr", "*.mc"};
        r.on_pick = [&](const char* path) { saved.push_back(path != nullptr ? path : "(null)"); };
        open_builtin_picker(m.model.get(), std::move(r));
        std::snprintf(g_picker.selected, sizeof g_picker.selected, "%s", typed);
        ASSERT_TRUE(click("Save here"));
    }
    // "mycard" becomes mycard.mcd from the first filter, "*.mcd", and is accepted at once. "old"
    // becomes old.mcd, which exists, so it is held back and the last saved path is still that of
    // mycard.
    EXPECT_EQ(saved.back(), (cards / "mycard.mcd").string());
    EXPECT_EQ(shown_error(), "That file already exists. Press Overwrite to replace it.");
    ASSERT_TRUE(click("Overwrite"));
    EXPECT_EQ(saved.back(), (cards / "old.mcd").string());

    for (const char* name : {"old.mcd", "loop.mcd"}) {
        open(name);
        const std::size_t before = saved.size();
        ASSERT_TRUE(click("Save here"));
        EXPECT_EQ(shown_error(), "That file already exists. Press Overwrite to replace it.") << name;
        EXPECT_EQ(saved.size(), before) << name;
        ASSERT_TRUE(click("Overwrite")) << name;
        EXPECT_EQ(saved.back(), (cards / name).string());
    }

    // An edit of the name disarms the overwrite.
    open("old.mcd");
    ASSERT_TRUE(click("Save here"));
    ui.frame(draw_modal());
    ASSERT_NE(ui.find(0, "Overwrite"), nullptr);
    // Clicking the field gives it the keyboard focus, without which the character queued next
    // would not reach it.
    ASSERT_TRUE(click("##builtin_picker_selected"));
    ImGui::GetIO().AddInputCharacter('2');
    ui.frame(draw_modal());
    ui.frame(draw_modal());
    EXPECT_NE(ui.find(0, "Save here"), nullptr);
    EXPECT_EQ(ui.find(0, "Overwrite"), nullptr);

    open("");
    ASSERT_TRUE(click("Save here"));
    EXPECT_EQ(shown_error(), "Type a file name to save as.");
    // An absolute path in the name field is taken as it stands, so the folder checked is root/nope
    // and not the cards folder shown.
    std::snprintf(g_picker.selected, sizeof g_picker.selected, "%s", (root / "nope" / "x.mcd").c_str());
    ASSERT_TRUE(click("Save here"));
    EXPECT_EQ(shown_error(), "That folder does not exist.");
}

TEST_F(PickTest, DesktopDialogAnswersOnceAndAFailureFallsBackToTheBrowser) {
    std::vector<std::string> got;
    auto request = [&](int kind) {
        PickRequest r;
        r.kind = kind;
        r.default_path = root.string();
        r.on_pick = [&](const char* path) { got.push_back(path != nullptr ? path : "(null)"); };
        return r;
    };
    // The answer is 600 characters long, one slash and 599 letters, and the callback is expected
    // to get the first 511.
    const std::string long_answer = "/" + std::string(599, 'a');
    fake_zenity(long_answer, 0);
    ui_pick(m.model.get(), request(kPickSave));
    answered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], long_answer.substr(0, 511));
    const std::vector<std::string> save_args = args();
    // A save request does not pass its bare starting folder as --filename, while the folder
    // request below does, with a trailing slash.
    EXPECT_EQ(std::find(save_args.begin(), save_args.end(), "--filename=" + root.string() + "/"),
              save_args.end());

    fake_zenity("/games", 0);
    ui_pick(m.model.get(), request(kPickFolder));
    answered();
    EXPECT_EQ(got.back(), "/games");
    const std::vector<std::string> a = args();
    EXPECT_NE(std::find(a.begin(), a.end(), "--filename=" + root.string() + "/"), a.end());

    // Exit code 1 means the user cancelled. The callback gets null, and the built-in browser must
    // not open on top of that.
    fake_zenity("", 1);
    ui_pick(m.model.get(), request(kPickOpen));
    answered();
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(got.back(), "(null)");
    EXPECT_FALSE(g_native_picker_failed);
    EXPECT_FALSE(g_picker.open);

    // With any other failure code the printed path is ignored and the callback is not run. The
    // same request moves to the built-in browser, which starts in the folder it asked for.
    fake_zenity("/games/x.cue", 5);  // the program itself failed
    ui_pick(m.model.get(), request(kPickOpen));
    answered();
    EXPECT_EQ(got.size(), 3u);
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(std::string(g_picker.folder), root.string());

    // Both globals still hold the result of the failure above, so without this reset the checks
    // below would pass whatever the next call did.
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState{};
    fake_zenity("/games/x.cue", 0);
    // There is no wait here: for this kind the fallback must already have happened when ui_pick
    // returns.
    ui_pick(m.model.get(), request(3));
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(got.size(), 3u);
}

TEST_F(PickTest, GameDiscRequestTakesItsTitleFiltersAndStartingFile) {
    // The null in the middle is skipped rather than ending the list, so a count of 3 gives two
    // patterns.
    const char* filters[] = {"*.cue", nullptr, "*.bin"};
    PickRequest r = rom_pick_request(nullptr, "", filters, 3, nullptr, true);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.filters, (std::vector<std::string>{"*.cue", "*.bin"}));
    EXPECT_EQ(r.filter_description, "");
    EXPECT_EQ(r.default_path, "");
    EXPECT_TRUE(r.in_wizard);
    EXPECT_EQ(r.kind, kPickOpen);

    touch_marked(root / "hint.cue");
    fs::create_directories(root / "folder.cue");
    setenv("DODERO_DISC_HINT", (root / "hint.cue").c_str(), 1);
    // The current game path names a folder, not a file, so the request falls back to the disc
    // hint. Once the path names a real file, below, it wins over the hint, which is still set.
    std::snprintf(m.model->rom_path, sizeof m.model->rom_path, "%s", (root / "folder.cue").c_str());
    EXPECT_EQ(rom_pick_request(m.model.get(), "Select Disc", nullptr, 0, "Discs", false).default_path,
              (root / "hint.cue").string());
    touch_marked(root / "chosen.cue");
    std::snprintf(m.model->rom_path, sizeof m.model->rom_path, "%s", (root / "chosen.cue").c_str());
    EXPECT_EQ(rom_pick_request(m.model.get(), "Select Disc", nullptr, 0, "Discs", false).default_path,
              (root / "chosen.cue").string());

    // Cancelling a game-disc request leaves the chosen disc alone.
    fake_zenity("", 1);
    request_rom_picker(m.model.get(), "Select Disc", nullptr, 0, nullptr, false);
    answered();
    EXPECT_EQ(std::string(m.model->rom_path), (root / "chosen.cue").string());
}

TEST_F(PickTest, RomPatchBrowseAsksForAPatchFileAndTakesTheAnswer) {
    m.model->rom_patch_offered = true;
    m.model->view = kViewMods;
    // Draws the whole launcher, not just the modal, since the Browse button belongs to the Mods
    // view.
    const auto draw = [this] { draw_ui(m.model.get(), ui.theme, 1280.0f); };
    fake_zenity("/patches/fix.bps", 0);
    ASSERT_TRUE(ui.click(0, "Browse...", draw));
    answered(draw);
    EXPECT_EQ(std::string(m.model->settings.rom_patch_path), "/patches/fix.bps");
    // Choosing a patch also switches it on. The path is stored although no such file exists here.
    EXPECT_NE(m.model->settings.rom_patch_enabled, 0);
    const std::vector<std::string> a = args();
    EXPECT_NE(std::find(a.begin(), a.end(), "--title=Select ROM patch"), a.end());
    // All the patterns have to be found in one and the same argument, not spread over several.
    bool filter = false;
    for (const std::string& x : a)
        filter = filter || (x.find("*.ips") != std::string::npos && x.find("*.ips32") != std::string::npos &&
                            x.find("*.bps") != std::string::npos);
    EXPECT_TRUE(filter) << "the request names the three patch patterns";

    // A cancelled pick keeps the chosen patch.
    fake_zenity("", 1);
    ASSERT_TRUE(ui.click(0, "Browse...", draw));
    answered(draw);
    EXPECT_EQ(std::string(m.model->settings.rom_patch_path), "/patches/fix.bps");
}

}  // namespace
