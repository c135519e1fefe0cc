// The launcher's widget kit: asset paths, left elision, combo widths, pad
// button names, the pad picture's colour-key choice, and the panel registry
// lookups through a profile's lists.

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "launcher/launcher_imgui_internal.h"
#include "ui_harness.h"

namespace {

// SDL allocates the returned string, so it is copied and then freed here; a null result becomes an
// empty string, which the test below refuses to continue with.
std::string base_path() {
    char* b = SDL_GetBasePath();
    std::string s = b ? b : "";
    SDL_free(b);
    return s;
}

TEST(LauncherKitAsset, AbsolutePathsStayAndRelativeOnesJoinTheProgramFolder) {
    const std::string base = base_path();
    ASSERT_FALSE(base.empty());
    // The expected values append the relative part straight to base, so they are only right when
    // base already ends in a slash.
    ASSERT_EQ(base.back(), '/');
    const struct {
        const char* in;
        std::string want;
    } cases[] = {
        {"C:\\Games\\Skyrend\\disc.cue", "C:/Games/Skyrend/disc.cue"},
        {"d:/x", "d:/x"},
        {"/opt/skyrend/a.png", "/opt/skyrend/a.png"},
        {"assets\\img\\pad.tga", base + "assets/img/pad.tga"},
        {"assets/fonts/a.ttf", base + "assets/fonts/a.ttf"},
        {"C:", base + "C:"},      // too short for a drive path
        {"1:/x", base + "1:/x"},  // the drive must be a letter
        {"", base},
        {nullptr, base},
    };
    // The name printed on failure swaps null for a word, because streaming a null char pointer is
    // not allowed.
    for (const auto& c : cases) EXPECT_EQ(asset(c.in), c.want) << (c.in ? c.in : "(null)");
}

// All measuring happens inside a frame, since CalcTextSize needs the current font that ImGui sets
// up there.
TEST(LauncherKitText, ElideLeftKeepsTheEndBehindAnEllipsis) {
    ui_test::Headless ui;
    ui.frame([] {
        const char* ell = "\xE2\x80\xA6";
        char out[64];
        const float whole = ImGui::CalcTextSize("abcdef").x;
        elide_left("abcdef", whole, out, sizeof out);
        EXPECT_STREQ(out, "abcdef");
        // The limit is exactly the width of the ellipsis plus "ef", so two letters must survive:
        // keeping "def" would be too wide, and keeping only "f" would waste room.
        const float two = ImGui::CalcTextSize((std::string(ell) + "ef").c_str()).x;
        elide_left("abcdef", two, out, sizeof out);
        EXPECT_EQ(std::string(out), std::string(ell) + "ef");
        // Even when the ellipsis itself is a pixel too wide it is still written, so the result is
        // never empty here.
        elide_left("abcdef", ImGui::CalcTextSize(ell).x - 1.0f, out, sizeof out);
        EXPECT_EQ(std::string(out), ell);
        // A small output buffer truncates without overrunning.
        char tiny[4];
        // Four bytes hold three letters and the terminator, so "abc" comes out although the full
        // text fits the width.
        elide_left("abcdef", whole, tiny, sizeof tiny);
        EXPECT_STREQ(tiny, "abc");
    });
}

TEST(LauncherKitText, ComboWidthFitsTheRoomButNeverDropsBelowOneHundredFifty) {
    ui_test::Headless ui;
    ui.frame([&] {
        ImGui::SetNextWindowSize(ImVec2(900, 300));
        ImGui::Begin("wide");
        const float pad = 2.0f * ImGui::GetStyle().FramePadding.x;
        // Ten pixels of text plus padding stay under the floor, so 150 wins.
        EXPECT_FLOAT_EQ(settings_fit_w("Renderer", ui.theme, 10.0f, false), 150.0f);
        EXPECT_FLOAT_EQ(settings_fit_w("Renderer", ui.theme, 300.0f, false), 300.0f + pad);
        // The last argument reserves one more frame height, the width of a combo's arrow button.
        EXPECT_FLOAT_EQ(settings_fit_w("Renderer", ui.theme, 300.0f, true),
                        300.0f + pad + ImGui::GetFrameHeight());
        // Wider than the room: the room, which is still above 150 here.
        const float room =
            ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Renderer").x - ui.theme.panel_gap;
        EXPECT_FLOAT_EQ(settings_fit_w("Renderer", ui.theme, 2000.0f, false), room);
        ImGui::End();
        ImGui::SetNextWindowSize(ImVec2(200, 300));
        ImGui::Begin("narrow");
        // In a window 200 wide the label leaves less than 150, and the floor beats the room: the
        // control may then reach past the window edge.
        EXPECT_FLOAT_EQ(settings_fit_w("A rather long label", ui.theme, 400.0f, true), 150.0f);
        ImGui::End();
    });
}

TEST(LauncherKitText, PadButtonNamesUseThePlayStationWords) {
    const struct {
        int button;
        const char* want;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_BACK, "select"},      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"}, {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},    {SDL_CONTROLLER_BUTTON_A, "a"},
        {SDL_CONTROLLER_BUTTON_START, "start"},      {-1, "button"},
        {SDL_CONTROLLER_BUTTON_MAX + 5, "button"},
    };
    // The ids -1 and MAX + 5 lie outside SDL's button range and must give the plain word "button".
    for (const auto& c : cases) EXPECT_STREQ(settings_pad_button_label(c.button), c.want) << c.button;
}

