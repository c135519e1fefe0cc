// The binding editor and the shortcut tables: gamepad code texts, the
// keyboard table's duplicate warning, right-click clearing and Save Profile
// (keybinds.ini as the game reads it), the dead zone slider's two ranges,
// the pad hold on a gamepad cell (SDL2 virtual controller), and the
// controller column of the shortcut tables.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bind_controls.h"
#include "binds_test_util.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_imgui_capture.h"
#include "launcher/launcher_imgui_controls.h"
#include "launcher/launcher_players.h"
#include "launcher/psx_binds.h"
#include "launcher/psx_pad_binds.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

using bind_controls::kCircle;
using bind_controls::kCross;
// The tests store this array's address in the model, and a shortcut's position here is also its
// index in `shortcut_pads`.
const char* const kShortcutLabels[2] = {"Fast-forward", "Screenshot"};

// The cases spell out how one integer names a pad input. A button is its SDL number plus 1, which
// leaves 0 for nothing; an axis is 100 plus twice its number, plus 1 for the positive direction; a
// chord is 1000 plus a bit mask. With A = 0 and Back = 4, the chord is 1000 + 1 + 16 = 1017, read
// as "a + select". 1000 alone has an empty mask and so counts as unbound, as negative codes do.
TEST(PadCodeText, ButtonsAxesChordsAndNothing) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {1, "a"},
        {SDL_CONTROLLER_BUTTON_BACK + 1, "select"},
        {SDL_CONTROLLER_BUTTON_DPAD_UP + 1, "dpup"},
        {100 + 2 * SDL_CONTROLLER_AXIS_LEFTX, "leftx-"},
        {101 + 2 * SDL_CONTROLLER_AXIS_LEFTY, "lefty+"},
        {101 + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT, "righttrigger+"},
        {1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_BACK), "a + select"},
        {1000, "(unbound)"},
        {0, "(unbound)"},
        {-4, "(unbound)"},
    };
    for (const auto& c : cases) {
        char text[96];
        settings_pad_label(c.code, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

// Draws the binding editor for player 1 in a headless ImGui and acts on it through simulated mouse
// input. Tests set the model first, call settle() and then look for labels among the items of the
// last frame.
class ConfigView : public ::testing::Test {
protected:
    void SetUp() override {
        m = pm.model.get();
        launcher_binds_load(m, nullptr, nullptr);
        m->view = kViewController;
        m->config_player = 0;
        // The pad list is global, so it is emptied before and after a test to keep one test's pads
        // out of the next.
        g_pad_count = 0;
    }
    void TearDown() override { g_pad_count = 0; }
    // The closure holds `this`, so it must not outlive the fixture. It calls the view's own
    // function directly; draw_ui's choice of view has a separate test.
    std::function<void()> view() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_controller_config_view(m, ui.theme);
            ImGui::End();
        };
    }
    // Gives sizes and scroll areas that depend on an earlier frame time to reach their final place
    // before a test uses positions.
    void settle() {
        for (int i = 0; i < 4; ++i) ui.frame(view());
    }
    // Presses and releases a mouse button at the control's left part.
    void press(const ui_test::Probed& p, int button, float fx = 0.5f) {
        // One frame to hover, one with the button down, one with it up, and a last one in which
        // the result of the click is drawn. `p` may refer into the last frame's items, so its
        // position is read before a new frame runs.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(p.x + p.w * fx, p.y + p.h * 0.5f);
        ui.frame(view());
        io.MouseDown[button] = true;
        ui.frame(view());
        io.MouseDown[button] = false;
        ui.frame(view());
        ui.frame(view());
    }
    // A missing item is recorded as a failure and an empty rectangle is returned, so the test goes
    // on to its later checks instead of following a null pointer.
    const ui_test::Probed& item(int kind, const std::string& label) {
        const ui_test::Probed* p = ui.find(kind, label);
        if (p == nullptr) ADD_FAILURE() << "no " << label;
        static ui_test::Probed none{};
        return p != nullptr ? *p : none;
    }

    Headless ui{1400.0f, 1000.0f};
    PsxModel pm;
    LauncherModel* m = nullptr;
};

