// The launcher's gamepad list over SDL2 virtual game controllers: the
// eight-slot limit, the rest threshold, button masks, unplugging and a pad
// without a gyro.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher/launcher_gamepads.h"

namespace {

class Gamepads : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        launcher_input_shutdown();
        for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
        SDL_Quit();
    }
    // Attaches a virtual game controller and opens its joystick to drive it.
    SDL_Joystick* attach(const char* name) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        handles.push_back(j);
        return j;
    }
    void update() { SDL_GameControllerUpdate(); }
    std::vector<SDL_Joystick*> handles;
};

TEST_F(Gamepads, NinthPadIsNeitherListedNorOpened) {
    for (int i = 0; i < 9; ++i) attach("Virtual pad");
    LauncherGamepadInfo list[9] = {};
    EXPECT_EQ(launcher_input_poll(list, 9, 0), 8);
    EXPECT_EQ(launcher_input_open_count(), 8);
    const auto ninth = static_cast<std::uint32_t>(SDL_JoystickInstanceID(handles[8]));
    for (const LauncherGamepadInfo& e : list) EXPECT_NE(e.instance_id, ninth);
    EXPECT_STREQ(list[0].name, "Virtual pad");
    EXPECT_EQ(std::strlen(list[0].guid), 32u);
    // A smaller list closes the pads it no longer shows.
    EXPECT_EQ(launcher_input_poll(list, 2, 0), 2);
    EXPECT_EQ(launcher_input_open_count(), 2);
    EXPECT_EQ(launcher_input_poll(nullptr, 2, 0), 0);
    EXPECT_EQ(launcher_input_poll(list, 0, 0), 0);
}

TEST_F(Gamepads, RestThresholdButtonsAndUnplugging) {
    SDL_Joystick* j = attach("Pad");
    LauncherGamepadInfo list[8];
    ASSERT_EQ(launcher_input_poll(list, 8, 1), 1);
    const std::uint32_t id = list[0].instance_id;
    EXPECT_EQ(list[0].gyro_valid, 0);  // a virtual pad has no gyro
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);

    const struct {
        int axis;
        Sint16 value;
        int rest;
    } cases[] = {{SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},  {SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},
                 {SDL_CONTROLLER_AXIS_RIGHTY, -8000, 0}, {SDL_CONTROLLER_AXIS_RIGHTY, -7999, 1},
                 // A trigger's raw axis rests at its minimum; its middle is
                 // half pressed.
                 {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, 0}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768, 1}};
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(j, c.axis, c.value);
        update();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << c.axis << " " << c.value;
    }

    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    update();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);

    SDL_JoystickDetachVirtual(0);
    update();
    EXPECT_EQ(launcher_input_poll(list, 8, 0), 0);
    EXPECT_EQ(launcher_input_open_count(), 0);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);  // no longer open
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
}

}  // namespace
