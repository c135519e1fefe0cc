// The Settings view: its column rule, which display rows each offer brings,
// the VSync row a mod locks, the window scale it asks for, the audio rows
// of this game and the hotkeys it lists.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/rewind_steps.h"
#include "launcher/launcher_display.h"
#include "launcher/launcher_imgui_settings.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// Draws the whole view in a page that fills the display, so the size given to Headless decides the
// column layout. Three frames are the default because sizes need a few frames to settle; a test
// that cares about the very first draw passes 1.
void settings_frames(Headless& ui, LauncherModel* m, int frames = 3) {
    for (int i = 0; i < frames; ++i)
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_settings(m, ui.theme);
            ImGui::End();
        });
}

TEST(SettingsView, ColumnsOfANarrowGameAreExactly240AndStackWhenNarrow) {
    Headless wide(1280.0f, 800.0f);
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    ASSERT_NE(m->profile, nullptr);
    settings_frames(wide, m);
    // The first argument of find selects the kind of item: 0 is a control, 1 a tooltip, 2 a window
    // or panel, 3 plain text. A null result means the item was not drawn in the latest frame.
    const ui_test::Probed* left = wide.find(2, "set_l");
    const ui_test::Probed* right = wide.find(2, "set_r");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(left->h, 240.0f);
    EXPECT_FLOAT_EQ(right->h, 240.0f);
    EXPECT_FLOAT_EQ(left->y, right->y);
    EXPECT_GT(right->x, left->x + left->w);
    // The hotkeys stack in the right column under the audio panel.
    const ui_test::Probed* hk = wide.find(2, "set_r_hotkeys");
    ASSERT_NE(hk, nullptr);
    EXPECT_FLOAT_EQ(hk->x, right->x);
    EXPECT_GT(hk->y, right->y + right->h);
}

// At 420 units the two panels no longer fit side by side: they share an x and the right one starts
// below the left one's end. The fixed height of 240 belongs to the side-by-side form, so the left
// panel must not have it here.
TEST(SettingsView, NarrowWindowUsesOneColumnBelowEachOther) {
    Headless narrow(420.0f, 900.0f);
    PsxModel pm;
    settings_frames(narrow, pm.model.get());
    const ui_test::Probed* left = narrow.find(2, "set_l");
    const ui_test::Probed* right = narrow.find(2, "set_r");
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(right->x, left->x);
    EXPECT_GT(right->y, left->y + left->h);
    EXPECT_NE(left->h, 240.0f);
}

TEST(SettingsView, EachOfferBringsItsRowAndNoOther) {
    struct Case {
        // A pointer to member lets one table switch any offer of any model, so a new offer needs
        // just one more entry here.
        bool LauncherModel::*flag;
        const char* row;
    } cases[] = {{&LauncherModel::integer_scale_offered, "Integer scaling"},
                 {&LauncherModel::affine_filter_offered, "Affine background smoothing"},
                 {&LauncherModel::frame_blend_offered, "Frame blending"},
                 {&LauncherModel::run_ahead_offered, "Run-ahead"},
                 {&LauncherModel::vsync_offered, "VSync"},
                 {&LauncherModel::shader_offered, "Shader"},
                 {&LauncherModel::scaling_filter_offered, "Scaling filter"},
                 {&LauncherModel::antialiasing_offered, "Antialiasing"},
                 {&LauncherModel::scanlines_offered, "Scanlines"},
                 {&LauncherModel::skip_fmv_offered, "Skip FMVs"}};
    for (const Case& c : cases) {
        // Interface and model are built anew for each case, so no layout or setting carries over
        // from the offer before.
        Headless ui;
        PsxModel pm;
        LauncherModel* m = pm.model.get();
        // Every listed offer is switched off first, then one is switched on; a default that is on
        // in the model would otherwise bring a second row.
        for (const Case& other : cases) m->*(other.flag) = false;
        m->*(c.flag) = true;
        settings_frames(ui, m);
        // Each row's presence is compared with whether it is the current case, by address. Both
        // loops must therefore take the entries by reference: with a copy, &other == &c would
        // never hold. Ten offers against ten rows give a hundred checks.
        for (const Case& other : cases)
            EXPECT_EQ(ui.find(3, other.row) != nullptr, &other == &c)
                << "offer of " << c.row << ", row " << other.row;
        // Window scale and fullscreen are always there.
        EXPECT_NE(ui.find(3, "Window scale"), nullptr);
        EXPECT_NE(ui.find(3, "Fullscreen"), nullptr);
    }
}

