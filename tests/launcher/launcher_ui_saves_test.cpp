// The save panel: memory-card cards with their used blocks and names, New
// that never replaces a file, Browse, and the battery-save row whose Clear
// asks first and keeps a backup.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binds_test_util.h"
#include "launcher/launcher_imgui_controls.h"
#include "launcher/launcher_imgui_pick.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;
using ui_test::Headless;
using ui_test::PsxModel;

// The built-in browser serves every request: no display for a desktop
// dialog.
class SavePanel : public ::testing::Test {
protected:
    // The picker state is a global, so it is reset here and again in TearDown; a request left open
    // by one test would otherwise still be pending in the next. m is only a borrowed pointer into
    // pm, which owns the model.
    void SetUp() override {
        m = pm.model.get();
        g_picker = BuiltinPickerState{};
    }
    void TearDown() override { g_picker = BuiltinPickerState{}; }
    ui_test::NoDesktop no_desktop;
    // The closure captures this and is run once per frame. The page is pinned at the origin and
    // 700 wide, so click positions stay put and two 300-unit cards fit next to each other.
    std::function<void()> panel() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 600));
            ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
            panel_save_draw(m, &ui.theme);
            ImGui::End();
        };
    }
    // Clicks the n-th control with this label.
    void click_nth(const std::string& label, int n) {
        // Three frames let the layout settle before any position is read from ui.items.
        for (int i = 0; i < 3; ++i) ui.frame(panel());
        int seen = 0;
        for (const ui_test::Probed& p : ui.items) {
            // The order of the tests matters: seen++ runs only for a control whose label matches
            // exactly, so n counts from 0 among matches. With n = 1 the first match compares 0 and
            // is skipped, the second compares 1 and is clicked.
            if (p.kind != 0 || p.label != label || seen++ != n) continue;
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(p.x + p.w * 0.5f, p.y + p.h * 0.5f);
            // Hover, press and release each get a frame of their own, because ImGui derives a
            // click from how the mouse state changes between frames. The last frame draws what the
            // click brought up.
            ui.frame(panel());
            io.MouseDown[0] = true;
            ui.frame(panel());
            io.MouseDown[0] = false;
            ui.frame(panel());
            ui.frame(panel());
            return;
        }
        ADD_FAILURE() << "no " << label << " #" << n;
    }

    Headless ui{1280.0f, 800.0f};
    PsxModel pm;
    LauncherModel* m = nullptr;
};

TEST_F(SavePanel, CardsWithoutAReaderShowTheirPreviewBlocksAndSlotNames) {
    // A path that ends in a slash has no file name to show, so the first card falls back to its
    // slot name, while the second shows the last part of its path.
    std::snprintf(m->settings.memcard_path[0], sizeof m->settings.memcard_path[0], "%s", "/cards/");
    std::snprintf(m->settings.memcard_path[1], sizeof m->settings.memcard_path[1], "%s",
                  "/cards/skyrend.mcd");
    for (int i = 0; i < 3; ++i) ui.frame(panel());
    EXPECT_NE(ui.find(3, "3 / 15"), nullptr);  // preview mask 37: blocks 1, 3 and 6
    EXPECT_NE(ui.find(3, "2 / 15"), nullptr);  // preview mask 9: blocks 1 and 4
    EXPECT_NE(ui.find(3, "Memory Card 1"), nullptr);
    EXPECT_NE(ui.find(3, "skyrend.mcd"), nullptr);
    // Two 300-unit cards side by side.
    const ui_test::Probed* save = ui.find(2, "save");
    ASSERT_NE(save, nullptr);
    EXPECT_GE(save->w, 600.0f);
}

TEST_F(SavePanel, NewNeverReplacesAFileAndBrowseSelectsOne) {
    const fs::path existing = pm.dir_.path() / "old.mcd";
    binds_test::write_file(existing, "keep me");
    // Both cards have a New button; index 1 is the second card's, which is why memcard_path[1] is
    // checked below.
    click_nth("New", 1);
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, kPickSave);
    EXPECT_STREQ(g_picker.title, "Create new memory card");
    // Finishing the request by hand stands for the user's choice. For an existing file both
    // effects must fail to happen: its content stays and the slot does not take the path.
    builtin_picker_finish(existing.string().c_str());
    EXPECT_EQ(binds_test::read_file(existing), "keep me");
    EXPECT_STRNE(m->settings.memcard_path[1], existing.string().c_str());

    const fs::path fresh = pm.dir_.path() / "fresh.mcd";
    click_nth("New", 1);
    builtin_picker_finish(fresh.string().c_str());
    EXPECT_EQ(fs::file_size(fresh), 128u * 1024u);  // a whole card of 16 blocks of 8 KiB
    EXPECT_EQ(std::string(m->settings.memcard_path[1]), fresh.string());

    // Cancelling changes nothing; Browse takes an existing card.
    click_nth("Browse", 0);
    EXPECT_STREQ(g_picker.title, "Select memory card image");
    // A null path is how the picker reports a cancel. Slot 0 has not been set in this test, so it
    // must still be empty.
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(m->settings.memcard_path[0], "");
    click_nth("Browse", 0);
    builtin_picker_finish(existing.string().c_str());
    EXPECT_EQ(std::string(m->settings.memcard_path[0]), existing.string());
}

TEST_F(SavePanel, ClearingTheBatterySaveAsksFirstAndKeepsABackup) {
    static SystemProfile cart = kSystemProfilePsx;
    cart.id = "snes";
    cart.disc_system = false;
    m->profile = &cart;
    const std::string save = (pm.dir_.path() / "game.srm").string();
    // sram_path is a bare pointer into save, so that string must stay alive and unchanged while
    // the panel is drawn.
    m->sram_path = save.c_str();
    for (int i = 0; i < 3; ++i) ui.frame(panel());
    EXPECT_NE(ui.find(3, "no save yet"), nullptr);
    ASSERT_NE(ui.find(0, "Clear"), nullptr);
    EXPECT_FALSE(ui.find(0, "Clear")->enabled);

    binds_test::write_file(save, "");  // an empty save is still a save
    // The first Clear only opens the question; the file must survive both the opening and the
    // Cancel.
    click_nth("Clear", 0);
    EXPECT_TRUE(fs::exists(save));
    ASSERT_NE(ui.find(2, "Clear battery save?"), nullptr);
    click_nth("Cancel", 0);
    EXPECT_TRUE(fs::exists(save));

    binds_test::write_file(save, "progress");
    click_nth("Clear", 0);
    // click_nth compares whole labels, so "Clear" and the dialog's "Clear Save" cannot be mistaken
    // for each other.
    click_nth("Clear Save", 0);
    EXPECT_FALSE(fs::exists(save));
    // The backup name is the full save name plus the suffix, here game.srm.bak.
    EXPECT_EQ(binds_test::read_file(save + ".bak"), "progress");
    ui.frame(panel());
    EXPECT_NE(ui.find(3, "no save yet"), nullptr);
}

}  // namespace
