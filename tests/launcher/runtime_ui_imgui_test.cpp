// The ImGui menu renderer and the launcher themes: theme choice by name and
// its colours, the desktop, narrow and touch geometry, and the pointer
// paths (one-pane sections with "< Back", the twice-pressed Quit, editing a
// text item) driven frame by frame in a context without a GPU.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "launcher/dodero_runtime_settings.h"
#include "launcher/launcher_backend.h"
#include "launcher/runtime_ui_imgui.h"

namespace {

TEST(LauncherTheme, ChosenByTheNamesFirstCharacters) {
    const struct {
        const char *name;
        float bg_r, accent_b;
        int variant;
    } cases[] = {
        {"ps2", 0.039f, 1.000f, 0}, {"PSX", 0.039f, 1.000f, 0},  {"n64", 0.075f, 0.878f, 0},
        {"N64", 0.075f, 0.878f, 0}, {"snes", 0.039f, 1.000f, 1}, {"gba", 0.047f, 0.945f, 0},
        {"gbc", 0.055f, 1.000f, 0}, {"gb", 0.043f, 1.000f, 0},   {"genesis", 0.035f, 0.902f, 1},
        {"nds", 0.035f, 0.929f, 0}, {"nes", 0.051f, 0.153f, 1},  {nullptr, 0.039f, 1.000f, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        LauncherTheme t{};
        launcher_theme_by_name(&t, c.name);
        EXPECT_FLOAT_EQ(t.bg.r, c.bg_r);
        EXPECT_FLOAT_EQ(t.accent.b, c.accent_b);
        EXPECT_EQ(t.style_variant, c.variant);
        EXPECT_FLOAT_EQ(t.menu_row_height, 44.0f);
        EXPECT_FLOAT_EQ(t.shade.a, 0.18f);
    }
    // The default theme's bg is not the PlayStation one, though both begin 0.039.
    LauncherTheme ps{}, def{};
    launcher_theme_by_name(&ps, "ps");
    launcher_theme_by_name(&def, "snes");
    EXPECT_FLOAT_EQ(ps.bg.g, 0.047f);
    EXPECT_FLOAT_EQ(def.bg.g, 0.051f);
    EXPECT_FLOAT_EQ(ps.accent.r, 0.180f);
    EXPECT_FLOAT_EQ(def.accent.r, 0.604f);
}

// Callbacks of the test menus: values by id, a text value, and the counts
// of actions and text commits.
struct Values {
    int fullscreen = 0;
    int quits = 0;
    int commits = 0;
    std::string name = "Ada";
} g_v;

int imgui_get_value(void *, const DoderoRuntimeUiItem *item, int *out) {
    if (std::strcmp(item->id, "display.fullscreen") == 0)
        *out = g_v.fullscreen;
    else if (std::strcmp(item->id, "system.pause_in_menu") == 0)
        *out = 1;
    else
        return 0;
    return 1;
}
int imgui_set_value(void *, const DoderoRuntimeUiItem *item, int value) {
    if (std::strcmp(item->id, "display.fullscreen") != 0) return 0;
    g_v.fullscreen = value;
    return 1;
}
int imgui_action(void *, const DoderoRuntimeUiItem *item) {
    if (std::strcmp(item->id, "system.quit") == 0) ++g_v.quits;
    return 0;
}
int get_text(void *, const DoderoRuntimeUiItem *, char *buf, size_t size) {
    std::snprintf(buf, size, "%s", g_v.name.c_str());
    return 1;
}
int set_text(void *, const DoderoRuntimeUiItem *, const char *text) {
    g_v.name = text;
    ++g_v.commits;
    return 1;
}

struct ImGuiMenu : testing::Test {
    void SetUp() override {
        g_v = Values{};
        ctx = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.KeyMap[ImGuiKey_Enter] = 13;
        io.KeyMap[ImGuiKey_Escape] = 27;
        io.KeyMap[ImGuiKey_Backspace] = 8;
    }
    void TearDown() override {
        dodero_runtime_ui_destroy(ui);
        ImGui::DestroyContext(ctx);
    }
    void standard(uint32_t flags = 0) {
        DoderoRuntimeUiStandardDesc d{};
        d.base.title = "Game menu";
        d.base.system = "psx";
        d.base.get_value = imgui_get_value;
        d.base.set_value = imgui_set_value;
        d.base.action = imgui_action;
        d.base.render_flags = flags;
        d.features = 0x161001;  // fullscreen, resume, pause in menu, launcher, quit
        ui = dodero_runtime_ui_create_standard(&d);
        ASSERT_NE(ui, nullptr);
        dodero_runtime_ui_open(ui);
    }
    void frame(float w, float h, float dt = 1.0f / 60.0f) {
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        dodero_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    // A click at (x, y): move there, press, release.
    void click(float w, float h, ImVec2 at) {
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = at;
        frame(w, h);
        io.MouseDown[0] = true;
        frame(w, h);
        io.MouseDown[0] = false;
        frame(w, h);
    }
    void key(float w, float h, int code) {
        ImGuiIO &io = ImGui::GetIO();
        io.KeysDown[code] = true;
        frame(w, h);
        io.KeysDown[code] = false;
        frame(w, h);
    }
    static ImGuiWindow *window(const char *part) {
        for (ImGuiWindow *win : GImGui->Windows)
            if (std::strstr(win->Name, part) && win->Active) return win;
        return nullptr;
    }
    // The y of the item row r under the pointer in the given pane: scans
    // the pane top to bottom until hovering makes r the cursor.
    float row_y(float w, float h, ImGuiWindow *pane, size_t r) {
        for (float y = pane->Pos.y; y < pane->Pos.y + pane->Size.y; y += 4) {
            ImGui::GetIO().MousePos = ImVec2(pane->Pos.x + pane->Size.x / 2, y);
            frame(w, h);
            if (ui->in_section && ui->cursor == r) return y + 6;
        }
        ADD_FAILURE() << "row " << r << " not found";
        return 0;
    }
    ImGuiContext *ctx = nullptr;
    DoderoRuntimeUi *ui = nullptr;
};

TEST_F(ImGuiMenu, DesktopWindowWithTwoPanes) {
    standard();
    frame(1280, 720);
    ImGuiWindow *win = window("##dodero-runtime-ui");
    ASSERT_NE(win, nullptr);
    EXPECT_FLOAT_EQ(win->Size.x, 780.0f);
    EXPECT_FLOAT_EQ(win->Size.y, 672.0f);
    EXPECT_FLOAT_EQ(win->Pos.x, 250.0f);
    EXPECT_FLOAT_EQ(win->Pos.y, 24.0f);
    ImGuiWindow *sections = window("/##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_FLOAT_EQ(sections->Size.x, 190.0f);
    EXPECT_NE(window("/##items"), nullptr);
    EXPECT_EQ(window("/##content"), nullptr);
}

TEST_F(ImGuiMenu, NarrowWindowShowsOnePaneWithBack) {
    standard();
    frame(600, 800);
    ImGuiWindow *win = window("##dodero-runtime-ui");
    ASSERT_NE(win, nullptr);
    EXPECT_FLOAT_EQ(win->Size.x, 552.0f);
    ImGuiWindow *content = window("/##content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(window("/##sections"), nullptr);
    // The first section row, then "< Back" at the top of the pane.
    click(600, 800, ImVec2(content->Pos.x + 100, content->Pos.y + 24 + 22));
    EXPECT_EQ(ui->in_section, 1);
    EXPECT_EQ(ui->section, 0u);
    click(600, 800, ImVec2(content->Pos.x + 24 + 10, content->Pos.y + 24 + 5));
    EXPECT_EQ(ui->in_section, 0);
}

// In the game's 640 x 480 window (the PlayStation menu's labels) the
// footer's hint is not under "Resume": the button goes below it when both
// do not fit on one line, and stays inside the window.
TEST_F(ImGuiMenu, ResumeNeverCoversTheFootersHint) {
    DoderoRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.system = "psx";
    d.base.accept_label = "Enter / Cross";
    d.base.back_label = "Esc / Circle";
    d.base.get_value = imgui_get_value;
    d.features = 0x161001;
    ui = dodero_runtime_ui_create_standard(&d);
    ASSERT_NE(ui, nullptr);
    for (const ImVec2 size : {ImVec2(640, 480), ImVec2(1280, 720)}) {
        SCOPED_TRACE(std::to_string(int(size.x)) + " x " + std::to_string(int(size.y)));
        dodero_runtime_ui_open(ui);
        frame(size.x, size.y);
        frame(size.x, size.y);
        ImGuiWindow *win = window("##dodero-runtime-ui");
        ImGuiWindow *body = window("/##content") ? window("/##content") : window("/##items");
        ASSERT_TRUE(win && body);
        const ImGuiID resume = ImHashStr("Resume", 0, win->ID);
        auto over_resume = [&](float x, float y) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            frame(size.x, size.y);
            return GImGui->HoveredId == resume;
        };
        // The hint's line: below the body, its separator and the spacing.
        const ImGuiStyle &style = ImGui::GetStyle();
        const float hint_w =
            ImGui::CalcTextSize("Enter / Cross  Select    Esc / Circle  Back    D-pad / Arrows  Navigate").x;
        const float x0 = win->Pos.x + win->WindowPadding.x, y0 = body->Pos.y + body->Size.y + 2.0f;
        int covered = 0;
        for (float y = y0; y < y0 + 2 * style.ItemSpacing.y + ImGui::GetTextLineHeight(); y += 2)
            for (float x = x0; x < x0 + hint_w; x += 6) covered += over_resume(x, y) ? 1 : 0;
        EXPECT_EQ(covered, 0) << "Resume lies over the hint";
        // And Resume is there, inside the window.
        bool found = false;
        for (float y = y0; y < win->Pos.y + win->Size.y && !found; y += 3)
            for (float x = win->Pos.x + win->Size.x - 12; x > win->Pos.x + win->Size.x / 2 && !found; x -= 6)
                found = over_resume(x, y);
        EXPECT_TRUE(found);
    }
}

TEST_F(ImGuiMenu, TouchLayoutScalesRowsAndWindow) {
    standard(1);
    frame(1920, 1080);
    frame(1920, 1080);  // content sizes come from the frame before
    ImGuiWindow *win = window("##dodero-runtime-ui");
    ASSERT_NE(win, nullptr);
    EXPECT_FLOAT_EQ(win->Size.x, 1866.0f);
    EXPECT_FLOAT_EQ(win->Size.y, 1026.0f);
    ImGuiWindow *sections = window("/##sections");
    ASSERT_NE(sections, nullptr);
    // ImGui snaps window sizes and cursor positions to whole pixels.
    EXPECT_NEAR(sections->Size.x, 373.2f, 1.0f);
    // Two section rows of 92 with one scaled gap of 8 x 92 / 44 between.
    EXPECT_NEAR(sections->ContentSize.y, 2 * 92.0f + 8.0f * 92.0f / 44.0f, 2.0f);
}

// The toast sits space_l below the top edge: scaled with the touch layout
// while the menu is open, the theme's own 24 while it is closed.
TEST_F(ImGuiMenu, ToastOffsetFollowsTheOpenTouchLayoutOnly) {
    standard(1);
    dodero_runtime_ui_set_toast(ui, "Disc 2", "Inserted");
    frame(1920, 1080);
    frame(1920, 1080);
    ImGuiWindow *toast = window("##dodero-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_NEAR(toast->Pos.y, 24.0f * 92.0f / 44.0f, 1.0f);
    dodero_runtime_ui_close(ui);
    frame(1920, 1080);
    frame(1920, 1080);
    toast = window("##dodero-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_NEAR(toast->Pos.y, 24.0f, 1.0f);
}

TEST_F(ImGuiMenu, QuitNeedsASecondClickWithinThreeSeconds) {
    standard();
    frame(1280, 720);
    // System is the second section; its items follow the pointer.
    ImGuiWindow *sections = window("/##sections");
    ASSERT_NE(sections, nullptr);
    ui->in_section = 1;
    dodero_runtime_ui_enter_section(ui, 1);
    frame(1280, 720);
    ImGuiWindow *items = window("/##items");
    ASSERT_NE(items, nullptr);
    const size_t quit_row = dodero_runtime_ui_page_entry_count(ui) - 1;
    ASSERT_STREQ(dodero_runtime_ui_page_entry(ui, quit_row, nullptr, 0)->id, "system.quit");
    const ImVec2 at(items->Pos.x + 100, row_y(1280, 720, items, quit_row));

    click(1280, 720, at);
    EXPECT_EQ(g_v.quits, 0);
    EXPECT_STREQ(ui->status, "Press again to quit");
    frame(1280, 720, 2.0f);
    click(1280, 720, at);
    EXPECT_EQ(g_v.quits, 1);

    click(1280, 720, at);  // arms again
    frame(1280, 720, 3.1f);
    click(1280, 720, at);  // too late: arms once more
    EXPECT_EQ(g_v.quits, 1);
}

TEST_F(ImGuiMenu, TextEditEscapeKeepsAndEnterSaves) {
    static const DoderoRuntimeUiItem items[] = {
        {"profile.name", "Profile", "Name", nullptr, DODERO_RUNTIME_UI_TEXT, 0, 0, 0, nullptr, 0, nullptr}};
    DoderoRuntimeUiDesc d{};
    d.items = items;
    d.item_count = 1;
    d.get_text = get_text;
    d.set_text = set_text;
    d.system = "psx";
    ui = dodero_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    dodero_runtime_ui_open(ui);
    frame(1280, 720);
    ImGuiWindow *pane = window("/##items");
    ASSERT_NE(pane, nullptr);
    const ImVec2 at(pane->Pos.x + 60, row_y(1280, 720, pane, 0));
    ImGuiIO &io = ImGui::GetIO();

    click(1280, 720, at);
    ASSERT_EQ(ui->text_editing, 1);
    frame(1280, 720);
    frame(1280, 720);
    io.AddInputCharacter('!');
    frame(1280, 720);
    key(1280, 720, 27);
    EXPECT_EQ(ui->text_editing, 0);
    EXPECT_EQ(g_v.commits, 0);
    EXPECT_EQ(g_v.name, "Ada");

    click(1280, 720, at);
    ASSERT_EQ(ui->text_editing, 1);
    frame(1280, 720);
    frame(1280, 720);
    io.AddInputCharacter('B');
    frame(1280, 720);
    key(1280, 720, 13);
    EXPECT_EQ(ui->text_editing, 0);
    EXPECT_EQ(g_v.commits, 1);
    EXPECT_EQ(g_v.name, "B");  // the box selected its text on focus
    EXPECT_STREQ(ui->status, "Saved");
    // "Saved" shows for 1.5 s of real time whatever the frame rate.
    frame(1280, 720, 0.7f);
    frame(1280, 720, 0.7f);
    EXPECT_GT(ui->status_frames, 0);
    frame(1280, 720, 0.2f);
    EXPECT_EQ(ui->status_frames, 0);
}

}  // namespace