TEST_F(ConfigView, KeyboardTableWarnsOfDuplicatesClearsAndSavesTheProfile) {
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    // Player numbers differ between these calls: this one counts from 1, while
    // launcher_model_set_source and lmk_psx_binds_get_slot call the same player 0.
    launcher_binds_set_button_slot(m, 1, kCross, 0, SDL_SCANCODE_K);
    // The same key goes into Cross's primary slot and Circle's alternate slot, so the warning has
    // to compare across both controls and slots.
    launcher_binds_set_button_slot(m, 1, kCircle, 1, SDL_SCANCODE_K);
    settle();
    ASSERT_NE(ui.find(3, "KEYBOARD BINDINGS - PLAYER 1"), nullptr);
    // A cell's label is its key text followed by the control index and slot: "K##6_0" is Cross,
    // primary. The text changes with the binding, so the same cell must be looked up under a new
    // label after a change; Circle's cleared alternate becomes "-##5_1".
    ui.hover(0, "K##6_0", view());
    EXPECT_NE(
        ui.find(1,
                "Primary bind: K\nAlso bound to: Circle\nClick to rebind (key or mouse button), right-click "
                "to clear"),
        nullptr);

    press(item(0, "Save Profile"), 0);
    // Compares the whole file, so a change to some other line fails too. Circle keeps its default
    // S as primary and gains K as alternate.
    EXPECT_EQ(
        binds_test::read_file("keybinds.ini"),
        binds_test::keybinds_text({{{1, "cross"}, "cross     = K"}, {{1, "circle"}, "circle    = S, K"}}));
    EXPECT_NE(ui.find(3, "Input Profile Saved!"), nullptr);
    for (int i = 0; i < 160; ++i) ui.frame(view());  // 2.5 s of frames and a little more
    EXPECT_EQ(ui.find(3, "Input Profile Saved!"), nullptr);

    // Right-click clears a bound slot; the other K is no longer a duplicate.
    press(item(0, "K##5_1"), 1);
    // Read back from the file with no second press of Save Profile: clearing a slot is written at
    // once.
    EXPECT_EQ(lmk_psx_binds_get_slot("keybinds.ini", 0, kCircle, 1), 0);
    ui.hover(0, "K##6_0", view());
    EXPECT_NE(ui.find(1, "Primary bind: K\nClick to rebind (key or mouse button), right-click to clear"),
              nullptr);
    // An empty slot still says what a click and a right-click do.
    ui.hover(0, "-##5_1", view());
    EXPECT_NE(
        ui.find(1, "Alternate bind: (unbound)\nClick to rebind (key or mouse button), right-click to clear"),
        nullptr);

    // Clicking a slot starts its capture and says what it waits for.
    press(item(0, "K##6_0"), 0);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, kCross);
    EXPECT_NE(ui.find(3, "Map a key to Cross (Esc cancels, Backspace unbinds)"), nullptr);
}

// The same click near the slider's right end gives two results. A stored 60 lies above 50, so the
// range runs to 100; a stored 40 gets the finer range that ends at 50.
TEST_F(ConfigView, DeadZoneSliderRangeFollowsTheValue) {
    launcher_model_set_deadzone(m, 0, 60);
    settle();
    press(item(0, "##dz"), 0, 0.995f);
    EXPECT_EQ(m->settings.deadzone[0], 100);
    launcher_model_set_deadzone(m, 0, 40);
    settle();
    press(item(0, "##dz"), 0, 0.995f);
    EXPECT_EQ(m->settings.deadzone[0], 50);
}