// The host names the aspect row and explains it; without a name the row
// reads "Aspect ratio" and has no tooltip.
TEST(SettingsView, AspectRowTakesTheHostsLabelAndNote) {
    static const char* const kAspects[] = {"4:3", "16:9"};
    for (const bool named : {true, false}) {
        Headless ui;
        PsxModel pm;
        pm.info.aspect_labels = kAspects;
        pm.info.aspect_count = 2;
        pm.info.aspect_row_label = named ? "Display shape" : "";
        pm.info.aspect_row_note = named ? "Wide shapes show more of the level." : nullptr;
        LauncherModel* m = pm.model.get();
        // The aspect fields are set in pm.info first and reach the model through this call, so
        // changing them after it would be too late for this test.
        launcher_model_init(m, &pm.settings, &pm.info, nullptr);
        settings_frames(ui, m);
        EXPECT_EQ(ui.find(3, "Display shape") != nullptr, named);
        EXPECT_EQ(ui.find(3, "Aspect ratio") != nullptr, !named);
        // The tooltip exists only while the mouse rests on the control, so the hover helper has to
        // draw the same page itself instead of relying on settings_frames.
        ui.hover(0, "4:3", [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_settings(m, ui.theme);
            ImGui::End();
        });
        EXPECT_EQ(ui.find(1, "Wide shapes show more of the level.") != nullptr, named);
    }
}

// The provider's callbacks are plain function pointers that cannot capture anything, so the count
// they report lives at file scope.
int g_feature_count = 1;
int one_feature(void*) { return g_feature_count; }
// Ignores the index and describes the same feature each time. enabled and forces_vsync are both
// set, since the row is expected to lock for a mod that is on; returning 1 reports that out was
// filled.
int widescreen_feature(void*, int, DoderoLauncherCModFeature* out) {
    std::snprintf(out->name, sizeof out->name, "%s", "Ultra Wide");
    out->enabled = 1;
    out->forces_vsync = 1;
    return 1;
}

TEST(SettingsView, ModForcingVsyncOffLocksTheRowAndNamesTheMod) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    // Value initialisation leaves the other callbacks null. The model keeps a pointer to this
    // local, so it must live as long as the view is drawn.
    DoderoLauncherCModProvider provider{};
    provider.feature_count = one_feature;
    provider.feature_get = widescreen_feature;
    m->mod_provider = &provider;
    m->vsync_offered = true;
    settings_frames(ui, m);
    // The locked row uses another id than the free one, so the test can tell them apart: the
    // overridden control is there but disabled, and the normal mode control is gone.
    const ui_test::Probed* locked = ui.find(0, "##vsync_overridden");
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->enabled);
    EXPECT_EQ(ui.find(0, "##vsync_mode"), nullptr);
    EXPECT_NE(ui.find(3, "Off while this mod is on: Ultra Wide"), nullptr);
}

// Each rewind row's tooltip names the steps the game's rewind keeps its
// history in; a value it names is one the game takes as it is.
TEST(SettingsView, RewindTooltipsNameTheStepsTheGameTakes) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    m->rewind_offered = true;
    m->settings.rewind_enabled = 1;
    // These values are also the button captions the cases look for: a depth of 50 gives the button
    // "50", an interval of 1 the button "1".
    m->settings.rewind_depth = 50;
    m->settings.rewind_interval = 1;
    const struct {
        const char* button;
        const char* tip;
        std::vector<int> named;
        int (*step)(int);
    } cases[] = {
        {"50",
         "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
         "memory.\nTakes effect on the next launch.",
         {50, 100, 150, 200},
         TessaryV4::rewind_depth_step},
        {"1",
         "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when "
         "choosing a moment.\nTakes effect on the next launch.",
         {1, 4, 8, 12, 15},
         TessaryV4::rewind_interval_step},
    };
    for (const auto& c : cases) {
        ui.hover(0, c.button, [&] { draw_display_controls(m, ui.theme); });
        EXPECT_NE(ui.find(1, c.tip), nullptr) << c.button;
        // A step function maps a value to one the game accepts, so a value named in the tooltip
        // must come back unchanged, as 150 gives 150. This fails when the text and the step table
        // drift apart.
        for (int v : c.named) EXPECT_EQ(c.step(v), v) << v;
    }
}

