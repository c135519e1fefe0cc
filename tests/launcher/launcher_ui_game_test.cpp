// The dashboard's game panel drawn headless: the verdict headline and
// checklist, the browse buttons with the built-in fallback, a locked disc
// and the disc-set label; and the cover art of a serial's folder in its
// order, with the counter, wrapping arrows and the pixel budget (pictures
// are decoded for real; textures are counted instead of uploaded).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_imgui_game.h"
#include "launcher/launcher_imgui_pick.h"
#include "ui_harness.h"

namespace {

namespace fs = std::filesystem;
using ui_test::Headless;
using ui_test::PsxModel;

// Textures are records of the decoded size; nothing reaches OpenGL.
std::vector<LauncherTexture> g_live;
unsigned g_next_id = 1;
LauncherTexture fake_upload(const unsigned char*, int w, int h) {
    LauncherTexture t{g_next_id++, w, h};
    g_live.push_back(t);
    return t;
}
void fake_release(LauncherTexture* t) {
    for (auto it = g_live.begin(); it != g_live.end(); ++it)
        if (it->id == t->id) {
            g_live.erase(it);
            break;
        }
    t->id = 0;
}
const CoverTextureOps kFakeTextures = {fake_upload, fake_release};

// A TGA picture of one colour, run-length encoded so large ones stay small
// on disk. stb_image reads a picture by its content, whatever its name.
void write_tga(const fs::path& p, int w, int h) {
    std::ofstream out(p, std::ios::binary);
    const unsigned char header[18] = {0,
                                      0,
                                      10,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<unsigned char>(w & 255),
                                      static_cast<unsigned char>(w >> 8),
                                      static_cast<unsigned char>(h & 255),
                                      static_cast<unsigned char>(h >> 8),
                                      32,
                                      8};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::int64_t left = static_cast<std::int64_t>(w) * h;
    const unsigned char pixel[4] = {40, 80, 120, 255};
    while (left > 0) {
        const int run = static_cast<int>(std::min<std::int64_t>(left, 128));
        const unsigned char packet = static_cast<unsigned char>(0x80 | (run - 1));
        out.put(static_cast<char>(packet));
        out.write(reinterpret_cast<const char*>(pixel), 4);
        left -= run;
    }
}

class GamePanel : public ::testing::Test {
protected:
    GamePanel() : ui(1280.0f, 1000.0f) {}
    void SetUp() override {
        g_native_picker_failed = false;
        g_picker = BuiltinPickerState{};
        const char* path = std::getenv("PATH");
        saved_path = path != nullptr ? path : "";
        setenv("PATH", (m.dir_.path() / "nothing").c_str(), 1);  // no desktop picker
        g_game_visible_h = 1000.0f;
        g_next_id = 1;
        g_live.clear();
        cover_art_set_texture_ops(&kFakeTextures);
        art = m.dir_.path() / "art";
        m.model->artwork_dir = art_text.assign(art.string()).c_str();
    }
    void TearDown() override {
        cover_art_reset();
        cover_art_set_texture_ops(nullptr);
        setenv("PATH", saved_path.c_str(), 1);
        g_native_picker_failed = false;
        g_picker = BuiltinPickerState{};
    }
    auto draw() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##dash", nullptr, ImGuiWindowFlags_NoTitleBar);
            draw_game_panel(m.model.get(), ui.theme, true);
            ImGui::End();
        };
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& p : ui.items)
            if (p.kind == 3) out.push_back(p.label);
        return out;
    }
    int count_text(const std::string& t) const {
        int n = 0;
        for (const std::string& s : texts()) n += s == t;
        return n;
    }
    // Draws until the decoder has finished and its pictures are in.
    void settle() {
        // Large pictures decode slowly on a loaded machine: wait for the
        // loader itself, with a generous bound.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            ui.frame(draw());
            if (!cover_art_loading()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ui.frame(draw());
    }
    void select_serial(const char* serial) {
        m.ready_disc();
        std::snprintf(m.model->disc_check.serial, sizeof m.model->disc_check.serial, "%s", serial);
    }

    Headless ui;
    PsxModel m;
    std::string saved_path;
    fs::path art;
    std::string art_text;
};