// A game that hides the binding editor ends the view after the source
// section: no binding table and none of the sections below it.
TEST_F(ConfigView, HiddenBindingsEndTheViewBeforeTheBindingTable) {
    // Shortcuts are offered and labelled here so that their section would be drawn; its absence
    // can then come only from `bindings_hidden`.
    m->shortcuts_offered = true;
    m->shortcut_labels = kShortcutLabels;
    m->shortcut_count = 2;
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    // The pass with false comes first and proves that both headings are found under these names,
    // which gives their absence in the second pass a meaning.
    for (bool hidden : {false, true}) {
        m->bindings_hidden = hidden;
        settle();
        // The dead zone slider belongs to the source section, so it stays in both passes.
        EXPECT_NE(ui.find(0, "##dz"), nullptr) << hidden;
        EXPECT_EQ(ui.find(3, "KEYBOARD BINDINGS - PLAYER 1") == nullptr, hidden);
        EXPECT_EQ(ui.find(3, "HOST SHORTCUTS") == nullptr, hidden);
    }
}

TEST_F(ConfigView, ShortcutTableHidesTheControllerColumnForAKeyboardPlayer) {
    m->shortcuts_offered = true;
    m->shortcut_labels = kShortcutLabels;
    m->shortcut_count = 2;
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    settle();
    EXPECT_NE(ui.find(3, "HOST SHORTCUTS"), nullptr);
    EXPECT_NE(ui.find(3, "Controller shortcuts hidden: set Player 1's input source to a gamepad."), nullptr);

    // With player 1's gamepad attached: single buttons need Select, chords
    // read as they are, and the hint explains it.
    g_pads[0] = LauncherGamepadInfo{};
    // The pad is written straight into the global list. Player 1's source below gets the same guid
    // and instance id 0, so the view finds that player's pad attached.
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", "03001111000000000000000000000001");
    g_pad_count = 1;
    launcher_model_set_source(m, 0, 2, 0, "Pad", g_pads[0].guid);
    // Code 1 is the single button A, shown with the Select it needs. The next line stores 1000 + 1
    // + 2 = 1003, a chord of A and B, shown without Select.
    m->settings.shortcut_pads[0] = SDL_CONTROLLER_BUTTON_A + 1;
    m->settings.shortcut_pads[1] = 1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_B);
    settle();
    EXPECT_NE(ui.find(0, "select + a"), nullptr);
    EXPECT_NE(ui.find(0, "a + b"), nullptr);
    EXPECT_NE(
        ui.find(3,
                "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                "without Select."),
        nullptr);
    ASSERT_TRUE(ui.click(0, "select + a", view()));
    // The three flags together say that a capture runs, that it fills a shortcut and not a
    // player's binding, and that it waits for the pad and not for a key.
    EXPECT_TRUE(m->capture_active && m->assist_capture && m->capture_pad);
    // The click is handled while its frame is being drawn, so the prompt in the cell is looked for
    // one frame later.
    ui.frame(view());
    EXPECT_NE(ui.find(0, "[ button... ]"), nullptr);
}

TEST_F(ConfigView, AssistViewWithoutCodeBindingsShowsOnlyTheSwitchAndText) {
    auto assist = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_assist_tools(m, ui.theme);
        ImGui::End();
    };
    // Labels and a count are given but `shortcuts_offered` is not set here, so the missing table
    // below does not come from an empty list.
    m->shortcut_labels = kShortcutLabels;
    m->shortcut_count = 2;
    m->fast_forward_min = 10;
    m->fast_forward_max = 50;
    m->fast_forward_scale = 10;
    ui.frame(assist);
    EXPECT_NE(ui.find(0, "Enable Assist Tools / Cheats"), nullptr);
    EXPECT_NE(ui.find(3,
                      "This optional host mode enables game-specific convenience features. The game window "
                      "should disclose when it is active."),
              nullptr);
    EXPECT_EQ(ui.find(0, "##assist_fast_forward_speed"), nullptr);  // decimal speeds live elsewhere
    EXPECT_EQ(ui.find(3, "HOST SHORTCUTS"), nullptr);
    ASSERT_TRUE(ui.click(0, "Enable Assist Tools / Cheats", assist));
    EXPECT_EQ(m->assist_enabled, 1);
}