TEST(LauncherKitPictures, OnlyAThirtyTwoBitPadPictureKeepsItsOwnAlpha) {
    test_common::TempDir dir("launcher-pad");
    // Writes only a TGA header for a 1 x 1 picture, with no pixels behind it, so the answer has to
    // come from the header. Byte 16 holds the bits per pixel.
    auto tga = [&](const char* name, int depth, int bytes) {
        std::string header(18, '\0');
        header[2] = 2;  // uncompressed true colour
        header[12] = 1;
        header[14] = 1;
        header[16] = static_cast<char>(depth);
        header.resize(static_cast<std::size_t>(bytes));
        const std::string path = (dir.path() / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is used.
        std::ofstream(path, std::ios::binary) << header;
        return path;
    };
    EXPECT_TRUE(pad_picture_keyed(tga("rgb.tga", 24, 18).c_str()));
    EXPECT_FALSE(pad_picture_keyed(tga("rgba.tga", 32, 18).c_str()));
    // Cut to 17 bytes, the file still says 32 bits at byte 16, but an incomplete header counts as
    // keyed, just like a missing file.
    EXPECT_TRUE(pad_picture_keyed(tga("short.tga", 32, 17).c_str()));
    EXPECT_TRUE(pad_picture_keyed((dir.path() / "missing.tga").string().c_str()));
}

TEST(LauncherPanels, RegistryLookupsHonourTheListAndTheAvailabilityTest) {
    ui_test::PsxModel m;
    const LauncherPanel* last = launcher_panel_find("controller_config");
    ASSERT_NE(last, nullptr);
    // The registry ends with an entry whose id is null, and controller_config is the last one
    // before it; a panel added after it breaks this check.
    EXPECT_EQ((last + 1)->id, nullptr);
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_FALSE(launcher_panel_available(nullptr, m.model.get()));

    const char* const list[] = {"game", "solar", "nothing"};
    // Comparing pointers shows that the lookup hands out the registry's own entry.
    EXPECT_EQ(find_composed(list, 3, "game", m.model.get()), launcher_panel_find("game"));
    EXPECT_EQ(find_composed(list, 3, "controller", m.model.get()), nullptr);  // not listed
    EXPECT_EQ(find_composed(list, 3, "nothing", m.model.get()), nullptr);     // not registered
    EXPECT_EQ(find_composed(list, 3, "solar", m.model.get()), nullptr);       // not offered
    // The same list and id now succeed, so availability is read from the model at each lookup.
    m.model->solar_sensor_offered = true;
    EXPECT_NE(find_composed(list, 3, "solar", m.model.get()), nullptr);
    EXPECT_EQ(find_composed(nullptr, 0, "game", m.model.get()), nullptr);
}

}  // namespace