TEST(SettingsView, ShaderOutsideThePresetFolderReadsCustom) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    m->shader_offered = true;
    // The row is drawn alone in its own page, so "None", "Custom" and "Clear" can only come from
    // the shader row and not from another panel.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_shader_row(m, ui.theme, 0.0f);
        ImGui::End();
    };
    ui.frame(draw);
    EXPECT_NE(ui.find(0, "None"), nullptr);
    EXPECT_FALSE(ui.find(0, "Clear")->enabled);
    const std::string mine = (pm.dir_.path() / "mine.glsl").string();
    // Opening for writing creates an empty file, so the path set below names a file that exists
    // but lies outside the preset folder.
    std::FILE* f = std::fopen(mine.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", mine.c_str());
    ui.frame(draw);
    EXPECT_NE(ui.find(0, "Custom"), nullptr);
    // With a path set, Clear is enabled and empties it; at the start of the test it was disabled
    // because there was nothing to clear.
    ASSERT_TRUE(ui.click(0, "Clear", draw));
    EXPECT_STREQ(m->settings.shader_path, "");
}

TEST(SettingsView, SolarPanelOnlyForAProfileThatListsIt) {
    static const char* const kPanels[] = {"video", "audio", "solar", "hotkeys"};
    // Works on a copy of the profile, so the shared constant stays as it is for the other tests.
    // The count must match the four entries of kPanels.
    SystemProfile sensor = kSystemProfilePsx;
    sensor.id = "gba";
    sensor.settings_panels = kPanels;
    sensor.settings_panel_count = 4;
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    // The offer alone is not enough: the panel needs both this flag and a profile that lists
    // "solar". The first check has only the flag, the second has both.
    m->solar_sensor_offered = true;
    settings_frames(ui, m);
    EXPECT_EQ(ui.find(0, "Live \xE2\x9C\x93"), nullptr);  // this game's profile has no sensor panel
    m->profile = &sensor;
    settings_frames(ui, m);
    EXPECT_NE(ui.find(0, "Live \xE2\x9C\x93"), nullptr);
    EXPECT_NE(ui.find(0, "##solarfullsun"), nullptr);
    auto solar = [&] { panel_solar_draw(m, &ui.theme); };
    // Choosing Fixed stores source 1 and changes the panel's content: in the next frame the Level
    // row is there and the full-sun control of the live source is gone.
    ASSERT_TRUE(ui.click(0, "Fixed", solar));
    EXPECT_EQ(m->settings.solar_source, 1);
    ui.frame(solar);
    EXPECT_NE(ui.find(0, "Fixed \xE2\x9C\x93"), nullptr);
    EXPECT_NE(ui.find(3, "Level"), nullptr);
    EXPECT_EQ(ui.find(0, "##solarfullsun"), nullptr);
}

TEST(SettingsView, IdentityPanelShowsTheHostNoteOnlyWhenGiven) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    auto draw = [&] { panel_identity_draw(m, &ui.theme); };
    // The cast is needed because all elements of the braced list must have one type; a bare
    // nullptr next to string literals would not compile.
    for (const char* note : {static_cast<const char*>(nullptr), "", "Shown in lobbies and chat."}) {
        m->identity_note = note;
        ui.frame(draw);
        // Texts are counted, not just looked up, so a blank line drawn for a missing note would be
        // noticed too: null and the empty note must give 2 texts, a real note 3.
        int texts = 0;
        for (const ui_test::Probed& p : ui.items) texts += p.kind == 3 ? 1 : 0;
        const bool shown = note != nullptr && note[0] != '\0';
        EXPECT_EQ(texts, shown ? 3 : 2);  // caption, "Player name", then the note
        if (shown) EXPECT_NE(ui.find(3, note), nullptr);
    }
}

