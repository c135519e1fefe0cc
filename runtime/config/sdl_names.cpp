// SDL key, scancode and gamepad names and the mouse button mask, for the binding files.

#include "config/sdl_names.h"

#include <SDL.h>

// Wraps SDL's name tables so that binding files can turn names into plain integers and back. Null
// or empty names are answered before SDL is asked: 0 for keys and scancodes, -1 for gamepad
// buttons and axes, where 0 is a real index. The reverse look-ups give "" for an unnamed key but
// null for an unnamed button or axis, so callers must test the two differently.
int psx_sdl_scancode_from_name(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    return static_cast<int>(SDL_GetScancodeFromName(name));
}

const char* psx_sdl_scancode_name(int scancode) {
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return "";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name ? name : "";
}

std::int32_t psx_sdl_key_from_name(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    // Keys without a character have bit 30 set in their SDL2 keycode, which still fits a signed
    // 32-bit integer.
    return static_cast<std::int32_t>(SDL_GetKeyFromName(name));
}

const char* psx_sdl_key_name(std::int32_t keycode) {
    if (keycode == SDLK_UNKNOWN) return "";
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
    return name ? name : "";
}

int psx_sdl_gamepad_button_from_name(const char* name) {
    if (!name || !*name) return -1;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (b != SDL_CONTROLLER_BUTTON_INVALID) return static_cast<int>(b);
    // The five further buttons of newer gamepads, after the touchpad.
    static const char* const kMore[] = {"misc2", "misc3", "misc4", "misc5", "misc6"};
    // Numbers go on from SDL's own count: "misc2" is 21 + 0 = 21, "misc6" is 21 + 4 = 25.
    for (int i = 0; i < 5; ++i) {
        if (SDL_strcasecmp(name, kMore[i]) == 0) return SDL_CONTROLLER_BUTTON_MAX + i;
    }
    return -1;
}

int psx_sdl_gamepad_axis_from_name(const char* name) {
    if (!name || !*name) return -1;
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : static_cast<int>(a);
}

const char* psx_sdl_gamepad_button_name(int button) {
    // The indices 21 to 25 given for "misc2" to "misc6" lie beyond this bound, so they come back
    // as null.
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}

const char* psx_sdl_gamepad_axis_name(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
}

std::uint32_t psx_sdl_mouse_buttons() {
    // SDL_BUTTON(n) is bit n-1, so the mask is already in button order.
    return static_cast<std::uint32_t>(SDL_GetMouseState(nullptr, nullptr));
}
