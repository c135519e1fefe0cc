// The first-run setup wizard, its progress modal and the settings' system
// panel drawn headless over a model whose toolchain hook is a fake run on
// the model's real job thread: the toolchain page's gate, the progress
// modal's fixed status area and its shortening, the job's two endings, the
// BIOS rows, the track-image warning, a missing disc of a set and the FMV
// rebuild's gate.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "launcher/launcher_imgui_game.h"
#include "launcher/launcher_imgui_pick.h"
#include "launcher/launcher_jobs.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::Probed;
using ui_test::PsxModel;

struct FakeToolchain {
    std::atomic<bool> release{false};
    std::atomic<int> result{0};
    std::atomic<int> runs{0};
} g_tc;

int fake_toolchain_ready() { return 0; }
int fake_ensure(int, const char*, char* message, int message_size, DoderoLauncherCProgressFn progress,
                void* user) {
    ++g_tc.runs;
    progress(user, 0.25f, "Downloading portable cmake/clang\xE2\x80\xA6");
    while (!g_tc.release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (g_tc.result == 0)
        std::snprintf(
            message, static_cast<std::size_t>(message_size), "%s",
            "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
            "ORVANE_TOOLCHAIN_DIR.");
    return g_tc.result;
}
int fake_pgo(const char*, char*, int, char*, int, DoderoLauncherCProgressFn, void*) { return 1; }

class Setup : public ::testing::Test {
protected:
    void SetUp() override {
        g_tc.release = false;
        g_tc.result = 0;
        g_tc.runs = 0;
        g_picker = BuiltinPickerState{};
        LauncherModel* mm = m.model.get();
        mm->codegen_host_present = true;
        mm->setup_open = true;
        mm->bios_selectable = true;
        mm->toolchain_offered = true;
        mm->toolchain_is_ready = fake_toolchain_ready;
        mm->ensure_toolchain = fake_ensure;
        mm->toolchain_present = false;
        mm->setup_step = 0;
        mm->toolchain_auto_download = true;
    }
    void TearDown() override {
        g_tc.release = true;
        launcher_model_finish_prep_job(m.model.get());
    }
    auto wizard() {
        return [this] { draw_setup_wizard_modal(m.model.get(), ui.theme); };
    }
    auto system_panel() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 600));
            ImGui::Begin("##settings", nullptr, ImGuiWindowFlags_NoTitleBar);
            draw_system_controls(m.model.get(), ui.theme);
            ImGui::End();
        };
    }
    // A modal settles its size and place in its first frames; act after that.
    template <class Draw>
    bool click(const std::string& label, Draw draw) {
        ui.frame(draw);
        ui.frame(draw);
        return ui.click(0, label, draw);
    }
    template <class Draw>
    void hover(const std::string& label, Draw draw) {
        ui.frame(draw);
        ui.frame(draw);
        ui.hover(0, label, draw);
    }
    bool has_text(const std::string& t) const { return ui.find(3, t) != nullptr; }
    bool has_tip(const std::string& t) const { return ui.find(1, t) != nullptr; }
    // Draws until the job has ended (or two seconds passed).
    void until_idle() {
        for (int i = 0; i < 1000 && m.model->prep_busy; ++i) {
            ui.frame(wizard());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ui.frame(wizard());
        ui.frame(wizard());
    }

    Headless ui;
    PsxModel m;
};

TEST_F(Setup, ToolchainNextWantsTheDownloadOrAZip) {
    m.model->toolchain_auto_download = false;
    hover("Next##tc_next", wizard());
    const Probed* next = ui.find(0, "Next##tc_next");
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->enabled);
    EXPECT_TRUE(has_tip("Enable automatic download or select a toolchain zip"));
    EXPECT_TRUE(has_text("Needed"));
    EXPECT_NE(ui.find(0, "Browse zip\xE2\x80\xA6##tc"), nullptr);

    std::snprintf(m.model->toolchain_zip_path, sizeof m.model->toolchain_zip_path, "%s",
                  "/dl/cmake-clang-v1.zip");
    ui.frame(wizard());
    EXPECT_TRUE(ui.find(0, "Next##tc_next")->enabled);

    // Without the setup offer nothing is drawn, open or not.
    m.model->codegen_host_present = false;
    ui.frame(wizard());
    EXPECT_EQ(ui.find(2, "First-run setup"), nullptr);
}