TEST_F(GamePanel, VerdictHeadlineAndChecklistFollowTheDisc) {
    ui.frame(draw());
    EXPECT_EQ(count_text("No disc selected"), 1);
    EXPECT_EQ(count_text("\xE2\x80\x94"), 3);  // Serial, Region, ISO header
    EXPECT_EQ(count_text("OK"), 0);
    EXPECT_EQ(count_text("Tracks"), 0);

    struct Case {
        int verdict;
        const char* headline;
    } cases[] = {{0, "Disc not recognized"},
                 {1, "Disc verified"},
                 {2, "Disc verified (warnings)"},
                 {3, "Disc verification failed"},
                 {7, "Disc not recognized"}};
    m.ready_disc();
    std::snprintf(m.model->disc_check.serial, sizeof m.model->disc_check.serial, "%s", "SCES-00001");
    m.model->disc_check.recognised = 1;
    for (const Case& c : cases) {
        m.model->disc_check.verdict = c.verdict;
        ui.frame(draw());
        EXPECT_EQ(count_text(c.headline), 1) << c.verdict;
    }
    EXPECT_EQ(count_text("SCES-00001"), 1);
    EXPECT_EQ(count_text("OK"), 1);
    EXPECT_EQ(count_text("\xE2\x80\x94"), 1);  // no region
    m.model->disc_check.recognised = 0;
    m.model->netplay_available = true;
    m.model->disc_check.track_count = 3;
    std::snprintf(m.model->disc_check.message, sizeof m.model->disc_check.message, "%s",
                  "Track 2 is missing.");
    ui.frame(draw());
    EXPECT_EQ(count_text("Mismatch"), 1);
    EXPECT_EQ(count_text("3"), 1);
    EXPECT_EQ(count_text("Track 2 is missing."), 1);
}

// A game that keeps battery saves or a password gets the save row at the
// bottom of the game card; one that keeps neither does not.
TEST_F(GamePanel, SaveRowOnlyForGamesWithBatterySavesOrAPassword) {
    m.ready_disc();
    const std::string sram = (m.dir_.path() / "skyrend.srm").string();
    const struct {
        const char* sram;
        const char* password;
        bool import_row, password_row;
    } cases[] = {
        {nullptr, nullptr, false, false},
        {sram.c_str(), nullptr, true, false},
        {nullptr, "password.txt", false, true},
    };
    for (const auto& c : cases) {
        m.model->sram_path = c.sram;
        m.model->password_file_path = c.password;
        ui.frame(draw());
        EXPECT_EQ(ui.find(0, "Import") != nullptr, c.import_row) << (c.sram ? c.sram : "-");
        EXPECT_EQ(ui.find(0, "Edit") != nullptr, c.password_row);
        if (c.sram != nullptr) {
            EXPECT_NE(ui.find(3, "no save yet"), nullptr);
        }
    }
    m.model->sram_path = nullptr;
    m.model->password_file_path = nullptr;

    // The password row's label is the game's title for it, else its label,
    // else "Password".
    const struct {
        const char* title;
        const char* label;
        const char* shown;
    } labels[] = {
        {"Continue code", "Code", "Continue code"},
        {"", "Code", "Code"},
        {nullptr, nullptr, "Password"},
    };
    for (const auto& c : labels) {
        m.info.password_save_path = "password.txt";
        m.info.password_title = c.title;
        m.info.password_label = c.label;
        launcher_model_init(m.model.get(), &m.settings, &m.info, nullptr);
        m.ready_disc();
        ui.frame(draw());
        EXPECT_NE(ui.find(3, c.shown), nullptr) << c.shown;
    }
    m.info.password_save_path = nullptr;
    m.info.password_title = m.info.password_label = nullptr;
}