// The other tests of this fixture call a view's function themselves; this one checks that draw_ui
// picks the view from `m->view`.
TEST_F(ConfigView, TheControllerAndAssistViewsAreDrawnByTheDispatcher) {
    ui.frame([this] { draw_ui(m, ui.theme, 1400.0f); });
    EXPECT_NE(ui.find(3, "CONTROLLER - PLAYER 1"), nullptr);
    m->view = kViewAssistTools;
    ui.frame([this] { draw_ui(m, ui.theme, 1400.0f); });
    EXPECT_NE(ui.find(0, "Enable Assist Tools / Cheats"), nullptr);
}

TEST_F(ConfigView, OtherConsolesAutoMapOneControlAfterAnotherUntilEscape) {
    // Static because the model keeps the profile's address. It is the PSX profile with another id
    // and no disc system, which is enough to get the editor for other consoles.
    static SystemProfile cart = kSystemProfilePsx;
    cart.id = "snes";
    cart.disc_system = false;
    m->profile = &cart;
    m->shortcuts_offered = true;  // the host keeps key and pad codes
    std::snprintf(m->system.system_id, sizeof m->system.system_id, "%s", "snes");
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    // Control 1 starts with a key so that the end of the test can show that Escape left it alone.
    // Control 0 stays unbound and receives the first capture.
    m->settings.player_bindings[0][0][1] = SDL_SCANCODE_J;
    settle();
    ASSERT_NE(ui.find(3, "KEYBOARD BINDINGS - PLAYER 1"), nullptr);
    EXPECT_NE(ui.find(0, "J##b1"), nullptr);
    EXPECT_NE(ui.find(0, "(unbound)##b0"), nullptr);

    ASSERT_TRUE(ui.click(0, "Auto Map All", view()));
    ui.frame(view());  // the first capture starts in the frame after the click
    ASSERT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, 0);
    // The event is built by hand and passed directly to the capture code, so no window and no SDL
    // event queue take part.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_Z;
    capture_route_event(m, e);
    EXPECT_EQ(m->settings.player_bindings[0][0][0], SDL_SCANCODE_Z);
    // Drawing a frame moves the chain on to control 1. The prompt counts from 1, so this control
    // reads as 2 of 24.
    ui.frame(view());
    ASSERT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, 1);
    EXPECT_NE(ui.find(3, "Auto Map 2/24 - press Down"), nullptr);

    // Escape ends the whole chain and not just this capture: two more frames start no new one, the
    // J stays, and the button shows its first text again.
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    capture_route_event(m, e);
    ui.frame(view());
    ui.frame(view());
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(m->settings.player_bindings[0][0][1], SDL_SCANCODE_J);
    EXPECT_NE(ui.find(0, "Auto Map All"), nullptr);
}

// A console page that keeps a primary and an alternate key per control
// shows both, and each starts the capture of its own slot.
TEST_F(ConfigView, OtherConsoleWithTwoKeySlotsShowsAndCapturesEach) {
    static SystemProfile cart = kSystemProfilePsx;
    cart.id = "n64";
    cart.disc_system = false;
    m->profile = &cart;
    // This switch separates the two kinds of page: offered shortcuts gave one cell per control
    // ("##b1") in the test above, and without them a control has two key cells ("##b2_0" and
    // "##b2_1").
    m->shortcuts_offered = false;
    std::snprintf(m->system.system_id, sizeof m->system.system_id, "%s", "n64");
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    settle();
    ASSERT_NE(ui.find(3, "KEYBOARD BINDINGS - PLAYER 1"), nullptr);
    EXPECT_EQ(ui.find(0, "(unbound)##b2"), nullptr);  // no single-key cells
    // Control 2's two key cells (their texts are the bound keys).
    auto cell = [&](const char* id) -> const ui_test::Probed* {
        // Matches the end of the label, because the part before it is the name of the bound key.
        // The length check comes first, so the unsigned subtraction cannot wrap on a shorter
        // label.
        for (const ui_test::Probed& p : ui.items)
            if (p.kind == 0 && p.label.size() >= std::strlen(id) &&
                p.label.compare(p.label.size() - std::strlen(id), std::string::npos, id) == 0)
                return &p;
        return nullptr;
    };
    ASSERT_NE(cell("##b2_0"), nullptr);
    ASSERT_NE(cell("##b2_1"), nullptr);
    // A copy, since press() draws new frames and the pointer leads into the items of the old one.
    const ui_test::Probed alternate = *cell("##b2_1");
    press(alternate, 0);
    ASSERT_TRUE(m->capture_active);
    EXPECT_FALSE(m->capture_pad);
    EXPECT_EQ(m->capture_button, 2);
    EXPECT_EQ(m->capture_slot, 1);
    EXPECT_NE(ui.find(0, "[ press a key... ]##b2_1"), nullptr);
}