TEST_F(Setup, ProgressModalKeepsItsBarStillAndTheJobEndsOnTheRightPage) {
    ASSERT_TRUE(click("Next##tc_next", wizard()));
    ASSERT_TRUE(m.model->prep_busy);
    ui.frame(wizard());
    ui.frame(wizard());
    // The starting status already reads like the job's first report, so wait
    // for the report itself (its fraction): a late one would overwrite the
    // status set below.
    for (int i = 0; i < 2000 && m.model->prep_progress < 0.2f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ui.frame(wizard());
    }
    EXPECT_NE(ui.find(2, "Setup progress"), nullptr);
    EXPECT_EQ(ui.find(2, "First-run setup"), nullptr);
    EXPECT_TRUE(has_text("Installing build tools\xE2\x80\xA6"));
    EXPECT_TRUE(has_text("Downloading portable cmake/clang\xE2\x80\xA6"));
    const Probed* bar = ui.find(0, "##setup_progress_bar");
    ASSERT_NE(bar, nullptr);
    const float bar_y = bar->y;

    // A status far longer than two lines is cut at a character and the bar stays put.
    std::string long_status;
    for (int i = 0; i < 40; ++i) long_status += "Entpacke Werkzeugkette \xC3\xBC\xC3\x9F ";
    std::snprintf(m.model->prep_status, sizeof m.model->prep_status, "%s", long_status.c_str());
    ui.frame(wizard());
    EXPECT_FLOAT_EQ(ui.find(0, "##setup_progress_bar")->y, bar_y);
    std::string shown;
    for (const Probed& p : ui.items)
        if (p.kind == 3 && p.label.rfind("Entpacke", 0) == 0) shown = p.label;
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(long_status.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
    EXPECT_LT(shown.size(), long_status.size());

    g_tc.release = true;  // the hook fails
    until_idle();
    EXPECT_EQ(m.model->setup_step, 0);
    EXPECT_NE(ui.find(2, "First-run setup"), nullptr);
    EXPECT_TRUE(
        has_text("No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or "
                 "set ORVANE_TOOLCHAIN_DIR."));
    ASSERT_NE(ui.find(0, "Next##tc_next"), nullptr);

    g_tc.release = false;
    g_tc.result = 1;
    ASSERT_TRUE(click("Next##tc_next", wizard()));
    g_tc.release = true;
    until_idle();
    EXPECT_EQ(g_tc.runs, 2);
    EXPECT_EQ(m.model->setup_step, 1);
    EXPECT_TRUE(has_text("Build tools ready \xE2\x80\x94 continue with BIOS and disc."));
    EXPECT_NE(ui.find(0, "Back"), nullptr);

    ASSERT_TRUE(click("Quit", wizard()));
    EXPECT_EQ(m.model->exit_request, 2);
}

TEST(SetupShorten, CutsOnlyAtCharacterStartsAndEndsInAnEllipsis) {
    const std::string text =
        "Pr\xC3\xBC"
        "fe \xE6\x97\xA5\xE6\x9C\xAC Disc \xF0\x9F\x92\xBF fertig";
    auto fits = [](const std::string& candidate, void* limit) {
        return candidate.size() <= *static_cast<std::size_t*>(limit);
    };
    for (std::size_t limit = 3; limit < text.size() + 3; ++limit) {
        const std::string out = setup_shorten_status(text, fits, &limit);
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out.substr(out.size() - 3), "\xE2\x80\xA6") << limit;
        const std::string prefix = out.substr(0, out.size() - 3);
        EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << limit;
        EXPECT_LE(out.size(), limit);
        // Never before a continuation byte, and the next character would not fit.
        if (prefix.size() < text.size()) {
            EXPECT_NE(static_cast<unsigned char>(text[prefix.size()]) & 0xC0, 0x80) << limit;
            std::size_t next = prefix.size() + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            EXPECT_GT(next + 3, limit) << limit;
        }
    }
}

TEST_F(Setup, BiosRowsOfTheWizardAndTheTrackImageWarning) {
    m.model->toolchain_offered = false;
    m.model->setup_step = 1;
    hover("Use OpenBIOS##setup", wizard());
    EXPECT_TRUE(has_text("OpenBIOS"));
    const Probed* use = ui.find(0, "Use OpenBIOS##setup");
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->enabled);
    EXPECT_TRUE(has_tip("OpenBIOS is already selected."));
    EXPECT_EQ(ui.find(0, "Back"), nullptr);  // no toolchain page, no way back to it

    m.ready_disc();
    std::snprintf(m.model->rom_path, sizeof m.model->rom_path, "%s", "/games/Skyrend (Track 01).BIN");
    ui.frame(wizard());
    EXPECT_TRUE(
        has_text("You picked a track image (.BIN). Prefer the matching .cue in the same folder so "
                 "multitrack discs are handled correctly."));
    std::snprintf(m.model->rom_path, sizeof m.model->rom_path, "%s", "/games/Skyrend.cue");
    ui.frame(wizard());
    for (const Probed& p : ui.items)
        EXPECT_EQ(p.label.rfind("You picked a track image", 0), std::string::npos);
}