TEST_F(GamePanel, BrowseButtonsFollowThePickerAndTheDiscSet) {
    ui.frame(draw());
    ASSERT_NE(ui.find(0, "Browse For Disc"), nullptr);
    EXPECT_EQ(count_text("No desktop file picker (zenity/kdialog) found."), 1);
    ASSERT_NE(ui.find(0, "Browse For Disc (built-in)"), nullptr);
    g_native_picker_failed = true;
    ui.frame(draw());
    EXPECT_EQ(count_text("The desktop file picker could not run."), 1);

    // The built-in button opens the browser for the game disc.
    ASSERT_TRUE(ui.click(0, "Browse For Disc (built-in)", draw()));
    EXPECT_TRUE(g_picker.open);
    EXPECT_FALSE(g_picker.in_wizard);
    EXPECT_STREQ(g_picker.title, "Select Disc");

    // A two-disc set labels the button with the selected disc.
    static const DoderoLauncherCDisc discs[] = {{1, "", "/nowhere/d1.cue"}, {2, "", "/nowhere/d2.cue"}};
    m.info.discs = discs;
    m.info.disc_count = 2;
    launcher_model_init(m.model.get(), &m.settings, &m.info, nullptr);
    m.model->artwork_dir = art_text.c_str();
    launcher_model_select_disc(m.model.get(), 1);
    ui.frame(draw());
    EXPECT_NE(ui.find(0, "Browse For Disc 2"), nullptr);
    EXPECT_NE(ui.find(0, "##disc_selection"), nullptr);

    m.model->media_locked = true;
    ui.frame(draw());
    for (const char* gone : {"Browse For Disc 2", "Browse For Disc (built-in)", "##disc_selection"})
        EXPECT_EQ(ui.find(0, gone), nullptr) << gone;
    EXPECT_EQ(count_text("This disc was chosen before the game started. To change it, quit and start again."),
              1);
    EXPECT_EQ(count_text("File"), 1);
}

TEST_F(GamePanel, CoversComeFrontFirstWithACounterThatWraps) {
    fs::create_directories(art / "SCES-00001");
    const char* names[] = {"cover.tga", "a_disc.png", "Back.JPG", "front.png"};
    for (int i = 0; i < 4; ++i)
        write_tga(art / "SCES-00001" / names[i], 10 + i, 8);  // width tells them apart
    select_serial("SCES-00001");
    settle();
    ASSERT_EQ(cover_art_count(), 4);
    std::vector<int> widths;
    for (int i = 0; i < 4; ++i) widths.push_back(cover_art_texture(i)->width);
    EXPECT_EQ(widths, (std::vector<int>{13, 12, 11, 10}));  // front, Back, a_disc, cover
    EXPECT_EQ(count_text("1 / 4"), 1);

    ASSERT_TRUE(ui.click(0, "##cover_previous", draw()));
    EXPECT_EQ(cover_art_index(), 3);
    EXPECT_EQ(count_text("4 / 4"), 1);
    ASSERT_TRUE(ui.click(0, "##cover_next", draw()));
    EXPECT_EQ(cover_art_index(), 0);

    // A serial that names no plain folder shows the drawn cover and the note.
    select_serial("../art");
    settle();
    EXPECT_EQ(cover_art_count(), 0);
    EXPECT_TRUE(g_live.empty());  // the old textures were released
    EXPECT_EQ(count_text("No readable cover images in this folder."), 1);
    EXPECT_EQ(ui.find(0, "##cover_next"), nullptr);
}

// A regional build's package brings its own cover art: the launcher lists
// the disc's folder inside it.
TEST_F(GamePanel, CoversOfTheRegionalBuildComeFromItsArtworkFolder) {
    const fs::path regional = m.dir_.path() / "regional" / "artwork";
    fs::create_directories(regional / "SLES-00002");
    write_tga(regional / "SLES-00002" / "front.png", 21, 8);
    const std::string regional_text = regional.string();
    m.info.regional_artwork = regional_text.c_str();
    launcher_model_init(m.model.get(), &m.settings, &m.info, nullptr);
    select_serial("SLES-00002");
    settle();
    ASSERT_EQ(cover_art_count(), 1);
    EXPECT_EQ(cover_art_texture(0)->width, 21);
    m.info.regional_artwork = nullptr;
}

TEST_F(GamePanel, APictureOverThePixelBudgetIsSkippedAndALaterSmallOneKept) {
    fs::create_directories(art / "SLUS-00002");
    write_tga(art / "SLUS-00002" / "a1.tga", 4096, 4000);
    write_tga(art / "SLUS-00002" / "a2.tga", 4096, 4096);
    write_tga(art / "SLUS-00002" / "a3.tga", 1024, 1024);  // 34,209,792 pixels with the first two
    write_tga(art / "SLUS-00002" / "a4.tga", 512, 512);    // 33,423,360: still within
    select_serial("SLUS-00002");
    settle();
    ASSERT_EQ(cover_art_count(), 3);
    EXPECT_EQ(cover_art_texture(0)->height, 4000);
    EXPECT_EQ(cover_art_texture(1)->height, 4096);
    EXPECT_EQ(cover_art_texture(2)->height, 512);
    EXPECT_EQ(count_text("1 / 3"), 1);
}

}  // namespace