TEST_F(ConfigView, GamepadProfileRenameAndDeleteOnlyForAKnownPad) {
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    settle();
    ASSERT_NE(ui.find(0, "Rename Gamepad"), nullptr);
    // With a keyboard as source the two buttons are still drawn, but disabled, as there is no pad
    // to rename or delete.
    EXPECT_FALSE(ui.find(0, "Rename Gamepad")->enabled);
    EXPECT_FALSE(ui.find(0, "Delete Gamepad")->enabled);

    const char* guid = "03002222000000000000000000000002";
    launcher_model_set_source(m, 0, 2, 0, "Arcade Stick", guid);
    settle();
    press(item(0, "Rename Gamepad"), 0);
    for (int i = 0; i < 3; ++i) ui.frame(view());
    ASSERT_NE(ui.find(2, "Rename Gamepad"), nullptr);
    // OK is pressed with nothing typed, so the stored name is the one the dialog was filled with.
    // Confirming it unchanged still marks it as custom.
    press(item(0, "OK"), 0);
    char stored[64];
    lmk_psx_pad_binds_name("input.ini", guid, stored, sizeof stored);
    EXPECT_STREQ(stored, "Arcade Stick");
    EXPECT_EQ(lmk_psx_pad_binds_name_is_custom("input.ini", guid), 1);

    press(item(0, "Delete Gamepad"), 0);
    EXPECT_EQ(m->players[0].source_kind, 1);  // the player falls back to the keyboard
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

// Adds a virtual SDL controller as player 1's source, for captures that need a pad whose buttons
// can be held and released.
class ConfigViewPad : public ConfigView {
protected:
    void SetUp() override {
        // SDL drops joystick input while the program has no focused window, and these tests have
        // no window, unless this hint is set.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Runs before the pad is polled, because the base SetUp sets `g_pad_count` back to 0.
        ConfigView::SetUp();
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Virtual pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        ASSERT_GE(index, 0) << SDL_GetError();
        joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr);
        // A virtual axis starts at 0, the middle of its travel, which a trigger would report as
        // half pressed. The lowest value puts both triggers at rest, so the pad does not count as
        // held.
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Takes the new axis values into SDL's controller state before the launcher polls it.
        SDL_GameControllerUpdate();
        g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, 0);
        // The tests use g_pads[0] as the virtual pad, so exactly one may be found.
        ASSERT_EQ(g_pad_count, 1);
        launcher_model_set_source(m, 0, 2, g_pads[0].instance_id, "Virtual pad", g_pads[0].guid);
    }
    // The launcher lets go of its controllers first, then the joystick opened here is closed, and
    // SDL_Quit comes last because the other calls need SDL running.
    void TearDown() override {
        ConfigView::TearDown();
        launcher_input_shutdown();
        if (joy != nullptr) SDL_JoystickClose(joy);
        SDL_Quit();
    }
    SDL_Joystick* joy = nullptr;
};

