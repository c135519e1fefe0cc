// The host's SDL layer: hints, video start-up, display queries, the window and renderer, event
// pumping, gamepads and the keyboard state, and warning boxes.

#include "host/host_sdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/gl/gl_renderer.h"
#include "gpu/present/video_settings.h"

namespace {

SDL_Window* sdl_window;
SDL_Renderer* sdl_renderer;
// The event queue was pumped after the last drain started.
bool s_queue_fresh;

void set_error(std::string* error) {
    if (error) *error = SDL_GetError();
}

// A new game window is placed by the window manager, as any new window is,
// so that a second copy of the program does not open exactly over the
// first. SDL2 asks for the centre of the screen as the user's own choice
// of position: under X11 that request is taken back before the window is
// first shown (without a window manager the window stays centred).
// The X11 window behind an SDL window; 0 when there is none.
unsigned long x11_window_of(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

void let_window_manager_place(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied)) {
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    }
    XFree(hints);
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
    gl_renderer_prepare_threads();
    if (SDL_InitSubSystem(want) != 0) {
        set_error(error);
        return false;
    }
    return true;
}

bool host_sdl_init_video_only(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    gl_renderer_prepare_threads();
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

int host_sdl_window_display_pixel_height() {
    SDL_Window* w = host_sdl_window();
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !w) return 0;
    const int display = std::max(SDL_GetWindowDisplayIndex(w), 0);
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(w, &lw, &lh);
    SDL_GL_GetDrawableSize(w, &pw, &ph);
    return video_display_lines(mode.h, lh > 0 && ph > 0 ? float(ph) / float(lh) : 1.0f);
}

bool host_sdl_create_window(const char* title, int w, int h, unsigned flags, std::string* error) {
    Uint32 f = 0;
    if (flags & HOST_WIN_RESIZABLE) f |= SDL_WINDOW_RESIZABLE;
    if (flags & HOST_WIN_OPENGL) f |= SDL_WINDOW_OPENGL;
    if (flags & HOST_WIN_VULKAN) f |= SDL_WINDOW_VULKAN;
    if (flags & HOST_WIN_HIDDEN) f |= SDL_WINDOW_HIDDEN;
    if (flags & HOST_WIN_HIGH_DPI) f |= SDL_WINDOW_ALLOW_HIGHDPI;
    // Created hidden: the window manager places it when it is shown.
    sdl_window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                  f | SDL_WINDOW_HIDDEN);
    if (!sdl_window) {
        set_error(error);
        return false;
    }
    let_window_manager_place(sdl_window);
    if (!(flags & HOST_WIN_HIDDEN)) SDL_ShowWindow(sdl_window);
    return true;
}

bool host_sdl_window_size(int* w, int* h) {
    if (!sdl_window) return false;
    SDL_GetWindowSize(sdl_window, w, h);
    return true;
}

int host_sdl_raster_threads(int w, int h, int cores) {
    const long long pixels = std::max(0LL, (long long)w) * std::max(0LL, (long long)h);
    const long long per_thread = 640LL * 480LL;
    const long long want = std::max(1LL, (pixels + per_thread - 1) / per_thread);
    return int(std::min(want, (long long)std::max(1, cores)));
}

bool host_sdl_create_renderer(bool vsync, std::string* error) {
    if (!sdl_window) return false;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    // On Mesa's software driver (llvmpipe) the renderer draws one scaled
    // picture a frame, split over one rasteriser thread per core; for a
    // small window, waking them all costs more than the drawing (a 320x240
    // picture to 640x480: 3.4 ms of CPU a frame with eight threads, 2.4 ms
    // with one). The driver takes its thread count when the renderer's
    // context comes up, so the variable is set for that moment only (a later
    // OpenGL session in this process gets the driver's default) and sized
    // for what the window shows then. A value the player set is kept.
    const bool set_raster_threads = std::getenv("LP_NUM_THREADS") == nullptr;
    if (set_raster_threads) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_window, &w, &h);
        SDL_DisplayMode mode{};
        if ((SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) &&
            SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(sdl_window), &mode) == 0) {
            w = std::max(w, mode.w);
            h = std::max(h, mode.h);
        }
        const std::string n = std::to_string(host_sdl_raster_threads(w, h, SDL_GetCPUCount()));
        setenv("LP_NUM_THREADS", n.c_str(), 0);
    }
    const unsigned long before = x11_window_of(sdl_window);
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    if (set_raster_threads) unsetenv("LP_NUM_THREADS");
    // An OpenGL renderer on a window made without OpenGL makes the window
    // again, asking for its old place as the user's choice: shown anew, it
    // is placed by the window manager once more.
    if (sdl_renderer && before != x11_window_of(sdl_window) &&
        (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_SHOWN)) {
        SDL_HideWindow(sdl_window);
        let_window_manager_place(sdl_window);
        SDL_ShowWindow(sdl_window);
    }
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