// The generate step is numbered after the rows above it: the disc's, and
// the BIOS row's when a BIOS is chosen here.
TEST_F(Setup, GenerateStepFollowsTheBiosRow) {
    m.model->toolchain_offered = false;
    m.model->setup_step = 1;
    m.model->sources_missing = true;
    m.model->prepare_generate = fake_pgo;
    for (const bool bios : {true, false}) {
        m.model->bios_selectable = bios;
        ui.frame(wizard());
        ui.frame(wizard());
        EXPECT_EQ(has_text("3. Generate from disc"), bios);
        EXPECT_EQ(has_text("2. Generate from disc"), !bios);
    }
}

// A disc file chosen for a disc of the set (given with --disc, or
// remembered) that is not there is named in its row, marked as not found;
// a disc of the set that was never chosen shows the name the game expects.
TEST_F(Setup, AChosenDiscThatIsNotThereIsNamedInItsRow) {
    m.model->toolchain_offered = false;
    m.model->setup_step = 1;
    static const DoderoLauncherCDisc roster[2] = {{1, "", "/roster/game.cue"},
                                                  {2, "", "/roster/game_disc2.cue"}};
    m.model->discs = roster;
    m.model->disc_count = 2;
    std::snprintf(m.model->disc_paths[0], sizeof m.model->disc_paths[0], "%s", "/games/nowhere.cue");
    ui.frame(wizard());
    ui.frame(wizard());
    EXPECT_TRUE(has_text("/games/nowhere.cue (not found)"));
    EXPECT_TRUE(has_text("game_disc2.cue"));
    EXPECT_FALSE(has_text("/roster/game_disc2.cue (not found)"));
    EXPECT_TRUE(has_text("0 of 2 located"));
}

TEST_F(Setup, SystemPanelFormsAndTheFmvRebuildGate) {
    m.model->setup_open = false;
    m.model->pgo_optimize = fake_pgo;
    hover("Optimize FMV Playback", system_panel());
    EXPECT_TRUE(has_text("OpenBIOS"));
    ASSERT_NE(ui.find(0, "Use OpenBIOS"), nullptr);
    EXPECT_FALSE(ui.find(0, "Use OpenBIOS")->enabled);
    EXPECT_EQ(ui.find(0, "Clear"), nullptr);
    ASSERT_NE(ui.find(0, "Optimize FMV Playback"), nullptr);
    EXPECT_FALSE(ui.find(0, "Optimize FMV Playback")->enabled);
    EXPECT_TRUE(has_tip("Select a disc image first."));

    m.ready_disc();
    std::snprintf(m.model->rom_size_text, sizeof m.model->rom_size_text, "%s", "--");
    ui.frame(system_panel());
    EXPECT_FALSE(ui.find(0, "Optimize FMV Playback")->enabled);
    std::snprintf(m.model->rom_size_text, sizeof m.model->rom_size_text, "%s", "700 MB");
    ui.frame(system_panel());
    EXPECT_TRUE(ui.find(0, "Optimize FMV Playback")->enabled);

    std::snprintf(m.model->settings.bios_path, sizeof m.model->settings.bios_path, "%s",
                  "/bios/SCPH1001.BIN");
    ui.frame(system_panel());
    EXPECT_TRUE(ui.find(0, "Use OpenBIOS")->enabled);
    EXPECT_TRUE(has_text("/bios/SCPH1001.BIN"));

    m.model->settings.bios_path[0] = '\0';
    m.model->bios_hint = "SCPH-1001";
    m.model->bios_usable = false;
    m.model->bios_message[0] = '\0';
    ui.frame(system_panel());
    EXPECT_TRUE(has_text("Not selected"));
    EXPECT_TRUE(has_text("SCPH-1001 required"));
    EXPECT_NE(ui.find(0, "Select BIOS..."), nullptr);
}

}  // namespace