TEST_F(ConfigViewPad, CellPressedWhileThePadIsHeldWaitsForRelease) {
    settle();
    ASSERT_NE(ui.find(3, "GAMEPAD BINDINGS - PLAYER 1"), nullptr);
    // The cell shows the pad input now bound to Cross, so the label is built from the model
    // instead of being fixed here.
    const std::string cross = std::string(m->players[0].pad_source_label[kCross]) + "##pc6";
    // A is already down when the cell is clicked. Without the wait for release, the capture would
    // take this held button as its answer.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    press(item(0, cross), 0);
    EXPECT_TRUE(m->capture_active);
    EXPECT_TRUE(m->capture_wait_release);
    EXPECT_NE(ui.find(0, "[ release button... ]##pc6"), nullptr);
    EXPECT_NE(ui.find(3, "Release Button (Esc cancels, Backspace unbinds)"), nullptr);

    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_GameControllerUpdate();
    // Run by hand after the release: this check sees that the pad is let go and ends the wait, and
    // the next frame then shows the prompt for a button.
    capture_frame_check(m);
    ui.frame(view());
    EXPECT_NE(ui.find(0, "[ press a button... ]##pc6"), nullptr);
    EXPECT_NE(ui.find(3, "Map an input to Cross (Esc cancels, Backspace unbinds)"), nullptr);
}

// The virtual pad has no gyro, so the section names that and shows zero readings. Switching the
// view to player 2 removes the section although motion is still offered.
TEST_F(ConfigViewPad, MotionNamesAPadWithoutAGyroAndOnlyForPlayerOne) {
    m->gyro_offered = true;
    settle();
    EXPECT_NE(ui.find(3, "MOTION"), nullptr);
    EXPECT_NE(ui.find(3, "Selected controller has no gyro sensor"), nullptr);
    EXPECT_NE(ui.find(3, "Output +0 / 1536   Sensor +0.00 rad/s"), nullptr);
    m->config_player = 1;
    settle();
    EXPECT_EQ(ui.find(3, "MOTION"), nullptr);
}

}  // namespace

namespace {

// The launcher's own window (1100 x 880): the keyboard table is wider than
// the view, and its third column (L1 to R3) is still reached by scrolling
// the table sideways; R3's alternate slot then takes a click.
TEST(ConfigViewWindow, TheThirdKeyboardColumnIsReachedAtTheLaunchersWindowSize) {
    Headless ui{1100.0f, 880.0f};
    PsxModel pm;
    LauncherModel* m = pm.model.get();
    launcher_binds_load(m, nullptr, nullptr);
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    m->view = kViewController;
    m->config_player = 0;
    const auto draw = [&] { draw_ui(m, ui.theme, 1100.0f); };
    // Finds the cell by its ending, control 13 and slot 1, whatever key is bound. The length must
    // exceed the six characters of that ending, so a label with no key text does not match.
    const auto r3_alternate = [&]() -> const ui_test::Probed* {
        for (const ui_test::Probed& p : ui.items) {
            const std::string& l = p.label;
            if (p.kind == 0 && l.size() > 6 && l.compare(l.size() - 6, 6, "##13_1") == 0) return &p;
        }
        return nullptr;
    };
    for (int i = 0; i < 4; ++i) ui.frame(draw);
    ImGuiIO& io = ImGui::GetIO();
    // Scrolls one wheel step at a time until the cell's right edge is inside the window's padding,
    // giving up after 40 steps. The cell is looked up again on each pass because scrolling moves
    // it.
    for (int i = 0; i < 40; ++i) {
        const ui_test::Probed* r3 = r3_alternate();
        ASSERT_NE(r3, nullptr);
        if (r3->x + r3->w <= 1100.0f - ui.theme.window_padding) break;
        io.MousePos = ImVec2(550.0f, r3->y + r3->h * 0.5f);  // over the table
        // In ImGui a negative horizontal wheel value scrolls to the right. The second frame, with
        // the wheel at 0, records the cell's new place.
        io.MouseWheelH = -1.0f;
        ui.frame(draw);
        io.MouseWheelH = 0.0f;
        ui.frame(draw);
    }
    const ui_test::Probed* r3 = r3_alternate();
    ASSERT_NE(r3, nullptr);
    ASSERT_LE(r3->x + r3->w, 1100.0f - ui.theme.window_padding) << "R3's alternate slot stays out of view";
    // The label is copied because click() draws new frames, while `r3` leads into the items of the
    // last one.
    ASSERT_TRUE(ui.click(0, std::string(r3->label), draw));
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, 13);
    EXPECT_EQ(m->capture_slot, 1);
}

}  // namespace