void host_sdl_refresh_input() {
    // The event pump updates the gamepads itself while their events are on
    // and SDL updates them automatically (its defaults): once is enough.
    const bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    const bool pump_updates_pads = SDL_JoystickEventState(SDL_QUERY) == SDL_ENABLE &&
                                   SDL_GetHintBoolean(SDL_HINT_AUTO_UPDATE_JOYSTICKS, SDL_TRUE);
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) && !(video && pump_updates_pads)) SDL_GameControllerUpdate();
    if (video) {
        SDL_PumpEvents();
        s_queue_fresh = true;
    }
}

void host_sdl_begin_drain() {
    if (!s_queue_fresh) SDL_PumpEvents();
    s_queue_fresh = false;
}

int host_sdl_next_event(SDL_Event* ev) {
    return SDL_PeepEvents(ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 ? 1 : 0;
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

int host_sdl_joystick_count() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
    const int n = SDL_NumJoysticks();
    return n < 0 ? 0 : n;
}

std::int32_t host_sdl_joystick_id(int position) {
    if (position < 0 || position >= host_sdl_joystick_count()) return -1;
    return SDL_JoystickGetDeviceInstanceID(position);
}

bool host_sdl_joystick_is_gamepad(int position) {
    if (position < 0 || position >= host_sdl_joystick_count()) return false;
    return SDL_IsGameController(position) == SDL_TRUE;
}

namespace {

void guid_text(SDL_JoystickGUID guid, char out[40]) {
    SDL_JoystickGetGUIDString(guid, out, 40);
    for (char* p = out; *p; ++p) *p = static_cast<char>(SDL_tolower(static_cast<unsigned char>(*p)));
}

bool guid_empty(const SDL_JoystickGUID& guid) {
    static const SDL_JoystickGUID zero{};
    return std::memcmp(&guid, &zero, sizeof guid) == 0;
}

}  // namespace

void host_sdl_joystick_guid(int position, char out[40]) {
    out[0] = '\0';
    if (position < 0 || position >= host_sdl_joystick_count()) return;
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(position);
    if (!guid_empty(guid)) guid_text(guid, out);
}

SDL_GameController* host_sdl_gamepad_open(int position) {
    if (position < 0 || position >= host_sdl_joystick_count()) return nullptr;
    return SDL_GameControllerOpen(position);
}

SDL_GameController* host_sdl_gamepad_from_id(std::int32_t id) {
    if (id < 0 || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return nullptr;
    return SDL_GameControllerFromInstanceID(id);
}

void host_sdl_gamepad_close(SDL_GameController* pad) {
    if (pad) SDL_GameControllerClose(pad);
}

bool host_sdl_gamepad_connected(SDL_GameController* pad) {
    return pad && SDL_GameControllerGetAttached(pad) == SDL_TRUE;
}

std::int32_t host_sdl_gamepad_id(SDL_GameController* pad) {
    SDL_Joystick* js = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    return js ? SDL_JoystickInstanceID(js) : -1;
}

bool host_sdl_gamepad_guid(SDL_GameController* pad, char out[40]) {
    out[0] = '\0';
    SDL_Joystick* js = pad ? SDL_GameControllerGetJoystick(pad) : nullptr;
    if (!js) return false;
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(js);
    if (!guid_empty(guid)) guid_text(guid, out);
    return true;
}

const char* host_sdl_gamepad_name(SDL_GameController* pad) {
    return pad ? SDL_GameControllerName(pad) : nullptr;
}

bool host_sdl_gamepad_button(SDL_GameController* pad, int button) {
    if (!pad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

std::int16_t host_sdl_gamepad_axis(SDL_GameController* pad, int axis) {
    if (!pad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}

bool host_sdl_gamepad_rumble(SDL_GameController* pad, std::uint16_t low, std::uint16_t high,
                             std::uint32_t ms) {
    return pad && SDL_GameControllerRumble(pad, low, high, ms) == 0;
}

const bool* host_sdl_keyboard_state() {
    static_assert(sizeof(bool) == sizeof(Uint8), "the keyboard state is read as bools");
    return reinterpret_cast<const bool*>(SDL_GetKeyboardState(nullptr));
}

std::uint64_t host_sdl_ticks_ms() { return SDL_GetTicks64(); }

void host_sdl_show_warning_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

void host_sdl_show_info_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

void host_sdl_show_error_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
