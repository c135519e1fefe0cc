// SDL scancode names and the mouse button mask, for the keyboard bindings.

#include "config/sdl_names.h"

#include <SDL.h>

int psx_sdl_scancode_from_name(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    return static_cast<int>(SDL_GetScancodeFromName(name));
}

const char* psx_sdl_scancode_name(int scancode) {
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return "";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name ? name : "";
}

std::uint32_t psx_sdl_mouse_buttons() {
    // SDL_BUTTON(n) is bit n-1, so the mask is already in button order.
    return static_cast<std::uint32_t>(SDL_GetMouseState(nullptr, nullptr));
}