// The locked Nearest button depends on two offers. With antialiasing offered but set to 0 it is
// shown disabled; once antialiasing is no longer offered, the button disappears although the FMV
// filter is still offered.
TEST(SettingsView, FmvFilteringReadsNearestWhileAntialiasingIsOff) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    m->fmv_filter_offered = true;
    m->antialiasing_offered = true;
    m->settings.antialiasing = 0;
    settings_frames(ui, m);
    const ui_test::Probed* nearest = ui.find(0, "Nearest");
    ASSERT_NE(nearest, nullptr);
    EXPECT_FALSE(nearest->enabled);
    m->antialiasing_offered = false;
    settings_frames(ui, m);
    EXPECT_EQ(ui.find(0, "Nearest"), nullptr);
}

TEST(SettingsView, FullListBringsWindowSizeRendererAndResolutionRows) {
    static const char* const kIds[] = {"software", "opengl"};
    static const char* const kLabels[] = {"Software", "OpenGL"};
    // Labels and values are parallel tables: entry i of one belongs to entry i of the other, and
    // the count of 3 set below covers both.
    static const char* const kRes[] = {"Native", "", "Match display"};
    static const std::int32_t kResValues[] = {1, 2, -1};
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    auto draw = [&] { draw_display_controls(m, ui.theme); };
    // This mode swaps the Window scale row for Window size and brings nothing else: renderer and
    // resolution rows wait for their own offers.
    m->window_size_mode = true;
    ui.frame(draw);
    EXPECT_NE(ui.find(3, "Window size"), nullptr);
    EXPECT_EQ(ui.find(3, "Window scale"), nullptr);
    EXPECT_EQ(ui.find(3, "Renderer"), nullptr);
    EXPECT_EQ(ui.find(3, "Internal resolution"), nullptr);
    EXPECT_EQ(ui.find(3, "Supersampling"), nullptr);

    m->renderer_offered = true;
    m->renderer_ids = kIds;
    m->renderer_labels = kLabels;
    m->renderer_count = 2;
    m->renderer_note = "OpenGL draws at higher resolutions.";
    m->internal_resolution_offered = true;
    m->internal_resolution_labels = kRes;
    m->internal_resolution_values = kResValues;
    m->internal_resolution_count = 3;
    m->internal_resolution_note = "Applies at the next start.";
    ui.frame(draw);
    EXPECT_NE(ui.find(0, "##renderer"), nullptr);
    EXPECT_NE(ui.find(3, "OpenGL draws at higher resolutions."), nullptr);
    EXPECT_NE(ui.find(0, "##internal_resolution"), nullptr);
    EXPECT_NE(ui.find(3, "Applies at the next start."), nullptr);
    EXPECT_EQ(ui.find(3, "Supersampling"), nullptr);

    // Offered without a resolution table: the supersampling cycle instead.
    m->internal_resolution_labels = nullptr;
    // The count and the note are left set on purpose of the check below: without the tables, the
    // note has to vanish together with the resolution control.
    m->internal_resolution_values = nullptr;
    // Sets the caption to "1x" so the button can be found; one click moves the cycle on from 1 to
    // 2.
    m->settings.supersampling = 1;
    ui.frame(draw);
    EXPECT_EQ(ui.find(0, "##internal_resolution"), nullptr);
    EXPECT_EQ(ui.find(3, "Applies at the next start."), nullptr);
    ASSERT_NE(ui.find(3, "Supersampling"), nullptr);
    ASSERT_TRUE(ui.click(0, "1x", draw));
    EXPECT_EQ(m->settings.supersampling, 2);
}

