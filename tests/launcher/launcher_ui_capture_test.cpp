// Binding capture from raw SDL events: keys, modifiers, Escape, Backspace
// and key repeats during Map All, mouse buttons, and gamepad buttons, sticks
// and chords from an SDL2 virtual game controller, including the pad hold.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_imgui_capture.h"
#include "launcher/launcher_players.h"
#include "launcher/psx_binds.h"
#include "ui_harness.h"

namespace {

// Feeds hand-made SDL events into the launcher's capture code and reads back what was bound, from
// keybinds.ini, the model's labels or its settings. A test begins a capture and then calls send,
// which fails if nothing is listening. PadCapture adds a virtual controller, because some rules
// look at the buttons held at that moment and not only at the event. hold() changes that held
// state, while pad_button() only builds an event, so tests combine the two.
SDL_Event key(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event mouse(Uint8 button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    return e;
}

SDL_Event pad_button(std::uint32_t which, int button, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = static_cast<SDL_JoystickID>(which);
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

// The value is narrowed to 16 bits, so it has to stay within -32768 to 32767.
SDL_Event pad_axis(std::uint32_t which, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = static_cast<SDL_JoystickID>(which);
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        m = pm.model.get();
        launcher_binds_load(m, nullptr, nullptr);
    }
    void send(const SDL_Event& e) {
        // A failed ASSERT leaves only this helper: the event is not routed, but the calling test
        // runs on.
        ASSERT_TRUE(capture_listening(m));
        capture_route_event(m, e);
    }
    // Reads the file and not the model, so a match also shows that the binding was saved. Players
    // count from 0 here, while launcher_binds_set_button_slot takes 1 for the same player.
    int key_slot(int control, int slot) { return lmk_psx_binds_get_slot("keybinds.ini", 0, control, slot); }

    ui_test::PsxModel pm;
    LauncherModel* m = nullptr;
};

TEST_F(Capture, KeysModifiersEscapeAndBackspace) {
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    // A binding capture takes Shift alone.
    launcher_model_begin_capture_slot(m, 4, 0);
    send(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
    EXPECT_EQ(key_slot(4, 0), SDL_SCANCODE_LSHIFT);
    EXPECT_FALSE(m->capture_active);

    // A hotkey capture waits past Shift for the key it modifies.
    launcher_model_begin_hk_capture(m, 4);
    send(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    EXPECT_TRUE(m->hotkey_capture_active);
    // Shift reaches the label through the modifier field of this event, not through the earlier
    // Shift press.
    send(key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LSHIFT));
    EXPECT_FALSE(m->hotkey_capture_active);
    EXPECT_STREQ(m->hotkey_label[4], "Shift+F5");

    // Escape ends a capture and binds nothing; Backspace clears the slot.
    launcher_model_begin_capture_slot(m, 4, 1);
    send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(m->capture_active);
    launcher_model_begin_capture_slot(m, 4, 0);
    send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    // 0 stands for an empty slot.
    EXPECT_EQ(key_slot(4, 0), 0);
    EXPECT_FALSE(m->capture_active);

    // A mouse button binds to a slot; a click never ends a hotkey capture.
    launcher_model_begin_capture_slot(m, 5, 1);
    send(mouse(4));
    // Mouse buttons are stored as 512 plus the button number, so button 4 gives 516. SDL scancodes
    // all lie below 512, so the two ranges can't collide.
    EXPECT_EQ(key_slot(5, 1), 512 + 4);
    launcher_model_begin_hk_capture(m, 0);
    send(mouse(1));
    EXPECT_TRUE(m->hotkey_capture_active);
    send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    // capture_listening covers hotkey captures too, so this shows that Escape ended the one begun
    // above.
    EXPECT_FALSE(capture_listening(m));
}

TEST_F(Capture, HeldBackspaceDuringMapAllClearsOneControlOnly) {
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    launcher_binds_set_button_slot(m, 1, 0, 0, SDL_SCANCODE_W);
    launcher_binds_set_button_slot(m, 1, 1, 0, SDL_SCANCODE_S);
    launcher_model_begin_map_all(m);
    ASSERT_TRUE(m->capture_active);
    ASSERT_EQ(m->capture_button, 0);
    send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    // Map All has already moved to control 1, so acting on this repeat would clear its S as well.
    // The repeated Q shows that repeats of other keys are dropped too.
    send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 1));
    send(key(SDL_SCANCODE_Q, SDLK_q, 0, 1));
    EXPECT_EQ(key_slot(0, 0), 0);
    EXPECT_EQ(key_slot(1, 0), SDL_SCANCODE_S);
    EXPECT_TRUE(m->capture_active);
    EXPECT_EQ(m->capture_button, 1);
    send(key(SDL_SCANCODE_K, SDLK_k));
    EXPECT_EQ(key_slot(1, 0), SDL_SCANCODE_K);
    // Map All follows the bind order table and not the control numbers, so the third stop is
    // looked up there.
    EXPECT_EQ(m->capture_button, kPsxGamepadBindOrder[2]);
}

class PadCapture : public Capture {
protected:
    void SetUp() override {
        // Lets joystick input through while no window of the program has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // This override replaces the base version, so the base has to be called to set m before it
        // is used below.
        Capture::SetUp();
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the full set of axes and buttons, the joystick's numbers line up with the
        // SDL_CONTROLLER_ constants that hold() and the trigger calls pass.
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Virtual pad";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        ASSERT_GE(index, 0) << SDL_GetError();
        joy = SDL_JoystickOpen(index);
        ASSERT_NE(joy, nullptr);
        // Triggers rest at their minimum.
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Virtual axis values take effect on an update, so this has to come before the poll.
        SDL_GameControllerUpdate();
        g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, 0);
        ASSERT_EQ(g_pad_count, 1);
        // Controller events carry the instance id, not the device index, so the tests build their
        // events with this value.
        id = g_pads[0].instance_id;
        launcher_model_set_source(m, 0, 2, id, "Virtual pad", g_pads[0].guid);
    }
    void TearDown() override {
        // Runs even when SetUp stopped early, hence the null check on joy. The launcher's input
        // and the joystick are closed before SDL_Quit ends the subsystem they use.
        launcher_input_shutdown();
        if (joy != nullptr) SDL_JoystickClose(joy);
        g_pad_count = 0;
        SDL_Quit();
    }
    // Changes what SDL reports as held without passing any event to the capture.
    void hold(int button, bool down) {
        SDL_JoystickSetVirtualButton(joy, button, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    std::string pad_label(int control) { return m->players[0].pad_source_label[control]; }

    SDL_Joystick* joy = nullptr;
    std::uint32_t id = 0;
};

TEST_F(PadCapture, ButtonsAndSticksFollowThePlayStationRules) {
    // D-pad up takes only its own button.
    launcher_model_begin_pad_capture(m, 0);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_TRUE(m->capture_active);
    send(pad_button(id + 7, SDL_CONTROLLER_BUTTON_DPAD_UP));  // another pad
    EXPECT_TRUE(m->capture_active);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(pad_label(0), "dpup");

    // A stick binds to an analog direction past 19999 only.
    launcher_model_begin_pad_capture(m, 16);
    send(pad_axis(id, SDL_CONTROLLER_AXIS_LEFTY, -19999));
    send(pad_axis(id, SDL_CONTROLLER_AXIS_LEFTY, 19999));
    EXPECT_TRUE(m->capture_active);
    // One step past the rejected -19999. The sign ends up in the label, so pushing the stick up
    // gives "lefty-".
    send(pad_axis(id, SDL_CONTROLLER_AXIS_LEFTY, -20000));
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(pad_label(16), "lefty-");

    // Cross ignores the D-pad and sticks; a trigger binds anywhere.
    launcher_model_begin_pad_capture(m, 4);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    send(pad_axis(id, SDL_CONTROLLER_AXIS_RIGHTX, 30000));
    EXPECT_TRUE(m->capture_active);
    send(pad_axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
    EXPECT_EQ(pad_label(4), "righttrigger+");

    // Keys other than Escape and Backspace do nothing to a pad capture.
    launcher_model_begin_pad_capture(m, 5);
    send(key(SDL_SCANCODE_X, SDLK_x));
    EXPECT_TRUE(m->capture_active);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(pad_label(5), "b");
}

TEST_F(PadCapture, HeldPadIsIgnoredUntilItRests) {
    hold(SDL_CONTROLLER_BUTTON_A, true);
    launcher_model_begin_pad_capture(m, 5);
    // Set by hand to put the capture in the state where a button was already down when it began. Y
    // is then swallowed, and the frame check keeps the flag because A is still held.
    m->capture_wait_release = true;
    send(pad_button(id, SDL_CONTROLLER_BUTTON_Y));
    capture_frame_check(m);
    EXPECT_TRUE(m->capture_wait_release);
    EXPECT_TRUE(m->capture_active);
    // The held state has to be clear before the button-up event is sent, or the pad would not
    // count as at rest.
    hold(SDL_CONTROLLER_BUTTON_A, false);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_A, false));
    EXPECT_FALSE(m->capture_wait_release);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(pad_label(5), "y");

    // A D-pad direction some pads report only as held state.
    launcher_model_begin_pad_capture(m, 3);
    hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    // No event is sent for this press; the frame check finds the held button by itself and binds
    // it.
    capture_frame_check(m);
    EXPECT_FALSE(m->capture_active);
    EXPECT_EQ(pad_label(3), "dpright");
}

TEST_F(PadCapture, ShortcutsTakeChordsAndTheDirectShortcutIsAOneButtonChord) {
    m->shortcuts_offered = true;
    m->shortcut_count = 3;
    m->direct_shortcut = 2;
    struct Case {
        int shortcut;
        int held;  // -1 none
        int pressed;
        // A chord is 1000 plus one bit per button: Back (4) and X (2) give 1000 + 16 + 4 = 1020. A
        // single button is its number plus 1, so A (0) gives 1. The direct shortcut stores even
        // one button as a chord, so Y (3) gives 1000 + 8 = 1008.
        int want;
    } cases[] = {
        {0, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_X,
         1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) + (1 << SDL_CONTROLLER_BUTTON_X)},
        {1, -1, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_A + 1},
        {2, -1, SDL_CONTROLLER_BUTTON_Y, 1000 + (1 << SDL_CONTROLLER_BUTTON_Y)},
    };
    for (const Case& c : cases) {
        if (c.held >= 0) hold(c.held, true);
        // The last argument picks the cell: 1 for the pad, 0 for the keyboard.
        launcher_model_begin_assist_capture(m, c.shortcut, 1);
        send(pad_button(id, c.pressed));
        EXPECT_FALSE(m->capture_active) << c.shortcut;
        EXPECT_EQ(m->settings.shortcut_pads[c.shortcut], c.want) << c.shortcut;
        // Left held, Back would turn the next row's single A into a chord.
        if (c.held >= 0) hold(c.held, false);
    }
    // Select alone waits for a chord; a stick gives its direction code.
    launcher_model_begin_assist_capture(m, 1, 1);
    send(pad_button(id, SDL_CONTROLLER_BUTTON_BACK));
    // Back on its own is not stored as a single button, unlike A in the table above, and the
    // capture goes on listening.
    EXPECT_TRUE(m->capture_active);
    send(pad_axis(id, SDL_CONTROLLER_AXIS_LEFTX, 25000));
    EXPECT_EQ(m->settings.shortcut_pads[1], 101);
    // The keyboard cell of a shortcut takes the scancode.
    launcher_model_begin_assist_capture(m, 1, 0);
    send(key(SDL_SCANCODE_F9, SDLK_F9));
    EXPECT_EQ(m->settings.shortcut_keys[1], SDL_SCANCODE_F9);
}

}  // namespace
