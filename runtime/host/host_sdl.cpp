// The host's SDL layer: hints, video start-up, display queries, the window and renderer, event
// pumping, gamepad button names and warning boxes.

#include "host/host_sdl.h"

#include <SDL.h>

namespace {

SDL_Window* sdl_window;
SDL_Renderer* sdl_renderer;

void set_error(std::string* error) {
    if (error) *error = SDL_GetError();
}

}  // namespace

void host_sdl_set_window_hints(bool linear_scaling) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear_scaling ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority("SDL_JOYSTICK_ENHANCED_REPORTS", "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
}

bool host_sdl_init_video(std::string* error) {
    const Uint32 want = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
    if (SDL_WasInit(want) == want) return true;
    if (SDL_InitSubSystem(want) != 0) {
        set_error(error);
        return false;
    }
    return true;
}

bool host_sdl_init_video_only(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        set_error(error);
        return false;
    }
    return true;
}

bool host_sdl_usable_bounds(int* w, int* h) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
    *w = r.w;
    *h = r.h;
    return true;
}

int host_sdl_display_pixel_height() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return 0;
    return mode.h;
}

bool host_sdl_create_window(const char* title, int w, int h, unsigned flags, std::string* error) {
    Uint32 f = 0;
    if (flags & HOST_WIN_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (flags & HOST_WIN_OPENGL) f |= SDL_WINDOW_OPENGL;
    if (flags & HOST_WIN_VULKAN) f |= SDL_WINDOW_VULKAN;
    if (flags & HOST_WIN_HIDDEN) f |= SDL_WINDOW_HIDDEN;
    if (flags & HOST_WIN_HIGH_DPI) f |= SDL_WINDOW_ALLOW_HIGHDPI;
    sdl_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, f);
    if (!sdl_window) {
        set_error(error);
        return false;
    }
    return true;
}

bool host_sdl_window_exists() { return sdl_window != nullptr; }

bool host_sdl_window_size(int* w, int* h) {
    if (!sdl_window) return false;
    SDL_GetWindowSize(sdl_window, w, h);
    return true;
}

int host_sdl_window_pixel_height() {
    if (!sdl_window) return 0;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(sdl_window, &w, &h);
    return h;
}

bool host_sdl_create_renderer(bool vsync, std::string* error) {
    if (!sdl_window) return false;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (sdl_renderer) {
        if (vsync) SDL_RenderSetVSync(sdl_renderer, 1);
        return true;
    }
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (!sdl_renderer) {
        set_error(error);
        return false;
    }
    return true;
}

void host_sdl_set_logical_size(int w, int h) {
    if (sdl_renderer) SDL_RenderSetLogicalSize(sdl_renderer, w, h);
}

SDL_Window* host_sdl_window() { return sdl_window; }

std::string host_sdl_last_error() { return SDL_GetError(); }

bool host_sdl_pump_events() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    bool quit = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) quit = true;
        if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
    }
    return quit;
}

void host_sdl_destroy_window() {
    if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    sdl_renderer = nullptr;
    sdl_window = nullptr;
}

void host_sdl_quit() {
    host_sdl_destroy_window();
    SDL_Quit();
}

int host_sdl_gamepad_button_from_name(const char* name) {
    if (!name || !*name) return -1;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : static_cast<int>(b);
}

void host_sdl_show_warning_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

void host_sdl_show_info_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}