TEST(SettingsView, HdPackRowOfEachList) {
    struct Case {
        const char* dir;
        const char* name;
    } names[] = {
        {"/packs/hd", "hd"}, {"/packs/hd/", "hd/"}, {"C:\\packs\\hd", "hd"}, {"hd", "hd"}, {"/", "/"}};
    // Both slash kinds separate names, and a trailing slash stays with the last name: "/packs/hd/"
    // gives "hd/", not an empty name. A path that is nothing but a slash is returned whole.
    for (const Case& c : names) EXPECT_EQ(settings_hd_pack_last_name(c.dir), c.name) << c.dir;

    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 700.0f));
        ImGui::Begin("##video", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_display_controls(m, ui.theme);
        ImGui::End();
    };
    m->hd_pack_offered = true;
    ui.frame(draw);  // short list: the folder placeholder and a Browse button
    EXPECT_NE(ui.find(0, "HD texture pack"), nullptr);
    EXPECT_NE(ui.find(3, "(not set)"), nullptr);
    EXPECT_NE(ui.find(0, "Browse"), nullptr);
    ASSERT_TRUE(ui.click(0, "HD texture pack", draw));
    EXPECT_EQ(m->settings.hd_pack, 1);

    // One such offer turns the whole view to its long form, where the same pack setting has
    // another label and placeholder and no Browse button.
    m->skip_fmv_offered = true;  // any full-list offer
    ui.frame(draw);
    EXPECT_NE(ui.find(0, "HD textures"), nullptr);
    EXPECT_NE(ui.find(3, "(none selected)"), nullptr);
    EXPECT_EQ(ui.find(0, "Browse"), nullptr);
    std::snprintf(m->settings.hd_pack_dir, sizeof m->settings.hd_pack_dir, "%s", "/packs/skyrend-hd/");
    // The row has room for the last name only, so the full path is given in the tooltip, which is
    // drawn while the mouse is over the text.
    ui.hover(3, "skyrend-hd/", draw);
    EXPECT_NE(ui.find(3, "skyrend-hd/"), nullptr);
    EXPECT_NE(ui.find(1, "/packs/skyrend-hd/"), nullptr);
}

TEST(SettingsView, WindowScaleAsksForAtLeastOne) {
    struct Case {
        int stored, asked;
        const char* preview;
    } cases[] = {{0, 1, "1x"}, {-4, 1, "1x"}, {1, 1, "1x"}, {6, 6, "6x"}, {7, 7, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(settings_window_scale_shown(c.stored), c.asked);
        EXPECT_STREQ(settings_window_scale_preview(c.stored), c.preview);
    }
    Headless ui;
    PsxModel pm;
    pm.model->settings.window_scale = 0;
    // A single frame must be enough. Drawing the view also writes the raised value back to the
    // settings, so a stored 0 reads 1 afterwards.
    settings_frames(ui, pm.model.get(), 1);
    EXPECT_EQ(pm.model->settings.window_scale, 1);
}

TEST(SettingsView, AudioOfThisGameHasNoSampleRateAndStepsVolumeByFive) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    auto draw = [&] { draw_audio_controls(m, ui.theme); };
    ui.frame(draw);
    EXPECT_EQ(ui.find(3, "Sample rate"), nullptr);
    EXPECT_NE(ui.find(3, "Volume"), nullptr);
    struct Case {
        int from;
        const char* button;
        int to;
    } cases[] = {{80, "+", 85}, {80, "-", 75}, {100, "+", 100}, {0, "-", 0}, {3, "-", 0}};
    for (const Case& c : cases) {
        // The volume is set anew for each case, so no case depends on the click before it.
        m->settings.volume = c.from;
        ASSERT_TRUE(ui.click(0, c.button, draw));
        EXPECT_EQ(m->settings.volume, c.to) << c.from << " " << c.button;
    }
}

TEST(SettingsView, AudioRowsFollowTheirOffers) {
    static const char* const kDevices[] = {"HDMI Output", "", "USB Headset"};
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 700.0f));
        ImGui::Begin("##audio", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_audio_controls(m, ui.theme);
        ImGui::End();
    };
    ui.frame(draw);
    for (const char* row : {"Output device", "High-quality SPU"}) EXPECT_EQ(ui.find(3, row), nullptr) << row;
    EXPECT_EQ(ui.find(0, "Enable MSU-1 music"), nullptr);

    // The device row needs no flag of its own: a device list with a count above zero brings it,
    // while the SPU and MSU-1 rows follow their offers.
    m->audio_devices = kDevices;
    m->audio_device_count = 3;
    m->spu_hq_offered = true;
    m->msu1_offered = true;
    ui.frame(draw);
    EXPECT_NE(ui.find(3, "Output device"), nullptr);
    EXPECT_NE(ui.find(0, "##audiodev"), nullptr);
    EXPECT_NE(ui.find(3, "(not set)"), nullptr);
    EXPECT_EQ(ui.find(3, "(?)"), nullptr);  // no help text from the host
    ASSERT_TRUE(ui.click(0, "##spuhq", draw));
    EXPECT_EQ(m->settings.spu_hq, 1);
    ASSERT_TRUE(ui.click(0, "Enable MSU-1 music", draw));
    EXPECT_EQ(m->settings.msu1_enabled, 1);
    // The help mark appears only once the host supplies a text; the checks above ran without one.
    m->msu1_help = "Put the .pcm tracks beside the ROM.";
    std::snprintf(m->settings.msu1_dir, sizeof m->settings.msu1_dir, "%s", "/music/msu");
    ui.frame(draw);
    EXPECT_NE(ui.find(3, "(?)"), nullptr);
    EXPECT_NE(ui.find(3, "/music/msu"), nullptr);

    // Any of these rows makes the panel fit its content in two columns.
    EXPECT_TRUE(settings_audio_tall(m));
    // msu1_offered is still true here, so the result shows that the MSU-1 row does not count for
    // the tall form: with the SPU offer and the devices gone, the panel is no longer tall.
    m->spu_hq_offered = false;
    m->audio_device_count = 0;
    EXPECT_FALSE(settings_audio_tall(m));
}

TEST(SettingsView, HotkeysOfThisGameAndTheirColumns) {
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    // Each bit stands for one hotkey index. These nine are the base set of this profile, to which
    // the offers below add their own bits.
    const unsigned psx = (1u << 0) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 14) | (1u << 15) |
                         (1u << 17) | (1u << 18);
    m->solar_sensor_offered = false;
    EXPECT_EQ(settings_hotkey_mask(m), psx);
    m->solar_sensor_offered = true;
    // The sensor adds bits 11 to 13 and the launcher hotkey adds bit 16, each without disturbing
    // the base set.
    EXPECT_EQ(settings_hotkey_mask(m), psx | (1u << 11) | (1u << 12) | (1u << 13));
    m->open_launcher_hotkey_offered = true;
    EXPECT_EQ(settings_hotkey_mask(m), psx | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 16));
    m->open_launcher_hotkey_offered = false;
    m->profile = nullptr;
    m->solar_sensor_offered = false;
    // Without a profile a general set applies: 0x7FF is bits 0 to 10, eleven hotkeys.
    EXPECT_EQ(settings_hotkey_mask(m), 0x7FFu);
    // The number of columns grows with the width but stays between 1 and 3: 100 still gives one
    // column, and 5000 gives no more than 1200 does.
    EXPECT_EQ(settings_hotkey_columns(500.0f), 1);
    EXPECT_EQ(settings_hotkey_columns(600.0f), 2);
    EXPECT_EQ(settings_hotkey_columns(1200.0f), 3);
    EXPECT_EQ(settings_hotkey_columns(5000.0f), 3);
    EXPECT_EQ(settings_hotkey_columns(100.0f), 1);
}

TEST(SettingsView, HotkeyButtonStartsCaptureAndShowsIt) {
    Headless ui;
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    auto draw = [&] { panel_hotkeys_draw(m, &ui.theme); };
    ui.frame(draw);
    EXPECT_NE(ui.find(3, "Fast-forward"), nullptr);
    EXPECT_EQ(ui.find(3, "Reset"), nullptr);
    // The button's caption is the bound key, so giving index 4 the label "Tab" makes that one
    // button findable. Index 4 is in this game's mask, so its row is drawn.
    std::snprintf(m->hotkey_label[4], sizeof m->hotkey_label[4], "%s", "Tab");
    ASSERT_TRUE(ui.click(0, "Tab", draw));
    EXPECT_TRUE(m->hotkey_capture_active);
    EXPECT_EQ(m->hotkey_capture_index, 4);
    // The click sets the capture state in the model; one more frame is drawn so that the button is
    // sure to show the prompt instead of the key.
    ui.frame(draw);
    EXPECT_NE(ui.find(0, "[ press... ]"), nullptr);
}

}  // namespace
